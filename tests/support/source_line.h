// source_line.h -- the line a piece of code stands on, so tests compare messages with the code, not a constant.
#pragma once

#include <fstream>
#include <string>

namespace testing_support {

// Line number (from 1) of the first line of the file (a path from the repository's root) that contains text, or 0.
inline int sourceLine(const std::string& file, const std::string& text)
{
    std::ifstream in(std::string(QUAVER_SOURCE_DIR) + "/" + file);
    std::string line;
    for (int number = 1; std::getline(in, line); ++number)
        if (line.find(text) != std::string::npos) return number;
    return 0;
}

}  // namespace testing_support
