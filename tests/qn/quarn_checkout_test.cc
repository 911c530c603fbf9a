// Introduce, check out, check in and undo a check-out from the shell,
// against the real servers and daemons on an SCCS store; the group's Info
// and History files and prs are the evidence.
#include <gtest/gtest.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "file_checksum.h"
#include "group_session.h"
#include "qn_dirs.h"
#include "qn_reservations.h"
#include "qn_session.h"
#include "server_rig.h"
#include "qn_group_kinds.h"
#include "summary_netform.h"

using namespace qntest;

namespace {

std::string me()
{
  struct passwd *pw = getpwuid(getuid());
  return pw != nullptr ? pw->pw_name : "";
}

int mode_of(const std::string &path)
{
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? static_cast<int>(st.st_mode & 07777) : -1;
}

bool has(const std::string &text, const std::string &part)
{
  return text.find(part) != std::string::npos;
}

bool starts(const std::string &text, const std::string &head)
{
  return text.rfind(head, 0) == 0;
}

// The state letter of a process as /proc tells it ('?' once it is gone).
char process_state(pid_t pid)
{
  const std::string stat = read_file("/proc/" + std::to_string(pid) + "/stat");
  const size_t paren = stat.rfind(')');
  return paren == std::string::npos || paren + 2 >= stat.size() ? '?' : stat[paren + 2];
}

class QuarnCheckout : public ::testing::Test {
 protected:
  void SetUp() override
  {
    g_ = rig_.universe + "/DOMAIN_01/G";
    p_ = rig_.universe + "/DOMAIN_01/P";
    write_file(g_ + "/Tables/Attributes", "STATE\tState\tDev,Test,Prod\nTEXT_FIELD\tOwner\t40\n");
    write_file(p_ + "/Tables/Attributes", "TEXT_FIELD\tOwner\t40\n");
    rig_.group("G");
    rig_.group("P");
    for (const std::string &g : {g_, p_})
      for (const char *area : {"/Archive/SCCS", "/Archive/BINARY"})
        make_dirs(g + area);
    rig_.group("++ISSUES++");
    rig_.env.set("QUARN_VCSD_STARTUP", "2");
    ASSERT_TRUE(rig_.start_lm()) << rig_.lm().err();
    ASSERT_TRUE(rig_.start_server()) << rig_.server().err();
    env_ = rig_.env;
    work_ = rig_.u.root() + "/work";
    make_dirs(work_);
  }

  RunResult quarn(const std::vector<std::string> &args, const std::string &in = "", const Env *env = nullptr)
  {
    std::vector<std::string> argv{bin("quarn")};
    argv.insert(argv.end(), args.begin(), args.end());
    return run(argv, env != nullptr ? *env : env_, 60000, in, work_);
  }

  // Introduces work/<name> with the text into the group.
  void introduce(const std::string &name, const std::string &text, const std::string &group = "G")
  {
    write_file(work_ + "/" + name, text, 0644);
    RunResult r = quarn({"-c", "intro", "-f", name, "-g", group});
    ASSERT_EQ(r.status, 0) << r.err;
  }

  std::string info(const std::string &name, const std::string &group = "G")
  {
    return read_file(rig_.universe + "/DOMAIN_01/" + group + "/Info/" + name);
  }
  // The History file without the time the server adds to each action line.
  std::string history(const std::string &name, const std::string &group = "G")
  {
    static const std::regex stamp("\t[0-9]{4}/[0-9]{2}/[0-9]{2},[0-9]{2}:[0-9]{2}:[0-9]{2}\n");
    return std::regex_replace(read_file(rig_.universe + "/DOMAIN_01/" + group + "/History/" + name), stamp, "\n");
  }
  std::string prs(const std::string &name)
  {
    RunResult r = run({"sccs", "prs", "-d:I:", g_ + "/Archive/SCCS/s." + name}, Env());
    return r.out + r.err;
  }
  void actions(const std::string &text, const std::string &group = "G")
  {
    write_file(rig_.universe + "/DOMAIN_01/" + group + "/Tables/Actions", text);
  }
  std::string script(const std::string &name, const std::string &body)
  {
    const std::string path = rig_.u.root() + "/" + name;
    write_file(path, "#!/bin/sh\n" + body, 0755);
    return path;
  }

  // Replaces the item's owner and latest version at the server through a
  // reservation of this process's own.
  void plant(const std::string &name, const char *owner, const char *version)
  {
    GroupSession session(rig_, "G");
    ASSERT_TRUE(session.ok()) << session.error();
    file_summary_t *item = session.item(name);
    ASSERT_NE(item, nullptr);
    file_summary_t *one[2] = {item, nullptr};
    int result = -9;
    ASSERT_EQ(qn_mod_request(one, session.attr(), session.num(), &result), 0);
    ASSERT_EQ(result, 0);
    free(item->owner);
    item->owner = strdup(owner);
    item->checked_out = 1;
    if (version != nullptr) {
      free(item->latest_version);
      item->latest_version = strdup(version);
    }
    char *reason[] = {const_cast<char *>("CHECK-OUT\tjane\t1.1\tDev"), nullptr};
    ASSERT_EQ(qn_mod_update(item, session.attr(), session.num(), reason, nullptr), 0);
    ASSERT_EQ(qn_mod_complete(), 0);
  }

  // Reserves the item through a connection of this process, which keeps it
  // until give_back().
  void hold(const std::string &name)
  {
    held_ = std::make_unique<GroupSession>(rig_, "G");
    ASSERT_TRUE(held_->ok()) << held_->error();
    file_summary_t *item = held_->item(name);
    ASSERT_NE(item, nullptr);
    file_summary_t *one[2] = {item, nullptr};
    int result = -9;
    ASSERT_EQ(qn_mod_request(one, held_->attr(), held_->num(), &result), 0);
    EXPECT_EQ(result, 0);
  }
  void give_back()
  {
    EXPECT_EQ(qn_mod_complete(), 0);
    held_.reset();
  }

  ServerRig rig_;
  Env env_;
  std::string g_, p_;
  // What hold() reserved through; it goes before the rig.
  std::unique_ptr<GroupSession> held_;
  std::string work_;
};

} // namespace

