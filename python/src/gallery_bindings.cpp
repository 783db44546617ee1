// The SQLite gallery, opened per call the way each gallery subcommand opens it.
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "bindings.h"
#include "gallery/gallery_db.h"
#include "gallery/prepared_gallery.h"

namespace py = pybind11;

namespace ridgewise::python {

namespace {

// Rejects an empty id with ValueError before any database is opened, in the command line's
// wording.
void check_id(const std::string& id)
{
    if (id.empty()) throw py::value_error("--id needs a name that is not empty.");
}

// Builds the error rather than throwing it, so callers write throw nothing_enrolled(...).
GalleryError nothing_enrolled(const std::string& db, const std::string& id)
{
    return GalleryError(db + ": nothing is enrolled as \"" + id + "\".");
}

// True when an earlier template was replaced.
bool enroll(const std::string& db, const std::string& id, const Template& t, bool replace)
{
    // The id check and t.stored() run with the GIL held, so a template without a neighbour part
    // raises TemplateError before the database is touched.
    check_id(id);
    const StoredTemplate stored = t.stored();
    py::gil_scoped_release unlocked;
    // Only enroll opens with OpenMode::create; every other call here uses existing.
    Gallery gallery(db, Gallery::OpenMode::create);
    const EnrollOutcome outcome = gallery.enroll(id, stored, replace);
    if (outcome == EnrollOutcome::duplicate)
        throw GalleryError(db + ": \"" + id + "\" is already enrolled; --replace replaces its template.");
    return outcome == EnrollOutcome::replaced;
}

Template find(const std::string& db, const std::string& id)
{
    check_id(id);
    py::gil_scoped_release unlocked;
    Gallery gallery(db, Gallery::OpenMode::existing);
    std::optional<StoredTemplate> stored = gallery.find(id);
    if (!stored) throw nothing_enrolled(db, id);
    // The found template is split into its halves, so an entry stored without a neighbour part
    // yields a Template that only the elastic matcher accepts.
    return Template::of_stored(std::move(*stored));
}

void remove(const std::string& db, const std::string& id)
{
    check_id(id);
    py::gil_scoped_release unlocked;
    Gallery gallery(db, Gallery::OpenMode::existing);
    // A false result from remove is reported as nothing enrolled under that id.
    if (!gallery.remove(id)) throw nothing_enrolled(db, id);
}

// (id, entry count, width, height) of every template, in byte order of the ids.
std::vector<std::tuple<std::string, int, int, int>> list(const std::string& db)
{
    std::vector<std::tuple<std::string, int, int, int>> rows;
    py::gil_scoped_release unlocked;
    Gallery gallery(db, Gallery::OpenMode::existing);
    gallery.for_each([&](const std::string& id, const StoredTemplate& stored) {
        // The count shown is the number of neighbour entries, or the number of elastic minutiae
        // for a template stored with only an elastic part. With neither part it falls back to the
        // neighbour count.
        const int count = stored.has_neighbour || !stored.elastic
                              ? stored.store.count
                              : static_cast<int>(stored.elastic->minutiae.size());
        rows.emplace_back(id, count, stored.width, stored.height);
    });
    return rows;
}

// The number enrolled and the best `top` (0: all) as (id, score), best first,
// equal scores in byte order of the ids: what `ridgewise-cli identify` lists.
std::pair<std::size_t, std::vector<std::pair<std::string, int>>> identify(const std::string& db,
                                                                          const Template& probe,
                                                                          std::size_t top)
{
    // Taking the neighbour template throws TemplateError for a probe without one, while the GIL is
    // still held.
    const NeighbourTemplate& probe_store = probe.neighbour_template().store;
    py::gil_scoped_release unlocked;
    auto prepared_probe = std::make_unique<PreparedTemplate>();
    // The probe is prepared once and then scored against every enrolled template.
    if (prepare_template(probe_store, *prepared_probe) != 0) throw TemplateError("The probe is invalid.");
    Gallery gallery(db, Gallery::OpenMode::existing);
    PreparedGallery enrolled;
    gallery.for_each([&](const std::string& id, const StoredTemplate& stored) {
        // Enrolled from a minutiae record: nothing the neighbour matcher can compare.
        if (!stored.has_neighbour) return;
        // Any enrolled template that add refuses aborts the whole search with a GalleryError
        // naming its id.
        if (!enrolled.add(id, stored.store)) throw GalleryError(db + ": \"" + id + "\" is invalid.");
    });
    // scores[i] belongs to enrolled.id(i), and rank_scores returns those indices with their
    // scores, best first.
    const std::vector<int> scores = enrolled.score_all(*prepared_probe);
    const std::vector<RankedScore> ranked = rank_scores(scores);
    // A top of 0 shows everything; a top of 5 with three ranked templates shows three.
    const std::size_t shown = top == 0 ? ranked.size() : std::min(top, ranked.size());
    std::vector<std::pair<std::string, int>> best;
    best.reserve(shown);
    for (std::size_t k = 0; k < shown; ++k) best.emplace_back(enrolled.id(ranked[k].index), ranked[k].score);
    // The count returned is the number of templates actually compared, which leaves out
    // elastic-only entries.
    return {enrolled.size(), std::move(best)};
}

}  // namespace

void bind_gallery(py::module_& m)
{
    m.def("gallery_enroll", &enroll, py::arg("db"), py::arg("id"), py::arg("template"), py::arg("replace"));
    m.def("gallery_find", &find, py::arg("db"), py::arg("id"));
    m.def("gallery_remove", &remove, py::arg("db"), py::arg("id"));
    m.def("gallery_list", &list, py::arg("db"));
    m.def("gallery_identify", &identify, py::arg("db"), py::arg("probe"), py::arg("top"));
}

}  // namespace ridgewise::python
