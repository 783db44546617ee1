// Pieces shared by the gallery subcommands (enroll, identify, list, remove and
// verify --db).
#pragma once

#include <functional>
#include <string>

namespace ridgewise::cli {

// Runs `body` and returns its exit code; a gallery, template or memory failure
// inside it is said on stderr and becomes kExitError.
int run_gallery_command(const std::function<int()>& body);

// Whether `id` can name a template; says why not on stderr.
bool usable_id(const std::string& id);

// verify --db: `print` against the template enrolled as `id`.
int verify_against_gallery(const std::string& db, const std::string& id, const std::string& print);

}  // namespace ridgewise::cli
