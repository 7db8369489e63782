// options_test.cpp -- the command-line parser: accepted forms, the one answer to each mistake, the value parsers.
#include "core/options.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace {

using options::kindt;

// After the help text come whether the option is required, its group, and the lowest and highest
// value. Options sharing a group other than 0 exclude each other, like -l and -x. A row without a
// name is a heading in the help.
constexpr options::optiont testOptions[] = {
    {"--solid", nullptr, kindt::flag, "a switch"},
    {"--root", "DIR", kindt::text, "a text"},
    {"--fps", "N", kindt::integer, "a whole number", false, 0, 1, 240},
    {"-q", "Q", kindt::number, "a decimal number", false, 0, -0.1, 1.0},
    {"--size", "WxH", kindt::size, "a picture size"},
    {"--frames", "F,...", kindt::frames, "frame numbers"},
    {"--renderer", "gl|d3d8|soft", kindt::choice, "one of three words"},
    {nullptr, nullptr, kindt::flag, "Modes:"},
    {"-l", nullptr, kindt::flag, "one mode", false, 1},
    {"-x", "DIR", kindt::text, "another mode", false, 1},
    {"-o", "OUT", kindt::text, "needed", true},
};
// Brackets mark an operand that may be left out, and the dots one that may be repeated, so only IN
// is needed.
constexpr const char* testOperands[] = {"IN", "[NAME...]"};
constexpr options::syntaxt testSyntax = {.program = "quaver test", .action = "run", .about = "Tests the parser.",
                                         .options = testOptions, .operands = testOperands};

// Keeps the words together with the result, because args points into them. Moving an outcomet
// keeps those pointers good; a copy's args would still point into the original's words.
struct outcomet {
    std::vector<std::string> words;   // what args points into
    int status;
    std::string errors;
    options::parsedt args;
};

outcomet parse(std::vector<std::string> words)
{
    outcomet o{};
    o.words = std::move(words);
    // The action's name goes first, where a program finds its own name in argv. It has to go in
    // before the pointers are collected, since an insertion moves the strings.
    o.words.insert(o.words.begin(), "run");
    std::vector<char*> argv;
    for (std::string& w : o.words) argv.push_back(w.data());
    testing::internal::CaptureStderr();
    testing::internal::CaptureStdout();
    // The status is -1 when the caller should go on, 0 after help and 2 after a mistake.
    o.status = options::parse(testSyntax, static_cast<int>(argv.size()), argv.data(), &o.args);
    testing::internal::GetCapturedStdout();
    o.errors = testing::internal::GetCapturedStderr();
    return o;
}

TEST(Options, EveryMistakeIsAnsweredInOneFormWithStatus2)
{
    // A dash does not stop a word from being taken as a value: -1 after --frames is refused as a
    // frame number, not as an unknown option. Where one needed word is missing, the message still
    // lists all of them.
    const struct {
        std::vector<std::string> words;
        const char* problem;
    } cases[] = {
        {{"in", "-o", "out", "--bogus"}, "unknown option '--bogus'"},
        {{"in", "-o"}, "unknown option '-o' or its value is missing"},
        {{"in"}, "need IN and -o OUT"},
        {{"-o", "out"}, "need IN and -o OUT"},
        {{"in", "-o", "out", "--fps", "0"}, "--fps takes 1 to 240"},
        {{"in", "-o", "out", "--fps", "2.5"}, "--fps takes 1 to 240"},
        {{"in", "-o", "out", "--fps", "30fps"}, "--fps takes 1 to 240"},
        {{"in", "-o", "out", "-q", "1.5"}, "-q takes -0.1 to 1"},
        {{"in", "-o", "out", "--size", "10x10"}, "--size takes WxH, 16 to 4096 each way"},
        {{"in", "-o", "out", "--size", "640*480"}, "--size takes WxH"},
        {{"in", "-o", "out", "--size", "640x480x2"}, "--size takes WxH"},
        {{"in", "-o", "out", "--frames", "1,,2"}, "--frames takes frame numbers, like 0,12.5,40; '' is not a frame number"},
        {{"in", "-o", "out", "--frames", "1e3"}, "'1e3' is not a frame number"},
        {{"in", "-o", "out", "--frames", "-1"}, "'-1' is not a frame number"},
        {{"in", "-o", "out", "--frames", "1.2.3"}, "'1.2.3' is not a frame number"},
        {{"in", "-o", "out", "--frames", "20000000"}, "'20000000' is not a frame number"},
        {{"in", "-o", "out", "-l", "-x", "d"}, "-l and -x do not go together; give only one of them"},
        {{"in", "-o", "out", "--renderer", "d3d"}, "--renderer takes gl, d3d8 or soft, not 'd3d'"},
        {{"in", "-o", "out", "--renderer", "GL"}, "--renderer takes gl, d3d8 or soft, not 'GL'"},
    };
    for (const auto& c : cases) {
        const outcomet o = parse(c.words);
        EXPECT_EQ(o.status, 2) << c.problem;
        // Searching backwards from position 0 can match only at the start, so this tests for a
        // prefix.
        EXPECT_EQ(o.errors.rfind("quaver test: ", 0), 0u) << o.errors;
        EXPECT_NE(o.errors.find(c.problem), std::string::npos) << o.errors;
        EXPECT_NE(o.errors.find("Try 'quaver test run --help'."), std::string::npos) << o.errors;
    }
}

