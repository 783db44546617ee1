// Bounded work: Enroll of a bitmap at the loader's limit (64 megapixels), from
// the file to the template, in time and peak memory. Run one benchmark per
// process for a meaningful peak: --benchmark_filter=EnrollLargest/8192.
#include <sys/resource.h>

#include <benchmark/benchmark.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "image/bitmap.h"
#include "image/bitmap_writer.h"
#include "synth/finger_set.h"
#include "workflow/session.h"
#include "workflow/user_interface.h"

namespace {

using namespace ridgewise;

class SilentUi : public UserInterface {
  public:
    std::string path;
    std::optional<std::string> choose_file(std::string_view) override { return path; }
    void show_message(std::string_view, std::string_view, MessageIcon) override {}
    void begin_wait_cursor() override {}
    void end_wait_cursor() override {}
    void request_repaint(bool) override {}
    void repaint_now() override {}
    void set_scroll_size(int, int) override {}
};

// One synthetic print tiled over the whole picture: ridges, endings and
// bifurcations everywhere, plus the seams between tiles, so that every stage
// of the detector and the template's 200-entry cap meet far more work than a
// real print brings.
std::vector<std::uint8_t> tiled_prints(int width, int height)
{
    constexpr int kTile = 512;
    const auto master = synth::master_of_finger(11, 0, kTile, kTile);
    const auto print = synth::impression_of_finger(master, 11, 0, 0, kTile, kTile);
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                   static_cast<std::size_t>(x)] = print.pixels[static_cast<std::size_t>(y % kTile) * kTile +
                                                               static_cast<std::size_t>(x % kTile)];
        }
    }
    return pixels;
}

double peak_rss_megabytes()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;  // kilobytes on Linux
}

void BM_EnrollLargest(benchmark::State& state)
{
    const auto width = static_cast<int>(state.range(0));
    const auto height = static_cast<int>(kMaxBitmapPixels / padded_row_width(width));
    const std::filesystem::path file = std::filesystem::temp_directory_path() /
                                       ("ridgewise-bench-largest-" + std::to_string(width) + ".bmp");
    write_bitmap_file_top_down(file, width, height, tiled_prints(width, height));

    SilentUi ui;
    ui.path = file.string();
    int minutiae = 0;
    int entries = 0;
    for (auto _ : state) {
        Session session(ui);
        if (!session.on_enroll()) state.SkipWithError("Enroll of the largest bitmap failed");
        minutiae = static_cast<int>(session.minutiae().size());
        entries = session.enrolled_store().count;
    }
    std::filesystem::remove(file);
    state.counters["megapixels"] = static_cast<double>(width) * height / (1024.0 * 1024.0);
    state.counters["minutiae"] = minutiae;
    state.counters["template_entries"] = entries;
    state.counters["peak_rss_MB"] = peak_rss_megabytes();
}
// The square at the limit, and the longest side the loader accepts at it.
BENCHMARK(BM_EnrollLargest)->Arg(8192)->Arg(32768)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
