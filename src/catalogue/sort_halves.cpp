#include "catalogue/sort_halves.h"

#include <system_error>
#include <thread>

namespace kestory {

int64_t ForBothHalves(int64_t count, int64_t two_threads_from,
                      const std::function<void(int64_t from, int64_t to)>& work) {
  if (count < 2 || count < two_threads_from) {
    work(0, count);
    return count;
  }
  int64_t middle = count / 2;
  std::thread helper;
  try {
    helper = std::thread(work, middle, count);
  } catch (const std::system_error&) {
    // No thread to be had: the same halves, one after the other.
    work(0, middle);
    work(middle, count);
    return middle;
  }
  work(0, middle);
  helper.join();
  return middle;
}

}  // namespace kestory
