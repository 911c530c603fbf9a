// Duplicating and comparing threads and writing their build scripts, from
// the shell against the real servers, daemons and SCCS store; the scripts
// run with /bin/sh against the live system.
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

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
#include "qn_version.h"
#include "server_rig.h"
#include "summary_netform.h"
#include "thread_script.h"
#include "vcsd_borrow.h"

using namespace qntest;

namespace {

// The passwd name of the running user, as the history records carry it. A uid with no passwd entry
// gives an empty string, since std::string must not be built from a null pointer.
std::string me()
{
  struct passwd *pw = getpwuid(getuid());
  return pw != nullptr ? pw->pw_name : "";
}

// A literal match, not a pattern, so dots, tabs and quotes in the part stand for themselves.
// Callers put "\n" at the front of the part to tie it to the start of a line.
bool has(const std::string &text, const std::string &part)
{
  return text.find(part) != std::string::npos;
}

// Splits at newlines and drops them. A closing newline adds no empty last element, while blank
// lines inside are kept: "a\n\nb\n" gives "a", "", "b". Empty text gives no elements, so size()
// can be compared directly with a line count.
std::vector<std::string> lines_of(const std::string &text)
{
  std::vector<std::string> out;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t nl = text.find('\n', pos);
    out.push_back(text.substr(pos, nl == std::string::npos ? std::string::npos : nl - pos));
    pos = nl == std::string::npos ? text.size() : nl + 1;
  }
  return out;
}

// Each test gets its own rig with running servers. Two kinds of helper work on it: quarn() and
// those built on it run the client as a child process, while save_thread and platform talk to the
// servers from this process. An ASSERT that fails inside a helper ends only that helper, and the
// test body goes on after the call.
class QuarnThreadTools : public ::testing::Test {
 protected:
  void SetUp() override
  {
    // Keeps its closing slash, so that a group name can be appended straight away, as in d_ +
    // "G/Info/".
    d_ = rig_.universe + "/DOMAIN_01/";
    // The order of these lines matters. State comes first and Platform second, which makes them
    // attr_val[0] and attr_val[1] in save_thread and platform. The tables are written before
    // start_server, so they are in place when the server comes up.
    write_file(d_ + "G/Tables/Attributes", "STATE\tState\tDev,Test,Prod\nONE_OF_MANY\tPlatform\tlinux,solaris,aix\n"
                                           "TEXT_FIELD\tNote\t40\n");
    write_file(d_ + "G##Threads/Tables/Attributes", "STATE\tState\tDev,Test,Prod\n");
    write_file(d_ + "++PROJECT++/Tables/Attributes", "STATE\tState\tDev,Test,Prod\n");
    for (const char *group : {"G", "G##Threads", "++PROJECT++"}) {
      rig_.group(group);
      for (const char *area : {"/Archive/SCCS", "/Archive/BINARY"})
        make_dirs(d_ + group + area);
    }
    rig_.env.set("QUARN_VCSD_STARTUP", "2");
    ASSERT_TRUE(rig_.start_lm()) << rig_.lm().err();
    ASSERT_TRUE(rig_.start_server()) << rig_.server().err();
    // Copied after the variable is set and both servers are started, so commands run with the
    // rig's settings as they stand then. A test that needs another setting changes a copy of env_
    // and passes that to quarn().
    env_ = rig_.env;
    work_ = rig_.u.root() + "/work";
    make_dirs(work_);
    // The scripts call the built client through QUARN_HOME.
    if (!file_exists(rig_.u.home + "/bin/quarn")) {
      // symlink fails when the name is already there, hence the check before it.
      ASSERT_EQ(symlink(bin("quarn").c_str(), (rig_.u.home + "/bin/quarn").c_str()), 0);
    }
    // Sits one level above the universe, where the generated scripts read it as
    // "$QUARN_UNIVERSE_DIR/../qn_prep.sh". Each reading appends a line to prep.log, so a test can
    // tell whether and how often that happened.
    write_file(rig_.universe + "/../qn_prep.sh", "echo prep read >> '" + rig_.u.root() + "/prep.log'\n");
  }

  // Runs the client with work_ as its directory, so relative names after -f, -n and -d refer to
  // files there. A null env means the fixture's own.
  RunResult quarn(const std::vector<std::string> &args, const Env *env = nullptr)
  {
    std::vector<std::string> argv{bin("quarn")};
    argv.insert(argv.end(), args.begin(), args.end());
    return run(argv, env != nullptr ? *env : env_, 60000, "", work_);
  }

  // Takes the name as it is to appear in the group. "src/b.c" is written to work_ as b.c and
  // introduced with "-f b.c -d src", while "a.c" gets no -d. The tests make the folder with
  // new_folder first.
  void introduce(const std::string &name, const std::string &text)
  {
    const size_t slash = name.rfind('/');
    const std::string base = slash == std::string::npos ? name : name.substr(slash + 1);
    write_file(work_ + "/" + base, text, 0644);
    std::vector<std::string> args{"-c", "intro", "-f", base, "-g", "G"};
    if (slash != std::string::npos) {
      args.push_back("-d");
      args.push_back(name.substr(0, slash));
    }
    RunResult r = quarn(args);
    ASSERT_EQ(r.status, 0) << name << ": " << r.err;
  }
  void new_folder(const std::string &name)
  {
    RunResult r = quarn({"-c", "new_folder", "-f", name, "-g", "G"});
    ASSERT_EQ(r.status, 0) << r.err;
  }
  // A second version of a file: check it out and in with the new text.
  void check_in(const std::string &name, const std::string &text)
  {
    RunResult co = quarn({"-c", "co", "-f", name, "-g", "G", "-t", "edit", "-d", work_});
    ASSERT_EQ(co.status, 0) << co.err;
    const size_t slash = name.rfind('/');
    // Check-out and check-in both name work_ as the directory, where the file lies under its last
    // path part, so the new text has to replace that copy between the two commands.
    write_file(work_ + "/" + (slash == std::string::npos ? name : name.substr(slash + 1)), text);
    RunResult ci = quarn({"-c", "ci", "-f", name, "-g", "G", "-t", "edit", "-d", work_});
    ASSERT_EQ(ci.status, 0) << ci.err;
  }
  // Reads the id from the item's Info file, allowing for one or more tabs after the key. With no
  // match the result is 0, which pin and unpin then write into their line without complaint.
  int file_id(const std::string &name)
  {
    static const std::regex id("FILE_ID\t+([0-9]+)");
    std::smatch m;
    const std::string info = read_file(d_ + "G/Info/" + name);
    return std::regex_search(info, m, id) ? std::stoi(m[1]) : 0;
  }
  // A thread-file line pinning the file at the version.
  std::string pin(const std::string &name, const std::string &version)
  {
    // Tab-separated fields: sign, name, version, 0 and file id. With id 7, a.c at 1.1 gives
    // "+\ta.c\t1.1\t0\t7\n". The id is looked up now, so the file has to be introduced before this
    // is called.
    return "+\t" + name + "\t" + version + "\t0\t" + std::to_string(file_id(name)) + "\n";
  }
  std::string unpin(const std::string &name)
  {
    // The sign is minus and "--.--" takes the place of the version. The comparison prints that
    // same mark for a file that the thread lists but leaves out.
    return "-\t" + name + "\t--.--\t0\t" + std::to_string(file_id(name)) + "\n";
  }

