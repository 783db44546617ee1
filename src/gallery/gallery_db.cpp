#include "gallery/gallery_db.h"

#include <sqlite3.h>

#include <cstdint>
#include <filesystem>
#include <span>

namespace ridgewise {
namespace {

// "RWGA" in the database header tells a gallery from any other SQLite file.
constexpr int kApplicationId = 0x52574741;
constexpr int kSchemaVersion = 1;
constexpr int kBusyTimeoutMs = 5000;

[[noreturn]] void raise(sqlite3* db, const std::string& path, const std::string& doing)
{
    throw GalleryError(path + ": " + doing + ": " + (db ? sqlite3_errmsg(db) : "out of memory") + ".");
}

class Statement {
  public:
    Statement(sqlite3* db, const std::string& path, const char* sql) : db_(db), path_(path)
    {
        if (sqlite3_prepare_v2(db, sql, -1, &statement_, nullptr) != SQLITE_OK)
            raise(db_, path_, "the gallery could not be read");
    }
    ~Statement() { sqlite3_finalize(statement_); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    void bind(int index, const std::string& text)
    {
        if (sqlite3_bind_text(statement_, index, text.data(), static_cast<int>(text.size()),
                              SQLITE_TRANSIENT) != SQLITE_OK)
            raise(db_, path_, "a name could not be used");
    }
    void bind(int index, std::span<const std::uint8_t> blob)
    {
        if (sqlite3_bind_blob(statement_, index, blob.data(), static_cast<int>(blob.size()),
                              SQLITE_TRANSIENT) != SQLITE_OK)
            raise(db_, path_, "a template could not be stored");
    }
    // True with a row to read, false when done.
    bool step()
    {
        const int rc = sqlite3_step(statement_);
        if (rc == SQLITE_ROW) return true;
        if (rc == SQLITE_DONE) return false;
        raise(db_, path_, "the gallery could not be used");
    }
    void reset() { sqlite3_reset(statement_); }
    int integer(int column) { return sqlite3_column_int(statement_, column); }
    std::string text(int column)
    {
        const auto* data = reinterpret_cast<const char*>(sqlite3_column_text(statement_, column));
        return data ? std::string(data, static_cast<std::size_t>(sqlite3_column_bytes(statement_, column)))
                    : std::string();
    }
    std::span<const std::uint8_t> blob(int column)
    {
        const auto* data = static_cast<const std::uint8_t*>(sqlite3_column_blob(statement_, column));
        return {data, data ? static_cast<std::size_t>(sqlite3_column_bytes(statement_, column)) : 0};
    }

  private:
    sqlite3* db_;
    const std::string& path_;
    sqlite3_stmt* statement_ = nullptr;
};

void execute(sqlite3* db, const std::string& path, const std::string& sql)
{
    Statement statement(db, path, sql.c_str());
    while (statement.step()) {
    }
}

// Rolls back unless committed, also when an exception leaves the scope.
class Transaction {
  public:
    Transaction(sqlite3* db, const std::string& path) : db_(db), path_(path)
    {
        execute(db_, path_, "BEGIN IMMEDIATE");
    }
    ~Transaction()
    {
        if (!committed_) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    }
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;

    void commit()
    {
        execute(db_, path_, "COMMIT");
        committed_ = true;
    }

