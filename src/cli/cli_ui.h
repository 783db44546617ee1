// The session's user interface on a terminal: file dialogs answered from the
// command line, messages written to stderr.
#pragma once

#include <deque>
#include <iostream>
#include <string>

#include "workflow/user_interface.h"

namespace ridgewise::cli {

class CliUi : public UserInterface {
  public:
    // The paths handed out by the next file dialogs, in order.
    std::deque<std::string> paths;

    std::optional<std::string> choose_file(std::string_view) override
    {
        if (paths.empty()) return std::nullopt;
        std::string path = paths.front();
        paths.pop_front();
        return path;
    }
    void show_message(std::string_view text, std::string_view, MessageIcon) override
    {
        std::cerr << text << '\n';
    }
    void begin_wait_cursor() override {}
    void end_wait_cursor() override {}
    void request_repaint(bool) override {}
    void repaint_now() override {}
    void set_scroll_size(int, int) override {}
};

}  // namespace ridgewise::cli
