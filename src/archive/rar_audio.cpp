// rar_audio.cpp -- the RAR 2.0 audio predictor: each byte is predicted from the channel's recent deltas and only the
// prediction error is coded; every 32 bytes the predictor moves one coefficient toward what would have erred least.
#include "archive/rar_local.h"

namespace rar {

namespace {

int absolute(int v) { return v < 0 ? -v : v; }

}  // namespace

std::uint8_t DecodeAudio(int delta)
{
    audioVart& v = unp.audV[unp.unpCurChannel];
    const int channelDelta = unp.unpChannelDelta;
    ++v.byteCount;
    v.D4 = v.D3;
    v.D3 = v.D2;
    v.D2 = v.lastDelta - v.D1;
    v.D1 = v.lastDelta;
    const int predicted =
        ((8 * v.lastChar + v.K1 * v.D1 + v.K2 * v.D2 + v.K3 * v.D3 + v.K4 * v.D4 + v.K5 * channelDelta) >> 3) & 0xFF;
    const int ch = predicted - delta;

    const int d = static_cast<std::int8_t>(delta) * 8;
    const int candidates[11] = {d,        d - v.D1, d + v.D1, d - v.D2, d + v.D2, d - v.D3,
                                d + v.D3, d - v.D4, d + v.D4, d - channelDelta, d + channelDelta};
    for (int i = 0; i < 11; ++i) v.dif[i] += static_cast<std::uint32_t>(absolute(candidates[i]));

    v.lastDelta = unp.unpChannelDelta = static_cast<std::int8_t>(ch - v.lastChar);
    v.lastChar = ch & 0xFF;

    if ((v.byteCount & 0x1F) == 0) {
        int best = 0;
        for (int i = 1; i < 11; ++i)
            if (v.dif[i] < v.dif[best]) best = i;
        for (auto& dif : v.dif) dif = 0;
        // index 2k - 1 lowers and 2k raises coefficient k (K1 .. K5), within -17 .. 16
        int* const k[5] = {&v.K1, &v.K2, &v.K3, &v.K4, &v.K5};
        if (best > 0) {
            int& coefficient = *k[(best - 1) / 2];
            if (best & 1) {
                if (coefficient >= -16) --coefficient;
            } else if (coefficient < 16) {
                ++coefficient;
            }
        }
    }
    return static_cast<std::uint8_t>(ch);
}

}  // namespace rar
