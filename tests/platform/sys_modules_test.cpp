// sys_modules_test.cpp -- the loaded objects of this process and the dynamic symbols the call stack names.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <sys/auxv.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/sys_modules.h"

namespace {

// Checks how an address is traced first to the loaded object that holds it and then to a dynamic
// symbol in that object. The lookup takes the module's base and gives back a name and an offset
// from that base, so base plus offset must be the routine's start. A routine of this program,
// library routines and the vDSO serve as known addresses.
[[gnu::noinline]] int localRoutine(int x) { return x + 1; }

TEST(SysModules, TheProgramIsTheFirstObjectAndHoldsItsOwnCode)
{
    sysModulet modules[64];
    const int count = sys_listModules(modules, 64);
    ASSERT_GE(count, 2);
    // The program's own entry has an empty path, so it is recognised by that and by its place at
    // the front.
    EXPECT_STREQ(modules[0].path, "");
    const auto address = reinterpret_cast<std::uintptr_t>(&localRoutine);
    sysModulet found{};
    ASSERT_TRUE(sys_findModule(address, &found));
    EXPECT_STREQ(found.path, "");
    EXPECT_EQ(found.base, modules[0].base);
    EXPECT_GE(address, found.base);
    EXPECT_LT(address, found.base + found.size);
    // A position-independent program is linked at 0: its load bias is where it starts.
    EXPECT_EQ(sys_programLoadBias(), found.base);
    // The count is limited by the array's capacity: with room for one it returns 1, although at
    // least two objects are loaded.
    EXPECT_EQ(sys_listModules(modules, 1), 1);
}

TEST(SysModules, SharedLibraryRoutinesAreNamedByTheirDynamicSymbols)
{
    // Routines of libc and libm, called through pointers so the names are the libraries' own.
    struct {
        const char* name;
        void* address;
    } const cases[] = {
        {"strtol", reinterpret_cast<void*>(&strtol)},
        {"qsort", reinterpret_cast<void*>(&qsort)},
        {"cbrt", reinterpret_cast<void*>(static_cast<double (*)(double)>(&cbrt))},
    };
    for (const auto& c : cases) {
        const auto address = reinterpret_cast<std::uintptr_t>(c.address);
        sysModulet module{};
        ASSERT_TRUE(sys_findModule(address, &module)) << c.name;
        // This shows that the address lies in the library itself and not in a stub within the
        // program.
        EXPECT_NE(std::string(module.path).find(".so"), std::string::npos) << module.path;
        // Return addresses on a call stack point inside a routine, so an address two bytes in must
        // give the same start as the entry itself.
        for (const std::uintptr_t inside : {address, address + 2}) {
            char name[128];
            std::uintptr_t offset = 0;
            ASSERT_TRUE(sys_lookupDynamicSymbol(module.base, inside, name, sizeof name, &offset)) << c.name;
            // The symbol found may be an alias; it must stand for the same routine.
            EXPECT_EQ(module.base + offset, address) << c.name << " found as " << name;
            // Looking the found name up again accepts an alias, but only if it leads to the very
            // same address.
            EXPECT_EQ(dlsym(RTLD_DEFAULT, name), c.address) << name;
        }
    }
}

TEST(SysModules, TheVdsoKeepsLinkTimeAddressesInItsDynamicSection)
{
    // The kernel passes the vDSO's ELF header address in the auxiliary vector; 0 means that none
    // is mapped.
    const auto base = static_cast<std::uintptr_t>(getauxval(AT_SYSINFO_EHDR));
    if (base == 0) GTEST_SKIP() << "no vDSO in this process";
    // RTLD_NOLOAD only returns a handle to an object that is already present, so nothing is loaded
    // from disk.
    void* vdso = dlopen("linux-vdso.so.1", RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(vdso, nullptr);
    void* gettime = dlsym(vdso, "__vdso_clock_gettime");
    ASSERT_NE(gettime, nullptr);
    char name[64];
    std::uintptr_t offset = 0;
    ASSERT_TRUE(sys_lookupDynamicSymbol(base, reinterpret_cast<std::uintptr_t>(gettime) + 1, name, sizeof name, &offset));
    EXPECT_EQ(base + offset, reinterpret_cast<std::uintptr_t>(gettime));
    // Only a part of the name is compared, because the same code may be exported both with and
    // without the __vdso_ prefix.
    EXPECT_NE(std::strstr(name, "clock_gettime"), nullptr) << name;
    dlclose(vdso);
}

TEST(SysModules, NamesAreCutAndNonElfMemoryIsRefused)
{
    sysModulet module{};
    const auto address = reinterpret_cast<std::uintptr_t>(&strtol);
    ASSERT_TRUE(sys_findModule(address, &module));
    // Filling the array with x leaves no terminator, so a length of 2 proves that the lookup wrote
    // one after cutting the name to fit three bytes.
    char name[3] = {'x', 'x', 'x'};
    std::uintptr_t offset = 0;
    ASSERT_TRUE(sys_lookupDynamicSymbol(module.base, address, name, sizeof name, &offset));
    EXPECT_EQ(std::strlen(name), 2u);
    static const char notElf[64] = "this is not an ELF header";
    EXPECT_FALSE(sys_lookupDynamicSymbol(reinterpret_cast<std::uintptr_t>(notElf), address, name, sizeof name, &offset));
    // Below every symbol of the object: nothing.
    EXPECT_FALSE(sys_lookupDynamicSymbol(module.base, module.base, name, sizeof name, &offset));
    // A local variable lies on the stack, which belongs to no loaded object.
    int onTheStack = 0;
    EXPECT_FALSE(sys_findModule(reinterpret_cast<std::uintptr_t>(&onTheStack), &module));
}

}  // namespace
