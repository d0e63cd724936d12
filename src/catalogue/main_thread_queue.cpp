/*
 * Hands calls from worker threads to the main thread. RunAndWait queues a pointer to its own
 * wrapper and sleeps on wake_, while RunPending and WaitUntil run wrappers on the main thread and
 * notify after each. Wake sets woken_ to cut a WaitUntil sleep short.
 */
#include "catalogue/main_thread_queue.h"

namespace kestory {

void MainThreadQueue::RunAndWait(const std::function<void()>& work) {
  bool finished = false;
  std::function<void()> call = [&] {
    work();
    std::lock_guard lock(mutex_);
    finished = true;
  };
  std::unique_lock lock(mutex_);
  // The queued pointer refers to this stack frame, which stays alive because the wait below
  // returns only after the call has set finished.
  pending_.push_back(&call);
  wake_.notify_all();
  wake_.wait(lock, [&] { return finished; });
}

void MainThreadQueue::RunPending() {
  for (;;) {
    std::function<void()>* work = nullptr;
    {
      std::lock_guard lock(mutex_);
      if (pending_.empty())
        return;
      work = pending_.front();
      pending_.pop_front();
    }
    (*work)();
    wake_.notify_all();
  }
}

void MainThreadQueue::WaitUntil(const std::function<bool()>& done,
                                const std::function<void()>& idle,
                                std::chrono::milliseconds period) {
  while (!done()) {
    RunPending();
    if (idle)
      idle();
    std::unique_lock lock(mutex_);
    wake_.wait_for(lock, period, [&] { return !pending_.empty() || woken_; });
    woken_ = false;
  }
  RunPending();
}

void MainThreadQueue::Wake() {
  {
    const std::lock_guard lock(mutex_);
    woken_ = true;
  }
  wake_.notify_all();
}

}  // namespace kestory
