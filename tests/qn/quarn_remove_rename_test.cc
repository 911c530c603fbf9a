// Removing files and folders, renaming them and making folders from the
// shell, against the real servers and daemons on an SCCS store; the group's
// directories and History files are the evidence.
#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <functional>
#include <regex>
#include <string>
#include <vector>

#include "group_session.h"
#include "qn_dirs.h"
#include "qn_group_kinds.h"
#include "qn_reservations.h"
#include "qn_session.h"
#include "server_rig.h"
#include "summary_netform.h"

using namespace qntest;

namespace {

// The login name of the user running the tests, which is the name the History entries carry for
// commands run here. Empty if the user has no password entry.
std::string me()
{
  struct passwd *pw = getpwuid(getuid());
  return pw != nullptr ? pw->pw_name : "";
}

bool has(const std::string &text, const std::string &part)
{
  return text.find(part) != std::string::npos;
}

// A path that does not exist gives false, so the tests can also use this to show that a folder is
// gone.
bool is_dir(const std::string &path)
{
  return std::filesystem::is_directory(path);
}

// Names in the directory that begin with the prefix.
std::vector<std::string> entries(const std::string &dir, const std::string &prefix)
{
  std::vector<std::string> out;
  // With an error code, a directory that cannot be opened gives an empty list instead of an
  // exception, and the caller's size check then fails in the ordinary way.
  std::error_code ec;
  for (const auto &e : std::filesystem::directory_iterator(dir, ec))
    if (e.path().filename().string().rfind(prefix, 0) == 0)
      out.push_back(e.path().filename().string());
  return out;
}

// The Info file of a live item at version 1.1, with no branches, not checked out and not binary.
// It lets a test place an item in a group without introducing it, and so without an archive or a
// History file.
std::string info_text()
{
  long now = static_cast<long>(time(nullptr)) - 100;
  return "LATEST_VERSION\t1.1\nLAST_MODIFIED\t" + std::to_string(now) + "\tx\nTIME_CHECKED_IN\t" +
         std::to_string(now) + "\tx\nCHECKSUM\t0\nFILE_ID\t\t000000001\nIS_A_BRANCH\t0\nIS_TERMINATED\t0\n"
         "CHECKED_OUT\t0\nBINARY\t\t0\nNUM_BRANCHES\t0\nNUM_STATES\t0\nEXPAND_KEYWORDS\t1\n";
}

// Each test gets its own universe, login manager and server. Commands go through quarn(); what
// they did is then read from the group's directories under g_ and from the server's own item list
// through with_items().
class QuarnRemoveRename : public ::testing::Test {
 protected:
  // Tables, groups and the hand-made items are all written before the server starts, so it finds
  // them at its start.
  void SetUp() override
  {
    g_ = rig_.universe + "/DOMAIN_01/G";
    write_file(g_ + "/Tables/Attributes", "STATE\tState\tDev,Test,Prod\n");
    rig_.group("G");
    for (const char *area : {"/Archive/SCCS", "/Archive/BINARY"})
      make_dirs(g_ + area);
    // An issue, a thread and a project, for the questions of their kinds.
    for (const char *group : {"++ISSUES++", "G##Threads", "++PROJECT++P"})
      rig_.group(group);
    // Only Info files are written for these three. The issue is number 12, stored under the name
    // I...-.12.
    const std::string d = rig_.universe + "/DOMAIN_01/";
    write_file(d + "++ISSUES++/Info/I...-.12", info_text());
    write_file(d + "G##Threads/Info/T", info_text());
    write_file(d + "++PROJECT++P/Info/PR", info_text());
    rig_.env.set("QUARN_VCSD_STARTUP", "2");
    ASSERT_TRUE(rig_.start_lm()) << rig_.lm().err();
    ASSERT_TRUE(rig_.start_server()) << rig_.server().err();
    // The commands run with this copy, taken once the environment is complete and the servers are
    // up.
    env_ = rig_.env;
    work_ = rig_.u.root() + "/work";
    make_dirs(work_);
  }

  // Runs the client in the work directory with in as its standard input. The default is empty, so
  // a command that asks a question meets the end of input at once.
  RunResult quarn(const std::vector<std::string> &args, const std::string &in = "")
  {
    std::vector<std::string> argv{bin("quarn")};
    argv.insert(argv.end(), args.begin(), args.end());
    return run(argv, env_, 60000, in, work_);
  }

