// Splitting a large pass over the catalogue between two threads.
#pragma once

#include <cstdint>
#include <functional>

namespace kestory {

// Runs work(from, to) over [0, count): from two_threads_from items on as two halves side by side
// (the second on a helper thread), below that as one range on the calling thread. Returns where
// the second half starts (count when the range was not split). work must not throw.
int64_t ForBothHalves(int64_t count, int64_t two_threads_from,
                      const std::function<void(int64_t from, int64_t to)>& work);

}  // namespace kestory
