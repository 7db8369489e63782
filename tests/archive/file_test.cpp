// file_test.cpp -- the file interface over a linked executable: name folding, the name limit, the scratch area.
#include "archive/file.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "archive/file_local.h"
#include "core/interfaces.h"
#include "player/system.h"
#include "memory/memsys.h"
#include "rar_builder.h"
#include "support/engine.h"

namespace {

using rartest::bytes;

class FileInterface : public ::testing::Test {
protected:
    void SetUp() override
    {
        testing_support::startEngine({.files = file_getInterface()});
    }
    void TearDown() override { testing_support::stopEngine(); }

    static void open(const std::vector<rartest::membert>& members, std::uint16_t flags = 0)
    {
        const bytes exe = rartest::linked(bytes(333, 0x90), rartest::archive(members, flags));
        HGLOBAL block = GlobalAlloc(GMEM_FIXED, exe.size());
        std::memcpy(block.ptr, exe.data(), exe.size());
        file::openImage(block, exe.size());
    }
    static std::string temp(std::int32_t size)
    {
        return std::string(reinterpret_cast<const char*>(interfaces.mem->temparea.ptr), static_cast<std::size_t>(size));
    }
};

// Member names and the requests that must (or must not) find them, under the archive's own case folding.
TEST_F(FileInterface, NamesMatchUnderTheFoldingRule)
{
    const struct {
        const char* member;
        const char* request;
        bool found;
    } cases[] = {
        {"data\\menu\\main_nav.tga", "menu\\main_nav.tga", true},
        {"DATA/MENU/MAIN_NAV.TGA", "menu\\main_nav.tga", true},
        {"data_menu_main_nav.tga", "menu\\main_nav.tga", true},
        {"data\\menu\\main_nav.tga", "Menu/Main_Nav.TGA", true},
        {"Data\\Scene1.DZN", "scene1.dzn", true},
        {"data\\a_b", "a<b", true},       // '<' folds to '\', then to '_'
        {"data\\a_b", "a?b", true},       // '?' folds to '_'
        {"data\\x{1}", "x[1]", true},     // '[' and ']' fold to '{' and '}'
        {"data\\tilde~", "tilde^", true}, // '^' folds to '~'
        {"data\\at`", "at@", false},      // '@' folds to '`', but '`' itself moves on to 0x80
        {"data\\a-b", "a_b", false},
        {"data\\ab", "abc", false},
        {"data\\abc", "ab", false},
        {"data\\\xC4", "\xE4", false},    // bytes from 0x80 up are compared as they are
    };
    for (const auto& c : cases) {
        open({rartest::stored(c.member, "found")});
        const std::int32_t size = interfaces.file->loadFileToTemp(c.request);
        EXPECT_EQ(size, c.found ? 5 : 0) << c.member << " <- " << c.request;
    }
}

TEST_F(FileInterface, NamesUpTo58Characters)
{
    const std::string name58(58, 'q'), name59(59, 'q');
    open({rartest::stored("data\\" + name58, "fifty-eight"), rartest::stored("data\\" + name59, "fifty-nine")});
    ASSERT_EQ(interfaces.file->loadFileToTemp(name58.c_str()), 11);
    EXPECT_EQ(temp(11), "fifty-eight");
    char destination[16] = "untouched";
    EXPECT_EQ(interfaces.file->loadFile(name59.c_str(), destination), 0);
    EXPECT_STREQ(destination, "untouched");
}

// A member asked for and not found is named on standard error, so that a person can tell which one is missing;
// a member that is there loads without a word.
TEST_F(FileInterface, MissingNameLeavesTheDestinationAloneAndIsReported)
{
    open({rartest::stored("data\\here", "present")});
    char destination[16] = "untouched";
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(interfaces.file->loadFile("there", destination), 0);
    EXPECT_EQ(interfaces.file->loadFileToTemp("scene2.dzn"), 0);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "archive: no member data\\there\narchive: no member data\\scene2.dzn\n");
    EXPECT_STREQ(destination, "untouched");
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(interfaces.file->loadFile("here", destination), 7);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(std::string(destination, 7), "present");
}

TEST_F(FileInterface, EachLoadOverwritesTheScratchArea)
{
    open({rartest::stored("data\\one", "first file"), rartest::stored("data\\two", "SECOND")});
    EXPECT_EQ(interfaces.file->loadFileToTemp("one"), 10);
    EXPECT_EQ(interfaces.file->loadFileToTemp("two"), 6);
    EXPECT_EQ(temp(10), "SECONDfile");
}

// A member that claims more than the scratch area holds is refused before anything is copied.
TEST_F(FileInterface, MembersLargerThanTheScratchAreaAreRefused)
{
    rartest::membert big = rartest::stored("data\\big", "tiny data, huge claim");
    big.unpackedSize = TEMP_SIZE + 1;
    rartest::membert fits = rartest::stored("data\\fits", "ok");
    open({big, fits});
    interfaces.mem->temparea.ptr[0] = 'Z';
    EXPECT_EQ(interfaces.file->loadFileToTemp("big"), 0);
    EXPECT_EQ(interfaces.mem->temparea.ptr[0], 'Z');
    EXPECT_EQ(interfaces.file->loadFileToTemp("fits"), 2);
}

TEST_F(FileInterface, CompressedMembersLoad)
{
    rartest::lzWritert lz;
    lz.tables();
    lz.literals("kalindor ");
    lz.match(27, 9);
    open({rartest::packed("data\\scene1.dzn", lz.w.out, lz.expected)});
    ASSERT_EQ(interfaces.file->loadFileToTemp("SCENE1.DZN"), 36);
    EXPECT_EQ(temp(36), "kalindor kalindor kalindor kalindor ");
}

TEST_F(FileInterface, GetFileNamePrefixesTheName)
{
    EXPECT_STREQ(GetFileName("menu\\nav_1.tga"), "data\\menu\\nav_1.tga");
    EXPECT_EQ(GetFileName(std::string(59, 'x').c_str()), nullptr);
}

// Before any start-up the archive is empty: stopping is harmless and loads find nothing.
TEST(FileInterfaceLifecycle, FreeSystemAndLoadsAreSafeWithoutStart)
{
    getInterfaces();
    interfaces.file->freeSystem();
    char destination[4] = "abc";
    EXPECT_EQ(interfaces.file->loadFile("loading.dzn", destination), 0);
    EXPECT_EQ(interfaces.file->loadFileToTemp("loading.dzn"), 0);   // no scratch area yet either
    EXPECT_STREQ(destination, "abc");
}

}  // namespace
