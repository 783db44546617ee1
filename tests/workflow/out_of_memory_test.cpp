/*
 * Checks that running out of memory while a print loads ends the Enroll command with the
 * dispatcher's out-of-memory warning as the only message. The work runs in a forked child whose
 * address space is capped just above its current size; the child reports by exit code and the
 * parent checks it. The cap therefore never touches the test runner.
 */
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "image/bmp_bytes.h"
#include "workflow/dispatch.h"
#include "workflow/fake_ui.h"
#include "workflow/session.h"

namespace ridgewise {
namespace {

using testing::ShownMessage;

// The first field of /proc/self/statm is the total program size in pages; multiplying by the page
// size gives bytes.
[[maybe_unused]] std::size_t mapped_bytes()
{
    std::ifstream statm("/proc/self/statm");
    std::size_t pages = 0;
    statm >> pages;
    return pages * static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
}

// Running out of memory while a print loads ends the command with the
// framework's report alone: no loader warning, no follow-up.
TEST(OutOfMemory, WhileLoadingSaysOutOfMemoryAndNothingElse)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "an address-space limit cannot be combined with the address sanitizer";
#else
    // The process id in the name keeps concurrent runs from sharing the file.
    const auto path = std::filesystem::path(::testing::TempDir()) /
                      ("out-of-memory-" + std::to_string(::getpid()) + ".bmp");
    {
        // Two buffers of 64 MiB for a header that promises 32768 x 2048 pixels.
        const auto bytes =
            testing::make_bmp({.width = 32768, .height = 2048, .data = testing::Bytes(100, 9)});
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    // Forking keeps setrlimit, and any failed allocations, out of the parent.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child leaves with _exit, which skips atexit handlers and the test framework's teardown.
    if (child == 0) {
        testing::FakeUi ui;
        Session session(ui);
        ui.answers = {path.string()};
        // Only the soft limit is lowered: the present size plus 96 MiB (100,663,296 bytes). That
        // is room for one 64 MiB buffer but not two.
        const rlimit limit{mapped_bytes() + (96u << 20), RLIM_INFINITY};
        // Exit code 3 tells the parent the limit could not be set.
        if (::setrlimit(RLIMIT_AS, &limit) != 0) ::_exit(3);
        const bool ran = run_command(ui, [&] { session.on_enroll(); });
        // Exit 0 means the command did not finish and only the expected warning was shown; 1 means
        // no message at all, 2 any other messages.
        const std::vector<ShownMessage> expected{{"Out of memory.", "Ridgewise", MessageIcon::warning}};
        ::_exit(!ran && ui.messages == expected ? 0 : ui.messages.empty() ? 1 : 2);
    }
    int status = 0;
    // Waits for this child only, then removes the file before any assertion can end the test.
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    std::filesystem::remove(path);
    // A child killed by a signal has no exit status to compare.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: loaded without running out; 2: other messages";
#endif
}

}  // namespace
}  // namespace ridgewise
