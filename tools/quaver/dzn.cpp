// dzn.cpp -- `quaver dzn`: build movies from descriptions, dump them as records, render frames to pictures.
#include <cstdio>
#include <cstring>
#include <sstream>

#include "dzn/dzn.h"
#include "movie/flick_local.h"
#include "quaver.h"

namespace {

constexpr const char* command = "dzn";

constexpr const char* help =
    "Usage: quaver dzn build DESCRIPTION.json -o OUT.dzn\n"
    "       quaver dzn dump IN.dzn [-o OUT.json]\n"
    "       quaver dzn render IN.dzn --frames F1,F2,... --out DIR [--size WxH]\n"
    "Builds, reads and previews DZN movies.\n"
    "\n"
    "  build    compile a movie description (bitmaps, shapes, sprites, keyframed layers) or the record form\n"
    "           that dump prints into a DZN file\n"
    "  dump     print every record of a DZN file as JSON; building the output gives the same file\n"
    "  render   play the movie off-screen with the player and write each listed frame number (in that order,\n"
    "           fractions interpolate) to DIR/<frame>.png; the frame is 640 x 480 unless --size says otherwise\n"
    "\n"
    "The README's section \"Movie descriptions\" describes the description format.\n";

int build(int argc, char** argv)
{
    std::string in, out;
    for (int i = 2; i < argc; ++i) {
        if (std::strcmp(argv[i], "-o") == 0 && i + 1 < argc) out = argv[++i];
        else if (in.empty() && argv[i][0] != '-') in = argv[i];
        else return quaver::fail(command, "", std::string("unexpected argument '") + argv[i] + "'");
    }
    if (in.empty() || out.empty()) return quaver::fail(command, "", "build needs DESCRIPTION.json and -o OUT.dzn");
    std::string problem;
    const auto text = quaver::readFile(in, &problem);
    if (!text) return quaver::fail(command, in, problem);
    try {
        const dzn::jsont document = dzn::jsont::parse(text->begin(), text->end());
        std::vector<std::string> warnings;
        const dzn::designt design = dzn::isRecordForm(document)
                                        ? dzn::fromRecords(document)
                                        : dzn::compile(document, std::filesystem::path(in).parent_path(), &warnings);
        for (const std::string& w : warnings) std::fprintf(stderr, "quaver dzn: %s: warning: %s\n", in.c_str(), w.c_str());
        const std::vector<std::uint8_t> file = dzn::write(design);
        char why[200];
        if (!flick::checkDZN(file, why, sizeof why)) return quaver::fail(command, in, std::string("the player would refuse the movie: ") + why);
        if (!quaver::writeFileAtomic(out, file, &problem)) return quaver::fail(command, out, problem);
    } catch (const nlohmann::json::parse_error& e) {
        return quaver::fail(command, in, std::string("not JSON: ") + e.what());
    } catch (const dzn::errort& e) {
        return quaver::fail(command, in, e.what());
    }
    return 0;
}

int dump(int argc, char** argv)
{
    std::string in, out;
    for (int i = 2; i < argc; ++i) {
        if (std::strcmp(argv[i], "-o") == 0 && i + 1 < argc) out = argv[++i];
        else if (in.empty() && argv[i][0] != '-') in = argv[i];
        else return quaver::fail(command, "", std::string("unexpected argument '") + argv[i] + "'");
    }
    if (in.empty()) return quaver::fail(command, "", "dump needs IN.dzn");
    std::string problem;
    const auto file = quaver::readFile(in, &problem);
    if (!file) return quaver::fail(command, in, problem);
    try {
        const dzn::designt design = dzn::read(*file);
        if (dzn::write(design) != *file)
            std::fprintf(stderr, "quaver dzn: %s: warning: the records are laid out differently from the way quaver "
                                 "writes them; building the dump gives an equivalent file, not the same bytes\n",
                         in.c_str());
        const std::string json = dzn::printRecords(dzn::toRecords(design));
        if (out.empty()) std::fwrite(json.data(), 1, json.size(), stdout);
        else if (!quaver::writeFileAtomic(out, {json.begin(), json.end()}, &problem)) return quaver::fail(command, out, problem);
    } catch (const dzn::errort& e) {
        return quaver::fail(command, in, e.what());
    }
    return 0;
}

int render(int argc, char** argv)
{
    std::string in, frames, outDir;
    int width = 640, height = 480;
    for (int i = 2; i < argc; ++i) {
        if (std::strcmp(argv[i], "--frames") == 0 && i + 1 < argc) frames = argv[++i];
        else if (std::strcmp(argv[i], "--out") == 0 && i + 1 < argc) outDir = argv[++i];
        else if (std::strcmp(argv[i], "--size") == 0 && i + 1 < argc) {
            if (std::sscanf(argv[++i], "%dx%d", &width, &height) != 2 || width < 16 || height < 16 || width > 4096 || height > 4096)
                return quaver::fail(command, "", std::string("--size wants WxH, 16 to 4096 each, not '") + argv[i] + "'");
        } else if (in.empty() && argv[i][0] != '-') in = argv[i];
        else return quaver::fail(command, "", std::string("unexpected argument '") + argv[i] + "'");
    }
    if (in.empty() || frames.empty() || outDir.empty())
        return quaver::fail(command, "", "render needs IN.dzn, --frames F1,F2,... and --out DIR");
    std::vector<std::pair<std::string, float>> list;
    std::stringstream items(frames);
    for (std::string item; std::getline(items, item, ',');) {
        char* end = nullptr;
        const float f = std::strtof(item.c_str(), &end);
        if (item.empty() || *end || !(f >= 0.0f && f < 1e7f))
            return quaver::fail(command, "", "'" + item + "' is not a frame number");
        list.emplace_back(item, f);
    }
    std::string problem;
    auto movie = quaver::readFile(in, &problem);
    if (!movie) return quaver::fail(command, in, problem);
    std::error_code error;
    std::filesystem::create_directories(outDir, error);
    if (error) return quaver::fail(command, outDir, error.message());
    try {
        dzn::render(std::move(*movie), list, width, height, [&](const std::string& text, const std::vector<std::uint8_t>& png) {
            const std::filesystem::path path = std::filesystem::path(outDir) / (text + ".png");
            if (!quaver::writeFileAtomic(path, png, &problem)) throw dzn::errort(path.string() + ": " + problem);
            std::fprintf(stderr, "quaver dzn: frame %s -> %s\n", text.c_str(), path.c_str());
        });
    } catch (const dzn::errort& e) {
        return quaver::fail(command, in, e.what());
    }
    return 0;
}

}  // namespace

namespace quaver {

int runDzn(int argc, char** argv)
{
    if (wantsHelp(argc, argv) || argc < 2) {
        std::fputs(help, argc < 2 ? stderr : stdout);
        return argc < 2 ? 2 : 0;
    }
    if (std::strcmp(argv[1], "build") == 0) return build(argc, argv);
    if (std::strcmp(argv[1], "dump") == 0) return dump(argc, argv);
    if (std::strcmp(argv[1], "render") == 0) return render(argc, argv);
    return fail(command, "", std::string("unknown action '") + argv[1] + "' (build, dump or render)");
}

}  // namespace quaver
