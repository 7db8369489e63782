// symtab_names.cpp -- display forms of routine names: demangled, without parameters, split at the class.
#include <cxxabi.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "symtab.h"

namespace symtab {
namespace {

bool endsWith(const std::string& s, const std::string& tail)
{
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

bool identifierChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '$'; }

// The demangler's prefixes for routines the compiler makes on its own.
constexpr const char* specialPrefixes[] = {
    "non-virtual thunk to ", "virtual thunk to ", "covariant return thunk to ", "transaction clone for ",
    "TLS init function for ", "TLS wrapper function for ",
};

// Drops " [clone .cold]" and the like, trailing qualifiers and the parameter list.
std::string withoutParameters(std::string s)
{
    for (std::size_t clone; (clone = s.rfind(" [clone ")) != std::string::npos && s.back() == ']';) s.resize(clone);
    for (bool again = true; again;) {
        again = false;
        for (const char* qualifier : {" const", " volatile", " &&", " &", " noexcept"})
            if (endsWith(s, qualifier)) {
                s.resize(s.size() - std::strlen(qualifier));
                again = true;
            }
    }
    if (s.empty() || s.back() != ')') return s;
    int depth = 0;
    for (std::size_t i = s.size(); i-- > 0;) {
        if (s[i] == ')') ++depth;
        if (s[i] == '(' && --depth == 0) {
            s.resize(i);
            return s;
        }
    }
    return s;
}

// Where the last name component starts ("operator..." taken whole) and where the scope before it ends; the return
// type of a template function ("void f<int>") is dropped on the way.
struct partst {
    std::string scope;
    std::string member;
};

partst splitScope(const std::string& s)
{
    int depth = 0;
    std::size_t lastSeparator = std::string::npos;   // position of the last top-level "::"
    std::size_t nameStart = 0;                        // after the last top-level space (return type)
    for (std::size_t i = 0; i < s.size(); ++i) {
        const char c = s[i];
        if (depth == 0 && s.compare(i, 8, "operator") == 0 && (i == 0 || !identifierChar(s[i - 1])) &&
            (i + 8 >= s.size() || !identifierChar(s[i + 8])))
            break;   // the operator's own characters (< > ( ) ...) must not count as brackets
        if (c == '<' || c == '(' || c == '[' || c == '{') ++depth;
        else if ((c == '>' || c == ')' || c == ']' || c == '}') && depth > 0) --depth;
        else if (depth == 0 && c == ' ') nameStart = i + 1, lastSeparator = std::string::npos;
        else if (depth == 0 && c == ':' && i + 1 < s.size() && s[i + 1] == ':') lastSeparator = i++;
    }
    if (lastSeparator == std::string::npos || lastSeparator < nameStart) return {"", s.substr(nameStart)};
    return {s.substr(nameStart, lastSeparator - nameStart), s.substr(lastSeparator + 2)};
}

}  // namespace

std::string ownName(const std::string& scope)
{
    std::string last = splitScope(scope).member;
    const std::size_t bracket = last.find('<');
    if (bracket != std::string::npos) last.resize(bracket);
    return last;
}

namespace {

// The linker name without a GCC suffix such as ".cold" or ".isra.0".
std::string withoutSuffix(const std::string& linkerName)
{
    const std::size_t dot = linkerName.find('.', 1);
    return dot == std::string::npos ? linkerName : linkerName.substr(0, dot);
}

}  // namespace

std::string demangle(const std::string& linkerName)
{
    if (linkerName.compare(0, 2, "_Z") != 0) return linkerName;
    int status = 0;
    std::unique_ptr<char, decltype(&std::free)> text(abi::__cxa_demangle(linkerName.c_str(), nullptr, nullptr, &status),
                                                      &std::free);
    return status == 0 && text ? std::string(text.get()) : linkerName;
}

namet displayName(const std::string& linkerName)
{
    std::string text = demangle(linkerName);
    bool special = false;
    for (const char* prefix : specialPrefixes)
        if (text.compare(0, std::strlen(prefix), prefix) == 0) {
            text.erase(0, std::strlen(prefix));
            special = true;
        }
    if (text == linkerName) return {namet::kindt::plain, "", linkerName};   // a C name

    const partst parts = splitScope(withoutParameters(text));
    if (parts.scope.empty() || parts.member.empty()) return {namet::kindt::plain, "", parts.member.empty() ? text : parts.member};
    const std::string own = ownName(parts.scope);
    if (special) return {namet::kindt::special, parts.scope, ""};
    if (parts.member == own) return {namet::kindt::constructor, parts.scope, ""};
    if (parts.member == "~" + own) {
        // The deleting destructor (D0) frees the object after destroying it: a routine of the compiler's own.
        if (endsWith(withoutSuffix(linkerName), "D0Ev")) return {namet::kindt::special, parts.scope, ""};
        return {namet::kindt::destructor, parts.scope, ""};
    }
    return {namet::kindt::member, parts.scope, parts.member};
}

std::string displayText(const namet& name)
{
    switch (name.kind) {
    case namet::kindt::plain: return name.text;
    case namet::kindt::constructor: return name.className + "::" + ownName(name.className);
    case namet::kindt::destructor: return name.className + "::~" + ownName(name.className);
    case namet::kindt::special: return name.className + "::(special)";
    case namet::kindt::member: return name.className + "::" + name.text;
    }
    return name.text;
}

}  // namespace symtab
