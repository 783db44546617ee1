// A user interface that answers file dialogs from a queue and records what the
// session shows, for driving the session in tests.
#pragma once

#include <cstdint>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "image/bitmap_writer.h"
#include "workflow/user_interface.h"

namespace ridgewise::testing {

struct ShownMessage {
    std::string text;
    std::string caption;
    MessageIcon icon;
    bool operator==(const ShownMessage&) const = default;
};

class FakeUi : public UserInterface {
  public:
    // Each file dialog takes the next answer; nullopt is a cancel.
    std::deque<std::optional<std::string>> answers;
    int dialogs = 0;
    std::vector<std::string> filters;
    std::vector<ShownMessage> messages;
    int wait_depth = 0;
    bool wait_on_during_message = false;
    int repaints = 0;

    std::optional<std::string> choose_file(std::string_view filter) override
    {
        ++dialogs;
        filters.emplace_back(filter);
        if (answers.empty()) return std::nullopt;
        auto answer = answers.front();
        answers.pop_front();
        return answer;
    }
    void show_message(std::string_view text, std::string_view caption, MessageIcon icon) override
    {
        if (wait_depth != 0) wait_on_during_message = true;
        messages.push_back({std::string(text), std::string(caption), icon});
    }
    void begin_wait_cursor() override { ++wait_depth; }
    void end_wait_cursor() override { --wait_depth; }
    void request_repaint(bool) override { ++repaints; }
    void repaint_now() override {}
    void set_scroll_size(int, int) override {}
};

// The bytes of an 8-bit grey bitmap; `pixel(x, y)` gives the value of stored row y.
inline std::vector<std::uint8_t> bitmap_bytes(int width, int height,
                                              const std::function<std::uint8_t(int, int)>& pixel)
{
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) * height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) pixels[static_cast<std::size_t>(y) * width + x] = pixel(x, y);
    return encode_bitmap(width, height, pixels);
}

inline void write_file(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace ridgewise::testing
