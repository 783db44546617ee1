#include "gallery/gallery_db.h"

#include <sqlite3.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <span>
#include <stdexcept>
#include <string_view>
#include <vector>

#include "text/utf8.h"

namespace ridgewise {
namespace {

// "RWGA" in the database header tells a gallery from any other SQLite file.
constexpr int kApplicationId = 0x52574741;
// Version 2 adds the elastic template beside the neighbour one (NULL for
// prints enrolled before). Version 3 lets a print enrolled from a finger
// minutiae record hold the elastic template alone, its neighbour template an
// empty blob. Older galleries are upgraded when opened.
constexpr int kSchemaVersion = 3;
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
        // An empty span may have no data pointer, which SQLite would bind as NULL.
        const int rc = blob.empty() ? sqlite3_bind_zeroblob(statement_, index, 0)
                                    : sqlite3_bind_blob(statement_, index, blob.data(),
                                                        static_cast<int>(blob.size()), SQLITE_TRANSIENT);
        if (rc != SQLITE_OK) raise(db_, path_, "a template could not be stored");
    }
    // True with a row to read, false when done.
    bool step()
    {
        const int rc = sqlite3_step(statement_);
        if (rc == SQLITE_ROW) return true;
        if (rc == SQLITE_DONE) return false;
        raise(db_, path_, "the gallery could not be used");
    }
    // Ready to run again, every parameter NULL.
    void reset()
    {
        sqlite3_reset(statement_);
        sqlite3_clear_bindings(statement_);
    }
    int integer(int column) { return sqlite3_column_int(statement_, column); }
    bool is_null(int column) { return sqlite3_column_type(statement_, column) == SQLITE_NULL; }
    const std::string& path() const { return path_; }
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

// SQLite reads ":memory:", "" and, where URIs are on, "file:..." as special
// names: a relative path is handed over behind "./", always a plain file.
std::string plain_file_name(const std::string& path)
{
    return path.front() == '/' ? path : "./" + path;
}

// The shape of a gallery: every table and column, with the version that
// brought it. A schema upgrade adds rows here.
struct SchemaColumn {
    std::string_view table;
    std::string_view column;
    std::string_view type;
    int since_version;
};
constexpr SchemaColumn kSchema[] = {
    {"templates", "id", "TEXT", 1},
    {"templates", "template", "BLOB", 1},
    {"templates", "enrolled_at", "TEXT", 1},
    {"templates", "elastic", "BLOB", 2},
};

bool in_schema(std::string_view table, int version)
{
    return std::any_of(std::begin(kSchema), std::end(kSchema),
                       [&](const SchemaColumn& c) { return c.table == table && c.since_version <= version; });
}

// Refuses a gallery whose schema is not exactly ours for `version`: no other
// table, no view, trigger or own index, no column missing, added, generated
// or of another type. Cheap: it reads only the schema.
void check_schema(sqlite3* db, const std::string& path, int version)
{
    const auto refuse = [&](const std::string& why) {
        throw GalleryError(path + " is not a Ridgewise gallery: " + why + ".");
    };
    std::vector<std::string> tables;
    {
        Statement entries(db, path, "SELECT type, name, tbl_name, sql FROM sqlite_schema ORDER BY rowid");
        while (entries.step()) {
            const std::string type = entries.text(0), name = entries.text(1), table = entries.text(2);
            const std::string sql = entries.text(3);
            // A PRIMARY KEY or UNIQUE constraint brings its own index, without SQL.
            const bool own_index = type == "index" && sql.empty() && name.starts_with("sqlite_autoindex_") &&
                                   in_schema(table, version);
            if (own_index) continue;
            if (type != "table") refuse("it holds the " + type + " \"" + name + "\"");
            if (!in_schema(name, version) || !sql.starts_with("CREATE TABLE ")) {
                refuse("it holds the table \"" + name + "\"");
            }
            tables.push_back(name);
        }
    }
    for (const SchemaColumn& column : kSchema) {
        if (column.since_version <= version &&
            std::find(tables.begin(), tables.end(), column.table) == tables.end()) {
            refuse("the table \"" + std::string(column.table) + "\" is missing");
        }
    }
    for (const std::string& table : tables) {
        Statement columns(db, path, "SELECT name, type, hidden FROM pragma_table_xinfo(?1) ORDER BY cid");
        columns.bind(1, table);
        for (const SchemaColumn& column : kSchema) {
            if (column.table != table || column.since_version > version) continue;
            if (!columns.step())
                refuse("\"" + table + "\" lacks the column \"" + std::string(column.column) + "\"");
            if (columns.text(0) != column.column || columns.text(1) != column.type ||
                columns.integer(2) != 0) {
                refuse("\"" + table + "\" has the column \"" + columns.text(0) + "\" where \"" +
                       std::string(column.column) + "\" " + std::string(column.type) + " belongs");
            }
        }
        if (columns.step()) refuse("\"" + table + "\" has the extra column \"" + columns.text(0) + "\"");
    }
}

std::string id_source(const std::string& path, const std::string& id)
{
    return path + ", id \"" + id + "\",";
}

// The bytes of the template column: empty for a print enrolled from a record.
std::vector<std::uint8_t> neighbour_bytes(const StoredTemplate& stored)
{
    if (!stored.has_neighbour) {
        if (!stored.elastic)
            throw std::invalid_argument("a template without its neighbour part needs its elastic part");
        return {};
    }
    // The neighbour template keeps its own bytes; the elastic part has its own column.
    StoredTemplate neighbour_only;
    neighbour_only.store = stored.store;
    neighbour_only.width = stored.width;
    neighbour_only.height = stored.height;
    return encode_template(neighbour_only);
}

// Columns 2, 0 and 1 of `query`: the id, the neighbour template and the elastic one (or NULL).
StoredRecord record_of(Statement& query, std::string_view id)
{
    StoredRecord record{id, query.blob(0), std::nullopt};
    if (!query.is_null(1)) record.elastic = query.blob(1);
    return record;
}

}  // namespace

