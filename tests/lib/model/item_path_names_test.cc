// The rule for an item's name as a path inside its group. The Versions
// agent and the server's changes once let control characters through, and
// the command-line client's lists empty and "." components; the server's
// introductions still take control characters (the shape alone).
#include <gtest/gtest.h>

#include <string>

#include "item_path_names.h"

namespace {

TEST(ItemPathNames, OneRuleForEveryPlace)
{
  struct Row {
    std::string name;
    bool ok, shape_ok;
  };
  const Row rows[] = {
      {"main.c", true, true},
      {"src/x.c", true, true},
      {"a..b", true, true},
      {"..x/y", true, true},
      {".profile", true, true},
      {"my file", true, true},
      {"main.c@1.3.1", true, true},
      {"", false, false},
      {"/etc/passwd", false, false},
      {"..", false, false},
      {"../x", false, false},
      {"a/../../b", false, false},
      {"a/..", false, false},
      {".", false, false},
      {"./a", false, false},
      {"a/./b", false, false},
      {"a//b", false, false},
      {"a/", false, false},
      {"x\ty", false, true},
      {"x\ny", false, true},
      {"x\ry", false, true},
      {"x\x01", false, true},
      {"x\x7f", false, true},
      {std::string("x\0y", 3), false, true},
  };
  for (const Row &r : rows) {
    EXPECT_EQ(qn_item_path_ok(r.name), r.ok) << r.name;
    if (r.name.find('\0') == std::string::npos) {
      EXPECT_EQ(qn_item_path_ok(r.name.c_str()), r.ok) << r.name;
      EXPECT_EQ(qn_item_path_shape_ok(r.name.c_str()), r.shape_ok) << r.name;
    }
  }
  EXPECT_FALSE(qn_item_path_ok(static_cast<const char *>(nullptr)));
  EXPECT_FALSE(qn_item_path_shape_ok(nullptr));
}

} // namespace
