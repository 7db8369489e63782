// symtab_program.cpp -- which kind of program a file holds, by its first bytes.
#include <cstring>

#include "symtab.h"

namespace symtab {

std::optional<programt> readProgram(const std::vector<std::uint8_t>& file, std::int32_t build, std::string* problem)
{
    if (file.size() >= 4 && std::memcmp(file.data(), "\x7F" "ELF", 4) == 0) return readElfProgram(file, build, problem);
    if (file.size() >= 2 && file[0] == 'M' && file[1] == 'Z') return readPeProgram(file, build, problem);
    *problem = "neither an ELF nor a PE program";
    return std::nullopt;
}

}  // namespace symtab
