// jpeg.cpp -- JPEG pictures through libjpeg: a memory data source, an error exit that returns to the caller, and
// the decoder's memory taken from the malloc emulation.
#include "image/image.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>

#include <jerror.h>
#include <jpeglib.h>

#include "archive/file.h"
#include "core/check.h"
#include "core/error.h"
#include "core/interfaces.h"
#include "core/log.h"
#include "image/image_local.h"
#include "memory/malloc.h"
#include "memory/memsys.h"
#include "platform/sys.h"

namespace {

struct errorManagert {
    jpeg_error_mgr pub;    // libjpeg's standard manager; my_error_exit replaces its exit
    std::jmp_buf jump;     // where my_error_exit returns to
};

// One decompressor, reused by every decode; decodes never overlap.
struct jpegStatet {
    jpeg_decompress_struct cinfo;
    errorManagert jerr;
    jpeg_source_mgr source;   // next byte, bytes left
};

jpegStatet state;

// Data that ends before libjpeg is done gets this end-of-image marker, never bytes past the buffer.
constexpr JOCTET fakeEndOfImage[] = {0xFF, JPEG_EOI};

// libjpeg prints its message; the jump unwinds only libjpeg's C frames and this one, none of which holds anything
// with a destructor.
[[noreturn]] void my_error_exit(j_common_ptr cinfo)
{
    (*cinfo->err->output_message)(cinfo);
    std::longjmp(state.jerr.jump, 1);
}

void init_source(j_decompress_ptr) {}
void term_source(j_decompress_ptr) {}

boolean fill_input_buffer(j_decompress_ptr cinfo)
{
    WARNMS(cinfo, JWRN_JPEG_EOF);
    cinfo->src->next_input_byte = fakeEndOfImage;
    cinfo->src->bytes_in_buffer = sizeof fakeEndOfImage;
    return TRUE;
}

void skip_input_data(j_decompress_ptr cinfo, long n)
{
    if (n <= 0) return;
    jpeg_source_mgr* src = cinfo->src;
    const std::size_t skipped = std::min(static_cast<std::size_t>(n), src->bytes_in_buffer);
    src->next_input_byte += skipped;
    src->bytes_in_buffer -= skipped;
}

boolean resync_to_restart(j_decompress_ptr, int) { return TRUE; }

// How far a decode got, for the way back from an error.
enum progresst { created, fieldsSet, bufferHeld };

void destroy(volatile progresst& progress)
{
    if (progress == bufferHeld) interfaces.mem->freeLast();   // the scanline buffer is the newest allocation
    jpeg_destroy_decompress(&state.cinfo);
}

}  // namespace

// The decoder's own memory requests. libjpeg calls these through its exported names, so defining them here routes
// the requests of this module's decompressor to the malloc emulation; any other libjpeg object in the process keeps
// the C heap, which is why each request looks at the object it is made for.
extern "C" {

void* jpeg_get_small(j_common_ptr cinfo, std::size_t size)
{
    if (cinfo == reinterpret_cast<j_common_ptr>(&state.cinfo)) return malloc_malloc(size);
    return std::malloc(size);
}

void jpeg_free_small(j_common_ptr cinfo, void* object, std::size_t)
{
    if (cinfo == reinterpret_cast<j_common_ptr>(&state.cinfo)) malloc_free(object);
    else std::free(object);
}

void* jpeg_get_large(j_common_ptr cinfo, std::size_t size) { return jpeg_get_small(cinfo, size); }
void jpeg_free_large(j_common_ptr cinfo, void* object, std::size_t size) { jpeg_free_small(cinfo, object, size); }

}  // extern "C"

