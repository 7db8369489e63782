// music_maker.h -- test music: Ogg Vorbis files made with libvorbisenc, served through a real archive.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace soundtest {

using bytes = std::vector<std::uint8_t>;

struct musicSettingst {
    int channels = 2;
    long rate = 44100;
    double seconds = 1.0;
    float quality = 0.3f;   // libvorbisenc VBR quality, -0.1 .. 1
    float noise = 0.05f;    // peak of white noise added to every channel, so that pages carry music-like rates
    int pageBytes = 0;      // 0: libogg's own page sizes; else pages filled to about this many bytes
};

// A sine of 440 Hz at half scale on channel 0 and 660 Hz at quarter scale on the others, with some noise.
bytes makeMusic(const musicSettingst& settings);

// An Ogg stream of one logical stream carrying these packets, each on a page of its own.
bytes makeOgg(const std::vector<bytes>& packets);

// The three Vorbis header packets (identification, comment, set-up) libvorbisenc writes for this format.
std::vector<bytes> vorbisHeaders(int channels, long rate);

// The Ogg pages of a file, in order, each as its own bytes.
std::vector<bytes> splitPages(const bytes& file);

// Packs every file served so far into a RAR archive, links it to a small program image and opens that with the
// file module, so that interfaces.file->loadFileToTemp finds `name`. Serving a name again replaces the file.
void serveFile(const std::string& name, bytes content);

}  // namespace soundtest
