#include "search/live_gallery.h"

namespace ridgewise {

LiveGallery::LiveGallery(const std::string& path, MatcherKind matcher, unsigned threads)
    : gallery_(path, Gallery::OpenMode::existing), matcher_(matcher), threads_(threads)
{
    load();
}

void LiveGallery::load()
{
    // The version first: a change committed while loading is then seen by the next refresh.
    version_ = gallery_.data_version();
    packed_ = load_packed_gallery(gallery_, matcher_, threads_);
    index_ = TripletIndex();
    indexed_ = false;
}

bool LiveGallery::refresh()
{
    if (gallery_.data_version() == version_) return false;
    load();
    return true;
}

const TripletIndex& LiveGallery::index()
{
    if (!indexed_) {
        index_.build(
            packed_.size(),
            [&](std::size_t i, std::vector<KeyMinutia>& out) { packed_.key_minutiae(i, out); }, threads_);
        indexed_ = true;
    }
    return index_;
}

SearchAnswer LiveGallery::search(const SearchProbe& probe, const SearchOptions& options)
{
    refresh();
    return search_shard(packed_, options.exhaustive ? index_ : index(), probe, options);
}

}  // namespace ridgewise
