// Pieces shared by the gallery subcommands (enroll, identify, list, remove and
// verify --db).
#pragma once

#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include <functional>
#include <string>

#include "elastic/calibration.h"
#include "gallery/template_file.h"

namespace ridgewise::cli {

// Runs `body` and returns its exit code; a gallery, template or memory failure
// inside it is said on stderr and becomes kExitError.
int run_gallery_command(const std::function<int()>& body);

// Whether `id` can name a template; says why not on stderr.
bool usable_id(const std::string& id);

// How the elastic matcher decides: a calibrated score threshold.
struct ElasticDecision {
    double threshold = kElasticDefaultThreshold;
};

// --matcher neighbour|elastic, --threshold SCORE and --fmr RATE on `cmd`.
void add_matcher_options(CLI::App& cmd, std::string& matcher, ElasticDecision& decision);

// Whether `stored` has an elastic template; says why not on stderr, naming `source`.
bool has_elastic(const StoredTemplate& stored, const std::string& source);

// Prints `fields` with the elastic score, its FMR, the threshold and the
// verdict as JSON; the exit code of the verdict.
int report_elastic(nlohmann::ordered_json fields, double score, const ElasticDecision& decision);
// Whether `id` can name a new template: usable and valid UTF-8, as every name
// must be to reach JSON; says why not on stderr. Names stored by older
// versions are still found and removed by their bytes.
bool new_id_acceptable(const std::string& id);

// How many minutiae `stored` holds: its neighbour template's, or its elastic
// template's when it has no neighbour template.
int minutiae_count(const StoredTemplate& stored);

// The matchers that can compare `stored`, as a JSON array of their names.
nlohmann::ordered_json matchers_field(const StoredTemplate& stored);

// verify --db: `print` against the template enrolled as `id`. A record as
// `print` is read at finger view `view`.
int verify_against_gallery(const std::string& db, const std::string& id, const std::string& print,
                           const std::string& matcher = "neighbour", const ElasticDecision& decision = {},
                           int view = 1);

}  // namespace ridgewise::cli
