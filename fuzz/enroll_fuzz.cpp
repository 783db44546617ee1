// Small arbitrary bitmaps through the whole Enroll command (load, smoothing,
// detection, border filter, template), then Verify of the same file: either a
// clear refusal that keeps nothing, or a valid template that the same file
// reproduces exactly.
#include <cstddef>
#include <cstdint>

#include "enroll_input.h"
#include "match/neighbour_template.h"
#include "scratch_file.h"
#include "workflow/fake_ui.h"
#include "workflow/session.h"

namespace {

using namespace ridgewise;
using fuzz::fail;

// Checks run after every successful command. The detector outputs must match the record's size,
// and the record's pixels must hold only 0 and 255. Every minutia must lie on the image with
// direction 0..31 and type 0 or 1. Both stored templates must keep their invariants.
void check_outputs(const Session& session)
{
    const ImageRecord& record = session.record();
    const DetectorOutput* outputs = session.detector_outputs();
    if (outputs == nullptr) fail("enrolled without detector outputs");
    if (outputs->bw != record.width || outputs->bh != record.height) fail("binarized size");
    for (const std::uint8_t p : record.pixels) {
        if (p != 0 && p != 255) fail("binarized image not two-valued");
    }
    for (const Minutia& m : session.minutiae()) {
        if (m.x < 0 || m.y < 0 || m.x >= record.width || m.y >= record.height) fail("minutia off the image");
        if (m.direction < 0 || m.direction > 31 || (m.type != 0 && m.type != 1)) fail("minutia fields");
    }
    if (!template_is_valid(session.tested_store()) || !template_is_valid(session.enrolled_store())) {
        fail("template breaks its invariants");
    }
}

// Compares only the first count entries, so entries past count never make two templates differ.
bool same_template(const NeighbourTemplate& a, const NeighbourTemplate& b)
{
    if (a.count != b.count) return false;
    for (int i = 0; i < a.count; ++i) {
        if (!(a.entries[static_cast<std::size_t>(i)] == b.entries[static_cast<std::size_t>(i)])) return false;
    }
    return true;
}

}  // namespace

// The scratch file is overwritten with each input. The UI is given the same path twice, for Enroll
// and then Verify.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static fuzz::ScratchFile file;
    const testing::Bytes bitmap = fuzz::enroll_bitmap(data, size);
    if (bitmap.empty()) return 0;
    const std::string& path = file.write(bitmap.data(), bitmap.size());

    testing::FakeUi ui;
    Session session(ui);
    ui.answers = {path, path};
    const bool enrolled = session.on_enroll();
    if (ui.wait_depth != 0) fail("wait cursor left on");
    if (ui.messages.empty()) fail("Enroll ended without a message");
    // A refused Enroll must keep no template and leave no detector outputs or overlay behind.
    if (!enrolled) {
        if (session.enrolled_count() != 0 || session.enrolled_store().count != 0) fail("failed Enroll kept");
        if (session.has_detector_outputs() || session.overlay_visible()) fail("failed Enroll left outputs");
        return 0;
    }
    if (session.enrolled_count() != 1) fail("enrolled count");
    check_outputs(session);

    // Verifying the very file just enrolled must succeed and rebuild an identical template.
    if (!session.on_verify()) fail("the enrolled file fails to verify");
    check_outputs(session);
    if (!same_template(session.tested_store(), session.enrolled_store())) fail("same file, other template");
    if (session.match_score() < 0) fail("negative match score");
    return 0;
}
