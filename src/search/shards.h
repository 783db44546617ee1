// Shards: one gallery written as several files, each template in the file its
// id hashes to, so that a gallery can outgrow one file and one machine.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace ridgewise {

class Gallery;

// The shard of `id` among `count`: the 64-bit FNV-1a hash of its bytes modulo
// `count`, the same on every machine and in every version.
std::size_t shard_of(std::string_view id, std::size_t count);

// Copies every template of `source` into new galleries at `targets`, each to
// targets[shard_of(id, targets.size())], and returns how many each got.
// Throws GalleryError when a target exists already or anything fails; then
// no target is left behind.
std::vector<std::size_t> split_gallery(Gallery& source, std::span<const std::string> targets);

}  // namespace ridgewise
