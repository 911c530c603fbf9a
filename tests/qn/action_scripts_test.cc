// The client's script slots filled from a group's Actions table, and the
// runners of the branch and terminate scripts.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <string>

#include "action_scripts.h"
#include "actions_table.h"
#include "command_log.h"
#include "model_fixture.h"
#include "qn_shell_quote.h"

using qntest::read_file;
using qntest::write_file;

namespace {

// Pairs one script slot, chosen by a pointer to member, with the before and after texts expected
// in it. The table test keeps a short list of these per row, and the pointer lets one loop compare
// any slot of the global Scripts.
struct Slot {
  script_t client_scripts_t::*slot;
  std::string before;
  std::string after;
};

TEST(ActionScripts, TableLinesToSlots)
{
  model::Universe u;
  u.group("G");
  // Expected paths are built from the same HOME that the table's $HOME, ${HOME} and ~ should
  // expand to, so the test does not depend on who runs it.
  const std::string home = getenv("HOME") != nullptr ? getenv("HOME") : "";
  struct Row {
    const char *name;
    std::string actions;
    std::vector<Slot> slots; // every other slot stays empty
  };
  // Each row is a whole Actions table, with tabs between name, before-script and after-script. In
  // the second row REMOVE and DELETE.APPLY both fill qn_delete, so /d/before and /d/after replace
  // the /r texts.
  const Row rows[] = {
      {"n/a is no script; variables expand",
       "checkout.apply\tn/a\t$HOME/x\n",
       {{&client_scripts_t::co, "", home + "/x"}}},
      {"one slot, two names: the later line wins",
       "REMOVE\t/r/before\t/r/after\nDELETE.APPLY\t/d/before\t/d/after\n",
       {{&client_scripts_t::qn_delete, "/d/before", "/d/after"}}},
      {"a later line replaces both halves",
       "TERMINATE\t/t/before\t/t/after\nterminate\t/t2\tn/a\n",
       {{&client_scripts_t::qn_terminate, "/t2", ""}}},
      {"a slot no command runs is still filled",
       "MODIFY.REMOTE\t/m/before\tn/a\n",
       {{&client_scripts_t::remote, "/m/before", ""}}},
      {"arguments stay with the script; unknown names are ignored",
       "# comment\nFROB.APPLY\t/f\t/f\nSAVE.SAVE\t${HOME}/save -v\t~/after\nNEW_FOLDER\t/nf\t/nfa\n",
       {{&client_scripts_t::save_thread, home + "/save -v", home + "/after"},
        {&client_scripts_t::new_folder_script, "/nf", "/nfa"}}},
  };
  // Every listed slot is checked for every row, so a line that lands in the wrong slot fails too.
  // A slot missing from this list would go unchecked.
  const std::vector<script_t client_scripts_t::*> all = {
      &client_scripts_t::co,          &client_scripts_t::ci,           &client_scripts_t::un_co,
      &client_scripts_t::readonly,    &client_scripts_t::promo,        &client_scripts_t::remote,
      &client_scripts_t::modify,      &client_scripts_t::save_thread,  &client_scripts_t::create,
      &client_scripts_t::qn_delete,   &client_scripts_t::qn_delete_folder, &client_scripts_t::qn_branch,
      &client_scripts_t::qn_terminate, &client_scripts_t::intro_script, &client_scripts_t::new_folder_script,
      &client_scripts_t::rename_script};
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    // Scripts is global, so it is emptied first; otherwise texts from an earlier row could show up
    // in slots this row expects to be empty.
    Scripts = client_scripts_t{};
    u.table_file("Actions", row.actions);
    load_action_scripts(set_buttons);
    for (auto member : all) {
      // These stay empty unless the row names this slot, which makes empty the expected value for
      // the rest.
      std::string before, after;
      for (const Slot &s : row.slots)
        if (s.slot == member) {
          before = s.before;
          after = s.after;
        }
      EXPECT_EQ((Scripts.*member).before, before);
      EXPECT_EQ((Scripts.*member).after, after);
    }
  }
}

