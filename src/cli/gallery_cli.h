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

// Whether `id` can name a new template: usable and valid UTF-8, as every name
// must be to reach JSON; says why not on stderr. Names stored by older
// versions are still found and removed by their bytes.
bool new_id_acceptable(const std::string& id);

// verify --db: `print` against the template enrolled as `id`.
int verify_against_gallery(const std::string& db, const std::string& id, const std::string& print);

}  // namespace ridgewise::cli
