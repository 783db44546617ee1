/*
 * Checks that identifying over a gallery split into shards gives the same candidates as
 * identifying over the whole gallery. Once per process the suite fills one gallery with 400
 * synthetic templates, splits it into three shard files and writes a probe template for finger
 * 123. identify passes each gallery with its own --db flag, puts the probe path after them and
 * adds the extra options at the end. The second test checks that refused commands exit with 2,
 * leave the gallery at 400 templates and create no files.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "cli/run_cli.h"
#include "gallery/template_file.h"
#include "search/synthetic_fill.h"

namespace ridgewise {
namespace {

using testing::run_cli;

class GalleryShards : public ::testing::Test {
  protected:
    static void SetUpTestSuite()
    {
        dir_ = std::filesystem::path(::testing::TempDir()) / ("gallery-shards-" + std::to_string(::getpid()));
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);
        const auto fill = run_cli({"gallery", "fill", "--db", path("all.db"), "--synthetic", "400"});
        ASSERT_EQ(fill.exit_code, 0) << fill.err;
        ASSERT_EQ(nlohmann::json::parse(fill.out).at("added"), 400);
        const auto split = run_cli({"gallery", "split", "--db", path("all.db"), "--shards", "3"});
        ASSERT_EQ(split.exit_code, 0) << split.err;
        const auto shards = nlohmann::json::parse(split.out).at("shards");
        ASSERT_EQ(shards.size(), 3u);
        // The shard paths come from split's output, in its order, and are passed as they are to
        // --db.
        for (const auto& shard : shards) shards_.push_back(shard.at("db"));
        // A probe: finger 123 captured again, as a template file.
        ASSERT_EQ(write_template_file(path("probe.rwt"), make_synthetic_stored(123, 1)), "");
    }
    static void TearDownTestSuite() { std::filesystem::remove_all(dir_); }
    static std::string path(const std::string& name) { return (dir_ / name).string(); }

    static nlohmann::json identify(std::vector<std::string> dbs, const std::vector<std::string>& extra)
    {
        std::vector<std::string> args{"identify"};
        for (const std::string& db : dbs) {
            args.push_back("--db");
            args.push_back(db);
        }
        args.push_back(path("probe.rwt"));
        args.insert(args.end(), extra.begin(), extra.end());
        const auto run = run_cli(args);
        // EXPECT rather than ASSERT, since a helper that returns a value cannot use ASSERT.
        EXPECT_EQ(run.exit_code, 0) << run.err;
        return nlohmann::json::parse(run.out);
    }

    static inline std::filesystem::path dir_;
    static inline std::vector<std::string> shards_;
};

TEST_F(GalleryShards, ShardsAnswerAsTheWholeGallery)
{
    // Shards are named after the gallery as NAME-K-of-N.
    EXPECT_EQ(shards_[0], path("all-1-of-3.db"));
    // Exhaustive with a top of 7, 25 indexed candidates with --top 0, the defaults, and the
    // elastic matcher both ways must all give the same candidates sharded or whole.
    for (const auto& extra : std::vector<std::vector<std::string>>{
             {"--exhaustive", "--top", "7"},
             {"--candidates", "25", "--top", "0"},
             {},
             {"--matcher", "elastic", "--exhaustive"},
             {"--matcher", "elastic", "--candidates", "25", "--top", "0"}}) {
        const auto whole = identify({path("all.db")}, extra);
        const auto sharded = identify(shards_, extra);
        EXPECT_EQ(sharded.at("candidates"), whole.at("candidates"));
        EXPECT_EQ(sharded.at("enrolled"), 400);
        // The reply echoes the shard list as given, and counts all 400 templates as enrolled.
        EXPECT_EQ(sharded.at("db"), shards_);
        EXPECT_EQ(whole.at("candidates").at(0).at("id"), "synthetic-0000000123");
    }
    const auto indexed = identify({path("all.db")}, {"--candidates", "25"});
    // With --candidates 25 only 25 templates are compared, against all 400 when exhaustive, yet
    // both put the same candidate first.
    EXPECT_EQ(indexed.at("compared"), 25);
    EXPECT_EQ(indexed.at("exhaustive"), false);
    const auto exhaustive = identify({path("all.db")}, {"--exhaustive"});
    EXPECT_EQ(exhaustive.at("compared"), 400);
    EXPECT_EQ(exhaustive.at("exhaustive"), true);
    EXPECT_EQ(indexed.at("candidates").at(0), exhaustive.at("candidates").at(0));
}

TEST_F(GalleryShards, RefusalsExitTwoAndChangeNothing)
{
    // Splitting again is refused because the first shard already exists, and the error names it.
    const auto again = run_cli({"gallery", "split", "--db", path("all.db"), "--shards", "3"});
    EXPECT_EQ(again.exit_code, 2);
    EXPECT_NE(again.err.find(shards_[0]), std::string::npos) << again.err;
    EXPECT_EQ(again.out, "");

    const auto taken =
        run_cli({"gallery", "fill", "--db", path("all.db"), "--synthetic", "2", "--first", "399"});
    EXPECT_EQ(taken.exit_code, 2);
    EXPECT_NE(taken.err.find("\"synthetic-0000000399\" is already enrolled"), std::string::npos) << taken.err;
    const auto listed = run_cli({"list", "--db", path("all.db")});
    EXPECT_EQ(nlohmann::json::parse(listed.out).at("templates").size(), 400u);

    // Passing the same gallery twice is refused.
    const auto twice =
        run_cli({"identify", "--db", path("all.db"), "--db", path("all.db"), path("probe.rwt")});
    EXPECT_EQ(twice.exit_code, 2);
    EXPECT_EQ(twice.out, "");
    // Zero shards, a missing source gallery, a fill of zero, a first id of 4294967295 (the largest
    // 32-bit unsigned value) with five to add, zero candidates and an unknown matcher must all
    // exit 2 with nothing printed.
    for (const auto& args : std::vector<std::vector<std::string>>{
             {"gallery", "split", "--db", path("all.db"), "--shards", "0"},
             {"gallery", "split", "--db", path("missing.db"), "--shards", "2"},
             {"gallery", "fill", "--db", path("other.db"), "--synthetic", "0"},
             {"gallery", "fill", "--db", path("other.db"), "--synthetic", "5", "--first", "4294967295"},
             {"identify", "--db", path("all.db"), path("probe.rwt"), "--candidates", "0"},
             {"identify", "--db", path("all.db"), path("probe.rwt"), "--matcher", "bozo"},
         }) {
        const auto run = run_cli(args);
        EXPECT_EQ(run.exit_code, 2) << args[1] << " " << run.err;
        EXPECT_EQ(run.out, "");
    }
    // The refusals create neither the fill target nor a shard of the missing gallery.
    EXPECT_FALSE(std::filesystem::exists(path("other.db")));
    EXPECT_FALSE(std::filesystem::exists(path("missing-1-of-2.db")));
}

}  // namespace
}  // namespace ridgewise
