// rar_lz.cpp -- hash-chain LZ77 over the 1 MiB window with lazy matching, choosing among the RAR 2.0 match codes.
#include <algorithm>
#include <cstring>

#include "rar_encoder_local.h"

namespace rar {

namespace {

constexpr int hashBits = 17;
constexpr std::uint32_t none = 0xFFFFFFFFu;
constexpr int longestMatch = 260;   // 255 + 3 plus the two far-distance bonuses
constexpr int niceLength = 128;     // a match this long ends the chain walk
constexpr int lazyLength = 32;      // a match this long is taken without looking one byte further
constexpr int goodLength = 8;       // the look one byte further walks a quarter of the chain after this long a match

// Rough bit costs for choosing among the codes; the Huffman tables are not known yet when the choice is made.
constexpr int literalCost = 6;

std::uint32_t hash3(const std::uint8_t* p)
{
    const std::uint32_t v = p[0] | (p[1] << 8) | (p[2] << 16);
    return (v * 2654435761u) >> (32 - hashBits);
}

int matchLength(const std::uint8_t* a, const std::uint8_t* b, int limit)
{
    int n = 0;
    while (n + 8 <= limit) {
        std::uint64_t x, y;
        std::memcpy(&x, a + n, 8);
        std::memcpy(&y, b + n, 8);
        if (x != y) return n + __builtin_ctzll(x ^ y) / 8;
        n += 8;
    }
    while (n < limit && a[n] == b[n]) ++n;
    return n;
}

int lengthSlot(std::uint32_t coded)   // coded length 0..255 -> index into lengthBase
{
    int n = 27;
    while (lengthBase[n] > coded) --n;
    return n;
}

int distanceSlot(std::uint32_t coded)   // distance - 1 -> index into distanceBase
{
    return static_cast<int>(std::upper_bound(distanceBase.begin(), distanceBase.end(), coded) - distanceBase.begin()) -
           1;
}

enum class kind { literal, normal, old, last, shortDist };

struct choicet {
    kind what;
    int length;
    std::uint32_t distance;
    int oldSlot;   // 0..3 for kind::old
    int gain;      // estimated bits saved against literals
};

// Far matches pay for their long distance fields with implied extra length.
int farBonus(std::uint32_t distance) { return (distance >= 0x2000) + (distance >= 0x40000); }

choicet evaluate(matchFindert& f, const distanceStatet& s, std::size_t p, std::size_t end, int chainLimit)
{
    choicet best{kind::literal, 1, 0, 0, 0};
    const int room = static_cast<int>(std::min<std::size_t>(end - p, longestMatch));
    if (room < 2) return best;
    const std::uint8_t* data = f.history.data();
    const std::uint8_t* here = data + p;
    // The next position is evaluated next in most cases: start fetching its table entries now.
    if (p + 3 < f.history.size()) {
        __builtin_prefetch(&f.head[hash3(here + 1)]);
        __builtin_prefetch(&f.pairs[here[1] | (here[2] << 8)]);
    }
    const std::size_t reach = p - f.floor;   // bytes of history a match may reach back into
    auto consider = [&](kind what, int length, std::uint32_t distance, int slot, int cost) {
        const int gain = length * literalCost - cost;
        if (gain > best.gain) best = {what, length, distance, slot, gain};
    };

    // The last match again, same length and distance: the cheapest code there is.
    if (s.lastLength >= 2 && s.lastDist && s.lastDist <= reach && static_cast<int>(s.lastLength) <= room &&
        matchLength(here - s.lastDist, here, s.lastLength) == static_cast<int>(s.lastLength))
        consider(kind::last, s.lastLength, s.lastDist, 0, 5);

    // The four old distances, most recent first.
    for (int j = 0; j < 4; ++j) {
        const std::uint32_t d = s.oldDist[(s.oldIndex - 1 - j) & 3];
        if (d == 0 || d > reach || d > maxDistance) continue;
        const int bonus = (d >= 257) + farBonus(d);
        const int length = std::min(matchLength(here - d, here, room), 257 + bonus);
        if (length < 2 + bonus) continue;
        consider(kind::old, length, d, j, 7 + 3 + lengthBits[lengthSlot(length - 2 - bonus)]);
    }

    // Length-2 matches close by.
    const std::uint32_t pairKey = here[0] | (here[1] << 8);
    const std::uint32_t q = f.pairs[pairKey];
    if (q != none && q < p && q >= f.floor && p - q <= 256 && data[q] == here[0] && data[q + 1] == here[1]) {
        const std::uint32_t d = static_cast<std::uint32_t>(p - q);
        int slot = 7;
        while (shortBase[slot] > d - 1) --slot;
        consider(kind::shortDist, 2, d, 0, 7 + shortBits[slot]);
    }

    // The longest match along the hash chain.
    if (room >= 3 && p + 2 < f.history.size()) {
        std::uint32_t candidate = f.head[hash3(here)];
        int chain = chainLimit;
        int bestLength = 2;
        std::uint32_t bestDistance = 0;
        while (candidate != none && candidate < p && chain-- > 0) {
            const std::uint32_t d = static_cast<std::uint32_t>(p - candidate);
            if (d > maxDistance || candidate < f.floor) break;
            const std::uint8_t* there = data + candidate;
            if (there[bestLength] == here[bestLength] && there[0] == here[0]) {
                const int length = matchLength(there, here, room);
                if (length > bestLength) {
                    bestLength = length;
                    bestDistance = d;
                    if (length >= room || length >= niceLength) break;
                }
            }
            const std::uint32_t next = f.prev[candidate & (windowSize - 1)];
            if (next >= candidate) break;
            __builtin_prefetch(data + next);
            candidate = next;
        }
        if (bestDistance) {
            const int bonus = farBonus(bestDistance);
            const int length = std::min(bestLength, 258 + bonus);
            if (length >= 3 + bonus) {
                const int slot = distanceSlot(bestDistance - 1);
                consider(kind::normal, length, bestDistance, 0,
                         9 + lengthBits[lengthSlot(length - 3 - bonus)] + 5 + distanceBits[slot]);
            }
        }
    }
    return best;
}

void insert(matchFindert& f, std::size_t p)
{
    const std::uint8_t* here = f.history.data() + p;
    if (p + 1 < f.history.size()) f.pairs[here[0] | (here[1] << 8)] = static_cast<std::uint32_t>(p);
    if (p + 2 >= f.history.size()) return;
    const std::uint32_t h = hash3(here);
    f.prev[p & (windowSize - 1)] = f.head[h];
    f.head[h] = static_cast<std::uint32_t>(p);
}

void pushDistance(distanceStatet& s, std::uint32_t distance, std::uint32_t length, bool setLast)
{
    s.oldDist[s.oldIndex & 3] = distance;
    s.oldIndex = (s.oldIndex + 1) & 3;
    if (setLast) {
        s.lastDist = distance;
        s.lastLength = length;
    }
}

tokent encode(const choicet& c, std::uint8_t literal)
{
    tokent t{literal, 0, noSub, 0, 0, 0};
    switch (c.what) {
    case kind::literal:
        break;
    case kind::last:
        t.main = 256;
        break;
    case kind::old: {
        const std::uint32_t coded = c.length - 2 - (c.distance >= 257) - farBonus(c.distance);
        const int n = lengthSlot(coded);
        t.main = static_cast<std::uint16_t>(257 + c.oldSlot);
        t.sub = static_cast<std::uint8_t>(n);
        t.extra2Bits = lengthBits[n];
        t.extra2 = coded - lengthBase[n];
        break;
    }
    case kind::shortDist: {
        int n = 7;
        while (shortBase[n] > c.distance - 1) --n;
        t.main = static_cast<std::uint16_t>(261 + n);
        t.extra1Bits = shortBits[n];
        t.extra1 = c.distance - 1 - shortBase[n];
        break;
    }
    case kind::normal: {
        const std::uint32_t coded = c.length - 3 - farBonus(c.distance);
        const int n = lengthSlot(coded);
        const int d = distanceSlot(c.distance - 1);
        t.main = static_cast<std::uint16_t>(270 + n);
        t.extra1Bits = lengthBits[n];
        t.extra1 = coded - lengthBase[n];
        t.sub = static_cast<std::uint8_t>(d);
        t.extra2Bits = distanceBits[d];
        t.extra2 = c.distance - 1 - distanceBase[d];
        break;
    }
    }
    return t;
}

}  // namespace

void finderReset(matchFindert& finder, int chainLimit)
{
    finder.history.clear();
    finder.floor = 0;
    finder.head.assign(std::size_t{1} << hashBits, none);
    finder.prev.assign(windowSize, none);
    finder.pairs.assign(65536, none);
    finder.chainLimit = chainLimit;
}

std::size_t tokenize(matchFindert& finder, distanceStatet& state, std::size_t begin, std::size_t end,
                     std::vector<tokent>& out, std::size_t budget)
{
    std::size_t p = begin;
    const std::size_t stop = out.size() + budget;
    // Data that has gone without a long match for a while (audio, compressed pictures) gets shorter chain walks:
    // there the walks mostly meet near misses, at a cache miss each.
    int misses = 0;
    auto chain = [&] { return misses >= 64 ? 1 : misses >= 16 ? std::max(1, finder.chainLimit / 4) : finder.chainLimit; };
    choicet current = evaluate(finder, state, p, end, chain());
    while (p < end && out.size() < stop) {
        if (current.gain <= 0) {
            out.push_back(encode({kind::literal, 1, 0, 0, 0}, finder.history[p]));
            insert(finder, p);
            ++p;
            ++misses;
            // Long stretches without matches are searched at every other position only.
            if (misses >= 256 && p + 1 < end) {
                out.push_back(encode({kind::literal, 1, 0, 0, 0}, finder.history[p]));
                insert(finder, p);
                ++p;
            }
            if (p < end) current = evaluate(finder, state, p, end, chain());
            continue;
        }
        misses = current.length >= 8 ? 0 : misses + current.length;   // short matches are not much of a find
        insert(finder, p);
        if (current.length < lazyLength && p + 1 < end) {
            const int lazyChain = current.length >= goodLength ? std::max(1, chain() / 4) : chain();
            const choicet next = evaluate(finder, state, p + 1, end, lazyChain);
            if (next.gain > current.gain) {
                out.push_back(encode({kind::literal, 1, 0, 0, 0}, finder.history[p]));
                ++p;
                current = next;
                continue;
            }
        }
        out.push_back(encode(current, 0));
        pushDistance(state, current.distance, current.length, current.what != kind::last);
        for (int i = 1; i < current.length; ++i) insert(finder, p + i);
        p += current.length;
        if (p < end) current = evaluate(finder, state, p, end, chain());
    }
    return p;
}

}  // namespace rar