  private:
    sqlite3* db_;
    const std::string& path_;
    bool committed_ = false;
};

int pragma_value(sqlite3* db, const std::string& path, const char* sql)
{
    Statement statement(db, path, sql);
    return statement.step() ? statement.integer(0) : 0;
}

std::string id_source(const std::string& path, const std::string& id)
{
    return path + ", id \"" + id + "\",";
}

}  // namespace

Gallery::Gallery(const std::string& path, OpenMode mode) : path_(path)
{
    std::error_code error;
    if (mode == OpenMode::existing && !std::filesystem::exists(path, error))
        throw GalleryError(path + ": no such gallery.");
    const int flags = SQLITE_OPEN_READWRITE | (mode == OpenMode::create ? SQLITE_OPEN_CREATE : 0);
    if (sqlite3_open_v2(path.c_str(), &db_, flags, nullptr) != SQLITE_OK) {
        const std::string reason = db_ ? sqlite3_errmsg(db_) : "out of memory";
        sqlite3_close(db_);
        throw GalleryError(path + ": the gallery could not be opened: " + reason + ".");
    }
    sqlite3_busy_timeout(db_, kBusyTimeoutMs);
    // A gallery file may come from anyone: nothing in it may run code or alter the schema behind our back.
    sqlite3_db_config(db_, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
    sqlite3_db_config(db_, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
    try {
        check_format();
    } catch (...) {
        sqlite3_close(db_);
        throw;
    }
}

Gallery::~Gallery()
{
    sqlite3_close(db_);
}

void Gallery::check_format()
{
    // Immediate, so that two programs creating the same gallery cannot both do it.
    Transaction transaction(db_, path_);
    const int application = pragma_value(db_, path_, "PRAGMA application_id");
    const int tables = pragma_value(db_, path_, "SELECT count(*) FROM sqlite_schema");
    if (application == 0 && tables == 0) {
        execute(db_, path_,
                "CREATE TABLE templates (id TEXT PRIMARY KEY NOT NULL, template BLOB NOT NULL, "
                "enrolled_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%SZ', 'now')))");
        execute(db_, path_, "PRAGMA application_id = " + std::to_string(kApplicationId));
        execute(db_, path_, "PRAGMA user_version = " + std::to_string(kSchemaVersion));
        transaction.commit();
        return;
    }
    if (application != kApplicationId) throw GalleryError(path_ + " is not a Ridgewise gallery.");
    if (const int version = pragma_value(db_, path_, "PRAGMA user_version"); version != kSchemaVersion) {
        throw GalleryError(path_ + " is a gallery of version " + std::to_string(version) +
                           "; this program reads version " + std::to_string(kSchemaVersion) + ".");
    }
    transaction.commit();
}

EnrollOutcome Gallery::enroll(const std::string& id, const StoredTemplate& stored, bool replace,
                              const std::function<void()>& before_commit)
{
    const std::vector<std::uint8_t> bytes = encode_template(stored);
    Transaction transaction(db_, path_);
    Statement existing(db_, path_, "SELECT 1 FROM templates WHERE id = ?1");
    existing.bind(1, id);
    const bool found = existing.step();
    if (found && !replace) return EnrollOutcome::duplicate;
    Statement write(db_, path_,
                    found ? "UPDATE templates SET template = ?2, "
                            "enrolled_at = strftime('%Y-%m-%dT%H:%M:%SZ', 'now') WHERE id = ?1"
                          : "INSERT INTO templates (id, template) VALUES (?1, ?2)");
    write.bind(1, id);
    write.bind(2, bytes);
    write.step();
    if (before_commit) before_commit();
    transaction.commit();
    return found ? EnrollOutcome::replaced : EnrollOutcome::added;
}

struct Gallery::BulkAdd::State {
    explicit State(Gallery& g)
        : gallery(g),
          transaction(g.db_, g.path_),
          insert(g.db_, g.path_, "INSERT OR IGNORE INTO templates (id, template) VALUES (?1, ?2)")
    {
    }
    Gallery& gallery;
    Transaction transaction;
    Statement insert;
};

Gallery::BulkAdd::BulkAdd(Gallery& gallery) : state_(std::make_unique<State>(gallery)) {}

Gallery::BulkAdd::~BulkAdd() = default;

void Gallery::BulkAdd::add(const std::string& id, const StoredTemplate& stored)
{
    Statement& insert = state_->insert;
    insert.bind(1, id);
    insert.bind(2, encode_template(stored));
    insert.step();
    insert.reset();
    if (sqlite3_changes(state_->gallery.db_) == 0)
        throw GalleryError(state_->gallery.path_ + ": \"" + id + "\" is already enrolled.");
}

void Gallery::BulkAdd::commit()
{
    state_->transaction.commit();
}

std::optional<StoredTemplate> Gallery::find(const std::string& id)
{
    Statement query(db_, path_, "SELECT template FROM templates WHERE id = ?1");
    query.bind(1, id);
    if (!query.step()) return std::nullopt;
    StoredTemplate stored;
    if (std::string error = decode_template(query.blob(0), id_source(path_, id), stored); !error.empty())
        throw GalleryError(error);
    return stored;
}

bool Gallery::remove(const std::string& id)
{
    Statement removal(db_, path_, "DELETE FROM templates WHERE id = ?1");
    removal.bind(1, id);
    removal.step();
    return sqlite3_changes(db_) > 0;
}

std::vector<std::string> Gallery::ids()
{
    Statement query(db_, path_, "SELECT id FROM templates ORDER BY id");
    std::vector<std::string> ids;
    while (query.step()) ids.push_back(query.text(0));
    return ids;
}

void Gallery::for_each(const std::function<void(const std::string& id, const StoredTemplate& stored)>& visit)
{
    Statement query(db_, path_, "SELECT id, template FROM templates ORDER BY id");
    StoredTemplate stored;
    while (query.step()) {
        const std::string id = query.text(0);
        if (std::string error = decode_template(query.blob(1), id_source(path_, id), stored); !error.empty())
            throw GalleryError(error);
        visit(id, stored);
    }
}

int Gallery::data_version()
{
    return pragma_value(db_, path_, "PRAGMA data_version");
}

}  // namespace ridgewise
