// Every ordered pair of a set of elastic templates scored, summed up in one
// checksum, so that speed work on the matcher can show it changed no score:
//
//   elastic_scores cache OUT_DIR FILE...   images or minutiae records to OUT_DIR/NAME.rwe
//   elastic_scores score DIR...            checksums of every ordered pair of each DIR's .rwe
//   elastic_scores time DIR                CPU time per comparison, the best of 5 passes over DIR
//
// `score` also prints a checksum of the paired minutiae (elastic_match) and
// checks symmetry. Run it under callgrind with
// --toggle-collect='ridgewise::elastic_score*' to count instructions per comparison.
#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "elastic/elastic_matcher.h"
#include "eval/evaluation.h"
#include "interchange/record_file.h"
#include "interchange/record_template.h"

namespace {

using namespace ridgewise;
namespace fs = std::filesystem;

// Running hash over every value mixed in, in order. A changed score bit or a changed visiting
// order changes h, unless two inputs happen to collide.
struct Checksum {
    std::uint64_t h = 1469598103934665603ull;  // FNV-1a over 64-bit words
    // Feeds the eight bytes of v low byte first: each is XORed into h, then h is multiplied by the
    // FNV multiplier.
    void mix(std::uint64_t v)
    {
        for (int b = 0; b < 8; ++b) {
            h ^= (v >> (8 * b)) & 0xFF;
            h *= 1099511628211ull;
        }
    }
};

// Reads a minutiae record file through view_template, and any other path through the image
// extractor. On failure the message goes to stderr and the result is false, so the caller skips
// that file and out is not used.
bool template_of(const std::string& path, ElasticTemplate& out)
{
    if (is_minutiae_record_file(path)) {
        MinutiaeRecord record;
        std::string error = read_minutiae_record_file(path, record);
        if (error.empty()) error = view_template(record, 1, path, out);
        if (!error.empty()) std::fprintf(stderr, "%s\n", error.c_str());
        return error.empty();
    }
    // Built once, on the first image path, and reused for every later image.
    static const TemplateExtractor extract = pipeline_extractor();
    ExtractedPrint print = extract(path);
    if (!print.error.empty()) {
        std::fprintf(stderr, "%s: %s\n", path.c_str(), print.error.c_str());
        return false;
    }
    out = std::move(print.elastic);
    return true;
}

// Writes each readable FILE as OUT_DIR/stem.rwe. Unreadable files are skipped after their message.
// Files sharing a stem write the same name, so the last one given is what remains.
int cache(const fs::path& out, int argc, char** argv)
{
    fs::create_directories(out);
    for (int i = 0; i < argc; ++i) {
        ElasticTemplate t;
        if (!template_of(argv[i], t)) continue;
        const std::vector<std::uint8_t> bytes = encode_elastic_template(t);
        std::ofstream file(out / (fs::path(argv[i]).stem().string() + ".rwe"), std::ios::binary);
        file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    return 0;
}

// Sorting the names gives templates the same indices however the directory lists them, which fixes
// the pair order and so the checksums. A file that fails to decode ends the process with status 1
// rather than scoring a partial set.
std::vector<std::unique_ptr<PreparedElastic>> load_prepared(const fs::path& dir)
{
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(dir))
        if (entry.path().extension() == ".rwe") files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    std::vector<std::unique_ptr<PreparedElastic>> prepared;
    for (const fs::path& f : files) {
        std::ifstream file(f, std::ios::binary);
        const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(file), {}};
        ElasticTemplate t;
        if (const std::string error = decode_elastic_template(bytes, f.string(), t); !error.empty()) {
            std::fprintf(stderr, "%s\n", error.c_str());
            std::exit(1);
        }
        prepared.push_back(std::make_unique<PreparedElastic>(prepare_elastic(t)));
    }
    return prepared;
}

// CPU time of this thread alone, so time spent waiting or in other processes does not count toward
// the per-comparison figure.
double cpu_seconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

