/*
 * Registers the gallery subcommand and its two children. fill enrols synthetic templates into a
 * gallery, creating the file when needed. split distributes an existing gallery's templates into N
 * new shard files. Each child keeps its options in a shared struct captured by its callback. The
 * callback runs the work inside run_gallery_command, so gallery, memory and invalid-argument
 * errors end as kExitError. Both children print one JSON object describing what was written.
 */
#include <nlohmann/json.hpp>

#include <filesystem>
#include <iostream>
#include <limits>
#include <memory>

#include "cli/commands.h"
#include "cli/gallery_cli.h"
#include "cli/json_output.h"
#include "cli/whole_number.h"
#include "gallery/gallery_db.h"
#include "search/shards.h"
#include "search/synthetic_fill.h"

namespace ridgewise::cli {

namespace {

struct FillOptions {
    std::string db;
    unsigned count = 0;
    unsigned first = 0;
};

struct SplitOptions {
    std::string db;
    std::size_t shards = 0;
    std::string out;
};

// count ≤ max − first keeps the last number, first + count − 1, in range. With first = max − 1, a
// count of 2 ends at max and is accepted; a count of 3 is refused. The option check keeps count at
// least 1, so the last number never falls below first.
int run_fill(const FillOptions& options)
{
    if (options.count > std::numeric_limits<unsigned>::max() - options.first) {
        std::cerr << "--first plus --synthetic goes past the last synthetic finger, "
                  << std::numeric_limits<unsigned>::max() << ".\n";
        return kExitError;
    }
    return run_gallery_command([&] {
        // create mode makes the gallery file when it is missing.
        Gallery gallery(options.db, Gallery::OpenMode::create);
        fill_synthetic(gallery, options.first, options.count);
        const nlohmann::ordered_json result = {{"db", options.db},
                                               {"added", options.count},
                                               {"first", synthetic_id(options.first)},
                                               {"last", synthetic_id(options.first + options.count - 1)}};
        std::cout << json_text(result) << '\n';
        return kExitOk;
    });
}

// people.db into 4 shards: people-1-of-4.db .. people-4-of-4.db, beside it or in `out`.
std::vector<std::string> shard_paths(const SplitOptions& options)
{
    // Each name is stem-k-of-N plus the source's extension. With no --out the shards go beside the
    // source. For a bare name such as people.db, parent_path is empty, so the shard paths stay
    // relative like the source.
    const std::filesystem::path source(options.db);
    const std::filesystem::path dir =
        options.out.empty() ? source.parent_path() : std::filesystem::path(options.out);
    std::vector<std::string> paths;
    for (std::size_t k = 1; k <= options.shards; ++k) {
        const std::string name = source.stem().string() + "-" + std::to_string(k) + "-of-" +
                                 std::to_string(options.shards) + source.extension().string();
        paths.push_back((dir / name).string());
    }
    return paths;
}

int run_split(const SplitOptions& options)
{
    return run_gallery_command([&] {
        Gallery source(options.db, Gallery::OpenMode::existing);
        const std::vector<std::string> paths = shard_paths(options);
        // split_gallery returns one count per path, in the order of paths, and the loop below
        // pairs them by index.
        const std::vector<std::size_t> counts = split_gallery(source, paths);
        nlohmann::ordered_json shards = nlohmann::ordered_json::array();
        for (std::size_t k = 0; k < paths.size(); ++k)
            shards.push_back({{"db", paths[k]}, {"count", counts[k]}});
        const nlohmann::ordered_json result = {{"db", options.db}, {"shards", shards}};
        std::cout << json_text(result) << '\n';
        return kExitOk;
    });
}

}  // namespace

void add_gallery_command(CLI::App& app, int& exit_code)
{
    auto* cmd = app.add_subcommand("gallery", "Work on whole galleries: synthetic ones for tests, shards.");
    // gallery alone does nothing: exactly one of fill or split must follow it.
    cmd->require_subcommand(1);

    auto* fill = cmd->add_subcommand(
        "fill",
        "Enroll synthetic templates, made without images, as synthetic-0000000000, synthetic-0000000001, ... "
        "(the gallery is made when missing; all are added or, when one id is taken, none). Prints "
        "{\"db\",\"added\",\"first\",\"last\"} as JSON.");
    auto fill_options = std::make_shared<FillOptions>();
    fill->add_option("--db", fill_options->db, "gallery file (SQLite)")->required();
    // The two checks together keep the count between 1 and the largest unsigned value.
    fill->add_option("--synthetic", fill_options->count, "how many synthetic fingers to enroll")
        ->required()
        ->check(whole_number(std::numeric_limits<unsigned>::max()) & CLI::PositiveNumber);
    // first defaults to 0, and capture_default_str shows that default in the help.
    fill->add_option("--first", fill_options->first, "number of the first synthetic finger")
        ->check(whole_number(std::numeric_limits<unsigned>::max()))
        ->capture_default_str();
    fill->callback([fill_options, &exit_code] { exit_code = run_fill(*fill_options); });

    auto* split = cmd->add_subcommand(
        "split",
        "Write the gallery's templates into N new gallery files NAME-1-of-N.db .. NAME-N-of-N.db, each "
        "template "
        "to the shard a stable hash of its id gives (identify --db with every shard answers as the whole "
        "gallery). The gallery itself is left as it is; no shard file may exist yet. Prints "
        "{\"db\",\"shards\":[{\"db\",\"count\"}]} as JSON.");
    auto split_options = std::make_shared<SplitOptions>();
    split->add_option("--db", split_options->db, "gallery file (SQLite)")->required();
    // The shard count must be between 1 and 4096.
    split->add_option("--shards", split_options->shards, "number of shards")
        ->required()
        ->check(CLI::Range(std::size_t{1}, std::size_t{4096}));
    // Left empty, this places the shards in the gallery's own folder.
    split->add_option("--out", split_options->out, "folder for the shards (default: the gallery's)");
    split->callback([split_options, &exit_code] { exit_code = run_split(*split_options); });
}

}  // namespace ridgewise::cli
