// vorbis_local.h -- the music stream record, shared by the vorbis module's files and its tests.
#pragma once

#include <ogg/ogg.h>
#include <vorbis/codec.h>

#include <cstdint>

#include "platform/sys_handle.h"
#include "sound/vorbis.h"

// One open music stream, in the static heap; never released.
struct vorbis_streamt {
    ogg_sync_state syncState;       // receives the file chunk by chunk
    ogg_stream_state streamState;   // the logical stream, with the serial number of the first page
    ogg_page page;                  // the page most recently taken out of syncState
    ogg_packet packet;              // the packet most recently taken out of streamState
    vorbis_info info;               // from the identification header: 2 channels at 44100 Hz
    vorbis_comment comment;         // filled by the header parse, never read
    vorbis_dsp_state dspState;      // synthesis state
    vorbis_block vorbisBlock;       // decoding block bound to dspState
    handlet<void> raw;              // the whole file: rawSize bytes in the static heap
    std::int32_t rawPos;            // bytes of raw already handed to syncState; a seek moves it back
    std::int32_t rawSize;           // size of the file in bytes
    // Where getBlock left off when its caller's buffer was full: the packets of the current page still in
    // streamState (and the frames still in dspState) belong to the next call.
    std::int32_t pageOpen;          // the current page's packets are not all decoded yet
    std::int32_t pageEos;           // the current page ends the stream
    std::int32_t closed;            // closeStream ran: the stream decodes nothing more
};

vorbis_streamt* vorbis_initStream(const char* oggfile);
std::int32_t vorbis_closeStream(vorbis_streamt* stream);
std::int32_t vorbis_getBlock(std::int16_t* buffer, vorbis_streamt* stream);
std::int32_t vorbis_nextBlock(vorbis_streamt* stream);

namespace vorbis {

inline constexpr std::int32_t chunkSize = 4096;    // bytes of the file fed to the page synchroniser at a time
inline constexpr std::int32_t maxConvert = 2048;   // most frames converted per decoder read

// A decoded sample, nominally -1..1, as 16 bits: scaled by 32767, truncated toward zero, clamped.
std::int16_t toSample(float value);

}  // namespace vorbis
