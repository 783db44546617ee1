/*
 * Decodes a PNG held in memory into an 8-bit grey picture through libpng. PngReader owns the
 * libpng structures, and PngSource feeds them the file's bytes and keeps the error text.
 * read_shape and then read_rows run in that order, each with its own setjmp, so a libpng error
 * makes it return false instead of unwinding. Between the two reads, decode_png checks the size
 * and channel count and lays the rows out in one buffer; afterwards it converts each pixel to
 * grey.
 */
#include "image/decoders.h"

#include <png.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

namespace ridgewise {
namespace {

// libpng reports errors by longjmp. The functions that set the jump target
// hold no object with a destructor, so the jump skips nothing that needs one.
struct PngSource {
    // The whole file, read forward by read_bytes.
    std::span<const std::uint8_t> bytes;
    std::size_t position = 0;
    // Filled by record_error and shown to the user after a failed read.
    char error[200] = "";
};

void read_bytes(png_structp png, png_bytep out, png_size_t count)
{
    auto* source = static_cast<PngSource*>(png_get_io_ptr(png));
    // A request past the end becomes a libpng error. position therefore never passes the size, and
    // the subtraction cannot wrap.
    if (count > source->bytes.size() - source->position) png_error(png, "the file ends early");
    std::memcpy(out, source->bytes.data() + source->position, count);
    source->position += count;
}

// Error handler: it keeps the message, then jumps back to the setjmp of whichever read is running,
// so it never returns.
void record_error(png_structp png, png_const_charp message)
{
    auto* source = static_cast<PngSource*>(png_get_error_ptr(png));
    std::snprintf(source->error, sizeof source->error, "%s", message);
    png_longjmp(png, 1);
}

void ignore_warning(png_structp, png_const_charp) {}

struct PngShape {
    png_uint_32 width = 0;
    png_uint_32 height = 0;
    int channels = 0;
    std::size_t row_bytes = 0;
};

// Reads the header and sets up conversion to 8-bit grey or RGB without alpha.
bool read_shape(png_structp png, png_infop info, PngShape& shape)
{
    // A libpng error during the header jumps back here with a nonzero value.
    if (setjmp(png_jmpbuf(png))) return false;
    png_read_info(png, info);
    // Palette and sub-8-bit grey are expanded to 8-bit samples, 16-bit samples are scaled to 8
    // bits, and alpha is dropped.
    png_set_expand(png);
    png_set_scale_16(png);
    png_set_strip_alpha(png);
    // Lets png_read_image below deliver whole deinterlaced rows.
    png_set_interlace_handling(png);
    // Must follow the transformations, so that channels and rowbytes describe the converted rows
    // rather than the stored ones.
    png_read_update_info(png, info);
    shape.width = png_get_image_width(png, info);
    shape.height = png_get_image_height(png, info);
    shape.channels = png_get_channels(png, info);
    shape.row_bytes = png_get_rowbytes(png, info);
    return true;
}

bool read_rows(png_structp png, png_bytepp rows)
{
    if (setjmp(png_jmpbuf(png))) return false;
    png_read_image(png, rows);
    png_read_end(png, nullptr);
    return true;
}

class PngReader {
  public:
    explicit PngReader(PngSource& source)
    {
        // Each step runs only if the one before succeeded; ready() tells whether all of them did.
        png_ = png_create_read_struct(PNG_LIBPNG_VER_STRING, &source, record_error, ignore_warning);
        if (png_ != nullptr) info_ = png_create_info_struct(png_);
        if (info_ != nullptr) png_set_read_fn(png_, &source, read_bytes);
    }
    ~PngReader() { png_destroy_read_struct(&png_, info_ != nullptr ? &info_ : nullptr, nullptr); }
    PngReader(const PngReader&) = delete;
    PngReader& operator=(const PngReader&) = delete;

    bool ready() const { return info_ != nullptr; }
    png_structp png() const { return png_; }
    png_infop info() const { return info_; }

  private:
    png_structp png_ = nullptr;
    png_infop info_ = nullptr;
};

}  // namespace

Decoded decode_png(std::span<const std::uint8_t> file, GreyPicture& picture)
{
    PngSource source{file};
    PngReader reader(source);
    // A failed creation is reported as an allocation failure.
    if (!reader.ready()) throw std::bad_alloc();
    PngShape shape;
    // source.error holds libpng's message, giving for example "PNG: the file ends early".
    if (!read_shape(reader.png(), reader.info(), shape)) return damaged(std::string("PNG: ") + source.error);
    // The size is checked before the sample buffer is allocated from it.
    if (Decoded size = check_picture_size(shape.width, shape.height); !size.ok()) return size;
    // After conversion, anything other than grey or RGB is refused.
    if (shape.channels != 1 && shape.channels != 3)
        return unsupported("PNG with " + std::to_string(shape.channels) + " channels");

    // Left uninitialised: a file that lies about its size fails before most of it is touched.
    const auto samples = std::make_unique_for_overwrite<std::uint8_t[]>(shape.row_bytes * shape.height);
    std::vector<png_bytep> rows(shape.height);
    // One pointer per row into the single buffer. For a 300-pixel RGB image row_bytes is 900, so
    // row 2 starts at byte 1800.
    for (png_uint_32 y = 0; y < shape.height; ++y) rows[y] = samples.get() + y * shape.row_bytes;
    if (!read_rows(reader.png(), rows.data())) return damaged(std::string("PNG: ") + source.error);

    picture.resize(static_cast<std::int32_t>(shape.width), static_cast<std::int32_t>(shape.height));
    for (png_uint_32 y = 0; y < shape.height; ++y) {
        const png_bytep in = rows[y];
        std::span<std::uint8_t> out = picture.row(static_cast<std::int32_t>(y));
        for (std::size_t x = 0; x < out.size(); ++x) {
            // Grey copies the sample. RGB takes three bytes per pixel, so pixel x starts at byte
            // 3x.
            out[x] = shape.channels == 1 ? in[x] : grey_from_rgb(in[3 * x], in[3 * x + 1], in[3 * x + 2]);
        }
    }
    return {};
}

}  // namespace ridgewise
