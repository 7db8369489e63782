// tga_fuzz.cpp -- any bytes as a TGA member: loaded, then adjusted to powers of two like a texture.
#include <cstddef>
#include <cstdint>

#include "image_fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size > TEMP_SIZE) return 0;   // the archive never hands out more than the scratch area holds
    image_fuzz::setUp();
    image_fuzz::member.assign(data, data + size);
    image_fuzz::run([](imaget* image) { interfaces.image->loadTGA("fuzz.tga", image); });
    return 0;
}
