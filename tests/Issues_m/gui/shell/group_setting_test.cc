// The Issues program's PRELOAD scripts, taken from the current group's
// Actions table with their paths expanded, and QUARN_PRELOAD naming the file
// they share.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <string>

#include "group_setting.h"
#include "model_fixture.h"

namespace {

TEST(IssuesPreloadScripts, OnlyThePreloadLineFillsTheSlot)
{
  model::Universe u;
  u.group("++ISSUES++");
  const std::string home = getenv("HOME") != nullptr ? getenv("HOME") : "";
  const std::string tmp = getenv("QUARN_TMP");
  struct Row {
    const char *name;
    std::string actions; // "" for no Actions file
    std::string before, after;
  };
  const Row rows[] = {
      {"expanded, any case", "preload\t$HOME/pre -x\t~/post\n", home + "/pre -x", home + "/post"},
      {"a group without a table empties the slot", "", "", ""},
      {"the other operations are not the program's",
       "ISSUE_CREATE\t/c/before\t/c/after\nPRELOAD\t/p\tn/a\nISSUE_MODIFY\t/m\t/m2\n", "/p", ""},
      {"so does a table without it", "ISSUE_CREATE\t/c/before\t/c/after\n", "", ""},
  };
  // Each row starts from the slot the row before left.
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    unlink((u.tables() + "/Actions").c_str());
    if (!row.actions.empty())
      u.table_file("Actions", row.actions);
    load_client_actions();
    EXPECT_EQ(std::string(Scripts.before_script), row.before);
    EXPECT_EQ(std::string(Scripts.after_script), row.after);
    const char *preload = getenv("QUARN_PRELOAD");
    ASSERT_NE(preload, nullptr);
    EXPECT_EQ(std::string(preload), tmp + "/QUARN_PRELOAD." + std::to_string(getpid()));
  }
}

} // namespace
