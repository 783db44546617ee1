// A gallery held in memory for search at scale: every template's entries as
// fixed-size records in parallel arrays (structure of arrays), about 30 bytes
// an entry where a prepared template takes 256, so that a million templates
// fit in memory and load in seconds.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "gallery/template_file.h"
#include "search/triplet_keys.h"

namespace ridgewise {

class Gallery;

class PackedGallery {
  public:
    // Appends `stored` under `id`; false, adding nothing, when the template
    // breaks the template invariants.
    bool add(std::string id, const StoredTemplate& stored);

    std::size_t size() const { return ids_.size(); }
    const std::string& id(std::size_t index) const { return ids_[index]; }

    // Template `index` as stored: entries 0..count-1 are written, later ones left as they were.
    void neighbour_template(std::size_t index, NeighbourTemplate& out) const;

    // The minutiae of template `index` as the pre-selection index reads them, appended to `out`.
    void key_minutiae(std::size_t index, std::vector<KeyMinutia>& out) const;

    std::size_t memory_bytes() const;

  private:
    std::vector<std::string> ids_;
    std::vector<std::uint32_t> starts_{0};  // template i: entries [starts_[i], starts_[i + 1])
    std::vector<std::uint16_t> x_;
    std::vector<std::uint16_t> y_;
    std::vector<std::uint8_t> direction_;
    std::vector<std::uint8_t> type_;
    std::vector<std::array<std::uint8_t, kNeighbourCount>> neighbours_;
    std::vector<std::array<std::uint16_t, kNeighbourCount>> ridge_counts_;
};

// The minutiae of a template as the pre-selection index reads them, appended to `out`.
void append_key_minutiae(const NeighbourTemplate& store, std::vector<KeyMinutia>& out);

// Every template of `gallery`, in byte order of the ids. Throws GalleryError
// for a damaged or invalid template, naming its id.
PackedGallery load_packed_gallery(Gallery& gallery);

}  // namespace ridgewise
