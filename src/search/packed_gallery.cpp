#include "search/packed_gallery.h"

#include <limits>
#include <numbers>
#include <stdexcept>

#include "gallery/gallery_db.h"

namespace ridgewise {
namespace {

// Template directions count clockwise from "up" in steps of pi/16.
KeyMinutia key_minutia(int x, int y, int direction)
{
    constexpr float kStep = std::numbers::pi_v<float> / 16;
    return {static_cast<float>(x), static_cast<float>(y), static_cast<float>((40 - direction) % 32) * kStep};
}

}  // namespace

bool PackedGallery::add(std::string id, const StoredTemplate& stored)
{
    if (!template_is_valid(stored.store)) return false;
    if (matcher_ == MatcherKind::neighbour && !stored.has_neighbour) {
        ++lacking_neighbour_;
        return true;
    }
    const std::size_t added = matcher_ == MatcherKind::neighbour
                                  ? static_cast<std::size_t>(stored.store.count)
                                  : (stored.elastic ? stored.elastic->minutiae.size() : 0);
    if (starts_.back() + added > std::numeric_limits<std::uint32_t>::max())
        throw std::length_error("too many minutiae for one packed gallery");
    if (matcher_ == MatcherKind::neighbour) {
        add_neighbour(stored.store);
    } else {
        add_elastic(stored.elastic);
    }
    starts_.push_back(starts_.back() + static_cast<std::uint32_t>(added));
    ids_.push_back(std::move(id));
    return true;
}

void PackedGallery::add_neighbour(const NeighbourTemplate& store)
{
    for (int i = 0; i < store.count; ++i) {
        const TemplateEntry& e = store.entries[static_cast<std::size_t>(i)];
        // template_is_valid bounds every field: each fits its array's width.
        x_.push_back(static_cast<std::uint16_t>(e.x));
        y_.push_back(static_cast<std::uint16_t>(e.y));
        direction_.push_back(static_cast<std::uint8_t>(e.direction));
        type_.push_back(static_cast<std::uint8_t>(e.type));
        std::array<std::uint8_t, kNeighbourCount> neighbours;
        std::array<std::uint16_t, kNeighbourCount> ridge_counts;
        for (std::size_t k = 0; k < kNeighbourCount; ++k) {
            neighbours[k] = static_cast<std::uint8_t>(e.neighbours[k]);
            ridge_counts[k] = static_cast<std::uint16_t>(e.ridge_counts[k]);
        }
        neighbours_.push_back(neighbours);
        ridge_counts_.push_back(ridge_counts);
    }
}

void PackedGallery::add_elastic(const std::optional<ElasticTemplate>& elastic)
{
    if (!elastic) {
        ++lacking_elastic_;
        sizes_.push_back({0, 0, 0, 0});
        flow_starts_.push_back(flow_.size());
        return;
    }
    for (const ElasticMinutia& m : elastic->minutiae) {
        minutia_x_.push_back(m.x);
        minutia_y_.push_back(m.y);
        minutia_direction_.push_back(m.direction);
        minutia_kind_.push_back(m.kind);
        minutia_quality_.push_back(m.quality);
    }
    // Stored templates have been checked: sides and flow sizes are at most 32768.
    sizes_.push_back({static_cast<std::uint16_t>(elastic->width), static_cast<std::uint16_t>(elastic->height),
                      static_cast<std::uint16_t>(elastic->flow_width),
                      static_cast<std::uint16_t>(elastic->flow_height)});
    flow_.insert(flow_.end(), elastic->flow.begin(), elastic->flow.end());
    flow_starts_.push_back(flow_.size());
}

void PackedGallery::neighbour_template(std::size_t index, NeighbourTemplate& out) const
{
    const std::uint32_t first = starts_[index];
    out.count = static_cast<int>(starts_[index + 1] - first);
    for (int i = 0; i < out.count; ++i) {
        const std::size_t at = first + static_cast<std::size_t>(i);
        TemplateEntry& e = out.entries[static_cast<std::size_t>(i)];
        e.x = x_[at];
        e.y = y_[at];
        e.direction = direction_[at];
        e.type = type_[at];
        for (std::size_t k = 0; k < kNeighbourCount; ++k) {
            e.neighbours[k] = neighbours_[at][k];
            e.ridge_counts[k] = ridge_counts_[at][k];
        }
    }
}

void PackedGallery::elastic_template(std::size_t index, ElasticTemplate& out) const
{
    const std::array<std::uint16_t, 4>& sizes = sizes_[index];
    out.width = sizes[0];
    out.height = sizes[1];
    out.flow_width = sizes[2];
    out.flow_height = sizes[3];
    out.minutiae.clear();
    for (std::uint32_t at = starts_[index]; at < starts_[index + 1]; ++at) {
        out.minutiae.push_back({minutia_x_[at], minutia_y_[at], minutia_direction_[at], minutia_kind_[at],
                                minutia_quality_[at]});
    }
    out.flow.assign(flow_.begin() + static_cast<std::ptrdiff_t>(flow_starts_[index]),
                    flow_.begin() + static_cast<std::ptrdiff_t>(flow_starts_[index + 1]));
}

void PackedGallery::key_minutiae(std::size_t index, std::vector<KeyMinutia>& out) const
{
    for (std::uint32_t at = starts_[index]; at < starts_[index + 1]; ++at) {
        out.push_back(matcher_ == MatcherKind::neighbour
                          ? key_minutia(x_[at], y_[at], direction_[at])
                          : KeyMinutia{minutia_x_[at], minutia_y_[at], minutia_direction_[at]});
    }
}

void append_key_minutiae(const NeighbourTemplate& store, std::vector<KeyMinutia>& out)
{
    for (int i = 0; i < store.count; ++i) {
        const TemplateEntry& e = store.entries[static_cast<std::size_t>(i)];
        out.push_back(key_minutia(e.x, e.y, e.direction));
    }
}

void append_key_minutiae(const ElasticTemplate& elastic, std::vector<KeyMinutia>& out)
{
    for (const ElasticMinutia& m : elastic.minutiae) out.push_back({m.x, m.y, m.direction});
}

std::size_t PackedGallery::memory_bytes() const
{
    std::size_t bytes = ids_.capacity() * sizeof(std::string) + starts_.capacity() * sizeof(std::uint32_t);
    // Ids longer than the string's own buffer live on the heap.
    const std::size_t inline_capacity = std::string().capacity();
    for (const std::string& id : ids_) bytes += id.capacity() > inline_capacity ? id.capacity() + 1 : 0;
    bytes +=
        (x_.capacity() + y_.capacity()) * sizeof(std::uint16_t) + direction_.capacity() + type_.capacity();
    bytes +=
        neighbours_.capacity() * sizeof(neighbours_[0]) + ridge_counts_.capacity() * sizeof(ridge_counts_[0]);
    bytes += (minutia_x_.capacity() + minutia_y_.capacity() + minutia_direction_.capacity()) * sizeof(float);
    bytes += minutia_kind_.capacity() + minutia_quality_.capacity() + sizes_.capacity() * sizeof(sizes_[0]);
    bytes += flow_starts_.capacity() * sizeof(std::uint64_t) + flow_.capacity();
    return bytes;
}

PackedGallery load_packed_gallery(Gallery& gallery, MatcherKind matcher)
{
    PackedGallery packed(matcher);
    gallery.for_each([&](const std::string& id, const StoredTemplate& stored) {
        if (!packed.add(id, stored)) throw GalleryError(gallery.path() + ": \"" + id + "\" is invalid.");
    });
    return packed;
}

}  // namespace ridgewise