  // Runs fn on a connection of this process's own, subscribed to the group.
  void with_group(const std::string &group,
                  const std::function<void(attr_desc_t **, int, file_summary_t **)> &fn)
  {
    // The session lasts only for this call, so fn must finish with attr and items before it
    // returns. If the session or its items are not there, fn is not run at all.
    GroupSession session(rig_, group);
    ASSERT_TRUE(session.ok()) << session.error();
    file_summary_t **items = session.items();
    ASSERT_NE(items, nullptr);
    fn(session.attr(), session.num(), items);
  }

  // Enters the text as the first or the next version of a thread (or
  // project), as the thread commands do: introduction or reservation, the
  // daemon's store, the history record.
  void save_thread(const std::string &group, const std::string &name, const std::string &text)
  {
    with_group(group, [&](attr_desc_t **attr, int num, file_summary_t **items) {
      create_log_file();
      const std::string user = me();
      // A negative index means the group has no such item yet, which selects the introduction
      // below. Otherwise the text becomes the next version of the item found.
      int at = qn_summary_index(items, name.c_str());
      if (at < 0) {
        file_summary_t *item = nullptr;
        make_new_item(&item, attr, num);
        // The item owns its strings as malloc'd memory, so each old one is freed and replaced with
        // a strdup copy. The sort name is derived from the file name and has to be changed along
        // with it.
        free(item->filename);
        item->filename = strdup(name.c_str());
        free(item->sortname);
        item->sortname = sortname(name.c_str());
        free(item->latest_version);
        item->latest_version = strdup("1.1");
        item->merge_result = NEW_GUY;
        item->time_checked_in = -1;
        // Choice 0 of State is Dev, which agrees with the "Dev" at the end of the history record.
        item->attr_val[0].oom_index = 0;
        if (item->blessed_version == nullptr)
          item->blessed_version = static_cast<char **>(calloc(4, sizeof(char *)));
        // Slot 0 may be null when the array has just been made. calloc clears it, and free accepts
        // a null pointer.
        free(item->blessed_version[0]);
        item->blessed_version[0] = strdup("1.1");
        item->num_states = 1;
        // Requests take a list of items that ends with a null pointer, even for a single item.
        file_summary_t *one[2] = {item, nullptr};
        // Starts at a value other than the expected 0, so a request that returns 0 without setting
        // the result still fails the check below.
        int result = -9;
        ASSERT_EQ(qn_intro_request(one, attr, num, &result), 0);
        ASSERT_EQ(result, 0);
        const std::string src = rig_.u.tmp + "/thread_text";
        write_file(src, text);
        int sock = vcs_daemon_connect();
        int r = perform_new_thread(sock, 0, src.c_str(), name.c_str(), "");
        vcs_daemon_disconnect(sock);
        // EXPECT rather than ASSERT: a failed store is reported together with the log's text, and
        // the steps after it still run.
        EXPECT_EQ(r, 0) << read_file(log_filename());
        std::string record = "INTRODUCE\t" + user + "\t1.1\tDev";
        // The call wants plain char pointers, so it is given the string's own buffer. The record
        // must stay alive and unchanged until the call is done.
        char *reason[] = {record.data(), nullptr};
        ASSERT_EQ(qn_intro_complete(one, attr, num, reason, nullptr), 0);
        // This item was made here and not taken from the session's list, so it is released here.
        qn_free_summary_item(attr, item);
        return;
      }
      // This one belongs to the session's item list. It is changed in place below and not freed
      // here.
      file_summary_t *item = items[at];
      file_summary_t *one[2] = {item, nullptr};
      int result = -9;
      ASSERT_EQ(qn_mod_request(one, attr, num, &result), 0);
      ASSERT_EQ(result, 0);
      // perform_thread_delta is given the thread's name but no path, so the text is put in the
      // temporary directory under that name. The introduction above passes its source path
      // instead.
      write_file(rig_.u.tmp + "/" + name, text);
      int sock = vcs_daemon_connect();
      // Takes the version that the new one is based on, so it has to run before latest_version is
      // moved on.
      int r = perform_thread_delta(sock, 0, name.c_str(), item->latest_version, "saved", "");
      vcs_daemon_disconnect(sock);
      EXPECT_EQ(r, 0) << read_file(log_filename());
      // For 1.1 the next version is 1.2. The item takes over the returned string, and
      // blessed_version gets a copy of its own so that the two fields can be freed separately.
      char *next = increment_version(item->latest_version);
      free(item->latest_version);
      item->latest_version = next;
      free(item->blessed_version[0]);
      item->blessed_version[0] = strdup(next);
      std::string record = "CHECK-IN\t" + user + "\t" + next + "\tDev";
      char *reason[] = {record.data(), nullptr};
      ASSERT_EQ(qn_mod_update(item, attr, num, reason, nullptr), 0);
      // Closes what qn_mod_request opened. The order is request, store, update, complete, and the
      // history record handed to the update already names the new version.
      ASSERT_EQ(qn_mod_complete(), 0);
    });
  }

