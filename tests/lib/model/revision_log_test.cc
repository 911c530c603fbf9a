// Version ids read from a version-store command log: the revision and the
// new delta, ids that only look like one, lines longer than any read, and a
// missing log.
#include <gtest/gtest.h>

#include <string>

#include "qn_test_support.h"
#include "revision_log.h"

using qntest::TempDir;
using qntest::write_file;

namespace {

struct Got {
  int ret;
  std::string rid, delta;
};

Got scan(const std::string &path)
{
  char rid[QN_RID_SIZE] = "junk";
  char delta[QN_RID_SIZE] = "junk";
  int ret = get_rid(rid, delta, path.c_str());
  return {ret, rid, delta};
}

TEST(RevisionLog, IdsOfALog)
{
  struct Row {
    const char *name;
    std::string log;
    const char *rid;
    const char *delta;
  };
  const Row rows[] = {
      {"check-out", "1.3\nnew delta 1.4\n12 lines\n", "1.3", "1.4"},
      {"the last revision wins", "1.2\n\n1.5\n3 inserted\n", "1.5", ""},
      {"branch ids, up to three dots", "1.2.1.3\nnew delta 1.2.1.4\n", "1.2.1.3", "1.2.1.4"},
      {"the last new delta wins", "new delta 1.2\nnew delta 2.1\n", "", "2.1"},
      {"no final newline", "log\n1.7", "1.7", ""},
      {"look-alikes are no ids", "12\n1.\n.1\n1..2\n1.2.3.4.5\n1.2a\n 1.2\n1.2 \n", "", ""},
      {"an id too long for its field", "1.1\n123456789.123456789.1\nnew delta 1.2.99999999999999999\n", "1.1", ""},
      // Read in pieces, the tail of this line would pass for a revision.
      {"the tail of an overlong line", std::string(4095, 'x') + "1.9\n1.1\n", "1.1", ""},
      {"an empty log", "", "", ""},
  };
  TempDir dir;
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    write_file(dir.file("log"), row.log);
    Got g = scan(dir.file("log"));
    EXPECT_EQ(g.ret, 0);
    EXPECT_EQ(g.rid, row.rid);
    EXPECT_EQ(g.delta, row.delta);
  }
}

TEST(RevisionLog, MissingLog)
{
  TempDir dir;
  Got g = scan(dir.file("none"));
  EXPECT_EQ(g.ret, -1);
  EXPECT_EQ(g.rid, "");
  EXPECT_EQ(g.delta, "");
}

} // namespace
