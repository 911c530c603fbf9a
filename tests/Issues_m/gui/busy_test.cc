// The Issues program's busy state: a request for the state it is in changes
// nothing, so nested requests do not pile up.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "issues_startup.h"

namespace {

TEST(IssuesBusy, OnlyAChangeOfStateCounts)
{
  struct Row {
    const char *name;
    std::vector<int> calls;
    int busy_after;
  };
  const Row rows[] = {
      {"busy", {1}, 1},
      {"busy, then not", {1, 0}, 0},
      {"twice busy, once not", {1, 1, 0}, 0},
      {"not busy while not busy", {0}, 0},
      {"not, then busy", {0, 0, 1}, 1},
      {"any other value is busy", {2}, 1},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    busy(0);
    for (int flag : row.calls)
      busy(flag);
    EXPECT_EQ(Is_busy != 0, row.busy_after != 0);
  }
  busy(0);
}

} // namespace