  // Sets the file's Platform (choice index) at the server.
  void platform(const std::string &name, int choice)
  {
    with_group("G", [&](attr_desc_t **attr, int num, file_summary_t **items) {
      int at = qn_summary_index(items, name.c_str());
      ASSERT_GE(at, 0) << name;
      file_summary_t *item = items[at];
      file_summary_t *one[2] = {item, nullptr};
      int result = -9;
      ASSERT_EQ(qn_mod_request(one, attr, num, &result), 0);
      ASSERT_EQ(result, 0);
      // Index 1 is Platform, the second line of G's Attributes table: 0 is linux, 1 solaris, 2
      // aix. Choice 3 exists only where a test has written a longer table.
      item->attr_val[1].oom_index = static_cast<short>(choice);
      // The version stays the latest one, since only a property changes and no new text is stored.
      std::string record = "EDIT-PROPS\t" + me() + "\t" + item->latest_version + "\tDev";
      char *reason[] = {record.data(), nullptr};
      ASSERT_EQ(qn_mod_update(item, attr, num, reason, nullptr), 0);
      ASSERT_EQ(qn_mod_complete(), 0);
    });
  }

  // G: a.c (1.1, 1.2), src/b.c, src/old.c, gone.c, lib/x.c, z.c, and a
  // folder a with a/b. Thread T at 1.1 to 1.7.
  void populate()
  {
    introduce("a.c", "a one\n");
    check_in("a.c", "a two\n");
    new_folder("src");
    introduce("src/b.c", "b one\n");
    introduce("src/old.c", "old one\n");
    introduce("gone.c", "gone one\n");
    new_folder("lib");
    introduce("lib/x.c", "x one\n");
    introduce("z.c", "z one\n");
    new_folder("a");
    introduce("a/b", "a b one\n");
    // All the files are introduced by now, which the ids in these lines need. The variable names
    // follow the thread version they become: v12 is 1.2, v15 is 1.5 and v17 is 1.7.
    const std::string v12 = pin("a.c", "1.1") + pin("src/b.c", "1.1") + unpin("lib/x.c") + pin("gone.c", "1.1") +
                            pin("z.c", "1.1");
    const std::string v15 = pin("a.c", "1.2") + pin("src/b.c", "1.1") + pin("lib/x.c", "1.1") + unpin("z.c") +
                            pin("src/old.c", "1.1");
    // The line order counts: a build script fetches in this order, which is why lib/x.c comes last
    // there. A comparison sorts by name instead.
    const std::string v17 = pin("a.c", "1.2") + pin("src/b.c", "1.1") + pin("src/old.c", "1.1") +
                            pin("gone.c", "1.1") + unpin("z.c") + pin("lib/x.c", "1.1");
    // Seven saves make 1.1 to 1.7: a.c alone, v12, v12 with src/old.c, v15 three times as 1.4, 1.5
    // and 1.6, then v17. The repeats give the comparison two versions that do not differ.
    for (const std::string &text : {pin("a.c", "1.1"), v12, v12 + pin("src/old.c", "1.1"), v15, v15, v15, v17})
      save_thread("G##Threads", "T", text);
  }

  // Returns the text of a thread version as the client prints it. An empty version leaves out -v,
  // which asks for the latest.
  std::string get_z(const std::string &name, const std::string &version = "")
  {
    std::vector<std::string> args{"-c", "get", "-f", name, "-g", "G##Threads", "-z"};
    if (!version.empty()) {
      args.push_back("-v");
      args.push_back(version);
    }
    RunResult r = quarn(args);
    EXPECT_EQ(r.status, 0) << r.err;
    return r.out;
  }
  std::string history(const std::string &path)
  {
    // Removes the time at the end of each record, tab included, so a record ends at its state and
    // can be compared with fixed text.
    static const std::regex stamp("\t[0-9]{4}/[0-9]{2}/[0-9]{2},[0-9]{2}:[0-9]{2}:[0-9]{2}\n");
    return std::regex_replace(read_file(path), stamp, "\n");
  }
  std::string script(const std::string &name, const std::string &body)
  {
    const std::string path = rig_.u.root() + "/" + name;
    write_file(path, "#!/bin/sh\n" + body, 0755);
    return path;
  }
  // Hands the file to /bin/sh as an argument, so it runs whatever its mode is. The execute bits
  // need a check of their own.
  RunResult sh(const std::string &path, const Env *env = nullptr)
  {
    return run({"/bin/sh", path}, env != nullptr ? *env : env_, 120000, "", work_);
  }

  ServerRig rig_;
  Env env_;
  std::string d_;
  std::string work_;
};

TEST_F(QuarnThreadTools, DuplicateAThreadVersion)
{
  populate();
  const std::string log = rig_.u.root() + "/scripts.log";
  // Records the action name and its arguments, one line per call. The same script stands in both
  // columns of the Actions line, and one duplication calls it twice, before and after.
  const std::string s = script("create.sh", "echo \"$QUARN_ACTION $*\" >> " + log + "\n");
  write_file(d_ + "G##Threads/Tables/Actions", "CREATE_THREAD.APPLY\t" + s + "\t" + s + "\n");

  RunResult dup = quarn({"-c", "dup", "-f", "T", "-v", "1.3", "-n", "T2", "-g", "G", "-t", "copy"});
  ASSERT_EQ(dup.status, 0) << dup.err;
  const std::string v13 = get_z("T", "1.3");
  EXPECT_EQ(get_z("T2"), v13);
  // Version 1.3 is the five lines of v12 plus the one for src/old.c.
  EXPECT_EQ(lines_of(v13).size(), 6u) << v13;
  EXPECT_TRUE(has(read_file(d_ + "G##Threads/Info/T2"), "LATEST_VERSION\t1.1"));
  const std::string h = history(d_ + "G##Threads/History/T2");
  // rfind with position 0 can match only at the start, so this checks that the history begins with
  // the record.
  EXPECT_EQ(h.rfind("INTRODUCE\t" + me() + "\t1.1\tDev\n", 0), 0u) << h;
  EXPECT_TRUE(has(h, "Duplicated from version 1.3 of thread T.")) << h;
  EXPECT_TRUE(has(h, "copy")) << h;
  // The call before names the thread being copied, the call after names the new one. The version
  // passed with T is 1.1 although 1.3 is being copied.
  EXPECT_EQ(read_file(log), "DUP_BEFORE T 1.1\nDUP_AFTER T2 1.1\n");
  // The copied thread is unchanged.
  EXPECT_TRUE(has(read_file(d_ + "G##Threads/Info/T"), "LATEST_VERSION\t1.7"));

  // The latest version by default.
  RunResult latest = quarn({"-c", "dup", "-f", "T", "-n", "T3", "-g", "G##Threads", "-t", "copy"});
  ASSERT_EQ(latest.status, 0) << latest.err;
  EXPECT_EQ(get_z("T3"), get_z("T", "1.7"));

  // An existing name: refused by the server before anything is fetched.
  RunResult taken = quarn({"-c", "dup", "-f", "T", "-v", "1.2", "-n", "T2", "-g", "G", "-t", "copy"});
  EXPECT_EQ(taken.status, 255);
  EXPECT_TRUE(has(taken.err, "Ooops!  This thread already exists.\n")) << taken.err;
  EXPECT_EQ(get_z("T2"), v13);
  // Two lines each from making T2 and T3. The refused command adds none, so not even the action
  // before the copy was run.
  EXPECT_EQ(lines_of(read_file(log)).size(), 4u) << read_file(log);

  // A missing argument ends with status 1, a thread that the group does not have with 255.
  struct Row {
    std::vector<std::string> args;
    int status;
    const char *message;
  } rows[] = {
      {{"-c", "dup", "-f", "T", "-g", "G", "-t", "copy"}, 1, "A new thread name must be specified!\n"},
      {{"-c", "dup", "-f", "T", "-n", "T9", "-g", "G"}, 1, "A title must be specified!\n"},
      {{"-c", "dup", "-f", "NOPE", "-n", "T9", "-g", "G", "-t", "x"}, 255,
       "Bad file name specified.  File not found in group.\n"},
  };
  for (const Row &row : rows) {
    RunResult r = quarn(row.args);
    EXPECT_EQ(r.status, row.status) << row.message << r.err;
    EXPECT_TRUE(has(r.err, row.message)) << r.err;
  }
  EXPECT_FALSE(file_exists(d_ + "G##Threads/Info/T9"));
}

