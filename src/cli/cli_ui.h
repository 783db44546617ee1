// The session's user interface on a terminal: file dialogs answered from the
// command line, messages kept for the command to print on stderr.
#pragma once

#include <deque>
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include "image/input_file.h"
#include "workflow/session.h"
#include "workflow/user_interface.h"

namespace ridgewise::cli {

class CliUi : public UserInterface {
  public:
    // The paths handed out by the next file dialogs, in order.
    std::deque<std::string> paths;
    // Every message the session showed, in order.
    std::vector<std::string> messages;
    // Inputs already opened (and perhaps peeked at) for some of those paths,
    // each read in place of opening its path again: a pipe is read once.
    std::map<std::string, InputFile*> opened;

    std::optional<std::string> choose_file(std::string_view) override
    {
        if (paths.empty()) return std::nullopt;
        std::string path = paths.front();
        paths.pop_front();
        return path;
    }
    LoadResult load_image(ImageRecord& record, const std::string& path) override
    {
        const auto found = opened.find(path);
        if (found == opened.end()) return load_image_file(record, path);
        InputFile& file = *found->second;
        opened.erase(found);
        return load_image_file(record, file, path);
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
    // The same, after why detection failed when it did: the window shows
    // only the command's follow-up.
    void print_failure(const Session& session) const
    {
        if (session.detection_status() != 0)
            std::cerr << detection_failure_text(session.detection_status()) << '\n';
        print_messages();
    }
};

}  // namespace ridgewise::cli
