// k3d.cpp -- `quaver k3d`: build scenes from descriptions, import 3D Studio files, dump scenes as records.
#include <cstdio>

#include "k3d/k3d_tool.h"
#include "quaver.h"
#include "render/renderer.h"
#include "scene/k3d_format.h"

namespace {

// Makes scenes from descriptions or 3D Studio files, dumps them as records and draws them to
// pictures. build and import both arrive at a k3dtool::scenet, which passes the light warnings and
// then checked before its bytes reach a file. dump goes the other way, from bytes to records that
// build can read again. render leaves loading and drawing to the library and only gathers the
// settings. runK3d selects the action from the table at the end.
constexpr const char* command = "k3d";

using options::kindt;

constexpr const char* descriptionNote = "The README's section \"Scene descriptions\" describes the description format.\n";

constexpr options::optiont buildOptions[] = {
    {"-o", "OUT.k3d", kindt::text, "the scene to write", true},
};
constexpr const char* buildOperands[] = {"DESCRIPTION.json"};
constexpr options::syntaxt buildSyntax = {
    .program = "quaver k3d",
    .action = "build",
    .about = "Compiles a scene description (materials, meshes inline or from OBJ or glTF files, a node tree,\n"
             "cameras, lights, keyframe tracks), or the record form that dump prints, into a K3D file.",
    .options = buildOptions,
    .operands = buildOperands,
    .notes = descriptionNote,
    .usage = "DESCRIPTION.json -o OUT.k3d",
};

constexpr options::optiont importOptions[] = {
    {"-o", "OUT.k3d", kindt::text, "the scene to write", true},
};
constexpr const char* importOperands[] = {"MODEL.3ds"};
constexpr options::syntaxt importSyntax = {
    .program = "quaver k3d",
    .action = "import",
    .about = "Converts a 3D Studio file: meshes, materials and texture names, the node hierarchy with pivots, TCB\n"
             "position, rotation and scale keys with easing, target cameras with their tracks, and lights.",
    .options = importOptions,
    .operands = importOperands,
    .usage = "MODEL.3ds -o OUT.k3d",
};

constexpr options::optiont dumpOptions[] = {
    {"-o", "OUT.json", kindt::text, "write the records there (default: standard output)"},
};
constexpr const char* dumpOperands[] = {"IN.k3d"};
constexpr options::syntaxt dumpSyntax = {
    .program = "quaver k3d",
    .action = "dump",
    .about = "Prints every record of a K3D file as JSON; building the output gives the same file.",
    .options = dumpOptions,
    .operands = dumpOperands,
    .usage = "IN.k3d [-o OUT.json]",
};

// The two numeric options carry their limits in the last columns: --speed allows negative factors
// down to -1000, and --offset takes up to ten million frames either way. Zero is a legal speed.
constexpr options::optiont renderOptions[] = {
    // name      value         kind             help                                                            required
    {"--camera", "NAME",       kindt::text,     "the camera node to view through", true},
    {"--times",  "T1,T2,...",  kindt::seconds,  "the show times to draw, in seconds, in this order; the first starts the scene", true},
    {"--speed",  "F",          kindt::number,   "the placement's speed factor (default 1)", false, 0, -1000, 1000},
    {"--offset", "FRAMES",     kindt::number,   "frames added to the scene time (default 0)", false, 0, -1e7, 1e7},
    {"--out",    "DIR",        kindt::text,     "the folder for the pictures DIR/<time>.png (created if missing)", true},
    {"--size",   "WxH",        kindt::size,     "picture size (16 to 4096 each way, default 640x480)"},
    {"--renderer", "gl|d3d8",  kindt::text,     "the renderer that draws: OpenGL (the default) or Direct3D 8"},
};
constexpr const char* renderOperands[] = {"IN.k3d"};
constexpr options::syntaxt renderSyntax = {
    .program = "quaver k3d",
    .action = "render",
    .about = "Draws the scene off-screen with the engine as a movie's scene object would, at each listed show time,\n"
             "in the whole frame, into PNG pictures. Textures are looked up beside the scene file.",
    .options = renderOptions,
    .operands = renderOperands,
    .usage = "IN.k3d --camera NAME --times T1,T2,... [--speed F] [--offset FRAMES] --out DIR [--size WxH]",
};

// The bytes of a scene the player accepts.
std::vector<std::uint8_t> checked(const k3dtool::scenet& scene)
{
    // build and import share this last step, so neither can write a scene that fails the player's
    // check.
    std::vector<std::uint8_t> file = k3dtool::write(scene);
    char why[200];
    // The reason is written into a fixed buffer whose size is passed along, and it travels to the
    // user inside the exception. Callers must therefore be ready for k3dtool::errort.
    if (!k3dfile::check(file, why, sizeof why)) throw k3dtool::errort(std::string("the player would refuse the scene: ") + why);
    return file;
}

// Reading the JSON and writing the result are left to buildFromDescription; the lambda only
// converts. It can fail in the conversion or in checked, in both cases by an exception.
int build(int argc, char** argv)
{
    options::parsedt args;
    if (const int status = options::parse(buildSyntax, argc, argv, &args); status >= 0) return status;
    return quaver::buildFromDescription(command, args.operands[0], options::text(args, "-o"),
                                        [](const k3dtool::jsont& document, const std::filesystem::path& baseDir,
                                           std::vector<std::string>* warnings) {
        // Records are taken literally, without a base folder or warnings. A description is
        // compiled, and baseDir is where the mesh files it names are found.
        const k3dtool::scenet scene = k3dtool::isRecordForm(document) ? k3dtool::fromRecords(document)
                                                                      : k3dtool::compile(document, baseDir, warnings);
        // Runs for both forms, since a scene written as records can have the same trouble with its
        // lights as a compiled one. It only adds to the list and does not stop the build.
        k3dtool::warnAboutLights(scene, warnings);
        return checked(scene);
    });
}

// Does by hand what build gets from its helper, because the input is a binary model and not a JSON
// document: it prints the warnings, catches the errors and writes the file.
int import(int argc, char** argv)
{
    options::parsedt args;
    if (const int status = options::parse(importSyntax, argc, argv, &args); status >= 0) return status;
    const std::string in = args.operands[0], out = options::text(args, "-o");
    try {
        std::vector<std::string> warnings;
        const k3dtool::scenet scene = k3dtool::import3ds(in, &warnings);
        k3dtool::warnAboutLights(scene, &warnings);
        // The warnings are printed before the check on purpose of order: if checked then throws,
        // the user has already seen them and they may explain the refusal.
        for (const std::string& w : warnings) std::fprintf(stderr, "quaver k3d: %s: warning: %s\n", in.c_str(), w.c_str());
        const std::vector<std::uint8_t> file = checked(scene);
        std::string problem;
        // A failed write names the output file, whereas the catch below blames the input; that is
        // why this case returns directly instead of throwing.
        if (!quaver::writeFileAtomic(out, file, &problem)) return quaver::fail(command, out, problem);
        return 0;
    } catch (const k3dtool::errort& e) {
        return quaver::fail(command, in, e.what());
    }
}

// The counterpart of build. It writes nothing but JSON, and the scene file is only read.
int dump(int argc, char** argv)
{
    options::parsedt args;
    if (const int status = options::parse(dumpSyntax, argc, argv, &args); status >= 0) return status;
    return quaver::dumpRecords(command, args.operands[0], options::text(args, "-o", ""),
                               [](const std::vector<std::uint8_t>& file, bool* sameBytes) {
        // Writing the scene again and comparing it with the input shows whether the round trip
        // loses something. The result goes to the helper through sameBytes, and the records are
        // returned either way.
        const k3dtool::scenet scene = k3dtool::read(file);
        *sameBytes = k3dtool::write(scene) == file;
        return k3dtool::printRecords(k3dtool::toRecords(scene));
    });
}

// Collects all settings in one rendert and then draws. The scene is not opened here:
// k3dtool::render gets its path, not its bytes, since textures are searched for beside that file.
int render(int argc, char** argv)
{
    options::parsedt args;
    if (const int status = options::parse(renderSyntax, argc, argv, &args); status >= 0) return status;
    const std::string in = args.operands[0], outDir = options::text(args, "--out");
    // Width and height start from the defaults in rendert, and --size overwrites them.
    k3dtool::rendert how;
    how.camera = options::text(args, "--camera");
    // Options arrive as double and are narrowed to float here. The limits in the table keep both
    // values far inside float's range, though a large offset loses its fraction: above 8388608 a
    // float holds whole numbers only.
    how.speed = static_cast<float>(options::number(args, "--speed", 1.0));
    how.offset = static_cast<float>(options::number(args, "--offset", 0.0));
    options::size(args, "--size", &how.width, &how.height);
    how.rendererKind = renderer_kindNamed(options::text(args, "--renderer", "gl"));
    // An unknown name yields 0 and is refused before anything is drawn. The fallback above is a
    // known name, so a failure here means the option was given.
    if (!how.rendererKind)
        return options::mistake(renderSyntax, std::string("--renderer wants gl or d3d8, not '") + options::text(args, "--renderer") + "'");
    // The order typed by the user is kept, and it matters: the first time starts the scene, so
    // "2,5" and "5,2" are different requests. The typed text stays with the value for naming the
    // picture.
    for (const options::momentt& m : options::moments(args, "--times")) how.times.emplace_back(m.text, static_cast<float>(m.value));
    // The lambda holds in and how by reference, which works because renderPictures is called while
    // both are still in scope.
    return quaver::renderPictures(command, in, outDir, "time",
                                  [&](const quaver::picturewritert& write) { k3dtool::render(in, how, write); });
}

// Each row joins the typed name and its help line to a function defined above. The names are
// repeated in the usage text below.
constexpr options::actiont actions[] = {
    {"build", "compile a scene description or the record form into a K3D file", build},
    {"import", "convert a 3D Studio file into a K3D file", import},
    {"dump", "print every record of a K3D file as JSON", dump},
    {"render", "draw the scene off-screen at chosen show times into PNG pictures", render},
};

constexpr options::actionst k3dActions = {
    .program = "quaver k3d",
    .noun = "action",
    .usage = "build|import|dump|render ...",
    .about = "Builds, imports and reads K3D scenes.",
    .actions = actions,
    .notes = descriptionNote,
};

}  // namespace

namespace quaver {

int runK3d(int argc, char** argv) { return options::dispatch(k3dActions, argc, argv); }

}  // namespace quaver