TEST_F(QuarnThreadTools, CompareThreadVersions)
{
  populate();
  // The versions are given newest first on purpose. The report still puts 1.2 on the left and 1.5
  // on the right.
  RunResult r = quarn({"-c", "thread_compare", "-f", "T", "-v", "1.5", "-v", "1.2", "-g", "G"});
  ASSERT_EQ(r.status, 0) << r.err;
  // "n/a" means the version has no line for the file, "--.--" that it has a minus line. So gone.c,
  // pinned in 1.2 and absent from 1.5, no longer exists, while z.c, pinned and then turned to
  // minus, is excluded.
  EXPECT_EQ(r.out, "\n===== Comparison of versions 1.2 and 1.5 of T =====\n\n"
                   "a.c\t1.1\t1.2\tVersion changed\n"
                   "gone.c\t1.1\tn/a\tFile no longer exists\n"
                   "lib/x.c\t--.--\t1.1\tIncluded\n"
                   "src/b.c\t1.1\t1.1\tNo change\n"
                   "src/old.c\tn/a\t1.1\tNew file - included\n"
                   "z.c\t1.1\t--.--\tExcluded\n");

  // One version: against the latest; the other spellings.
  RunResult one = quarn({"-c", "thread_diff", "-f", "T", "-v", "1.1", "-g", "G##Threads"});
  ASSERT_EQ(one.status, 0) << one.err;
  // The output starts with a blank line, which is element 0, so the heading is element 1.
  EXPECT_EQ(lines_of(one.out)[1], "===== Comparison of versions 1.1 and 1.7 of T =====");
  RunResult same = quarn({"-c", "compare_thread", "-f", "T", "-v", "1.5", "-v", "1.6", "-g", "G"});
  ASSERT_EQ(same.status, 0) << same.err;
  EXPECT_FALSE(has(same.out, "changed")) << same.out;
  // Blank line, heading and blank line, then one row for each of the five files in v15.
  EXPECT_EQ(lines_of(same.out).size(), 8u) << same.out;

  // Two threads.
  save_thread("G##Threads", "T2", pin("a.c", "1.1") + pin("lib/x.c", "1.1"));
  RunResult two = quarn({"-c", "thread_compare", "-f", "T", "-f", "T2", "-g", "G"});
  ASSERT_EQ(two.status, 0) << two.err;
  EXPECT_EQ(lines_of(two.out)[1], "===== Comparison of version 1.7 of T and version 1.1 of T2 =====");
  // With two threads the columns follow the order of the -f arguments, so T's 1.2 stands left of
  // T2's 1.1.
  EXPECT_TRUE(has(two.out, "\na.c\t1.2\t1.1\tVersion changed\n")) << two.out;
  EXPECT_TRUE(has(two.out, "\ngone.c\t1.1\tn/a\tFile no longer exists\n")) << two.out;

  RunResult unknown = quarn({"-c", "thread_compare", "-f", "T", "-f", "X", "-g", "G"});
  EXPECT_EQ(unknown.status, 255);
  EXPECT_TRUE(has(unknown.err, "Bad file name specified - X.  File not found in group.\n")) << unknown.err;
  EXPECT_EQ(unknown.out, "");
  RunResult issues = quarn({"-c", "thread_compare", "-f", "1", "-g", "++ISSUES++"});
  EXPECT_NE(issues.status, 0);
}

TEST_F(QuarnThreadTools, CompareProjectVersions)
{
  save_thread("++PROJECT++", "PR", "T G 1.3\nT2 G 1.1\n");
  save_thread("++PROJECT++", "PR", "T G 1.5\nT2 G 1.1\nT2 Other 1.2\nVeryLongThreadName G 1.1\n");
  save_thread("++PROJECT++", "PR", "T2 G 1.1\n");
  RunResult r = quarn({"-c", "thread_compare", "-f", "PR", "-v", "1.2", "-v", "1.1", "-g", "++PROJECT++"});
  ASSERT_EQ(r.status, 0) << r.err;
  // Builds a row with padded columns. The widths fit the longest name in the compared versions
  // plus five: VeryLongThreadName has 18 letters, giving 23, and the group Other has 5, giving 10.
  auto row = [](const std::string &thread, const std::string &group, const std::string &l, const std::string &rv,
                const std::string &remark) {
    char buf[256];
    snprintf(buf, sizeof buf, "%-23.23s\t%-10.10s\t%-10.10s\t%-10.10s\t%s\n", thread.c_str(), group.c_str(),
             l.c_str(), rv.c_str(), remark.c_str());
    return std::string(buf);
  };
  // Rows are matched by thread and group together. T2 of G is unchanged while T2 of Other, absent
  // from 1.1, counts as newly included.
  EXPECT_EQ(r.out, "\n===== Comparison of versions 1.1 and 1.2 of PR =====\n\n" + row("T", "G", "1.3", "1.5",
                                                                                          "Version changed") +
                       row("T2", "G", "1.1", "1.1", "No change") + row("T2", "Other", "n/a", "1.2", "Newly included") +
                       row("VeryLongThreadName", "G", "n/a", "1.1", "Newly included"));
  RunResult gone = quarn({"-c", "thread_compare", "-f", "PR", "-v", "1.1", "-g", "++PROJECT++"});
  ASSERT_EQ(gone.status, 0) << gone.err;
  char buf[256];
  // Versions 1.1 and 1.3 hold only T and T2 in group G, so the columns shrink to 2 + 5 = 7 and 1 +
  // 5 = 6.
  snprintf(buf, sizeof buf, "%-7.7s\t%-6.6s\t%-10.10s\t%-10.10s\t%s\n", "T", "G", "1.3", "n/a", "Excluded");
  EXPECT_TRUE(has(gone.out, buf)) << gone.out;
}

