// What the session needs from whoever shows it to a person: the window, the
// CLI or a test. The session itself never touches a toolkit.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "image/image_formats.h"

namespace ridgewise {

enum class MessageIcon { none, information, warning, error };

class UserInterface {
  public:
    virtual ~UserInterface() = default;

    // An open-file dialog with `filter` ("Name|pattern|...||"); the full path
    // chosen, or nothing when the user cancels.
    virtual std::optional<std::string> choose_file(std::string_view filter) = 0;
    // Loads the file chosen in choose_file. A front end that already holds
    // it open (a pipe can be read only once) reads it from there.
    virtual LoadResult load_image(ImageRecord& record, const std::string& path)
    {
        return load_image_file(record, path);
    }
    // A modal message with an OK button; returns when the user closes it.
    virtual void show_message(std::string_view text, std::string_view caption, MessageIcon icon) = 0;

    virtual void begin_wait_cursor() = 0;
    virtual void end_wait_cursor() = 0;

    // Marks the whole view for repainting, erasing its background first or not.
    virtual void request_repaint(bool erase) = 0;
    // Carries out any pending repaint now.
    virtual void repaint_now() = 0;
    // The scrollable size of the view, in pixels, after an image was loaded.
    virtual void set_scroll_size(int width, int height) = 0;
};

}  // namespace ridgewise
