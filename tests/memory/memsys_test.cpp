// memsys_test.cpp -- the static and temporary heaps and the malloc emulation.
#include "memory/memsys.h"

#include <gtest/gtest.h>

#include <cstring>

#include "core/interfaces.h"
#include "player/system.h"
#include "memory/malloc.h"

namespace {

// Runs one set of checks against both heaps through the shared memt interface, then covers the
// scratch area, the regions and the malloc emulation in tests of their own. The parameter is the
// function that returns the heap under test, so a test body names neither heap. SetUp starts a
// 4096-byte heap and TearDown frees it, so each Arena test begins at position zero. The later
// tests call init and free themselves, because the heaps are shared by the whole process.
class Arena : public ::testing::TestWithParam<memt* (*)()> {
protected:
    void SetUp() override
    {
        getInterfaces();
        arena = GetParam()();
        arena->init(arenaSize);
    }
    void TearDown() override { arena->free(); }

    static constexpr std::uint32_t arenaSize = 4096;
    memt* arena = nullptr;
};

std::uint8_t* alloc(memt* arena, std::uint32_t size) { return static_cast<std::uint8_t*>(arena->malloc(size)); }

TEST_P(Arena, RoundsEverySizeUpTo16)
{
    // The distance between two neighbouring blocks shows what the first one took. Size 0 takes
    // nothing, so both blocks start at the same address; 17 takes 32; 4000 is 250 times 16 and
    // stays as it is.
    const struct {
        std::uint32_t size, consumed;
    } cases[] = {{0, 0}, {1, 16}, {16, 16}, {17, 32}, {4000, 4000}};
    for (const auto& c : cases) {
        // Each case starts from an empty heap. Without the free point the first four cases would
        // leave 128 bytes in use, and 128 + 4000 no longer fits into 4096.
        arena->setFreePoint();
        std::uint8_t* first = alloc(arena, c.size);
        std::uint8_t* second = alloc(arena, 1);
        EXPECT_EQ(second - first, static_cast<std::ptrdiff_t>(c.consumed)) << "size " << c.size;
        arena->freeMemFromPoint();
    }
}

TEST_P(Arena, FreeLastRestoresPositionAndZeroes)
{
    std::uint8_t* kept = alloc(arena, 32);
    std::uint8_t* block = alloc(arena, 100);
    std::memset(block, 0xAB, 100);
    arena->freeLast();
    std::uint8_t* again = alloc(arena, 100);
    EXPECT_EQ(again, block);
    EXPECT_EQ(again, kept + 32);
    // A block of 100 bytes takes 112, so the padding after the requested size is checked too.
    for (int i = 0; i < 112; ++i) ASSERT_EQ(again[i], 0) << i;
}

// The heap is not cleared at start: the block under it must come zero-filled, even where an earlier heap wrote.
TEST_P(Arena, AHeapStartedAgainHandsOutZeroes)
{
    std::memset(alloc(arena, arenaSize), 0xAB, arenaSize);
    arena->free();
    arena->init(arenaSize);
    const std::uint8_t* block = alloc(arena, arenaSize);
    for (std::uint32_t i = 0; i < arenaSize; ++i) ASSERT_EQ(block[i], 0) << i;
}

TEST_P(Arena, NestedFreePointsReturnToTheFirst)
{
    alloc(arena, 16);
    arena->setFreePoint();
    std::uint8_t* first = alloc(arena, 48);
    // The second point at offset 64 must not replace the first at 16: the release below goes back
    // to 16, which is where `first` lies.
    arena->setFreePoint();
    alloc(arena, 64);
    std::memset(first, 7, 48);
    arena->freeMemFromPoint();
    std::uint8_t* reused = alloc(arena, 48);
    EXPECT_EQ(reused, first);
    EXPECT_EQ(reused[0], 7) << "released memory is not cleared";
    arena->freeMemFromPoint();   // forgotten: does nothing
    // The position stays at 64. Had the point still been remembered, this block would land on
    // `first` again.
    EXPECT_EQ(alloc(arena, 16), reused + 48);
}

TEST_P(Arena, ExactFillSucceedsAndOneMoreByteIsFatal)
{
    // 4080 + 16 fills the 4096 bytes exactly, which is still allowed; the next byte is rounded to
    // 16 and no longer fits.
    alloc(arena, arenaSize - 16);
    alloc(arena, 16);
    // The two heaps word the message differently, and the pointer tells which one is running. The
    // death test allocates in a child process, so the heap here stays usable for TearDown.
    const char* text = arena == mem_getInterface() ? "fatal error!: heap overflow!" : "fatal error!: temporary heap overflow!";
    EXPECT_EXIT(alloc(arena, 1), ::testing::ExitedWithCode(255), text);
}

TEST_P(Arena, AllocationNear4GiBIsAnOverflowNotAWrap)
{
    // Rounded up to 16 this size becomes 0x100000000, which is 0 in 32 bits and would pass for an
    // empty block. The pattern is the part both heaps' messages share.
    EXPECT_EXIT(alloc(arena, 0xFFFFFFF1u), ::testing::ExitedWithCode(255), "heap overflow!");
}

INSTANTIATE_TEST_SUITE_P(Heaps, Arena, ::testing::Values(mem_getInterface, tmem_getInterface),
                         [](const auto& info) { return info.param == mem_getInterface ? "Static" : "Temporary"; });

TEST(Memsys, ScratchAreaIsZeroedAndCopiedFrom)
{
    getInterfaces();
    memt* mem = mem_getInterface();
    std::uint8_t* temparea = mem->init(64);
    ASSERT_NE(temparea, nullptr);
    EXPECT_EQ(temparea, static_cast<std::uint8_t*>(mem->temparea));
    EXPECT_EQ(temparea[TEMP_SIZE - 1], 0);
    // 14 characters and the terminator, so that the copy can be compared as a string.
    std::memcpy(temparea, "archive member", 15);
    char copy[15];
    mem->copyFromTemp(copy, 15);
    EXPECT_STREQ(copy, "archive member");
    mem->free();
    EXPECT_EQ(tmem_getInterface()->init(64), nullptr) << "the temporary heap has no scratch area";
    tmem_getInterface()->free();
}

// What a reload loads lives in a region of its own; releasing the region gives its memory back whole, and the
// next load into it finds zeroes again, while the heap itself and the other regions keep what they hold.
TEST(Memsys, RegionsTakeAllocationsWhileChosenAndComeBackEmptyAndZeroed)
{
    getInterfaces();
    memt* mem = mem_getInterface();
    mem->init(4096);
    auto* kept = static_cast<std::uint8_t*>(mem->malloc(16));
    kept[0] = 7;
    mem_useRegion(1);
    // This takes as much as the whole heap although 16 bytes are already in use there, so it fits
    // only if the region has room of its own.
    auto* first = static_cast<std::uint8_t*>(mem->malloc(4096));
    std::memset(first, 0xAB, 4096);
    EXPECT_EQ(mem_bytesUsed(1), 4096);
    EXPECT_EXIT(mem->malloc(16), ::testing::ExitedWithCode(255), "heap overflow!") << "a region is as large as the heap";
    mem_useRegion(2);
    mem->malloc(32);
    mem_useRegion(0);
    // Number 0 is the heap itself: just the 16 bytes of `kept` count, not the 4096 and 32 taken
    // elsewhere.
    EXPECT_EQ(mem_bytesUsed(0), 16) << "the heap took nothing while a region was chosen";

    mem_releaseRegion(1);
    EXPECT_EQ(mem_bytesUsed(1), 0);
    EXPECT_EQ(mem_bytesUsed(2), 32) << "only the released region is given back";
    mem_useRegion(1);
    const auto* again = static_cast<const std::uint8_t*>(mem->malloc(4096));
    for (int i = 0; i < 4096; ++i) ASSERT_EQ(again[i], 0) << i;
    mem_useRegion(0);
    EXPECT_EQ(kept[0], 7);
    mem->free();
    EXPECT_EQ(mem_bytesUsed(2), 0) << "the heap's release takes the regions with it";
}

TEST(Malloc, GivesZeroedBlocksAndReportsBadFrees)
{
    getInterfaces();
    malloct* heap = malloc_getInterface();
    heap->initSystem(0x1000000);
    auto* block = static_cast<std::uint8_t*>(heap->malloc(1000));
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(block[999], 0);
    heap->free(block);
    ::testing::internal::CaptureStderr();
    // The second free of the same block is deliberate. It has to be reported on the error stream
    // while the process goes on, and capturing starts after the valid free so that only this
    // report is read.
    heap->free(block);
    // The searched text stops before the line number, so moving the call within its source does
    // not break the test.
    EXPECT_NE(::testing::internal::GetCapturedStderr().find("(int)HeapFree(heap,0,(LPVOID)handle) (file malloc("), std::string::npos);
    heap->freeSystem();
}

TEST(Malloc, StopWithoutStartIsReportedAndHarmless)
{
    getInterfaces();
    ::testing::internal::CaptureStderr();
    malloc_getInterface()->freeSystem();
    EXPECT_NE(::testing::internal::GetCapturedStderr().find("unexpected error!: (int)HeapDestroy(heap) (file malloc("), std::string::npos);
}

}  // namespace
