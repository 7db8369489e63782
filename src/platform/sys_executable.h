// sys_executable.h -- reading the running program's own executable file.
#pragma once

#include <cstddef>

#include "platform/sys_memory.h"

// The whole executable file of the running program in a fixed block (free it with GlobalFree), its length in *size;
// null, with *size = 0, when it cannot be read.
HGLOBAL sys_readOwnExecutable(std::size_t* size);
