// Splits the rows of a detector stage over a few threads. Each range of rows
// writes only its own part of the output, so the result never depends on the
// thread count.
#pragma once

#include <functional>

namespace ridgewise {

// Calls work(first, last) on `threads` contiguous ranges covering 0..count-1,
// one range per thread (the caller's included; a thread that cannot be
// started leaves its range to the caller). Returns the first nonzero status
// in row order, as one pass over all rows would.
int split_rows(int count, int threads, const std::function<int(int first, int last)>& work);

}  // namespace ridgewise
