// The branch and ancestor numbers of versions.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "branch_cmds.h"

namespace {

TEST(BranchVersions, BranchAndAncestorNumbers)
{
  struct Row {
    const char *version, *branch, *ancestor;
  };
  const Row rows[] = {
      {"1.2.1.4", "1.2.1", "1.2"}, {"1.2", "1.2", "1.2"},     {"12.34.56.78", "12.34.56", "12.34"},
      {"1.2.1", "1.2.1", "1.2"},   {"3", "3", "3"},           {"", "", ""},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.version);
    // No expected result is longer than its version, so that length plus the terminator is enough.
    std::vector<char> out(std::string(row.version).size() + 1);
    branch_ver(row.version, out.data());
    EXPECT_STREQ(out.data(), row.branch);
    ancestor_ver(row.version, out.data());
    EXPECT_STREQ(out.data(), row.ancestor);
  }
}

} // namespace
