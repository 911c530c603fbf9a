// Name and path helpers: the library's own basename and dirname, version
// suffixes, wildcard patterns and the tokenizer.
#include <gtest/gtest.h>

// The C library's declarations come first on purpose: ours must still win.
#include <libgen.h>
#include <string.h>

#include <cstdlib>
#include <ostream>
#include <string>
#include <vector>

#include "qn_futil.h"
#include "qn_test_support.h"

namespace {

// Rows are named by their place in the table.
const auto row_name = [](const auto &info) { return "Row" + std::to_string(info.index); };

struct PathRow {
  const char *path;
  const char *base;
  const char *dir;
};

void PrintTo(const PathRow &r, std::ostream *os)
{
  *os << '"' << r.path << '"';
}

// The two functions treat slashes differently. For "/a/b/" basename skips the trailing slash and
// gives "b", while dirname cuts at that slash and gives "/a/b". Just one slash is cut, so
// "dir//f.c" keeps "dir/" and "///" keeps "//".
const PathRow kPaths[] = {
    {"/a/b/", "b", "/a/b"},  // a trailing '/' is the one dirname cuts
    {"/a/b", "b", "/a"},
    {"/", "/", "/"},
    {"///", "/", "//"},
    {"/a", "a", "/"},
    {"a", "a", "."},
    {"a/b", "b", "a"},
    {"", "", "."},
    {"dir//f.c", "f.c", "dir/"},
};

class BaseDirName : public ::testing::TestWithParam<PathRow> {};

TEST_P(BaseDirName, SplitsPath)
{
  const PathRow &r = GetParam();
  // The argument stays as it was: these are not the C library's functions.
  std::string arg = r.path;
  // Both results are heap strings that belong to the caller, hence the two calls to free below.
  char *b = basename(arg.c_str());
  char *d = dirname(arg.c_str());
  EXPECT_STREQ(b, r.base) << r.path;
  EXPECT_STREQ(d, r.dir) << r.path;
  EXPECT_EQ(arg, r.path);
  free(b);
  free(d);
}

INSTANTIATE_TEST_SUITE_P(Table, BaseDirName, ::testing::ValuesIn(kPaths), row_name);

TEST(BaseDirName, NullPath)
{
  EXPECT_EQ(dirname(nullptr), nullptr);
  // The null path for basename goes through the probe program, because it is checked by a process
  // exit status of 1 and a message on the output; dirname simply returns null.
  qntest::RunResult r = qntest::run({qntest::bin("qn_futil_probe"), "basename-null"}, qntest::Env());
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "NULL Information passed to Basename");
}

struct ProperRow {
  const char *name;
  const char *proper;
};

void PrintTo(const ProperRow &r, std::ostream *os)
{
  *os << r.name;
}

const ProperRow kProper[] = {
    {"main.c@1.2.1.1", "main.c"},
    {"main.c@1.2.1", "main.c"},
    {"dir/main.c@1.2.1.1.7", "dir/main.c"},
    {"main.c@1.2", "main.c@1.2"},      // only two parts
    {"main.c@y.z.w", "main.c@y.z.w"},  // not numbers
    {"main.c@1.2.x", "main.c@1.2.x"},
    {"main.c@1..2", "main.c@1..2"},
    {"a@b@1.2.1", "a@b"},              // the last '@' counts
    {"a@1.2.1@b", "a@1.2.1@b"},
    {"plain.c", "plain.c"},
    {"", ""},
};

class FilenameProper : public ::testing::TestWithParam<ProperRow> {};

TEST_P(FilenameProper, CutsVersionSuffix)
{
  // The result is never longer than the name, so its length plus the terminator is enough. The 'X'
  // filling makes a missing terminator visible, even for the empty name with its single byte.
  std::vector<char> out(strlen(GetParam().name) + 1, 'X');
  filename_proper(GetParam().name, out.data());
  EXPECT_STREQ(out.data(), GetParam().proper);
}

INSTANTIATE_TEST_SUITE_P(Table, FilenameProper, ::testing::ValuesIn(kProper), row_name);

struct ExprRow {
  const char *pattern;
  const char *expr;
};

void PrintTo(const ExprRow &r, std::ostream *os)
{
  *os << '"' << r.pattern << '"';
}

// Outer blanks are dropped, '*' becomes ".*", '?' becomes '.', and a dot is escaped. A pattern
// with nothing left after trimming gives "^.*" without the closing '$'.
const ExprRow kExpr[] = {
    {" *.c ", "^.*\\.c$"},
    {"", "^.*"},
    {" \t ", "^.*"},
    {"file?.h", "^file.\\.h$"},
    {"a+b[0-9]", "^a+b[0-9]$"}, // other expression characters keep their meaning
    {"**", "^.*.*$"},
};

