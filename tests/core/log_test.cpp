// log_test.cpp -- the log writes its lines to the file the command line chose, and nowhere without one.
#include "core/log.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace {

// Opens the file afresh on each call, so it sees only what has really been written out. A missing
// file reads as empty.
std::string contents(const std::filesystem::path& path)
{
    std::ifstream in(path);
    return {std::istreambuf_iterator<char>(in), {}};
}

TEST(Log, LinesGoToTheChosenFileAsGivenAndNowhereWithoutOne)
{
    // The process id keeps test runs at the same time out of each other's file.
    const std::filesystem::path path = std::filesystem::temp_directory_path() / ("quaver_log_" + std::to_string(getpid()) + ".log");
    logt* log = log_getInterface();
    log->addLine("before any file\n");   // harmless, and lost
    ASSERT_TRUE(log_setFile(path.c_str()));
    // The name passed here does not decide where the lines go; they land in the file set before.
    log->initSystem("demosystem.log");
    log->addLine("unpack file: ");
    log->addLine("data\\scene1.dzn");
    log->addLine("\n");
    // The log is still open at this point, so a line held back in a buffer would be missing.
    EXPECT_EQ(contents(path), "unpack file: data\\scene1.dzn\n") << "written at once, as given";
    log->freeSystem();
    log->addLine("after the end\n");
    ASSERT_TRUE(log_setFile(nullptr));
    log->addLine("silent\n");
    EXPECT_EQ(contents(path), "unpack file: data\\scene1.dzn\n");
    EXPECT_FALSE(log_setFile("/nonexistent-folder/x.log"));
    std::filesystem::remove(path);
}

}  // namespace
