// crash_codewindow.cpp -- the disassembly of the code around a fault, one instruction a line.
#include "crash/crash_local.h"

#include <cstring>

#include "crash/disasm_decode.h"
#include "crash/symbols.h"
#include "platform/sys.h"

CodeDisassemblyWindow::CodeDisassemblyWindow(const std::uint8_t* copy, int length, std::intptr_t offset, std::uint64_t base)
    : codeCopy(copy), codeLength(length), copyOffset(offset), baseAddress(base), faultAddress(0), lineCount(0)
{
    parse();
}

CodeDisassemblyWindow::~CodeDisassemblyWindow() { lineCount = 0; }

void CodeDisassemblyWindow::parse() { parseFrom(0); }

void CodeDisassemblyWindow::parseFrom(int first)
{
    lineCount = 0;
    for (const std::uint8_t* at = codeCopy + first; at < codeCopy + codeLength && lineCount < maxLines;) {
        lineStarts[lineCount++] = at;
        at = disasm_inst(at, copyOffset, scratch, disasmMode64);
    }
}

void CodeDisassemblyWindow::setFaultAddress(std::uint64_t address)
{
    faultAddress = address;
    // Decoding from the window's first byte may start inside an instruction and stay out of step up to the fault;
    // then the lines start a byte or more later, so that one of them is the faulting instruction.
    for (int first = 0; first < 16 && faultLine() < 0; ++first) parseFrom(first);
    if (faultLine() < 0) parseFrom(0);
}

int CodeDisassemblyWindow::faultLine() const
{
    for (int i = 0; i < lineCount; ++i)
        if (addressOf(i) == faultAddress) return i;
    return -1;
}

std::uint64_t CodeDisassemblyWindow::addressOf(int index) const
{
    return baseAddress + static_cast<std::uint64_t>(lineStarts[index] - codeCopy);
}

int CodeDisassemblyWindow::getInstruction(char* text, int index)
{
    if (index < 0 || index >= lineCount) return 0;
    const std::uint64_t address = addressOf(index);
    char routine[128];
    GetRoutineByAddr(address, routine, sizeof routine);
    disasm_inst(lineStarts[index], copyOffset, scratch, disasmMode64);
    int at = 0;
    if (routine[0]) at = sys_format(text, crash::lineTextSize, "%s: \n", routine);
    sys_format(text + at, crash::lineTextSize - static_cast<std::size_t>(at), "%08llx: %s%s",
               static_cast<unsigned long long>(address), scratch, address == faultAddress ? "      <-- FAULT" : "");
    return index + 1;
}

void CodeDisassemblyWindow::getListLine(char* text, int index)
{
    const std::uint64_t address = addressOf(index);
    char routine[128];
    GetRoutineByAddr(address, routine, sizeof routine);
    disasm_inst(lineStarts[index], copyOffset, scratch, disasmMode64);
    if (routine[0]) sys_format(text, crash::lineTextSize, "%s: %s", routine, scratch);
    else sys_format(text, crash::lineTextSize, "%08llx: %s", static_cast<unsigned long long>(address), scratch);
}
