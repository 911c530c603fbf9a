// Removals handed to one worker thread.
#include "later_removal.h"

#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>

namespace {

struct removals {
  std::mutex lock;
  std::condition_variable work, idle;
  std::deque<std::string> waiting;
  bool busy = false;
  // The process whose worker removes; 0 until the first request.
  std::atomic<pid_t> owner{0};
};

// Never destroyed: the worker may still run while static objects go.
removals &state()
{
  static removals *r = new removals;
  return *r;
}

void worker()
{
  removals &r = state();
  std::unique_lock<std::mutex> held(r.lock);
  for (;;) {
    r.work.wait(held, [&] { return !r.waiting.empty(); });
    std::string path = std::move(r.waiting.front());
    r.waiting.pop_front();
    r.busy = true;
    held.unlock();
    unlink(path.c_str());
    held.lock();
    r.busy = false;
    if (r.waiting.empty())
      r.idle.notify_all();
  }
}

} // namespace

void remove_later(const std::string &path)
{
  removals &r = state();
  const pid_t me = getpid();
  // A forked child has no worker, and its copy of the lock may be held.
  const pid_t owner = r.owner.load();
  if (owner == 0 || owner == me) {
    std::lock_guard<std::mutex> held(r.lock);
    if (r.owner.load() == 0) {
      // Without a thread to be had the file is removed here and now.
      try {
        std::thread(worker).detach();
      } catch (const std::system_error &) {
        unlink(path.c_str());
        return;
      }
      r.owner.store(me);
      atexit(finish_removals);
    }
    if (r.owner.load() == me) {
      r.waiting.push_back(path);
      r.work.notify_one();
      return;
    }
  }
  unlink(path.c_str());
}

void finish_removals()
{
  removals &r = state();
  if (r.owner.load() != getpid())
    return;
  std::unique_lock<std::mutex> held(r.lock);
  while (!r.waiting.empty()) {
    std::string path = std::move(r.waiting.front());
    r.waiting.pop_front();
    unlink(path.c_str());
  }
  r.idle.wait(held, [&] { return !r.busy; });
}
