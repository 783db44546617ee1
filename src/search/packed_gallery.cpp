#include "search/packed_gallery.h"

#include <limits>
#include <numbers>
#include <stdexcept>

#include "gallery/gallery_db.h"

namespace ridgewise {

bool PackedGallery::add(std::string id, const StoredTemplate& stored)
{
    const NeighbourTemplate& store = stored.store;
    if (!template_is_valid(store)) return false;
    if (starts_.back() > std::numeric_limits<std::uint32_t>::max() - kTemplateCapacity)
        throw std::length_error("too many template entries for one packed gallery");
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
    starts_.push_back(starts_.back() + static_cast<std::uint32_t>(store.count));
    ids_.push_back(std::move(id));
    return true;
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

namespace {

// Template directions count clockwise from "up" in steps of pi/16.
KeyMinutia key_minutia(int x, int y, int direction)
{
    constexpr float kStep = std::numbers::pi_v<float> / 16;
    return {static_cast<float>(x), static_cast<float>(y), static_cast<float>((40 - direction) % 32) * kStep};
}

}  // namespace

void PackedGallery::key_minutiae(std::size_t index, std::vector<KeyMinutia>& out) const
{
    for (std::uint32_t at = starts_[index]; at < starts_[index + 1]; ++at)
        out.push_back(key_minutia(x_[at], y_[at], direction_[at]));
}

void append_key_minutiae(const NeighbourTemplate& store, std::vector<KeyMinutia>& out)
{
    for (int i = 0; i < store.count; ++i) {
        const TemplateEntry& e = store.entries[static_cast<std::size_t>(i)];
        out.push_back(key_minutia(e.x, e.y, e.direction));
    }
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
    return bytes;
}

PackedGallery load_packed_gallery(Gallery& gallery)
{
    PackedGallery packed;
    gallery.for_each([&](const std::string& id, const StoredTemplate& stored) {
        if (!packed.add(id, stored)) throw GalleryError(gallery.path() + ": \"" + id + "\" is invalid.");
    });
    return packed;
}

}  // namespace ridgewise