void decode_record(const std::string& path, const StoredRecord& record, StoredTemplate& out)
{
    const std::string source = id_source(path, std::string(record.id));
    // An empty neighbour column marks a print enrolled from a minutiae record.
    const bool from_record = record.neighbour.empty();
    if (from_record) {
        out = StoredTemplate{};
        out.has_neighbour = false;
        if (!record.elastic)
            throw GalleryError(source + " holds neither a neighbour nor an elastic template.");
    } else if (std::string error = decode_template(record.neighbour, source, out); !error.empty()) {
        throw GalleryError(error);
    }
    out.elastic.reset();
    if (!record.elastic) return;
    ElasticTemplate elastic;
    if (std::string error = decode_elastic_template(*record.elastic, source, elastic); !error.empty())
        throw GalleryError(error);
    if (from_record) {
        out.width = elastic.width;
        out.height = elastic.height;
    }
    out.elastic = std::move(elastic);
}

Gallery::Gallery(const std::string& path, OpenMode mode) : path_(path)
{
    if (path.empty()) throw GalleryError("A gallery needs a file name that is not empty.");
    std::error_code error;
    if (mode == OpenMode::existing && !std::filesystem::exists(path, error))
        throw GalleryError(path + ": no such gallery.");
    const int flags = SQLITE_OPEN_READWRITE | (mode == OpenMode::create ? SQLITE_OPEN_CREATE : 0);
    if (sqlite3_open_v2(plain_file_name(path).c_str(), &db_, flags, nullptr) != SQLITE_OK) {
        const std::string reason = db_ ? sqlite3_errmsg(db_) : "out of memory";
        sqlite3_close(db_);
        throw GalleryError(path + ": the gallery could not be opened: " + reason + ".");
    }
    sqlite3_busy_timeout(db_, kBusyTimeoutMs);
    // A gallery file may come from anyone: nothing in it may run code or alter the schema behind our back.
    sqlite3_db_config(db_, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
    sqlite3_db_config(db_, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
    sqlite3_db_config(db_, SQLITE_DBCONFIG_ENABLE_TRIGGER, 0, nullptr);
    sqlite3_db_config(db_, SQLITE_DBCONFIG_ENABLE_VIEW, 0, nullptr);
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
                "enrolled_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%SZ', 'now')), elastic BLOB)");
        execute(db_, path_, "PRAGMA application_id = " + std::to_string(kApplicationId));
        execute(db_, path_, "PRAGMA user_version = " + std::to_string(kSchemaVersion));
        transaction.commit();
        return;
    }
    if (application != kApplicationId) throw GalleryError(path_ + " is not a Ridgewise gallery.");
    if (const int old = pragma_value(db_, path_, "PRAGMA user_version"); old == 1 || old == 2) {
        // In the same transaction: the gallery is either upgraded whole or left as it was.
        check_schema(db_, path_, old);
        if (old == 1) execute(db_, path_, "ALTER TABLE templates ADD COLUMN elastic BLOB");
        execute(db_, path_, "PRAGMA user_version = " + std::to_string(kSchemaVersion));
    }
    if (const int version = pragma_value(db_, path_, "PRAGMA user_version"); version != kSchemaVersion) {
        throw GalleryError(path_ + " is a gallery of version " + std::to_string(version) +
                           "; this program reads version " + std::to_string(kSchemaVersion) + ".");
    }
    check_schema(db_, path_, kSchemaVersion);
    transaction.commit();
}

