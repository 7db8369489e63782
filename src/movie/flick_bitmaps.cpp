// flick_bitmaps.cpp -- decoding a movie's bitmaps (JPEG, JPEG with a zlib alpha plane, zlib lossless) and uploading.
#define CHECK_SOURCE "bitmap"
#include "movie/flick_local.h"

#include <zlib.h>

#include <cstring>

#include "core/bytes.h"
#include "core/check.h"
#include "core/error.h"
#include "core/interfaces.h"
#include "core/log.h"
#include "image/image.h"
#include "memory/memsys.h"
#include "platform/sys.h"
#include "render/renderer.h"

namespace {

void logLine(const char* format, int value)
{
    char line[64];
    sys_format(line, sizeof line, format, value);
    interfaces.log->addLine(line);
}

// One zlib stream, always ended, whatever happens to it.
struct inflatert {
    // Value-initialised, so zalloc and zfree are null and zlib uses its own allocator. Its memory
    // therefore stays out of the order that the freeLast calls below depend on.
    z_stream stream{};
    bool open = false;
    inflatert(const std::uint8_t* input, std::uint32_t length)
    {
        stream.next_in = const_cast<Bytef*>(input);
        stream.avail_in = length;
        // inflateInit reads the input fields and the allocator fields, so they are set before this
        // call. When it fails, open stays false and both fill and the destructor leave the stream
        // alone.
        open = inflateInit(&stream) == Z_OK;
    }
    ~inflatert()
    {
        if (open) inflateEnd(&stream);
    }
    // A copy would share zlib's internal state, and both destructors would then try to end it.
    inflatert(const inflatert&) = delete;
    inflatert& operator=(const inflatert&) = delete;

    // Inflates exactly length bytes into out; false when the stream fails or ends short.
    bool fill(std::uint8_t* out, std::uint32_t length)
    {
        if (!open) return false;
        stream.next_out = out;
        stream.avail_out = length;
        // The stream keeps its position between calls, so a colour table and the pixels behind it
        // can be taken with two fills. Z_OK with a full output counts as success, because a stream
        // handed over without its trailer does not reach Z_STREAM_END.
        const int result = inflate(&stream, Z_SYNC_FLUSH);
        return (result == Z_OK || result == Z_STREAM_END) && stream.avail_out == 0;
    }
};

// A bitmap that could not be decoded becomes one transparent pixel, in a buffer with the row below it that the
// upload's resampler reads.
void makeTransparent(imaget* bitmap)
{
    // Two rows of one 4-byte pixel, 8 bytes in all.
    auto* pixel = static_cast<std::uint8_t*>(interfaces.tmem->malloc(8));
    std::memset(pixel, 0, 8);
    bitmap->raw = pixel;
    bitmap->width = 1;
    bitmap->height = 1;
    bitmap->format &= ~imageEncodingMask;
}

}  // namespace

namespace flick {

// Gives the smallest power of two not below n, capped at 1024: 100 gives 128, 1024 gives 1024, and
// 0 or 1 gives 1. Anything above 1024 also gives 1024, so buffers sized with it rely on the
// checker's limit on the sides.
int pow2Size(int n)
{
    int size = 1;
    while (size < n && size < 1024) size *= 2;
    return size;
}

}  // namespace flick

void flick_parseBitmaps(designt* design)
{
    for (std::int32_t i = 0; i < design->numBitmaps; ++i) flick_parseBitmap(design->bitmaps[i]);
}

