// sys_modules.h -- the loaded ELF objects of the process and their dynamic symbols, for crash reports' call stacks.
#pragma once

#include <cstddef>
#include <cstdint>

struct sysModulet {
    const char* path;      // as the dynamic loader names it; "" for the program itself
    std::uintptr_t base;   // run-time address of the object's first byte, where its ELF header is mapped
    std::uintptr_t size;   // from base to the end of its last loaded segment
};

// The program's load bias: a run-time address minus the link-time address the linker gave it.
std::uintptr_t sys_programLoadBias();

// The loaded object whose segments hold address; false when none does. Asks the dynamic loader's list
// (dl_iterate_phdr), which takes the loader's lock: not for a signal handler that may have stopped the loader.
bool sys_findModule(std::uintptr_t address, sysModulet* module);

// Up to max loaded objects, the program first; returns how many were written. Same lock as sys_findModule.
int sys_listModules(sysModulet* modules, int max);

// The nearest named dynamic symbol at or below address in the ELF object mapped at base (the base of a loaded object,
// as sys_findModule or sys_listModules give it): its name copied to name (size bytes, always terminated, cut when
// longer) and its distance from base in *offset. Reads only the object's mapped headers and dynamic tables, never
// allocates or locks. False when base holds no ELF header, the object has no dynamic symbol table, or no symbol lies
// at or below address.
bool sys_lookupDynamicSymbol(std::uintptr_t base, std::uintptr_t address, char* name, std::size_t size,
                             std::uintptr_t* offset);
