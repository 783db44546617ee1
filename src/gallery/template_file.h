// The program's own template file: the neighbour template of one print and the
// size of the image it came from, little-endian, behind a magic number and a
// format version, closed by a CRC-32 of every byte before it.
//
//   offset  size  field
//   0       8     magic 89 'R' 'W' 'T' 0D 0A 1A 0A
//   8       2     format version (1)
//   10      2     flags, 0
//   12      4     image width  (1..32768)
//   16      4     image height (1..32768)
//   20      4     entry count  (0..200)
//   24      30n   entries: x u16, y u16, direction u8, type u8,
//                 neighbours u8[8], ridge counts u16[8]
//   24+30n  4     CRC-32 of bytes 0..23+30n
//
// Version 2 adds the elastic template (elastic/elastic_template.h) after the
// entries: its byte count u32 (0: none), then its bytes; the CRC-32 follows
// and covers them too. A template with an elastic part is written as version
// 2, one without as version 1; both are read.
//
// A file is accepted only when every field is in range and the entries keep
// the invariants of template_is_valid, with every position inside the image.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "elastic/elastic_template.h"
#include "match/neighbour_template.h"

namespace ridgewise {

constexpr std::array<std::uint8_t, 8> kTemplateMagic{0x89, 'R', 'W', 'T', 0x0D, 0x0A, 0x1A, 0x0A};
constexpr int kTemplateFormatVersion = 2;  // the newest; version 1 is read as well
constexpr int kMaxTemplateImageSide = kMaxTemplateCoordinate + 1;
constexpr std::size_t kTemplateHeaderBytes = 24;
constexpr std::size_t kTemplateEntryBytes = 30;
constexpr std::size_t kTemplateChecksumBytes = 4;
constexpr std::size_t kElasticLengthBytes = 4;
// The elastic part of the largest image: every minutia and a flow cell per 8 x 8 pixels.
constexpr std::size_t kMaxElasticBytes =
    10 + 14 * static_cast<std::size_t>(kMaxElasticMinutiae) + 4 +
    static_cast<std::size_t>(kMaxElasticImageSide / kFlowCell) * (kMaxElasticImageSide / kFlowCell);
constexpr std::size_t kMaxTemplateFileBytes = kTemplateHeaderBytes + kTemplateEntryBytes * kTemplateCapacity +
                                              kElasticLengthBytes + kMaxElasticBytes + kTemplateChecksumBytes;

struct StoredTemplate {
    NeighbourTemplate store;  // entries past count are zero
    int width = 0;
    int height = 0;
    std::optional<ElasticTemplate> elastic;  // what the elastic matcher reads, when kept
    // False for a print enrolled from a finger minutiae record, which carries
    // no ridge counts: `store` is then empty, only `elastic` compares, and the
    // template can live in a gallery but not in a template file.
    bool has_neighbour = true;
};

// Whether `bytes` begin with the template magic number.
bool has_template_magic(std::span<const std::uint8_t> bytes);

// Empty when `stored` can be written: a valid neighbour template inside an
// image of 1..32768 pixels a side, and an elastic part (when there is one)
// without elastic_template_problem; otherwise what is wrong.
std::string stored_template_problem(const StoredTemplate& stored);

// The file's bytes. `stored` must have no problem (std::invalid_argument otherwise).
std::vector<std::uint8_t> encode_template(const StoredTemplate& stored);

// Empty on success, with `out` filled; otherwise why the bytes are refused,
// as a sentence naming `source` (a file name, a gallery id), with `out` untouched.
std::string decode_template(std::span<const std::uint8_t> bytes, std::string_view source,
                            StoredTemplate& out);

// Whether the file at `path` begins with the template magic number (false when
// it cannot be read: the image loader then reports the file error).
bool is_template_file(const std::string& path);

// Empty on success; otherwise a sentence naming `path`. `out` is written only on success.
std::string read_template_file(const std::string& path, StoredTemplate& out);

class InputFile;
// The same from `file`, opened from `path` and not yet read from.
std::string read_template_file(InputFile& file, const std::string& path, StoredTemplate& out);

// Writes through replace_file, so that `path` holds either its earlier
// content or the whole template, never a part. Empty on success, otherwise a
// sentence naming `path`.
std::string write_template_file(const std::string& path, const StoredTemplate& stored);

}  // namespace ridgewise