void flick_parseBitmap(imaget* bitmap)
{
    using dznformat::bitmapFormatt;
    // Kept from before decoding, because the alpha plane is still read from the file's bytes after
    // raw has moved on to the JPEG part and the decoded pixels.
    auto* data = static_cast<std::uint8_t*>(static_cast<void*>(bitmap->raw));
    switch (static_cast<bitmapFormatt>(bitmap->format)) {
    case bitmapFormatt::jpeg:
        interfaces.image->parseJPEG(bitmap);
        break;
    case bitmapFormatt::jpegAlpha: {
        // A word giving the JPEG part's length, the JPEG data, then the zlib alpha plane.
        const bytes::view stored(data, static_cast<std::size_t>(bitmap->size));
        const std::int32_t length = bytes::i32(stored, dznformat::jpegAlpha::jpegLength);
        constexpr std::uint32_t jpeg = dznformat::jpegAlpha::jpeg;
        // From here size and raw describe the JPEG part and the alpha plane together. With 1000
        // stored bytes and a JPEG length of 600, size becomes 996 and the alpha stream gets the
        // last 396 bytes.
        bitmap->size -= jpeg;
        bitmap->raw = data + jpeg;
        interfaces.image->parseJPEG(bitmap);
        if ((bitmap->format & imageEncodingMask) == 0) flick_buildJpegAlpha(bitmap, data + jpeg + length, bitmap->size - length);
        break;
    }
    case bitmapFormatt::lossless:
        flick_parseZLIB(bitmap, 0);
        break;
    case bitmapFormatt::losslessAlpha:
        flick_parseZLIB(bitmap, 1);
        break;
    default:
        break;
    }
    // Encoding bits still set mean that no decoder succeeded: flick_parseZLIB returns early
    // without clearing format when a stream fails. The placeholder then replaces whatever width,
    // height and raw were left behind.
    if ((bitmap->format & imageEncodingMask) != 0) makeTransparent(bitmap);
    bitmap->format |= imageLoaded;
    interfaces.log->addLine("flick loading parsing bitmap:\n");
    logLine("\tID: %d\n", static_cast<int>(bitmap->id));
    logLine("\twidth: %d\n", bitmap->width);
    logLine("\theight: %d\n", bitmap->height);
}

// The alpha plane: width x height bytes, top row first like the JPEG's pixels. A plane that does not inflate
// leaves the pixels opaque.
void flick_buildJpegAlpha(imaget* bitmap, const std::uint8_t* data, std::int32_t length)
{
    const auto count = static_cast<std::uint32_t>(bitmap->width) * static_cast<std::uint32_t>(bitmap->height);
    if (length < 0 || count == 0) return;
    auto* plane = static_cast<std::uint8_t*>(interfaces.mem->malloc(count));
    bool whole;
    {
        inflatert zlib(data, static_cast<std::uint32_t>(length));
        whole = zlib.fill(plane, count);
    }
    // Pixels are touched after the whole plane has arrived, so a broken stream cannot leave a
    // half-applied alpha.
    if (!whole) {
        interfaces.mem->freeLast();
        return;
    }
    auto* pixels = static_cast<std::uint8_t*>(static_cast<void*>(bitmap->raw));
    for (std::uint32_t i = 0; i < count; ++i) pixels[4 * i + 3] = plane[i];
    interfaces.mem->freeLast();
}

