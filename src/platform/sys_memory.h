// sys_memory.h -- fixed memory blocks and private growable heaps.
//
// The names are those of the operating-system services the memory modules check by name, so their checked
// expressions read as the messages spell them.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/sys_handle.h"

struct sysHeapt;

using HGLOBAL = handlet<std::uint8_t>;   // a fixed block; its address is the handle
using HANDLE = handlet<sysHeapt>;         // a private heap
using LPVOID = handlet<void>;             // a block from a private heap

inline constexpr std::uint32_t GMEM_FIXED = 0x0000;
inline constexpr std::uint32_t HEAP_ZERO_MEMORY = 0x0008;

// A zero-filled fixed block of size bytes, or null. GlobalFree returns null on success, the block on failure.
HGLOBAL GlobalAlloc(std::uint32_t flags, std::size_t size);
HGLOBAL GlobalFree(HGLOBAL block);

// A growable heap; initialSize is a hint. HeapAlloc with HEAP_ZERO_MEMORY gives zeroed memory or null.
// HeapFree and HeapDestroy return non-zero on success and 0 for a block or heap they do not know.
HANDLE HeapCreate(std::uint32_t options, std::size_t initialSize, std::size_t maximumSize);
void* HeapAlloc(HANDLE heap, std::uint32_t flags, std::size_t size);
int HeapFree(HANDLE heap, std::uint32_t flags, LPVOID block);
int HeapDestroy(HANDLE heap);