// A thread made and changed by new_thread and modify, then duplicated,
// compared and built.
TEST_F(QuarnThreadTools, ThreadOfTheThreadCommands)
{
  introduce("a.c", "a one\n");
  check_in("a.c", "a two\n");
  introduce("z.c", "z one\n");
  write_file(work_ + "/T.list", "+ a.c\t1.1\n");
  RunResult made = quarn({"-c", "new_thread", "-f", "T", "-g", "G", "-n", "T.list"});
  ASSERT_EQ(made.status, 0) << made.err;
  // The minus line carries a version here, but the thread stores the file as left out: the
  // comparison below shows z.c as "--.--".
  write_file(work_ + "/T.change", "+ a.c\t1.2\n- z.c\t1.1\n");
  RunResult changed = quarn({"-c", "modify", "-f", "T", "-g", "G", "-t", "edit", "-n", "T.change"});
  ASSERT_EQ(changed.status, 0) << changed.err;

  RunResult cmp = quarn({"-c", "thread_compare", "-f", "T", "-v", "1.2", "-v", "1.1", "-g", "G"});
  ASSERT_EQ(cmp.status, 0) << cmp.err;
  EXPECT_EQ(cmp.out, "\n===== Comparison of versions 1.1 and 1.2 of T =====\n\n"
                     "a.c\t1.1\t1.2\tVersion changed\n"
                     "z.c\tn/a\t--.--\tNew file - excluded\n");
  RunResult dup = quarn({"-c", "dup", "-f", "T", "-v", "1.1", "-n", "T2", "-g", "G", "-t", "copy"});
  ASSERT_EQ(dup.status, 0) << dup.err;
  EXPECT_EQ(get_z("T2"), get_z("T", "1.1"));

  RunResult w = quarn({"-c", "thread", "-f", "T", "-g", "G", "-d", work_});
  ASSERT_EQ(w.status, 0) << w.err;
  RunResult ran = sh(work_ + "/qn_build_T_v1.2");
  ASSERT_EQ(ran.status, 0) << ran.err;
  // Without -t the files land in the user's home directory. Version 1.2 of the thread is built, so
  // a.c has its second text.
  EXPECT_EQ(read_file(rig_.u.user_home + "/a.c"), "a two\n");
  EXPECT_FALSE(file_exists(rig_.u.user_home + "/z.c"));
}

// The get lines of a script (what follows the preamble).
std::vector<std::string> get_lines(const std::string &text)
{
  std::vector<std::string> out;
  // Takes in get_file_remote lines too, as they share the prefix. The "()" test drops the line
  // that defines the function, and would also drop a file whose name holds "()".
  for (const std::string &line : lines_of(text))
    if (line.rfind("get_file", 0) == 0 && line.find("()") == std::string::npos)
      out.push_back(line);
  return out;
}