class ConvertToExpr : public ::testing::TestWithParam<ExprRow> {};

TEST_P(ConvertToExpr, AnchorsPattern)
{
  const char *p = GetParam().pattern;
  // A character grows to two at most, and '^', '$' and the terminator add three. The empty pattern
  // sets the fourth spare byte, since "^.*" with its terminator takes 4.
  std::vector<char> out(2 * strlen(p) + 4, 'X');
  convert_to_expr(p, out.data());
  EXPECT_STREQ(out.data(), GetParam().expr);
}

INSTANTIATE_TEST_SUITE_P(Table, ConvertToExpr, ::testing::ValuesIn(kExpr), row_name);

struct TokRow {
  const char *text;
  const char *delims;
  const char *token;   // nullptr: none
  const char *rest;    // nullptr: rest is NULL
};

void PrintTo(const TokRow &r, std::ostream *os)
{
  *os << '"' << r.text << '"';
}

// A run of delimiters counts as one, so "a,,b" leaves "b" as the rest. When nothing but delimiters
// follows, the rest is null, as for "a,". Text without a token gives an empty string, not null.
const TokRow kTok[] = {
    {"a,,b", ",", "a", "b"},
    {"b", ",", "b", nullptr},
    {",,", ",", "", nullptr},
    {",a, ,b", ", ", "a", "b"},
    {"a,", ",", "a", nullptr},
    {"", ",", "", nullptr},
};

class StrtokR : public ::testing::TestWithParam<TokRow> {};

TEST_P(StrtokR, NextToken)
{
  const TokRow &r = GetParam();
  std::string text = r.text;
  // An impossible pointer as the start value proves that a null rest was really stored by the
  // call.
  char *rest = reinterpret_cast<char *>(1);
  char *tok = qn_strtok_r(text.data(), r.delims, &rest);
  ASSERT_NE(tok, nullptr);
  EXPECT_STREQ(tok, r.token);
  if (r.rest == nullptr)
    EXPECT_EQ(rest, nullptr);
  else {
    ASSERT_NE(rest, nullptr);
    EXPECT_STREQ(rest, r.rest);
  }
}

INSTANTIATE_TEST_SUITE_P(Table, StrtokR, ::testing::ValuesIn(kTok), row_name);

TEST(StrtokR, WalksAllTokensAndRefusesNull)
{
  std::string text = " one two  three ";
  std::vector<std::string> got;
  char *rest = text.data();
  // The rest of one call is the text of the next, and a null rest ends the walk. The check for an
  // empty token covers text that holds just delimiters.
  while (rest != nullptr) {
    char *tok = qn_strtok_r(rest, " ", &rest);
    if (*tok != '\0')
      got.push_back(tok);
  }
  EXPECT_EQ(got, (std::vector<std::string>{"one", "two", "three"}));

  // The rest is made non-null again before each refused call, so that the null seen afterwards
  // must come from that call.
  rest = text.data();
  EXPECT_EQ(qn_strtok_r(nullptr, ",", &rest), nullptr);
  EXPECT_EQ(rest, nullptr);
  rest = text.data();
  EXPECT_EQ(qn_strtok_r(text.data(), nullptr, &rest), nullptr);
  EXPECT_EQ(rest, nullptr);
}

TEST(NameChecks, FilenameNumericLevel)
{
  // Mind the opposite senses: check_filename gives 0 for a good name, is_numeric gives 1 for a
  // number. The empty string passes both.
  EXPECT_EQ(check_filename("Main_file-2.c"), 0);
  EXPECT_EQ(check_filename(""), 0);
  EXPECT_EQ(check_filename("a b"), -1);
  EXPECT_EQ(check_filename("a/b"), -1);
  EXPECT_EQ(check_filename("caf\xc3\xa9"), -1);
  EXPECT_EQ(is_numeric("0123"), 1);
  EXPECT_EQ(is_numeric(""), 1);
  EXPECT_EQ(is_numeric("12a"), 0);
  EXPECT_EQ(is_numeric(nullptr), 0);
  // The level is the number of slashes, so "/a/b/c" gives 3 and a bare name 0.
  EXPECT_EQ(dir_level("/a/b/c"), 3);
  EXPECT_EQ(dir_level("abc"), 0);
  EXPECT_EQ(dir_level(nullptr), 0);
}

TEST(NameChecks, CatStrGrowsOrCopies)
{
  // The string starts as null and its address is passed, since growing may move it. Empty and null
  // additions leave it alone, and the caller frees the result.
  char *s = nullptr;
  qn_cat_str(&s, "abc");
  qn_cat_str(&s, "");
  qn_cat_str(&s, nullptr);
  qn_cat_str(&s, std::string(5000, 'x').c_str());
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(std::string(s), "abc" + std::string(5000, 'x'));
  free(s);
}

} // namespace
