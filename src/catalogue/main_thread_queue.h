// Calls that a worker thread hands to the main thread: the worker waits until the main thread
// has run its call, and the main thread runs the calls while it waits for the worker. Front ends
// without an event loop of their own (kestory-cli, the tests) build their RunOnMainThread and
// WaitUntil on it.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>

namespace kestory {

class MainThreadQueue {
 public:
  // Worker thread: queues work and returns once the main thread has run it.
  void RunAndWait(const std::function<void()>& work);
  // Main thread: runs every queued call, in order.
  void RunPending();
  // Main thread: runs queued calls until done() is true. Between rounds it calls idle (when
  // given) and sleeps until a call is queued or the period has passed.
  void WaitUntil(const std::function<bool()>& done, const std::function<void()>& idle,
                 std::chrono::milliseconds period);
  // Any thread: ends the current sleep of WaitUntil, which then checks done() again.
  void Wake();

 private:
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>*> pending_;
  bool woken_ = false;
};

}  // namespace kestory
