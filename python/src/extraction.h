// What the Python module's extract() runs, in plain C++ so that a benchmark can
// time the same call without the interpreter.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "detect/records.h"
#include "elastic/elastic_template.h"
#include "gallery/template_file.h"

namespace ridgewise::python {

struct Extraction {
    std::string error;              // empty on success; otherwise every message the CLI would print
    std::vector<Minutia> minutiae;  // as Enroll keeps them, in stored-row coordinates (row 0 at the bottom)
    StoredTemplate stored;
    ElasticTemplate elastic;
};

// An image file, exactly as `ridgewise-cli template` enrolls it.
Extraction extract_file(const std::string& path);

// A grey picture, `width` x `height` bytes with row 0 at the top, as if read
// from a file of that picture.
Extraction extract_grey(std::span<const std::uint8_t> pixels, int width, int height);

}  // namespace ridgewise::python
