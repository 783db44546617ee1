/*
 * Runs an index loop on a small pool: the calling thread plus helper threads take indices from a
 * shared atomic counter until it passes the count or a body throws.
 */
#include "eval/parallel.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace ridgewise {

int default_thread_count()
{
    return static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
}

void parallel_for(std::size_t count, int threads, const std::function<void(std::size_t)>& body,
                  const std::function<void(std::size_t)>& progress)
{
    // Each index is handed out exactly once, whichever thread takes it.
    std::atomic<std::size_t> next{0};
    std::atomic<bool> stop{false};
    std::mutex mutex;
    std::size_t done = 0;
    std::exception_ptr failure;

    const auto work = [&] {
        while (!stop.load(std::memory_order_relaxed)) {
            const std::size_t i = next.fetch_add(1, std::memory_order_relaxed);
            if (i >= count) return;
            try {
                body(i);
                // The mutex serialises the done counter and the progress calls.
                const std::lock_guard lock(mutex);
                ++done;
                if (progress) progress(done);
            } catch (...) {
                const std::lock_guard lock(mutex);
                // Only the first exception is kept; the stop flag makes the other threads quit
                // after their current item.
                if (!failure) failure = std::current_exception();
                stop = true;
                return;
            }
        }
    };

    // The caller works too, so with 5 items and 8 threads there are 4 helpers. With 0 items there
    // are none, and the caller returns at once.
    const std::size_t helpers =
        std::min<std::size_t>(count, static_cast<std::size_t>(std::max(threads, 1))) - (count > 0 ? 1 : 0);
    std::vector<std::jthread> pool;
    pool.reserve(helpers);
    for (std::size_t t = 0; t < helpers; ++t) pool.emplace_back(work);
    work();
    // Destroying the jthreads joins them, so the failure is read only after every worker has
    // stopped.
    pool.clear();  // joins
    if (failure) std::rethrow_exception(failure);
}

}  // namespace ridgewise
