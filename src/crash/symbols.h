// symbols.h -- the program's own routine names for crash reports, from the symbol table it carries in its data.
//
// The build links the player twice: once to learn where every routine lies, then with the table made from that first
// link. Addresses in the table are link-time addresses; InitDBG learns the program's load bias, and every lookup here
// takes and gives run-time addresses. The lookups only read the table: they neither allocate nor lock, so a crash
// handler may call them.
#pragma once

#include <cstddef>
#include <cstdint>

// The program's build number: printed in the report header and compared with the symbol table's.
inline constexpr std::int32_t crashBuildNumber = 13720;

// Prepares the program's own table for lookups. Always succeeds: a program that carries no table (the tools, most
// tests) answers every lookup with nothing and GetSymbolTableBuild() with 0.
void InitDBG();

// The same over another table (a test's, another build's): size bytes in the table format, and what to add to its
// addresses to get run-time addresses. The bytes must stay valid while lookups run. A block whose heaps or lists do
// not fit inside it is taken as a table without routines.
void InitDBGFrom(const std::uint8_t* table, std::size_t size, std::uintptr_t loadBias);

// The build number the table was made for; 0 without a table.
std::int32_t GetSymbolTableBuild();

// Writes to text (size bytes, always terminated, cut when longer) the display form of the routine that starts exactly
// at address: "main", "List::List", "CodeDisassemblyWindow::~CodeDisassemblyWindow", "List::(special)"; "" when no
// routine starts there.
void GetRoutineByAddr(std::uintptr_t address, char* text, std::size_t size);

// A routine's display form in four parts, printed one after the other: class name or "", "::" or "", "~" or "",
// then the member name (the class name again for a constructor or destructor, "(special)") or the plain name.
// The texts point into the table or are constants.
struct routineNamet {
    const char* className;
    const char* separator;
    const char* tilde;
    const char* name;
};

enum class routineSearch {
    outsideSegments,   // the address lies in none of the code ranges the table covers (a shared library's, say)
    noRoutine,         // inside a covered range, but before the first routine or past the end of the list
    found,             // *name holds the routine whose extent holds the address
};

// The routine whose extent (from its start to the next routine's start) holds address: the call-stack walk's lookup.
routineSearch FindRoutineContaining(std::uintptr_t address, routineNamet* name);
