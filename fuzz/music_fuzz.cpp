// music_fuzz.cpp -- any bytes as the pages of the music after its headers: the stream opened, moved to times
// forward and back as the player's seek keys move it, and decoded from each as the sound output takes it. The headers
// are those of the test music (libvorbisenc at its settings), which the seeds' pages were made with, so that pages
// like theirs decode as music.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/interfaces.h"
#include "memory/memsys.h"
#include "music_maker.h"
#include "sound/vorbis.h"
#include "support/engine.h"
#include "support/memory_files.h"

namespace {

const soundtest::bytes& headerPages()
{
    static const soundtest::bytes pages = [] {
        soundtest::bytes headers;
        for (const soundtest::bytes& page : soundtest::splitPages(soundtest::makeMusic({.seconds = 0.05}))) {
            std::int64_t granule = 0;
            for (int i = 7; i >= 0; --i) granule = granule << 8 | page[6 + static_cast<std::size_t>(i)];
            if (granule != 0) break;
            headers.insert(headers.end(), page.begin(), page.end());
        }
        return headers;
    }();
    return pages;
}

void setUp()
{
    static bool done = false;
    if (done) return;
    done = true;
    testing_support::startEngine();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size > (1 << 20)) return 0;
    setUp();
    std::vector<std::uint8_t>& file = testing_support::files()["music.ogg"];
    file = headerPages();
    file.insert(file.end(), data, data + size);
    interfaces.mem->setFreePoint();
    vorbis_streamt* stream = interfaces.vorbis->initStream("music.ogg");
    std::vector<std::int16_t> block(vorbisBlockFrames * 2);
    for (const std::int64_t frame : {0, 20000, 1000, 5000000, 30000, 1, 44100}) {
        vorbis_seekFrame(stream, frame);
        for (int i = 0; i < 3; ++i) {
            interfaces.vorbis->getBlock(block.data(), stream);
            interfaces.vorbis->nextBlock(stream);
        }
    }
    interfaces.vorbis->closeStream(stream);
    interfaces.mem->freeMemFromPoint();
    return 0;
}