TEST_F(QuarnThreadTools, BuildScriptFetchesThePinnedTree)
{
  populate();
  // The thread's lines are left as they were, still naming src/old.c with its file id. The script
  // has to find the file under its new name and put it back under the old one.
  RunResult mv = quarn({"-c", "rename", "-f", "src/old.c", "-n", "src/new.c", "-g", "G"});
  ASSERT_EQ(mv.status, 0) << mv.err;
  RunResult rm = quarn({"-c", "rm", "-f", "gone.c", "-g", "G", "-q"});
  ASSERT_EQ(rm.status, 0) << rm.err;
  std::string deleted;
  // Removal files the item in the Delete area as "gone.c." plus an ending that is not known
  // beforehand, so the name is looked up by its prefix.
  for (const auto &e : std::filesystem::directory_iterator(d_ + "G/Archive/Delete/Info"))
    if (e.path().filename().string().rfind("gone.c.", 0) == 0)
      deleted = e.path().filename().string();
  ASSERT_FALSE(deleted.empty());

  make_dirs(work_ + "/out");
  RunResult w = quarn({"-c", "thread", "-f", "T", "-g", "G", "-d", "out/"});
  ASSERT_EQ(w.status, 0) << w.err;
  EXPECT_EQ(w.err, "");
  const std::string path = work_ + "/out/qn_build_T_v1.7";
  struct stat st;
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & (S_IXUSR | S_IXGRP), static_cast<mode_t>(S_IXUSR | S_IXGRP));
  const std::string text = read_file(path);
  std::string head = "#!/bin/sh\n#\n# Build script for T version 1.7\n#\n";
  // The expected head comes from the same null-ended table that the writer uses, so this shows
  // that it is copied whole and in place. The line count and the quoted get command below pin down
  // its content.
  for (int i = 0; Get_file_script[i] != nullptr; i++)
    head += std::string(Get_file_script[i]) + "\n";
  ASSERT_EQ(text.substr(0, head.size()), head);
  EXPECT_EQ(lines_of(head).size(), 33u);
  EXPECT_TRUE(has(head, "\n\t\t\"$QUARN_HOME/bin/quarn\" -c get -f \"$1\" -g \"$QN_GROUP\" -r \"$2\" -d \"$3\" -o\n"));
  EXPECT_TRUE(has(text, "\nmkdir \"$QN_TMP\"\n"));
  EXPECT_TRUE(has(text, "\nQUARN_UNIVERSE_DIR='" + rig_.universe + "'\nQN_GROUP='G'\nBASE_DIR='" + rig_.u.user_home +
                            "'\nPROJECTDIR=\n . \"$QUARN_UNIVERSE_DIR/../qn_prep.sh\"\n#\n#\n#\n"))
      << text;
  // The arguments are file, version, directory, 0 and the name to give the result, empty when it
  // stays the same. The folder is quoted apart from "$BASE_DIR/" so that the shell expands only
  // the variable. z.c is a minus line and gets no call.
  EXPECT_EQ(get_lines(text), (std::vector<std::string>{
                                 "get_file 'a.c' 1.2 \"$BASE_DIR\" 0 ",
                                 "get_file 'src/b.c' 1.1 \"$BASE_DIR/\"'src' 0 ",
                                 "get_file 'src/new.c' 1.1 \"$BASE_DIR/\"'src' 0 'src/old.c'",
                                 "get_file '" + deleted + "' 1.1 \"$BASE_DIR\" 0 'gone.c'",
                                 "get_file 'lib/x.c' 1.1 \"$BASE_DIR/\"'lib' 0 ",
                             }));
  // A deleted file is fetched from the Delete area as its group. QN_GROUP is set for that one call
  // and put back before the next file.
  EXPECT_TRUE(has(text, "\nQN_GROUP='G/Archive/Delete'\nget_file '" + deleted + "'")) << text;
  EXPECT_TRUE(has(text, " 'gone.c'\nQN_GROUP='G'\n\n")) << text;
  // The size test comes first because substr throws when its start lies past the end, and the
  // subtraction would wrap for a shorter text.
  EXPECT_TRUE(text.size() >= 18 && text.substr(text.size() - 18) == "\nrm -rf \"$QN_TMP\"\n") << text;
  // The fetched thread text is gone.
  EXPECT_FALSE(file_exists(rig_.u.tmp + "/T"));

  RunResult ran = sh(path);
  ASSERT_EQ(ran.status, 0) << ran.out << ran.err;
  const std::string home = rig_.u.user_home;
  EXPECT_EQ(read_file(home + "/a.c"), "a two\n");
  EXPECT_EQ(read_file(home + "/src/b.c"), "b one\n");
  EXPECT_EQ(read_file(home + "/src/old.c"), "old one\n");
  EXPECT_FALSE(file_exists(home + "/src/new.c"));
  EXPECT_EQ(read_file(home + "/gone.c"), "gone one\n");
  EXPECT_EQ(read_file(home + "/lib/x.c"), "x one\n");
  EXPECT_FALSE(file_exists(home + "/z.c"));
  EXPECT_EQ(read_file(rig_.u.root() + "/prep.log"), "prep read\n");

  // -t: a top directory whose name holds blanks and quotes; renames not
  // followed.
  const std::string top = rig_.u.root() + "/top dir 'q' \"d\"";
  Env plain = env_;
  plain.set("QUARN_IGNORE_RENAMES", "1");
  RunResult t = quarn({"-c", "thread", "-f", "T", "-g", "G", "-v", "1.5", "-t", top, "-d", work_ + "/out"}, &plain);
  ASSERT_EQ(t.status, 0) << t.err;
  const std::string t15 = read_file(work_ + "/out/qn_build_T_v1.5");
  // The path stands in single quotes, where only the quote itself needs care: each one becomes
  // '\'' (close, escaped quote, reopen). Blanks and double quotes pass through unchanged.
  EXPECT_TRUE(has(t15, "\nBASE_DIR='" + rig_.u.root() + "/top dir '\\''q'\\'' \"d\"'\n")) << t15;
  EXPECT_TRUE(has(t15, "\nget_file 'src/old.c' 1.1 \"$BASE_DIR/\"'src' 0 \n")) << t15;
  // The status is not checked, because src/old.c is no longer known by that name and is expected
  // to be absent. The files that come before and after it in the thread must still arrive.
  sh(work_ + "/out/qn_build_T_v1.5");
  EXPECT_EQ(read_file(top + "/a.c"), "a two\n");
  EXPECT_EQ(read_file(top + "/lib/x.c"), "x one\n");
  EXPECT_FALSE(file_exists(top + "/src/old.c"));
  EXPECT_FALSE(file_exists(top + "/z.c"));
}

