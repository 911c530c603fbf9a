// The command table: which row a command reaches.
#include <gtest/gtest.h>

#include <string>

#include "dispatch.h"

namespace {

TEST(Dispatch, TheFirstRowWhoseNameBeginsTheCommandWins)
{
  // The row's name has to be a prefix of the command, not the other way round: "form_I...-..1"
  // begins with "form", while "lis" is too short for "list". Case counts, so "List" finds no row.
  struct Case {
    const char *command;
    const char *row; // nullptr: none
  } cases[] = {
      {"list", "list"},
      {"listing", "list"},
      {"form_I...-..1", "form"},
      {"form", "form"},
      {"new_form", "new_form"},
      {"date_mod_form", "date_mod_form"},
      {"options", "options"},
      {"opt_form", "opt_form"},
      {"reports", "report"},
      {"info", "info"},
      {"disconnect", "disconnect"},
      {"lis", nullptr},
      {"List", nullptr},
      {"<b>x", nullptr},
      {"", nullptr},
  };
  for (const Case &c : cases) {
    const vk_command_t *row = vk_find_command(c.command);
    EXPECT_EQ(row != nullptr ? std::string(row->name) : "(none)", c.row != nullptr ? c.row : "(none)") << c.command;
  }
}

// Order matters because the first matching prefix wins. A new row whose name begins with that of
// an earlier row, say "form_x" after "form", would never be reached.
TEST(Dispatch, NineteenRowsInTheirOrder)
{
  const char *const order[] = {"info",     "list",         "form",          "new_form",  "modissue",
                               "newissue", "num_form",     "selectissue",   "match_form", "date_mod_form",
                               "days_form", "match_issues", "fs_form",      "fs_issues", "rpt_form",
                               "report",   "opt_form",     "options",       "disconnect"};
  // Stops the test on a mismatch, since the loop would otherwise read past the end of the array.
  ASSERT_EQ(sizeof order / sizeof order[0], static_cast<size_t>(VK_COMMAND_COUNT));
  for (int i = 0; i < VK_COMMAND_COUNT; i++)
    EXPECT_STREQ(Vk_commands[i].name, order[i]) << i;
}

} // namespace
