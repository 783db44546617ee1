// Extraction, templates in every byte format, and 1:1 matching.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>
#include <pybind11/stl/filesystem.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>

#include "bindings.h"
#include "elastic/calibration.h"
#include "elastic/elastic_matcher.h"
#include "extraction.h"
#include "image/bitmap.h"
#include "interchange/record_codec.h"
#include "interchange/record_file.h"
#include "interchange/record_template.h"
#include "match/match_score.h"

namespace py = pybind11;

namespace ridgewise::python {

// Numpy records: fixed-size arrays in place of std::array, a byte in place of an enum.
struct EntryRecord {
    // The field order and types must match the PYBIND11_NUMPY_DTYPE registration in
    // bind_templates, which lists the same fields.
    std::int32_t x, y, direction, type;
    // One slot per neighbour, kNeighbourCount wide, filled from the entry's arrays.
    std::int32_t neighbours[kNeighbourCount];
    std::int32_t ridge_counts[kNeighbourCount];
};
struct ElasticRecord {
    // kind holds the numeric value of the enum, cast in elastic_array.
    float x, y, direction;
    std::uint8_t kind, quality;
};

}  // namespace ridgewise::python

namespace ridgewise::python {

// Throws TemplateError when there is no neighbour part. Every neighbour-only operation (neighbour
// matching, entries, len, saving or encoding as a template file) therefore fails with the same
// guidance.
const StoredTemplate& Template::neighbour_template() const
{
    if (!neighbour)
        throw TemplateError(
            "The template has no neighbour template (it came from a minutiae record); "
            "match it with the elastic matcher.");
    return *neighbour;
}

// Throws TemplateError when there is no elastic part. This covers elastic matching,
// elastic_minutiae, minutiae record output, and width and height for a template that has no
// neighbour part.
const ElasticTemplate& Template::elastic_template() const
{
    if (!elastic)
        throw TemplateError(
            "The template has no elastic minutiae (it came from a template file); "
            "extract the print again for the elastic matcher or a minutiae record.");
    return *elastic;
}

// std::move leaves the optional engaged with a moved-from value, so reset is needed before stored
// is kept as the neighbour half. A file without a neighbour part yields a Template holding only
// its elastic part, or neither.
Template Template::of_stored(StoredTemplate stored)
{
    Template t;
    t.elastic = std::move(stored.elastic);
    stored.elastic.reset();
    if (stored.has_neighbour) t.neighbour = std::move(stored);
    return t;
}

// Reverses of_stored by copying the neighbour template and attaching the elastic part. It throws
// TemplateError when there is no neighbour part, even if an elastic part exists.
StoredTemplate Template::stored() const
{
    StoredTemplate stored = neighbour_template();
    stored.elastic = elastic;
    return stored;
}

namespace {

// Reinterprets the bytes without copying, so the span is valid only while the source bytes live.
std::span<const std::uint8_t> byte_span(std::string_view bytes)
{
    return {reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()};
}

py::bytes to_python(const std::vector<std::uint8_t>& bytes)
{
    return py::bytes(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

// Minutia is a registered dtype, so one memcpy fills the array. The copy is skipped for an empty
// vector, whose data() may be null.
py::array_t<Minutia> minutiae_array(const std::vector<Minutia>& minutiae)
{
    py::array_t<Minutia> array(static_cast<py::ssize_t>(minutiae.size()));
    if (!minutiae.empty())
        std::memcpy(array.mutable_data(), minutiae.data(), minutiae.size() * sizeof(Minutia));
    return array;
}

py::array_t<EntryRecord> entries_array(const Template& t)
{
    const NeighbourTemplate& store = t.neighbour_template().store;
    // One row per entry; only the first count entries of the store are exposed.
    py::array_t<EntryRecord> array(store.count);
    auto rows = array.mutable_unchecked<1>();
    for (int i = 0; i < store.count; ++i) {
        const TemplateEntry& e = store.entries[static_cast<std::size_t>(i)];
        EntryRecord& r = rows(i);
        // The two arrays start zeroed here and are overwritten by the copies below.
        r = {e.x, e.y, e.direction, e.type, {}, {}};
        std::copy(e.neighbours.begin(), e.neighbours.end(), r.neighbours);
        std::copy(e.ridge_counts.begin(), e.ridge_counts.end(), r.ridge_counts);
    }
    return array;
}

py::array_t<ElasticRecord> elastic_array(const Template& t)
{
    const std::vector<ElasticMinutia>& minutiae = t.elastic_template().minutiae;
    py::array_t<ElasticRecord> array(static_cast<py::ssize_t>(minutiae.size()));
    auto rows = array.mutable_unchecked<1>();
    for (std::size_t i = 0; i < minutiae.size(); ++i) {
        const ElasticMinutia& m = minutiae[i];
        rows(static_cast<py::ssize_t>(i)) = {m.x, m.y, m.direction, static_cast<std::uint8_t>(m.kind),
                                             m.quality};
    }
    return array;
}

// Turns a failed extraction into ExtractionError. Otherwise it returns (minutiae array, Template),
// and the Template takes both halves.
py::tuple extraction_result(Extraction&& extraction)
{
    if (!extraction.error.empty()) throw ExtractionError(extraction.error);
    return py::make_tuple(minutiae_array(extraction.minutiae),
                          Template{std::move(extraction.stored), std::move(extraction.elastic)});
}

// nullopt selects the library's own template file format. Any unknown name raises ValueError
// listing the three choices.
std::optional<RecordFormat> record_format_named(const std::string& format)
{
    if (format == "ridgewise") return std::nullopt;
    if (format == "iso") return RecordFormat::iso;
    if (format == "ansi") return RecordFormat::ansi;
    throw py::value_error("unknown template format \"" + format + "\"; one of ridgewise, iso, ansi");
}

// Minutiae records are built from the elastic part only, with a default header whose format field
// is set, so a template without elastic minutiae raises TemplateError.
MinutiaeRecord record_of(const Template& t, RecordFormat format)
{
    RecordHeader header;
    header.format = format;
    return record_of_template(t.elastic_template(), header);
}

py::bytes template_bytes(const Template& t, const std::string& format)
{
    // Example: "iso" encodes a minutiae record from the elastic part, while "ridgewise" encodes
    // the template file, which needs the neighbour part.
    if (const auto record = record_format_named(format))
        return to_python(encode_minutiae_record(record_of(t, *record)));
    return to_python(encode_template(t.stored()));
}

// Our template file or an ISO/ANSI minutiae record (its first finger view),
// told by the leading bytes.
Template template_from_bytes(std::string_view data, const std::string& source)
{
    Template t;
    std::string error;
    // The magic bytes at the start pick the decoder. Anything else is tried as a template file,
    // and its refusal text is raised.
    if (has_minutiae_record_magic(byte_span(data))) {
        MinutiaeRecord record;
        ElasticTemplate elastic;
        error = decode_minutiae_record(byte_span(data), source, record);
        // Only view 1 of the record is converted, and each step runs only if the one before
        // succeeded, so the Template gets an elastic part only.
        if (error.empty()) error = view_template(record, 1, source, elastic);
        if (error.empty()) t.elastic = std::move(elastic);
    } else {
        StoredTemplate stored;
        error = decode_template(byte_span(data), source, stored);
        // On success the decoded file is split into its neighbour and elastic halves.
        if (error.empty()) t = Template::of_stored(std::move(stored));
    }
    if (!error.empty()) throw TemplateError(error);
    return t;
}

Template read_any_template_file(const std::filesystem::path& file)
{
    // The path string is built with the GIL held, while probing and reading the file run without
    // it.
    const std::string path = file.string();
    Template t;
    std::string error;
    {
        py::gil_scoped_release unlocked;
        // The file's kind is decided before reading, as template_from_bytes decides it for bytes.
        if (is_minutiae_record_file(path)) {
            MinutiaeRecord record;
            ElasticTemplate elastic;
            error = read_minutiae_record_file(path, record);
            if (error.empty()) error = view_template(record, 1, path, elastic);
            if (error.empty()) t.elastic = std::move(elastic);
        } else {
            StoredTemplate stored;
            error = read_template_file(path, stored);
            if (error.empty()) t = Template::of_stored(std::move(stored));
        }
    }
    if (!error.empty()) throw TemplateError(error);
    return t;
}

void save_template(const Template& t, const std::filesystem::path& file, const std::string& format)
{
    const std::string path = file.string();
    // The format is validated, and the record or stored template built, with the GIL held. Name
    // errors and a missing half therefore raise before any file is touched, and only the write
    // runs without the GIL.
    const auto record = record_format_named(format);
    std::string error;
    if (record) {
        const MinutiaeRecord bytes = record_of(t, *record);
        py::gil_scoped_release unlocked;
        error = write_minutiae_record_file(path, bytes);
    } else {
        const StoredTemplate stored = t.stored();
        py::gil_scoped_release unlocked;
        error = write_template_file(path, stored);
    }
    if (!error.empty()) throw TemplateError(error);
}

bool same_neighbour(const StoredTemplate& a, const StoredTemplate& b)
{
    // Compares the image size and only the first count entries, so slots beyond count do not
    // affect equality.
    const NeighbourTemplate &x = a.store, &y = b.store;
    return a.width == b.width && a.height == b.height && x.count == y.count &&
           std::equal(x.entries.begin(), x.entries.begin() + x.count, y.entries.begin());
}

bool same_template(const Template& a, const Template& b)
{
    // Neighbour halves are equal when both are absent or both match. Elastic halves use the
    // optional's ==, so an absent half equals only an absent one.
    const bool neighbours = a.neighbour && b.neighbour ? same_neighbour(*a.neighbour, *b.neighbour)
                                                       : !a.neighbour && !b.neighbour;
    return neighbours && a.elastic == b.elastic;
}

// Both halves as their own bytes, for pickling.
py::tuple template_state(const Template& t)
{
    // Each half is encoded in its own format, or None when absent; template_of_state reverses
    // this.
    py::object neighbour = py::none(), elastic = py::none();
    if (t.neighbour) neighbour = to_python(encode_template(*t.neighbour));
    if (t.elastic) elastic = to_python(encode_elastic_template(*t.elastic));
    return py::make_tuple(neighbour, elastic);
}

Template template_of_state(const py::tuple& state)
{
    // Anything other than a 2-tuple is refused as damaged.
    if (state.size() != 2) throw TemplateError("A pickled template is damaged.");
    Template t;
    // template_state encoded the neighbour half alone, so decoding it gives an empty elastic part,
    // which the second item then fills.
    if (!state[0].is_none()) t = template_from_bytes(state[0].cast<py::bytes>(), "a pickled template");
    if (!state[1].is_none()) {
        ElasticTemplate elastic;
        const std::string error =
            decode_elastic_template(byte_span(state[1].cast<py::bytes>()), "a pickled template", elastic);
        if (!error.empty()) throw TemplateError(error);
        t.elastic = std::move(elastic);
    }
    return t;
}

// Lists the halves present, neighbour before elastic. A Template with neither half gives an empty
// list.
std::vector<std::string> matchers_of(const Template& t)
{
    std::vector<std::string> names;
    if (t.neighbour) names.emplace_back("neighbour");
    if (t.elastic) names.emplace_back("elastic");
    return names;
}

}  // namespace

void bind_templates(py::module_& m)
{
    // These dtypes must be registered before any binding returns arrays of these record types.
    PYBIND11_NUMPY_DTYPE(Minutia, x, y, edge_x, edge_y, direction, reliability, type);
    PYBIND11_NUMPY_DTYPE(EntryRecord, x, y, direction, type, neighbours, ridge_counts);
    PYBIND11_NUMPY_DTYPE(ElasticRecord, x, y, direction, kind, quality);
    // width and height come from the neighbour part when there is one, or else from the elastic
    // part, which throws when neither exists. __len__ counts neighbour entries, so it throws for
    // an elastic-only template.
    py::class_<Template>(
        m, "Template",
        "The templates of one print: the neighbour template and the elastic matcher's minutiae "
        "(an extraction has both; a template file only the first, a minutiae record only the "
        "second).")
        .def_property_readonly(
            "width",
            [](const Template& t) { return t.neighbour ? t.neighbour->width : t.elastic_template().width; },
            "width of the image the positions refer to")
        .def_property_readonly(
            "height",
            [](const Template& t) { return t.neighbour ? t.neighbour->height : t.elastic_template().height; },
            "height of that image")
        .def("__len__", [](const Template& t) { return t.neighbour_template().store.count; })
        .def_property_readonly("matchers", &matchers_of, "the matchers this template can be compared with")
        .def_property_readonly("entries", &entries_array,
                               "the neighbour template as a structured array: x, y, direction (0..31), type "
                               "(1 ending, 0 bifurcation), neighbours[8], ridge_counts[8]")
        .def_property_readonly("elastic_minutiae", &elastic_array,
                               "the elastic matcher's minutiae as a structured array: x, y (pixels, origin "
                               "top-left, y down), direction (radians counter-clockwise from +x on screen), "
                               "kind (1 ending, 2 bifurcation, 0 other), quality (0..100)")
        .def("to_bytes", &template_bytes, py::arg("format") = "ridgewise",
             "the bytes of a template file (\"ridgewise\", with the elastic minutiae when it has them) or of "
             "a one-view minutiae record of ISO/IEC "
             "19794-2 (\"iso\") or ANSI INCITS 378 (\"ansi\") at 500 dpi")
        .def_static(
            "from_bytes",
            [](const py::bytes& data, const std::string& source) {
                // The bytes object converts to a string_view over its buffer, which is valid for
                // the duration of the call.
                return template_from_bytes(data, source);
            },
            py::arg("data"), py::arg("source") = "bytes",
            "a template file's bytes, or an ISO/ANSI minutiae record (its first view); TemplateError names "
            "`source` when they are refused")
        .def("save", &save_template, py::arg("path"), py::arg("format") = "ridgewise",
             "writes a template file or minutiae record, whole or not at all")
        .def("__eq__", &same_template)
        .def("__repr__",
             [](const Template& t) {
                 // Example: a template with both halves shows as <ridgewise.Template 42 entries 40
                 // elastic minutiae>.
                 std::string text = "<ridgewise.Template";
                 if (t.neighbour) text += " " + std::to_string(t.neighbour->store.count) + " entries";
                 if (t.elastic)
                     text += " " + std::to_string(t.elastic->minutiae.size()) + " elastic minutiae";
                 return text + ">";
             })
        .def(py::pickle(&template_state, &template_of_state));

    // Exposed under the name read_template_file, though it also reads minutiae record files.
    m.def("read_template_file", &read_any_template_file, py::arg("path"));
    // call_guard runs the whole probe without the GIL, because it touches no Python object.
    m.def(
        "is_template_file",
        [](const std::string& path) { return is_template_file(path) || is_minutiae_record_file(path); },
        py::arg("path"), py::call_guard<py::gil_scoped_release>());
    m.def(
        "extract_file",
        [](const std::filesystem::path& path) {
            Extraction extraction;
            {
                // Extraction runs without the GIL, and the result becomes Python objects only
                // after the GIL is reacquired.
                py::gil_scoped_release unlocked;
                extraction = extract_file(path.string());
            }
            return extraction_result(std::move(extraction));
        },
        py::arg("path"));
    m.def(
        "extract_array",
        [](const py::array_t<std::uint8_t, py::array::c_style>& image) {
            if (image.ndim() != 2) throw py::value_error("the image must be a 2-D array");
            // Rows lie along the first axis, so a 400 by 300 array has height 400 and width 300.
            // Clamping the sizes to kMaxBitmapSide + 1 keeps the int casts in range while still
            // exceeding the limit, so check_picture_size refuses them. The span still covers all
            // width times height bytes of the contiguous array.
            const auto height = image.shape(0), width = image.shape(1);
            Extraction extraction;
            {
                py::gil_scoped_release unlocked;
                // Sizes past the largest image are refused before anything is copied.
                extraction =
                    extract_grey({image.data(), static_cast<std::size_t>(width * height)},
                                 static_cast<int>(std::min<py::ssize_t>(width, kMaxBitmapSide + 1)),
                                 static_cast<int>(std::min<py::ssize_t>(height, kMaxBitmapSide + 1)));
            }
            return extraction_result(std::move(extraction));
        },
        py::arg("image"));
    m.def(
        "match_neighbour",
        [](const Template& enrolled, const Template& tested) {
            // Both neighbour parts are fetched with the GIL held, so a missing half raises
            // TemplateError before matching starts.
            const NeighbourTemplate &a = enrolled.neighbour_template().store,
                                    &b = tested.neighbour_template().store;
            py::gil_scoped_release unlocked;
            // The tested template goes first and the enrolled one second.
            return std::max(0, match_templates(b, a));  // as Verify reports it
        },
        py::arg("enrolled"), py::arg("tested"));
    m.def(
        "match_elastic",
        [](const Template& enrolled, const Template& tested) {
            const ElasticTemplate &a = enrolled.elastic_template(), &b = tested.elastic_template();
            py::gil_scoped_release unlocked;
            // Uses the same argument order as match_neighbour, and the elastic score is returned
            // unclamped.
            return elastic_match(b, a).score;
        },
        py::arg("enrolled"), py::arg("tested"));
    // The decision thresholds for neighbour scores and elastic scores, exposed as module
    // constants.
    m.attr("VERIFICATION_THRESHOLD") = kVerificationThreshold;
    m.attr("ELASTIC_THRESHOLD") = kElasticDefaultThreshold;
}

}  // namespace ridgewise::python
