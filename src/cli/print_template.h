// A print's template for the commands that compare prints: read from a
// template file (told by its magic number) or built from an image exactly as
// Enroll builds it.
#pragma once

#include <memory>
#include <string>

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
};
OpenedInput open_input(const std::string& path);

// True with `out` filled; false after saying why on stderr.
bool load_print_template(const std::string& path, StoredTemplate& out);
bool load_print_template(OpenedInput& input, StoredTemplate& out);

// The template an image gives through the session's Enroll; false after the
// session has said why on stderr.
bool template_from_image(OpenedInput& input, StoredTemplate& out);

}  // namespace ridgewise::cli
