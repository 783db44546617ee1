#include "image/image_formats.h"

#include "image/decoders.h"
#include "image/input_file.h"
#include "text/file_messages.h"

#include <algorithm>
#include <array>
#include <span>
#include <string_view>

namespace ridgewise {
namespace {

enum class Kind { bitmap, png, tiff, netpbm, unknown };

constexpr std::size_t kSniffBytes = 54;  // the two bitmap headers, enough for every signature

bool starts_with(std::span<const std::uint8_t> bytes, std::string_view signature)
{
    return bytes.size() >= signature.size() &&
           std::equal(signature.begin(), signature.end(), bytes.begin(),
                      [](char s, std::uint8_t b) { return static_cast<std::uint8_t>(s) == b; });
}

Kind kind_of(std::span<const std::uint8_t> head)
{
    using namespace std::string_view_literals;
    if (starts_with(head, "BM")) return Kind::bitmap;
    if (starts_with(head, "\x89PNG\r\n\x1a\n"sv)) return Kind::png;
    if (starts_with(head, "II*\0"sv) || starts_with(head, "MM\0*"sv) || starts_with(head, "II+\0"sv) ||
        starts_with(head, "MM\0+"sv)) {
        return Kind::tiff;
    }
    if (head.size() >= 3 && head[0] == 'P' && head[1] >= '1' && head[1] <= '7' &&
        (head[2] == ' ' || head[2] == '\t' || head[2] == '\n' || head[2] == '\r' || head[2] == '#')) {
        return Kind::netpbm;
    }
    return Kind::unknown;
}

// Formats recognised but not read; empty when the file is of no known kind.
std::string known_unsupported_kind(std::span<const std::uint8_t> head)
{
    using namespace std::string_view_literals;
    if (starts_with(head, "\xFF\xD8\xFF"sv)) return "JPEG images";
    if (starts_with(head, "GIF8")) return "GIF images";
    return {};
}

// The shape the program's own loader is built for, or a file too short to
// tell, which that loader answers with its own warnings.
bool is_plain_8bit_bitmap(std::span<const std::uint8_t> head)
{
    if (head.size() < 34) return true;
    const auto u16 = [&](std::size_t at) { return head[at] | head[at + 1] << 8; };
    const auto u32 = [&](std::size_t at) { return static_cast<std::uint32_t>(u16(at) | u16(at + 2) << 16); };
    const auto height = static_cast<std::int32_t>(u32(22));
    return u16(28) == 8 && u32(30) == 0 && height > 0;
}

Decoded decode(Kind kind, std::span<const std::uint8_t> file, GreyPicture& picture)
{
    switch (kind) {
        case Kind::bitmap:
            return decode_bmp(file, picture);
        case Kind::png:
            return decode_png(file, picture);
        case Kind::tiff:
            return decode_tiff(file, picture);
        case Kind::netpbm:
            return decode_netpbm(file, picture);
        case Kind::unknown:
            break;
    }
    return unsupported(known_unsupported_kind(file));
}

LoadResult refusal(const Decoded& decoded, const std::string& path)
{
    if (decoded.status == DecodeStatus::unsupported) {
        return {LoadStatus::unsupported,
                messages::format_message(messages::kImageUnsupported, path, decoded.reason)};
    }
    return {LoadStatus::damaged, messages::format_message(messages::kImageDamaged, path, decoded.reason)};
}

}  // namespace

LoadResult load_image_file(ImageRecord& record, const std::string& path)
{
    InputFile file;
    if (std::string error = file.open(path); !error.empty()) return {LoadStatus::file_error, error};
    return load_image_file(record, file, path);
}

LoadResult load_image_file(ImageRecord& record, InputFile& file, const std::string& path)
{
    // Running out of memory here is not the loader's to report: it ends the
    // command with "Out of memory.", as in any other command.
    bool failed = false;
    const std::span<const std::uint8_t> head = file.peek(kSniffBytes, failed);
    if (failed) return {LoadStatus::file_error, read_error_message()};
    const Kind kind = kind_of(head);
    if (kind == Kind::bitmap && is_plain_8bit_bitmap(head)) return load_bitmap_file(record, file);
    if (kind == Kind::unknown) {
        if (std::string what = known_unsupported_kind(head); !what.empty())
            return refusal(unsupported(what), path);
        // The program's own loader never checked the signature: a file of no
        // known kind gets its answer (its read warnings, or a load).
        return load_bitmap_file(record, file);
    }

    std::vector<std::uint8_t> bytes;
    if (file.append(bytes, kMaxImageFileBytes + 1) < 0) return {LoadStatus::file_error, read_error_message()};
    if (bytes.size() > kMaxImageFileBytes) return refusal(unsupported("files over 256 MiB"), path);
    GreyPicture picture;
    if (Decoded decoded = decode(kind, bytes, picture); !decoded.ok()) return refusal(decoded, path);
    commit_loaded_image(record, record_from_picture(picture));
    return {};
}

}  // namespace ridgewise
