// Writes the seed corpus of every fuzz target into <dir>/<target>/: small
// valid inputs and the malformed shapes most worth mutating from.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <sqlite3.h>

#include <iterator>

#include "elastic/elastic_prints.h"
#include "elastic/elastic_template.h"
#include "enroll_input.h"
#include "gallery/gallery_db.h"
#include "gallery/synthetic_templates.h"
#include "gallery/template_file.h"
#include "image/bmp_bytes.h"
#include "image/format_fixtures.h"
#include "interchange/record_codec.h"
#include "interchange/record_fixtures.h"
#include "match/synthetic_print.h"
#include "match_input.h"
#include "synth/finger_set.h"

namespace {

using ridgewise::testing::BmpShape;
using ridgewise::testing::Bytes;
using ridgewise::testing::make_bmp;
namespace t = ridgewise::testing;

// Seed files under root/target. The constructor creates the directory if it is absent, and add
// replaces any file of the same name.
class Corpus {
  public:
    Corpus(const std::filesystem::path& root, const std::string& target) : dir_(root / target)
    {
        std::filesystem::create_directories(dir_);
    }
    // Binary mode, so no newline translation alters the seed's bytes.
    void add(const std::string& name, const Bytes& bytes)
    {
        std::ofstream out(dir_ / name, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }

  private:
    std::filesystem::path dir_;
};

// Concatenation, used to append raw sample bytes after a text header in the netpbm seeds.
Bytes operator+(Bytes a, const Bytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Keeps at most the first size bytes; a size beyond the input leaves it whole.
Bytes cut(Bytes bytes, std::size_t size)
{
    bytes.resize(std::min(bytes.size(), size));
    return bytes;
}

// Valid greyscale bitmaps at several sizes, then shapes with one field out of line: sizes that
// disagree with the data, odd offsets, sides over limits, top-down rows, another bit count and a
// wrong signature. Mutations thus start near each check of the loader.
void bitmap_seeds(Corpus corpus)
{
    corpus.add("empty", {});
    corpus.add("ten-bytes", cut(make_bmp({}), 10));
    // Widths that are not multiples of four give rows with padding bytes; 24 needs none.
    for (const auto& [w, h] : std::vector<std::pair<int, int>>{{1, 1}, {3, 2}, {5, 3}, {17, 17}, {24, 9}}) {
        corpus.add("grey-" + std::to_string(w) + "x" + std::to_string(h),
                   make_bmp({.width = w, .height = h}));
    }
    corpus.add("short-palette", make_bmp({.width = 6, .height = 4, .pixel_offset = 54}));
    corpus.add("odd-palette", make_bmp({.width = 6, .height = 4, .pixel_offset = 201}));
    corpus.add("header-only", cut(make_bmp({.width = 8, .height = 8}), 54));
    corpus.add("cut-in-palette", cut(make_bmp({.width = 8, .height = 8}), 600));
    corpus.add("cut-in-pixels", cut(make_bmp({.width = 8, .height = 8}), 1078 + 20));
    corpus.add("overstated-size", make_bmp({.width = 8, .height = 8, .file_size = 5000}));
    corpus.add("understated-size", make_bmp({.width = 8, .height = 8, .file_size = 1078 + 3}));
    corpus.add("size-below-offset", make_bmp({.width = 8, .height = 8, .file_size = 100}));
    corpus.add("offset-below-header", make_bmp({.width = 8, .height = 8, .pixel_offset = 20}));
    // A 2 x 2 bitmap stores two rows of 4 bytes, 8 in all, so 64 bytes of data is far more than
    // its pixels need.
    corpus.add("more-data-than-pixels", make_bmp({.width = 2, .height = 2, .data = Bytes(64, 9)}));
    // Large declared sides with no pixel data, so size claims are exercised without a large input.
    corpus.add("no-data-huge-sides", make_bmp({.width = 8192, .height = 8192, .data = Bytes{}}));
    corpus.add("side-over-limit", make_bmp({.width = 32769, .height = 1, .data = Bytes{}}));
    // A negative height with 8 bytes of data: two rows of 4 bytes for width 4.
    corpus.add("top-down", make_bmp({.width = 4, .height = -2, .data = Bytes(8, 1)}));
    corpus.add("zero-width", make_bmp({.width = 0, .height = 3, .data = Bytes{}}));
    corpus.add("no-signature", make_bmp({.signature = {'X', 'X'}}));
    corpus.add("four-bit", make_bmp({.width = 8, .height = 2, .bit_count = 4, .data = Bytes(8, 0x5A)}));
}

// Bytes of the string's characters, with no terminator added.
Bytes text(const std::string& s)
{
    return Bytes(s.begin(), s.end());
}

// Samples of a small gradient, one value per channel.
std::vector<std::uint16_t> samples(int width, int height, int channels, int maximum)
{
    std::vector<std::uint16_t> values(static_cast<std::size_t>(width) * height * channels);
    for (std::size_t i = 0; i < values.size(); ++i)
        values[i] = static_cast<std::uint16_t>((i * 37) % (maximum + 1));
    return values;
}

// PNG variants of one 7 x 5 image across bit depth, colour type, alpha, interlacing and a palette.
// Each maximum passed to samples matches the depth, such as 15 for 4 bits. A greyscale encoding
// cut to half its length comes last.
void png_seeds(Corpus& corpus)
{
    const int w = 7, h = 5;
    corpus.add("png-grey8", t::encode_png(w, h, {}, samples(w, h, 1, 255)));
    corpus.add("png-grey1", t::encode_png(w, h, {.bit_depth = 1}, samples(w, h, 1, 1)));
    corpus.add("png-grey4", t::encode_png(w, h, {.bit_depth = 4}, samples(w, h, 1, 15)));
    corpus.add("png-grey16", t::encode_png(w, h, {.bit_depth = 16}, samples(w, h, 1, 65535)));
    corpus.add("png-grey-alpha",
               t::encode_png(w, h, {.color_type = PNG_COLOR_TYPE_GRAY_ALPHA}, samples(w, h, 2, 255)));
    corpus.add("png-rgb", t::encode_png(w, h, {.color_type = PNG_COLOR_TYPE_RGB}, samples(w, h, 3, 255)));
    corpus.add("png-rgba16", t::encode_png(w, h, {.color_type = PNG_COLOR_TYPE_RGB_ALPHA, .bit_depth = 16},
                                           samples(w, h, 4, 65535)));
    corpus.add("png-interlaced", t::encode_png(w, h, {.interlaced = true}, samples(w, h, 1, 255)));
    // Four colours fit a 2-bit depth, and samples with maximum 3 index only existing entries.
    const std::vector<png_color> palette{{0, 0, 0}, {200, 10, 10}, {10, 200, 10}, {255, 255, 255}};
    corpus.add("png-palette",
               t::encode_png(w, h, {.color_type = PNG_COLOR_TYPE_PALETTE, .bit_depth = 2, .palette = palette},
                             samples(w, h, 1, 3)));
    Bytes cut_png = t::encode_png(w, h, {}, samples(w, h, 1, 255));
    corpus.add("png-truncated", cut(cut_png, cut_png.size() / 2));
}

// TIFF variants written through a scratch directory. The last one's length tag is patched to 4000
// for an image of 5 rows, so the header claims far more rows than the data holds.
void tiff_seeds(Corpus& corpus)
{
    const t::ScratchDir dir;
    const int w = 6, h = 5;
    corpus.add("tiff-grey8", t::encode_tiff(dir, w, h, {}, samples(w, h, 1, 255)));
    corpus.add("tiff-grey16", t::encode_tiff(dir, w, h, {.bits = 16}, samples(w, h, 1, 65535)));
    corpus.add("tiff-rgb", t::encode_tiff(dir, w, h, {.samples_per_pixel = 3, .photometric = PHOTOMETRIC_RGB},
                                          samples(w, h, 3, 255)));
    corpus.add("tiff-white-is-zero",
               t::encode_tiff(dir, w, h, {.photometric = PHOTOMETRIC_MINISWHITE}, samples(w, h, 1, 255)));
    corpus.add("tiff-packbits",
               t::encode_tiff(dir, w, h, {.compression = COMPRESSION_PACKBITS}, samples(w, h, 1, 255)));
    corpus.add("tiff-lzw",
               t::encode_tiff(dir, w, h, {.compression = COMPRESSION_LZW}, samples(w, h, 1, 255)));
    Bytes lying = t::encode_tiff(dir, w, h, {}, samples(w, h, 1, 255));
    t::patch_tiff_tag(lying, TIFFTAG_IMAGELENGTH, 4000);
    corpus.add("tiff-lying-height", lying);
}

// Netpbm text and binary forms. The binary ones carry exactly width x height samples, two bytes
// each at maximum 65535. pgm-short declares 40 x 40 with three bytes, and pgm-huge declares its
// sides with no data at all.
void netpbm_seeds(Corpus& corpus)
{
    corpus.add("pgm-p2", text("P2\n# comment\n3 2\n255\n0 128 255\n10 20 30\n"));
    corpus.add("pgm-p5", text("P5 4 2 255\n") + Bytes{1, 2, 3, 4, 5, 6, 7, 8});
    corpus.add("pgm-p5-16bit", text("P5 2 2 65535\n") + Bytes{0, 1, 255, 255, 128, 0, 0, 0});
    corpus.add("ppm-p3", text("P3 2 1 15\n1 2 3 15 15 15\n"));
    corpus.add("ppm-p6", text("P6 2 1 255\n") + Bytes{10, 20, 30, 40, 50, 60});
    corpus.add("pgm-short", text("P5 40 40 255\n") + Bytes{1, 2, 3});
    corpus.add("pgm-huge", text("P5 32768 32768 255\n"));
}

// Stored rows are padded to four bytes. Width 9 at 1 bit needs 2 bytes per row, so the data holds
// two rows of 4 bytes. Width 5 at 4 bits needs 3, and width 3 at 24 bits needs 9, so 12 bytes per
// row and 24 in all. Two bare signatures of other formats follow.
void other_bitmap_seeds(Corpus& corpus)
{
    corpus.add(
        "bmp-24bit",
        make_bmp({.width = 3, .height = 2, .pixel_offset = 54, .bit_count = 24, .data = Bytes(24, 0x80)}));
    corpus.add(
        "bmp-32bit",
        make_bmp({.width = 3, .height = 2, .pixel_offset = 54, .bit_count = 32, .data = Bytes(24, 0x40)}));
    corpus.add("bmp-1bit", make_bmp({.width = 9,
                                     .height = 2,
                                     .pixel_offset = 62,
                                     .bit_count = 1,
                                     .data = Bytes{0xAA, 0x80, 0, 0, 0x55, 0, 0, 0}}));
    corpus.add("bmp-4bit", make_bmp({.width = 5,
                                     .height = 2,
                                     .pixel_offset = 118,
                                     .bit_count = 4,
                                     .data = Bytes{0x12, 0x34, 0x50, 0, 0xAB, 0xCD, 0xE0, 0}}));
    corpus.add("bmp-16bit", make_bmp({.width = 2,
                                      .height = 2,
                                      .pixel_offset = 54,
                                      .bit_count = 16,
                                      .data = Bytes{0xFF, 0x7F, 0, 0, 0x1F, 0, 0xE0, 0x03}}));
    corpus.add("bmp-top-down", make_bmp({.width = 4, .height = -2, .data = Bytes(8, 7)}));
    corpus.add("jpeg-signature", Bytes{0xFF, 0xD8, 0xFF, 0xE0, 0, 16, 'J', 'F', 'I', 'F'});
    corpus.add("gif-signature", text("GIF89a"));
}

// Copies the files already under bitmap_loader_fuzz, so it must run after bitmap_seeds, as main
// does. The copies bypass corpus and rely on the Corpus constructor having created
// image_file_fuzz; directory_iterator throws if the bitmap directory is absent.
void image_file_seeds(Corpus corpus, const std::filesystem::path& root)
{
    // Every plain bitmap seed too: the entry point hands those to the bitmap loader.
    for (const auto& entry : std::filesystem::directory_iterator(root / "bitmap_loader_fuzz")) {
        std::filesystem::copy_file(entry.path(), root / "image_file_fuzz" / entry.path().filename(),
                                   std::filesystem::copy_options::overwrite_existing);
    }
    png_seeds(corpus);
    tiff_seeds(corpus);
    netpbm_seeds(corpus);
    other_bitmap_seeds(corpus);
}

// Stored rows (bottom-up, padded) of a width x height picture given top-down.
Bytes stored_rows(int width, int height, const std::vector<std::uint8_t>& top_down)
{
    // Top-down row y lands at stored row height-1-y, and zeros fill each row's padding past its
    // width. For example, with height 17, picture row 0 becomes stored row 16.
    const int stride = t::padded(width);
    Bytes rows(static_cast<std::size_t>(stride) * height, 0);
    for (int y = 0; y < height; ++y) {
        std::copy_n(top_down.begin() + static_cast<std::ptrdiff_t>(y) * width, width,
                    rows.begin() + static_cast<std::ptrdiff_t>(height - 1 - y) * stride);
    }
    return rows;
}

// Row-major width x height pixels from value(x, y), top row first, as stored_rows expects.
std::vector<std::uint8_t> picture(int width, int height, auto&& value)
{
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) * height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) pixels[static_cast<std::size_t>(y) * width + x] = value(x, y);
    return pixels;
}

// Synthetic finger impressions at sizes down to 24 x 20, patterns with no fingerprint structure,
// and inputs meant to be refused.
void enroll_seeds(Corpus corpus)
{
    using ridgewise::fuzz::enroll_input;
    // Synthetic fingers: real ridge flow, endings and bifurcations.
    for (const auto& [w, h] : std::vector<std::pair<int, int>>{{128, 128}, {96, 120}, {64, 48}, {24, 20}}) {
        const auto master = ridgewise::synth::master_of_finger(7, 0, w, h);
        // Two impressions of one master per size, all built from seed 7 and finger 0.
        for (int impression = 0; impression < 2; ++impression) {
            const auto print = ridgewise::synth::impression_of_finger(master, 7, 0, impression, w, h);
            corpus.add(
                "finger-" + std::to_string(w) + "x" + std::to_string(h) + "-" + std::to_string(impression),
                enroll_input(w, h, stored_rows(w, h, print.pixels)));
        }
    }
    const auto stripes = [](int period) {
        return [period](int x, int y) {
            // Diagonal stripes: dark (20) in the first half of each period along x and light (230)
            // in the rest, shifting one pixel every third row. With period 8 and y = 0, x 0..3 is
            // dark and 4..7 light.
            return static_cast<std::uint8_t>((x + y / 3) % period < period / 2 ? 20 : 230);
        };
    };
    corpus.add("stripes-64", enroll_input(64, 64, stored_rows(64, 64, picture(64, 64, stripes(8)))));
    corpus.add("stripes-17", enroll_input(17, 17, stored_rows(17, 17, picture(17, 17, stripes(6)))));
    // Rings around (40, 40) that alternate every 40 units of squared radius, so each ring is
    // thinner than the one inside it.
    corpus.add("rings-80", enroll_input(80, 80, stored_rows(80, 80, picture(80, 80, [](int x, int y) {
                                                                const int r2 =
                                                                    (x - 40) * (x - 40) + (y - 40) * (y - 40);
                                                                return static_cast<std::uint8_t>(
                                                                    (r2 / 40) % 2 ? 30 : 220);
                                                            }))));
    // The low byte of a shifted mix of x and y, so neighbouring pixels vary without a ridge
    // pattern.
    corpus.add("noise-40", enroll_input(40, 40, stored_rows(40, 40, picture(40, 40, [](int x, int y) {
                                                                return static_cast<std::uint8_t>(
                                                                    (x * 7919 + y * 104729) >> 3);
                                                            }))));
    // Width 32 needs no padding, so 32*32 bytes is exactly the stored size of a flat grey image.
    corpus.add("flat-32", enroll_input(32, 32, Bytes(32 * 32, 128)));
    // Width 7 pads to 8, so 8*7 bytes fill all stored rows of the 7 x 7 bitmap.
    corpus.add("too-small-7", enroll_input(7, 7, Bytes(8 * 7, 90)));
    corpus.add("too-small-16", enroll_input(16, 30, Bytes(16 * 30, 90)));
    // Only the two size bytes, so every row loads as zero.
    corpus.add("no-pixels", enroll_input(50, 50, {}));
}

// All pairs but one have kWrapFields set; same-finger-raw repeats the moved pair with flags 0. The
// moved recipe changes pose, capture, jitter, lost and extra minutiae of the same finger. Other
// seeds cover another finger, very few minutiae, a crowded bifurcation-only print and an empty
// first template.
void match_seeds(Corpus corpus)
{
    using ridgewise::fuzz::kWrapFields;
    using ridgewise::fuzz::match_input;
    using ridgewise::testing::make_template;
    const t::PrintRecipe print{.finger = 3, .minutiae = 40};
    const t::PrintRecipe moved{
        .finger = 3, .minutiae = 40, .pose = {0.3, 12, -7}, .capture = 1, .jitter = 2, .lost = 4, .extra = 3};
    corpus.add("same-finger", match_input(kWrapFields, make_template(moved), make_template(print)));
    corpus.add("same-finger-raw", match_input(0, make_template(moved), make_template(print)));
    corpus.add("identical", match_input(kWrapFields, make_template(print), make_template(print)));
    corpus.add("other-finger",
               match_input(kWrapFields, make_template({.finger = 4, .minutiae = 35}), make_template(print)));
    corpus.add("few-minutiae",
               match_input(kWrapFields, make_template({.finger = 5, .minutiae = 6}),
                           make_template({.finger = 5, .minutiae = 6, .capture = 2, .jitter = 1})));
    const t::PrintRecipe crowded{
        .finger = 6, .minutiae = 200, .size = 400, .directions = 4, .bifurcations_only = true};
    corpus.add("crowded", match_input(kWrapFields, make_template(crowded), make_template(crowded)));
    corpus.add("empty", match_input(kWrapFields, {}, make_template(print)));
}

// Encoded templates, including one whose count is set to zero. The whole encoding is also cut to
// its header, into its entries, and to its first 8 bytes, and copied with byte 8 set to 2.
void template_file_seeds(Corpus corpus)
{
    const Bytes whole = ridgewise::encode_template(ridgewise::make_synthetic_template(1));
    corpus.add("finger-1", whole);
    corpus.add("finger-1-again", ridgewise::encode_template(ridgewise::make_synthetic_template(1, 1)));
    corpus.add("finger-2", ridgewise::encode_template(ridgewise::make_synthetic_template(2, 3)));
    ridgewise::StoredTemplate few = ridgewise::make_synthetic_template(3);
    few.store.count = 0;
    corpus.add("no-entries", ridgewise::encode_template(few));
    corpus.add("header-only", cut(whole, ridgewise::kTemplateHeaderBytes));
    corpus.add("cut-in-entries", cut(whole, ridgewise::kTemplateHeaderBytes + 45));
    Bytes version = whole;
    version[8] = 2;
    corpus.add("other-version", version);
    corpus.add("magic-only", cut(whole, 8));
}

// Elastic templates behind the flags byte: as bytes (0) and as fields to fold (1, 3: with flow).
void elastic_seeds(Corpus corpus)
{
    using ridgewise::testing::make_elastic_print;
    // Prefixes the flags byte for elastic_fuzz. 0 hands the rest to the decoder, bit 1 folds it
    // into template fields, and bit 2 adds flow while folding.
    const auto as = [](std::uint8_t flags, const ridgewise::ElasticTemplate& t) {
        return Bytes{flags} + ridgewise::encode_elastic_template(t);
    };
    const ridgewise::ElasticTemplate print = make_elastic_print({.finger = 3, .minutiae = 40});
    const ridgewise::ElasticTemplate moved = make_elastic_print({.finger = 3,
                                                                 .minutiae = 40,
                                                                 .angle = 0.4,
                                                                 .dx = 12,
                                                                 .dy = -9,
                                                                 .capture = 1,
                                                                 .jitter = 1.5,
                                                                 .lost = 4,
                                                                 .extra = 3});
    ridgewise::ElasticTemplate flowing = moved;
    // One flow cell per kFlowCell pixels, rounded up so a partial cell at the right or bottom edge
    // still gets one.
    flowing.flow_width = (flowing.width + ridgewise::kFlowCell - 1) / ridgewise::kFlowCell;
    flowing.flow_height = (flowing.height + ridgewise::kFlowCell - 1) / ridgewise::kFlowCell;
    // Columns 0..2 hold kNoFlow and the rest a direction index 0..15 that steps with x and every
    // second row.
    for (int y = 0; y < flowing.flow_height; ++y)
        for (int x = 0; x < flowing.flow_width; ++x)
            flowing.flow.push_back(x < 3 ? ridgewise::kNoFlow : static_cast<std::uint8_t>((x + y / 2) % 16));
    // Ridge counts (bytes of version 2) on each minutia's nearest links.
    ridgewise::ElasticTemplate counted = flowing;
    // For each minutia, links to its nearest kRidgeCountLinks others, each with a count of
    // distance/9 truncated; 40.5 pixels gives 4. With too few neighbours, self-links marked
    // kUnknownRidges fill the rest, so every minutia has exactly kRidgeCountLinks entries.
    const std::size_t n = counted.minutiae.size();
    for (std::size_t i = 0; i < n; ++i) {
        std::vector<std::pair<float, std::size_t>> near;
        for (std::size_t j = 0; j < n; ++j)
            if (j != i)
                near.push_back({std::hypot(counted.minutiae[j].x - counted.minutiae[i].x,
                                           counted.minutiae[j].y - counted.minutiae[i].y),
                                j});
        // Pairs sort by distance and then by index, so equal distances still give a fixed link
        // order.
        std::sort(near.begin(), near.end());
        for (std::size_t k = 0; k < ridgewise::kRidgeCountLinks; ++k)
            counted.ridge_counts.push_back(
                k < near.size()
                    ? ridgewise::ElasticRidgeCount{static_cast<std::uint16_t>(near[k].second),
                                                   static_cast<std::uint8_t>(near[k].first / 9)}
                    : ridgewise::ElasticRidgeCount{static_cast<std::uint16_t>(i), ridgewise::kUnknownRidges});
    }
    corpus.add("finger", as(0, print));
    corpus.add("same-finger-moved", as(0, moved));
    corpus.add("with-ridge-counts", as(0, counted));
    // With flags 3, the same encoded bytes reach the folding builder as raw fields, with flow.
    corpus.add("folded-with-ridge-counts", as(3, counted));
    corpus.add("with-flow", as(0, flowing));
    corpus.add("other-finger", as(0, make_elastic_print({.finger = 4, .minutiae = 30})));
    corpus.add("no-minutiae", as(0, ridgewise::testing::elastic_template(300, 200)));
    corpus.add("cut-in-minutiae", cut(as(0, print), 40));
    corpus.add("header-only", cut(as(0, print), 11));
    corpus.add("folded", as(1, moved));
    corpus.add("folded-with-flow", as(3, flowing));
}

// Hand-made records, one with every kind of extended data, and their usual breakages.
void record_seeds(Corpus corpus, ridgewise::RecordFormat format)
{
    namespace t = ridgewise::testing;
    // The cut points differ by two bytes between the formats, ANSI's being the larger.
    const bool ansi = format == ridgewise::RecordFormat::ansi;
    const Bytes whole = ansi ? t::hand_made_ansi() : t::hand_made_iso();
    corpus.add("hand-made", whole);
    ridgewise::MinutiaeRecord record = t::hand_made_record(format);
    // A second view copied from the first, given view number 1 and two extended blocks, one of
    // kRidgeCountAreaType and one of type 2. The record thus has several views and several kinds
    // of extended data.
    ridgewise::FingerView second = record.views[0];
    second.view_number = 1;
    second.extended = {{ridgewise::kRidgeCountAreaType, {1, 1, 2, 4}}, {2, {0x41, 0, 10, 0, 20, 7}}};
    record.views.push_back(second);
    corpus.add("two-views-extended", ridgewise::encode_minutiae_record(record));
    corpus.add("header-only", cut(whole, ansi ? 26 : 24));
    corpus.add("cut-in-minutiae", cut(whole, ansi ? 35 : 33));
    corpus.add("magic-only", cut(whole, 4));
}

}  // namespace

