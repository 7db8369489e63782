// dv_tool_test.cpp -- quaver dv: streams wrapped as they are and played as ffmpeg decodes them, B-frames refused
// and re-encoded, encoding options, info and render, and the tool's errors.
#include <fstream>
#include <iterator>

#include "clip/dv_format.h"
#include "clip_fixture.h"
#include "dzn/dzn.h"

using namespace cliptest;

namespace {

// Folds stderr into stdout, so a test finds the tool's error messages in the same output as its
// listings. The arguments are pasted in as they stand, without quoting.
runt quaver(const std::string& arguments) { return run(std::string(QUAVER_TOOL) + " " + arguments + " 2>&1"); }

// Reads through stream buffer iterators, which hand over each byte raw and skip no white space. A
// file that can't be opened comes back as an empty vector, not as an error.
std::vector<std::uint8_t> readBytes(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// The rendered PNG as blue, green, red, 0 pixels, to compare with ffmpeg's.
std::vector<std::uint8_t> renderedPicture(const fs::path& png)
{
    const dzn::picturet p = dzn::loadPicture(png);
    // The vector starts out zeroed and the loop fills three bytes of each four, so alpha is
    // dropped and the fourth byte stays 0: a pixel 10, 20, 30, 255 becomes 30, 20, 10, 0.
    std::vector<std::uint8_t> bgr0(p.rgba.size());
    for (std::size_t i = 0; i < p.rgba.size(); i += 4) bgr0[i] = p.rgba[i + 2], bgr0[i + 1] = p.rgba[i + 1], bgr0[i + 2] = p.rgba[i];
    return bgr0;
}

TEST(DvTool, CopiedStreamsPlayAsFfmpegDecodesThem)
{
    const fs::path stream = ffmpegStream("copy.m4v", "testsrc", 64, 32, 12), clip = scratch("copy.dv"), out = scratch("copy_frames");
    runt r = quaver("dv encode --copy " + stream.string() + " -o " + clip.string());
    ASSERT_EQ(r.status, 0) << r.output;
    const dvtool::streamt s = dvtool::readDV(readBytes(clip));
    // Joining the frames in order undoes the split into frames, so one byte lost, added or moved
    // while wrapping breaks the comparison with the source stream.
    std::vector<std::uint8_t> joined;
    for (const auto& f : s.frames) joined.insert(joined.end(), f.begin(), f.end());
    EXPECT_EQ(joined, readBytes(stream)) << "the coded planes are wrapped unchanged";
    // The joined comparison can't show where the cuts fall; this pins that the layer header lies
    // inside the first frame.
    EXPECT_TRUE(dv::startsWithLayerHeader(s.frames[0]));

    // The frames are asked for out of order, with earlier ones after a later one. Each picture is
    // then looked up by its frame number, not by its place in the list.
    r = quaver("dv render " + clip.string() + " --frames 11,0,4 --out " + out.string());
    ASSERT_EQ(r.status, 0) << r.output;
    const auto reference = ffmpegPictures(stream, 64, 32);
    for (const int n : {0, 4, 11}) {
        const auto ours = renderedPicture(out / (std::to_string(n) + ".png"));
        // Stops here on a wrong size, because the comparison below gets bare pointers and a pixel
        // count: 64 x 32 pixels of 4 bytes make 8192.
        ASSERT_EQ(ours.size(), 64u * 32 * 4);
        const differencet d = difference(ours.data(), reference[static_cast<std::size_t>(n)].data(), 64 * 32);
        // Exact equality is not asked for, as two decoders may round differently; the bounds allow
        // small deviations in single values and a still smaller one on average.
        EXPECT_LE(d.largest, 4) << n;
        EXPECT_LT(d.mean, 1.0) << n;
    }
    // Without this, a source whose pictures were all alike would let the loop above pass even if
    // the tool rendered the wrong frame.
    EXPECT_NE(difference(renderedPicture(out / "0.png").data(), reference[11].data(), 64 * 32).largest, 0)
        << "the frames differ from one another";
}

TEST(DvTool, BFramesAreRefusedByCopyAndReencodedWithout)
{
    // The last argument asks for B-frames. Such a frame is coded after both pictures it refers to,
    // so the coded order starts I, P, B and the first B-frame is number 2, counted from 0.
    const fs::path stream = ffmpegStream("bframes.m4v", "testsrc", 64, 32, 12, 2), clip = scratch("bframes.dv");
    // A clip left by an earlier run would look like one written by the refused command.
    fs::remove(clip);
    runt r = quaver("dv encode --copy " + stream.string() + " -o " + clip.string());
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.output.find("quaver dv: " + stream.string() + ": coded frame 2 is a B-frame"), std::string::npos) << r.output;
    EXPECT_FALSE(fs::exists(clip)) << "nothing written";

    r = quaver("dv encode " + stream.string() + " -o " + clip.string() + " --quality 2");
    ASSERT_EQ(r.status, 0) << r.output;
    r = quaver("dv info " + clip.string());
    ASSERT_EQ(r.status, 0) << r.output;
    // An info line holds number, type and size with single spaces between them, so the letter with
    // a space on each side matches only the type column.
    EXPECT_EQ(r.output.find(" B "), std::string::npos) << r.output;
    // The line break belongs to the text searched for: without it, a count of 120 would match too.
    EXPECT_NE(r.output.find("frames 12\n"), std::string::npos) << r.output;

    // The re-encoded clip shows the pictures the B-frame stream shows, within the quantiser's loss.
    const auto reference = ffmpegPictures(stream, 64, 32);
    r = quaver("dv render " + clip.string() + " --frames 0,6,11 --out " + scratch("bframes_frames").string());
    ASSERT_EQ(r.status, 0) << r.output;
    for (const int n : {0, 6, 11}) {
        const auto ours = renderedPicture(scratch("bframes_frames") / (std::to_string(n) + ".png"));
        // Only the mean is bounded, since coarse quantising can push single pixels far off while
        // the picture as a whole stays close.
        EXPECT_LT(difference(ours.data(), reference[static_cast<std::size_t>(n)].data(), 64 * 32).mean, 6.0) << n;
    }
}

TEST(DvTool, InfoListsEveryFrame)
{
    const fs::path stream = ffmpegStream("info.m4v", "testsrc", 32, 32, 5), clip = scratch("info.dv");
    ASSERT_EQ(quaver("dv encode --copy " + stream.string() + " -o " + clip.string()).status, 0);
    const dvtool::streamt s = dvtool::readDV(readBytes(clip));
    // The whole listing is built from the clip as readDV splits it, so info has to agree with the
    // reader on the number of frames and on each one's size.
    std::string expected = "size 32x32\nframes 5\n";
    for (std::size_t i = 0; i < s.frames.size(); ++i)
        expected += std::to_string(i) + " " + (i == 0 ? "I" : "P") + " " + std::to_string(s.frames[i].size()) + "\n";
    // Calls run directly, without the redirection that quaver() adds, because the output is
    // compared as a whole and text from stderr has no place in it.
    const runt r = run(std::string(QUAVER_TOOL) + " dv info " + clip.string());
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.output, expected);
}

