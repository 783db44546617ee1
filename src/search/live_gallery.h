// A gallery file kept in memory for search: packed and indexed once, and
// loaded again only when another connection or process has changed the file
// since, which a single cheap query tells.
#pragma once

#include <string>

#include "gallery/gallery_db.h"
#include "search/gallery_search.h"

namespace ridgewise {

class LiveGallery {
  public:
    // Opens the gallery at `path` (which must exist) and loads what `matcher`
    // reads. Throws GalleryError.
    LiveGallery(const std::string& path, MatcherKind matcher, unsigned threads = 0);

    // Loads the file again when it changed since the last load; true when it did.
    bool refresh();

    const PackedGallery& templates() const { return packed_; }
    // Built on first use: exhaustive searches never need it.
    const TripletIndex& index();

    // search_shard over the file as it is now.
    SearchAnswer search(const SearchProbe& probe, const SearchOptions& options);

    const std::string& path() const { return gallery_.path(); }

  private:
    void load();

    Gallery gallery_;
    MatcherKind matcher_;
    unsigned threads_;
    int version_ = 0;
    PackedGallery packed_;
    TripletIndex index_;
    bool indexed_ = false;
};

}  // namespace ridgewise