TEST(Options, ValuesAndOperandsComeBackByName)
{
    // Operands and options are mixed on purpose, and -q takes a value that starts with a dash and
    // lies exactly on its lower bound.
    const outcomet o = parse({"in", "--solid", "-o", "out", "--fps", "30", "-q", "-0.1", "--size", "1280x960",
                              "--frames", "40,0,12.5", "--renderer", "d3d8", "-x", "dir", "name1", "--", "-name2"});
    ASSERT_EQ(o.status, -1) << o.errors;
    EXPECT_TRUE(options::given(o.args, "--solid"));
    EXPECT_FALSE(options::given(o.args, "--root"));
    EXPECT_STREQ(options::text(o.args, "--root", "fallback"), "fallback");
    EXPECT_STREQ(options::text(o.args, "-o"), "out");
    EXPECT_STREQ(options::text(o.args, "--renderer"), "d3d8");
    // The fallbacks differ from the values given, 60 against 30 here and 0.4 against -0.1 below,
    // so a parser that lost a value can't pass.
    EXPECT_EQ(options::integer(o.args, "--fps", 60), 30);
    EXPECT_DOUBLE_EQ(options::number(o.args, "-q", 0.4), -0.1);
    int width = 0, height = 0;
    options::size(o.args, "--size", &width, &height);
    EXPECT_EQ(width, 1280);
    EXPECT_EQ(height, 960);
    const std::vector<options::momentt> frames = options::moments(o.args, "--frames");
    ASSERT_EQ(frames.size(), 3u);
    EXPECT_EQ(frames[0].text, "40") << "the order given";
    EXPECT_DOUBLE_EQ(frames[2].value, 12.5);
    // The action's name is not counted: the operands are in, name1 and -name2.
    ASSERT_EQ(o.args.operands.size(), 3u);
    EXPECT_STREQ(o.args.operands[1], "name1");
    EXPECT_STREQ(o.args.operands[2], "-name2") << "after -- nothing is an option";

    const outcomet defaults = parse({"in", "-o", "out"});
    ASSERT_EQ(defaults.status, -1);
    EXPECT_EQ(options::integer(defaults.args, "--fps", 60), 60);
    // Set to values other than those parsed above, so that leaving them alone can be told from
    // writing them again.
    width = 640, height = 480;
    options::size(defaults.args, "--size", &width, &height);
    EXPECT_EQ(width, 640) << "unchanged when not given";
    EXPECT_TRUE(options::moments(defaults.args, "--frames").empty());
}

TEST(Options, AnOptionGoesOnlyWithItsPartnersAndNeverWithWhatItExcludes)
{
    // The last two fields name the partners an option needs and the options it excludes, separated
    // by bars. One partner is enough: --keep passes with -l alone. The array is static because the
    // constexpr syntax below refers to it, which needs a fixed address.
    static constexpr options::optiont paired[] = {
        {"--solid", nullptr, kindt::flag, "a switch"},
        {"-l", nullptr, kindt::flag, "a mode"},
        {"-x", "DIR", kindt::text, "another mode"},
        {"--keep", nullptr, kindt::flag, "only with --solid or -l", false, 0, 0, 0, "--solid|-l"},
        {"--fast", nullptr, kindt::flag, "never with -x or -l", false, 0, 0, 0, nullptr, "-x|-l"},
    };
    constexpr options::syntaxt syntax = {.program = "quaver test", .options = paired};
    const struct {
        std::vector<std::string> words;
        int status;
        const char* problem;
    } cases[] = {
        {{"--keep"}, 2, "--keep goes with --solid or -l"},
        {{"--keep", "-l"}, -1, ""},
        {{"--solid", "--keep", "--fast"}, -1, ""},
        {{"--fast", "-l"}, 2, "--fast does not go with -x or -l"},
        {{"-x", "d", "--fast"}, 2, "--fast does not go with -x or -l"},
    };
    // The excluded pair is tried in both orders, with --fast first and with --fast last, as the
    // rule must not depend on which comes first.
    for (const auto& c : cases) {
        std::vector<std::string> words = c.words;
        words.insert(words.begin(), "run");
        std::vector<char*> argv;
        for (std::string& w : words) argv.push_back(w.data());
        options::parsedt args;
        testing::internal::CaptureStderr();
        EXPECT_EQ(options::parse(syntax, static_cast<int>(argv.size()), argv.data(), &args), c.status) << words[1];
        // An empty problem is found in any text, so for the accepted rows only the status counts.
        EXPECT_NE(testing::internal::GetCapturedStderr().find(c.problem), std::string::npos) << words[1];
    }
}

