/*
 * Decodes a TIFF held in memory into an 8-bit grey picture through libtiff. open_tiff gives
 * libtiff client procedures that read from TiffSource's byte span, plus handlers that keep the
 * first error in the source and drop warnings. decode_tiff reads and checks the image size, then
 * asks libtiff whether it can convert the image to RGBA. It reads the whole image as
 * top-left-oriented RGBA and turns each pixel to grey. Every failure becomes a damaged or
 * unsupported result, with its text built by tiff_reason.
 */
#include "image/decoders.h"

#include <tiffio.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string_view>
#include <vector>

namespace ridgewise {
namespace {

// libtiff reads through these procedures from the bytes already in memory.
struct TiffSource {
    std::span<const std::uint8_t> bytes;
    // seek_proc may move this past the end; read_proc then returns 0.
    std::uint64_t position = 0;
    char error[200] = "";
};

tsize_t read_proc(thandle_t handle, tdata_t out, tsize_t size)
{
    auto* source = static_cast<TiffSource*>(handle);
    // When nothing is left, or the size is negative, zero bytes are read, which libtiff sees as a
    // short read.
    if (size < 0 || source->position >= source->bytes.size()) return 0;
    // Clamped to what remains: with 10 bytes left, a request for 64 copies 10 and returns 10.
    const std::uint64_t count =
        std::min<std::uint64_t>(static_cast<std::uint64_t>(size), source->bytes.size() - source->position);
    std::memcpy(out, source->bytes.data() + source->position, count);
    source->position += count;
    return static_cast<tsize_t>(count);
}

// The file is opened for reading only, so nothing is ever written.
tsize_t write_proc(thandle_t, tdata_t, tsize_t)
{
    return 0;
}

// SEEK_SET keeps base at 0. The new position is returned to libtiff.
toff_t seek_proc(thandle_t handle, toff_t offset, int whence)
{
    auto* source = static_cast<TiffSource*>(handle);
    std::uint64_t base = 0;
    if (whence == SEEK_CUR) base = source->position;
    if (whence == SEEK_END) base = source->bytes.size();
    source->position = base + offset;
    return source->position;
}

int close_proc(thandle_t)
{
    return 0;
}
toff_t size_proc(thandle_t handle)
{
    return static_cast<TiffSource*>(handle)->bytes.size();
}
// Returning 0 declines mapping; the "m" in the open mode also asks libtiff not to map.
int map_proc(thandle_t, tdata_t*, toff_t*)
{
    return 0;
}
void unmap_proc(thandle_t, tdata_t, toff_t) {}

// Keeps the first error for the user; libtiff's own stderr output stays quiet.
int record_error(TIFF*, void* user, const char*, const char* format, va_list args)
{
    auto* source = static_cast<TiffSource*>(user);
    // Later messages are dropped, so the reason shown to the user is the first one.
    if (source->error[0] == '\0') std::vsnprintf(source->error, sizeof source->error, format, args);
    return 1;
}

int ignore_warning(TIFF*, void*, const char*, const char*, va_list)
{
    return 1;
}

// Deleters so that the TIFF and its options are released on every return path.
struct TiffCloser {
    void operator()(TIFF* tiff) const { TIFFClose(tiff); }
};
struct OptionsFree {
    void operator()(TIFFOpenOptions* options) const { TIFFOpenOptionsFree(options); }
};

// libtiff puts this name before some of its messages; it is cut off again.
constexpr std::string_view kSourceName = "image";
// 512 MiB: libtiff refuses any single allocation larger than this.
constexpr tmsize_t kLargestSingleAllocation = 512 << 20;

std::unique_ptr<TIFF, TiffCloser> open_tiff(TiffSource& source)
{
    std::unique_ptr<TIFFOpenOptions, OptionsFree> options(TIFFOpenOptionsAlloc());
    if (!options) throw std::bad_alloc();
    // Both handlers receive &source, so source must outlive the TIFF handle; decode_tiff declares
    // it first.
    TIFFOpenOptionsSetErrorHandlerExtR(options.get(), record_error, &source);
    TIFFOpenOptionsSetWarningHandlerExtR(options.get(), ignore_warning, &source);
    TIFFOpenOptionsSetMaxSingleMemAlloc(options.get(), kLargestSingleAllocation);
    // "r" opens for reading, "m" turns off memory mapping. A null result means the header could
    // not be read.
    return std::unique_ptr<TIFF, TiffCloser>(TIFFClientOpenExt(kSourceName.data(), "rm", &source, read_proc,
                                                               write_proc, seek_proc, close_proc, size_proc,
                                                               map_proc, unmap_proc, options.get()));
}

// Example: "image: Bad value" becomes "TIFF: Bad value". With no recorded error, the fallback text
// is used.
std::string tiff_reason(const TiffSource& source, std::string_view fallback)
{
    std::string_view error = source.error[0] != '\0' ? std::string_view(source.error) : fallback;
    if (error.starts_with(kSourceName) && error.substr(kSourceName.size()).starts_with(": ")) {
        error.remove_prefix(kSourceName.size() + 2);
    }
    return "TIFF: " + std::string(error);
}

}  // namespace

Decoded decode_tiff(std::span<const std::uint8_t> file, GreyPicture& picture)
{
    TiffSource source{file};
    const auto tiff = open_tiff(source);
    if (!tiff) return damaged(tiff_reason(source, "the header cannot be read"));
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    // A return other than 1 means the tag is absent.
    if (TIFFGetField(tiff.get(), TIFFTAG_IMAGEWIDTH, &width) != 1 ||
        TIFFGetField(tiff.get(), TIFFTAG_IMAGELENGTH, &height) != 1) {
        return damaged(tiff_reason(source, "no image size"));
    }
    if (Decoded size = check_picture_size(width, height); !size.ok()) return size;
    // TIFFRGBAImageOK writes its reason here when it refuses the image.
    char why[1024] = "";
    if (TIFFRGBAImageOK(tiff.get(), why) != 1) return unsupported(std::string("TIFF: ") + why);

    // Left uninitialised: a file that lies about its size fails before most of it is touched.
    const std::size_t count = std::size_t{width} * height;
    const auto raster = std::make_unique_for_overwrite<std::uint32_t[]>(count);
    // ORIENTATION_TOPLEFT puts row 0 at the top. The final 1 makes libtiff stop at the first
    // error.
    if (TIFFReadRGBAImageOriented(tiff.get(), width, height, raster.get(), ORIENTATION_TOPLEFT, 1) != 1) {
        return damaged(tiff_reason(source, "the pixel data cannot be read"));
    }
    picture.resize(static_cast<std::int32_t>(width), static_cast<std::int32_t>(height));
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint32_t p = raster[i];
        // Each raster word packs one RGBA pixel; alpha is ignored.
        picture.pixels[i] =
            grey_from_rgb(static_cast<std::uint8_t>(TIFFGetR(p)), static_cast<std::uint8_t>(TIFFGetG(p)),
                          static_cast<std::uint8_t>(TIFFGetB(p)));
    }
    return {};
}

}  // namespace ridgewise
