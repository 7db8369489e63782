// unpack_bench.cpp -- the archive toolchain on a mixed corpus (scripts/make-corpus): RAR 2.0 decoding against zlib's
// inflate, and packing speed and size against gzip -9.
//
// The corpus folder is QUAVER_CORPUS, or build/corpus below the source tree. Each file is one member, as
// `quaver pack` packs a folder; gzip -9 is zlib's deflate at level 9 of each file with gzip's 18-byte frame and the
// file name, as `gzip -9` leaves them.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <algorithm>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "archive/rar.h"
#include "rar/rar_encoder.h"

namespace fs = std::filesystem;

namespace {

using bytes = std::vector<std::uint8_t>;

struct corpust {
    std::vector<rar::memberInt> members;
    std::size_t total = 0;
    std::string problem;
};

const corpust& corpus()
{
    static const corpust loaded = [] {
        corpust c;
        const char* env = std::getenv("QUAVER_CORPUS");
        const fs::path dir = env ? fs::path(env) : fs::path(QUAVER_SOURCE_DIR) / "build" / "corpus";
        std::error_code error;
        if (!fs::is_directory(dir, error)) {
            c.problem = dir.string() + ": no corpus (run scripts/make-corpus)";
            return c;
        }
        std::vector<fs::path> files;
        for (const auto& entry : fs::recursive_directory_iterator(dir))
            if (entry.is_regular_file()) files.push_back(entry.path());
        std::sort(files.begin(), files.end());
        for (const auto& file : files) {
            std::ifstream in(file, std::ios::binary);
            rar::memberInt m;
            m.name = "data\\" + file.lexically_relative(dir).string();
            std::replace(m.name.begin(), m.name.end(), '/', '\\');
            m.data.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
            c.total += m.data.size();
            c.members.push_back(std::move(m));
        }
        return c;
    }();
    return loaded;
}

// Processor time of this process: the machines these run on are shared, and wall time there measures the others.
double cpuSeconds() { return static_cast<double>(std::clock()) / CLOCKS_PER_SEC; }

bytes deflate9(const bytes& data)
{
    uLongf size = compressBound(data.size());
    bytes out(size);
    z_stream z{};
    deflateInit2(&z, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY);   // raw deflate, as inside a gzip file
    z.next_in = const_cast<Bytef*>(data.data());
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

std::size_t gzipSize(const rar::memberInt& m, std::size_t deflated)
{
    const std::size_t slash = m.name.find_last_of('\\');
    return deflated + 18 + (m.name.size() - slash - 1) + 1;   // header, trailer, zero-terminated name
}

// Decoding: every file of the corpus packed as `quaver pack` packs it, through the project's reader (with its CRC
// check), against inflating every file compressed with deflate level 9 (and a CRC-32, as gunzip checks).
void BM_UnpackVersusInflate(benchmark::State& state)
{
    const corpust& c = corpus();
    if (!c.problem.empty()) {
        state.SkipWithError(c.problem.c_str());
        return;
    }
    // One archive per file, with the same member data `quaver pack` writes (plain members are independent), so that
    // the timing is the decoder's and not the reader's walk to the n-th header.
    std::vector<bytes> archives;
    for (const auto& m : c.members) {
        archives.push_back(rar::writeArchive({m}, {}));
        rarArchiveInfot info{};
        if (rar_list(archives.back().data(), archives.back().size(), &info, nullptr, 0) != rarStatust::ok) {
            state.SkipWithError("the packed corpus does not list");
            return;
        }
    }
    std::vector<bytes> deflated;
    for (const auto& m : c.members) deflated.push_back(deflate9(m.data));
    bytes out(std::max_element(c.members.begin(), c.members.end(), [](const auto& a, const auto& b) {
                  return a.data.size() < b.data.size();
              })->data.size());

    double rarSeconds = 0, inflateSeconds = 0;
    for (auto _ : state) {
        double start = cpuSeconds();
        for (std::size_t i = 0; i < c.members.size(); ++i) {
            std::size_t written = 0;
            if (rar_extract(archives[i].data(), archives[i].size(), 0, out.data(), out.size(), &written) !=
                rarStatust::ok) {
                state.SkipWithError(("member does not decode: " + c.members[i].name).c_str());
                return;
            }
        }
        rarSeconds += cpuSeconds() - start;
        start = cpuSeconds();
        for (std::size_t i = 0; i < c.members.size(); ++i) {
            z_stream z{};
            inflateInit2(&z, -15);
            z.next_in = deflated[i].data();
            z.avail_in = static_cast<uInt>(deflated[i].size());
            z.next_out = out.data();
            z.avail_out = static_cast<uInt>(out.size());
            const int status = inflate(&z, Z_FINISH);
            const uLong check = crc32(0, out.data(), static_cast<uInt>(z.total_out));   // gunzip checks the CRC too
            benchmark::DoNotOptimize(check);
            inflateEnd(&z);
            if (status != Z_STREAM_END) {
                state.SkipWithError("inflate failed");
                return;
            }
        }
        inflateSeconds += cpuSeconds() - start;
    }
    const double megabytes = static_cast<double>(c.total) * state.iterations() / 1e6;
    state.counters["unpack_MBps"] = megabytes / rarSeconds;
    state.counters["inflate_MBps"] = megabytes / inflateSeconds;
    state.counters["unpack_vs_inflate"] = inflateSeconds / rarSeconds;   // goal: >= 1
    state.counters["corpus_MB"] = c.total / 1e6;
    state.SetBytesProcessed(static_cast<std::int64_t>(c.total) * state.iterations());
}
BENCHMARK(BM_UnpackVersusInflate)->Unit(benchmark::kMillisecond)->Iterations(3);

// Packing: speed of the encoder over the corpus, and the archive's size against gzip -9 of the same files
// (one .gz per file) and, for the solid archive, against gzip -9 of all files in one stream (as a .tar.gz).
void BM_Pack(benchmark::State& state)
{
    const corpust& c = corpus();
    if (!c.problem.empty()) {
        state.SkipWithError(c.problem.c_str());
        return;
    }
    rar::packOptionst options;
    options.solid = state.range(0) != 0;
    std::size_t archiveSize = 0;
    for (auto _ : state) archiveSize = rar::writeArchive(c.members, options).size();

    std::size_t gzip = 0;
    if (options.solid) {
        bytes all;
        for (const auto& m : c.members) all.insert(all.end(), m.data.begin(), m.data.end());
        gzip = deflate9(all).size() + 18 + c.members.size() * 512;   // tar's 512-byte header per file
    } else {
        for (const auto& m : c.members) gzip += gzipSize(m, deflate9(m.data).size());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(c.total) * state.iterations());
    state.counters["archive_MB"] = archiveSize / 1e6;
    state.counters["gzip9_MB"] = gzip / 1e6;
    state.counters["archive_vs_gzip9"] = static_cast<double>(archiveSize) / gzip;   // goal: <= 1
}
BENCHMARK(BM_Pack)->Arg(0)->Arg(1)->ArgName("solid")->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