TEST(Options, HelpListsEveryOptionAndWinsOverMistakes)
{
    // The mistake stands before --help, so the parser can't stop at the first bad word and still
    // return 0.
    std::vector<std::string> words = {"run", "--bogus", "--help"};
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    options::parsedt args;
    testing::internal::CaptureStdout();
    EXPECT_EQ(options::parse(testSyntax, 3, argv.data(), &args), 0);
    const std::string text = testing::internal::GetCapturedStdout();
    // The usage line joins the options of one group with a bar, and puts the required -o after the
    // optional ones, without brackets.
    EXPECT_EQ(text.rfind("Usage: quaver test run [--solid] [--root DIR] [--fps N] [-q Q] [--size WxH] [--frames F,...] "
                         "[--renderer gl|d3d8|soft] [-l | -x DIR] -o OUT IN [NAME...]\n", 0), 0u) << text;
    for (const char* line : {"  --root DIR", "\nModes:\n", "  -x DIR", "  -h, --help", "Tests the parser."})
        EXPECT_NE(text.find(line), std::string::npos) << line;
    // Asking for a name that is not in the table ends the program, so a misspelt name in the
    // calling code doesn't pass for an option not given.
    EXPECT_DEATH(options::given(args, "--missing"), "no option --missing");
}

TEST(Options, DispatchRunsTheNamedActionWithArgvShifted)
{
    // Static, so that the first action can set it without a capture and still convert to a plain
    // function pointer.
    static int seen = 0;
    constexpr options::actiont actions[] = {
        {"one", "first", [](int argc, char** argv) { return seen = argc * 10 + (argv[0][0] == 'o'); }},
        {"two", "second", [](int, char**) { return 7; }},
    };
    const options::actionst table = {.program = "quaver x", .noun = "action", .usage = "one|two", .about = "Tests.",
                                     .actions = actions};
    std::vector<std::string> words = {"x", "one", "arg"};
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    // Of the three words, the action gets the last two with its own name in front: 2 * 10 + 1 =
    // 21. An argv that was not shifted would start with x and lose the 1.
    EXPECT_EQ(options::dispatch(table, 3, argv.data()), 21);
    EXPECT_EQ(seen, 21);
    words[1] = "three";
    // Assigning a new word may move the string's characters, so the pointer is taken again.
    argv[1] = words[1].data();
    testing::internal::CaptureStderr();
    EXPECT_EQ(options::dispatch(table, 2, argv.data()), 2);
    // The bar in the usage text becomes "or" in the message.
    EXPECT_NE(testing::internal::GetCapturedStderr().find("quaver x: unknown action 'three' (one or two)"), std::string::npos);
}

TEST(Options, ValueParsersAcceptOnlyPlainForms)
{
    // Both limits, 16 and 4096, are accepted themselves. A leading space or plus sign, which the C
    // number functions would let through, is refused, and a leading zero does not mean octal: 0480
    // is 480.
    const struct {
        const char* text;
        bool ok;
        int width, height;
    } sizes[] = {{"640x480", true, 640, 480}, {"16x4096", true, 16, 4096}, {"15x480", false, 0, 0},
                 {"640x4097", false, 0, 0}, {"x480", false, 0, 0}, {"640x", false, 0, 0}, {" 640x480", false, 0, 0},
                 {"+640x480", false, 0, 0}, {"0640x0480", true, 640, 480}};
    for (const auto& c : sizes) {
        int width = 0, height = 0;
        EXPECT_EQ(options::parseSize(c.text, &width, &height), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(width, c.width) << c.text;
            EXPECT_EQ(height, c.height) << c.text;
        }
    }
    std::vector<options::momentt> list;
    std::string bad;
    // A dot needs a digit on one side only, so .5 and 3. pass while a lone dot is refused below.
    // The text is kept as typed, not rewritten from the value.
    EXPECT_TRUE(options::parseMoments("0,1.5,.5,3.", &list, &bad));
    ASSERT_EQ(list.size(), 4u);
    EXPECT_DOUBLE_EQ(list[2].value, 0.5);
    EXPECT_EQ(list[3].text, "3.");
    // The C function strtod would read inf, nan and 0x10 as numbers, so the parser has to refuse
    // them itself. An empty item is a mistake at the end of a list too.
    for (const char* refused : {"", ",", "1,", ".", "1 ", "inf", "nan", "0x10"}) {
        EXPECT_FALSE(options::parseMoments(refused, &list, &bad)) << refused;
    }
}

}  // namespace