  // name is the full name the file gets in the group, and folder must be its leading part:
  // "src/b.c" goes with "src". An ASSERT that fails here ends this helper only; the calling test
  // goes on with the failure recorded.
  void introduce(const std::string &name, const std::string &folder = "")
  {
    // The part after the last slash: for "src/b.c" the slash is at 3 and the base is "b.c".
    // Without a slash the whole name is taken.
    const std::string base = name.substr(name.rfind('/') == std::string::npos ? 0 : name.rfind('/') + 1);
    // The text holds the full name, so a later get can tell which file the contents came from,
    // even after a rename.
    write_file(work_ + "/" + base, "text of " + name + "\n", 0644);
    std::vector<std::string> args{"-c", "intro", "-f", base, "-g", "G"};
    if (!folder.empty()) {
      args.push_back("-d");
      args.push_back(folder);
    }
    RunResult r = quarn(args);
    ASSERT_EQ(r.status, 0) << r.err;
  }
  void new_folder(const std::string &name)
  {
    RunResult r = quarn({"-c", "new_folder", "-f", name, "-g", "G"});
    ASSERT_EQ(r.status, 0) << r.err;
  }
  // G: a.c, src/b.c, and a folder a with a/b and a/b/c.txt.
  void populate()
  {
    introduce("a.c");
    new_folder("src");
    introduce("src/b.c", "src");
    new_folder("a");
    new_folder("a/b");
    introduce("a/b/c.txt", "a/b");
  }

  // Asks the server, not the disk; the tests check the directories separately.
  bool in_group(const std::string &name) { return listed(name); }
  // The History file without the time the server adds to each action line.
  std::string history(const std::string &path)
  {
    // Matches the last column of an action line, its tab and the newline; the newline is put back,
    // so entries can be compared as fixed text.
    static const std::regex stamp("\t[0-9]{4}/[0-9]{2}/[0-9]{2},[0-9]{2}:[0-9]{2}:[0-9]{2}\n");
    return std::regex_replace(read_file(path), stamp, "\n");
  }
  // Writes an executable shell script beside the universe and returns its full path for use in the
  // Actions table.
  std::string script(const std::string &name, const std::string &body)
  {
    const std::string path = rig_.u.root() + "/" + name;
    write_file(path, "#!/bin/sh\n" + body, 0755);
    return path;
  }
  // Writes the whole Actions table. A line holds an action, the script run before it and the
  // script run after it, parted by tabs; either script may be left empty.
  void actions(const std::string &text) { write_file(g_ + "/Tables/Actions", text); }

  // Runs fn on the group's items as the server lists them, on a connection
  // of this process's own.
  void with_items(const std::function<void(attr_desc_t **, int, file_summary_t **)> &fn)
  {
    // The session ends when this function returns, so fn must not keep the pointers it is given.
    GroupSession session(rig_, "G");
    ASSERT_TRUE(session.ok()) << session.error();
    file_summary_t **items = session.items();
    ASSERT_NE(items, nullptr);
    // fn is not called if the connection or the list fails; the failure is already recorded by
    // then.
    fn(session.attr(), session.num(), items);
  }
  // Whether the group holds a live item of the name (a file or a folder).
  bool listed(const std::string &name)
  {
    // Stays false if the server cannot be asked, but with_items has then failed the test already,
    // so a check for absence does not pass unnoticed.
    bool found = false;
    with_items([&](attr_desc_t **, int, file_summary_t **items) {
      int at = qn_summary_index(items, name.c_str());
      // A removed item can still be in the list with its terminated mark, so finding the name is
      // not enough.
      found = at >= 0 && !items[at]->is_terminated;
    });
    return found;
  }
  // Changes the item at the server through a reservation.
  void plant(const std::string &name, const std::function<void(file_summary_t *)> &change)
  {
    // The order matters: the reservation is granted first, then the item is changed, sent and the
    // reservation completed. An item changed without the grant would not be the server's to
    // accept.
    with_items([&](attr_desc_t **attr, int num, file_summary_t **items) {
      int at = qn_summary_index(items, name.c_str());
      ASSERT_GE(at, 0);
      file_summary_t *item = items[at];
      // The request takes a list closed by a null pointer, here with a single item.
      file_summary_t *one[2] = {item, nullptr};
      // Starts at a value that is not 0, so a request that leaves it untouched does not look
      // granted.
      int result = -9;
      ASSERT_EQ(qn_mod_request(one, attr, num, &result), 0);
      ASSERT_EQ(result, 0);
      change(item);
      // The action line for the update, in the columns of a History entry: action, user, version
      // and state. The list is closed by a null pointer.
      char *reason[] = {const_cast<char *>("EDIT-PROPS\tjane\t1.1\tDev"), nullptr};
      ASSERT_EQ(qn_mod_update(item, attr, num, reason, nullptr), 0);
      // Gives the reservation back; the commands that follow in the test need it to be free.
      ASSERT_EQ(qn_mod_complete(), 0);
    });
  }