// The whole file as bytes, read in binary mode.
Bytes file_bytes(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Galleries as the program writes them, and with what a hostile file may plant.
void gallery_seeds(Corpus corpus)
{
    const t::ScratchDir dir;
    // Enrolls the given number of synthetic templates into name.db, then runs any planted SQL
    // through SQLite directly. The inner block ends the Gallery's lifetime before SQLite opens the
    // file.
    const auto gallery = [&](const std::string& name, int templates, const char* planted) {
        const std::string path = (dir.path() / (name + ".db")).string();
        {
            ridgewise::Gallery g(path, ridgewise::Gallery::OpenMode::create);
            for (int i = 0; i < templates; ++i)
                g.enroll("person " + std::to_string(i), ridgewise::make_synthetic_template(i + 1), false);
        }
        if (planted) {
            sqlite3* db = nullptr;
            sqlite3_open(path.c_str(), &db);
            sqlite3_exec(db, planted, nullptr, nullptr, nullptr);
            sqlite3_close(db);
        }
        corpus.add(name, file_bytes(path));
    };
    gallery("empty", 0, nullptr);
    gallery("two", 2, nullptr);
    // Each planted change goes into a one-template gallery: a trigger, a view, an id stored as
    // text, a replaced template blob, and WAL journal mode.
    gallery("trigger", 1,
            "CREATE TRIGGER t AFTER INSERT ON templates BEGIN "
            "UPDATE templates SET template = x'00' WHERE id = new.id; END");
    gallery("view", 1, "CREATE VIEW v AS SELECT id FROM templates");
    gallery("odd-id", 1, "UPDATE templates SET id = CAST(X'78FF' AS TEXT)");
    gallery("damaged-template", 1, "UPDATE templates SET template = x'89525754'");
    gallery("wal", 1, "PRAGMA journal_mode = WAL");
    // A print enrolled from a minutiae record: an empty neighbour template beside its elastic one.
    const std::string path = (dir.path() / "from-record.db").string();
    {
        // A stored template with has_neighbour false and only an elastic print, whose sides it
        // copies. It sits beside one enrolled from an image, so the gallery mixes both kinds.
        ridgewise::StoredTemplate record;
        record.has_neighbour = false;
        record.elastic = ridgewise::testing::make_elastic_print({.finger = 2, .minutiae = 30});
        record.width = record.elastic->width;
        record.height = record.elastic->height;
        ridgewise::Gallery g(path, ridgewise::Gallery::OpenMode::create);
        g.enroll("record", record, false);
        g.enroll("image", ridgewise::make_synthetic_template(3), false);
    }
    corpus.add("from-record", file_bytes(path));
}

// Each seed joins its pieces with byte 0x1f; one carries bytes that are not valid UTF-8, and one
// carries control characters.
void json_seeds(Corpus corpus)
{
    // The literal is split after \x1f because a hex escape would otherwise swallow the following
    // letters.
    corpus.add("plain", text("prints/101_1.bmp\x1f"
                             "alice"));
    corpus.add("bad-bytes", text("x\xff\x1f"
                                 "caf\xc3\xa9\x1f\xc3\x1f\xed\xa0\x80"));
    // The length 8 keeps the embedded \0, where the char* constructor would stop at it.
    corpus.add("controls", text(std::string("a\0b\x1f\t\n\\\"", 8)));
}

// Every target's directory is created under DIR. bitmap_seeds must come before image_file_seeds,
// which copies its files.
int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: fuzz_seeds DIR\n");
        return 2;
    }
    const std::filesystem::path root = argv[1];
    bitmap_seeds(Corpus(root, "bitmap_loader_fuzz"));
    image_file_seeds(Corpus(root, "image_file_fuzz"), root);
    enroll_seeds(Corpus(root, "enroll_fuzz"));
    match_seeds(Corpus(root, "match_fuzz"));
    template_file_seeds(Corpus(root, "template_file_fuzz"));
    elastic_seeds(Corpus(root, "elastic_fuzz"));
    record_seeds(Corpus(root, "iso_record_fuzz"), ridgewise::RecordFormat::iso);
    record_seeds(Corpus(root, "ansi_record_fuzz"), ridgewise::RecordFormat::ansi);
    gallery_seeds(Corpus(root, "gallery_fuzz"));
    json_seeds(Corpus(root, "json_fuzz"));
    return 0;
}
