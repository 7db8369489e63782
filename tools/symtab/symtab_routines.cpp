// symtab_routines.cpp -- the table of a program's routines, from the function symbols its reader found.
#include <algorithm>

#include "symtab.h"

namespace symtab {

std::optional<tablet> tableOfRoutines(std::vector<routinet> routines, std::int32_t build, std::string* problem)
{
    if (routines.empty()) {
        *problem = "no routines in the symbol table";
        return std::nullopt;
    }
    // Address order; where several names share an address, the best ranked, then the first in name order.
    std::sort(routines.begin(), routines.end(), [](const routinet& a, const routinet& b) {
        if (a.address != b.address) return a.address < b.address;
        if (a.rank != b.rank) return a.rank < b.rank;
        return a.name < b.name;
    });
    routines.erase(std::unique(routines.begin(), routines.end(),
                               [](const routinet& a, const routinet& b) { return a.address == b.address; }),
                   routines.end());

    const std::uint64_t lastEnd = routines.back().sectionEnd;
    if (lastEnd > UINT32_MAX) {
        *problem = "routines above 4 GiB do not fit the table's 32-bit addresses";
        return std::nullopt;
    }
    tablet table;
    table.build = build;
    table.firstAddress = static_cast<std::uint32_t>(routines.front().address);
    for (std::size_t i = 0; i < routines.size(); ++i) {
        const std::uint64_t next = i + 1 < routines.size() ? routines[i + 1].address : lastEnd;
        table.symbols.push_back({static_cast<std::uint32_t>(next - routines[i].address), displayName(routines[i].name)});
    }
    // The sections that hold routines, in address order.
    for (const routinet& r : routines) {
        const segmentt s{static_cast<std::uint32_t>(r.sectionStart), static_cast<std::uint32_t>(r.sectionEnd - r.sectionStart)};
        if (std::none_of(table.segments.begin(), table.segments.end(), [&](const segmentt& o) { return o.start == s.start; }))
            table.segments.push_back(s);
    }
    std::sort(table.segments.begin(), table.segments.end(), [](const segmentt& a, const segmentt& b) { return a.start < b.start; });
    problem->clear();
    return table;
}

}  // namespace symtab
