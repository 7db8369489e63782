// options.cpp -- the command-line parser, its help form and its value parsers.
#include "core/options.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace options {

namespace {

// "a", "a and b", "a, b and c" (or with " or ")
std::string joined(const std::vector<std::string>& items, const char* last = " and ")
{
    // The separator goes before each item: none before the first, last before the final one, a
    // comma otherwise. One item comes back bare, and no items give an empty string.
    std::string text;
    for (std::size_t i = 0; i < items.size(); ++i) text += (i == 0 ? "" : i + 1 == items.size() ? last : ", ") + items[i];
    return text;
}

// "gl|d3d8" as {"gl", "d3d8"}.
std::vector<std::string> words(const std::string& list)
{
    std::vector<std::string> out;
    for (std::size_t start = 0;;) {
        // The clamp makes the list's length the end mark: "gl|d3d8" is cut at 2 and 7. Empty parts
        // are kept, so an empty list gives one empty word.
        const std::size_t end = std::min(list.find('|', start), list.size());
        out.push_back(list.substr(start, end - start));
        if (end == list.size()) return out;
        start = end + 1;
    }
}

// --- Values ---

// A plain decimal number: digits with at most one dot, at least one digit.
bool plainNumber(const std::string& text, double* value)
{
    // This test runs before strtod, which by itself would also accept blanks, signs, exponents,
    // hexadecimal, "inf" and "nan".
    if (text.empty() || text.find_first_not_of("0123456789.") != std::string::npos) return false;
    // With the characters limited, a lone dot is the one remaining text without a digit; ".5" and
    // "5." pass.
    if (std::count(text.begin(), text.end(), '.') > 1 || text == ".") return false;
    *value = std::strtod(text.c_str(), nullptr);
    return true;
}

// An optional sign, then a plain number.
bool signedNumber(const char* text, double* value)
{
    // One sign is skipped and the rest must be plain: "-2.5" is read as 2.5 and negated, while
    // "--5" fails on its second dash. Empty text skips nothing and is refused by plainNumber.
    const bool negative = text[0] == '-';
    if (!plainNumber(text + (negative || text[0] == '+' ? 1 : 0), value)) return false;
    if (negative) *value = -*value;
    return true;
}

// The wording that differs between the two list kinds in a refusal; the check itself is the same
// for both.
struct momentWordst {
    const char* plural;
    const char* singular;
    const char* example;
};

constexpr momentWordst momentWords(kindt kind)
{
    return kind == kindt::seconds ? momentWordst{"times in seconds", "a time in seconds", "0,1.5,30"}
                                  : momentWordst{"frame numbers", "a frame number", "0,12.5,40"};
}

std::string format(double value)
{
    char text[32];
    // %g drops trailing zeros, so a limit of 240 prints as "240". It keeps six significant digits:
    // 1000000 would print as "1e+06".
    std::snprintf(text, sizeof text, "%g", value);
    return text;
}

// Why the value does not fit the option's kind; empty when it fits.
std::string refusal(const optiont& option, const char* value)
{
    const std::string name = option.name;
    double number = 0;
    // Each case returns either an empty string or the complete message. parse handles flags before
    // calling this, and text takes whatever follows, even an empty argument.
    switch (option.kind) {
    case kindt::flag:
    case kindt::text:
        return {};
    case kindt::integer:
        // The dot test refuses "5.0" as well as "5.5". Both limits are inclusive, so an integer
        // option that leaves low and high at their defaults takes only zero.
        if (signedNumber(value, &number) && !std::strchr(value, '.') && number >= option.low && number <= option.high)
            return {};
        return name + " takes " + format(option.low) + " to " + format(option.high);
    case kindt::number:
        if (signedNumber(value, &number) && number >= option.low && number <= option.high) return {};
        return name + " takes " + format(option.low) + " to " + format(option.high);
    case kindt::size: {
        int width, height;
        // The numbers are discarded; size() parses the stored text again when the command asks.
        if (parseSize(value, &width, &height)) return {};
        return name + " takes WxH, " + std::to_string(minSide) + " to " + std::to_string(maxSide) +
               " each way, for example 1280x960";
    }
    case kindt::choice: {
        // The value field serves twice for this kind, as the help text and as the list of accepted
        // words, so it must not be null.
        const std::vector<std::string> choices = words(option.value);
        if (std::find(choices.begin(), choices.end(), value) != choices.end()) return {};
        return name + " takes " + joined(choices, " or ") + ", not '" + value + "'";
    }
    case kindt::seconds:
    case kindt::frames: {
        std::vector<momentt> list;
        std::string bad;
        // Only the verdict and the offending item are used: "1,x,3" is refused with "'x' is not a
        // time in seconds".
        if (parseMoments(value, &list, &bad)) return {};
        // This local hides the function words() for the rest of the case.
        const momentWordst words = momentWords(option.kind);
        return name + " takes " + words.plural + ", like " + words.example + "; '" + bad + "' is not " + words.singular;
    }
    }
    return {};
}

std::size_t find(const syntaxt& syntax, const char* name)
{
    // Heading entries have no name and must be skipped before strcmp. The match is exact, so
    // "--size=640x480" is not found; the table's length means no match.
    for (std::size_t i = 0; i < syntax.options.size(); ++i)
        if (syntax.options[i].name && std::strcmp(syntax.options[i].name, name) == 0) return i;
    return syntax.options.size();
}

// The index of a named option the command asks about; the table must have it.
std::size_t lookup(const parsedt& args, const char* name)
{
    // The index is valid for both the option table and args.values, which parse makes equally
    // long.
    const std::size_t i = find(*args.syntax, name);
    if (i == args.syntax->options.size()) {
        std::fprintf(stderr, "%s: internal error: no option %s in the table\n", args.syntax->program, name);
        std::abort();
    }
    return i;
}

// --- Help ---

std::string spelled(const optiont& option)
{
    return option.value ? std::string(option.name) + " " + option.value : option.name;
}

// An operand's spelling carries its rules: a leading bracket makes it optional, dots anywhere let
// it repeat, and "[NAME...]" is both.
bool optional(const char* operand) { return operand[0] == '['; }
bool repeated(const char* operand) { return std::strstr(operand, "...") != nullptr; }

// "[--solid] [--root DIR] [-l | -t | -o DIR] -o OUT IN PATH..."
std::string builtUsage(const syntaxt& syntax)
{
    std::string usage;
    std::vector<int> groupsDone;
    for (const optiont& option : syntax.options) {
        if (!option.name) continue;
        // A group is written once, at the place of its first member, with all its members gathered
        // from the whole table; later members are skipped through groupsDone.
        if (option.group) {
            if (std::find(groupsDone.begin(), groupsDone.end(), option.group) != groupsDone.end()) continue;
            groupsDone.push_back(option.group);
            std::string alternatives;
            for (const optiont& other : syntax.options)
                if (other.name && other.group == option.group)
                    alternatives += (alternatives.empty() ? "" : " | ") + spelled(other);
            usage += " [" + alternatives + "]";
            continue;
        }
        usage += option.required ? " " + spelled(option) : " [" + spelled(option) + "]";
    }
    for (const char* operand : syntax.operands) usage += std::string(" ") + operand;
    return usage;
}

std::string programWithAction(const syntaxt& syntax)
{
    // Used for the usage line and the hint, while messages begin with the program alone.
    return syntax.action ? std::string(syntax.program) + " " + syntax.action : syntax.program;
}


}  // namespace

