// A print's template for the commands that compare prints: read from a
// template file (told by its magic number) or built from an image exactly as
// Enroll builds it.
#pragma once

#include <memory>
#include <string>

#include "elastic/elastic_template.h"
#include "gallery/template_file.h"
#include "image/input_file.h"

namespace ridgewise::cli {

// An input named on the command line, opened once: every later read goes
// through `file`, so a pipe or a process substitution works like a file.
struct OpenedInput {
    std::string path;
    std::unique_ptr<InputFile> file;  // null when it could not be opened
    std::string error;                // why not
    bool is_template = false;         // begins with the template magic number
    bool is_record = false;           // begins with "FMR\0": an ISO or ANSI minutiae record
};
OpenedInput open_input(const std::string& path);

// True with `out` filled; false after saying why on stderr.
bool load_print_template(const std::string& path, StoredTemplate& out);
bool load_print_template(OpenedInput& input, StoredTemplate& out);

// The template an image gives through the session's Enroll; false after the
// session has said why on stderr.
bool template_from_image(OpenedInput& input, StoredTemplate& out);

// The elastic template of a print: view `view` (from 1) of an ISO or ANSI
// record, the elastic part of a template file, or what an image gives through
// Enroll. False after saying why on stderr.
bool load_elastic_print(OpenedInput& input, int view, ElasticTemplate& out);

}  // namespace ridgewise::cli