// The whole cycle of one file: introduce, check out, check in, undo.
TEST_F(QuarnCheckout, IntroduceCheckOutCheckInUndo)
{
  const std::string user = me();
  write_file(work_ + "/a.c", "first\n", 0754);
  RunResult in = quarn({"-c", "intro", "-f", "a.c", "-g", "G"});
  ASSERT_EQ(in.status, 0) << in.err;
  EXPECT_EQ(in.err, "");
  EXPECT_EQ(prs("a.c"), "1.1\n");
  std::string i = info("a.c");
  EXPECT_TRUE(has(i, "LATEST_VERSION\t1.1\n")) << i;
  EXPECT_TRUE(has(i, "STATE\t\tDev\t\t1.1\n")) << i;
  EXPECT_EQ(mode_of(g_ + "/Info/a.c") & 0111, 0110);
  EXPECT_EQ(history("a.c").rfind("INTRODUCE\t" + user + "\t1.1\tDev\n##TITLE:  Introduced file via command line.\n", 0),
            0u)
      << history("a.c");
  EXPECT_FALSE(file_exists(work_ + "/a.c"));
  EXPECT_EQ(read_file(work_ + "/...a.c"), "first\n");

  RunResult notitle = quarn({"-c", "co", "-f", "a.c", "-g", "G"});
  EXPECT_EQ(notitle.status, 1);
  EXPECT_TRUE(has(notitle.err, "A title must be specified!\n")) << notitle.err;

  RunResult co = quarn({"-c", "co", "-f", "a.c", "-g", "G", "-t", "fix"});
  ASSERT_EQ(co.status, 0) << co.err;
  EXPECT_EQ(read_file(work_ + "/a.c"), "first\n");
  EXPECT_EQ(mode_of(work_ + "/a.c") & 0311, 0310);
  unsigned int sum = 0;
  ASSERT_EQ(checksum_file((work_ + "/a.c").c_str(), &sum), 0);
  i = info("a.c");
  EXPECT_TRUE(has(i, "OWNER\t\t" + user + "\n")) << i;
  EXPECT_TRUE(has(i, "CHECKED_OUT\t1\n")) << i;
  EXPECT_TRUE(has(i, "CHECKSUM\t" + std::to_string(sum) + "\n")) << i;
  std::string h = history("a.c");
  EXPECT_TRUE(has(h, "CHECK-OUT\t" + user + "\t1.1\tDev\n##TITLE:  fix\n##NOTES: CHECKED OUT TO: " + work_ + "\n"))
      << h;

  RunResult again = quarn({"-c", "co", "-f", "a.c", "-g", "G", "-t", "fix"});
  EXPECT_EQ(again.status, 1);
  EXPECT_TRUE(starts(again.err, "Sorry, it is already checked out.\n")) << again.err;

  write_file(work_ + "/a.c", "first\nsecond\n");
  chmod((work_ + "/a.c").c_str(), 0640);
  RunResult ci = quarn({"-c", "ci", "-f", "a.c", "-g", "G", "-t", "done"});
  ASSERT_EQ(ci.status, 0) << ci.err;
  EXPECT_FALSE(file_exists(work_ + "/a.c"));
  EXPECT_EQ(read_file(work_ + "/...a.c"), "first\nsecond\n");
  EXPECT_EQ(mode_of(work_ + "/...a.c"), 0640);
  EXPECT_EQ(prs("a.c"), "1.2\n");
  i = info("a.c");
  EXPECT_TRUE(has(i, "LATEST_VERSION\t1.2\n")) << i;
  EXPECT_FALSE(has(i, "OWNER")) << i;
  EXPECT_TRUE(has(i, "STATE\t\tDev\t\t1.2\n")) << i;
  h = history("a.c");
  EXPECT_TRUE(has(h, "CHECK-IN\t" + user + "\t1.2\tDev\n##TITLE:  done\n##NOTES: CHECKED IN FROM: " + work_ + "\n"))
      << h;

  // Refusals on the item's state did nothing, and say so in the status.
  RunResult ci2 = quarn({"-c", "ci", "-f", "a.c", "-g", "G", "-t", "done"});
  EXPECT_EQ(ci2.status, 1);
  EXPECT_TRUE(starts(ci2.err, "Sorry, it is not currently checked out.\n")) << ci2.err;
  RunResult unco0 = quarn({"-c", "un_co", "-f", "a.c", "-g", "G"});
  EXPECT_EQ(unco0.status, 1);
  EXPECT_TRUE(starts(unco0.err, "Sorry, the file is not checked out.\n")) << unco0.err;

  // -d writes the file into the directory given, and the notes mark it.
  make_dirs(work_ + "/elsewhere");
  RunResult co2 = quarn({"-c", "co", "-f", "a.c", "-g", "G", "-t", "again", "-d", "elsewhere", "-e", "x@y"});
  ASSERT_EQ(co2.status, 0) << co2.err;
  EXPECT_EQ(read_file(work_ + "/elsewhere/a.c"), "first\nsecond\n");
  EXPECT_TRUE(has(history("a.c"), "##NOTES: CHECKED OUT TO: !" + work_ + "/elsewhere\n##E-MAIL by x@y\n"))
      << history("a.c");

  RunResult unco = quarn({"-c", "unget", "-f", "a.c", "-g", "G"});
  ASSERT_EQ(unco.status, 0) << unco.err;
  i = info("a.c");
  EXPECT_FALSE(has(i, "OWNER")) << i;
  EXPECT_TRUE(has(i, "CHECKED_OUT\t0\n")) << i;
  EXPECT_TRUE(has(history("a.c"), "UN-CHECK-OUT\t" + user + "\t1.2\tDev\n##TITLE:  Unchecked file\n"))
      << history("a.c");
}