// --- Parsing ---

int mistake(const syntaxt& syntax, const std::string& problem)
{
    std::fprintf(stderr, "%s: %s\nTry '%s --help'.\n", syntax.program, problem.c_str(), programWithAction(syntax).c_str());
    return 2;
}

void help(const syntaxt& syntax, std::FILE* out)
{
    // The temporary strings behind these c_str calls live until the end of the whole statement, so
    // they last through the print.
    std::fprintf(out, "Usage: %s%s\n", programWithAction(syntax).c_str(),
                 syntax.usage ? (std::string(" ") + syntax.usage).c_str() : builtUsage(syntax).c_str());
    // about is dereferenced here, so it may be empty but not null.
    if (*syntax.about) std::fprintf(out, "%s\n", syntax.about);
    // The help row printed last is not in the table, so its width is the starting minimum.
    std::size_t column = std::strlen("-h, --help");
    for (const optiont& option : syntax.options)
        if (option.name) column = std::max(column, spelled(option).size());
    std::fputs("\n", out);
    for (const optiont& option : syntax.options) {
        if (!option.name) std::fprintf(out, "\n%s\n", option.help);
        else std::fprintf(out, "  %-*s  %s\n", static_cast<int>(column), spelled(option).c_str(), option.help);
    }
    std::fprintf(out, "  %-*s  %s\n", static_cast<int>(column), "-h, --help", "show this help and exit");
    // No newline is added after the notes; the text has to bring its own.
    if (syntax.notes) std::fprintf(out, "\n%s", syntax.notes);
}

