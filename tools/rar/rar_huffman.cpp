// rar_huffman.cpp -- length-limited Huffman code lengths and canonical codes.
#include "rar_huffman.h"

#include <algorithm>
#include <cassert>
#include <queue>

namespace rar {

namespace {

// Plain Huffman lengths (no limit) for the used symbols; returns the longest.
int huffmanLengths(const std::vector<std::uint64_t>& freq, std::span<std::uint8_t> lengths)
{
    struct nodet {
        std::uint64_t weight;
        int left, right;   // children, -1 for a leaf
    };
    std::vector<nodet> nodes;
    std::vector<int> leafOf;   // node -> symbol for leaves
    using entry = std::pair<std::uint64_t, int>;
    std::priority_queue<entry, std::vector<entry>, std::greater<entry>> heap;
    for (std::size_t s = 0; s < freq.size(); ++s) {
        if (freq[s] == 0) continue;
        nodes.push_back({freq[s], -1, -1});
        leafOf.push_back(static_cast<int>(s));
        heap.push({freq[s], static_cast<int>(nodes.size() - 1)});
    }
    const std::size_t leaves = nodes.size();
    if (leaves == 0) return 0;
    if (leaves == 1) {
        lengths[leafOf[0]] = 1;
        return 1;
    }
    while (heap.size() > 1) {
        const auto a = heap.top();
        heap.pop();
        const auto b = heap.top();
        heap.pop();
        nodes.push_back({a.first + b.first, a.second, b.second});
        heap.push({a.first + b.first, static_cast<int>(nodes.size() - 1)});
    }
    // Depths by walking from the root; the root is the last node.
    std::vector<int> depth(nodes.size(), 0);
    int longest = 0;
    for (int n = static_cast<int>(nodes.size()) - 1; n >= 0; --n) {
        if (nodes[n].left < 0) {
            lengths[leafOf[n]] = static_cast<std::uint8_t>(std::min(depth[n], 255));
            longest = std::max(longest, depth[n]);
        } else {
            depth[nodes[n].left] = depth[n] + 1;
            depth[nodes[n].right] = depth[n] + 1;
        }
    }
    return longest;
}

}  // namespace

void buildLengths(std::span<const std::uint32_t> freq, int limit, std::span<std::uint8_t> lengths)
{
    assert(lengths.size() >= freq.size());
    std::vector<std::uint64_t> weights(freq.begin(), freq.end());
    // Flattening the counts until the tree fits the limit costs little: it only happens for very skewed statistics.
    for (;;) {
        std::fill(lengths.begin(), lengths.end(), 0);
        if (huffmanLengths(weights, lengths) <= limit) return;
        for (auto& w : weights)
            if (w) w = (w >> 1) | 1;
    }
}

void buildCodes(std::span<const std::uint8_t> lengths, std::span<std::uint16_t> codes)
{
    int count[maxCodeLength + 1] = {};
    for (const auto l : lengths)
        if (l) ++count[l];
    std::uint32_t next[maxCodeLength + 2] = {};
    std::uint32_t code = 0;
    for (int l = 1; l <= maxCodeLength; ++l) {
        code = (code + count[l - 1]) << 1;   // count[0] is 0, so length 1 starts at 0
        next[l] = code;
    }
    for (std::size_t s = 0; s < lengths.size(); ++s)
        codes[s] = lengths[s] ? static_cast<std::uint16_t>(next[lengths[s]]++) : 0;
}

std::uint64_t codedBits(std::span<const std::uint32_t> freq, std::span<const std::uint8_t> lengths)
{
    std::uint64_t bits = 0;
    for (std::size_t s = 0; s < freq.size(); ++s) bits += std::uint64_t{freq[s]} * lengths[s];
    return bits;
}

}  // namespace rar