  // Declared first and therefore destroyed last, after the strings and the environment taken from
  // it.
  ServerRig rig_;
  Env env_;
  std::string g_;
  std::string work_;
};

} // namespace

// Goes through the answers no, end of input and yes, then a quiet removal with scripts. A removal
// takes the file out of the live areas and keeps its Info, History and archive under
// Archive/Delete.
TEST_F(QuarnRemoveRename, RemoveFile)
{
  populate();
  const std::string user = me();
  // Declining is not an error: the status is 0 and nothing is touched, either at the server or on
  // disk.
  RunResult no = quarn({"-c", "rm", "-f", "a.c", "-g", "G"}, "n\n");
  EXPECT_EQ(no.status, 0) << no.err;
  EXPECT_EQ(no.out, "Do you really want to DELETE this file? [y/n] Whew... that was close!\n");
  EXPECT_TRUE(in_group("a.c"));
  EXPECT_TRUE(file_exists(g_ + "/Info/a.c"));

  // End of input at the question is a no.
  RunResult eof = quarn({"-c", "rm", "-f", "a.c", "-g", "G"}, "");
  EXPECT_EQ(eof.status, 0) << eof.err;
  EXPECT_TRUE(has(eof.out, "Whew... that was close!\n")) << eof.out;
  EXPECT_TRUE(in_group("a.c"));

  RunResult yes = quarn({"-c", "rm", "-f", "a.c", "-g", "G"}, "y\n");
  ASSERT_EQ(yes.status, 0) << yes.err;
  EXPECT_EQ(yes.out, "Do you really want to DELETE this file? [y/n] Ooookay... here goes!\n");
  RunResult get = quarn({"-c", "get", "-f", "a.c", "-g", "G"});
  EXPECT_NE(get.status, 0);
  EXPECT_TRUE(has(get.err, "Bad file name specified.  File not found in group.\n")) << get.err;
  EXPECT_FALSE(file_exists(g_ + "/Info/a.c"));
  EXPECT_FALSE(file_exists(g_ + "/History/a.c"));
  EXPECT_FALSE(file_exists(g_ + "/Archive/SCCS/s.a.c"));
  const std::string del = g_ + "/Archive/Delete";
  // The names under Delete go on after "a.c.", so they are matched by prefix; exactly one of each
  // shows that the file was moved once.
  ASSERT_EQ(entries(del + "/Info", "a.c.").size(), 1u);
  ASSERT_EQ(entries(del + "/History", "a.c.").size(), 1u);
  EXPECT_EQ(entries(del + "/Archive/SCCS", "s.a.c.").size(), 1u);
  // The History moves with the removal's entry at its end.
  const std::string h = history(del + "/History/" + entries(del + "/History", "a.c.")[0]);
  // rfind at position 0 tests how the text begins: the old entries are kept and the removal is
  // added after them.
  EXPECT_EQ(h.rfind("INTRODUCE\t" + user + "\t1.1\tDev\n", 0), 0u) << h;
  const std::string removal = "REMOVE\t" + user + "\t1.1\tActive\n##TITLE:  \n##NOTES: Terminated\n\n";
  // The length is compared first, as the subtraction would wrap round for a shorter text.
  EXPECT_TRUE(h.size() > removal.size() && h.substr(h.size() - removal.size()) == removal) << h;
  EXPECT_TRUE(in_group("src/b.c"));

  // -q asks nothing; the scripts get the name.
  const std::string log = rig_.u.root() + "/scripts.log";
  // Writes the action and the arguments of each call to the log, which shows both the order of the
  // calls and what they were given.
  const std::string s = script("rm.sh", "echo \"$QUARN_ACTION $*\" >> " + log + "\n");
  // The same script stands in both columns, so it runs before and after the removal.
  actions("REMOVE\t" + s + "\t" + s + "\n");
  RunResult quiet = quarn({"-c", "rm", "-f", "src/b.c", "-g", "G", "-q"});
  ASSERT_EQ(quiet.status, 0) << quiet.err;
  EXPECT_EQ(quiet.out, "");
  EXPECT_FALSE(in_group("src/b.c"));
  EXPECT_EQ(read_file(log), "REMOVE_BEFORE src/b.c\nREMOVE_AFTER src/b.c\n");
}