// Each pass scores every ordered pair with i != j, m*(m-1) comparisons; for example 100 templates
// give 9900. The fastest of five passes is kept. Summing the scores into sink and printing it
// keeps the results in use.
int time(const fs::path& dir)
{
    const auto prepared = load_prepared(dir);
    const std::size_t m = prepared.size();
    double best = 1e9, sink = 0;
    for (int pass = 0; pass < 5; ++pass) {
        const double start = cpu_seconds();
        for (std::size_t i = 0; i < m; ++i)
            for (std::size_t j = 0; j < m; ++j)
                if (i != j) sink += elastic_score(*prepared[i], *prepared[j]);
        best = std::min(best, (cpu_seconds() - start) / static_cast<double>(m * (m - 1)));
    }
    std::printf("%.2f us per comparison (%.0f per second; checksum %g)\n", best * 1e6, 1.0 / best, sink);
    return 0;
}

// For each DIR, scores every ordered pair once into score_of, at row i and column j. Each score's
// exact bit pattern goes into both the directory's checksum and the overall one, so even a
// last-bit change shows. Returns 1 if any pair fails the symmetry check.
int score(int argc, char** argv)
{
    Checksum all_scores, all_pairs;
    std::size_t all = 0;
    bool symmetric = true;
    for (int d = 0; d < argc; ++d) {
        const auto prepared = load_prepared(argv[d]);
        Checksum scores, pairs;
        std::size_t n = 0;
        const std::size_t m = prepared.size();
        std::vector<double> score_of(m * m);
        for (std::size_t i = 0; i < m; ++i) {
            for (std::size_t j = 0; j < m; ++j) {
                if (i == j) continue;
                const double s = elastic_score(*prepared[i], *prepared[j]);
                score_of[i * m + j] = s;
                scores.mix(std::bit_cast<std::uint64_t>(s));
                all_scores.mix(std::bit_cast<std::uint64_t>(s));
                ++n;
            }
        }
        // Outside the scored loop, so that callgrind's toggle sees elastic_score alone.
        for (std::size_t i = 0; i < m; ++i) {
            for (std::size_t j = i + 1; j < m; ++j) {
                const ElasticResult r = elastic_match(*prepared[i], *prepared[j]);
                // A pair stays symmetric only when elastic_match's score equals both
                // elastic_score(i, j) and elastic_score(j, i) exactly. One failure clears the flag
                // for every later directory too.
                symmetric = symmetric && r.score == score_of[i * m + j] && r.score == score_of[j * m + i];
                for (const ElasticPair& p : r.pairs) {
                    // Probe index in the high 32 bits and candidate in the low 32, so the pairs
                    // (1, 2) and (2, 1) hash differently.
                    const auto v =
                        static_cast<std::uint64_t>(p.probe) << 32 | static_cast<std::uint32_t>(p.candidate);
                    pairs.mix(v);
                    all_pairs.mix(v);
                }
            }
        }
        all += n;
        std::printf("%s: %zu templates, %zu ordered pairs, scores %016llx, pairs %016llx\n", argv[d],
                    prepared.size(), n, static_cast<unsigned long long>(scores.h),
                    static_cast<unsigned long long>(pairs.h));
    }
    std::printf("all: %zu ordered pairs, scores %016llx, pairs %016llx, %s\n", all,
                static_cast<unsigned long long>(all_scores.h), static_cast<unsigned long long>(all_pairs.h),
                symmetric ? "symmetric" : "NOT SYMMETRIC");
    return symmetric ? 0 : 1;
}

}  // namespace

// Dispatches on argv[1]. cache needs an OUT_DIR, and time exactly one DIR. score accepts zero DIRs
// and then prints only the all line. Any other mode prints usage and returns 2.
int main(int argc, char** argv)
{
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "cache" && argc > 2) return cache(argv[2], argc - 3, argv + 3);
    if (mode == "score") return score(argc - 2, argv + 2);
    if (mode == "time" && argc == 3) return time(argv[2]);
    std::fprintf(stderr, "usage: elastic_scores cache OUT_DIR FILE... | score DIR... | time DIR\n");
    return 2;
}