TEST(DvTool, EncodeOptions)
{
    const fs::path stream = ffmpegStream("options.m4v", "testsrc", 64, 48, 30);
    struct caset {
        std::string options;
        int width, height;
        std::size_t frames;
    };
    // The 30 source frames last one second, so the frame count follows the rate: 15 at --fps 15
    // and 60 at --fps 60. The size changes only where --size is given.
    for (const caset& c : {caset{"", 64, 48, 30}, caset{"--size 32x16", 32, 16, 30}, caset{"--fps 15", 64, 48, 15},
                           caset{"--fps 60 --quality 31", 64, 48, 60}}) {
        // Each round writes to the same path, so the encoder also has to replace the clip of the
        // round before.
        const fs::path clip = scratch("options.dv");
        const runt r = quaver("dv encode " + stream.string() + " -o " + clip.string() + " " + c.options);
        ASSERT_EQ(r.status, 0) << c.options << ": " << r.output;
        const dvtool::streamt s = dvtool::readDV(readBytes(clip));
        EXPECT_EQ(s.width, c.width) << c.options;
        EXPECT_EQ(s.height, c.height) << c.options;
        // One frame more or less is accepted, since a change of rate may round at the end of the
        // clip. Both counts become doubles first, as an unsigned difference would wrap below zero.
        EXPECT_NEAR(static_cast<double>(s.frames.size()), static_cast<double>(c.frames), 1.0) << c.options;
    }
    // A coarser quantiser writes fewer bytes.
    auto total = [&](const std::string& quality) {
        const fs::path clip = scratch("q" + quality + ".dv");
        // An ASSERT can't stand here: it returns without a value, and this lambda returns the file
        // size.
        EXPECT_EQ(quaver("dv encode " + stream.string() + " -o " + clip.string() + " --quality " + quality).status, 0);
        return fs::file_size(clip);
    };
    EXPECT_GT(total("2"), total("20"));
}

