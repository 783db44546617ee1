// The session's user interface on a terminal: file dialogs answered from the
// command line, messages kept for the command to print on stderr.
#pragma once

#include <deque>
#include <iostream>
#include <string>
#include <vector>

#include "workflow/user_interface.h"

namespace ridgewise::cli {

class CliUi : public UserInterface {
  public:
    // The paths handed out by the next file dialogs, in order.
    std::deque<std::string> paths;
    // Every message the session showed, in order.
    std::vector<std::string> messages;

    std::optional<std::string> choose_file(std::string_view) override
    {
        if (paths.empty()) return std::nullopt;
        std::string path = paths.front();
        paths.pop_front();
        return path;
    }
    void show_message(std::string_view text, std::string_view, MessageIcon) override
    {
        messages.emplace_back(text);
    }
    void begin_wait_cursor() override {}
    void end_wait_cursor() override {}
    void request_repaint(bool) override {}
    void repaint_now() override {}
    void set_scroll_size(int, int) override {}

    // Writes every message to stderr: what a failed command says.
    void print_messages() const
    {
        for (const std::string& text : messages) std::cerr << text << '\n';
    }
};

}  // namespace ridgewise::cli
