// A minimal pool for evaluation runs: items handed out one at a time to a few
// threads, each result written to the item's own slot, so that the outcome
// never depends on how many threads ran or in which order they finished.
#pragma once

#include <cstddef>
#include <functional>

namespace ridgewise {

// The number of threads to use when the caller has no preference: every core.
int default_thread_count();

// Calls body(i) for every i in 0..count-1 on up to `threads` threads (the
// caller's included). `progress(done)` runs after each finished item, one call
// at a time. The first exception thrown by a body stops the hand-out and is
// rethrown here once every thread has stopped.
void parallel_for(std::size_t count, int threads, const std::function<void(std::size_t)>& body,
                  const std::function<void(std::size_t)>& progress = {});

}  // namespace ridgewise
