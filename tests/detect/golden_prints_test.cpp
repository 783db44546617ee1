// Pins the detector's complete output on every shared sample print: the
// minutiae, the binarized image and each of the four block maps, one line of
// hashes per print in golden_prints.txt. Speed work must leave every line as it
// is. When a change is meant to alter results, RIDGEWISE_WRITE_GOLDEN=1 writes
// the file anew from the present detector.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "detect/find_minutiae.h"
#include "detect_fixtures.h"

namespace ridgewise {
namespace {

using testing::GreyImage;

std::uint64_t fnv(std::uint64_t h, std::int64_t v)
{
    for (int i = 0; i < 8; ++i) {
        h ^= (static_cast<std::uint64_t>(v) >> (8 * i)) & 0xff;
        h *= 1099511628211ull;
    }
    return h;
}

constexpr std::uint64_t kFnvStart = 1469598103934665603ull;

std::uint64_t hash_ints(const std::vector<int>& values)
{
    std::uint64_t h = kFnvStart;
    for (const int v : values) h = fnv(h, v);
    return h;
}

// One line: count and hashes of minutiae, binarized image, direction,
// low-contrast, low-flow and high-curvature maps.
std::string golden_line(const DetectorOutput& out)
{
    std::uint64_t minutiae = kFnvStart;
    for (const Minutia& m : out.minutiae.items()) {
        for (const int v : {m.x, m.y, m.edge_x, m.edge_y, m.direction, m.type, m.appearing, m.pattern_index})
            minutiae = fnv(minutiae, v);
        minutiae = fnv(minutiae, std::llround(m.reliability * 1000));
    }
    std::uint64_t binarized = kFnvStart;
    for (const std::uint8_t b : out.binarized) binarized = fnv(binarized, b);
    std::ostringstream line;
    line << out.minutiae.count() << std::hex;
    for (const std::uint64_t h :
         {minutiae, binarized, hash_ints(out.maps.direction), hash_ints(out.maps.low_contrast),
          hash_ints(out.maps.low_flow), hash_ints(out.maps.high_curvature)})
        line << ' ' << h;
    return line.str();
}

std::filesystem::path golden_file()
{
    return std::filesystem::path(RIDGEWISE_SOURCE_DIR) / "tests" / "detect" / "golden_prints.txt";
}

// "set/name" -> hashes.
std::map<std::string, std::string> read_golden()
{
    std::map<std::string, std::string> lines;
    std::ifstream file(golden_file());
    std::string name, rest;
    while (file >> name && std::getline(file >> std::ws, rest)) lines[name] = rest;
    return lines;
}

TEST(GoldenPrints, EverySharedPrintKeepsItsOutput)
{
    const auto paths = testing::sample_bitmaps();
    if (paths.empty()) {
        GTEST_SKIP() << "no shared sample prints";
    }
    const bool write = std::getenv("RIDGEWISE_WRITE_GOLDEN") != nullptr;
    const auto golden = read_golden();
    if (!write) {
        ASSERT_EQ(golden.size(), paths.size()) << "golden file " << golden_file();
    }

    std::ostringstream fresh;
    for (const auto& path : paths) {
        const std::string name =
            path.parent_path().parent_path().filename().string() + "/" + path.stem().string();
        GreyImage image;
        ASSERT_TRUE(testing::read_sample_bitmap(path, image)) << path;
        DetectorOutput out;
        ASSERT_EQ(find_minutiae(out, image.pixels, image.width, image.height), 0) << name;
        const std::string line = golden_line(out);
        fresh << name << ' ' << line << '\n';
        if (write) continue;
        const auto it = golden.find(name);
        ASSERT_NE(it, golden.end()) << name;
        EXPECT_EQ(line, it->second) << name;
    }
    if (write) {
        std::ofstream(golden_file()) << fresh.str();
        GTEST_SKIP() << "wrote " << golden_file();
    }
}

}  // namespace
}  // namespace ridgewise