TEST_F(QuarnThreadTools, RulesChooseDestinations)
{
  // The fourth choice holds a dollar sign and quotes, to be carried through a rule into a
  // directory name. The server is already running from SetUp, so it is restarted after the table
  // changes and before any item is made.
  write_file(d_ + "G/Tables/Attributes", "STATE\tState\tDev,Test,Prod\nONE_OF_MANY\tPlatform\tlinux,solaris,aix,"
                                         "we$ird'one'\nTEXT_FIELD\tNote\t40\n");
  rig_.stop_server();
  ASSERT_TRUE(rig_.start_server()) << rig_.server().err();
  populate();
  platform("a.c", 0);
  platform("src/b.c", 1);
  platform("lib/x.c", 2);
  platform("src/old.c", 3);
  // Set before the removal, while gone.c is still among G's items. The rules are then applied to
  // the deleted file as well.
  platform("gone.c", 1);
  RunResult rm = quarn({"-c", "rm", "-f", "gone.c", "-g", "G", "-q"});
  ASSERT_EQ(rm.status, 0) << rm.err;
  const std::string rules = d_ + "G##Threads/Tables/Thread_rules";
  // The text after each case is the directory, blanks before "case" are allowed, and #Platform# is
  // replaced by the item's own choice. lib/x.c has aix, matches no case and so gets src/aix from
  // the default.
  write_file(rules, "# where files go\nPlatform:\ncase linux: src/linux\n  case solaris: src/solaris\n"
                    "default: src/#Platform#\n");
  RunResult w = quarn({"-c", "thread", "-f", "T", "-g", "G", "-d", work_});
  ASSERT_EQ(w.status, 0) << w.err;
  const std::string path = work_ + "/qn_build_T_v1.7";
  const std::string text = read_file(path);
  const std::vector<std::string> lines = get_lines(text);
  ASSERT_EQ(lines.size(), 5u) << text;
  // a.c follows the folder a and its a/b in the item list; it finds its
  // item all the same.
  EXPECT_EQ(lines[0], "get_file 'a.c' 1.2 \"$BASE_DIR/\"'src/linux' 0 ");
  EXPECT_EQ(lines[1], "get_file 'src/b.c' 1.1 \"$BASE_DIR/\"'src/solaris' 0 ");
  // The rule's directory replaces the folder src altogether. The dollar sign stays as it is within
  // single quotes, and each quote in the choice becomes '\''.
  EXPECT_EQ(lines[2], "get_file 'src/old.c' 1.1 \"$BASE_DIR/\"'src/we$ird'\\''one'\\''' 0 ");
  EXPECT_TRUE(has(lines[3], " 1.1 \"$BASE_DIR/\"'src/solaris' 0 'gone.c'")) << lines[3];
  EXPECT_EQ(lines[4], "get_file 'lib/x.c' 1.1 \"$BASE_DIR/\"'src/aix' 0 ");
  RunResult ran = sh(path);
  ASSERT_EQ(ran.status, 0) << ran.out << ran.err;
  const std::string home = rig_.u.user_home;
  EXPECT_EQ(read_file(home + "/src/linux/a.c"), "a two\n");
  EXPECT_EQ(read_file(home + "/src/solaris/b.c"), "b one\n");
  EXPECT_EQ(read_file(home + "/src/we$ird'one'/old.c"), "old one\n");
  EXPECT_EQ(read_file(home + "/src/solaris/gone.c"), "gone one\n");
  EXPECT_EQ(read_file(home + "/src/aix/x.c"), "x one\n");

  // No case and no default: the file is left out with a warning.
  write_file(rules, "Platform:\ncase linux: src/linux\ncase solaris: src/solaris\n");
  RunResult partial = quarn({"-c", "thread", "-f", "T", "-g", "G", "-d", work_});
  ASSERT_EQ(partial.status, 0) << partial.err;
  EXPECT_TRUE(has(partial.err, "Warning!  Unable to determine a destination directory for 'lib/x.c'\n"))
      << partial.err;
  EXPECT_TRUE(has(partial.err, "directory for 'src/old.c'\n")) << partial.err;
  // a.c, src/b.c and gone.c are left, as linux and solaris have cases. aix and the fourth choice
  // have none, and the command still succeeds.
  EXPECT_EQ(get_lines(read_file(path)).size(), 3u);

  // Bad rules: no script, and a failure.
  struct Row {
    const char *rules;
    const char *error;
  } rows[] = {
      {"Colour:\ncase red: x\n", "Colour"},
      {"Platform :\ncase linux: x\n", "Platfor"},
      {"Platform:\ncase hpux: x\n", "\nhpux not in member of Platform\n"},
      {"case linux: src/linux\nPlatform:\n", "case linux: no attribute line before it"},
      {"Platform:\ncase linux:\n", "case linux: no directory given"},
      {"Platform:\ndefault:\n", "default: no directory given"},
      {"Platform:\ndefault: out/#Note#\n", "default: #Note# is not a choice attribute"},
  };
  for (const Row &row : rows) {
    // Removes the script of an earlier run, so that finding none afterwards shows that the bad
    // rules produced none.
    unlink(path.c_str());
    write_file(rules, row.rules);
    RunResult r = quarn({"-c", "thread", "-f", "T", "-g", "G", "-d", work_});
    EXPECT_EQ(r.status, 1) << row.rules;
    EXPECT_EQ(r.err, std::string("Bad token in Thread table: ") + row.error +
                         "\nPlease correct table and re-try.\nBad token in Thread rules file.\n"
                         "ERROR!  An error has occurred during the command 'quarn -c thread'.\nError in command line.\n")
        << row.rules;
    EXPECT_FALSE(file_exists(path)) << row.rules;
  }
}

TEST_F(QuarnThreadTools, TemplatesAndLongLines)
{
  introduce("a.c", "a one\n");
  const std::string log = rig_.u.root() + "/get.log";
  std::string tmpl = "#!/bin/sh\n# site template\n";
  // Pads the template to at least 1 << 20 bytes, 1048576, so a writer that kept it in a smaller
  // buffer would show up in the comparison.
  while (tmpl.size() < (1 << 20))
    tmpl += "# padding of the site's template, kept byte for byte\n";
  // This get_file only writes down its five arguments. Running the script therefore fetches
  // nothing, and a name that stands for no file can be used.
  tmpl += "get_file()\n{\n\techo \"$1|$2|$3|$4|$5\" >> '" + log + "'\n}\n";
  write_file(d_ + "G##Threads/Tables/Thread_script_template.sh", tmpl);
  const std::string after = "echo after >> '" + log + "'\n";
  write_file(d_ + "G##Threads/Tables/Thread_script_after_template.sh", after);
  // One name of 5000 letters makes a thread line and a get line far longer than a usual line
  // buffer. The a.c line after it shows that reading goes on at the right place.
  const std::string long_name(5000, 'n');
  save_thread("G##Threads", "LONG", "+\t" + long_name + "\t1.1\t0\t0\n" + pin("a.c", "1.1"));
  RunResult w = quarn({"-c", "thread", "-f", "LONG", "-g", "G", "-d", work_, "-t", "/nowhere"});
  ASSERT_EQ(w.status, 0) << w.err;
  const std::string text = read_file(work_ + "/qn_build_LONG_v1.1");
  ASSERT_EQ(text.substr(0, tmpl.size()), tmpl);
  // The site's template supplies the interpreter line itself, so only the title follows it. That
  // title is 38 characters long, both newlines counted.
  EXPECT_EQ(text.substr(tmpl.size(), 38), "# Build script for LONG version 1.1\n#\n");
  EXPECT_EQ(get_lines(text), (std::vector<std::string>{"get_file '" + long_name + "' 1.1 \"$BASE_DIR\" 0 ",
                                                       "get_file 'a.c' 1.1 \"$BASE_DIR\" 0 "}));
  const std::string end = "\nrm -rf \"$QN_TMP\"\n" + after;
  EXPECT_EQ(text.substr(text.size() - end.size()), end);
  RunResult ran = sh(work_ + "/qn_build_LONG_v1.1");
  ASSERT_EQ(ran.status, 0) << ran.err;
  // The fifth field is empty because neither file is renamed. "after" comes last, as the second
  // template stands behind the removal of the temporary directory.
  EXPECT_EQ(read_file(log), long_name + "|1.1|/nowhere|0|\na.c|1.1|/nowhere|0|\nafter\n");
}

