/*
 * Lists a directory's prints and derives the comparison pairs of an evaluation from that list.
 * Only files whose extension is known and whose stem parses as FINGER_IMPRESSION are kept. They
 * are sorted so that each finger's images form one run in ascending impression order.
 * comparison_pairs relies on that sorted order: runs give the genuine pairs, and the first index
 * of each run gives the first-impression impostors.
 */
#include "eval/image_set.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <filesystem>
#include <system_error>

namespace ridgewise {

namespace {

// Extensions of the files the image loader reads, and of finger minutiae records.
bool is_image_file_name(const std::filesystem::path& path)
{
    // The extension is lowercased first, so "101_1.BMP" matches ".bmp".
    std::string ext = path.extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    for (const char* known :
         {".bmp", ".png", ".tif", ".tiff", ".pgm", ".ppm", ".pnm", ".pbm", ".iso", ".ansi", ".fmr"})
        if (ext == known) return true;
    return false;
}

// True only for a non-empty string of ASCII digits.
bool is_number(const std::string& text)
{
    return !text.empty() &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// FINGER_IMPRESSION with a positive impression number.
bool parse_print_name(const std::string& stem, std::string& finger, int& impression)
{
    // Cuts at the last underscore, so the finger may itself contain underscores: "left_thumb_3"
    // gives finger "left_thumb" and impression 3. A stem starting with "_" is refused because its
    // finger would be empty.
    const auto cut = stem.rfind('_');
    if (cut == std::string::npos || cut == 0) return false;
    const std::string number = stem.substr(cut + 1);
    // At most six digits always fit in an int, so from_chars cannot overflow here; "0" and "000"
    // parse to 0 and are then refused.
    if (!is_number(number) || number.size() > 6) return false;
    std::from_chars(number.data(), number.data() + number.size(), impression);
    if (impression <= 0) return false;
    finger = stem.substr(0, cut);
    return true;
}

// Numeric names compare by value after stripping leading zeros, first by length and then by
// digits, so "9" sorts before "10". Names equal as numbers, such as "007" and "7", fall through to
// the plain string order.
bool finger_before(const std::string& a, const std::string& b)
{
    if (is_number(a) && is_number(b)) {
        const auto strip = [](const std::string& s) {
            const auto first = s.find_first_not_of('0');
            // An all-zero name strips to empty, so "0" and "00" compare as equal values.
            return first == std::string::npos ? std::string() : s.substr(first);
        };
        const std::string x = strip(a), y = strip(b);
        if (x.size() != y.size()) return x.size() < y.size();
        if (x != y) return x < y;
    }
    return a < b;
}

}  // namespace

// The result is built in a local set and moved into `set` only on success, so on any error the
// caller's set is left untouched.
std::string list_image_set(const std::string& dir, ImageSet& set)
{
    std::error_code error;
    if (!std::filesystem::is_directory(dir, error)) return "Not a directory: " + dir;
    std::filesystem::directory_iterator it(dir, error);
    if (error) return "Cannot read the directory " + dir + ": " + error.message();
    ImageSet found;
    // The non-throwing increment is used, so a read error during iteration ends the loop and is
    // reported below instead of throwing.
    for (; it != std::filesystem::directory_iterator(); it.increment(error)) {
        if (error) return "Cannot read the directory " + dir + ": " + error.message();
        // Directories and other non-regular entries are skipped without being counted as ignored
        // files.
        if (!it->is_regular_file(error)) continue;
        const std::filesystem::path& path = it->path();
        SetImage image;
        if (!is_image_file_name(path) ||
            !parse_print_name(path.stem().string(), image.finger, image.impression)) {
            ++found.ignored_files;
            continue;
        }
        image.path = path.string();
        image.name = path.filename().string();
        found.images.push_back(std::move(image));
    }
    if (error) return "Cannot read the directory " + dir + ": " + error.message();
    if (found.images.empty()) return "No prints named FINGER_IMPRESSION (e.g. 101_1.bmp) in " + dir;
    // Sorting by finger, then impression, then file name puts duplicate impressions next to each
    // other, which the check below needs.
    std::sort(found.images.begin(), found.images.end(), [](const SetImage& a, const SetImage& b) {
        if (a.finger != b.finger) return finger_before(a.finger, b.finger);
        if (a.impression != b.impression) return a.impression < b.impression;
        return a.name < b.name;
    });
    // A repeated finger and impression, such as 101_1.bmp beside 101_1.png, is an error rather
    // than two images of the same impression.
    for (std::size_t i = 1; i < found.images.size(); ++i) {
        const SetImage& a = found.images[i - 1];
        const SetImage& b = found.images[i];
        if (a.finger == b.finger && a.impression == b.impression)
            return "Impression " + std::to_string(b.impression) + " of finger " + b.finger +
                   " is there twice: " + a.name + " and " + b.name;
    }
    set = std::move(found);
    return {};
}

std::vector<ComparisonPair> comparison_pairs(const ImageSet& set, ImpostorProtocol protocol)
{
    const auto& images = set.images;
    const std::size_t n = images.size();
    std::vector<ComparisonPair> pairs;
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t j = i + 1; j < n && images[j].finger == images[i].finger; ++j)
            pairs.push_back({i, j, true});
    // With 10 fingers of 8 impressions each, 80 images make 3160 pairs; 280 of them are genuine
    // and 2880 are impostor.
    if (protocol == ImpostorProtocol::all_pairs) {
        for (std::size_t i = 0; i < n; ++i)
            for (std::size_t j = i + 1; j < n; ++j)
                if (images[j].finger != images[i].finger) pairs.push_back({i, j, false});
        return pairs;
    }
    // The first index of each run is the finger's lowest impression. With 10 fingers this gives 45
    // impostor pairs.
    std::vector<std::size_t> firsts;
    for (std::size_t i = 0; i < n; ++i)
        if (i == 0 || images[i].finger != images[i - 1].finger) firsts.push_back(i);
    for (std::size_t a = 0; a < firsts.size(); ++a)
        for (std::size_t b = a + 1; b < firsts.size(); ++b) pairs.push_back({firsts[a], firsts[b], false});
    return pairs;
}

}  // namespace ridgewise
