// eval over a directory of finger minutiae records.
#pragma once

#include <optional>
#include <string>

#include "eval/image_set.h"

namespace ridgewise::cli {

struct RecordEvalOptions {
    std::string dir;
    std::string impostors = "first";
    std::string matcher = "neighbour";
    int view = 1;
    int threads = 1;
    std::string scores;
};

// Whether every print of `set` is a record (true) or none is (false);
// nothing after saying on stderr that `dir` mixes the two.
std::optional<bool> holds_records(const ImageSet& set, const std::string& dir);

// The evaluation of a set of records; only the elastic matcher reads them.
int run_record_eval(const RecordEvalOptions& options, const ImageSet& set);

}  // namespace ridgewise::cli
