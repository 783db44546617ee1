// Matches per second of two realistic templates: about 50 minutiae each, the
// second a moved, jittered capture of the same finger.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "match/match_score.h"
#include "match/neighbour_template.h"

namespace ridgewise {
namespace {

constexpr int kSize = 300;

struct Capture {
    double angle;
    double dx;
    double dy;
    unsigned noise;
};

// Ring-shaped ridges and 55 random minutiae of one finger, seen under a rigid motion.
TestedStore capture_template(const Capture& capture)
{
    const double c = std::cos(capture.angle), s = std::sin(capture.angle), centre = kSize / 2.0;
    std::vector<std::uint8_t> image(static_cast<std::size_t>(kSize) * kSize, 255);
    for (int y = 0; y < kSize; ++y) {
        for (int x = 0; x < kSize; ++x) {
            const double px = x - capture.dx - centre, py = y - capture.dy - centre;
            const double u = centre + px * c + py * s, v = centre - px * s + py * c;
            if (std::fmod(std::hypot(u - 140.0, v - 130.0), 9.0) < 4.0)
                image[static_cast<std::size_t>(y) * kSize + x] = 0;
        }
    }
    std::mt19937 finger(7);
    std::mt19937 noise(capture.noise);
    std::uniform_int_distribution<int> coordinate(30, kSize - 31), direction(0, 31), type(0, 1), shake(-2, 2);
    const int turn = static_cast<int>(std::lround(capture.angle / (3.141592653589793 / 16.0)));
    MinutiaList list;
    list.create();
    for (int i = 0; i < 55; ++i) {
        const double u = coordinate(finger), v = coordinate(finger);
        Minutia m;
        m.direction = ((direction(finger) + turn) % 32 + 32) % 32;
        m.type = type(finger);
        if (noise() % 10 == 0) continue;  // lost in this capture
        m.x = m.edge_x =
            static_cast<int>(std::lround(centre + (u - centre) * c - (v - centre) * s + capture.dx)) +
            shake(noise);
        m.y = m.edge_y =
            static_cast<int>(std::lround(centre + (u - centre) * s + (v - centre) * c + capture.dy)) +
            shake(noise);
        list.append(m);
    }
    TestedStore store;
    build_tested_template(list, image, kSize, kSize, store);
    return store;
}

struct Pair {
    TestedStore tested = capture_template({0.0, 0.0, 0.0, 1});
    EnrolledStore enrolled;
    Pair() { enroll_tested_template(capture_template({0.2, 12.0, -9.0, 2}), enrolled); }
};

const Pair& realistic_pair()
{
    static const Pair pair;
    return pair;
}

// Both templates prepared once, as 1:N identification does.
void BM_MatchPreparedTemplates(benchmark::State& state)
{
    const Pair& pair = realistic_pair();
    PreparedTemplate tested, enrolled;
    prepare_template(pair.tested, tested);
    prepare_template(pair.enrolled, enrolled);
    int score = 0;
    for (auto _ : state) {
        score = match_templates(tested, enrolled);
        benchmark::DoNotOptimize(score);
    }
    state.counters["score"] = score;
    state.counters["entries"] = pair.tested.count;
    state.counters["matches/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_MatchPreparedTemplates);

// The plain store-to-store call, preparing both templates every time.
void BM_MatchStores(benchmark::State& state)
{
    const Pair& pair = realistic_pair();
    int score = 0;
    for (auto _ : state) {
        score = match_templates(pair.tested, pair.enrolled);
        benchmark::DoNotOptimize(score);
    }
    state.counters["score"] = score;
    state.counters["matches/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_MatchStores);

// An unrelated finger: most of the time goes into the candidate stage.
void BM_MatchUnrelated(benchmark::State& state)
{
    const Pair& pair = realistic_pair();
    // The tested capture with every direction scrambled: it shares no
    // consistent neighbourhood with the enrolled one.
    TestedStore other = pair.tested;
    for (int i = 0; i < other.count; ++i) {
        TemplateEntry& entry = other.entries[static_cast<std::size_t>(i)];
        entry.direction = (entry.direction * 7 + 3) % 32;
    }
    PreparedTemplate tested, enrolled;
    prepare_template(other, tested);
    prepare_template(pair.enrolled, enrolled);
    int score = 0;
    for (auto _ : state) {
        score = match_templates(tested, enrolled);
        benchmark::DoNotOptimize(score);
    }
    state.counters["score"] = score;
    state.counters["matches/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_MatchUnrelated);

}  // namespace
}  // namespace ridgewise
