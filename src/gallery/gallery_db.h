// The enrolled templates of many people in one SQLite file, keyed by a name.
// Every write is one transaction: a writer killed at any point leaves the
// gallery as it was before that write. Names only ever reach SQLite as bound
// parameters.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "gallery/template_file.h"

struct sqlite3;

namespace ridgewise {

// A gallery that cannot be opened, read or written; the text names the file.
class GalleryError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

enum class EnrollOutcome { added, replaced, duplicate };

// What tells one state of a gallery file from another without reading its
// rows: SQLite's file change counter (bumped by every commit that changes the
// file), page count, schema cookie and schema version, and the file's size,
// modification time and inode, against a file replaced by another.
struct GalleryStamp {
    std::uint32_t change_counter = 0;
    std::uint32_t page_count = 0;
    std::uint32_t schema_cookie = 0;
    std::uint32_t schema_version = 0;
    std::uint64_t size = 0;
    std::uint64_t modified_ns = 0;
    std::uint64_t inode = 0;

    bool operator==(const GalleryStamp&) const = default;
};

// A gallery row as stored, not yet decoded: the bytes of its neighbour
// template and of its elastic one (none for prints enrolled before).
struct StoredRecord {
    std::string_view id;
    std::span<const std::uint8_t> neighbour;
    std::optional<std::span<const std::uint8_t>> elastic;
};

// The template of a row of the gallery at `path`. Throws GalleryError when the
// bytes are damaged, naming the id.
void decode_record(const std::string& path, const StoredRecord& record, StoredTemplate& out);

class Gallery {
  public:
    enum class OpenMode { existing, create };

    // Opens the gallery at `path`, with OpenMode::create making it when missing.
    // Throws GalleryError for a missing file (existing mode), a file that is
    // not a Ridgewise gallery, or one written by a newer version.
    Gallery(const std::string& path, OpenMode mode);
    ~Gallery();
    Gallery(const Gallery&) = delete;
    Gallery& operator=(const Gallery&) = delete;

    // Stores `stored` under `id`, which must be UTF-8 (GalleryError otherwise,
    // before anything is written). An existing id is left alone (duplicate)
    // unless `replace`. `before_commit` runs inside the transaction, after the
    // record is written and before it is committed. A template without its
    // neighbour part (enrolled from a minutiae record) must have its elastic
    // part (std::invalid_argument otherwise, before anything is written).
    EnrollOutcome enroll(const std::string& id, const StoredTemplate& stored, bool replace,
                         const std::function<void()>& before_commit = {});

    // The template stored under `id`, if any. Throws GalleryError when the
    // stored bytes are damaged.
    std::optional<StoredTemplate> find(const std::string& id);

    // Whether there was a template under `id` to remove.
    bool remove(const std::string& id);

    // Every id, in byte order.
    std::vector<std::string> ids();

    // Calls `visit` with every id and template, in byte order of the ids. A
    // damaged template throws GalleryError naming its id.
    void for_each(const std::function<void(const std::string& id, const StoredTemplate& stored)>& visit);

    // Calls `visit` with every row as stored, in byte order of the ids; the
    // views last until `visit` returns. Decoding (decode_record) can then run
    // on other threads.
    void for_each_record(const std::function<void(const StoredRecord& record)>& visit);

    // A number that changes whenever another connection, in this process or
    // another, commits a change to the file: a cheap test for a stale copy.
    int data_version();

    // The file's stamp as of now; none for a gallery in write-ahead-log mode,
    // whose commits need not bump the change counter.
    std::optional<GalleryStamp> stamp();

    const std::string& path() const { return path_; }

    // Adds many templates in one transaction: all of them once commit() has
    // returned, none when it is destroyed before. An id already there throws
    // GalleryError naming it. The gallery is not used otherwise meanwhile.
    class BulkAdd {
      public:
        explicit BulkAdd(Gallery& gallery);
        ~BulkAdd();
        BulkAdd(const BulkAdd&) = delete;
        BulkAdd& operator=(const BulkAdd&) = delete;

        void add(const std::string& id, const StoredTemplate& stored);
        void commit();

      private:
        struct State;
        std::unique_ptr<State> state_;
    };

  private:
    void check_format();

    std::string path_;
    sqlite3* db_ = nullptr;
};

}  // namespace ridgewise
