// Arbitrary bytes as a gallery file, run through what the commands do with
// one: open, list, identify against it and enroll into it. Anything but a
// gallery of exactly our shape is refused with a GalleryError; an accepted
// one lists, scores and takes a new template without crashing, and what
// enroll stores is exactly what was enrolled, nothing planted in the file
// having run.
#include <unistd.h>
#include <cstddef>
#include <cstdint>
#include <string>

#include "gallery/gallery_db.h"
#include "gallery/prepared_gallery.h"
#include "gallery/synthetic_templates.h"
#include "match/prepared_template.h"
#include "scratch_file.h"

namespace {

using namespace ridgewise;
using fuzz::fail;

void identify(Gallery& gallery, const PreparedTemplate& probe)
{
    PreparedGallery enrolled;
    try {
        gallery.for_each([&](const std::string& id, const StoredTemplate& stored) {
            if (!enrolled.add(id, stored.store))
                fail("a stored template passed its checks but not the gallery's");
        });
    } catch (const GalleryError&) {
        return;  // a damaged template, named
    }
    const std::vector<int> scores = enrolled.score_all(probe, 1);
    if (scores.size() != enrolled.size()) fail("one score per enrolled template");
    rank_scores(scores);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static fuzz::ScratchFile file;
    static const StoredTemplate probe_template = make_synthetic_template(3);
    static const StoredTemplate enrolled_template = make_synthetic_template(5);
    static PreparedTemplate probe;
    static const bool prepared = prepare_template(probe_template.store, probe) == 0;
    if (!prepared) fail("the probe cannot be prepared");

    // A journal left by an earlier input would be rolled into this one.
    for (const char* suffix : {"-journal", "-wal", "-shm"}) ::unlink((file.path() + suffix).c_str());
    const std::string& path = file.write(data, size);
    try {
        Gallery gallery(path, Gallery::OpenMode::existing);
        gallery.ids();
        identify(gallery, probe);
        const EnrollOutcome outcome = gallery.enroll("fuzz \xE2\x9C\x93", enrolled_template, true);
        if (outcome == EnrollOutcome::duplicate) fail("replace reported a duplicate");
        const std::optional<StoredTemplate> stored = gallery.find("fuzz \xE2\x9C\x93");
        if (!stored || encode_template(*stored) != encode_template(enrolled_template))
            fail("enroll reported success but stored something else");
    } catch (const GalleryError&) {
        // Refused, damaged or unwritable: said with the file's name.
    }
    return 0;
}
