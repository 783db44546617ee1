// Finger minutiae records (ISO/IEC 19794-2, ANSI INCITS 378) where a command
// reads a print.
#pragma once

#include <CLI/CLI.hpp>

#include <string>

#include "elastic/elastic_template.h"
#include "image/input_file.h"
#include "interchange/minutiae_record.h"

namespace ridgewise::cli {

// --view N: which finger view of a record to read, counting from 1.
CLI::Option* add_view_option(CLI::App* cmd, int& view);

// View `view` of the record file at `path` as a one-view record in `format`;
// when the format changes, only the ridge-count data of its extended data is
// kept (the other areas are laid out per format). False after saying why on stderr.
bool load_record_view(InputFile& file, const std::string& path, int view, RecordFormat format,
                      MinutiaeRecord& out);

// The elastic template of view `view` of the record file at `path`; false
// after saying why on stderr.
bool load_record_template(InputFile& file, const std::string& path, int view, ElasticTemplate& out);

// Why the neighbour matcher cannot compare the record at `path`.
std::string record_needs_elastic_text(const std::string& path);

}  // namespace ridgewise::cli