// clang-format off
void flick_parseZLIB(imaget* bitmap, std::int32_t withAlpha)
{
    // Decodes one lossless bitmap to 4-byte red, green, blue, alpha pixels in a new raw buffer.
    // Success is signalled by format becoming 0; the early returns on failure leave it as it was
    // for flick_parseBitmap to notice.
    const auto* in = static_cast<const std::uint8_t*>(static_cast<void*>(bitmap->raw));
    const bytes::view stored(in, static_cast<std::size_t>(bitmap->size));   // the checker saw the whole header
    const auto kind = static_cast<dznformat::pixelKindt>(bytes::u8(stored, dznformat::lossless::kind));
    const int imageWidth = bytes::u16(stored, dznformat::lossless::width);
    const int imageHeight = bytes::u16(stored, dznformat::lossless::height);
    bitmap->width = imageWidth;
    bitmap->height = imageHeight;
    // An image of exactly this size is not inflated. It becomes 1 x 1 on the shared temporary
    // area, and format 0 keeps flick_parseBitmap from putting the transparent pixel in its place.
    if (imageWidth == 640 && imageHeight == 480) {
        bitmap->width = bitmap->height = 1;
        bitmap->format = 0;
        bitmap->raw = static_cast<std::uint8_t*>(interfaces.mem->temparea);
        interfaces.log->addLine("warning: skipping image!\n");
        return;
    }
    // The stream's Adler-32 trailer is not handed to the decompressor.
    const int header = static_cast<int>(kind == dznformat::pixelKindt::mapped ? dznformat::lossless::mappedHeaderSize
                                                                               : dznformat::lossless::headerSize);
    inflatert zlib(in + header, static_cast<std::uint32_t>(bitmap->size - header - 4));
    const std::uint32_t entrySize = withAlpha ? 4 : 3;
    int width = imageWidth;   // entries a row holds: rows are padded to 4 bytes (kind 3) or 2 pixels (kind 4)
    int depth = 4;
    if (kind == dznformat::pixelKindt::mapped) {
        // The stored byte is one less than the number of entries: 255 means 256 entries, which
        // take 768 bytes without alpha or 1024 with it.
        const std::uint32_t entries = bytes::u8(stored, dznformat::lossless::colorCount) + 1u;
        // The table is shared by all bitmaps, so it is cleared to keep an index past this bitmap's
        // entries from picking up a colour of the previous one.
        std::memset(flick::state.colorTable, 0, sizeof flick::state.colorTable);
        if (!zlib.fill(flick::state.colorTable, entries * entrySize)) return;
        // A 5-pixel row takes 8 bytes here; as rgb16 it takes 6 entries, 12 bytes. The padding is
        // inflated with the row and skipped when pixels are copied.
        width = (imageWidth + 3) & ~3;
        depth = 1;
    } else if (kind == dznformat::pixelKindt::rgb16) {
        width = (imageWidth + 1) & ~1;
        depth = 2;
    }
    const int height = imageHeight;
    const int w = flick::pow2Size(imageWidth);
    const int h = flick::pow2Size(imageHeight);
    handlet<unsigned char> data;
    // Sized for the power-of-two dimensions plus one row: 100 x 60 pixels give w = 128 and h = 64,
    // so 4*128*65 = 33280 bytes. The pixels themselves are written packed at imageWidth, not at w.
    if (!CHECK(nonZero, error_fail, (int)(bitmap->raw = interfaces.tmem->malloc(4*w*(h + 1))))) return;
    if (!CHECK(nonZero, error_fail, (int)(data = (unsigned char *)interfaces.mem->malloc(depth*width*height)))) return;
    // clang-format on
    if (!zlib.fill(data, static_cast<std::uint32_t>(depth * width * height))) {
        // Releases the scratch rows, the latest block taken from interfaces.mem; raw came from
        // interfaces.tmem.
        interfaces.mem->freeLast();
        return;
    }
    auto* out = static_cast<std::uint8_t*>(static_cast<void*>(bitmap->raw));
    const std::uint8_t* table = flick::state.colorTable;
    for (int y = 0; y < height; ++y) {
        const std::uint8_t* row = static_cast<unsigned char*>(data) + static_cast<std::size_t>(y) * width * depth;
        for (int x = 0; x < imageWidth; ++x, out += 4) {
            const std::uint8_t* p = row + x * depth;
            switch (kind) {
            case dznformat::pixelKindt::mapped: {
                // Entries with alpha store it first, so the bytes are rotated into red, green,
                // blue, alpha order.
                const std::uint8_t* entry = table + *p * entrySize;
                if (withAlpha) {
                    out[0] = entry[1], out[1] = entry[2], out[2] = entry[3], out[3] = entry[0];
                } else {
                    out[0] = entry[0], out[1] = entry[1], out[2] = entry[2], out[3] = 255;
                }
                break;
            }
            case dznformat::pixelKindt::rgb16:   // big-endian 5-6-5
                out[0] = p[0] & 0xF8;
                // Green straddles both bytes. For FB 2C the result is red 248, green 0x60 | 0x04 =
                // 100 and blue 96. The low bits stay zero, so full white becomes 248, 252, 248.
                out[1] = static_cast<std::uint8_t>((p[0] & 0x07) << 5 | (p[1] >> 5) << 2);
                out[2] = static_cast<std::uint8_t>((p[1] & 0x1F) << 3);
                out[3] = 255;
                break;
            default:   // alpha, red, green, blue
                out[0] = p[1], out[1] = p[2], out[2] = p[3], out[3] = p[0];
                break;
            }
        }
    }
    bitmap->format = 0;
    interfaces.mem->freeLast();
}

void flick_addBitmap(imaget* bitmap)
{
    interfaces.renderer->AddTexture(bitmap, 0);
    // The file's identifier is lost here, so flick_getBitmapByID must have served every object
    // before the bitmaps are uploaded, as flick_prepareDZN does.
    bitmap->id = bitmap->texture;
}
