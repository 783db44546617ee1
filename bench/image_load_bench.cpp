// Loading one shared print through each reader: the program's own bitmap
// loader, and the TIFF twin through the format dispatcher.
#include "image/bitmap.h"
#include "image/image_formats.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

namespace {

// An empty string marks a missing file; load_print skips the run when it gets one.
std::string shared_print(const char* folder, const char* name)
{
    const auto path = std::filesystem::path(RIDGEWISE_DATA_DIR) / "fvc2002_db1_b" / folder / name;
    return std::filesystem::exists(path) ? path.string() : std::string();
}

using PathLoader = ridgewise::LoadResult (*)(ridgewise::ImageRecord&, const std::string&);

// The loader is a template argument, so the same loop serves each reader; load_bitmap_file and
// load_image_file both fit the PathLoader signature.
template <PathLoader Load>
void load_print(benchmark::State& state, const std::string& path)
{
    if (path.empty()) {
        state.SkipWithError("shared images absent");
        return;
    }
    for (auto _ : state) {
        ridgewise::ImageRecord record;
        const ridgewise::LoadResult result = Load(record, path);
        benchmark::DoNotOptimize(record.pixels.data());
        // A failed load marks the run skipped with the loader's own message.
        if (!result.ok()) state.SkipWithError(result.message.c_str());
    }
}

void BM_LoadBitmapFile(benchmark::State& state)
{
    load_print<ridgewise::load_bitmap_file>(state, shared_print("bmp", "101_1.bmp"));
}
BENCHMARK(BM_LoadBitmapFile);

// The same bitmap file as BM_LoadBitmapFile, but read through load_image_file, so the two results
// compare the direct reader with the dispatcher.
void BM_LoadImageFileBitmap(benchmark::State& state)
{
    load_print<ridgewise::load_image_file>(state, shared_print("bmp", "101_1.bmp"));
}
BENCHMARK(BM_LoadImageFileBitmap);

void BM_LoadImageFileTiff(benchmark::State& state)
{
    load_print<ridgewise::load_image_file>(state, shared_print("tif", "101_1.tif"));
}
BENCHMARK(BM_LoadImageFileTiff);

}  // namespace
