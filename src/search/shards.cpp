/*
 * Splits one gallery into several new gallery files by hashing each id, and leaves no file behind
 * if the split fails. Every target gets its own gallery and bulk writer before the source is read.
 * Each template then goes to the writer its id hashes to. The writers are committed only after the
 * whole source has been read. A CleanUp guard deletes every target and its "-journal" file unless
 * it is released, which happens only after all commits succeed.
 */
#include "search/shards.h"

#include <cstdint>
#include <filesystem>
#include <memory>

#include "gallery/gallery_db.h"

namespace ridgewise {
namespace {

// Removes the files it was given unless released: a failed split leaves nothing.
class CleanUp {
  public:
    ~CleanUp()
    {
        std::error_code ignored;
        for (const std::string& path : paths_) {
            std::filesystem::remove(path, ignored);
            std::filesystem::remove(path + "-journal", ignored);
        }
    }
    void add(const std::string& path) { paths_.push_back(path); }
    void release() { paths_.clear(); }

  private:
    std::vector<std::string> paths_;
};

}  // namespace

std::size_t shard_of(std::string_view id, std::size_t count)
{
    // These are the FNV-1a 64-bit offset basis and prime. `count` must be at least 1, because the
    // result is taken modulo it.
    std::uint64_t hash = 14695981039346656037ull;
    for (const char c : id) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 1099511628211ull;
    }
    return static_cast<std::size_t>(hash % count);
}

std::vector<std::size_t> split_gallery(Gallery& source, std::span<const std::string> targets)
{
    std::error_code error;
    for (const std::string& target : targets) {
        // A target whose existence cannot be checked is refused too, not only one that exists.
        if (std::filesystem::exists(target, error) || error)
            throw GalleryError(target + ": the file exists already; a split writes new files only.");
    }
    CleanUp clean_up;
    std::vector<std::unique_ptr<Gallery>> shards;
    std::vector<std::unique_ptr<Gallery::BulkAdd>> writes;
    for (const std::string& target : targets) {
        // The path is registered before the gallery is created, so a create that throws partway is
        // still removed.
        clean_up.add(target);
        shards.push_back(std::make_unique<Gallery>(target, Gallery::OpenMode::create));
        writes.push_back(std::make_unique<Gallery::BulkAdd>(*shards.back()));
    }
    std::vector<std::size_t> counts(targets.size(), 0);
    source.for_each([&](const std::string& id, const StoredTemplate& stored) {
        const std::size_t shard = shard_of(id, targets.size());
        writes[shard]->add(id, stored);
        ++counts[shard];
    });
    // If a later commit throws, the guard still deletes the shards already committed.
    for (auto& write : writes) write->commit();
    // The writers are destroyed before the galleries they were built on.
    writes.clear();
    shards.clear();
    clean_up.release();
    return counts;
}

}  // namespace ridgewise
