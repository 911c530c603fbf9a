// Removals left to the serving loop's idle moments.
#include "later_removal.h"

#include <unistd.h>

#include <cstdlib>
#include <deque>

namespace {

struct removals {
  std::deque<std::string> waiting;
  // The process that defers; 0 while none does.
  pid_t owner = 0;
};

// Never destroyed: the exit handler runs while static objects go.
removals &state()
{
  static removals *r = new removals;
  return *r;
}

bool deferring()
{
  return state().owner != 0 && state().owner == getpid();
}

} // namespace

void defer_removals()
{
  removals &r = state();
  if (r.owner == getpid())
    return;
  // A forked child that defers starts with nothing of its parent's.
  r.waiting.clear();
  if (r.owner == 0)
    atexit(finish_removals);
  r.owner = getpid();
}

void remove_later(const std::string &path)
{
  if (deferring())
    state().waiting.push_back(path);
  else
    unlink(path.c_str());
}

bool removals_waiting()
{
  return deferring() && !state().waiting.empty();
}

void remove_one_waiting()
{
  if (!removals_waiting())
    return;
  removals &r = state();
  std::string path = std::move(r.waiting.front());
  r.waiting.pop_front();
  unlink(path.c_str());
}

void finish_removals()
{
  while (removals_waiting())
    remove_one_waiting();
}
