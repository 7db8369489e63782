// options.h -- one command-line parser for the player and every quaver subcommand.
//
// A command describes its options in one small table and its operands in one list; options::parse reads argv
// against them, answers -h and --help with the one help form, and reports every mistake the same way:
//     <program>: <problem>
//     Try '<program> [action] --help'.
// with exit status 2. A command's own later checks report through options::mistake, so they read alike.
//
//   using options::kindt;
//   constexpr options::optiont renderOptions[] = {
//       // name      value        kind             help                                    required group low high
//       {"--frames", "F1,F2,...", kindt::frames,   "frame numbers to draw, in this order", true},
//       {"--out",    "DIR",       kindt::text,     "the folder for the pictures",          true},
//       {"--size",   "WxH",       kindt::size,     "picture size (default 640x480)"},
//       {"--fps",    "N",         kindt::integer,  "frames per second",                    false, 0,    1,  240},
//       {"--silent", nullptr,     kindt::flag,     "play without sound"},
//       {"--renderer", "gl|d3d8", kindt::choice,   "the renderer (default gl)"},
//       {nullptr,    nullptr,     kindt::flag,     "Recording:"},          // a heading line in --help
//   };
//   constexpr const char* renderOperands[] = {"IN.dzn"};      // "PATH..." takes one or more, "[NAME...]" any number
//   constexpr options::syntaxt renderSyntax = {.program = "quaver dzn", .action = "render",
//                                              .about = "Plays the movie off-screen ...", .options = renderOptions,
//                                              .operands = renderOperands};
//
//   options::parsedt args;
//   if (const int status = options::parse(renderSyntax, argc, argv, &args); status >= 0) return status;
//   const char* out = options::text(args, "--out");                  // nullptr when not given
//   int width = 640, height = 480;
//   options::size(args, "--size", &width, &height);                  // unchanged when not given
//   for (const options::momentt& m : options::moments(args, "--frames")) ...
//
// argv[0] is the command's own name and is skipped; "--" ends the options. Options of the same nonzero group
// exclude each other; an option's needs and excludes columns name the options it goes only with, or never with. A value kind is checked while parsing, so the accessors never meet a bad value. A command with
// actions ("quaver dzn build|dump|render") dispatches through options::dispatch and gives each action its own
// table. What goes wrong after parsing (a missing file, a bad input) is the command's to report, with status 1.
#pragma once

#include <cstdint>
#include <cstdio>
#include <span>
#include <string>
#include <vector>

namespace options {

enum class kindt : std::uint8_t {
    flag,      // no value
    text,      // any text
    integer,   // a whole number from low to high
    number,    // a decimal number from low to high
    size,      // WxH, 16 to 4096 each way
    seconds,   // a list of times in seconds, like 0,1.5,30
    frames,    // a list of frame numbers, like 0,12.5,40
    choice,    // one of the words the value field lists, separated by '|' ("gl|d3d8")
};

struct optiont {
    const char* name;    // "--size" or "-o"; nullptr makes the entry a heading line in --help
    const char* value;   // what --help and the messages call the value ("WxH"); nullptr for a flag
    kindt kind;
    const char* help;    // one line for --help (the heading's text for a heading)
    bool required = false;
    int group = 0;       // nonzero: at most one option of this group may be given
    double low = 0, high = 0;   // the range of an integer or number
    const char* needs = nullptr;      // "--capture|--frames": this option goes only with one of these
    const char* excludes = nullptr;   // "--capture|--benchmark": this option goes with none of these
};

struct syntaxt {
    const char* program;            // "kalindor", "quaver pack", "quaver dzn": what messages begin with
    const char* action = nullptr;   // "render" for "quaver dzn render": shown in the usage line and the hint only
    const char* about = "";         // what the command does, after the usage line (may hold several lines)
    std::span<const optiont> options = {};
    std::span<const char* const> operands = {};   // "IN", "PATH..." (one or more), "[NAME...]" (any number)
    const char* notes = nullptr;    // printed after the options in --help
    const char* usage = nullptr;    // the usage line after the program; nullptr builds it from the table
};

struct parsedt {
    const syntaxt* syntax;
    std::vector<const char*> values;     // per option: its value ("" for a given flag), nullptr when not given
    std::vector<const char*> operands;   // the arguments that are not options, in order
};

// Reads argv[1..argc-1]. Returns -1 when the command should go on with *out filled, 0 after printing --help to
// standard output, 2 after reporting a mistake on standard error.
[[nodiscard]] int parse(const syntaxt& syntax, int argc, char** argv, parsedt* out);

// Reports a mistake the command found itself, in the parser's form; returns 2.
int mistake(const syntaxt& syntax, const std::string& problem);

// Prints the help form to out (stdout or stderr).
void help(const syntaxt& syntax, std::FILE* out);

// Accessors by the option's name as the table spells it; naming an option the table lacks is a programming error
// and aborts.
bool given(const parsedt& args, const char* name);
const char* text(const parsedt& args, const char* name, const char* fallback = nullptr);
int integer(const parsedt& args, const char* name, int fallback);
double number(const parsedt& args, const char* name, double fallback);
void size(const parsedt& args, const char* name, int* width, int* height);   // unchanged when not given

struct momentt {
    double value;       // seconds or a frame number, >= 0
    std::string text;   // as written, which names the picture of that moment
};
std::vector<momentt> moments(const parsedt& args, const char* name);   // in the order given; empty when not given

// The value parsers behind the kinds, shared by the player and the tools. Each is strict: a whole argument, no
// sign, no exponent, no blanks.
inline constexpr int minSide = 16, maxSide = 4096;     // a picture side the renderer and the encoders handle
inline constexpr double maxMoment = 10000000.0;        // beyond any show or movie
bool parseSize(const char* text, int* width, int* height);
bool parseMoments(const char* text, std::vector<momentt>* out, std::string* bad);   // bad: the item refused

// A command with actions ("quaver dzn build|dump|render"): runs the action argv[1] names with argv shifted by one,
// prints the list for -h/--help or no action, and refuses an unknown one in the parser's form.
struct actiont {
    const char* name;
    const char* summary;                  // one line for --help
    int (*run)(int argc, char** argv);    // argv[0] is the action's name; returns the exit status
};
struct actionst {
    const char* program;   // "quaver", "quaver dzn"
    const char* noun;      // "command", "action": what the unknown-name message calls argv[1]
    const char* usage;     // the usage line after the program
    const char* about;
    std::span<const actiont> actions;
    const char* notes = nullptr;
};
int dispatch(const actionst& table, int argc, char** argv);

}  // namespace options