// The refusals end with status 0 and a message, while a script that cancels passes on its own
// status.
TEST_F(QuarnRemoveRename, RemoveRefusalsAndCancellingScript)
{
  populate();
  introduce("br.c");
  introduce("bi.c");
  introduce("co.c");
  // Only the item's fields are changed. No branch exists, but the count alone is enough for the
  // refusal.
  plant("br.c", [](file_summary_t *i) { i->num_branches = 1; });
  plant("bi.c", [](file_summary_t *i) { i->is_a_branch = 1; });
  RunResult co = quarn({"-c", "co", "-f", "co.c", "-g", "G", "-t", "edit"});
  ASSERT_EQ(co.status, 0) << co.err;
  struct Row {
    const char *name;
    std::string err;
  };
  const Row rows[] = {
      {"a", "Sorry, a is a folder.\nPlease use rm_folder command to remove folders.\n"},
      {"br.c", "Sorry, there are branches off this file.\nTerminate the branches and try again.\n"},
      {"bi.c", "Sorry, this file is a branch file.\nPlease use the Versions tool to remove it.\n"},
      {"co.c", "Sorry, this file is currently checked out.\nPlease check it back in and try again.\n"},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    // -q leaves out the question but not these checks.
    RunResult r = quarn({"-c", "rm", "-f", row.name, "-g", "G", "-q"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, row.err);
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(in_group(row.name));
  }

  // A failing before-script cancels the removal with its status.
  const std::string log = rig_.u.root() + "/scripts.log";
  const std::string stop = script("stop.sh", "echo \"$QUARN_ACTION $*\" >> " + log + "\nexit 7\n");
  // The table names the action DELETE, yet rm finds the line and the script still sees
  // REMOVE_BEFORE as its action.
  actions("DELETE\t" + stop + "\t" + stop + "\n");
  RunResult r = quarn({"-c", "rm", "-f", "a.c", "-g", "G", "-q"});
  EXPECT_EQ(r.status, 7);
  EXPECT_TRUE(in_group("a.c"));
  // One line only: the after-script does not run when the removal was cancelled.
  EXPECT_EQ(read_file(log), "REMOVE_BEFORE a.c\n");

  // Unknown items are not found.
  RunResult unknown = quarn({"-c", "rm", "-f", "nothing.c", "-g", "G", "-q"});
  EXPECT_NE(unknown.status, 0);
  EXPECT_TRUE(has(unknown.err, "Bad file name specified.  File not found in group.\n")) << unknown.err;
}

// Removes a folder with a folder and a file below it. Files and folders outside it must stay,
// including a.c, whose name begins with the same letter as the folder.
TEST_F(QuarnRemoveRename, RemoveFolder)
{
  populate();
  introduce("a/gone.c", "a");
  // Leaves a removed item under the folder. It must not turn up again in the list or the removals
  // below, which are compared in full.
  RunResult pre = quarn({"-c", "rm", "-f", "a/gone.c", "-g", "G", "-q"});
  ASSERT_EQ(pre.status, 0) << pre.err;

  RunResult notdir = quarn({"-c", "rm_folder", "-f", "a.c", "-g", "G", "-q"});
  EXPECT_EQ(notdir.status, 0);
  EXPECT_EQ(notdir.err, "Sorry, a.c is not a folder.\nrm_folder is only used to remove folders.\n");

  // The answer needs no newline. The output is searched and not compared, as the list of contents
  // stands before the question.
  RunResult no = quarn({"-c", "rm_folder", "-f", "a", "-g", "G"}, "n");
  EXPECT_EQ(no.status, 0) << no.err;
  EXPECT_TRUE(has(no.out, "Do you really want to DELETE this folder? [y/n] Whew... that was close!\n")) << no.out;
  EXPECT_TRUE(in_group("a/b/c.txt"));

  // The folder's members are updated under the one reservation: each update
  // of the run is accepted by the server.
  RunResult r = quarn({"-c", "rm_folder", "-f", "a", "-g", "G", "-q"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  // The list runs from the folder down to its contents and the removal runs the other way, so a
  // folder goes only after what it holds: a/b/c.txt, then a/b, then a.
  EXPECT_EQ(r.out,
            "Folder a will be removed\n"
            "Folder a/b will be removed\n"
            "File a/b/c.txt will be deleted\n"
            "WARNING: ALL FILES IN THE FOLDER a WILL BE DELETED.\n"
            "\n\nPlease be patient.\n"
            "This operation can be lengthy!\n\n"
            "Removing file a/b/c.txt\n"
            "Removing folder a/b\n"
            "Removing folder a\n"
            "\nDone.\n");
  for (const char *name : {"a", "a/b", "a/b/c.txt"})
    EXPECT_FALSE(in_group(name)) << name;
  EXPECT_FALSE(is_dir(g_ + "/Info/a"));
  EXPECT_FALSE(is_dir(g_ + "/History/a"));
  EXPECT_TRUE(in_group("a.c"));
  EXPECT_TRUE(in_group("src/b.c"));
}

// Everything is checked before anything is removed: first a member that is checked out, then
// before-scripts that fail. Both times all six files must remain.
TEST_F(QuarnRemoveRename, RemoveFolderRefusalsAndFailingScripts)
{
  new_folder("f");
  for (int i = 1; i <= 6; i++)
    introduce("f/m" + std::to_string(i) + ".c", "f");
  RunResult co = quarn({"-c", "co", "-f", "f/m3.c", "-g", "G", "-t", "edit"});
  ASSERT_EQ(co.status, 0) << co.err;
  const std::string log = rig_.u.root() + "/scripts.log";
  const std::string fail = script("fail.sh", "echo \"$QUARN_ACTION $*\" >> " + log + "\nexit 3\n");
  // The failing script belongs to REMOVE, the action of the single files, while the folder's own
  // line has no scripts. The failures therefore come from the members.
  actions("REMOVE\t" + fail + "\t\nREMOVE_FOLDER\t\t\n");

  RunResult held = quarn({"-c", "rm_folder", "-f", "f", "-g", "G", "-q"});
  EXPECT_EQ(held.status, 0) << held.err;
  EXPECT_EQ(held.err, "Sorry, the file f/m3.c is checked out.\nPlease check it back in and try again.\n\n");
  EXPECT_EQ(held.out, "");
  // No log means that no script ran: the check-out is noticed before the first of them.
  EXPECT_FALSE(file_exists(log));
  for (int i = 1; i <= 6; i++)
    EXPECT_TRUE(in_group("f/m" + std::to_string(i) + ".c")) << i;

  RunResult unco = quarn({"-c", "un_co", "-f", "f/m3.c", "-g", "G"});
  ASSERT_EQ(unco.status, 0) << unco.err;
  RunResult r = quarn({"-c", "rm_folder", "-f", "f", "-g", "G", "-q"});
  // The status is 1, not the script's 3; removing a single file does pass the script's status on.
  EXPECT_EQ(r.status, 1);
  // Five members are named and then the report breaks off, so the sixth file, which fails as well,
  // must not appear.
  EXPECT_TRUE(has(r.err,
                  "Unable to remove f/m1.c\nUnable to remove f/m2.c\nUnable to remove f/m3.c\n"
                  "Unable to remove f/m4.c\nUnable to remove f/m5.c\n"
                  "There may be more errors, but I'm tired of complaining.\n"))
      << r.err;
  EXPECT_FALSE(has(r.err, "f/m6.c")) << r.err;
  // The scripts of the members come before the first removal, so a failure among them leaves the
  // folder whole.
  EXPECT_FALSE(has(r.out, "Removing")) << r.out;
  EXPECT_TRUE(in_group("f"));
  for (int i = 1; i <= 6; i++)
    EXPECT_TRUE(in_group("f/m" + std::to_string(i) + ".c")) << i;
}

// Renames a file, then a folder with its contents, then tries a name already in use. The archive
// and the History have to follow the new name.
TEST_F(QuarnRemoveRename, RenameFileAndFolder)
{
  populate();
  const std::string user = me();
  const std::string log = rig_.u.root() + "/scripts.log";
  const std::string s = script("ren.sh", "echo \"$QUARN_ACTION $*\" >> " + log + "\n");
  actions("RENAME\t" + s + "\t" + s + "\n");
  RunResult r = quarn({"-c", "rename", "-f", "src/b.c", "-n", "src/d.c", "-g", "G"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_TRUE(in_group("src/d.c"));
  EXPECT_FALSE(in_group("src/b.c"));
  // The archive's s. prefix goes on the last part of the name, so src/d.c is kept as src/s.d.c.
  EXPECT_TRUE(file_exists(g_ + "/Archive/SCCS/src/s.d.c"));
  EXPECT_FALSE(file_exists(g_ + "/Archive/SCCS/src/s.b.c"));
  RunResult got = quarn({"-c", "get", "-f", "src/d.c", "-g", "G", "-z"});
  // The text still names src/b.c, which shows that the stored contents moved with the name.
  EXPECT_EQ(got.out, "text of src/b.c\n");
  std::string h = history(g_ + "/History/src/d.c");
  EXPECT_TRUE(has(h, "RENAME\t" + user + "\t1.1\tDev\n##TITLE:  Renamed file from src/b.c to src/d.c via command "
                     "line.\n"))
      << h;
  // The arguments change places: the before-script gets the old name first, the after-script the
  // new one.
  EXPECT_EQ(read_file(log), "RENAME_BEFORE src/b.c src/d.c\nRENAME_AFTER src/d.c src/b.c\n");

  // A folder: the new name normalised, an empty version recorded.
  new_folder("x");
  // The doubled and the trailing slash are dropped, so "x//y/" gives x/y. The folder x was made
  // just above.
  RunResult f = quarn({"-c", "rename", "-f", "a", "-n", "x//y/", "-g", "G"});
  ASSERT_EQ(f.status, 0) << f.err;
  EXPECT_TRUE(in_group("x/y"));
  EXPECT_TRUE(in_group("x/y/b/c.txt"));
  EXPECT_FALSE(in_group("a"));
  EXPECT_FALSE(in_group("a/b/c.txt"));
  h = history(g_ + "/History/x/y/b/c.txt");
  // The folder's rename is written to the History of the file below it. The version column is
  // empty and the state is Active, unlike the file's own rename, which records 1.1 and Dev.
  EXPECT_TRUE(has(h, "RENAME\t" + user + "\t\tActive\n##TITLE:  Renamed folder a to x/y via command line.\n")) << h;

  // A name that a live item holds.
  introduce("src/e.c", "src");
  // The target was taken by the first rename of this test. The refused file must keep its old
  // name.
  RunResult taken = quarn({"-c", "rename", "-f", "src/e.c", "-n", "src/d.c", "-g", "G"});
  EXPECT_EQ(taken.status, 1);
  EXPECT_TRUE(has(taken.err, "Unable to use new file name.\n")) << taken.err;
  EXPECT_TRUE(has(taken.err, "File exists: src/d.c\n")) << taken.err;
  EXPECT_TRUE(in_group("src/e.c"));
}

// Each refusal ends with 1 and leaves the item under its old name, whether the fault lies in the
// new name or in the state of the file.
TEST_F(QuarnRemoveRename, RenameRefusals)
{
  introduce("a.c");
  introduce("br.c");
  introduce("bi.c");
  introduce("co.c");
  plant("br.c", [](file_summary_t *i) { i->num_branches = 1; });
  plant("bi.c", [](file_summary_t *i) { i->is_a_branch = 1; });
  RunResult co = quarn({"-c", "co", "-f", "co.c", "-g", "G", "-t", "edit"});
  ASSERT_EQ(co.status, 0) << co.err;
  // One message covers the five bad paths. "y/.." is among them although it has no slash after the
  // dots.
  const std::string invalid = "Invalid file name entered.\nNew names may not have a leading '/' or space,\n"
                              "and cannot contain './' or '../'.\n";
  struct Row {
    const char *old_name;
    std::string new_name;
    std::string err;
  };
  const Row rows[] = {
      {"a.c", "/x", invalid},
      {"a.c", " x", invalid},
      {"a.c", "./x", invalid},
      {"a.c", "../x", invalid},
      {"a.c", "y/..", invalid},
      {"a.c", "a(b", "Sorry, you cannot use the character, \"(\", in your\nnew name, \"a(b\".\nPlease try again.\n"},
      {"a.c", "a\nb", "Sorry, you cannot use the character, \"\n\", in your\nnew name, \"a\nb\".\nPlease try again.\n"},
      {"a.c", std::string(5000, 'n'), "The new name is too long: names may hold at most 4095 characters.\n"},
      {"co.c", "x", "Sorry, you cannot rename a file that's currently\nchecked-out for edit.\n"},
      {"bi.c", "x", "Sorry, you cannot rename a file that's a branch.\n"},
      {"br.c", "x", "Sorry, you cannot rename a file that has one\nor more branches.\n"},
  };
  for (const Row &row : rows) {
    // Shortened so that the 5000-character name does not fill the trace.
    SCOPED_TRACE(row.new_name.substr(0, 20));
    RunResult r = quarn({"-c", "rename", "-f", row.old_name, "-n", row.new_name, "-g", "G"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err.substr(0, row.err.size()), row.err);
    EXPECT_TRUE(in_group(row.old_name));
  }
  // x was the target of the last three rows, so none of them may have made it.
  EXPECT_FALSE(in_group("x"));
  // An old name of 5000 characters gets no message about its length; it is looked up and not found
  // like any other unknown name.
  RunResult unknown = quarn({"-c", "rename", "-f", std::string(5000, 'o'), "-n", "x", "-g", "G"});
  EXPECT_NE(unknown.status, 0);
  EXPECT_TRUE(has(unknown.err, "Bad file name specified.  File not found in group.\n")) << unknown.err;
}

// A folder is made in every area of the group. The introductions after a refusal and after a
// cancelling script show that neither kept the group reserved.
TEST_F(QuarnRemoveRename, NewFolder)
{
  // The trailing slash is accepted, and the next command makes a folder below src.
  RunResult r = quarn({"-c", "new_folder", "-f", "src/", "-g", "G"});
  ASSERT_EQ(r.status, 0) << r.err;
  RunResult r2 = quarn({"-c", "new_folder", "-f", "src/new", "-g", "G"});
  ASSERT_EQ(r2.status, 0) << r2.err;
  // The new folder needs a directory in all four areas, one for each kind of file the store keeps
  // for its members.
  for (const char *area : {"Info", "History", "Archive/SCCS", "Archive/BINARY"})
    EXPECT_TRUE(is_dir(g_ + "/" + area + "/src/new")) << area;
  EXPECT_TRUE(in_group("src/new"));

  RunResult again = quarn({"-c", "new_folder", "-f", "src/new", "-g", "G"});
  EXPECT_EQ(again.status, 1);
  EXPECT_TRUE(has(again.err, "The folder you are attempting to create, src/new, already exists.\nPlease try again.\n"))
      << again.err;
  // The baton came back: an introduction goes through at once.
  introduce("src/new/f.c", "src/new");
  EXPECT_TRUE(in_group("src/new/f.c"));

  // A failing before-script abandons the folder and gives the baton back.
  const std::string stop = script("stop.sh", "exit 4\n");
  actions("NEW_FOLDER\t" + stop + "\t\n");
  RunResult cancelled = quarn({"-c", "new_folder", "-f", "other", "-g", "G"});
  // The script's status becomes the command's, as with the removal of a single file.
  EXPECT_EQ(cancelled.status, 4);
  EXPECT_FALSE(is_dir(g_ + "/Info/other"));
  EXPECT_FALSE(in_group("other"));
  // Would fail if the cancelled command had kept the baton.
  introduce("g.c");

  const std::string invalid = "Invalid folder name entered.\nFolder names may not have a leading '/' or space,\n"
                              "and cannot contain './' or '../'.\n";
  struct Row {
    std::string name;
    std::string err;
  };
  const Row rows[] = {
      {"/abs", invalid},
      {"a/../b", invalid},
      {"a(b", "Sorry, you cannot use the character, \"(\", in your\nfolder name, \"a(b\".\nPlease try again.\n"},
      {std::string(5000, 'd'), "The folder name is too long: names may hold at most 4095 characters.\n"},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name.substr(0, 20));
    RunResult bad = quarn({"-c", "new_folder", "-f", row.name, "-g", "G"});
    EXPECT_EQ(bad.status, 1);
    EXPECT_EQ(bad.err.substr(0, row.err.size()), row.err);
  }
}

// One rule for folder names: every folder new_folder makes takes an
// introduction, whose file then goes through the store (checked out and in
// again) with the folder's characters intact; what new_folder refuses an
// introduction refuses too.
TEST_F(QuarnRemoveRename, IntroductionTakesEveryFolderNewFolderMakes)
{
  // Names with spaces and with characters that mean something to a shell; the last has a folder
  // below another.
  const std::string folders[] = {"my dir", "c++", "#tag", "$HOME", "me@home", "a:b", "x y/+#$@:z"};
  for (const std::string &folder : folders) {
    SCOPED_TRACE(folder);
    const size_t slash = folder.find('/');
    if (slash != std::string::npos)
      new_folder(folder.substr(0, slash));
    new_folder(folder);
    introduce(folder + "/f.c", folder);
    EXPECT_TRUE(in_group(folder + "/f.c"));
    EXPECT_TRUE(has(read_file(g_ + "/Info/" + folder + "/f.c"), "LATEST_VERSION\t1.1\n"));
    EXPECT_TRUE(std::filesystem::exists(g_ + "/Archive/SCCS/" + folder + "/s.f.c"));
  }
  const std::string name = "x y/+#$@:z/f.c";
  RunResult co = quarn({"-c", "co", "-f", name, "-g", "G", "-t", "edit"});
  ASSERT_EQ(co.status, 0) << co.err;
  // The working copy is under the full group name inside the work directory, unlike the files
  // introduce() writes, which have only their last part there.
  write_file(work_ + "/" + name, "changed\n");
  RunResult ci = quarn({"-c", "ci", "-f", name, "-g", "G", "-t", "edit"});
  ASSERT_EQ(ci.status, 0) << ci.err;
  // The check-in raised the version from 1.1 to 1.2 in the Info file whose path holds all the odd
  // characters.
  EXPECT_TRUE(has(read_file(g_ + "/Info/" + name), "LATEST_VERSION\t1.2\n"));

  write_file(work_ + "/ok.c", "x\n", 0644);
  for (const std::string bad : {"a(b", "a;b", " lead", "up/..", "a/./b"}) {
    SCOPED_TRACE(bad);
    RunResult folder = quarn({"-c", "new_folder", "-f", bad, "-g", "G"});
    // ok.c itself is a good file, so the folder is the only reason for the refusal.
    RunResult intro = quarn({"-c", "intro", "-f", "ok.c", "-g", "G", "-d", bad});
    EXPECT_EQ(folder.status, 1);
    EXPECT_EQ(intro.status, 1);
    EXPECT_EQ(intro.err.rfind("Invalid folder '" + bad + "' specified.\n", 0), 0u) << intro.err;
  }
  EXPECT_FALSE(in_group("ok.c"));
}

// Issues, threads and projects get their own question. An issue without
// its archive cannot be moved: the server's reason is shown, and the
// command still ends with 0.
TEST_F(QuarnRemoveRename, RemoveQuestionPerGroupKind)
{
  // The command's arguments and the question they must lead to. rm_issue takes the bare number and
  // needs no group.
  struct Row {
    std::vector<std::string> args;
    std::string question;
  };
  const Row rows[] = {
      {{"-c", "rm_issue", "-f", "12"}, "Do you really want to DELETE this issue? [y/n] "},
      {{"-c", "rm", "-f", "T", "-g", "G##Threads"}, "Do you really want to DELETE this thread? [y/n] "},
      {{"-c", "rm", "-f", "PR", "-g", "++PROJECT++P"}, "Do you really want to DELETE this project? [y/n] "},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.question);
    // A capital N counts as a no, and the capital Y below as a yes.
    RunResult r = quarn(row.args, "N\n");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, row.question + "Whew... that was close!\n");
  }
  const std::string info = rig_.universe + "/DOMAIN_01/++ISSUES++/Info/I...-.12";
  EXPECT_TRUE(file_exists(info));
  RunResult yes = quarn({"-c", "rm_issue", "-f", "12"}, "Y\n");
  EXPECT_EQ(yes.status, 0) << yes.err;
  // The answer is printed before the server is asked, so it appears even though the removal then
  // fails.
  EXPECT_EQ(yes.out, "Do you really want to DELETE this issue? [y/n] Ooookay... here goes!\n");
  EXPECT_TRUE(has(yes.err, "File remove error\n")) << yes.err;
  EXPECT_TRUE(has(yes.err, "Please notify your Quarn Admin.\n")) << yes.err;
  // The failed removal leaves the Info file where it was.
  EXPECT_TRUE(file_exists(info));
}

// A member the server cannot remove stops the run with the update's code;
// the members removed before it stay removed, the rest stay.
TEST_F(QuarnRemoveRename, RemoveFolderStopsAtAFailedUpdate)
{
  new_folder("f");
  for (int i = 1; i <= 3; i++)
    introduce("f/m" + std::to_string(i) + ".c", "f");
  // Takes the archive of the middle file away behind the server's back, so that its removal fails
  // after another has already succeeded.
  ASSERT_EQ(unlink((g_ + "/Archive/SCCS/f/s.m2.c").c_str()), 0);
  RunResult r = quarn({"-c", "rm_folder", "-f", "f", "-g", "G", "-q"});
  EXPECT_EQ(r.status, 1);
  // Members go in reverse order. m3 is removed, m2 is announced and fails, and m1 is never
  // reached.
  EXPECT_TRUE(has(r.out, "Removing file f/m3.c\nRemoving file f/m2.c\n")) << r.out;
  // The newline is part of the search: the list of contents may name f/m1.c too, but there more
  // words follow on the line.
  EXPECT_FALSE(has(r.out, "f/m1.c\n")) << r.out;
  EXPECT_TRUE(has(r.err, "File remove error\n")) << r.err;
  EXPECT_TRUE(has(r.err, "Please notify your Quarn Admin.\n")) << r.err;
  EXPECT_FALSE(in_group("f/m3.c"));
  EXPECT_TRUE(in_group("f/m2.c"));
  EXPECT_TRUE(in_group("f/m1.c"));
  // The folder comes after its members, so it stays as well.
  EXPECT_TRUE(in_group("f"));
}
