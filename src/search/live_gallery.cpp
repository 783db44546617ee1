#include "search/live_gallery.h"

namespace ridgewise {

LiveGallery::LiveGallery(const std::string& path, MatcherKind matcher, unsigned threads, bool keep_cache)
    : gallery_(path, Gallery::OpenMode::existing),
      matcher_(matcher),
      threads_(threads),
      keep_cache_(keep_cache)
{
    load();
}

void LiveGallery::load()
{
    // The version and the stamp first: a change committed while loading is
    // then seen by the next refresh, and a file written from this load is
    // labelled older than what it holds, so that it is never taken for the
    // gallery as changed.
    version_ = gallery_.data_version();
    stamp_ = keep_cache_ ? gallery_.stamp() : std::nullopt;
    cache_use_ = CacheUse::unused;
    if (stamp_) {
        packed_ = PackedGallery(matcher_);
        const CacheRead read =
            read_search_cache(search_cache_path(path(), matcher_), *stamp_, packed_, index_, threads_);
        if (read == CacheRead::loaded) {
            indexed_ = true;
            cache_use_ = CacheUse::loaded;
            return;
        }
        cache_use_ = read == CacheRead::missing ? CacheUse::missing
                     : read == CacheRead::stale ? CacheUse::stale
                                                : CacheUse::damaged;
    }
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
        if (stamp_)
            cache_note_ = write_search_cache(search_cache_path(path(), matcher_), *stamp_, packed_, index_);
    }
    return index_;
}

SearchAnswer LiveGallery::search(const SearchProbe& probe, const SearchOptions& options)
{
    refresh();
    return search_shard(packed_, options.exhaustive ? index_ : index(), probe, options);
}

}  // namespace ridgewise
