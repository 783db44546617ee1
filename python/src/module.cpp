// The compiled half of the `ridgewise` package; the Python half gives it its
// public names and argument handling.
#include <pybind11/pybind11.h>

#include "bindings.h"
#include "gallery/gallery_db.h"

namespace py = pybind11;

PYBIND11_MODULE(_core, m)
{
    using namespace ridgewise::python;
    m.doc() = "Ridgewise fingerprint extraction, matching, gallery and evaluation";
    m.attr("__version__") = RIDGEWISE_VERSION;
    const auto error = py::register_exception<Error>(m, "Error", PyExc_Exception);
    py::register_exception<ExtractionError>(m, "ExtractionError", error.ptr());
    py::register_exception<TemplateError>(m, "TemplateError", error.ptr());
    py::register_exception<ridgewise::GalleryError>(m, "GalleryError", error.ptr());
    bind_templates(m);
    bind_gallery(m);
    bind_evaluation(m);
}