// Folders, binary files and a group without states.
TEST_F(QuarnCheckout, IntroduceVariants)
{
  WireClient w;
  ASSERT_TRUE(w.open(rig_.server_port()));
  ASSERT_GT(w.identify(identity("quarn")), 0);
  int32_t made = -9;
  ASSERT_EQ(w.request(NEW_FOLDER), 0);
  ASSERT_EQ(w.send_string("P"), 0);
  ASSERT_EQ(w.send_string("src"), 0);
  ASSERT_EQ(w.recv_num(&made), 0);
  ASSERT_EQ(made, 0);
  w.close();

  write_file(work_ + "/a.c", "in a folder\n", 0644);
  RunResult r = quarn({"-c", "intro", "-f", "a.c", "-g", "P", "-d", "src"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(has(info("src/a.c", "P"), "LATEST_VERSION\t1.1\n"));
  EXPECT_TRUE(has(info("src/a.c", "P"), "NUM_STATES\t0\n"));
  EXPECT_EQ(history("src/a.c", "P").rfind("INTRODUCE\t" + me() + "\t1.1\tActive\n", 0), 0u) << history("src/a.c", "P");

  write_file(work_ + "/b.bin", std::string("\0\1\2binary", 9), 0644);
  r = quarn({"-c", "intro", "-f", "b.bin", "-g", "G", "-b"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(file_exists(g_ + "/Archive/BINARY/b.bin@1.1.Z"));
  EXPECT_TRUE(has(info("b.bin"), "BINARY\t\t1\n")) << info("b.bin");

  // A before-script may declare the file binary.
  actions("INTRODUCE.APPLY\t" + script("bin.sh", "touch \"$QUARN_TMP/QUARN_BINARY.$QUARN_PID\"\n") + "\t\n");
  write_file(work_ + "/c.txt", "plain text\n", 0644);
  r = quarn({"-c", "intro", "-f", "c.txt", "-g", "G"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(file_exists(g_ + "/Archive/BINARY/c.txt@1.1.Z"));
  EXPECT_TRUE(has(info("c.txt"), "BINARY\t\t1\n")) << info("c.txt");
}

// The introduce before-script: attribute values, a quiet cancel that gives
// the baton back, and a failure.
TEST_F(QuarnCheckout, IntroduceScripts)
{
  const std::string after_log = rig_.u.root() + "/after.log";
  actions("INTRODUCE.APPLY\t" + script("attr.sh", "printf 'Owner\\tjane\\n' > \"$QUARN_ATTR_FILE\"\n") + "\t" +
          script("after.sh", "echo \"$QUARN_ACTION:$#:$1:$2:$3:$4\" >> " + after_log + "\n") + "\n");
  write_file(work_ + "/a.c", "x\n", 0644);
  RunResult r = quarn({"-c", "intro", "-f", "a.c", "-g", "G"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(has(info("a.c"), "ATTRIBUTE\tOwner\t\tjane\n")) << info("a.c");
  EXPECT_EQ(read_file(after_log), "INTRODUCE_AFTER:4:a.c:1.1:" + work_ + ":0\n");

  actions("INTRODUCE.APPLY\t" + script("quiet.sh", "exit 99\n") + "\t\n");
  write_file(work_ + "/b.c", "x\n", 0644);
  r = quarn({"-c", "intro", "-f", "b.c", "-g", "G"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_FALSE(file_exists(g_ + "/Info/b.c"));
  EXPECT_TRUE(file_exists(work_ + "/b.c"));

  actions("INTRODUCE.APPLY\t" + script("fail.sh", "printf 'Owner\\tx\\n' > \"$QUARN_ATTR_FILE\"\nexit 3\n") + "\t\n");
  r = quarn({"-c", "intro", "-f", "b.c", "-g", "G"});
  EXPECT_EQ(r.status, 3);
  EXPECT_EQ(r.err.rfind("Error in intro of b.c.\n", 0), 0u) << r.err;
  EXPECT_FALSE(file_exists(g_ + "/Info/b.c"));
  for (const auto &e : std::filesystem::directory_iterator(rig_.u.tmp))
    EXPECT_NE(e.path().filename().string().rfind("Quarn_intro_attr.", 0), 0u) << e.path();

  // Each cancel gave the baton back.
  actions("");
  r = quarn({"-c", "intro", "-f", "b.c", "-g", "G"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(file_exists(g_ + "/Info/b.c"));
}

// Refusals before anything is asked of the server, and bad input.
TEST_F(QuarnCheckout, IntroduceRefusals)
{
  introduce("have.c", "x\n");
  write_file(work_ + "/x@1.2.3", "x\n");
  write_file(work_ + "/q'uote", "x\n");
  write_file(work_ + "/have.c", "again\n");
  write_file(work_ + "/ok.c", "x\n");
  write_file(work_ + "/big", std::string(20 * 1024 * 1024, 'b'));
  write_file(work_ + "/desc", std::string(100 * 1024, 'd'));
  struct Row {
    const char *name;
    std::vector<std::string> args;
    std::string err;
  };
  const Row rows[] = {
      {"internal name", {"-f", "x@1.2.3"},
       "The file 'x@1.2.3' has name format used internally by Quarn.\nIntroduction of this file is not allowed.\n"},
      {"quote", {"-f", "q'uote"}, "Invalid filename.\n"},
      {"missing", {"-f", "nope.c"}, "File nope.c does not exist.\n"},
      {"existing", {"-f", "have.c"}, "The file already exists in the database.\n"},
      {"long name", {"-f", std::string(1100, 'n')}, "File " + std::string(1100, 'n') + " does not exist.\n"},
      {"bad folder", {"-f", "ok.c", "-d", "a/../b"}, "Invalid folder 'a/../b' specified.\n"},
      {"bad folder chars", {"-f", "ok.c", "-d", "a b;c"}, "Invalid folder 'a b;c' specified.\n"},
      {"missing issue", {"-f", "ok.c", "-i", "77"}, "Issue 'I...-.77' does not exist.\n"},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    std::vector<std::string> args{"-c", "intro", "-g", "G"};
    args.insert(args.end(), row.args.begin(), row.args.end());
    RunResult r = quarn(args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err.rfind(row.err, 0), 0u) << r.err;
  }
  EXPECT_FALSE(file_exists(g_ + "/Info/ok.c"));
  EXPECT_FALSE(file_exists(g_ + "/Info/x@1.2.3"));
  EXPECT_EQ(read_file(work_ + "/have.c"), "again\n");

  // A large file and a large description go through whole.
  RunResult big = quarn({"-c", "intro", "-f", "big", "-g", "G"});
  ASSERT_EQ(big.status, 0) << big.err;
  RunResult co = quarn({"-c", "co", "-f", "big", "-g", "G", "-t", "t", "-p", work_ + "/desc"});
  ASSERT_EQ(co.status, 0) << co.err;
  EXPECT_EQ(read_file(work_ + "/big").size(), 20u * 1024 * 1024);
  EXPECT_TRUE(has(history("big"), "#" + std::string(50, 'd')));
}

// The FileCheckIn rule on an unchanged file.
TEST_F(QuarnCheckout, UnchangedFiles)
{
  introduce("a.c", "same\n");
  auto check_out = [&] {
    RunResult co = quarn({"-c", "co", "-f", "a.c", "-g", "G", "-t", "t", "-o"});
    ASSERT_EQ(co.status, 0) << co.err;
  };
  check_out();
  write_file(g_ + "/Tables/Options", "FileCheckIn\tMustChange\n");
  RunResult must = quarn({"-c", "ci", "-f", "a.c", "-g", "G", "-t", "t"});
  EXPECT_EQ(must.status, 0);
  EXPECT_EQ(must.err, "\n" + work_ + "/a.c has not been changed.\n\nThis group has been setup to disallow check-in's of"
                      "\nunchanged files.  Please see the Quarn Administrator\nfor further details.\n");
  EXPECT_EQ(prs("a.c"), "1.1\n");
  EXPECT_TRUE(file_exists(work_ + "/a.c"));
  // The reservation was completed: another reservation succeeds at once.
  RunResult un = quarn({"-c", "un_co", "-f", "a.c", "-g", "G"});
  EXPECT_EQ(un.status, 0) << un.err;
  EXPECT_EQ(un.err, "");

  check_out();
  write_file(g_ + "/Tables/Options", "FileCheckIn\tWarnIfNoChange\n");
  RunResult no = quarn({"-c", "ci", "-f", "a.c", "-g", "G", "-t", "t"}, "n\n");
  EXPECT_EQ(no.status, 0) << no.err;
  EXPECT_EQ(no.err, "");
  EXPECT_TRUE(has(no.out, "At your request, the unchanged file " + work_ + "/a.c\nhas not been checked in.\n"))
      << no.out;
  EXPECT_EQ(prs("a.c"), "1.1\n");
  RunResult yes = quarn({"-c", "ci", "-f", "a.c", "-g", "G", "-t", "t"}, "y\n");
  EXPECT_EQ(yes.status, 0) << yes.err;
  EXPECT_TRUE(has(yes.out, "\nChecking in unchanged file " + work_ + "/a.c.\n")) << yes.out;
  EXPECT_EQ(prs("a.c"), "1.2\n");

  // A changed file goes in under MustChange.
  check_out();
  write_file(g_ + "/Tables/Options", "FileCheckIn\tMustChange\n");
  write_file(work_ + "/a.c", "changed\n");
  RunResult changed = quarn({"-c", "ci", "-f", "a.c", "-g", "G", "-t", "t"});
  EXPECT_EQ(changed.status, 0) << changed.err;
  EXPECT_EQ(prs("a.c"), "1.3\n");
}

// A pick-any option may name a choice that holds a blank ("CHECK IN"):
// the line is taken whole, with the rest of the file; a token that names no
// choice is the one the message shows.
TEST_F(QuarnCheckout, PickAnyChoicesHoldingABlank)
{
  introduce("a.c", "same\n");
  struct Row {
    const char *name;
    std::string options, err;
  };
  const std::string options = g_ + "/Tables/Options";
  const Row rows[] = {
      {"blank choices", "EmailOnFileOperation\tCHECK IN, CHECK OUT,BRANCH\tann@example.org\n", ""},
      {"a bad token after them", "EmailOnFileOperation\tCHECK IN, BOGUS\tann@example.org\n",
       "Option EmailOnFileOperation has an illegal value of BOGUS (line 1 in " + options + ").\n"},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    RunResult co = quarn({"-c", "co", "-f", "a.c", "-g", "G", "-t", "t", "-o"});
    ASSERT_EQ(co.status, 0) << co.err;
    // The rule on the next line applies: the file was read past the option.
    write_file(options, row.options + "FileCheckIn\tMustChange\n");
    RunResult ci = quarn({"-c", "ci", "-f", "a.c", "-g", "G", "-t", "t"});
    EXPECT_EQ(ci.status, 0);
    if (row.err.empty())
      EXPECT_FALSE(has(ci.err, "illegal value")) << ci.err;
    else
      EXPECT_TRUE(has(ci.err, row.err)) << ci.err;
    EXPECT_TRUE(has(ci.err, "This group has been setup to disallow check-in's of")) << ci.err;
    RunResult un = quarn({"-c", "un_co", "-f", "a.c", "-g", "G"});
    ASSERT_EQ(un.status, 0) << un.err;
  }
}

// Undoing another user's check-out needs the administrator role; the
// before-script gets the pending version as one word.
TEST_F(QuarnCheckout, UndoByOthersAndPendingVersions)
{
  introduce("a.c", "x\n");
  plant("a.c", "jane", nullptr);
  RunResult refused = quarn({"-c", "un_co", "-f", "a.c", "-g", "G"});
  EXPECT_EQ(refused.status, 1);
  EXPECT_TRUE(starts(refused.err, "Sorry, the file is not checked out by you.\n")) << refused.err;
  EXPECT_TRUE(has(info("a.c"), "OWNER\t\tjane\n"));

  write_file(rig_.universe + "/Tables/Roles", "QUARN_ADMIN " + me() + "\n");
  const std::string args_log = rig_.u.root() + "/args.log";
  actions("UNCHECKOUT\t" + script("un.sh", "printf '%s|' \"$#\" \"$@\" >> " + args_log + "; echo >> " + args_log +
                                               "\n") +
          "\t\n");
  RunResult admin = quarn({"-c", "un_co", "-f", "a.c", "-g", "G"});
  EXPECT_EQ(admin.status, 0) << admin.err;
  EXPECT_FALSE(has(info("a.c"), "OWNER")) << info("a.c");
  EXPECT_EQ(read_file(args_log), "3|a.c|1.2|0|\n");

  struct Row {
    const char *latest;
    const char *pending;
  };
  const Row rows[] = {{"1.7", "1.8"}, {"1.2.1.3", "1.2.1.4"}, {"1;touch X.7", "1;touch X.8"}};
  for (const Row &row : rows) {
    SCOPED_TRACE(row.latest);
    unlink(args_log.c_str());
    plant("a.c", me().c_str(), row.latest);
    RunResult r = quarn({"-c", "un_co", "-f", "a.c", "-g", "G"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(read_file(args_log), std::string("3|a.c|") + row.pending + "|0|\n");
  }
  EXPECT_FALSE(file_exists(rig_.u.tmp + "/X.7"));
  EXPECT_FALSE(file_exists(rig_.u.tmp + "/X.8"));
}

// Two users racing for one file: one check-out wins whole, the other is
// refused.
TEST_F(QuarnCheckout, RacingCheckOuts)
{
  introduce("a.c", "race\n");
  const std::string w1 = rig_.u.root() + "/w1", w2 = rig_.u.root() + "/w2";
  make_dirs(w1);
  make_dirs(w2);
  Process one({bin("quarn"), "-c", "co", "-f", "a.c", "-g", "G", "-t", "one"}, env_, w1);
  Process two({bin("quarn"), "-c", "co", "-f", "a.c", "-g", "G", "-t", "two"}, env_, w2);
  ASSERT_TRUE(one.start());
  ASSERT_TRUE(two.start());
  ASSERT_TRUE(one.wait());
  ASSERT_TRUE(two.wait());
  const bool first = file_exists(w1 + "/a.c");
  const bool second = file_exists(w2 + "/a.c");
  ASSERT_NE(first, second) << one.err() << two.err();
  EXPECT_EQ((first ? one : two).exit_status(), 0) << (first ? one : two).err();
  // The loser checked nothing out, whether the server refused it or it
  // found the file checked out already: it fails.
  Process &lost = first ? two : one;
  const std::string loser = lost.err();
  EXPECT_TRUE(starts(loser, "The file is locked by the server.\n") ||
              starts(loser, "Sorry, it is already checked out.\n"))
      << loser;
  EXPECT_EQ(lost.exit_status(), 1) << loser;
  const std::string winner = first ? w1 : w2;
  EXPECT_EQ(read_file(winner + "/a.c"), "race\n");
  EXPECT_TRUE(has(history("a.c"), "##NOTES: CHECKED OUT TO: " + winner + "\n")) << history("a.c");
  EXPECT_TRUE(has(info("a.c"), "CHECKED_OUT\t1\n"));
}

// A check-in whose client is killed as it waits for the server's answer
// is recorded all the same once the server reads the update it sent. A
// caller who read the records before that and checks in a further change
// is told the file is not checked out, and the command fails: nothing of
// the second change is stored and the work file stays as it was.
TEST_F(QuarnCheckout, CheckInAgainAfterAKilledOneLandedFails)
{
  introduce("a.c", "one\n");
  RunResult co = quarn({"-c", "co", "-f", "a.c", "-g", "G", "-t", "edit"});
  ASSERT_EQ(co.status, 0) << co.err;
  // The before-script holds the check-in until the server is stopped.
  const std::string ready = rig_.u.root() + "/ready", go = rig_.u.root() + "/go";
  actions("CHECKIN.APPLY\t" +
          script("hold.sh", "touch " + ready + "\ni=0\nwhile [ ! -e " + go +
                                " ] && [ $i -lt 3000 ]; do sleep 0.01; i=$((i+1)); done\n") +
          "\t\n");
  write_file(work_ + "/a.c", "one\ntwo\n");
  Process first({bin("quarn"), "-c", "ci", "-f", "a.c", "-g", "G", "-t", "landed"}, env_, work_);
  ASSERT_TRUE(first.start());
  ASSERT_TRUE(wait_until([&] { return file_exists(ready); })) << first.err();
  const pid_t server = rig_.server().pid();
  ASSERT_EQ(kill(server, SIGSTOP), 0);
  struct resume {
    pid_t pid;
    ~resume() { kill(pid, SIGCONT); }
  } resume_server{server};
  write_file(go, "");
  // The daemon stores the delta; the client removes the work file once the
  // daemon has answered, sends the update to the stopped server and waits.
  ASSERT_TRUE(wait_until([&] { return !file_exists(work_ + "/a.c") && process_state(first.pid()) == 'S'; }, 20000,
                         1))
      << first.err();
  ASSERT_EQ(kill(first.pid(), SIGKILL), 0);
  ASSERT_TRUE(first.wait());
  EXPECT_TRUE(has(info("a.c"), "CHECKED_OUT\t1\n")) << info("a.c");
  ASSERT_EQ(kill(server, SIGCONT), 0);
  ASSERT_TRUE(wait_until([&] { return has(info("a.c"), "CHECKED_OUT\t0\n"); })) << info("a.c")
                                                                                   << rig_.server().err();
  EXPECT_TRUE(has(history("a.c"), "##TITLE:  landed\n")) << history("a.c");
  EXPECT_EQ(prs("a.c"), "1.2\n");
  actions("");

  write_file(work_ + "/a.c", "one\ntwo\nthree\n", 0644);
  RunResult again = quarn({"-c", "ci", "-f", "a.c", "-g", "G", "-t", "again"});
  EXPECT_EQ(again.status, 1);
  EXPECT_TRUE(starts(again.err, "Sorry, it is not currently checked out.\n")) << again.err;
  EXPECT_EQ(read_file(work_ + "/a.c"), "one\ntwo\nthree\n");
  EXPECT_EQ(prs("a.c"), "1.2\n");
  EXPECT_EQ(run({"sccs", "get", "-p", g_ + "/Archive/SCCS/s.a.c"}, Env()).out, "one\ntwo\n");
  EXPECT_FALSE(has(history("a.c"), "##TITLE:  again\n")) << history("a.c");
  const std::string i = info("a.c");
  EXPECT_TRUE(has(i, "LATEST_VERSION\t1.2\n")) << i;
  EXPECT_TRUE(has(i, "CHECKED_OUT\t0\n")) << i;
  EXPECT_FALSE(file_exists(g_ + "/Archive/SCCS/p.a.c"));
}

// A check-in whose client is killed while its daemon stores the delta: the
// next reservation of the item waits until that job has ended, then takes
// its delta (which no record holds) out again, and the check-in made under
// it is stored on the version the records hold.
TEST_F(QuarnCheckout, ReservationAfterAClientKilledInItsDeltaWaitsForTheDaemon)
{
  introduce("a.c", "one\n");
  RunResult co = quarn({"-c", "co", "-f", "a.c", "-g", "G", "-t", "edit"});
  ASSERT_EQ(co.status, 0) << co.err;
  // The store tool holds a check-in's delta, while the hold file is there,
  // until the go file comes.
  const std::string root = rig_.u.root(), hold = root + "/hold", reached = root + "/reached", go = root + "/go";
  const std::string tool = rig_.u.home + "/bin/qn_sccs";
  ASSERT_EQ(unlink(tool.c_str()), 0);
  write_file(tool,
             "#!/bin/sh\n"
             "for a in \"$@\"; do\n"
             "  if [ \"$a\" = ci ] && [ -e " + hold + " ]; then\n"
             "    touch " + reached + "\n"
             "    i=0\n"
             "    while [ ! -e " + go + " ] && [ $i -lt 6000 ]; do sleep 0.01; i=$((i+1)); done\n"
             "  fi\n"
             "done\n"
             "exec " + bin("qn_sccs") + " \"$@\"\n",
             0755);
  write_file(hold, "");
  write_file(work_ + "/a.c", "one\nlost\n");
  Process first({bin("quarn"), "-c", "ci", "-f", "a.c", "-g", "G", "-t", "lost"}, env_, work_);
  ASSERT_TRUE(first.start());
  ASSERT_TRUE(wait_until([&] { return file_exists(reached); }, 30000)) << first.err();
  ASSERT_EQ(kill(first.pid(), SIGKILL), 0);
  ASSERT_TRUE(first.wait());
  unlink(hold.c_str());

  write_file(work_ + "/a.c", "one\nkept\n", 0644);
  Process second({bin("quarn"), "-c", "ci", "-f", "a.c", "-g", "G", "-t", "kept"}, env_, work_);
  ASSERT_TRUE(second.start());
  const char waiting[] = "waiting for a daemon's job on the archive to end";
  EXPECT_TRUE(wait_until([&] { return has(rig_.server().err(), waiting) || !second.running(); }, 30000));
  EXPECT_TRUE(has(rig_.server().err(), waiting)) << second.err();
  write_file(go, "");
  ASSERT_TRUE(second.wait(60000));
  EXPECT_EQ(second.exit_status(), 0) << second.err() << rig_.server().err();

  const std::string err = rig_.server().err();
  EXPECT_TRUE(has(err, "removed the delta 1.2 that no record holds")) << err;
  EXPECT_LT(err.find(waiting), err.find("removed the delta 1.2")) << err;
  EXPECT_EQ(prs("a.c"), "1.2\n");
  EXPECT_EQ(run({"sccs", "get", "-p", g_ + "/Archive/SCCS/s.a.c"}, Env()).out, "one\nkept\n");
  EXPECT_EQ(run({"sccs", "val", g_ + "/Archive/SCCS/s.a.c"}, Env()).status, 0);
  EXPECT_FALSE(file_exists(g_ + "/Archive/SCCS/p.a.c"));
  const std::string i = info("a.c");
  EXPECT_TRUE(has(i, "LATEST_VERSION\t1.2\n")) << i;
  EXPECT_TRUE(has(i, "CHECKED_OUT\t0\n")) << i;
  const std::string h = history("a.c");
  EXPECT_TRUE(has(h, "##TITLE:  kept\n")) << h;
  EXPECT_FALSE(has(h, "##TITLE:  lost\n")) << h;
}

// The check-out and check-in scripts with their arguments, a before-script
// that cancels (the reservation is given back), and the related issues of
// a check-out going with its undoing.
TEST_F(QuarnCheckout, ScriptsAndIssues)
{
  introduce("a.c", "x\n");
  write_file(rig_.universe + "/DOMAIN_01/++ISSUES++/Info/I...-.12", "LATEST_VERSION\t1.1\n");
  const std::string log = rig_.u.root() + "/scripts.log";
  const std::string rec = script("rec.sh", "printf '%s|' \"$QUARN_ACTION\" \"$@\" >> " + log + "; echo >> " + log +
                                               "\n[ -e " + rig_.u.root() + "/stop ] && exit 5\nexit 0\n");
  actions("CHECKOUT.APPLY\t" + rec + "\t" + rec + "\nCHECKIN.APPLY\t" + rec + "\t" + rec + "\nUNCHECKOUT\t" + rec +
          "\t" + rec + "\n");

  write_file(rig_.u.root() + "/stop", "");
  RunResult stopped = quarn({"-c", "co", "-f", "a.c", "-g", "G", "-t", "t"});
  EXPECT_EQ(stopped.status, 5);
  EXPECT_FALSE(file_exists(work_ + "/a.c"));
  EXPECT_TRUE(has(info("a.c"), "CHECKED_OUT\t0\n"));
  unlink((rig_.u.root() + "/stop").c_str());
  unlink(log.c_str());

  RunResult co = quarn({"-c", "co", "-f", "a.c", "-g", "G", "-t", "t", "-i", "12"});
  ASSERT_EQ(co.status, 0) << co.err;
  EXPECT_EQ(read_file(log), "CHECKOUT_BEFORE|a.c|1.1|" + work_ + "/a.c|\nCHECKOUT_AFTER|a.c|1.1|" + work_ + "|\n");
  EXPECT_TRUE(has(history("a.c"), "##ISSUE:\tI...-.12    ++ISSUES++\n")) << history("a.c");

  unlink(log.c_str());
  RunResult un = quarn({"-c", "un_co", "-f", "a.c", "-g", "G"});
  ASSERT_EQ(un.status, 0) << un.err;
  EXPECT_EQ(read_file(log), "UNCHECKOUT_BEFORE|a.c|1.2|0|\nUNCHECKOUT_AFTER|a.c|1.1|N/A|0|\n");
  const std::string h = history("a.c");
  const size_t undo = h.find("UN-CHECK-OUT\t");
  ASSERT_NE(undo, std::string::npos) << h;
  EXPECT_TRUE(has(h.substr(undo), "##ISSUE:\tI...-.12    ++ISSUES++\n")) << h;

  RunResult co2 = quarn({"-c", "co", "-f", "a.c", "-g", "G", "-t", "t", "-o"});
  ASSERT_EQ(co2.status, 0) << co2.err;
  write_file(work_ + "/a.c", "y\n");
  unlink(log.c_str());
  RunResult ci = quarn({"-c", "ci", "-f", "a.c", "-g", "G", "-t", "t"});
  ASSERT_EQ(ci.status, 0) << ci.err;
  EXPECT_EQ(read_file(log), "CHECKIN_BEFORE|a.c|1.1|" + work_ + "/a.c|0|\nCHECKIN_AFTER|a.c|1.2|" + work_ + "|0|\n");
}

// Inputs the work-file checks refuse: nothing is reserved, so a later
// command goes through at once.
TEST_F(QuarnCheckout, WorkFileRefusals)
{
  introduce("a.c", "x\n");
  RunResult nodir = quarn({"-c", "co", "-f", "a.c", "-g", "G", "-t", "t", "-d", "nodir"});
  EXPECT_EQ(nodir.status, 1);
  EXPECT_EQ(nodir.err.rfind("Invalid directory specified.\n", 0), 0u) << nodir.err;

  RunResult co = quarn({"-c", "co", "-f", "a.c", "-g", "G", "-t", "t"});
  ASSERT_EQ(co.status, 0) << co.err;
  unlink((work_ + "/a.c").c_str());
  RunResult missing = quarn({"-c", "ci", "-f", "a.c", "-g", "G", "-t", "t"});
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.err.rfind("I found some errors with your inputs.\nSelected file(s) not found in directory.\n", 0),
            0u)
      << missing.err;

  plant("a.c", "jane", nullptr);
  write_file(work_ + "/a.c", "mine\n");
  RunResult other = quarn({"-c", "ci", "-f", "a.c", "-g", "G", "-t", "t"});
  EXPECT_EQ(other.status, 1);
  EXPECT_EQ(other.err.rfind("I found some errors with your inputs.\nYou don't own all of the files selected.\n", 0), 0u)
      << other.err;
  EXPECT_EQ(prs("a.c"), "1.1\n");
  EXPECT_EQ(read_file(work_ + "/a.c"), "mine\n");
}

// A check-out or check-in that the server refused did nothing and ends with
// a failure after its reason: the item is held by another connection, or a
// file of its record cannot be written.
TEST_F(QuarnCheckout, RefusedReservationsEndNonZero)
{
  introduce("a.c", "x\n");
  const std::string history_file = g_ + "/History/a.c";
  struct Row {
    const char *name;
    std::function<void()> refuse, allow;
    std::string reason;
  } const rows[] = {
      {"held by another connection", [&] { hold("a.c"); }, [&] { give_back(); },
       "The file is locked by the server.\n"},
      {"History not writable", [&] { chmod(history_file.c_str(), 0444); },
       [&] { chmod(history_file.c_str(), 0644); }, "   Unable to write History file for a.c\n"},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    row.refuse();
    RunResult co = quarn({"-c", "co", "-f", "a.c", "-g", "G", "-t", "refused"});
    EXPECT_NE(co.status, 0);
    EXPECT_TRUE(has(co.err, row.reason)) << co.err;
    EXPECT_FALSE(file_exists(work_ + "/a.c"));
    EXPECT_TRUE(has(info("a.c"), "CHECKED_OUT\t0\n"));
    EXPECT_FALSE(has(history("a.c"), "##TITLE:  refused\n"));
    row.allow();

    RunResult co2 = quarn({"-c", "co", "-f", "a.c", "-g", "G", "-t", "taken"});
    ASSERT_EQ(co2.status, 0) << co2.err;
    write_file(work_ + "/a.c", std::string("x\n") + row.name + "\n");
    row.refuse();
    RunResult ci = quarn({"-c", "ci", "-f", "a.c", "-g", "G", "-t", "refused in"});
    EXPECT_NE(ci.status, 0);
    EXPECT_TRUE(has(ci.err, row.reason)) << ci.err;
    EXPECT_TRUE(has(info("a.c"), "CHECKED_OUT\t1\n"));
    row.allow();
    RunResult ci2 = quarn({"-c", "ci", "-f", "a.c", "-g", "G", "-t", "given"});
    ASSERT_EQ(ci2.status, 0) << ci2.err;
  }
  EXPECT_EQ(prs("a.c"), "1.3\n");
}

// A fresh universe may hold a folder in Info but not yet in History: the
// server makes it, with the bits of its area, when it writes the first
// record there.
TEST_F(QuarnCheckout, MissingRecordFolderIsMadeOnFirstWrite)
{
  make_dirs(g_ + "/Info/src");
  ASSERT_FALSE(file_exists(g_ + "/History/src"));
  chmod((g_ + "/History").c_str(), 0750);
  write_file(work_ + "/main.c", "int main;\n", 0644);
  RunResult in = quarn({"-c", "intro", "-f", "main.c", "-d", "src", "-g", "G"});
  ASSERT_EQ(in.status, 0) << in.err;
  EXPECT_TRUE(has(history("src/main.c"), "INTRODUCE\t"));
  struct stat st;
  ASSERT_EQ(stat((g_ + "/History/src").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0750u);
  RunResult co = quarn({"-c", "co", "-f", "src/main.c", "-g", "G", "-t", "first"});
  EXPECT_EQ(co.status, 0) << co.err;
  EXPECT_TRUE(has(history("src/main.c"), "##TITLE:  first\n"));
}

#ifdef QN_KILL_AT_CALL
// An introduction whose completion the server never acknowledged (it was
// killed as it put the item's Info file in place) ends with a failure and
// keeps the work file; the archive it left holds no record and goes when
// the name is introduced again, which then works as the first one would
// have, from the same work file.
TEST_F(QuarnCheckout, UnacknowledgedIntroductionFailsAndItsArchiveGoes)
{
  rig_.stop_server();
  const char *asan = getenv("ASAN_OPTIONS");
  rig_.env.set("LD_PRELOAD", QN_KILL_AT_CALL)
      .set("ASAN_OPTIONS", std::string(asan != nullptr ? asan : "") + (asan != nullptr ? ":" : "") +
                               "verify_asan_link_order=0")
      .set("QN_CRASH_PROGRAM", "qn_server")
      .set("QN_CRASH_DIR", g_ + "/Info")
      .set("QN_CRASH_AT", "rename:1");
  ASSERT_TRUE(rig_.start_server()) << rig_.server().err();
  env_ = rig_.env;
  write_file(work_ + "/a.c", "first try\n", 0644);
  RunResult lost = quarn({"-c", "intro", "-f", "a.c", "-g", "G"});
  EXPECT_NE(lost.status, 0);
  EXPECT_TRUE(has(lost.err, "Error in ret from: qn_intro_complete()\n")) << lost.err;
  EXPECT_TRUE(has(lost.err, "Error in intro of a.c.\n")) << lost.err;
  ASSERT_TRUE(rig_.server().wait(20000));
  EXPECT_EQ(rig_.server().term_signal(), SIGKILL);
  EXPECT_FALSE(file_exists(g_ + "/Info/a.c"));
  EXPECT_EQ(prs("a.c"), "1.1\n");
  EXPECT_EQ(read_file(work_ + "/a.c"), "first try\n");

  for (const char *var : {"LD_PRELOAD", "QN_CRASH_PROGRAM", "QN_CRASH_DIR", "QN_CRASH_AT"})
    rig_.env.unset(var);
  rig_.stop_server();
  ASSERT_TRUE(rig_.start_server()) << rig_.server().err();
  env_ = rig_.env;
  RunResult again = quarn({"-c", "intro", "-f", "a.c", "-g", "G"});
  ASSERT_EQ(again.status, 0) << again.err << rig_.server().err();
  EXPECT_TRUE(has(rig_.server().err(), "Archive of 'a.c' in group 'G' brought back to its record (no record): "
                                       "settle: " + g_ + "/Archive/SCCS/s.a.c: removed the archive that no record holds"))
      << rig_.server().err();
  EXPECT_EQ(prs("a.c"), "1.1\n");
  RunResult got = run({"sccs", "get", "-p", g_ + "/Archive/SCCS/s.a.c"}, Env());
  EXPECT_EQ(got.out, "first try\n");
  EXPECT_FALSE(file_exists(work_ + "/a.c"));
  EXPECT_EQ(run({"sccs", "val", g_ + "/Archive/SCCS/s.a.c"}, Env()).status, 0);
  EXPECT_TRUE(has(info("a.c"), "LATEST_VERSION\t1.1\n"));
}

// A check-in whose record the server wrote only in part (killed as it put
// the Info file in place, after the History entry) fails, and leaves its
// delta in the archive while Info holds the check-out. The next check-in
// of a further change, with the server back, takes the unrecorded delta
// out and stores its own change with its record.
TEST_F(QuarnCheckout, CheckInAfterOneCutOffBeforeItsInfoIsStored)
{
  introduce("a.c", "one\n");
  RunResult co = quarn({"-c", "co", "-f", "a.c", "-g", "G", "-t", "edit"});
  ASSERT_EQ(co.status, 0) << co.err;
  rig_.stop_server();
  const char *asan = getenv("ASAN_OPTIONS");
  rig_.env.set("LD_PRELOAD", QN_KILL_AT_CALL)
      .set("ASAN_OPTIONS", std::string(asan != nullptr ? asan : "") + (asan != nullptr ? ":" : "") +
                               "verify_asan_link_order=0")
      .set("QN_CRASH_PROGRAM", "qn_server")
      .set("QN_CRASH_DIR", g_ + "/Info")
      .set("QN_CRASH_AT", "rename:1");
  ASSERT_TRUE(rig_.start_server()) << rig_.server().err();
  env_ = rig_.env;
  write_file(work_ + "/a.c", "one\ntwo\n");
  RunResult cut = quarn({"-c", "ci", "-f", "a.c", "-g", "G", "-t", "cut off"});
  EXPECT_NE(cut.status, 0) << cut.err;
  ASSERT_TRUE(rig_.server().wait(20000));
  EXPECT_EQ(rig_.server().term_signal(), SIGKILL);
  EXPECT_TRUE(has(history("a.c"), "##TITLE:  cut off\n")) << history("a.c");
  EXPECT_TRUE(has(info("a.c"), "CHECKED_OUT\t1\n")) << info("a.c");
  EXPECT_TRUE(has(info("a.c"), "LATEST_VERSION\t1.1\n")) << info("a.c");
  EXPECT_EQ(prs("a.c"), "1.2\n");

  for (const char *var : {"LD_PRELOAD", "QN_CRASH_PROGRAM", "QN_CRASH_DIR", "QN_CRASH_AT"})
    rig_.env.unset(var);
  rig_.stop_server();
  ASSERT_TRUE(rig_.start_server()) << rig_.server().err();
  env_ = rig_.env;
  write_file(work_ + "/a.c", "one\ntwo\nthree\n", 0644);
  RunResult ci = quarn({"-c", "ci", "-f", "a.c", "-g", "G", "-t", "stored"});
  ASSERT_EQ(ci.status, 0) << ci.err << rig_.server().err();
  EXPECT_TRUE(has(rig_.server().err(), "removed the delta 1.2 that no record holds")) << rig_.server().err();
  const std::string s = g_ + "/Archive/SCCS/s.a.c";
  EXPECT_EQ(prs("a.c"), "1.2\n");
  EXPECT_EQ(run({"sccs", "get", "-p", s}, Env()).out, "one\ntwo\nthree\n");
  EXPECT_EQ(run({"sccs", "val", s}, Env()).status, 0);
  EXPECT_FALSE(file_exists(g_ + "/Archive/SCCS/p.a.c"));
  const std::string i = info("a.c");
  EXPECT_TRUE(has(i, "LATEST_VERSION\t1.2\n")) << i;
  EXPECT_TRUE(has(i, "CHECKED_OUT\t0\n")) << i;
  EXPECT_TRUE(has(history("a.c"), "##TITLE:  stored\n")) << history("a.c");
}
#endif

// Names that look like options or hold a blank reach the store tool and
// CSSC as names: each is introduced, checked out and in, and its archive
// passes val. A path typed with a folder is named by its last part, and
// the user is told so.
TEST_F(QuarnCheckout, NamesLikeOptionsAndWithBlanks)
{
  struct Row {
    std::string typed, name;
  } const rows[] = {{"--help", "--help"}, {"./-x", "-x"}, {"a b", "a b"}};
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    write_file(work_ + "/" + row.name, "one\n", 0644);
    RunResult in = quarn({"-c", "intro", "-f", row.typed, "-g", "G"});
    ASSERT_EQ(in.status, 0) << in.err;
    EXPECT_EQ(in.out, row.typed == row.name ? "" : "The file " + row.typed + " is introduced as " + row.name + ".\n");
    RunResult co = quarn({"-c", "co", "-f", row.name, "-g", "G", "-t", "edit"});
    ASSERT_EQ(co.status, 0) << co.err;
    write_file(work_ + "/" + row.name, "one\ntwo\n");
    RunResult ci = quarn({"-c", "ci", "-f", row.name, "-g", "G", "-t", "edited"});
    ASSERT_EQ(ci.status, 0) << ci.err;
    const std::string s = g_ + "/Archive/SCCS/s." + row.name;
    EXPECT_EQ(run({"sccs", "val", s}, Env()).status, 0);
    EXPECT_EQ(run({"sccs", "get", "-p", s}, Env()).out, "one\ntwo\n");
    EXPECT_TRUE(has(info(row.name), "LATEST_VERSION\t1.2\n"));
    EXPECT_FALSE(file_exists(g_ + "/Archive/SCCS/x." + row.name));
    EXPECT_FALSE(file_exists(g_ + "/Archive/SCCS/p." + row.name));
  }
}
