/*
 * Checks that bytes which are not valid UTF-8, whether in an --id or in a file name, never reach
 * the CLI's JSON output raw. A suite-wide fixture synthesises one finger's two impressions once
 * and copies the first to a file name holding byte 0xFF. Both tests share that directory, which
 * TearDownTestSuite removes. One test expects such an id to be refused up front. The other plants
 * such an id in a gallery through SQLite and expects every command's output to parse as JSON, with
 * U+FFFD only where the odd name is echoed.
 */
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "cli/run_cli.h"

namespace ridgewise {
namespace {

using testing::run_cli;

// File names and ids are bytes on Linux; what reaches JSON must stay JSON.
class NonUtf8 : public ::testing::Test {
  protected:
    static void SetUpTestSuite()
    {
        // The process id keeps parallel test processes apart, and remove_all clears anything left
        // by an earlier run with the same id.
        dir_ = std::filesystem::path(::testing::TempDir()) / ("non-utf8-" + std::to_string(::getpid()));
        std::filesystem::remove_all(dir_);
        const auto run = run_cli({"synth", "--out", (dir_ / "set").string(), "--fingers", "1",
                                  "--impressions", "2", "--seed", "5", "--size", "240x260"});
        ASSERT_EQ(run.exit_code, 0) << run.err;
        std::filesystem::copy_file(dir_ / "set" / "101_1.bmp", dir_ / "print\xff.bmp");
    }
    static void TearDownTestSuite() { std::filesystem::remove_all(dir_); }
    static std::string path(const std::string& name) { return (dir_ / name).string(); }
    static inline std::filesystem::path dir_;
};

TEST_F(NonUtf8, AnIdThatIsNotUtf8IsRefusedBeforeAnythingIsWritten)
{
    const std::string db = path("refused.db");
    const auto run = run_cli({"enroll", "--db", db, "--id", "x\xff", path("set/101_1.bmp")});
    EXPECT_EQ(run.exit_code, 2);
    EXPECT_NE(run.err.find("UTF-8"), std::string::npos) << run.err;
    EXPECT_EQ(run.out, "");
    // The gallery file must not exist afterwards, so the id check has to happen before the
    // database is opened or created.
    EXPECT_FALSE(std::filesystem::exists(db));
}

TEST_F(NonUtf8, OutputNamingSuchBytesIsValidJsonWithReplacementCharacters)
{
    // A gallery written by an older version may already hold such a name.
    const std::string db = path("old.db");
    ASSERT_EQ(run_cli({"enroll", "--db", db, "--id", "x", path("set/101_1.bmp")}).exit_code, 0);
    sqlite3* handle = nullptr;
    ASSERT_EQ(sqlite3_open(db.c_str(), &handle), SQLITE_OK);
    // Rewrites every stored id to the bytes of "x\xff", the same id that the later verify and
    // remove cases pass. This goes around the CLI's own UTF-8 check.
    ASSERT_EQ(
        sqlite3_exec(handle, "UPDATE templates SET id = CAST(X'78FF' AS TEXT)", nullptr, nullptr, nullptr),
        SQLITE_OK);
    sqlite3_close(handle);

    const std::string odd = path("print\xff.bmp");
    struct Case {
        std::vector<std::string> args;
        bool names_it;  // the JSON holds the odd name
    };
    const std::vector<Case> cases{
        {{"template", odd}, true},
        {{"extract", odd}, false},
        {{"info", odd}, false},
        {{"verify", odd, path("set/101_2.bmp")}, true},
        {{"list", "--db", db}, true},
        {{"identify", "--db", db, path("set/101_2.bmp")}, true},
        {{"verify", "--db", db, "--id", "x\xff", odd}, true},
        {{"remove", "--db", db, "--id", "x\xff"}, true},
    };
    for (const Case& c : cases) {
        const auto run = run_cli(c.args);
        const std::string& command = c.args[0];
        // Exit codes up to 1 are accepted; 2 is the refusal code the other tests expect.
        EXPECT_LE(run.exit_code, 1) << command << ": " << run.err;
        try {
            const auto json = nlohmann::json::parse(run.out);
            // "\xEF\xBF\xBD" is the UTF-8 encoding of U+FFFD. It must appear exactly when the
            // case's output names the odd file or id.
            EXPECT_EQ(json.dump().find("\xEF\xBF\xBD") != std::string::npos, c.names_it)
                << command << ": " << run.out;
        } catch (const nlohmann::json::exception& e) {
            // A parse failure is recorded as a failure naming the command instead of leaving the
            // loop, so the later cases still run.
            ADD_FAILURE() << command << ": " << e.what() << "\n" << run.out << run.err;
        }
    }
}

}  // namespace
}  // namespace ridgewise