// Works in stages: help, reading, groups, partners, then what is missing or left over. The first
// mistake ends it. out keeps a pointer to syntax and pointers into argv, so both must outlive it.
int parse(const syntaxt& syntax, int argc, char** argv, parsedt* out)
{
    *out = {.syntax = &syntax, .values = std::vector<const char*>(syntax.options.size(), nullptr), .operands = {}};
    // Help is looked for before anything is checked, so it is answered even after a bad option.
    // The search stops at "--", as later words are operands.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--") == 0) break;
        if (std::strcmp(argv[i], "-h") == 0 || std::strcmp(argv[i], "--help") == 0) {
            help(syntax, stdout);
            return 0;
        }
    }
    bool optionsDone = false;
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        // Only the first "--" is dropped; a second one is an operand.
        if (!optionsDone && std::strcmp(arg, "--") == 0) {
            optionsDone = true;
            continue;
        }
        if (optionsDone || arg[0] != '-' || arg[1] == '\0') {   // a lone "-" is an operand
            out->operands.push_back(arg);
            continue;
        }
        const std::size_t index = find(syntax, arg);
        if (index == syntax.options.size()) return mistake(syntax, std::string("unknown option '") + arg + "'");
        const optiont& option = syntax.options[index];
        if (option.kind == kindt::flag) {
            // A flag has no value, but the accessors take nullptr as not given, so an empty string
            // marks it.
            out->values[index] = "";
            continue;
        }
        if (i + 1 == argc) return mistake(syntax, std::string("unknown option '") + arg + "' or its value is missing");
        // The next argument is taken whatever it looks like, which lets a number such as -3 follow
        // its option.
        const char* value = argv[++i];
        if (const std::string why = refusal(option, value); !why.empty()) return mistake(syntax, why);
        // Stored only after the check. An option given twice keeps its last value.
        out->values[index] = value;
    }

    // Groups: at most one of each.
    for (std::size_t i = 0; i < syntax.options.size(); ++i) {
        if (!syntax.options[i].group || !out->values[i]) continue;
        std::vector<std::string> names;
        // The inner scan starts at the top and includes option i itself, so a single name means no
        // conflict, and the message lists the names in table order.
        for (std::size_t j = 0; j < syntax.options.size(); ++j)
            if (syntax.options[j].group == syntax.options[i].group && out->values[j]) names.push_back(syntax.options[j].name);
        if (names.size() > 1) return mistake(syntax, joined(names) + " do not go together; give only one of them");
    }

    // What an option goes only with, or never with.
    for (std::size_t i = 0; i < syntax.options.size(); ++i) {
        const optiont& option = syntax.options[i];
        if (!out->values[i]) continue;
        // One given partner is enough. The names pass through lookup, so a partner the table lacks
        // aborts the program.
        if (option.needs) {
            const std::vector<std::string> partners = words(option.needs);
            if (std::none_of(partners.begin(), partners.end(), [&](const std::string& name) { return given(*out, name.c_str()); }))
                return mistake(syntax, std::string(option.name) + " goes with " + joined(partners, " or "));
        }
        if (option.excludes) {
            const std::vector<std::string> others = words(option.excludes);
            if (std::any_of(others.begin(), others.end(), [&](const std::string& name) { return given(*out, name.c_str()); }))
                return mistake(syntax, std::string(option.name) + " does not go with " + joined(others, " or "));
        }
    }

    // Operands and required options: name everything the command needs when something is missing.
    std::size_t least = 0, most = 0;
    for (const char* operand : syntax.operands) {
        if (!optional(operand)) ++least;
        // For "IN" and "PATH..." least becomes 2 and most SIZE_MAX, which no count can exceed; for
        // "IN" and "[OUT]" they are 1 and 2.
        most = repeated(operand) ? SIZE_MAX : most + 1;
    }
    bool missing = out->operands.size() < least;
    for (std::size_t i = 0; i < syntax.options.size(); ++i)
        if (syntax.options[i].required && !out->values[i]) missing = true;
    if (missing) {
        // Lists everything required, not just what is absent: a command with operand IN and a
        // required --out says "need IN and --out DIR".
        std::vector<std::string> needed;
        for (const char* operand : syntax.operands)
            if (!optional(operand)) needed.push_back(operand);
        for (const optiont& option : syntax.options)
            if (option.name && option.required) needed.push_back(spelled(option));
        return mistake(syntax, "need " + joined(needed));
    }
    if (out->operands.size() > most)
        return mistake(syntax, std::string("unexpected argument '") + out->operands[most] + "'");
    // Negative, so it cannot be confused with an exit status; the caller goes on.
    return -1;
}

