// dv_fuzz.cpp -- any bytes as a DV clip: checked, and when the check accepts them loaded, begun and decoded frame by
// frame on the show clock, the picture resampled as the texture upload does. The same bytes are also cut at every
// plane start code into the frames of a small clip, so the decoder is fed garbage frames behind a valid header.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "archive/file.h"
#include "clip/dv.h"
#include "clip/dv_format.h"
#include "core/interfaces.h"
#include "image/image.h"
#include "memory/memsys.h"
#include "support/engine.h"
#include "support/memory_files.h"

namespace {

std::vector<std::uint8_t>& member() { return testing_support::files()["fuzz.dv"]; }

void setUp()
{
    static bool done = false;
    if (done) return;
    done = true;
    testing_support::startEngine();
}

void putWord(std::vector<std::uint8_t>& out, std::size_t at, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i) out[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

// A 32 x 32 clip whose frames are the input cut before every VOP start code after the first byte.
std::vector<std::uint8_t> wrapAsFrames(const std::uint8_t* data, std::size_t size)
{
    std::vector<std::size_t> cuts = {0};
    for (std::size_t i = 1; i + 3 < size && cuts.size() < 64; ++i)
        if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1 && data[i + 3] == dv::vopStartCode) cuts.push_back(i);
    cuts.push_back(size);
    const std::size_t frames = cuts.size() - 1;
    std::vector<std::uint8_t> file(dv::headerSize + dv::entrySize * frames, 0);
    std::memcpy(file.data(), dv::magic, sizeof dv::magic);
    putWord(file, dv::widthOffset, 32);
    putWord(file, dv::heightOffset, 32);
    putWord(file, dv::numFramesOffset, static_cast<std::uint32_t>(frames));
    for (std::size_t i = 0; i < frames; ++i)
        putWord(file, dv::headerSize + dv::entrySize * i, static_cast<std::uint32_t>(cuts[i + 1] - cuts[i]));
    file.insert(file.end(), data, data + size);
    return file;
}

void play()
{
    const bool accepted = dv::checkDV(member()) == nullptr;
    interfaces.mem->setFreePoint();
    clipt* clip = interfaces.dv->loadDV("fuzz.dv");
    if (accepted != (clip != nullptr)) __builtin_trap();   // the loader takes exactly what the check accepts
    if (clip) {
        interfaces.dv->decBegin(clip, &clip->image);
        clip->speed = 1.0f;
        for (const float now : {1.0f, 1.1f, 1.5f, 1.2f, 3.0f}) {
            dv_followClock(clip, now);
            const imaget before = clip->image;
            interfaces.image->adjustTo2n(&clip->image);   // the upload's resampling, in the clip's buffer
            clip->image.width = before.width;
            clip->image.height = before.height;
        }
        interfaces.dv->getNextFrame(clip, &clip->image);
        interfaces.dv->decEnd(clip);
    }
    interfaces.dv->freeSystem();
    interfaces.mem->freeMemFromPoint();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size > (1 << 20)) return 0;
    setUp();
    member().assign(data, data + size);
    play();
    member() = wrapAsFrames(data, size);
    play();
    return 0;
}
