// A gallery file kept in memory for search: packed and indexed once, and
// loaded again only when another connection or process has changed the file
// since, which a single cheap query tells. The packed gallery and its index
// are kept in a file beside the gallery (search_cache) and read from there
// while the gallery is unchanged; a folder that cannot take that file only
// means building them in memory at every start.
#pragma once

#include <optional>
#include <string>

#include "gallery/gallery_db.h"
#include "search/gallery_search.h"
#include "search/search_cache.h"

namespace ridgewise {

// How the last load went: from the file beside the gallery, or built anew
// because that file was missing, stale or damaged, or could not be used at all.
enum class CacheUse { loaded, missing, stale, damaged, unused };

class LiveGallery {
  public:
    // Opens the gallery at `path` (which must exist) and loads what `matcher`
    // reads; `keep_cache` false neither reads nor writes the file beside it.
    // Throws GalleryError.
    LiveGallery(const std::string& path, MatcherKind matcher, unsigned threads = 0, bool keep_cache = true);

    // Loads the file again when it changed since the last load; true when it did.
    bool refresh();

    const PackedGallery& templates() const { return packed_; }
    // Built on first use, and then kept beside the gallery: exhaustive searches never need it.
    const TripletIndex& index();

    // search_shard over the file as it is now.
    SearchAnswer search(const SearchProbe& probe, const SearchOptions& options);

    const std::string& path() const { return gallery_.path(); }

    CacheUse cache_use() const { return cache_use_; }
    // Why the packed gallery and index could not be kept beside the gallery, if so.
    const std::string& cache_note() const { return cache_note_; }

  private:
    void load();

    Gallery gallery_;
    MatcherKind matcher_;
    unsigned threads_;
    bool keep_cache_;
    int version_ = 0;
    std::optional<GalleryStamp> stamp_;  // as the last load began; none when the file cannot tell
    PackedGallery packed_;
    TripletIndex index_;
    bool indexed_ = false;
    CacheUse cache_use_ = CacheUse::unused;
    std::string cache_note_;
};

}  // namespace ridgewise
