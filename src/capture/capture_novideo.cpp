// capture_novideo.cpp -- the video writer of a player built without the video encoders: it refuses every recording,
// and says where one can be made.
#include "capture/capture_local.h"

#include <cstdio>

namespace capture {

mp4Writert* openMp4(const char*, int, int, int, char* why, int whySize)
{
    std::snprintf(why, static_cast<std::size_t>(whySize),
                  "this player records no videos (its build has no H.264 and AAC encoders); the Linux build of kalindor "
                  "records them, and --frames saves pictures here");
    return nullptr;
}

// Nothing is ever open to write to.
bool writeVideo(mp4Writert*, const std::uint8_t*) { return false; }
bool writeAudio(mp4Writert*, const std::int16_t*, int) { return false; }
bool closeMp4(mp4Writert*) { return false; }

}  // namespace capture
