/*
 * Runs one row-range job per part on worker threads plus the calling thread, then combines their
 * status codes.
 */
#include "detect/row_split.h"

#include <algorithm>
#include <system_error>
#include <thread>
#include <vector>

namespace ridgewise {

int split_rows(int count, int threads, const std::function<int(int first, int last)>& work)
{
    // At least one part and never more parts than rows, so no range is empty; a count of 0 runs
    // nothing and returns 0.
    const int parts = std::clamp(threads, 1, std::max(count, 1));
    if (parts == 1) return count > 0 ? work(0, count) : 0;
    std::vector<int> status(static_cast<std::size_t>(parts), 0);
    const auto range = [&](int part) {
        // 64-bit products avoid overflow; count 10 over 3 parts gives ranges 0-3, 3-6 and 6-10.
        const int first = static_cast<int>(static_cast<long long>(count) * part / parts);
        const int last = static_cast<int>(static_cast<long long>(count) * (part + 1) / parts);
        status[static_cast<std::size_t>(part)] = work(first, last);
    };
    std::vector<std::thread> workers;
    std::vector<int> left_over;
    for (int part = 1; part < parts; ++part) {
        try {
            workers.emplace_back(range, part);
        } catch (const std::system_error&) {
            left_over.push_back(part);
        }
    }
    range(0);
    for (const int part : left_over) range(part);
    for (auto& worker : workers) worker.join();
    // Checked in part order, only after every part has run.
    for (const int rc : status)
        if (rc != 0) return rc;
    return 0;
}

}  // namespace ridgewise