namespace image {

namespace {

// A picture larger than the player takes, described in problem; false when it fits.
bool tooLarge(const jpeg_decompress_struct& cinfo, char* problem, std::size_t problemSize)
{
    if (cinfo.image_width <= maxImageSize && cinfo.image_height <= maxImageSize && cinfo.num_components <= 4) return false;
    sys_format(problem, problemSize,
               "%dx%d pixels of %d components; a picture has at most 1024 pixels in each dimension and 4 components",
               static_cast<int>(cinfo.image_width), static_cast<int>(cinfo.image_height), cinfo.num_components);
    return true;
}

}  // namespace

// Decodes into w2n x (h2n + 1) pixels from the temporary heap, top row first, 255 in every byte a component does not
// fill. Pictures of more than 1024 pixels in a dimension or more than four components are refused and the record
// stays as it was.
bool decodeJPEG(imaget* image)
{
    auto* data = static_cast<std::uint8_t*>(image->raw.ptr);
    const std::size_t size = data && image->size > 0 ? static_cast<std::size_t>(image->size) : 0;
    if (size >= 4 && data[1] == 0xD9 && data[3] == 0xD8) std::swap(data[1], data[3]);   // FF D9 FF D8: empty pair

    jpeg_decompress_struct* cinfo = &state.cinfo;
    cinfo->err = jpeg_std_error(&state.jerr.pub);
    state.jerr.pub.error_exit = my_error_exit;
    volatile progresst progress = created;
    if (setjmp(state.jerr.jump)) {
        destroy(progress);
        return progress != created;
    }
    jpeg_create_decompress(cinfo);
    state.source = {
        .next_input_byte = data,
        .bytes_in_buffer = size,
        .init_source = init_source,
        .fill_input_buffer = fill_input_buffer,
        .skip_input_data = skip_input_data,
        .resync_to_restart = resync_to_restart,
        .term_source = term_source,
    };
    cinfo->src = &state.source;
    if (jpeg_read_header(cinfo, FALSE) == JPEG_HEADER_TABLES_ONLY) jpeg_read_header(cinfo, TRUE);   // tables, then the image
    if (char problem[160]; tooLarge(*cinfo, problem, sizeof problem)) {
        error_fail("JPEG error: %s\n", problem);
        destroy(progress);
        return false;
    }
#if defined(JCS_ALPHA_EXTENSIONS)
    // libjpeg-turbo can give colour pictures as red, green, blue, 255 itself: the same bytes the component loop below
    // writes, decoded straight into the picture.
    if (cinfo->out_color_space == JCS_RGB) cinfo->out_color_space = JCS_EXT_RGBA;
#endif
    jpeg_start_decompress(cinfo);
    const std::int32_t outWidth = static_cast<std::int32_t>(cinfo->output_width);
    const std::int32_t outHeight = static_cast<std::int32_t>(cinfo->output_height);
    const int components = cinfo->output_components;

    if (outWidth == 640 && outHeight == 480) {   // a full-screen picture is never decoded; its 4 scratch bytes stand in
        image->width = image->height = 1;
        image->format = 0;
        image->raw = interfaces.mem->temparea.ptr;
        interfaces.log->addLine("warning: skipping image!\n");
        progress = fieldsSet;
        destroy(progress);
        return true;
    }

    const std::int32_t w = size2n(outWidth), h = size2n(outHeight);   // the sizes the texture upload resamples to
    handlet<void> out;
    // clang-format off
    if (!CHECK(nonZero, error_fail, (int)(out = interfaces.tmem->malloc((h + 1)*w*4)))) {
        destroy(progress);
        return false;
    }
    // clang-format on
    image->raw = out;
    image->width = outWidth;
    image->height = outHeight;
    image->format = 0;
    progress = fieldsSet;

    const std::uint32_t bpl = static_cast<std::uint32_t>(outWidth) * 4;   // components never exceed 4
    auto* pixel = static_cast<std::uint8_t*>(out.ptr);
    if (components == 4) {   // nothing to fill in: up to 16 rows at a time go straight into the picture
        JSAMPROW rows[16];
        while (cinfo->output_scanline < cinfo->output_height) {
            const JDIMENSION first = cinfo->output_scanline;
            const JDIMENSION count = std::min<JDIMENSION>(16, cinfo->output_height - first);
            for (JDIMENSION i = 0; i < count; ++i) rows[i] = pixel + static_cast<std::size_t>(first + i) * bpl;
            if (!jpeg_read_scanlines(cinfo, rows, count)) break;
        }
        jpeg_finish_decompress(cinfo);
        jpeg_destroy_decompress(cinfo);
        return true;
    }

    handlet<JSAMPLE> buffer[1];
    // clang-format off
    if (!CHECK(nonZero, error_fail, (int)(buffer[0] = (JSAMPROW)interfaces.mem->malloc(bpl)))) {
        destroy(progress);
        return true;
    }
    // clang-format on
    progress = bufferHeld;
    JSAMPROW rows[1] = {buffer[0]};
    while (cinfo->output_scanline < cinfo->output_height) {
        if (jpeg_read_scanlines(cinfo, rows, 1) != 1) break;
        const JSAMPLE* in = rows[0];
        for (std::int32_t x = 0; x < outWidth; ++x) {
            for (int c = 0; c < components; ++c) *pixel++ = *in++;
            for (int c = components; c < 4; ++c) *pixel++ = 255;
        }
    }
    interfaces.mem->freeLast();
    progress = fieldsSet;
    jpeg_finish_decompress(cinfo);
    jpeg_destroy_decompress(cinfo);
    return true;
}

// A decompressor of its own, on the C heap (the memory hooks above route only the shared one to the malloc
// emulation), so a check never touches the show's heaps. Errors, and data that ends before the last row, fail.
bool checkJPEG(std::span<const std::uint8_t> file, char* problem, std::size_t problemSize)
{
    struct checkt {
        jpeg_decompress_struct cinfo;
        errorManagert jerr;
        jpeg_source_mgr source;
    } c{};
    if (file.size() >= 4 && file[0] == 0xFF && file[1] == 0xD9 && file[2] == 0xFF && file[3] == 0xD8)
        file = file.subspan(4);   // the empty pair the loader steps over
    c.source = {
        .next_input_byte = file.data(),
        .bytes_in_buffer = file.size(),
        .init_source = init_source,
        .fill_input_buffer = [](j_decompress_ptr cinfo) -> boolean {
            ERREXIT(cinfo, JERR_INPUT_EOF);
            return FALSE;
        },
        .skip_input_data = skip_input_data,
        .resync_to_restart = resync_to_restart,
        .term_source = term_source,
    };
    c.cinfo.err = jpeg_std_error(&c.jerr.pub);
    c.jerr.pub.error_exit = [](j_common_ptr cinfo) { std::longjmp(reinterpret_cast<errorManagert*>(cinfo->err)->jump, 1); };
    c.jerr.pub.output_message = [](j_common_ptr) {};
    if (setjmp(c.jerr.jump)) {
        char text[JMSG_LENGTH_MAX];
        (*c.jerr.pub.format_message)(reinterpret_cast<j_common_ptr>(&c.cinfo), text);
        jpeg_destroy_decompress(&c.cinfo);
        sys_format(problem, problemSize, "not a JPEG picture the player decodes: %s", text);
        return false;
    }
    jpeg_create_decompress(&c.cinfo);
    c.cinfo.src = &c.source;
    if (jpeg_read_header(&c.cinfo, FALSE) == JPEG_HEADER_TABLES_ONLY) jpeg_read_header(&c.cinfo, TRUE);
    if (tooLarge(c.cinfo, problem, problemSize)) {
        jpeg_destroy_decompress(&c.cinfo);
        return false;
    }
    jpeg_start_decompress(&c.cinfo);
    JSAMPARRAY row = (*c.cinfo.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&c.cinfo), JPOOL_IMAGE,
                                                  c.cinfo.output_width * static_cast<JDIMENSION>(c.cinfo.output_components), 1);
    while (c.cinfo.output_scanline < c.cinfo.output_height) jpeg_read_scanlines(&c.cinfo, row, 1);
    jpeg_finish_decompress(&c.cinfo);
    jpeg_destroy_decompress(&c.cinfo);
    return true;
}

}  // namespace image

void image_parseJPEG(imaget* image) { image::decodeJPEG(image); }

// The picture is turned over after decoding, so that its bottom row comes first like a TGA's. A missing file is
// reported and leaves the record as it was.
void image_loadJPEG(const char* jpegfile, imaget* image)
{
    std::int32_t size;
    // clang-format off
    if (!CHECK(nonZero, error_fail, size = interfaces.file->loadFileToTemp(jpegfile))) return;
    // clang-format on
    image->size = size;
    image->raw = interfaces.mem->temparea.ptr;
    if (!image::decodeJPEG(image)) return;
    auto* rows = static_cast<std::uint8_t*>(image->raw.ptr);
    const std::size_t rowBytes = static_cast<std::size_t>(image->width) * 4;
    for (std::int32_t i = 0; i < image->height / 2; ++i) {
        std::uint8_t* top = rows + static_cast<std::size_t>(i) * rowBytes;
        std::swap_ranges(top, top + rowBytes, rows + static_cast<std::size_t>(image->height - 1 - i) * rowBytes);
    }
}
