// A print's template for the commands that compare prints: read from a
// template file (told by its magic number) or built from an image exactly as
// Enroll builds it.
#pragma once

#include <string>

#include "elastic/elastic_template.h"
#include "gallery/template_file.h"

namespace ridgewise::cli {

// True with `out` filled; false after saying why on stderr.
bool load_print_template(const std::string& path, StoredTemplate& out);

// The template an image gives through the session's Enroll; false after the
// session has said why on stderr.
bool template_from_image(const std::string& path, StoredTemplate& out);

// The elastic template of a print: view `view` (from 1) of an ISO or ANSI
// record, or what an image gives through Enroll. False after saying why on stderr.
bool load_elastic_print(const std::string& path, int view, ElasticTemplate& out);

}  // namespace ridgewise::cli