TEST(DvTool, ErrorsNameTheProblemAndWriteNothing)
{
    const fs::path stream = ffmpegStream("errors.m4v", "testsrc", 32, 32, 3), out = scratch("never.dv");
    const fs::path clip = scratch("errors.dv");
    ASSERT_EQ(quaver("dv encode --copy " + stream.string() + " -o " + clip.string()).status, 0);
    // These 22 bytes fall short of the 64-byte header. The temporary stream closes at the end of
    // the statement, so the file is complete before the tool reads it.
    std::ofstream(scratch("garbage.dv"), std::ios::binary) << "DV!!this is not a clip";
    std::vector<std::uint8_t> resized = readBytes(clip);   // 16 x 16 in its header, 32 x 32 coded
    // One byte for each field is enough: 32 fits in the low byte and the bytes above it are zero,
    // so writing 16 there turns the field into 16.
    for (const std::size_t at : {dv::widthOffset, dv::heightOffset}) resized[at] = 16;
    std::ofstream(scratch("resized.dv"), std::ios::binary).write(reinterpret_cast<const char*>(resized.data()),
                                                                 static_cast<std::streamsize>(resized.size()));
    struct caset {
        std::string arguments;
        std::string message;
    };
    // The messages are fragments to be found anywhere in the output. 33x32 fails on its odd width,
    // and frame 3 is the first one past a clip that has frames 0 to 2.
    const caset cases[] = {
        {"dv encode " + stream.string() + " -o " + out.string() + " --quality 1", "quaver dv: --quality takes 2 to 31"},
        {"dv encode " + stream.string() + " -o " + out.string() + " --size 33x32", "--size wants WxH, even, 16 to 1024"},
        {"dv encode " + stream.string() + " -o " + out.string() + " --size 32x32 --copy", "--size and --copy do not go together"},
        {"dv encode " + scratch("missing.mp4").string() + " -o " + out.string(), "no such file or folder"},
        {"dv encode " + scratch("garbage.dv").string() + " -o " + out.string(), "quaver dv: " + scratch("garbage.dv").string() + ": "},
        {"dv encode " + stream.string(), "need INPUT and -o OUT.dv"},
        {"dv info " + scratch("garbage.dv").string(), "shorter than the 64-byte header"},
        {"dv info " + scratch("resized.dv").string(), "the header gives 16 x 16 pixels, the coded stream 32 x 32"},
        {"dv render " + scratch("resized.dv").string() + " --frames 0 --out " + scratch("f").string(),
         "the header gives 16 x 16 pixels, the coded stream 32 x 32"},
        {"dv render " + clip.string() + " --frames 3 --out " + scratch("f").string(), "frame 3 is past the clip's 3 frames"},
        {"dv render " + clip.string() + " --frames x --out " + scratch("f").string(), "quaver dv: --frames"},
        {"dv render " + clip.string() + " --frames 1.5 --out " + scratch("f").string(), "'1.5' is not a whole frame number"},
        {"dv frobnicate", "unknown action 'frobnicate'"},
    };
    for (const caset& c : cases) {
        const runt r = quaver(c.arguments);
        EXPECT_NE(r.status, 0) << c.arguments;
        EXPECT_NE(r.output.find(c.message), std::string::npos) << c.arguments << ": " << r.output;
        // Nothing removes the file between rounds, so once a case has written it, that case and
        // those after it fail.
        EXPECT_FALSE(fs::exists(out)) << c.arguments;
    }
    EXPECT_EQ(quaver("dv --help").status, 0);
}

// The player loads a clip through its 16 MiB scratch area: encoding stops once the clip outgrows it, wrapping refuses
// such a stream, and nothing is written; a coarser quantiser makes the same pictures fit.
TEST(DvTool, AClipLargerThanThePlayerLoadsIsRefusedAtEncoding)
{
    // Sixteen 1024 x 1024 frames of noise, each about 1.2 MB at the finest quantiser.
    const fs::path noise = scratch("noise.m4v"), clip = scratch("noise.dv");
    // The noise changes from frame to frame, so prediction from the previous picture saves little.
    // Leaving out B-frames makes sure that --copy can be refused for the size alone.
    const runt made = run("ffmpeg -nostdin -hide_banner -loglevel error -y -f lavfi -i "
                          "color=gray:size=1024x1024:rate=30,noise=alls=100:allf=t+u -frames:v 16 -c:v mpeg4 -q:v 2 "
                          "-bf 0 -f m4v " + noise.string() + " 2>&1");
    ASSERT_EQ(made.status, 0) << made.output;
    // The source has to exceed the limit by itself; otherwise --copy would rightly succeed and the
    // refusal below would not be tested.
    ASSERT_GT(fs::file_size(noise), TEMP_SIZE);
    struct caset {
        std::string options, message;
    };
    for (const caset& c : {caset{"--quality 2", "the clip reaches "}, caset{"--copy", "the clip would be "}}) {
        const runt r = quaver("dv encode " + noise.string() + " -o " + clip.string() + " " + c.options);
        EXPECT_EQ(r.status, 1) << c.options << ": " << r.output;
        // The message has to give the limit and also name the two options that make a clip
        // smaller.
        for (const std::string& text : {c.message, std::string("more than the 16777216 bytes (16 MiB) the player loads a file into"),
                                        std::string("--size"), std::string("--quality")})
            EXPECT_NE(r.output.find(text), std::string::npos) << c.options << ": " << text << "\n" << r.output;
        EXPECT_FALSE(fs::exists(clip)) << c.options;
        // Searching for the clip's name inside each file name also catches a partly written file
        // with something added, such as noise.dv.tmp.
        for (const auto& entry : fs::directory_iterator(clip.parent_path()))
            EXPECT_EQ(entry.path().filename().string().find("noise.dv"), std::string::npos) << entry.path();
    }
    const runt coarse = quaver("dv encode " + noise.string() + " -o " + clip.string() + " --quality 31");
    ASSERT_EQ(coarse.status, 0) << coarse.output;
    EXPECT_LE(fs::file_size(clip), TEMP_SIZE);
}

}  // namespace
