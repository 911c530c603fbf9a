// The rule for an item's name as a path inside its group. The server's
// introductions and the Versions agent once let control characters through,
// and the command-line client's lists empty and "." components.
#include <gtest/gtest.h>

#include <string>

#include "item_path_names.h"

namespace {

TEST(ItemPathNames, OneRuleForEveryPlace)
{
  struct Row {
    std::string name;
    bool ok;
  };
  const Row rows[] = {
      {"main.c", true},
      {"src/x.c", true},
      {"a..b", true},
      {"..x/y", true},
      {".profile", true},
      {"my file", true},
      {"main.c@1.3.1", true},
      {"", false},
      {"/etc/passwd", false},
      {"..", false},
      {"../x", false},
      {"a/../../b", false},
      {"a/..", false},
      {".", false},
      {"./a", false},
      {"a/./b", false},
      {"a//b", false},
      {"a/", false},
      {"x\ty", false},
      {"x\ny", false},
      {"x\ry", false},
      {"x\x01", false},
      {"x\x7f", false},
      {std::string("x\0y", 3), false},
  };
  for (const Row &r : rows) {
    EXPECT_EQ(qn_item_path_ok(r.name), r.ok) << r.name;
    if (r.name.find('\0') == std::string::npos)
      EXPECT_EQ(qn_item_path_ok(r.name.c_str()), r.ok) << r.name;
  }
  EXPECT_FALSE(qn_item_path_ok(static_cast<const char *>(nullptr)));
}

} // namespace
