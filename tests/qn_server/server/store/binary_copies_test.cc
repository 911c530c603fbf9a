// Which compressed copies of binary versions belong to an item: exactly its
// name, then "@" and a version of digits and dots (or for a branch item "."
// and a number), then ".Z".
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "item_moves.h"
#include "qn_test_support.h"

using namespace qntest;

namespace {

TEST(BinaryCopies, OnlyTheItemsOwnVersions)
{
  TempDir dir;
  for (const char *name : {"a.c@1.1.Z", "a.c@1.12.Z", "a.c@10.1.Z", "a.c@1.2.1.4.Z", "a.c2@1.1.Z", "a.c@.Z",
                           "a.c@1..Z", "a.c@x.Z", "a.c@1.1", "a.c@1.1.Z.old", "b.c@1.1.Z", "a.c@1.1.Z.1700000000",
                           "a.c@1.2.1.7.Z", "a.c@1.2.1.x.Z", "a.c@1.2.1.7.8.Z"})
    write_file(dir.file(name), "");
  struct Case {
    const char *base;
    int branch;
    std::vector<std::string> taken;
  } cases[] = {
      {"a.c", 0, {"a.c@1.1.Z", "a.c@1.12.Z", "a.c@1.2.1.4.Z", "a.c@1.2.1.7.8.Z", "a.c@1.2.1.7.Z", "a.c@10.1.Z"}},
      {"a.c@1.2.1", 1, {"a.c@1.2.1.4.Z", "a.c@1.2.1.7.Z"}},
      {"a", 0, {}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.base);
    std::vector<std::string> got = binary_copies(dir.path().c_str(), c.base, c.branch);
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, c.taken);
  }
  EXPECT_TRUE(binary_copies(dir.file("missing").c_str(), "a.c", 0).empty());
}

} // namespace
