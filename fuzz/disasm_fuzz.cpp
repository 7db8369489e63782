// disasm_fuzz.cpp -- any bytes as a symbol table and as code: every lookup and every decoded line stays in bounds.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "crash/disasm_decode.h"
#include "crash/symbols.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // As a table: lookups at addresses taken from the input itself, so they meet its routines and segments.
    InitDBGFrom(data, size, 0);
    (void)GetSymbolTableBuild();
    char name[64];
    routineNamet parts{};
    for (std::size_t at = 0; at + 4 <= size && at < 256; at += 4) {
        std::uint32_t address;
        std::memcpy(&address, data + at, 4);
        GetRoutineByAddr(address, name, sizeof name);
        if (FindRoutineContaining(address, &parts) == routineSearch::found)
            (void)(std::strlen(parts.className) + std::strlen(parts.separator) + std::strlen(parts.tilde) +
                   std::strlen(parts.name));
    }
    InitDBGFrom(nullptr, 0, 0);

    // As code, in every mode, with the 16 zero bytes the crash handler leaves after its copy.
    std::vector<std::uint8_t> code(data, data + size);
    code.resize(size + 16);
    char text[disasmTextSize];
    for (const int mode : {disasmMode16, disasmMode32, disasmMode64})
        for (const std::uint8_t* at = code.data(); at < code.data() + size;) {
            const std::uint8_t* next = disasm_inst(at, 0, text, mode);
            if (next <= at || next > at + 15 || std::strlen(text) >= disasmTextSize) __builtin_trap();
            at = next;
        }
    return 0;
}
