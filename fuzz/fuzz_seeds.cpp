// Writes the seed corpus of every fuzz target into <dir>/<target>/: small
// valid inputs and the malformed shapes most worth mutating from.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "image/bmp_bytes.h"

namespace {

using ridgewise::testing::BmpSpec;
using ridgewise::testing::Bytes;
using ridgewise::testing::make_bmp;

class Corpus {
  public:
    Corpus(const std::filesystem::path& root, const std::string& target) : dir_(root / target)
    {
        std::filesystem::create_directories(dir_);
    }
    void add(const std::string& name, const Bytes& bytes)
    {
        std::ofstream out(dir_ / name, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }

  private:
    std::filesystem::path dir_;
};

Bytes cut(Bytes bytes, std::size_t size)
{
    bytes.resize(std::min(bytes.size(), size));
    return bytes;
}

void bitmap_seeds(Corpus corpus)
{
    corpus.add("empty", {});
    corpus.add("ten-bytes", cut(make_bmp({}), 10));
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
    corpus.add("more-data-than-pixels", make_bmp({.width = 2, .height = 2, .data = Bytes(64, 9)}));
    corpus.add("no-data-huge-sides", make_bmp({.width = 8192, .height = 8192, .data = Bytes{}}));
    corpus.add("side-over-limit", make_bmp({.width = 32769, .height = 1, .data = Bytes{}}));
    corpus.add("top-down", make_bmp({.width = 4, .height = -2, .data = Bytes(8, 1)}));
    corpus.add("zero-width", make_bmp({.width = 0, .height = 3, .data = Bytes{}}));
    corpus.add("no-signature", make_bmp({.signature = {'X', 'X'}}));
    corpus.add("four-bit", make_bmp({.width = 8, .height = 2, .bit_count = 4, .data = Bytes(8, 0x5A)}));
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: fuzz_seeds DIR\n");
        return 2;
    }
    const std::filesystem::path root = argv[1];
    bitmap_seeds(Corpus(root, "bitmap_loader_fuzz"));
    return 0;
}
