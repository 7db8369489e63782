// symtab.h -- making the symbol table a program carries for its crash reports, from the program's own file: an ELF
// program (Linux) or a PE program (Windows, cross-built with mingw-w64).
//
// The build links the player once, reads the linker's symbol table of that link (ELF's .symtab, or the COFF symbol
// table of a PE image), lists every routine in address order with its length and demangled name, encodes the list in
// the table format (crash/symbols_format.h), and links the player again with the table in its data. `symtab check`
// then reads the final program the same way and compares the table it should carry with the one it does.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace symtab {

// A routine's display form: Class::Class, Class::~Class, Class::(special), Class::member, or a plain name.
struct namet {
    enum class kindt { plain, constructor, destructor, special, member };
    kindt kind = kindt::plain;
    std::string className;   // empty for a plain name
    std::string text;        // the member or plain name; empty for constructor, destructor and special
};

struct symbolt {
    std::uint32_t length;   // bytes from this routine's start to the next one's
    namet name;
};

struct segmentt {
    std::uint32_t start;    // link-time address
    std::uint32_t length;
};

struct tablet {
    std::int32_t build;
    std::uint32_t firstAddress;
    std::vector<symbolt> symbols;   // in address order, back to back from firstAddress
    std::vector<segmentt> segments;
};

// --- Names ---
// What the runtime's demangler makes of a linker name; the name itself when it is not a mangled C++ name.
std::string demangle(const std::string& linkerName);
// The display form of a routine from its linker name: parameters, return type and clone suffixes dropped, the last
// scope taken as the class; a deleting destructor, a thunk or another compiler-made routine is special.
namet displayName(const std::string& linkerName);
// A class's own name: the scope's last component without template arguments ("std::vector<int>" -> "vector").
std::string ownName(const std::string& scope);
// The display form as one text, as the crash report prints it.
std::string displayText(const namet& name);

// --- Encoding ---
// The table in its byte form. Classes beyond the format's index range are written as plain "Class::member" names.
std::vector<std::uint8_t> encodeTable(const tablet& table);

// --- Programs ---
struct programt {
    tablet table;
    std::uint64_t embeddedAt = 0;    // file offset of the table the program carries (crash_symbolTable)
    std::uint64_t embeddedSize = 0;  // its size in bytes; 0 when it carries none
    bool carriesTable = false;
};

// Reads a program's linker symbol table: every function symbol in an executable section, in address order (one
// name per address), lengths up to the next routine and, for the last, to the end of its section; the executable
// sections that hold routines are the segments. ELF programs give link-time addresses; PE programs give addresses
// relative to the image's base, which is where the program's load bias points on Windows. Nothing in *problem on
// success.
std::optional<programt> readProgram(const std::vector<std::uint8_t>& file, std::int32_t build, std::string* problem);

// --- What the two readers share ---
// A function symbol as a reader found it, with the extent of the section that holds it.
struct routinet {
    std::uint64_t address;
    int rank;               // 0 global, 1 weak, 2 local: which name an address keeps
    std::string name;       // the linker's name
    std::uint64_t sectionStart, sectionEnd;
};
// The table of these routines: address order, one name per address (the best ranked, then the first in name
// order), each up to the next and the last to the end of its section. Empty when no routine is given, or when the
// routines lie above 4 GiB (*problem says so).
std::optional<tablet> tableOfRoutines(std::vector<routinet> routines, std::int32_t build, std::string* problem);

// 64-bit little-endian ELF executables (.symtab) and 64-bit x86 PE images (COFF symbols).
std::optional<programt> readElfProgram(const std::vector<std::uint8_t>& file, std::int32_t build, std::string* problem);
std::optional<programt> readPeProgram(const std::vector<std::uint8_t>& file, std::int32_t build, std::string* problem);

}  // namespace symtab
