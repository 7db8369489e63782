// sys_modules.h -- the loaded objects of the process (ELF objects, or the program and its DLLs) and the symbols they
// export, for crash reports' call stacks.
#pragma once

#include <cstddef>
#include <cstdint>

struct sysModulet {
    const char* path;      // as the dynamic loader names it; "" for the program itself
    std::uintptr_t base;   // run-time address of the object's first byte, where its ELF or PE header is mapped
    std::uintptr_t size;   // from base to the end of its last loaded segment
};

// The program's load bias: a run-time address minus the address its symbol table gives (an ELF program's link-time
// address; a PE program's address relative to its image, whose base this then is).
std::uintptr_t sys_programLoadBias();

// The loaded object whose segments hold address; false when none does. Asks the dynamic loader's list, which may
// take the loader's lock: not for a fault handler that may have stopped the loader. On Windows the path stays valid
// until the next call of this or sys_listModules.
bool sys_findModule(std::uintptr_t address, sysModulet* module);

// Up to max loaded objects, the program first; returns how many were written. Same lock as sys_findModule.
int sys_listModules(sysModulet* modules, int max);

// The nearest exported symbol at or below address in the object mapped at base (the base of a loaded object, as
// sys_findModule or sys_listModules give it): an ELF object's dynamic symbols, a DLL's export table (an export
// without a name is "ord" and its ordinal). Its name is copied to name (size bytes, always terminated, cut when
// longer) and its distance from base goes to *offset. Reads only the object's mapped headers and tables, never
// allocates or locks. False when base holds no such header, the object exports nothing, or nothing lies at or below
// address.
bool sys_lookupDynamicSymbol(std::uintptr_t base, std::uintptr_t address, char* name, std::size_t size,
                             std::uintptr_t* offset);