TEST_F(QuarnThreadTools, RemoteScriptsAndProjects)
{
  introduce("a.c", "a one\n");
  new_folder("src");
  introduce("src/b.c", "b one\n");
  save_thread("G##Threads", "T", pin("a.c", "1.1") + pin("src/b.c", "1.1"));
  RunResult none = quarn({"-c", "thread_script_remote", "-f", "T", "-g", "G"});
  EXPECT_EQ(none.status, 255);
  EXPECT_TRUE(has(none.err, "Remote command-line connection profile must be specified.\n")) << none.err;

  const std::string rhome = rig_.u.root() + "/rhome";
  // -y names the connection profile, which the script passes on with every fetch. -h becomes
  // BASE_DIR in place of the user's home here.
  RunResult w = quarn({"-c", "thread_script_remote", "-f", "T", "-g", "G", "-y", "prof", "-h", rhome, "-d", work_});
  ASSERT_EQ(w.status, 0) << w.err;
  const std::string path = work_ + "/qn_build_T_v1.1";
  const std::string text = read_file(path);
  std::string head = "#!/bin/sh\n#\n# REMOTE Quarn command-line build script for T version 1.1\n#\n";
  for (int i = 0; Get_file_script_remote[i] != nullptr; i++)
    head += std::string(Get_file_script_remote[i]) + "\n";
  ASSERT_EQ(text.substr(0, head.size()), head);
  EXPECT_TRUE(has(text, "\nQN_DBGLEVEL=ERROR\nQN_GROUP='G'\nBASE_DIR='" + rhome + "'\nPROJECTDIR=\n#\n#\n"))
      << text;
  EXPECT_FALSE(has(text, "qn_prep")) << text;
  EXPECT_EQ(get_lines(text), (std::vector<std::string>{"get_file_remote 'a.c' 1.1 \"$BASE_DIR\" 0 'prof' ",
                                                       "get_file_remote 'src/b.c' 1.1 \"$BASE_DIR/\"'src' 0 'prof' "}));
  const std::string record = rig_.u.root() + "/remote.log";
  // Takes the place of the remote client and only records its arguments, so the script can be run
  // without another host.
  write_file(rig_.u.home + "/scripts/quarnRemote", "#!/bin/sh\necho \"$*\" >> '" + record + "'\n", 0755);
  RunResult ran = sh(path);
  ASSERT_EQ(ran.status, 0) << ran.err;
  // The directory is already put together by the shell: "$BASE_DIR/"'src' arrives as the remote
  // home followed by /src.
  EXPECT_EQ(read_file(record), "-c get -o -profile prof -dbgLevel ERROR -f a.c -g G -v 1.1 -d " + rhome + "\n" +
                                   "-c get -o -profile prof -dbgLevel ERROR -f src/b.c -g G -v 1.1 -d " + rhome +
                                   "/src\n");

  save_thread("++PROJECT++", "PR", "T G 1.1\n");
  RunResult project = quarn({"-c", "thread", "-f", "PR", "-g", "++PROJECT++"});
  EXPECT_EQ(project.status, 1);
  EXPECT_TRUE(has(project.err, "\nCreation of project scripts must be done with the threads tool.\n\n"))
      << project.err;
  RunResult name = quarn({"-c", "make_threadscriptname", "-f", "T", "-g", "G##Threads"});
  // The name is printed without a newline, so the output can be used as it stands in a shell
  // command.
  EXPECT_EQ(name.out, "qn_build_T_v1.1");
}

// The project writer, which no command calls, on a project file in
// QUARN_TMP.
TEST(ThreadScripts, ProjectScript)
{
  TempUniverse u;
  // make_it_project is called in this process, so the variables go into its own environment, and
  // before qn_dir_prep is run. They stay set after the test.
  setenv("QUARN_UNIVERSE_DIR", u.universe.c_str(), 1);
  setenv("QUARN_HOME", u.home.c_str(), 1);
  setenv("QUARN_LICENSE_DIR", u.license.c_str(), 1);
  setenv("QUARN_TMP", u.tmp.c_str(), 1);
  ASSERT_EQ(qn_dir_prep(), 0);
  // The file mixes a comment, a blank line, leading and trailing blanks, and a tab between fields.
  // The checks below expect T2, Other and 1.1 without any of that.
  write_file(u.tmp + "/PR", "# threads\nT G 1.3\n\n  T2\tOther 1.1  \n");
  write_file(u.universe + "/DOMAIN_01/++PROJECT++/Tables/Project_script_after_template.sh", "echo done\n");
  const std::string out = u.root() + "/out";
  make_dirs(out);
  EXPECT_EQ(make_it_project("PR", "1.2", out.c_str(), "/top"), QN_SCRIPT_OK);
  const std::string text = read_file(out + "/qn_build_project_PR_v1.2");
  EXPECT_EQ(text.rfind("#! /bin/sh\n#\n# Build script for project PR, v1.2.\n#\n\nQUARN_UNIVERSE_DIR='" + u.universe +
                           "'\nBASE_DIR='/top'\n\n",
                       0),
            0u)
      << text;
  EXPECT_TRUE(has(text, "#\n# Build T, version 1.3 from group G.\n#\n")) << text;
  // The project script does not fetch files itself. For each thread it has the client write a
  // thread script into the temporary directory, runs that script and then deletes it.
  EXPECT_TRUE(has(text, "\t\"$QUARN_HOME/bin/quarn\" -c thread -f 'T2' -g 'Other' -t \"$BASE_DIR\" -d '" + u.tmp +
                            "' -v 1.1\n"))
      << text;
  EXPECT_TRUE(has(text, "\t'" + u.tmp + "/qn_build_T2_v1.1'\n")) << text;
  EXPECT_TRUE(has(text, "\t/bin/rm -f '" + u.tmp + "/qn_build_T_v1.3'\n")) << text;
  // The site's closing template comes last, after the end of the last thread's block.
  const std::string end = "fi\n\n\necho done\n";
  EXPECT_EQ(text.substr(text.size() - end.size()), end);
  // No file NONE exists in the temporary directory. The call after it uses the existing PR, so
  // there only the missing output directory can cause the failure.
  EXPECT_EQ(make_it_project("NONE", "1.1", out.c_str(), "/top"), QN_SCRIPT_NO_PROJECT);
  EXPECT_EQ(make_it_project("PR", "1.1", (out + "/missing").c_str(), "/top"), QN_SCRIPT_NOT_WRITABLE);
}

} // namespace
