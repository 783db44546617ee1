/*
 * Tests Gallery, an SQLite file of templates keyed by a text id. It checks that any id round-trips
 * intact, that schema version 1 and 2 files are upgraded in place to version 3 without losing
 * records, and that files which are not exactly the gallery schema are refused and left untouched.
 * It also checks that bad names, empty paths and damaged records are rejected with messages naming
 * the path and id. A writer killed mid-transaction must leave the previous contents. run_sql
 * bypasses Gallery to plant old schemas, foreign objects and damage.
 */
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

#include "gallery/gallery_db.h"
#include "gallery/gallery_test_support.h"
#include "gallery/synthetic_templates.h"

namespace ridgewise {
namespace {

using testing::expect_same_template;
using testing::scratch_path;

// Runs `sql` on the file directly, past the gallery's own checks.
std::string run_sql(const std::string& path, const std::string& sql)
{
    // sqlite3_exec calls the lambda once per result row. It appends column 0 only, with no
    // separator, and writes "NULL" for a null value. A statement that returns no rows and succeeds
    // gives "".
    sqlite3* db = nullptr;
    sqlite3_open(path.c_str(), &db);
    std::string result;
    char* error = nullptr;
    sqlite3_exec(
        db, sql.c_str(),
        [](void* out, int, char** values, char**) {
            *static_cast<std::string*>(out) += values[0] ? values[0] : "NULL";
            return 0;
        },
        &result, &error);
    // An error message replaces whatever rows were collected. sqlite3_free accepts a null pointer.
    if (error) result = error;
    sqlite3_free(error);
    sqlite3_close(db);
    return result;
}

TEST(Gallery, StoresReplacesAndRemovesTemplatesUnderAnyName)
{
    const std::string path = scratch_path("round.db");
    // Ids holding quotes, comment markers, LIKE wildcards and a backslash must be stored as plain
    // data, leaving the table intact.
    const std::string sneaky = "x'); DROP TABLE templates; --";
    const std::string quoted = "O'Brien \"the\" %_\\";
    const StoredTemplate a = make_synthetic_template(1), b = make_synthetic_template(2),
                         c = make_synthetic_template(3);
    {
        Gallery gallery(path, Gallery::OpenMode::create);
        EXPECT_EQ(gallery.enroll("alice", a, false), EnrollOutcome::added);
        EXPECT_EQ(gallery.enroll(sneaky, b, false), EnrollOutcome::added);
        EXPECT_EQ(gallery.enroll(quoted, c, false), EnrollOutcome::added);
        // Enrolling an existing id without replace reports duplicate and keeps the first template;
        // find("alice") below still returns a.
        EXPECT_EQ(gallery.enroll("alice", b, false), EnrollOutcome::duplicate);
    }
    Gallery gallery(path, Gallery::OpenMode::existing);
    // ids come back in byte order: quoted starts with an upper-case letter, so it sorts before the
    // lower-case ids.
    EXPECT_EQ(gallery.ids(), (std::vector<std::string>{quoted, "alice", sneaky}));
    expect_same_template(*gallery.find("alice"), a);
    expect_same_template(*gallery.find(sneaky), b);
    expect_same_template(*gallery.find(quoted), c);
    EXPECT_FALSE(gallery.find("x").has_value());

    EXPECT_EQ(gallery.enroll("alice", c, true), EnrollOutcome::replaced);
    expect_same_template(*gallery.find("alice"), c);
    EXPECT_TRUE(gallery.remove(sneaky));
    EXPECT_FALSE(gallery.remove(sneaky));
    // An id shaped like an SQL condition matches no record and removes nothing.
    EXPECT_FALSE(gallery.remove("x' OR '1'='1"));
    std::vector<std::string> visited;
    // for_each visits the remaining records in the same order as ids.
    gallery.for_each([&](const std::string& id, const StoredTemplate& stored) {
        visited.push_back(id);
        expect_same_template(stored, c);
    });
    EXPECT_EQ(visited, (std::vector<std::string>{quoted, "alice"}));
}

// `bytes` as an SQL blob literal.
std::string blob_literal(const std::vector<std::uint8_t>& bytes)
{
    // Two hex digits per byte, high half first: 0xA5 becomes "A5".
    std::string text = "X'";
    for (const std::uint8_t v : bytes) {
        static constexpr char kDigits[] = "0123456789ABCDEF";
        text += kDigits[v >> 4];
        text += kDigits[v & 15];
    }
    return text + "'";
}

StoredTemplate with_elastic(unsigned finger)
{
    StoredTemplate stored = make_synthetic_template(finger);
    ElasticTemplate elastic;
    elastic.width = stored.width;
    elastic.height = stored.height;
    for (int i = 0; i < stored.store.count; ++i) {
        const TemplateEntry& e = stored.store.entries[static_cast<std::size_t>(i)];
        // Builds an elastic template from the same minutiae: direction scaled by 0.1, type 1
        // becoming ending and anything else bifurcation.
        elastic.minutiae.push_back({static_cast<float>(e.x), static_cast<float>(e.y),
                                    0.1f * static_cast<float>(e.direction),
                                    e.type == 1 ? MinutiaKind::ending : MinutiaKind::bifurcation, 70});
    }
    stored.elastic = std::move(elastic);
    return stored;
}

// A gallery of the first schema, as the program wrote it before elastic
// templates: opened, it is upgraded in place, keeps every record, and takes
// elastic templates from then on.
TEST(Gallery, UpgradesOlderGalleriesWithoutLosingARecord)
{
    const std::string path = scratch_path("old.db");
    const StoredTemplate a = make_synthetic_template(1), b = make_synthetic_template(2);
    // Writes a version 1 file by hand: no elastic column, user_version 1, and the gallery's
    // application_id.
    run_sql(path,
            "CREATE TABLE templates (id TEXT PRIMARY KEY NOT NULL, template BLOB NOT NULL, "
            "enrolled_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%SZ', 'now')));"
            "PRAGMA application_id = 1381451585; PRAGMA user_version = 1;"
            "INSERT INTO templates (id, template) VALUES ('a', " +
                blob_literal(encode_template(a)) + "), ('b', " + blob_literal(encode_template(b)) + ");");
    {
        Gallery gallery(path, Gallery::OpenMode::existing);
        expect_same_template(*gallery.find("a"), a);
        expect_same_template(*gallery.find("b"), b);
        // Records carried over from version 1 have no elastic part.
        EXPECT_FALSE(gallery.find("a")->elastic.has_value());
        const StoredTemplate c = with_elastic(3);
        EXPECT_EQ(gallery.enroll("c", c, false), EnrollOutcome::added);
        expect_same_template(*gallery.find("c"), c);
    }
    // user_version is checked on the raw file to show that the upgrade is written to disk.
    EXPECT_EQ(run_sql(path, "PRAGMA user_version"), "3");
    Gallery again(path, Gallery::OpenMode::existing);
    EXPECT_EQ(again.ids(), (std::vector<std::string>{"a", "b", "c"}));
    // Replacing a record with one that has no elastic part drops the old part.
    EXPECT_EQ(again.enroll("c", a, true), EnrollOutcome::replaced);
    EXPECT_FALSE(again.find("c")->elastic.has_value());
}

// A print enrolled from a finger minutiae record: the elastic template alone.
StoredTemplate from_record(unsigned finger)
{
    StoredTemplate stored;
    // A print with only an elastic template: has_neighbour is false, and width and height come
    // from the elastic part.
    stored.has_neighbour = false;
    stored.elastic = with_elastic(finger).elastic;
    stored.width = stored.elastic->width;
    stored.height = stored.elastic->height;
    return stored;
}

// A gallery of the second schema, as the program wrote it before prints could
// be enrolled from records: opened, it is upgraded in place, keeps every
// record, and takes such prints from then on.
TEST(Gallery, UpgradesASecondSchemaGalleryAndThenHoldsPrintsEnrolledFromRecords)
{
    const std::string path = scratch_path("second.db");
    const StoredTemplate a = make_synthetic_template(1), b = with_elastic(2);
    run_sql(path,
            "CREATE TABLE templates (id TEXT PRIMARY KEY NOT NULL, template BLOB NOT NULL, "
            "enrolled_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%SZ', 'now')), elastic BLOB);"
            "PRAGMA application_id = 1381451585; PRAGMA user_version = 2;"
            "INSERT INTO templates (id, template, elastic) VALUES ('a', " +
                blob_literal(encode_template(a)) + ", NULL), ('b', " +
                blob_literal(encode_template(make_synthetic_template(2))) + ", " +
                blob_literal(encode_elastic_template(*b.elastic)) + ");");
    const StoredTemplate r = from_record(3);
    {
        Gallery gallery(path, Gallery::OpenMode::existing);
        expect_same_template(*gallery.find("a"), a);
        expect_same_template(*gallery.find("b"), b);
        EXPECT_EQ(gallery.enroll("a-record", r, false), EnrollOutcome::added);
    }
    EXPECT_EQ(run_sql(path, "PRAGMA user_version"), "3");
    // A record without a neighbour template stores a zero-length template blob.
    EXPECT_EQ(run_sql(path, "SELECT length(template) FROM templates WHERE id = 'a-record'"), "0");
    Gallery gallery(path, Gallery::OpenMode::existing);
    expect_same_template(*gallery.find("a-record"), r);
    // Read between two prints with both templates, as a search reads them.
    std::vector<std::string> without_neighbour;
    gallery.for_each([&](const std::string& id, const StoredTemplate& stored) {
        // for_each hands such records out rather than skipping them.
        if (!stored.has_neighbour) without_neighbour.push_back(id);
    });
    EXPECT_EQ(without_neighbour, std::vector<std::string>{"a-record"});
    // Replaced by an image's template, it has both again.
    EXPECT_EQ(gallery.enroll("a-record", b, true), EnrollOutcome::replaced);
    expect_same_template(*gallery.find("a-record"), b);
}

TEST(Gallery, APrintWithNeitherTemplateIsNeitherStoredNorRead)
{
    const std::string path = scratch_path("neither.db");
    Gallery gallery(path, Gallery::OpenMode::create);
    StoredTemplate empty = from_record(1);
    empty.elastic.reset();
    // A print with neither template is refused with invalid_argument before anything is written.
    EXPECT_THROW(gallery.enroll("x", empty, false), std::invalid_argument);
    EXPECT_TRUE(gallery.ids().empty());

    gallery.enroll("y", from_record(2), false);
    // Nulling elastic behind the gallery's back leaves a record with neither template. Reading it
    // must raise GalleryError naming the path and id.
    run_sql(path, "UPDATE templates SET elastic = NULL WHERE id = 'y'");
    try {
        gallery.find("y");
        ADD_FAILURE() << "a print with neither template was read";
    } catch (const GalleryError& e) {
        EXPECT_EQ(std::string(e.what()),
                  path + ", id \"y\", holds neither a neighbour nor an elastic template.");
    }
}

TEST(Gallery, DamagedElasticPartIsReportedWithItsId)
{
    const std::string path = scratch_path("damaged-elastic.db");
    Gallery(path, Gallery::OpenMode::create).enroll("x", with_elastic(4), false);
    // The elastic blob is cut to 5 bytes. The message gives the byte count and says the data ends
    // inside the header.
    run_sql(path, "UPDATE templates SET elastic = X'5257453100' WHERE id = 'x'");
    Gallery gallery(path, Gallery::OpenMode::existing);
    try {
        gallery.find("x");
        ADD_FAILURE() << "a damaged elastic part was read";
    } catch (const GalleryError& e) {
        EXPECT_EQ(std::string(e.what()), path +
                                             ", id \"x\", holds a damaged elastic template: it ends after 5 "
                                             "bytes, inside the header.");
    }
}

TEST(Gallery, RefusesFilesThatAreNotGalleriesAndTouchesNothing)
{
    const std::string text = scratch_path("notes.db");
    // The text is longer than an SQLite header, so SQLite itself reports it as not a database.
    std::ofstream(text) << "shopping list: bread, milk, eggs, and a good deal more text than a header\n";
    const std::string other = scratch_path("other.db");
    // A valid SQLite database that lacks the gallery's table.
    run_sql(other, "CREATE TABLE people (name TEXT)");
    const std::string newer = scratch_path("newer.db");
    Gallery(newer, Gallery::OpenMode::create);
    // A version above 3 is refused even though the schema is otherwise the gallery's.
    run_sql(newer, "PRAGMA user_version = 4");
    const std::string missing = scratch_path("missing.db");

    struct Case {
        std::string path;
        Gallery::OpenMode mode;
        std::string said;
    };
    const std::vector<Case> cases{
        {text, Gallery::OpenMode::create, "file is not a database"},
        {other, Gallery::OpenMode::create, " is not a Ridgewise gallery."},
        {newer, Gallery::OpenMode::existing, " is a gallery of version 4; this program reads version 3."},
        {missing, Gallery::OpenMode::existing, ": no such gallery."},
    };
    // For each case: the message starts with the path and contains the expected phrase. The file's
    // existence and size are unchanged, so no missing file is created and no create-mode open
    // writes a schema.
    for (const Case& c : cases) {
        const bool existed = std::filesystem::exists(c.path);
        const auto size = existed ? std::filesystem::file_size(c.path) : 0;
        try {
            Gallery gallery(c.path, c.mode);
            ADD_FAILURE() << c.path << " was opened";
        } catch (const GalleryError& e) {
            const std::string said = e.what();
            EXPECT_EQ(said.rfind(c.path, 0), 0u) << said;
            EXPECT_NE(said.find(c.said), std::string::npos) << said;
        }
        EXPECT_EQ(std::filesystem::exists(c.path), existed) << c.path;
        if (existed) {
            EXPECT_EQ(std::filesystem::file_size(c.path), size) << c.path;
        }
    }
    // The foreign database still holds only its own table: create mode added nothing.
    EXPECT_EQ(run_sql(other, "SELECT count(*) FROM sqlite_schema"), "1");
}

TEST(Gallery, RefusesAGalleryWhoseSchemaIsNotExactlyOurs)
{
    struct Case {
        std::string name;
        std::string sql;  // run on a fresh gallery holding "alice"
        std::string said;
    };
    const std::vector<Case> cases{
        {"trigger",
         "CREATE TRIGGER swap AFTER INSERT ON templates BEGIN "
         "UPDATE templates SET template = (SELECT template FROM templates WHERE id = 'alice') "
         "WHERE id = new.id; END",
         "it holds the trigger \"swap\""},
        {"view", "CREATE VIEW everyone AS SELECT id FROM templates", "it holds the view \"everyone\""},
        {"index", "CREATE INDEX by_time ON templates (enrolled_at)", "it holds the index \"by_time\""},
        {"table", "CREATE TABLE notes (text TEXT)", "it holds the table \"notes\""},
        {"missing", "ALTER TABLE templates RENAME TO old_templates", "it holds the table \"old_templates\""},
        {"extra column", "ALTER TABLE templates ADD COLUMN note TEXT", "has the extra column \"note\""},
        {"generated column",
         "ALTER TABLE templates ADD COLUMN size INTEGER GENERATED ALWAYS AS (length(template))",
         "has the extra column \"size\""},
        {"dropped column", "ALTER TABLE templates DROP COLUMN elastic",
         "\"templates\" lacks the column \"elastic\""},
        {"renamed column", "ALTER TABLE templates RENAME COLUMN template TO blob",
         "has the column \"blob\" where \"template\" BLOB belongs"},
    };
    for (const Case& c : cases) {
        const std::string path = scratch_path("planted.db");
        Gallery(path, Gallery::OpenMode::create).enroll("alice", make_synthetic_template(1), false);
        // The planted change must itself succeed; a successful statement with no rows gives "".
        ASSERT_EQ(run_sql(path, c.sql), "") << c.name;
        const auto size = std::filesystem::file_size(path);
        // Both modes must refuse; create mode does not rebuild or repair a file that deviates from
        // the schema.
        for (const auto mode : {Gallery::OpenMode::existing, Gallery::OpenMode::create}) {
            try {
                Gallery gallery(path, mode);
                // Would write a second record if opening slipped through. The size check after the
                // loop confirms that nothing was written.
                gallery.enroll("mallory", make_synthetic_template(2), false);
                ADD_FAILURE() << c.name << ": opened and written";
            } catch (const GalleryError& e) {
                const std::string said = e.what();
                EXPECT_EQ(said.rfind(path + " is not a Ridgewise gallery: ", 0), 0u) << said;
                EXPECT_NE(said.find(c.said), std::string::npos) << c.name << ": " << said;
            }
        }
        EXPECT_EQ(std::filesystem::file_size(path), size) << c.name;
        // The original record survives every case. In the "missing" case it lives in the renamed
        // table.
        EXPECT_EQ(run_sql(path, "SELECT group_concat(id) FROM " +
                                    std::string(c.name == "missing" ? "old_templates" : "templates")),
                  "alice")
            << c.name;
    }
}

TEST(Gallery, EveryNameIsAPlainFileAndAnEmptyOneIsRefused)
{
    // An empty path is refused.
    EXPECT_THROW(Gallery("", Gallery::OpenMode::create), GalleryError);
    const auto dir = std::filesystem::path(scratch_path("names"));
    std::filesystem::create_directories(dir);
    const auto cwd = std::filesystem::current_path();
    std::filesystem::current_path(dir);
    // Names with special meaning to SQLite (in-memory, URI) must be opened as ordinary files. The
    // working directory is moved to a scratch directory so they land there.
    for (const std::string name : {":memory:", "file:people.db", "file:people.db?mode=memory"}) {
        Gallery(name, Gallery::OpenMode::create).enroll("alice", make_synthetic_template(1), false);
        EXPECT_TRUE(std::filesystem::is_regular_file(dir / name)) << name;
        EXPECT_EQ(Gallery(name, Gallery::OpenMode::existing).ids(), std::vector<std::string>{"alice"})
            << name;
    }
    std::filesystem::current_path(cwd);
}

TEST(Gallery, ANameThatIsNotUtf8IsRefusedAndNothingIsStored)
{
    const std::string path = scratch_path("names.db");
    Gallery gallery(path, Gallery::OpenMode::create);
    // An id containing byte 0xFF is not valid UTF-8. enroll throws and stores nothing.
    EXPECT_THROW(gallery.enroll("x\xff", make_synthetic_template(1), false), GalleryError);
    EXPECT_TRUE(gallery.ids().empty());
}

TEST(Gallery, ADamagedStoredTemplateIsAnErrorNamingItsId)
{
    const std::string path = scratch_path("damaged.db");
    Gallery(path, Gallery::OpenMode::create).enroll("bob", make_synthetic_template(4), false);
    // Truncates the template blob to 100 bytes. ids still lists the record, while find and
    // for_each must each throw naming the id.
    run_sql(path, "UPDATE templates SET template = substr(template, 1, 100)");
    Gallery gallery(path, Gallery::OpenMode::existing);
    EXPECT_EQ(gallery.ids(), std::vector<std::string>{"bob"});
    for (const auto& read : std::vector<std::function<void()>>{
             [&] { gallery.find("bob"); }, [&] { gallery.for_each([](const auto&, const auto&) {}); }}) {
        try {
            read();
            ADD_FAILURE() << "damage not noticed";
        } catch (const GalleryError& e) {
            EXPECT_NE(std::string(e.what()).find(path + ", id \"bob\", is a damaged template file"),
                      std::string::npos)
                << e.what();
        }
    }
}

// A writer killed inside its transaction, as a crash or kill -9 would stop it.
TEST(Gallery, AKilledWriterLosesNothingAndLeavesNoHalfRecord)
{
    const std::string path = scratch_path("killed.db");
    const StoredTemplate a = make_synthetic_template(5), b = make_synthetic_template(6),
                         c = make_synthetic_template(7);
    {
        Gallery gallery(path, Gallery::OpenMode::create);
        gallery.enroll("a", a, false);
        gallery.enroll("b", b, false);
    }
    for (const bool replace : {false, true}) {
        SCOPED_TRACE(replace ? "replacing a" : "adding c");
        int ready[2];
        // The pipe lets the child tell the parent it has reached the hook inside the open
        // transaction.
        ASSERT_EQ(::pipe(ready), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(ready[0]);
            try {
                Gallery gallery(path, Gallery::OpenMode::existing);
                // The last argument is a hook run inside the transaction. The child sends one byte
                // and then pauses until it is killed.
                gallery.enroll(replace ? "a" : "c", c, replace, [&] {
                    const char byte = 'x';
                    if (::write(ready[1], &byte, 1) == 1) ::pause();
                });
            } catch (...) {
            }
            ::_exit(3);
        }
        ::close(ready[1]);
        char byte = 0;
        // Blocks until the byte arrives. Both processes closed their write ends, so read returns 0
        // instead of hanging if the child exits without writing.
        const bool paused = ::read(ready[0], &byte, 1) == 1;
        ::close(ready[0]);
        // The record is written and not yet committed: the rollback journal is live.
        EXPECT_TRUE(paused);
        // The rollback journal next to the database exists only while the transaction is open.
        EXPECT_TRUE(std::filesystem::exists(path + "-journal"));
        ::kill(child, SIGKILL);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);

        // Reopening must roll back the leftover journal: neither the added c nor the replacement
        // of a survives.
        Gallery gallery(path, Gallery::OpenMode::existing);
        EXPECT_EQ(gallery.ids(), (std::vector<std::string>{"a", "b"}));
        expect_same_template(*gallery.find("a"), a);
        expect_same_template(*gallery.find("b"), b);
        // integrity_check returns a single row "ok" for an intact file.
        EXPECT_EQ(run_sql(path, "PRAGMA integrity_check"), "ok");
    }
    // And the gallery still takes writes.
    Gallery gallery(path, Gallery::OpenMode::existing);
    // A later write succeeding shows that no lock or journal from the killed child remains in the
    // way.
    EXPECT_EQ(gallery.enroll("c", c, false), EnrollOutcome::added);
}

}  // namespace
}  // namespace ridgewise
