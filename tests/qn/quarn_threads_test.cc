// Creating threads from list files and changing threads and projects from
// change files, against the real servers and daemons on an SCCS store. The
// file group's History files come from real check-ins; each stored thread
// or project version, read back with quarn -c get -z, is the evidence.
#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <regex>
#include <string>
#include <vector>

#include "command_log.h"
#include "group_session.h"
#include "qn_dirs.h"
#include "qn_group_kinds.h"
#include "qn_perform.h"
#include "qn_reservations.h"
#include "qn_session.h"
#include "qn_sum_types.h"
#include "revision_log.h"
#include "server_rig.h"
#include "summary_netform.h"
#include "vcsd_borrow.h"

using namespace qntest;

namespace {

// The login name that server-written History records are expected to carry. It is empty when the
// user id has no passwd entry, and the record comparisons would then look for an empty user field.
std::string me()
{
  struct passwd *pw = getpwuid(getuid());
  return pw != nullptr ? pw->pw_name : "";
}

bool has(const std::string &text, const std::string &part)
{
  return text.find(part) != std::string::npos;
}

// The closing text that quarn prints for a failed command. Tests search for it anywhere in the
// error output, because the specific message comes before it.
std::string failed(const std::string &cmd)
{
  return "ERROR!  An error has occurred during the command 'quarn -c " + cmd + "'.\nError in command line.\n";
}

// Each test gets its own servers and store. The helpers come in two kinds: quarn() and those built
// on it drive the real command line, while with_group() and those built on it talk to the server
// through the library, to plant states that the tests need before a command runs.
class QuarnThreads : public ::testing::Test {
 protected:
  // The attribute tables and group directories are laid out before the servers start. Only G and
  // G##Threads get a STATE list here; H, H##Threads and ++PROJECT++ get none, which is why their
  // records show "Active". A failed ASSERT in SetUp makes gtest skip the test body.
  void SetUp() override
  {
    d_ = rig_.universe + "/DOMAIN_01/";
    write_file(d_ + "G/Tables/Attributes", "STATE\tState\tDev,Test,Prod\n");
    write_file(d_ + "G##Threads/Tables/Attributes", "STATE\tStage\tOpen,Closed\n");
    for (const char *g : {"G", "G##Threads", "H", "H##Threads", "++PROJECT++"}) {
      rig_.group(g);
      for (const char *area : {"/Archive/SCCS", "/Archive/BINARY"})
        make_dirs(d_ + g + area);
    }
    // Set before the servers start and before env_ is copied, so the servers and every quarn run
    // see the same value.
    rig_.env.set("QUARN_VCSD_STARTUP", "2");
    ASSERT_TRUE(rig_.start_lm()) << rig_.lm().err();
    ASSERT_TRUE(rig_.start_server()) << rig_.server().err();
    env_ = rig_.env;
    work_ = rig_.u.root() + "/work";
    make_dirs(work_);
    user_ = me();
  }

  // Runs in work_, so list names, checked-out files and "-d ." given as relative paths all resolve
  // there.
  RunResult quarn(const std::vector<std::string> &args, const std::string &in = "")
  {
    std::vector<std::string> argv{bin("quarn")};
    argv.insert(argv.end(), args.begin(), args.end());
    return run(argv, env_, 60000, in, work_);
  }
  // For steps that must succeed. The message prints args[1], so callers have to pass the command
  // name second, after "-c". A failed ASSERT leaves only this helper; the calling test is marked
  // failed but carries on with its next line.
  void ok(const std::vector<std::string> &args)
  {
    RunResult r = quarn(args);
    ASSERT_EQ(r.status, 0) << args[1] << ": " << r.err;
  }
  // Checks in a fresh one-line file from work_ as version 1.1. With a folder the stored name gains
  // it: "x.c" with "src" becomes src/x.c, while the working file stays work_/x.c.
  void introduce(const std::string &base, const std::string &folder = "", const std::string &group = "G")
  {
    write_file(work_ + "/" + base, "v1 of " + base + "\n", 0644);
    std::vector<std::string> args{"-c", "intro", "-f", base, "-g", group};
    if (!folder.empty()) {
      args.push_back("-d");
      args.push_back(folder);
    }
    ok(args);
  }
  // New versions of a file up to `last` through check-outs and check-ins.
  void check_in_to(const std::string &name, int last, const std::string &group = "G")
  {
    // The check-out goes to the current directory, so the working file has no folder part: for
    // src/x.c the slash is at 3 and the base is "x.c"; main.c has no slash and is taken whole.
    const std::string base = name.substr(name.rfind('/') == std::string::npos ? 0 : name.rfind('/') + 1);
    // Starts at 2 because the introduction already made 1.1; last = 5 therefore runs four rounds
    // and ends at 1.5. The text differs in every round, so each check-in has a change to store.
    for (int v = 2; v <= last; v++) {
      ok({"-c", "co", "-f", name, "-g", group, "-t", "edit", "-o", "-d", "."});
      write_file(work_ + "/" + base, "v" + std::to_string(v) + " of " + name + "\n");
      ok({"-c", "ci", "-f", name, "-g", group, "-t", "edit", "-d", "."});
    }
  }

