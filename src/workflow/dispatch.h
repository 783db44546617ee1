// One place where an exception that leaves a command becomes a message, so
// that the window and the CLI report failures alike and neither ever lets an
// exception escape into its event loop.
#pragma once

#include <functional>

#include "workflow/user_interface.h"

namespace ridgewise {

// Runs `command`. An exception that leaves it ends the command where it was
// (earlier changes stay) and is shown with the application title as caption:
// out of memory as "Out of memory.", a file error with its own text, anything
// else as "Command failed.". Returns false when that happened.
bool run_command(UserInterface& ui, const std::function<void()>& command);

}  // namespace ridgewise
