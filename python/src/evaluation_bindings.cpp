// The pieces of `ridgewise-cli eval` that a distributed run spreads over
// workers (one image's template, a block of comparisons) and the report that
// joins their outcomes, computed by the same code as the command's.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <time.h>

#include "bindings.h"
#include "cli/json_output.h"
#include "eval/evaluation.h"
#include "eval/evaluation_report.h"
#include "image/detector.h"
#include "match/match_score.h"

namespace py = pybind11;

namespace ridgewise::python {

namespace {

using Clock = std::chrono::steady_clock;

// Wall-clock seconds since start, measured on the steady clock, which does not jump when the
// system time is changed.
double elapsed(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// CPU time used by the calling thread alone, in seconds, so a timing taken on one worker excludes
// work done by other threads.
double thread_cpu_seconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    // Example: tv_sec 2 and tv_nsec 500000000 give 2.5 seconds.
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// Maps the Python-facing name to an impostor protocol. Any other string raises ValueError, and
// evaluation_report_of calls this just for that check.
ImpostorProtocol protocol_named(const std::string& name)
{
    if (name == "first") return ImpostorProtocol::first_impressions;
    if (name == "all") return ImpostorProtocol::all_pairs;
    throw py::value_error("impostors must be \"first\" or \"all\"");
}

ImageSet list_set(const std::string& dir)
{
    ImageSet set;
    // list_image_set reports failure as non-empty text, which becomes ridgewise.Error with the
    // same message.
    if (std::string error = list_image_set(dir, set); !error.empty()) throw Error(error);
    return set;
}

// The protocol's pairs as three columns: enrolled and tested image indices, genuine.
py::tuple pairs(const ImageSet& set, const std::string& impostors)
{
    // The columns are filled in the order comparison_pairs returns, so row k of each array
    // describes the same pair.
    const std::vector<ComparisonPair> list = comparison_pairs(set, protocol_named(impostors));
    const auto n = static_cast<py::ssize_t>(list.size());
    // int64 indices match the dtype compare_for_evaluation and evaluation_report_of expect, so the
    // columns can be passed back to them unchanged.
    py::array_t<std::int64_t> enrolled(n), tested(n);
    py::array_t<bool> genuine(n);
    for (py::ssize_t k = 0; k < n; ++k) {
        const ComparisonPair& p = list[static_cast<std::size_t>(k)];
        enrolled.mutable_at(k) = static_cast<std::int64_t>(p.enrolled);
        tested.mutable_at(k) = static_cast<std::int64_t>(p.tested);
        genuine.mutable_at(k) = p.genuine;
    }
    return py::make_tuple(enrolled, tested, genuine);
}

// One image of an evaluation, as run_evaluation extracts it: (error, template
// bytes or None, entries, wall ms, CPU ms).
py::tuple extract_for_evaluation(const std::string& path)
{
    ExtractedPrint print;
    std::vector<std::uint8_t> bytes;
    double wall_ms = 0, cpu_ms = 0;
    {
        // The GIL is released for extraction, the preparation check and encoding, and no Python
        // object is touched inside this block.
        py::gil_scoped_release unlocked;
        const auto t0 = Clock::now();
        const double cpu0 = thread_cpu_seconds();
        print = extract_print_template(path, find_minutiae_detector());
        auto prepared = std::make_unique<PreparedTemplate>();
        // The template is prepared only to check it. A non-zero status turns a successful
        // extraction into a failed enrolment, so no bytes are produced for a template the matcher
        // would refuse.
        if (print.error.empty() && prepare_template(print.store, *prepared) != 0)
            print.error = "The template breaks the matcher's invariants.";
        if (print.error.empty()) {
            // Only the neighbour store and the image size are copied into the template encoded
            // here.
            StoredTemplate stored;
            stored.store = print.store;
            stored.width = print.width;
            stored.height = print.height;
            bytes = encode_template(stored);
        }
        // Seconds become milliseconds: 0.0125 s of CPU gives 12.5 ms.
        cpu_ms = (thread_cpu_seconds() - cpu0) * 1e3;
        wall_ms = elapsed(t0) * 1e3;
    }
    py::object encoded = py::none();
    // The Python bytes object is built only after the GIL is reacquired, because creating a Python
    // object needs it.
    if (print.error.empty()) encoded = py::bytes(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    // A failed image reports 0 entries and None for its bytes, so the None can go straight into
    // the template list of compare_for_evaluation.
    return py::make_tuple(print.error, encoded, print.error.empty() ? print.store.count : 0, wall_ms, cpu_ms);
}

// Scores of the pairs (enrolled[k], tested[k]) of templates given as template
// file bytes, None for an image that failed to enrol: (score, failed, wall us,
// CPU us) per pair, scored as run_evaluation scores them.
py::tuple compare_for_evaluation(const std::vector<std::optional<py::bytes>>& templates,
                                 const py::array_t<std::int64_t, py::array::c_style>& enrolled,
                                 const py::array_t<std::int64_t, py::array::c_style>& tested)
{
    // Row k of each index array forms pair k, so both must be one-dimensional and of equal length.
    if (enrolled.ndim() != 1 || tested.ndim() != 1 || enrolled.shape(0) != tested.shape(0))
        throw py::value_error("enrolled and tested must be 1-D arrays of one length");
    const auto n = enrolled.shape(0);
    // Every index is checked while the GIL is still held, so the block below can index views
    // without bounds checks and a bad index surfaces as IndexError.
    for (py::ssize_t k = 0; k < n; ++k)
        for (const std::int64_t index : {enrolled.at(k), tested.at(k)})
            if (index < 0 || static_cast<std::size_t>(index) >= templates.size())
                throw py::index_error("a pair names an image beyond the templates");
    // The views point into the Python bytes objects, which templates keeps alive for the whole
    // call. An empty view (None or empty bytes) later counts as a failed enrolment.
    std::vector<std::string_view> views(templates.size());
    for (std::size_t i = 0; i < templates.size(); ++i)
        if (templates[i]) views[i] = *templates[i];

    py::array_t<std::int32_t> scores(n);
    py::array_t<bool> failed(n);
    py::array_t<double> wall_us(n), cpu_us(n);
    // Raw pointers are taken while the GIL is held. The output arrays are fresh and contiguous,
    // and the inputs are C-contiguous, so element k is at offset k.
    const std::int64_t *e = enrolled.data(), *t = tested.data();
    std::int32_t* score = scores.mutable_data();
    bool* fail = failed.mutable_data();
    double *wall = wall_us.mutable_data(), *cpu = cpu_us.mutable_data();
    {
        py::gil_scoped_release unlocked;
        // Each template this block needs, decoded and prepared once.
        std::map<std::int64_t, std::unique_ptr<PreparedTemplate>> prepared;
        // Returns null for a failed enrolment. Otherwise it decodes and prepares the template on
        // first use and caches it by index, so an image that appears in many pairs is decoded once
        // per call. Bytes that do not decode, or a template that fails preparation, raise
        // TemplateError for the whole block.
        const auto get = [&](std::int64_t index) -> const PreparedTemplate* {
            const std::string_view bytes = views[static_cast<std::size_t>(index)];
            if (bytes.empty()) return nullptr;
            // operator[] inserts an empty slot the first time an index is seen, and the check
            // below fills it.
            auto& slot = prepared[index];
            if (!slot) {
                StoredTemplate stored;
                const std::string error =
                    decode_template({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()},
                                    "a template", stored);
                if (!error.empty()) throw TemplateError(error);
                slot = std::make_unique<PreparedTemplate>();
                if (prepare_template(stored.store, *slot) != 0) throw TemplateError("A template is invalid.");
            }
            return slot.get();
        };
        for (py::ssize_t k = 0; k < n; ++k) {
            const PreparedTemplate* a = get(e[k]);
            const PreparedTemplate* b = get(t[k]);
            // The outputs are zeroed first, so a failed pair reads score 0 with zero times.
            score[k] = 0;
            wall[k] = cpu[k] = 0.0;
            // A pair fails when either side has no template, and its matching is skipped.
            fail[k] = !a || !b;
            if (fail[k]) continue;
            const auto t0 = Clock::now();
            const double cpu0 = thread_cpu_seconds();
            // The tested template goes first and the enrolled one second, the same order
            // match_neighbour uses.
            const int s = match_templates(*b, *a);
            cpu[k] = (thread_cpu_seconds() - cpu0) * 1e6;
            wall[k] = elapsed(t0) * 1e6;
            // A negative raw score is clamped: -3 is reported as 0.
            score[k] = std::max(s, 0);  // as Verify reports it
        }
    }
    return py::make_tuple(scores, failed, wall_us, cpu_us);
}

// Fetches a named column as a one-dimensional C-contiguous array of T. forcecast converts other
// dtypes, for example int32 indices to int64. A missing column or a wrong length raises
// ValueError.
template <typename T>
auto column(const py::dict& columns, const char* name, py::ssize_t n)
{
    if (!columns.contains(name)) throw py::value_error(std::string("column ") + name + " is missing");
    auto array = columns[name].cast<py::array_t<T, py::array::c_style | py::array::forcecast>>();
    if (array.ndim() != 1 || array.shape(0) != n)
        throw py::value_error(std::string("column ") + name + " does not fit the comparisons");
    return array;
}

// The JSON report and the summary of `ridgewise-cli eval` for outcomes
// computed elsewhere. `images`: (error, entries, wall ms, CPU ms) per image of
// the set; `comparisons`: columns enrolled, tested, genuine, score, failed,
// wall_us, cpu_us. Returns (report JSON, summary, score table).
py::tuple evaluation_report_of(const ImageSet& set, const std::string& directory,
                               const std::string& impostors,
                               const std::vector<std::tuple<std::string, int, double, double>>& images,
                               const py::dict& comparisons, int threads, double extract_seconds,
                               double compare_seconds)
{
    // Called only for its check: an unknown protocol name raises ValueError before anything is
    // built.
    protocol_named(impostors);
    if (images.size() != set.images.size()) throw py::value_error("one outcome per image is needed");
    if (!comparisons.contains("score")) throw py::value_error("column score is missing");
    // The length of the score column sets n, and every other column must match it.
    const auto n = static_cast<py::ssize_t>(py::len(comparisons["score"]));
    const auto enrolled = column<std::int64_t>(comparisons, "enrolled", n);
    const auto tested = column<std::int64_t>(comparisons, "tested", n);
    const auto genuine = column<bool>(comparisons, "genuine", n);
    const auto score = column<std::int32_t>(comparisons, "score", n);
    const auto failed = column<bool>(comparisons, "failed", n);
    const auto wall_us = column<double>(comparisons, "wall_us", n);
    const auto cpu_us = column<double>(comparisons, "cpu_us", n);

    Evaluation eval;
    // Image outcomes keep the order of set.images, which the size check above makes line up. An
    // empty error marks a success.
    for (const auto& [error, entries, wall_ms, cpu_ms] : images)
        eval.images.push_back({error.empty(), error, entries, wall_ms, cpu_ms});
    for (py::ssize_t k = 0; k < n; ++k) {
        const ComparisonPair pair{static_cast<std::size_t>(enrolled.at(k)),
                                  static_cast<std::size_t>(tested.at(k)), genuine.at(k)};
        // The indices come from the caller, so they are checked against the set here. A negative
        // int64 becomes a huge size_t after the cast and fails the same test.
        if (pair.enrolled >= set.images.size() || pair.tested >= set.images.size())
            throw py::index_error("a comparison names an image beyond the set");
        eval.comparisons.push_back({pair, score.at(k), failed.at(k), wall_us.at(k), cpu_us.at(k)});
    }
    eval.extract_seconds = extract_seconds;
    eval.compare_seconds = compare_seconds;
    // The summary is computed on the assembled outcomes with kVerificationThreshold before
    // evaluation_report reads eval.
    summarise_evaluation(eval, kVerificationThreshold);

    const nlohmann::ordered_json report = evaluation_report({directory, impostors, threads}, set, eval);
    std::ostringstream summary, scores;
    // The text summary is written from the JSON report and the score table from the outcomes. The
    // JSON is indented by 2.
    write_evaluation_summary(summary, report);
    write_evaluation_scores(scores, set, eval);
    return py::make_tuple(cli::json_text(report, 2), summary.str(), scores.str());
}

}  // namespace

void bind_evaluation(py::module_& m)
{
    // list_set serves as the constructor, so ImageSet(directory) raises ridgewise.Error for a
    // directory that cannot be listed.
    py::class_<ImageSet>(m, "ImageSet", "The prints of a directory named FINGER_IMPRESSION.ext.")
        .def(py::init(&list_set), py::arg("directory"))
        .def_property_readonly("paths",
                               [](const ImageSet& s) {
                                   // Paths are copied out on each access, in the set's image
                                   // order, the order the pair indices refer to.
                                   std::vector<std::string> paths;
                                   for (const SetImage& image : s.images) paths.push_back(image.path);
                                   return paths;
                               })
        .def_property_readonly("names",
                               [](const ImageSet& s) {
                                   std::vector<std::string> names;
                                   for (const SetImage& image : s.images) names.push_back(image.name);
                                   return names;
                               })
        .def("__len__", [](const ImageSet& s) { return s.images.size(); })
        .def("pairs", &pairs, py::arg("impostors") = "first",
             "(enrolled, tested, genuine) arrays: genuine pairs first, then the impostor pairs");
    // These take and return only strings, bytes, numbers, tuples and arrays, so their results can
    // be passed between separate calls and workers.
    m.def("extract_for_evaluation", &extract_for_evaluation, py::arg("path"));
    m.def("compare_for_evaluation", &compare_for_evaluation, py::arg("templates"), py::arg("enrolled"),
          py::arg("tested"));
    m.def("evaluation_report", &evaluation_report_of, py::arg("image_set"), py::arg("directory"),
          py::arg("impostors"), py::arg("images"), py::arg("comparisons"), py::arg("threads"),
          py::arg("extract_seconds"), py::arg("compare_seconds"));
}

}  // namespace ridgewise::python
