/*
 * Runs a command and turns any exception that leaves it into a message box captioned with the
 * application title, returning false.
 */
#include "workflow/dispatch.h"

#include <new>

#include "workflow/messages.h"

namespace ridgewise {

bool run_command(UserInterface& ui, const std::function<void()>& command)
{
    using namespace messages;
    try {
        command();
        return true;
    } catch (const std::bad_alloc&) {
        // Out of memory is shown as a warning; its handler must come before the catch-all, which
        // would otherwise take it.
        ui.show_message(kOutOfMemory, kApplicationTitle, MessageIcon::warning);
    } catch (...) {
        ui.show_message(kCommandFailed, kApplicationTitle, MessageIcon::error);
    }
    return false;
}

}  // namespace ridgewise
