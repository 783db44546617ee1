// A gallery's packed templates and index kept in a file beside it, so that a
// large gallery is ready to search after one sequential read instead of
// decoding every row and indexing every template again. The file is trusted
// only when its header names the gallery's present stamp, this format and
// matcher, and its bytes have their checksum and form a consistent gallery
// and index; otherwise it is stale or damaged and the caller builds anew.
#pragma once

#include <string>

#include "gallery/gallery_db.h"
#include "search/packed_gallery.h"
#include "search/triplet_index.h"

namespace ridgewise {

// Beside the gallery: "people.db" keeps "people.db.elastic-search" and "people.db.neighbour-search".
std::string search_cache_path(const std::string& gallery_path, MatcherKind matcher);

enum class CacheRead { loaded, missing, stale, damaged };

// Fills `packed` (which reads for its own matcher) and `index` from the file
// at `path` when it holds them for the gallery as `stamp` tells; otherwise
// says why not and leaves them empty. `threads` 0 uses every core.
CacheRead read_search_cache(const std::string& path, const GalleryStamp& stamp, PackedGallery& packed,
                            TripletIndex& index, unsigned threads = 0);

// Replaces the file at `path` by `packed` and `index`, labelled with `stamp`,
// the stamp taken before `packed` was loaded. Empty on success, otherwise a
// sentence naming the file.
std::string write_search_cache(const std::string& path, const GalleryStamp& stamp, PackedGallery& packed,
                               TripletIndex& index);

}  // namespace ridgewise
