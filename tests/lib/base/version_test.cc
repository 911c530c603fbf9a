// Version-number arithmetic: numeric part-by-part order, the text identity of
// ver_cmp, and the next version of a trunk or branch delta.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ostream>
#include <string>

#include "qn_version.h"

namespace {

// Rows are named by their place in the table.
const auto row_name = [](const auto &info) { return "Row" + std::to_string(info.index); };

struct OrderRow {
  const char *a;
  const char *b;
  int gt;  // ver_gt(a, b)
  int cmp; // ver_cmp(a, b)
};

void PrintTo(const OrderRow &r, std::ostream *os)
{
  *os << r.a << " vs " << r.b;
}

const OrderRow kOrder[] = {
    {"1.10", "1.9", 1, 1},       // numbers, not texts
    {"1.9", "1.10", 0, -1},
    {"1.2.1.1", "1.2", 1, 1},    // missing branch and sequence count 0
    {"1.2", "1.2.1.1", 0, -1},
    {"1.2", "1.2.0.0", 0, -1},   // equal numbers, different texts
    {"1.2.0.0", "1.2", 0, -1},
    {"1.2", "1.2", 0, 0},
    {"2.1", "1.99", 1, 1},       // release first
    {"1.2.2.1", "1.2.1.9", 1, 1}, // branch before sequence
    {"1.2.1.10", "1.2.1.9", 1, 1},
    {"01.2", "1.2", 0, -1},
    {"1.3\n", "1.2", 1, 1},      // a trailing newline is not part of it
    {"1.2.1", "1.2", 1, 1},      // three parts
};

class VersionOrder : public ::testing::TestWithParam<OrderRow> {};

TEST_P(VersionOrder, ComparesPartsAsNumbers)
{
  const OrderRow &r = GetParam();
  EXPECT_EQ(ver_gt(r.a, r.b), r.gt) << r.a << " vs " << r.b;
  EXPECT_EQ(ver_cmp(r.a, r.b), r.cmp) << r.a << " vs " << r.b;
}

INSTANTIATE_TEST_SUITE_P(Table, VersionOrder, ::testing::ValuesIn(kOrder), row_name);

struct NextRow {
  const char *version;
  const char *next;
};

void PrintTo(const NextRow &r, std::ostream *os)
{
  *os << r.version;
}

const NextRow kNext[] = {
    {"1.9", "1.10"},
    {"1.2.1.9", "1.2.1.10"},
    {"01.2", "01.3"},        // earlier parts as written
    {"1.09", "1.10"},        // the incremented part as a number
    {"1.2.01.4", "1.2.01.5"},
    {"1.2.1", "1.2.1.1"},    // a branch number: its first delta
    {"1.2\n", "1.3"},
};

class VersionNext : public ::testing::TestWithParam<NextRow> {};

TEST_P(VersionNext, IncrementsLastPart)
{
  char *next = increment_version(GetParam().version);
  ASSERT_NE(next, nullptr);
  EXPECT_STREQ(next, GetParam().next);
  free(next);
}

INSTANTIATE_TEST_SUITE_P(Table, VersionNext, ::testing::ValuesIn(kNext), row_name);

TEST(Version, LevelDifferenceAndRelease)
{
  EXPECT_EQ(delta_ver("1.3", "1.7"), 4);
  EXPECT_EQ(delta_ver("1.7", "1.3"), -4);
  EXPECT_EQ(delta_ver("1.3.1.2", "2.5"), 2); // levels only
  EXPECT_EQ(major_ver("12.3"), 12);
  EXPECT_EQ(major_ver("x.3"), 0);
  EXPECT_EQ(major_ver("7"), 7);
}

// Texts longer than a version field and numbers beyond int are read whole
// without overflow; the next version is never cut short.
TEST(Version, LongTextsAndHugeNumbers)
{
  std::string long_branch = "1.2." + std::string(40, '7') + ".3";
  std::string other = "1.2." + std::string(40, '7') + ".4";
  EXPECT_EQ(ver_gt(other.c_str(), long_branch.c_str()), 1);
  EXPECT_EQ(ver_gt(long_branch.c_str(), other.c_str()), 0);

  char *next = increment_version(long_branch.c_str());
  EXPECT_EQ(std::string(next), "1.2." + std::string(40, '7') + ".4");
  free(next);

  next = increment_version("1.99999999999999999999999999");
  ASSERT_NE(next, nullptr);
  EXPECT_EQ(std::string(next).substr(0, 2), "1.");
  free(next);

  EXPECT_EQ(major_ver("99999999999999999999.1"), 2147483647);
  EXPECT_EQ(ver_gt("1.99999999999999999999", "1.2"), 1);
}

} // namespace