  // G: main.c at 1.1 to 1.5 with the branch item main.c@1.3.1, src/x.c at
  // 1.1 and 1.2 whose History also names 1.3 in a CHECK-OUT record, and
  // z.c at 1.1; H: h.c at 1.1.
  void populate()
  {
    // Order matters here: the folder must exist before x.c is introduced into it, and main.c must
    // already have its version 1.3 before a branch can be taken from it.
    introduce("main.c");
    check_in_to("main.c", 5);
    ok({"-c", "new_folder", "-f", "src", "-g", "G"});
    introduce("x.c", "src");
    check_in_to("src/x.c", 2);
    introduce("z.c");
    introduce("h.c", "", "H");
    branch("main.c", "1.3");
    // src/x.c really ends at 1.2. This planted record makes its History mention 1.3 without such a
    // version existing, so the tests can show that a version named only by a check-out is refused.
    record("src/x.c", "CHECK-OUT\t" + user_ + "\t1.3\tDev");
  }

  // Runs fn on a library connection of this process's own, subscribed to
  // the group, with its attribute descriptors and items.
  void with_group(const std::string &group,
                  const std::function<void(attr_desc_t **, int, file_summary_t **)> &fn)
  {
    // The session is a local, so the connection, attr and items are there for fn while it runs;
    // callbacks use them only inside the call.
    GroupSession session(rig_, group);
    ASSERT_TRUE(session.ok()) << session.error();
    file_summary_t **items = session.items();
    ASSERT_NE(items, nullptr);
    // The log has to exist before fn runs, since branch() reads the new version's id out of it. An
    // ASSERT that fails inside fn returns from the lambda only, so the unlink below still happens.
    create_log_file();
    fn(session.attr(), session.num(), items);
    unlink(log_filename());
  }

  // Appends a history record to an item through the server.
  void record(const std::string &name, const std::string &first_line)
  {
    // Request, update, complete is the order for changing an existing item: the request reserves
    // it for this client, the update sends the record, and the completion gives it back.
    with_group("G", [&](attr_desc_t **attr, int num, file_summary_t **items) {
      int at = qn_summary_index(items, name.c_str());
      ASSERT_GE(at, 0);
      // The server calls take a null-terminated array, so a single item needs two slots.
      file_summary_t *one[2] = {items[at], nullptr};
      // A value that is neither success nor a likely answer, so the check for 0 below passes only
      // if the request really filled it in.
      int result = -9;
      ASSERT_EQ(qn_mod_request(one, attr, num, &result), 0);
      ASSERT_EQ(result, 0);
      // The record is a null-terminated list of lines: the History line first, then its title. The
      // casts only satisfy the char * parameter type.
      char *reason[] = {const_cast<char *>(first_line.c_str()), const_cast<char *>("##TITLE:  planted"), nullptr};
      ASSERT_EQ(qn_mod_update(items[at], attr, num, reason, nullptr), 0);
      ASSERT_EQ(qn_mod_complete(), 0);
    });
  }

  // A branch of the file at the version: the store's branch delta and the
  // branch item at the server, as the branch command makes them.
  void branch(const std::string &name, const std::string &version)
  {
    // Two reservations are nested here. The trunk item is requested first and completed last;
    // between these the store gets the delta, the server gets the new branch item, and the trunk
    // gets its BRANCH record.
    with_group("G", [&](attr_desc_t **attr, int num, file_summary_t **items) {
      int at = qn_summary_index(items, name.c_str());
      ASSERT_GE(at, 0);
      file_summary_t *trunk = items[at];
      file_summary_t *one[2] = {trunk, nullptr};
      int result = -9;
      ASSERT_EQ(qn_mod_request(one, attr, num, &result), 0);
      ASSERT_EQ(result, 0);
      int sock = vcs_daemon_connect();
      ASSERT_GT(sock, 0);
      // The store assigns the branch's version number and writes it to the log file, so the log is
      // the only place this helper learns it from.
      ASSERT_EQ(perform_branch(sock, 0, name.c_str(), rig_.u.tmp.c_str(), version.c_str(), 0, "br", ""), 0)
          << read_file(log_filename());
      vcs_daemon_disconnect(sock);
      char rid[64] = "", delta[64] = "";
      get_rid(rid, delta, log_filename());
      std::string id = rid;
      // A branch version has four parts and so three dots, as in 1.3.1.1. If the first id read
      // from the log has another shape, the second is taken; the assertion below stops the helper
      // if neither fits.
      if (std::count(id.begin(), id.end(), '.') != 3)
        id = delta;
      ASSERT_EQ(std::count(id.begin(), id.end(), '.'), 3) << read_file(log_filename());
      const std::string bname = name + "@" + id.substr(0, id.rfind('.'));
      file_summary_t *item = nullptr;
      make_new_item(&item, attr, num);
      // make_new_item has already filled these strings, so each is freed before it is replaced.
      // The replacements are heap copies because qn_free_summary_item releases the whole item at
      // the end.
      free(item->filename);
      item->filename = strdup(bname.c_str());
      free(item->sortname);
      item->sortname = sortname(bname.c_str());
      free(item->latest_version);
      item->latest_version = strdup(id.c_str());
      item->is_a_branch = 1;
      item->merge_result = NEW_GUY;
      item->time_checked_in = -1;
      file_summary_t *proposal[2] = {item, nullptr};
      // A new item needs its own request before qn_intro_complete; the reservation on the trunk
      // does not stand in for it.
      ASSERT_EQ(qn_intro_request(proposal, attr, num, &result), 0);
      ASSERT_EQ(result, 0);
      const std::string first = "INTRODUCE\t" + user_ + "\t" + id + "\tDev";
      const std::string notes = "##NOTES: Created branch " + id.substr(0, id.rfind('.')) + " from " + version;
      char *reason[] = {const_cast<char *>(first.c_str()), const_cast<char *>("##TITLE:  br"),
                        const_cast<char *>(notes.c_str()), nullptr};
      ASSERT_EQ(qn_intro_complete(proposal, attr, num, reason, nullptr), 0);
      // Raised before qn_mod_update, so the trunk item is sent with its new branch count.
      trunk->num_branches++;
      // The trunk's record names the version branched from, such as 1.3, whereas the branch item's
      // own record names the new version, 1.3.1.1.
      const std::string line = "BRANCH\t" + user_ + "\t" + version + "\tDev";
      char *breason[] = {const_cast<char *>(line.c_str()), const_cast<char *>("##TITLE:  br"), nullptr};
      ASSERT_EQ(qn_mod_update(trunk, attr, num, breason, nullptr), 0);
      ASSERT_EQ(qn_mod_complete(), 0);
      // Freed last, since the proposal array passed to both introduction calls points to this same
      // item.
      qn_free_summary_item(attr, item);
    });
  }

