// A gallery held in memory for search at scale: the part of every template
// that one matcher reads, as fixed-size records in parallel arrays (structure
// of arrays): 30 bytes a neighbour entry where a prepared template takes 256,
// 14 bytes an elastic minutia (38 with the ridge counts on its links), so that a million templates fit in
// memory and load in seconds.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "gallery/template_file.h"
#include "match/matcher_choice.h"
#include "search/triplet_keys.h"

namespace ridgewise {

class Gallery;

class PackedGallery {
  public:
    explicit PackedGallery(MatcherKind matcher = MatcherKind::neighbour) : matcher_(matcher) {}

    MatcherKind matcher() const { return matcher_; }

    // Appends the part of `stored` the matcher reads, under `id`; false,
    // adding nothing, when the neighbour template breaks the template
    // invariants. A template without an elastic part is kept, empty, for the
    // elastic matcher (it matches nothing) and counted by lacking_elastic().
    // One enrolled from a minutiae record has no neighbour template: the
    // neighbour matcher leaves it out, counted by lacking_neighbour().
    bool add(std::string id, const StoredTemplate& stored);

    // Appends every template of `other`, which reads for the same matcher, after this one's.
    void append(PackedGallery&& other);

    std::size_t size() const { return id_ends_.size(); }
    std::string_view id(std::size_t index) const
    {
        const std::size_t begin = index == 0 ? 0 : id_ends_[index - 1];
        return {id_bytes_.data() + begin, id_ends_[index] - begin};
    }
    std::size_t lacking_elastic() const { return lacking_elastic_; }
    std::size_t lacking_neighbour() const { return lacking_neighbour_; }

    // Template `index` as stored (neighbour matcher): entries 0..count-1 are
    // written, later ones left as they were.
    void neighbour_template(std::size_t index, NeighbourTemplate& out) const;
    // Template `index` as stored (elastic matcher).
    void elastic_template(std::size_t index, ElasticTemplate& out) const;

    // The minutiae of template `index` as the pre-selection index reads them, appended to `out`.
    void key_minutiae(std::size_t index, std::vector<KeyMinutia>& out) const;

    std::size_t memory_bytes() const;

    // Calls `visit` with every count and array, always in the same order, to
    // store the gallery or to load it back (search_cache).
    template <typename Visit>
    void visit_parts(Visit&& visit)
    {
        visit(lacking_elastic_), visit(lacking_neighbour_), visit(id_bytes_), visit(id_ends_), visit(starts_);
        visit(x_), visit(y_), visit(direction_), visit(type_), visit(neighbours_), visit(ridge_counts_);
        visit(minutia_x_), visit(minutia_y_), visit(minutia_direction_), visit(minutia_kind_);
        visit(minutia_quality_), visit(sizes_), visit(flow_starts_), visit(flow_), visit(link_starts_);
        visit(link_to_), visit(link_ridges_);
    }

    // After visit_parts has loaded the parts from elsewhere: whether they form
    // a gallery add() could have made (ids ascending, every template valid),
    // so that no search reads out of bounds. `threads` 0 uses every core.
    bool is_consistent(unsigned threads = 0) const;

  private:
    void add_neighbour(const NeighbourTemplate& store);
    void add_elastic(const std::optional<ElasticTemplate>& elastic);
    bool elastic_is_valid(std::size_t index) const;
    bool links_are_valid(std::size_t index) const;

    MatcherKind matcher_;
    std::uint64_t lacking_elastic_ = 0;
    std::uint64_t lacking_neighbour_ = 0;
    std::vector<char> id_bytes_;            // the ids back to back
    std::vector<std::uint64_t> id_ends_;    // where each ends
    std::vector<std::uint32_t> starts_{0};  // template i: entries or minutiae [starts_[i], starts_[i + 1])
    // Neighbour entries.
    std::vector<std::uint16_t> x_;
    std::vector<std::uint16_t> y_;
    std::vector<std::uint8_t> direction_;
    std::vector<std::uint8_t> type_;
    std::vector<std::array<std::uint8_t, kNeighbourCount>> neighbours_;
    std::vector<std::array<std::uint16_t, kNeighbourCount>> ridge_counts_;
    // Elastic minutiae, and per template its image and flow sizes and where its flow cells start.
    std::vector<float> minutia_x_;
    std::vector<float> minutia_y_;
    std::vector<float> minutia_direction_;
    std::vector<MinutiaKind> minutia_kind_;
    std::vector<std::uint8_t> minutia_quality_;
    std::vector<std::array<std::uint16_t, 4>> sizes_;  // width, height, flow width, flow height
    std::vector<std::uint64_t> flow_starts_{0};
    std::vector<std::uint8_t> flow_;
    // Ridge counts on each template's links, kRidgeCountLinks per minutia, or none.
    std::vector<std::uint64_t> link_starts_{0};
    std::vector<std::uint16_t> link_to_;
    std::vector<std::uint8_t> link_ridges_;
};

// The minutiae of a probe as the pre-selection index reads them for `matcher`, appended to `out`.
void append_key_minutiae(const NeighbourTemplate& store, std::vector<KeyMinutia>& out);
void append_key_minutiae(const ElasticTemplate& elastic, std::vector<KeyMinutia>& out);

// Every template of `gallery`, in byte order of the ids, decoded on `threads`
// threads (0: every core), `batch_rows` rows at a time, while the file is
// read. Throws GalleryError for a damaged or invalid template, naming the
// first in id order.
PackedGallery load_packed_gallery(Gallery& gallery, MatcherKind matcher, unsigned threads = 0,
                                  std::size_t batch_rows = 4096);

}  // namespace ridgewise