// Gives each test empty script slots, a scratch universe and a record file whose path reaches the
// scripts through QN_TEST_RECORD. A test fills a slot, calls a runner and reads the record to see
// whether the script ran and with what.
class ScriptRunners : public ::testing::Test {
 protected:
  void SetUp() override
  {
    Scripts = client_scripts_t{};
    record_ = u_.u().tmp + "/record";
    setenv("QN_TEST_RECORD", record_.c_str(), 1);
    // The log has to exist beforehand, or the later check that the runner removed it would prove
    // nothing.
    create_log_file();
  }
  void TearDown() override { unsetenv("QN_TEST_RECORD"); }
  // A script that records its argument count, arguments and QUARN_ACTION,
  // then exits with the status given.
  std::string script(int status)
  {
    // The space in the file name is deliberate: the path works as a command only when quoted,
    // hence shell_quote below. The status in the name keeps scripts with different statuses apart.
    std::string path = u_.u().root() + "/script " + std::to_string(status);
    write_file(path,
               "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$@\" \"$QUARN_ACTION\" > \"$QN_TEST_RECORD\"\nexit " +
                   std::to_string(status) + "\n",
               0755);
    return shell_quote(path.c_str());
  }
  model::Universe u_;
  std::string record_;
};

TEST_F(ScriptRunners, TerminateBeforeScript)
{
  snprintf(Scripts.qn_terminate.before, sizeof Scripts.qn_terminate.before, "%s", script(3).c_str());
  // Holds a space, both kinds of quote and a variable name. The recorded count of 2 and the
  // unchanged text show that the shell neither split nor expanded it.
  const char *item = "src/my file's \"name\" $HOME";
  EXPECT_EQ(perform_before(item, "/w", "1.2.1.1", "Open", 0, QN_OP_TERMINATE), 3);
  EXPECT_EQ(read_file(record_), std::string("2\n") + item + "\n1.2.1.1\nTERMINATE_BEFORE\n");
  EXPECT_FALSE(qntest::file_exists(log_filename())) << "the runner removes the command log";

  // With the old record gone, its absence afterwards proves that nothing ran, although the
  // terminate script is still in its slot.
  unlink(record_.c_str());
  EXPECT_EQ(perform_before(item, "/w", "1.2", "Open", 0, QN_OP_BRANCH), 0);
  EXPECT_FALSE(qntest::file_exists(record_)) << "only the terminate operation has a before-script here";
  // An empty slot counts as success: the runner returns 0 and starts nothing.
  Scripts.qn_terminate.before[0] = '\0';
  EXPECT_EQ(perform_before(item, "/w", "1.2", "Open", 0, QN_OP_TERMINATE), 0);
  EXPECT_FALSE(qntest::file_exists(record_));
}

TEST_F(ScriptRunners, AfterScripts)
{
  snprintf(Scripts.qn_branch.after, sizeof Scripts.qn_branch.after, "%s", script(5).c_str());
  EXPECT_EQ(perform_after("a.c", "/w", "1.2.1.1", "Open", 0, 0, "", "t", QN_OP_BRANCH), 0)
      << "an after-script's status is ignored";
  EXPECT_EQ(read_file(record_), "2\na.c\n1.2.1.1\nBRANCH_AFTER\n");

  snprintf(Scripts.qn_terminate.after, sizeof Scripts.qn_terminate.after, "%s", script(0).c_str());
  // No unlink is needed before this call, since the script overwrites the record; the new action
  // name shows that the terminate script wrote it.
  EXPECT_EQ(perform_after("a.c@1.2.1", "/w", "1.2.1.3", "Open", 0, 0, "", "t", QN_OP_TERMINATE), 0);
  EXPECT_EQ(read_file(record_), "2\na.c@1.2.1\n1.2.1.3\nTERMINATE_AFTER\n");

  // Must exist before the call so that it catches the message on descriptor 2. Operation 99
  // reports itself there, still returns 0, and runs neither of the two after-scripts left in their
  // slots.
  model::Capture err(2);
  unlink(record_.c_str());
  EXPECT_EQ(perform_after("a.c", "/w", "1.2", "Open", 0, 0, "", "t", 99), 0);
  EXPECT_EQ(err.text(), "Unknown operation [99] for 'after' script\n");
  EXPECT_FALSE(qntest::file_exists(record_));
}

} // namespace