  // A project item whose version 1.1 holds the text.
  void project(const std::string &name, const std::string &text)
  {
    // Follows the introduction half of branch(): request the new item, store its text, then
    // complete with the INTRODUCE record. The group's existing items are not needed, so that
    // parameter has no name.
    with_group("++PROJECT++", [&](attr_desc_t **attr, int num, file_summary_t **) {
      file_summary_t *item = nullptr;
      make_new_item(&item, attr, num);
      free(item->filename);
      item->filename = strdup(name.c_str());
      free(item->sortname);
      item->sortname = sortname(name.c_str());
      free(item->latest_version);
      item->latest_version = strdup("1.1");
      item->merge_result = NEW_GUY;
      item->time_checked_in = -1;
      file_summary_t *proposal[2] = {item, nullptr};
      int result = -9;
      ASSERT_EQ(qn_intro_request(proposal, attr, num, &result), 0);
      ASSERT_EQ(result, 0);
      const std::string src = rig_.u.root() + "/project.txt";
      // Written before the store call, which is given this path as the source of version 1.1.
      write_file(src, text);
      int sock = vcs_daemon_connect();
      ASSERT_GT(sock, 0);
      // EXPECT instead of ASSERT, so that on failure the daemon connection is still closed and the
      // introduction still completed.
      EXPECT_EQ(perform_new_thread(sock, 0, src.c_str(), name.c_str(), ""), 0) << read_file(log_filename());
      vcs_daemon_disconnect(sock);
      const std::string first = "INTRODUCE\t" + user_ + "\t1.1\tActive";
      char *reason[] = {const_cast<char *>(first.c_str()), const_cast<char *>("##TITLE:  planted"), nullptr};
      ASSERT_EQ(qn_intro_complete(proposal, attr, num, reason, nullptr), 0);
      qn_free_summary_item(attr, item);
    });
  }

  // The stored text of a thread or project version.
  std::string text_of(const std::string &name, const std::string &group, const std::string &version = "")
  {
    // Without a version no -v is passed and quarn prints the latest one. Tests use both forms to
    // show that the version just made is the latest and has the expected number. Failures use
    // EXPECT because ASSERT cannot be used in a function that returns a value.
    std::vector<std::string> args{"-c", "get", "-f", name, "-g", group, "-z"};
    if (!version.empty()) {
      args.push_back("-v");
      args.push_back(version);
    }
    RunResult r = quarn(args);
    EXPECT_EQ(r.status, 0) << r.err;
    return r.out;
  }
  // The file's FILE_ID in its Info file, as a thread line prints it.
  std::string id_of(const std::string &name, const std::string &group = "G")
  {
    // Leading zeros are dropped, as thread lines print the bare number: "0042" gives "42". An id
    // of only zeros still gives "0", because the captured part needs one digit.
    static const std::regex key("FILE_ID\t+0*([0-9]+)\n");
    std::smatch m;
    const std::string info = read_file(d_ + group + "/Info/" + name);
    // The "?" matches no real id, so a missing Info file or key shows up as a mismatch in the
    // thread text being compared.
    if (!std::regex_search(info, m, key))
      return "?";
    return m[1].str();
  }
  std::string history(const std::string &name, const std::string &group)
  {
    // Removes the date and time that end a record line, so tests can compare whole records
    // literally: "INTRODUCE, user, 1.1, Open, time" is left as its first four fields.
    static const std::regex stamp("\t[0-9]{4}/[0-9]{2}/[0-9]{2},[0-9]{2}:[0-9]{2}:[0-9]{2}\n");
    return std::regex_replace(read_file(d_ + group + "/History/" + name), stamp, "\n");
  }
  // Returns the name so that the call can sit inside an argument list: arguments are evaluated
  // before quarn starts, so the file is in place when the command opens it.
  std::string list(const std::string &name, const std::string &text)
  {
    write_file(work_ + "/" + name, text);
    return name;
  }
  // Thread-file lines of G's files.
  std::string pin(const std::string &file, const std::string &version)
  {
    // Five tab-separated fields: flag, file, version, binary flag and id. The 0 is right for the
    // text files used here, and the id is looked up in G, so files of other groups need their line
    // spelled out.
    return "+\t" + file + "\t" + version + "\t0\t" + id_of(file) + "\n";
  }
  std::string out(const std::string &file)
  {
    // An excluded file keeps its line and id but shows "--.--" as its version, whatever version
    // the '-' line of the list gave.
    return "-\t" + file + "\t--.--\t0\t" + id_of(file) + "\n";
  }
  // Working copies of thread and project commands that were not removed. Only the two name
  // prefixes count, since the servers may keep other files in the same directory. Returning names
  // instead of a count makes a failed comparison show what was left.
  std::vector<std::string> tmp_leftovers()
  {
    std::vector<std::string> left;
    for (const auto &e : std::filesystem::directory_iterator(rig_.u.tmp)) {
      const std::string n = e.path().filename().string();
      if (n.rfind("QUARN_THREAD_CREATE", 0) == 0 || n.rfind("QUARN_MOD", 0) == 0)
        left.push_back(n);
    }
    return left;
  }

