// jpeg_fuzz.cpp -- any bytes as JPEG data: parsed in place from a buffer of exactly their size (so that any read past
// the end is caught), then as an archive member, each followed by the power-of-two adjustment; and checked whole.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "image_fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size > TEMP_SIZE) return 0;
    image_fuzz::setUp();
    std::vector<std::uint8_t> bytes(data, data + size);
    image_fuzz::run([&](imaget* image) {
        image->format = 2;
        image->raw = bytes.data();
        image->size = static_cast<std::int32_t>(bytes.size());
        interfaces.image->parseJPEG(image);
    });
    image_fuzz::member.assign(data, data + size);
    image_fuzz::run([](imaget* image) { interfaces.image->loadJPEG("fuzz.jpg", image); });
    char problem[200];
    image::checkJPEG({bytes.data(), bytes.size()}, problem, sizeof problem);
    return 0;
}
