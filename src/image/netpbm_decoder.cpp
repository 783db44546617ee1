/*
 * Decodes the four Netpbm grey and colour formats, held whole in memory, into a grey picture.
 * TokenReader walks the header's width, height and maxval and, for the plain P2 and P3 forms,
 * every decimal sample. The raw P5 and P6 forms read samples straight from the bytes after the
 * header. Each sample is rescaled from 0..maxval to 0..255, and colour pixels are reduced with
 * grey_from_rgb. The size passes check_picture_size before resize allocates.
 */
#include "image/decoders.h"

#include <algorithm>
#include <cctype>
#include <string>

namespace ridgewise {
namespace {

// Walks the header and, for the plain formats, the samples: numbers separated
// by white space, with comments from '#' to the end of the line.
class TokenReader {
  public:
    // at_ starts past the two-byte magic number; the span must outlive the reader.
    explicit TokenReader(std::span<const std::uint8_t> bytes, std::size_t start) : bytes_(bytes), at_(start)
    {
    }

    // The next decimal number, or -1 when there is none; values stop growing
    // at kTooLarge, and digits() still gives the number as written.
    std::int64_t number()
    {
        skip_space_and_comments();
        digits_start_ = at_;
        // digits_start_ is set even when no number follows, so digits() is then empty.
        if (at_ >= bytes_.size() || !std::isdigit(bytes_[at_])) return -1;
        std::int64_t value = 0;
        while (at_ < bytes_.size() && std::isdigit(bytes_[at_])) {
            // Clamping at each step keeps value from overflowing for any count of digits:
            // 4294967297 reads as 4294967296.
            value = std::min(value * 10 + (bytes_[at_] - '0'), kTooLarge);
            ++at_;
        }
        return value;
    }

    // The digits of the last number.
    std::string digits() const
    {
        // The bytes from the last number's start to the current position.
        return {reinterpret_cast<const char*>(bytes_.data()) + digits_start_, at_ - digits_start_};
    }

    // A side equal to this has lost its written value, so decode_netpbm quotes digits() instead.
    static constexpr std::int64_t kTooLarge = std::int64_t{1} << 32;

    std::size_t position() const { return at_; }

  private:
    void skip_space_and_comments()
    {
        while (at_ < bytes_.size()) {
            // A comment runs to the end of the line, and the line break is then skipped as space.
            if (bytes_[at_] == '#') {
                while (at_ < bytes_.size() && bytes_[at_] != '\n' && bytes_[at_] != '\r') ++at_;
            } else if (std::isspace(bytes_[at_])) {
                ++at_;
            } else {
                return;
            }
        }
    }

    std::span<const std::uint8_t> bytes_;
    std::size_t at_;
    std::size_t digits_start_ = 0;
};

struct Format {
    int channels = 1;
    bool plain = false;  // samples as decimal text
};

}  // namespace

Decoded decode_netpbm(std::span<const std::uint8_t> file, GreyPicture& picture)
{
    if (file.size() < 2 || file[0] != 'P') return damaged("not a Netpbm header");
    Format format;
    switch (file[1]) {
        case '2':
            format = {1, true};
            break;
        case '3':
            format = {3, true};
            break;
        case '5':
            format = {1, false};
            break;
        case '6':
            format = {3, false};
            break;
        default:
            return unsupported(std::string("Netpbm P") + static_cast<char>(file[1]) + " files");
    }
    TokenReader tokens(file, 2);
    const std::int64_t width = tokens.number();
    const std::string width_digits = tokens.digits();
    const std::int64_t height = tokens.number();
    const std::string height_digits = tokens.digits();
    const std::int64_t maxval = tokens.number();
    // number() gives -1 for a missing or non-digit token.
    if (width < 0 || height < 0 || maxval < 0) return damaged("the Netpbm header is incomplete");
    // A maxval of 0 would divide by zero in the rescale; one over 65535 does not fit in two bytes.
    if (maxval < 1 || maxval > 65535) return damaged("maxval " + tokens.digits() + " is out of range");
    if (width == TokenReader::kTooLarge || height == TokenReader::kTooLarge)
        return picture_too_large(width_digits, height_digits);
    if (Decoded size = check_picture_size(width, height); !size.ok()) return size;

    // Both sides are bounded by check_picture_size, so this product cannot overflow.
    const auto count = static_cast<std::size_t>(width * height) * static_cast<std::size_t>(format.channels);
    const std::size_t sample_bytes = maxval > 255 ? 2 : 1;
    // One white-space byte follows maxval, so raw samples start at position + 1; the plain forms
    // never use `at`.
    std::size_t at = tokens.position() + 1;  // one white-space byte ends the header
    // The position test comes first, so file.size() - at cannot wrap when the header ends at the
    // last byte.
    if (!format.plain && (tokens.position() >= file.size() || file.size() - at < count * sample_bytes)) {
        return damaged("the pixel data is shorter than the header says");
    }
    const auto max = static_cast<std::uint64_t>(maxval);
    auto sample = [&](std::size_t i, std::uint8_t& out) {
        std::int64_t v = 0;
        if (format.plain) {
            v = tokens.number();
            if (v < 0) return false;
        } else {
            const std::size_t p = at + i * sample_bytes;
            // Two-byte samples are big-endian.
            v = sample_bytes == 2 ? file[p] << 8 | file[p + 1] : file[p];
        }
        // Samples over maxval are clamped, then rescaled with rounding: maxval 1023 and sample 512
        // give (130560 + 511) / 1023 = 128.
        const std::uint64_t clamped = std::min(static_cast<std::uint64_t>(v), max);
        out = static_cast<std::uint8_t>((clamped * 255 + max / 2) / max);
        return true;
    };

    picture.resize(static_cast<std::int32_t>(width), static_cast<std::int32_t>(height));
    // Every channel is overwritten for each pixel; grey files use only rgb[0].
    std::uint8_t rgb[3] = {};
    for (std::size_t p = 0; p < picture.pixels.size(); ++p) {
        for (int c = 0; c < format.channels; ++c) {
            // Plain samples come in stream order, so the index matters only to the raw forms.
            if (!sample(p * static_cast<std::size_t>(format.channels) + static_cast<std::size_t>(c),
                        rgb[c])) {
                // Reached only by a plain file that runs out of numbers.
                return damaged("the pixel data is shorter than the header says");
            }
        }
        picture.pixels[p] = format.channels == 1 ? rgb[0] : grey_from_rgb(rgb[0], rgb[1], rgb[2]);
    }
    return {};
}

}  // namespace ridgewise