  ServerRig rig_;
  // Environment for the quarn runs, copied from the rig once the servers are up.
  Env env_;
  // The domain directory, ending in a slash; paths are built as d_ + group + "/Info/" + name.
  std::string d_;
  std::string work_;
  std::string user_;
};

} // namespace

// A thread made from a list file pins each '+' file with its binary flag
// and id; the item starts in the group's first state with an INTRODUCE
// record; without -n the list is the file named like the thread.
TEST_F(QuarnThreads, NewThreadFromList)
{
  populate();
  // One list with several forms at once: a comment, a blank after the flag, two tabs before the
  // name, and trailing words that must be ignored. The '-' line for z.c leaves nothing in a new
  // thread, and the result is sorted, so main.c comes before src/x.c despite the list order.
  list("list", "# the first thread\n+ src/x.c\t1.2\n+\t\tmain.c\t1.5  trailing words\n-\tz.c\t1.1\n");
  RunResult r = quarn({"-c", "new_thread", "-f", "T1", "-g", "G", "-n", "list"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(text_of("T1", "G##Threads"), pin("main.c", "1.5") + pin("src/x.c", "1.2"));
  // rfind with position 0 is a starts-with test, so whatever follows the title line in the History
  // is left unchecked.
  EXPECT_EQ(history("T1", "G##Threads").rfind("INTRODUCE\t" + user_ + "\t1.1\tOpen\n##TITLE:  Created thread via "
                                              "command line.\n",
                                              0),
            0u)
      << history("T1", "G##Threads");
  EXPECT_TRUE(has(read_file(d_ + "G##Threads/Info/T1"), "LATEST_VERSION\t1.1\n"));
  EXPECT_EQ(tmp_leftovers(), std::vector<std::string>{});

  // The thread group's own name works as well, and a list named like the
  // thread is read from the current directory. A group without states
  // records "Active".
  list("T2", "+ h.c\t1.1");
  // No -n here, so quarn has to find the list under the thread's name, T2, in work_.
  r = quarn({"-c", "new_thread", "-f", "T2", "-g", "H##Threads"});
  ASSERT_EQ(r.status, 0) << r.err;
  // pin() looks ids up in G, so the line for H's file is written out here.
  EXPECT_EQ(text_of("T2", "H##Threads"), "+\th.c\t1.1\t0\t" + id_of("h.c", "H") + "\n");
  EXPECT_EQ(history("T2", "H##Threads").rfind("INTRODUCE\t" + user_ + "\t1.1\tActive\n", 0), 0u)
      << history("T2", "H##Threads");

  // -m pins a file and its branch item together.
  list("both", "+ main.c@1.3.1\t1.3.1.1\n+ main.c\t1.3\n");
  // The same pair without -m is refused; see the "file and branch item" row in NewThreadRefusals.
  r = quarn({"-c", "new_thread", "-f", "T3", "-g", "G", "-n", "both", "-m"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(text_of("T3", "G##Threads"), pin("main.c", "1.3") + pin("main.c@1.3.1", "1.3.1.1"));

  // The list's last line needs no newline, and a long line is read whole.
  list("long", "+ src/x.c\t1.1\t" + std::string(3000, 'c') + "\n+ main.c\t1.2");
  r = quarn({"-c", "new_thread", "-f", "T4", "-g", "G", "-n", "long"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(text_of("T4", "G##Threads"), pin("main.c", "1.2") + pin("src/x.c", "1.1"));
}

// Refused lists and names: a message naming the line, exit 255 (1 for an
// existing thread or a file named twice), no thread and no working copy left.
TEST_F(QuarnThreads, NewThreadRefusals)
{
  populate();
  // T1 serves the "existing thread" row, and also the climbing-name row: its Info file exists, so
  // that path is refused although it leads to a real file.
  ok({"-c", "new_thread", "-f", "T1", "-g", "G", "-n", list("l0", "+ main.c\t1.1\n")});
  struct Row {
    const char *name;
    std::string list_text; // "" : no list file written
    // Appended after the default arguments, so a row can repeat -g or -n and its later value is
    // the one that counts.
    std::vector<std::string> args;
    int status;
    std::string err;
  };
  // The quoted name stands between these two pieces, so an empty name gives "specified, .  Only".
  const std::string bad = "Bad thread name specified, ";
  const std::string only = ".  Only alphanumeric\nchars and '.', '_', '-' are allowed.\n";
  const std::vector<Row> rows = {
      {"blank before the version", "+ src/x.c 1.2\n", {"-f", "N1"}, 255,
       "ERROR!  No version specified on line 1 of l\n"},
      {"unknown file after a comment", "# c\n+ nope.c\t1.1\n", {"-f", "N1"}, 255,
       "ERROR!  Invalid file specified on line 2 of l\nFile nope.c does not exist in group G\n"},
      {"version of a check-out only", "+ src/x.c\t1.3\n", {"-f", "N1"}, 255,
       "ERROR!  Invalid version specified on line 1 of l\nVersion 1.3 is invalid for file src/x.c\n"},
      {"version never made", "\n+ main.c\t1.9\n", {"-f", "N1"}, 255,
       "ERROR!  Invalid version specified on line 2 of l\nVersion 1.9 is invalid for file main.c\n"},
      {"bad flag", "* main.c\t1.1\n", {"-f", "N1"}, 255,
       "ERROR!  Invalid flag on line 1 of l\nColumn 1 must be either '+' or '-'\n"},
      {"no file", "+\n", {"-f", "N1"}, 255, "ERROR!  Invalid entry on line 1 of l\n"},
      {"two blanks make the name begin with one", "+  main.c\t1.1\n", {"-f", "N1"}, 255,
       "ERROR!  Invalid file specified on line 1 of l\nFile  main.c does not exist in group G\n"},
      {"missing '-' file", "- gone.c\t1.1\n", {"-f", "N1"}, 255,
       "ERROR!  Invalid file specified on line 1 of l\nFile gone.c does not exist in group G\n"},
      {"file and branch item", "+ main.c\t1.3\n+ main.c@1.3.1\t1.3.1.1\n", {"-f", "N1"}, 1,
       "ERROR - The filename, main.c, appears more than once in the list file.\n"},
      {"a file twice", "+ main.c\t1.3\n+ main.c\t1.4\n", {"-f", "N1"}, 1,
       "ERROR - The filename, main.c, appears more than once in the list file.\n"},
      {"name climbing out of the group", "+ ../G##Threads/Info/T1\t1.1\n", {"-f", "N1"}, 255,
       "ERROR!  Invalid file specified on line 1 of l\nFile ../G##Threads/Info/T1 does not exist in group G\n"},
      {"absolute name", "\n\n+ /etc/passwd\t1.1\n", {"-f", "N1"}, 255,
       "ERROR!  Invalid file specified on line 3 of l\nFile /etc/passwd does not exist in group G\n"},
      {"control byte", "+ main.c\x01\t1.1\n", {"-f", "N1"}, 255,
       "ERROR!  Invalid file specified on line 1 of l\nFile main.c\x01 does not exist in group G\n"},
      {"a 3000-character name is one entry", "+ " + std::string(3000, 'n') + "\t1.1\n", {"-f", "N1"}, 255,
       "ERROR!  Invalid file specified on line 1 of l\nFile " + std::string(3000, 'n') +
           " does not exist in group G\n"},
      {"name with a blank", "+ main.c\t1.1\n", {"-f", "a b"}, 255, bad + "a b" + only},
      {"empty name", "+ main.c\t1.1\n", {"-f", ""}, 255, bad + only},
      {"existing thread", "+ main.c\t1.1\n", {"-f", "T1"}, 1, "Thread name already exists.\nTry again.\n"},
      {"projects group", "+ main.c\t1.1\n", {"-f", "N1", "-g", "++PROJECT++"}, 255,
       "Invalid group for operation.\n"},
      {"missing list", "", {"-f", "N1", "-n", "x"}, 255, "Unable to open list file - x \n"},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    // Removed first so that no row can read the list of the row before it.
    std::filesystem::remove(work_ + "/l");
    if (!row.list_text.empty())
      list("l", row.list_text);
    std::vector<std::string> args{"-c", "new_thread", "-n", "l", "-g", "G"};
    args.insert(args.end(), row.args.begin(), row.args.end());
    RunResult r = quarn(args);
    EXPECT_EQ(r.status, row.status);
    // Only the start is compared, because the general command error follows the specific message.
    EXPECT_EQ(r.err.substr(0, row.err.size()), row.err) << r.err;
    EXPECT_TRUE(has(r.err, failed("new_thread"))) << r.err;
    EXPECT_FALSE(file_exists(d_ + "G##Threads/Info/N1"));
    EXPECT_EQ(tmp_leftovers(), std::vector<std::string>{});
  }
  // The baton was given back after each refusal: a good list still works.
  RunResult r = quarn({"-c", "new_thread", "-f", "N1", "-g", "G", "-n", list("l", "+ main.c\t1.1\n")});
  EXPECT_EQ(r.status, 0) << r.err;
}

// Thread changes merged into real thread texts: each row makes a thread
// from its list, changes it and reads the new version back.
struct MergeRow {
  const char *name;
  std::string start;   // list of the new thread
  // Adds -m when the thread is made, which a start list needs when it pins both a file and its
  // branch item.
  bool start_m;
  std::string change;  // change file
  bool change_m;
  // The complete text of version 1.2, not just the changed lines.
  std::string expected;
};

class QuarnThreadMerges : public QuarnThreads {
 protected:
  // Threads are named by prefix and row number, so "B" gives B1, B2 and so on. BranchItems later
  // looks at B1, which ties that check to the first row. An ASSERT that fails ends the remaining
  // rows too.
  void merge_rows(const std::string &prefix, const std::vector<MergeRow> &rows)
  {
    int n = 0;
    for (const MergeRow &row : rows) {
      SCOPED_TRACE(row.name);
      const std::string t = prefix + std::to_string(++n);
      std::vector<std::string> make{"-c", "new_thread", "-f", t, "-g", "G", "-n", list("start", row.start)};
      if (row.start_m)
        make.push_back("-m");
      ok(make);
      std::vector<std::string> change{"-c", "modify", "-f", t, "-g", "G", "-t", "upd", "-n", list("chg", row.change)};
      if (row.change_m)
        change.push_back("-m");
      RunResult r = quarn(change);
      ASSERT_EQ(r.status, 0) << r.err;
      // Read once as the latest and once as 1.2, which shows that the change made exactly one new
      // version.
      EXPECT_EQ(text_of(t, "G##Threads"), row.expected);
      EXPECT_EQ(text_of(t, "G##Threads", "1.2"), row.expected);
    }
    EXPECT_EQ(tmp_leftovers(), std::vector<std::string>{});
  }
};

// A file and its branch items in one thread.
TEST_F(QuarnThreadMerges, BranchItems)
{
  populate();
  // a.c sorts before main.c, which the last row needs: there the change comes before the pair
  // instead of after it.
  introduce("a.c");
  merge_rows("B", {
      {"1.3 to 1.5 keeps the id", "+ main.c\t1.3\n", false, "+ main.c\t1.5\n", false, pin("main.c", "1.5")},
      {"excluding a branch item keeps the file", "+ main.c\t1.3\n", false, "- main.c@1.3.1\t1.3.1.1\n", false,
       pin("main.c", "1.3") + out("main.c@1.3.1")},
      {"excluding the file excludes its branch item", "+ main.c@1.3.1\t1.3.1.1\n", false, "- main.c\t1.1\n", false,
       out("main.c") + out("main.c@1.3.1")},
      {"with -m the branch item stays", "+ main.c@1.3.1\t1.3.1.1\n", false, "- main.c\t1.1\n", true,
       out("main.c") + pin("main.c@1.3.1", "1.3.1.1")},
      {"rule a: a later change drops the file", "+ main.c\t1.3\n+ main.c@1.3.1\t1.3.1.1\n", true,
       "+ src/x.c\t1.2\n", false, out("main.c") + pin("main.c@1.3.1", "1.3.1.1") + pin("src/x.c", "1.2")},
      {"a change before both keeps them", "+ main.c\t1.3\n+ main.c@1.3.1\t1.3.1.1\n", true, "+ a.c\t1.1\n", false,
       pin("a.c", "1.1") + pin("main.c", "1.3") + pin("main.c@1.3.1", "1.3.1.1")},
  });
  // The History of a change, and its state.
  const std::string h = history("B1", "G##Threads");
  // B1 is the thread of the first row above, and Open is the first state of G##Threads.
  EXPECT_TRUE(has(h, "CHECK-IN\t" + user_ + "\t1.2\tOpen\n##TITLE:  upd\n##NOTES: Updated Thread via command line\n"))
      << h;
  EXPECT_TRUE(has(read_file(d_ + "G##Threads/Info/B1"), "LATEST_VERSION\t1.2\n"));
}

// Files added, excluded and gone; an empty change; a start from an older
// version.
TEST_F(QuarnThreadMerges, FilesComeAndGo)
{
  populate();
  introduce("a.c");
  introduce("y.c");
  // The change lists src/x.c, y.c and a.c out of order and the result is sorted around main.c.
  // Unlike in a new thread, a '-' line for a file the thread never held adds an excluded line. The
  // second row shows that a change with no entries still makes version 1.2, with the same text.
  merge_rows("F", {
      {"new files in sort-key order", "+ main.c\t1.2\n", false, "+ src/x.c\t1.1\n- y.c\t1.1\n+ a.c\t1.1\n", false,
       pin("a.c", "1.1") + pin("main.c", "1.2") + pin("src/x.c", "1.1") + out("y.c")},
      {"empty change list copies the thread", "+ main.c\t1.2\n+ src/x.c\t1.2\n", false, "# nothing\n", false,
       pin("main.c", "1.2") + pin("src/x.c", "1.2")},
  });

  // A thread line of a file that left the group disappears; -v starts from
  // an older version.
  ok({"-c", "new_thread", "-f", "R", "-g", "G", "-n", list("start", "+ y.c\t1.1\n+ main.c\t1.1\n")});
  // Removed after R pinned it. The next change does not mention y.c, so its line can only vanish
  // because the file is gone, and it leaves no excluded line either.
  ok({"-c", "rm", "-f", "y.c", "-g", "G", "-q"});
  ok({"-c", "modify", "-f", "R", "-g", "G", "-t", "upd", "-n", list("chg", "+ main.c\t1.4\n")});
  EXPECT_EQ(text_of("R", "G##Threads"), pin("main.c", "1.4"));
  // Starts from 1.1, where main.c was at 1.1, so the 1.4 set in version 1.2 is not carried over.
  // The result is still numbered after the latest, as 1.3. The thread group's own name is used
  // here in place of G.
  ok({"-c", "modify", "-f", "R", "-g", "G##Threads", "-t", "back", "-v", "1.1", "-n", list("chg", "+ a.c\t1.1\n")});
  EXPECT_EQ(text_of("R", "G##Threads"), pin("a.c", "1.1") + pin("main.c", "1.1"));
  EXPECT_EQ(text_of("R", "G##Threads", "1.3"), pin("a.c", "1.1") + pin("main.c", "1.1"));
}

// Refused change files leave the thread as it was; a thread another client
// holds is refused at once.
TEST_F(QuarnThreads, ModifyThreadRefusals)
{
  populate();
  ok({"-c", "new_thread", "-f", "T1", "-g", "G", "-n", list("start", "+ main.c\t1.3\n")});
  // Kept to compare after all the refusals, so a changed text is noticed even if the version
  // number stays.
  const std::string before = text_of("T1", "G##Threads");
  struct Row {
    const char *name;
    std::string change;
    std::vector<std::string> extra;
    std::string err;
  };
  std::string many;
  for (int i = 0; i < 10000; i++)
    many += "- main.c\t1.1\n";
  many += "+ nope.c\t1.1\n";
  const std::vector<Row> rows = {
      {"no title", "+ main.c\t1.5\n", {}, "A title must be specified!\n"},
      {"missing change file", "", {"-n", "x"}, "Unable to open list file - x \n"},
      {"bad flag", "\n* main.c\t1.5\n", {}, "ERROR!  Invalid flag on line 2 of chg\nColumn 1 must be either "},
      {"no file", "+\n", {}, "ERROR!  No file specified on line 1 of chg\n"},
      {"no version", "+ main.c 1.5\n", {}, "ERROR!  No version specified on line 1 of chg\n"},
      {"unknown file", "+ nope.c\t1.1\n", {}, "ERROR!  Invalid file specified on line 1 of chg\nFile nope.c does "
                                              "not exist in group G\n"},
      {"check-out version", "+ src/x.c\t1.3\n", {}, "ERROR!  Invalid version specified on line 1 of chg\nVersion "
                                                     "1.3 is invalid for file src/x.c\n"},
      {"climbing name", "- ../../etc/passwd\t1.1\n", {}, "ERROR!  Invalid file specified on line 1 of chg\n"},
      {"a file twice", "+ main.c\t1.4\n+ main.c\t1.5\n", {},
       "ERROR - The file, main.c, is included more than once in the list file.\n"},
      {"a file and its branch item", "+ main.c\t1.4\n+ main.c@1.3.1\t1.3.1.1\n", {},
       "ERROR - The file, main.c, is included more than once in the list file.\n"},
      {"10,000 lines, the last one bad", many, {},
       "ERROR!  Invalid file specified on line 10001 of chg\nFile nope.c does not exist in group G\n"},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    std::filesystem::remove(work_ + "/chg");
    if (!row.change.empty())
      list("chg", row.change);
    std::vector<std::string> args{"-c", "modify", "-f", "T1", "-g", "G", "-n", "chg"};
    // Chosen by the row's name, so renaming that row would give it a title and defeat it.
    if (std::string(row.name) != "no title") {
      args.push_back("-t");
      args.push_back("upd");
    }
    args.insert(args.end(), row.extra.begin(), row.extra.end());
    RunResult r = quarn(args);
    // Every refusal here exits 255, duplicates included, whereas new_thread exits 1 for a file
    // named twice.
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.err.substr(0, row.err.size()), row.err) << r.err;
    EXPECT_TRUE(has(read_file(d_ + "G##Threads/Info/T1"), "LATEST_VERSION\t1.1\n"));
    EXPECT_EQ(tmp_leftovers(), std::vector<std::string>{});
  }
  EXPECT_EQ(text_of("T1", "G##Threads"), before);

  // Another client holds the thread.
  with_group("G##Threads", [&](attr_desc_t **attr, int num, file_summary_t **items) {
    int at = qn_summary_index(items, "T1");
    ASSERT_GE(at, 0);
    file_summary_t *one[2] = {items[at], nullptr};
    int result = -9;
    // From here this process holds T1, so the quarn run below is the second client and must be
    // turned away.
    ASSERT_EQ(qn_mod_request(one, attr, num, &result), 0);
    ASSERT_EQ(result, 0);
    RunResult r = quarn({"-c", "modify", "-f", "T1", "-g", "G", "-t", "upd", "-n", list("chg", "+ main.c\t1.5\n")});
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.err.rfind("The thread is locked by the server.\n", 0), 0u) << r.err;
    // Gives the thread back without sending an update, so T1 stays at 1.1 and the same change
    // succeeds below.
    ASSERT_EQ(qn_release_lock(), 0);
  });
  EXPECT_EQ(tmp_leftovers(), std::vector<std::string>{});
  RunResult r = quarn({"-c", "modify", "-f", "T1", "-g", "G", "-t", "upd", "-n", list("chg", "+ main.c\t1.5\n")});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(text_of("T1", "G##Threads"), pin("main.c", "1.5"));
}

// Projects: threads moved, removed, kept with a warning; duplicates refused.
TEST_F(QuarnThreads, ModifyProject)
{
  populate();
  // Gives T1 the versions 1.1 to 1.3, so the project can be moved between real versions and also
  // be asked about a valid one it does not hold.
  ok({"-c", "new_thread", "-f", "T1", "-g", "G", "-n", list("l", "+ main.c\t1.1\n")});
  ok({"-c", "modify", "-f", "T1", "-g", "G", "-t", "t", "-n", list("l", "+ main.c\t1.2\n")});
  ok({"-c", "modify", "-f", "T1", "-g", "G", "-t", "t", "-n", list("l", "+ main.c\t1.3\n")});
  ok({"-c", "new_thread", "-f", "T2", "-g", "H", "-n", list("l", "+ h.c\t1.1\n")});
  // Project lines hold thread, group and version separated by blanks, with the plain group name H
  // and not H##Threads.
  project("P", "T2 H 1.1\n");

  RunResult r = quarn({"-c", "modify", "-f", "P", "-g", "++PROJECT++", "-t", "add", "-n",
                       list("pc", "+ T1 G##Threads 1.2\n")});
  ASSERT_EQ(r.status, 0) << r.err;
  // The change said G##Threads but the stored line says G, and the new thread is placed before T2.
  EXPECT_EQ(text_of("P", "++PROJECT++"), "T1 G 1.2\nT2 H 1.1\n");
  EXPECT_TRUE(has(history("P", "++PROJECT++"),
                  "CHECK-IN\t" + user_ + "\t1.2\tActive\n##TITLE:  add\n##NOTES: Updated Project via command line\n"))
      << history("P", "++PROJECT++");

  // The same fields separated by tabs. T1 is already in the project, so its line moves from 1.2 to
  // 1.3 and no second line is added.
  r = quarn({"-c", "modify", "-f", "P", "-g", "++PROJECT++", "-t", "move", "-n", list("pc", "+\tT1\tG\t1.3\n")});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(text_of("P", "++PROJECT++"), "T1 G 1.3\nT2 H 1.1\n");

  // Another valid version than the project's: kept, with the warning.
  r = quarn({"-c", "modify", "-f", "P", "-g", "++PROJECT++", "-t", "rm", "-n", list("pc", "- T1 G 1.1\n")});
  ASSERT_EQ(r.status, 0) << r.err;
  // The whole error output is compared, so the warning must be the only thing printed; the command
  // still exits 0.
  EXPECT_EQ(r.err, "WARNING:  Version mismatch.\nVersion 1.1 of thread T1 in group G is not in project.\n"
                   "Leaving thread T1, version 1.3, group G in this project.\n");
  EXPECT_EQ(text_of("P", "++PROJECT++"), "T1 G 1.3\nT2 H 1.1\n");

  r = quarn({"-c", "modify", "-f", "P", "-g", "++PROJECT++", "-t", "rm", "-n", list("pc", "- T1 G 1.3\n")});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(text_of("P", "++PROJECT++"), "T2 H 1.1\n");

  struct Row {
    const char *name;
    std::string change;
    std::string err;
  };
  // The first row writes the group once as G and once as G##Threads, and both must count as the
  // same thread. A climbing group name is reported as an invalid thread, while one of 130
  // characters gets a message of its own.
  const std::vector<Row> rows = {
      {"a thread twice", "+ T1 G 1.2\n+ T1 G##Threads 1.3\n",
       "ERROR - merge_project_files(): Thread T1 appears more than once in the list file.\n"},
      {"unknown thread", "# c\n+ T9 G 1.1\n",
       "ERROR!  Invalid thread specified on line 2 of pc\nThread T9 does not exist in group G##Threads\n"},
      {"version never made", "+ T1 G 1.7\n",
       "ERROR!  Invalid version specified on line 1 of pc\nVersion 1.7 is invalid for thread T1\n"},
      {"no group", "+ T1\n", "ERROR!  No group specified on line 1 of pc\n"},
      {"no version", "+ T1 G\n", "ERROR!  No version specified on line 1 of pc\n"},
      {"no thread", "+\n", "ERROR!  Invalid entry on line 1 of pc\n"},
      {"bad flag", "T1 G 1.2\n", "ERROR!  Invalid flag on line 1 of pc\nColumn 1 must be either '+' or '-'\n"},
      {"climbing thread", "+ ../../G/Info/main.c G 1.1\n", "ERROR!  Invalid thread specified on line 1 of pc\n"},
      {"climbing group", "+ T1 ../G 1.1\n", "ERROR!  Invalid thread specified on line 1 of pc\n"},
      {"group over 127 characters", "+ T1 " + std::string(130, 'g') + " 1.1\n",
       "ERROR!  Invalid group specified on line 1 of pc\nGroup name " + std::string(130, 'g') +
           " is longer than 127 characters.\n"},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    r = quarn({"-c", "modify", "-f", "P", "-g", "++PROJECT++", "-t", "x", "-n", list("pc", row.change)});
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.err.substr(0, row.err.size()), row.err) << r.err;
  }
  // Version 1.1 plus the four accepted changes gives 1.5. The change that only warned made a
  // version too, and none of the refused rows did.
  EXPECT_TRUE(has(read_file(d_ + "++PROJECT++/Info/P"), "LATEST_VERSION\t1.5\n"));
  EXPECT_EQ(tmp_leftovers(), std::vector<std::string>{});
}