// --- Accessors ---

bool given(const parsedt& args, const char* name) { return args.values[lookup(args, name)] != nullptr; }

const char* text(const parsedt& args, const char* name, const char* fallback)
{
    const char* value = args.values[lookup(args, name)];
    return value ? value : fallback;
}

int integer(const parsedt& args, const char* name, int fallback)
{
    const char* value = args.values[lookup(args, name)];
    // For an integer option the text has already passed refusal, so it is whole and in range.
    return value ? std::atoi(value) : fallback;
}

double number(const parsedt& args, const char* name, double fallback)
{
    const char* value = args.values[lookup(args, name)];
    double result = fallback;
    // result starts as the fallback and is replaced only when an option was given.
    if (value) signedNumber(value, &result);
    return result;
}

void size(const parsedt& args, const char* name, int* width, int* height)
{
    if (const char* value = args.values[lookup(args, name)]) parseSize(value, width, height);
}

std::vector<momentt> moments(const parsedt& args, const char* name)
{
    std::vector<momentt> list;
    std::string bad;
    // parse has already accepted the text of a list option, so neither the result nor bad is
    // looked at.
    if (const char* value = args.values[lookup(args, name)]) parseMoments(value, &list, &bad);
    return list;
}

// --- Value parsers ---

bool parseSize(const char* text, int* width, int* height)
{
    const std::string s = text;
    const std::size_t x = s.find('x');
    if (x == std::string::npos) return false;
    // The split is at the first x, so "640x480x2" leaves "480x2" as the height, which the digit
    // test refuses.
    const std::string w = s.substr(0, x), h = s.substr(x + 1);
    // Five digits at most keep atoi within int: 99999 still converts and then fails the range
    // test, where a longer number might overflow.
    if (w.empty() || h.empty() || w.size() > 5 || h.size() > 5 || w.find_first_not_of("0123456789") != std::string::npos ||
        h.find_first_not_of("0123456789") != std::string::npos)
        return false;
    const int wide = std::atoi(w.c_str()), high = std::atoi(h.c_str());
    if (wide < minSide || high < minSide || wide > maxSide || high > maxSide) return false;
    *width = wide;
    *height = high;
    return true;
}

bool parseMoments(const char* text, std::vector<momentt>* out, std::string* bad)
{
    const std::string list = text;
    // Items are added as they are read, in the given order and with duplicates kept. After a
    // failure the list still holds the items before the bad one.
    out->clear();
    for (std::size_t start = 0;;) {
        const std::size_t end = std::min(list.find(',', start), list.size());
        const std::string item = list.substr(start, end - start);
        double value = 0;
        // An empty item, as in "1,,2" or after a trailing comma, fails plainNumber. maxMoment
        // itself is already refused.
        if (!plainNumber(item, &value) || value >= maxMoment) {
            *bad = item;
            return false;
        }
        out->push_back({value, item});
        if (end == list.size()) return true;
        start = end + 1;
    }
}

// --- Actions ---

int dispatch(const actionst& table, int argc, char** argv)
{
    // The stream is a parameter because the same list is an answer on standard output when asked
    // for, and an error on standard error when no action is given.
    auto list = [&](std::FILE* out) {
        std::fprintf(out, "Usage: %s %s\n%s\n\n", table.program, table.usage, table.about);
        std::size_t column = 0;
        for (const actiont& action : table.actions) column = std::max(column, std::strlen(action.name));
        for (const actiont& action : table.actions)
            std::fprintf(out, "  %-*s  %s\n", static_cast<int>(column), action.name, action.summary);
        std::fprintf(out, "\n'%s %s --help' describes each.\n", table.program, table.noun == std::string("command")
                                                                                  ? "COMMAND" : "ACTION");
        if (table.notes) std::fprintf(out, "%s", table.notes);
    };
    if (argc < 2) {
        list(stderr);
        return 2;
    }
    if (std::strcmp(argv[1], "-h") == 0 || std::strcmp(argv[1], "--help") == 0) {
        list(stdout);
        return 0;
    }
    for (const actiont& action : table.actions)
        if (std::strcmp(argv[1], action.name) == 0) return action.run(argc - 1, argv + 1);
    // No action matched, so the message lists the names that would have, joined with "or".
    std::vector<std::string> names;
    for (const actiont& action : table.actions) names.push_back(action.name);
    std::fprintf(stderr, "%s: unknown %s '%s' (%s)\nTry '%s --help'.\n", table.program, table.noun, argv[1],
                 joined(names, " or ").c_str(), table.program);
    return 2;
}

}  // namespace options
