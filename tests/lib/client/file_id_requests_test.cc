// File-id, directory and file requests byte for byte against a scripted
// peer standing in for the central server, and look-ups in a fetched id
// table.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "client_server.h"
#include "model_fixture.h"
#include "qn_errors.h"
#include "qn_file_ids.h"
#include "qn_server_conn.h"
#include "script_peer.h"

using namespace scriptpeer;

namespace {

// Start value for out-pointers that an unsuccessful call must leave alone. It serves only for
// comparison: nothing lies at address 1, so it must not be read or freed.
char *const Untouched = reinterpret_cast<char *>(1);

// Owns a fetched table.
struct Table {
  qn_id_list_t *t = nullptr;
  // Runs also when a failed ASSERT returns from a lambda early, so no row has to free its table
  // itself.
  ~Table() { qn_free_id_table(t); }
};

TEST(FileIdRequests, EveryRequestOfTheTable)
{
  run({
      {"id found",
       {{req(GET_ID_INFO) + num(12), num(0) + str("tools") + str("src/a.c")}},
       [] {
         char *group = Untouched, *name = Untouched;
         // ASSERT, not EXPECT: on failure the lambda must end here, before the lines below read
         // and free pointers that may still be Untouched.
         ASSERT_EQ(qn_get_id_info(12, &group, &name), 0);
         EXPECT_STREQ(group, "tools");
         EXPECT_STREQ(name, "src/a.c");
         free(group);
         free(name);
       },
       ""},
      {"unknown id: the status, no strings",
       {{req(GET_ID_INFO) + num(99), num(1)}},
       [] {
         char *group = Untouched, *name = Untouched;
         EXPECT_EQ(qn_get_id_info(99, &group, &name), 1);
         // Unlike status 0, status 1 is followed by no strings, and both pointers stay as the
         // caller set them, so there is nothing to free after it.
         EXPECT_EQ(group, Untouched);
         EXPECT_EQ(name, Untouched);
       },
       ""},
      {"id table and its look-ups",
       {{req(GET_ID_TABLE), num(3) + str("12\tname\tgroup") + str("13\tsrc/b.c\ttools") + str("14\tname\tother")}},
       [] {
         Table table;
         ASSERT_EQ(qn_get_id_table(&table.t), 0);
         ASSERT_NE(table.t, nullptr);
         // The name comes second on the line, the group third.
         EXPECT_EQ(table.t[0].id, 12);
         EXPECT_STREQ(table.t[0].name, "name");
         EXPECT_STREQ(table.t[0].group, "group");
         // Three lines give four entries: the one at index 3 has a null name and marks the end,
         // since qn_get_id_table hands back no count.
         EXPECT_EQ(table.t[3].name, nullptr);

         char *group = Untouched, *name = Untouched;
         ASSERT_EQ(qn_get_id_from_table(table.t, 13, &group, &name), 0);
         EXPECT_STREQ(group, "tools");
         EXPECT_STREQ(name, "src/b.c");
         free(group);
         free(name);
         // Both pointers dangle after the frees. Setting them back also lets the failed look-up of
         // 15 show that it stores nothing.
         group = name = Untouched;
         EXPECT_EQ(qn_get_id_from_table(table.t, 15, &group, &name), 1);
         EXPECT_EQ(group, Untouched);

         // Two entries are called "name", 12 in "group" and 14 in "other", so a look-up by name
         // alone could not tell them apart.
         EXPECT_EQ(qn_name_to_id(table.t, "group", "name"), 12);
         EXPECT_EQ(qn_name_to_id(table.t, "other", "name"), 14);
         EXPECT_EQ(qn_name_to_id(table.t, "tools", "name"), -1); // the name is another group's
       },
       ""},
      {"empty id table: only the end entry",
       {{req(GET_ID_TABLE), num(0)}},
       [] {
         Table table;
         ASSERT_EQ(qn_get_id_table(&table.t), 0);
         // A count of 0 is a success that still gives a table to search and to free, not a null
         // pointer.
         ASSERT_NE(table.t, nullptr);
         EXPECT_EQ(table.t[0].name, nullptr);
         EXPECT_EQ(qn_name_to_id(table.t, "tools", "src/b.c"), -1);
       },
       ""},
      {"new directory",
       {{req(NEW_DIR) + str("tools") + str("docs/img"), num(0)}},
       [] { EXPECT_EQ(qn_new_dir("tools", "docs/img"), 0); },
       ""},
      {"new directory refused",
       {{req(NEW_DIR) + str("tools") + str("docs"), num(-1)}},
       [] { EXPECT_EQ(qn_new_dir("tools", "docs"), -1); },
       ""},
      // The group is not sent: both calls remove the one file.
      {"remove, one group",
       {{req(DELETE_FILE) + str("/srv/u/DOMAIN_01/a.txt"), num(0)}},
       [] { EXPECT_EQ(qn_remove_file("++ISSUES++", "/srv/u/DOMAIN_01/a.txt"), 0); },
       ""},
      {"remove, another group",
       {{req(DELETE_FILE) + str("/srv/u/DOMAIN_01/a.txt"), num(-1)}},
       [] { EXPECT_EQ(qn_remove_file("tools", "/srv/u/DOMAIN_01/a.txt"), -1); },
       ""},
      {"rename",
       {{req(RENAME_FILE) + str("/srv/u/a") + str("/srv/u/b"), num(0)}},
       [] { EXPECT_EQ(qn_rename_file(server_socket(), "/srv/u/a", "/srv/u/b"), 0); },
       ""},
  });
}

// A malformed line gives -1 and its message, and the lines after it are
// still read: the next request finds the connection in step.
TEST(FileIdRequests, BadTableLineKeepsTheConnectionInStep)
{
  struct Case {
    const char *name;
    const char *line;
    const char *message;
  } cases[] = {
      {"no tab at all", "13 src/b.c tools", "qn_get_id_table - Bad name string.\n"},
      {"no group", "13\tsrc/b.c", "qn_get_id_table - Bad group string.\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    ScriptPeer peer;
    // The bad line stands between two good ones, so one line is still waiting when it is found.
    // The second exchange works only if that line has been read too.
    play(peer, {{req(GET_ID_TABLE), num(3) + str("12\tname\tgroup") + str(c.line) + str("14\tname\tother")},
                {req(GET_ID_INFO) + num(14), num(1)}});
    ASSERT_TRUE(peer.connect());
    qn_id_list_t *table = reinterpret_cast<qn_id_list_t *>(1);
    model::Capture err(2);
    EXPECT_EQ(qn_get_id_table(&table), -1);
    // The whole of stderr is this one message: a malformed line does not count as a transfer
    // failure, and no CHECK_RET line goes with it.
    EXPECT_EQ(err.text(), c.message);
    EXPECT_EQ(table, reinterpret_cast<qn_id_list_t *>(1));
    char *group = Untouched, *name = Untouched;
    // A table line left unread would be taken for the status of this request, and a string there
    // gives QN_WRONG_NATURE, as in BrokenAnswers, instead of 1.
    EXPECT_EQ(qn_get_id_info(14, &group, &name), 1);
    EXPECT_EQ(peer.finish(), peer.wanted());
  }
}

TEST(FileIdRequests, BrokenAnswers)
{
  struct Case {
    const char *name;
    std::vector<Talk> talk;
    std::function<int()> call;
    const char *who;
    int want; // 0: any transfer code
  } cases[] = {
      {"negative count", {{req(GET_ID_TABLE), num(-1)}},
       [] {
         qn_id_list_t *t = nullptr;
         return qn_get_id_table(&t);
       },
       "qn_get_id_table", QN_WRONG_SIZE},
      {"count beyond any table", {{req(GET_ID_TABLE), num(QN_MAX_WIRE_ARRAY + 1)}},
       [] {
         qn_id_list_t *t = nullptr;
         return qn_get_id_table(&t);
       },
       "qn_get_id_table", QN_WRONG_SIZE},
      {"peer gone after one line", {{req(GET_ID_TABLE), num(2) + str("12\tname\tgroup")}},
       [] {
         qn_id_list_t *t = nullptr;
         int r = qn_get_id_table(&t);
         // Two lines were announced and one came: the entry already read is not handed out as a
         // partial table.
         EXPECT_EQ(t, nullptr);
         return r;
       },
       "qn_get_id_table", 0},
      {"string where the status belongs", {{req(GET_ID_INFO) + num(3), str("tools")}},
       [] {
         char *group = Untouched, *name = Untouched;
         int r = qn_get_id_info(3, &group, &name);
         EXPECT_EQ(group, Untouched);
         return r;
       },
       "qn_get_id_info", QN_WRONG_NATURE},
      {"peer gone before the name", {{req(GET_ID_INFO) + num(3), num(0) + str("tools")}},
       [] {
         char *group = Untouched, *name = Untouched;
         int r = qn_get_id_info(3, &group, &name);
         // The group had arrived whole, but the two strings are given out together or not at all,
         // so the caller has nothing to free after a failure.
         EXPECT_EQ(group, Untouched);
         EXPECT_EQ(name, Untouched);
         return r;
       },
       "qn_get_id_info", 0},
      {"data block where the answer belongs", {{req(DELETE_FILE) + str("/x"), data_block("0")}},
       [] { return qn_remove_file("g", "/x"); }, "qn_remove_file", QN_WRONG_NATURE},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    ScriptPeer peer;
    play(peer, c.talk);
    // Queued behind the answers of the case. The two cases with want 0 depend on it, as the client
    // would otherwise wait for the strings that never come.
    peer.close('S');
    ASSERT_TRUE(peer.connect());
    model::Capture err(2);
    int r = c.call();
    std::string text = err.text();
    if (c.want != 0) {
      EXPECT_EQ(r, c.want);
    } else {
      EXPECT_GE(r, QN_SEND_FAILED);
      EXPECT_LE(r, QN_ZERO_RECV);
    }
    expect_check_ret(text, "qn_file_ids", c.who, r);
  }
}

} // namespace
