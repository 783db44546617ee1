// Pieces shared by the parts of the Python module.
#pragma once

#include <pybind11/pybind11.h>

#include <optional>
#include <stdexcept>

#include "elastic/elastic_template.h"
#include "gallery/template_file.h"

namespace ridgewise::python {

// Raised as ridgewise.Error and its subclasses; the text is what the command
// line would print.
struct Error : std::runtime_error {
    using std::runtime_error::runtime_error;
};
struct ExtractionError : Error {
    using Error::Error;
};
struct TemplateError : Error {
    using Error::Error;
};

// A print's templates as Python sees them: the neighbour template and the
// elastic one, each present when its source had it (an extraction both, a
// template file of version 1 or a minutiae record one of them). Always valid:
// only the extractor and the decoders make them.
struct Template {
    std::optional<StoredTemplate> neighbour;  // its own elastic part always empty
    std::optional<ElasticTemplate> elastic;

    // Splits a template file's content.
    static Template of_stored(StoredTemplate stored);
    // The template file's content: the neighbour template with the elastic part.
    StoredTemplate stored() const;

    const StoredTemplate& neighbour_template() const;
    const ElasticTemplate& elastic_template() const;
};

void bind_templates(pybind11::module_& m);
void bind_gallery(pybind11::module_& m);
void bind_evaluation(pybind11::module_& m);

}  // namespace ridgewise::python