EnrollOutcome Gallery::enroll(const std::string& id, const StoredTemplate& stored, bool replace,
                              const std::function<void()>& before_commit)
{
    if (!is_valid_utf8(id)) throw GalleryError(path_ + ": a name must be UTF-8 text; nothing was stored.");
    const std::vector<std::uint8_t> bytes = neighbour_bytes(stored);
    const std::vector<std::uint8_t> elastic =
        stored.elastic ? encode_elastic_template(*stored.elastic) : std::vector<std::uint8_t>{};
    Transaction transaction(db_, path_);
    Statement existing(db_, path_, "SELECT 1 FROM templates WHERE id = ?1");
    existing.bind(1, id);
    const bool found = existing.step();
    if (found && !replace) return EnrollOutcome::duplicate;
    Statement write(db_, path_,
                    found ? "UPDATE templates SET template = ?2, elastic = ?3, "
                            "enrolled_at = strftime('%Y-%m-%dT%H:%M:%SZ', 'now') WHERE id = ?1"
                          : "INSERT INTO templates (id, template, elastic) VALUES (?1, ?2, ?3)");
    write.bind(1, id);
    write.bind(2, bytes);
    if (stored.elastic) write.bind(3, elastic);
    write.step();
    if (before_commit) before_commit();
    transaction.commit();
    return found ? EnrollOutcome::replaced : EnrollOutcome::added;
}

struct Gallery::BulkAdd::State {
    explicit State(Gallery& g)
        : gallery(g),
          transaction(g.db_, g.path_),
          insert(g.db_, g.path_,
                 "INSERT OR IGNORE INTO templates (id, template, elastic) VALUES (?1, ?2, ?3)")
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
    if (!is_valid_utf8(id))
        throw GalleryError(state_->gallery.path_ + ": a name must be UTF-8 text; nothing was stored.");
    // As enroll stores them: the neighbour template's bytes, the elastic part in its own column.
    Statement& insert = state_->insert;
    insert.bind(1, id);
    insert.bind(2, neighbour_bytes(stored));
    if (stored.elastic) insert.bind(3, encode_elastic_template(*stored.elastic));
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
    Statement query(db_, path_, "SELECT template, elastic FROM templates WHERE id = ?1");
    query.bind(1, id);
    if (!query.step()) return std::nullopt;
    StoredTemplate stored;
    decode_record(path_, record_of(query, id), stored);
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
    Statement query(db_, path_, "SELECT template, elastic, id FROM templates ORDER BY id");
    StoredTemplate stored;
    while (query.step()) {
        const std::string id = query.text(2);
        decode_record(path_, record_of(query, id), stored);
        visit(id, stored);
    }
}

void Gallery::for_each_record(const std::function<void(const StoredRecord& record)>& visit)
{
    Statement query(db_, path_, "SELECT template, elastic, id FROM templates ORDER BY id");
    while (query.step()) {
        const std::string id = query.text(2);
        visit(record_of(query, id));
    }
}

int Gallery::data_version()
{
    return pragma_value(db_, path_, "PRAGMA data_version");
}

namespace {

std::uint32_t big_endian(const std::uint8_t* bytes)
{
    return std::uint32_t{bytes[0]} << 24 | std::uint32_t{bytes[1]} << 16 | std::uint32_t{bytes[2]} << 8 |
           bytes[3];
}

}  // namespace

std::optional<GalleryStamp> Gallery::stamp()
{
    // A statement that has stepped holds a read transaction: no commit lands
    // while the header is read, and a crashed writer's journal has been rolled back.
    Statement reading(db_, path_, "SELECT count(*) FROM sqlite_schema");
    reading.step();
    sqlite3_file* file = nullptr;
    if (sqlite3_file_control(db_, "main", SQLITE_FCNTL_FILE_POINTER, &file) != SQLITE_OK || !file ||
        !file->pMethods)
        return std::nullopt;
    std::uint8_t header[100];
    if (file->pMethods->xRead(file, header, sizeof header, 0) != SQLITE_OK) return std::nullopt;
    // Read and write versions of 2 mark write-ahead-log mode.
    if (header[18] == 2 || header[19] == 2) return std::nullopt;
    struct stat status;
    if (::stat(path_.c_str(), &status) != 0) return std::nullopt;
    GalleryStamp stamp;
    stamp.change_counter = big_endian(header + 24);
    stamp.page_count = big_endian(header + 28);
    stamp.schema_cookie = big_endian(header + 40);
    stamp.schema_version = big_endian(header + 60);
    stamp.size = static_cast<std::uint64_t>(status.st_size);
    stamp.modified_ns = static_cast<std::uint64_t>(status.st_mtim.tv_sec) * 1000000000u +
                        static_cast<std::uint64_t>(status.st_mtim.tv_nsec);
    stamp.inode = static_cast<std::uint64_t>(status.st_ino);
    return stamp;
}

}  // namespace ridgewise
