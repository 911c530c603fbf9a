// qn_sccs keeps the text of the last get without keywords and serves the
// same version of the unchanged s-file again without CSSC: the kept text is
// proven to be used by taking CSSC's get away, and never to outlive a change
// of its s-file.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "qn_test_support.h"

using namespace qntest;
namespace fs = std::filesystem;

namespace {

class TextCache : public ::testing::Test {
 protected:
  TextCache() : d_("qntextcache"), nocssc_("qnnocssc")
  {
    archive = d_.file("Archive");
    work = d_.file("work");
    tmp = d_.file("tmp");
    make_dirs(archive + "/SCCS");
    make_dirs(work);
    make_dirs(tmp);
    env.set("QUARN_TMP", tmp);
    // Every CSSC program but get.
    for (const char *p : {"admin", "delta", "prs", "sact", "unget", "val"})
      fs::create_symlink(cssc_dir() + "/" + p, nocssc_.file(p));
    without_get = env;
    without_get.set("QUARN_CSSC_DIR", nocssc_.path());
  }
  RunResult tool(const std::vector<std::string> &args, const Env &e)
  {
    std::vector<std::string> argv{bin("qn_sccs"), "-d", archive};
    argv.insert(argv.end(), args.begin(), args.end());
    return run(argv, e, 60000, "", work);
  }
  RunResult get(const std::string &rev, const std::string &out, const Env &e, bool keywords = false)
  {
    std::vector<std::string> args{"-p", "src", "-r", rev, "-n", work + "/" + out};
    if (!keywords)
      args.push_back("-k");
    args.insert(args.end(), {"get", "a.c"});
    return tool(args, e);
  }
  void check_in(const std::string &text)
  {
    RunResult co = tool({"-p", "src", "co", "a.c"}, env);
    ASSERT_EQ(co.status, 0) << co.out << co.err;
    fs::permissions(work + "/a.c", fs::perms::owner_write, fs::perm_options::add);
    write_file(work + "/a.c", text);
    RunResult ci = tool({"-p", "src", "-t", "next", "ci", "a.c"}, env);
    ASSERT_EQ(ci.status, 0) << ci.out << ci.err;
  }
  std::vector<std::string> kept() const
  {
    std::vector<std::string> names;
    if (fs::exists(tmp + "/QN_TEXT_CACHE"))
      for (const auto &e : fs::directory_iterator(tmp + "/QN_TEXT_CACHE"))
        names.push_back(e.path().string());
    return names;
  }

  TempDir d_, nocssc_;
  std::string archive, work, tmp;
  Env env, without_get;
};

TEST_F(TextCache, SameVersionIsServedAgainWithTheSameTextModeAndOutput)
{
  write_file(work + "/a.c", "one %I%\ntwo\n");
  ASSERT_EQ(tool({"-p", "src", "enter", "a.c"}, env).status, 0);

  RunResult first = get("1.1", "first", env);
  ASSERT_EQ(first.status, 0) << first.out << first.err;
  ASSERT_EQ(kept().size(), 1u);
  struct stat st;
  ASSERT_EQ(stat(kept()[0].c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(stat((tmp + "/QN_TEXT_CACHE").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  RunResult again = get("1.1", "again", without_get);
  ASSERT_EQ(again.status, 0) << again.out << again.err;
  EXPECT_EQ(read_file(work + "/again"), "one %I%\ntwo\n");
  EXPECT_EQ(read_file(work + "/again"), read_file(work + "/first"));
  EXPECT_EQ(again.out, first.out);
  struct stat a, b;
  ASSERT_EQ(stat((work + "/first").c_str(), &a), 0);
  ASSERT_EQ(stat((work + "/again").c_str(), &b), 0);
  EXPECT_EQ(a.st_mode & 07777, b.st_mode & 07777);

  // An existing destination is replaced, as a get replaces it.
  write_file(work + "/again", "old\n");
  EXPECT_EQ(get("1.1", "again", without_get).status, 0);
  EXPECT_EQ(read_file(work + "/again"), "one %I%\ntwo\n");
}

// What is kept never stands for another version, a changed s-file, a get
// with keywords or a text somebody else could have written.
TEST_F(TextCache, KeptTextIsNotServedWhereItMightBeWrong)
{
  write_file(work + "/a.c", "one\n");
  ASSERT_EQ(tool({"-p", "src", "enter", "a.c"}, env).status, 0);
  ASSERT_EQ(get("1.1", "v1", env).status, 0);
  ASSERT_EQ(kept().size(), 1u);
  const std::string entry = kept()[0];

  EXPECT_NE(get("1.2", "x", without_get).status, 0) << "another version";
  EXPECT_NE(get("1.1", "x", without_get, true).status, 0) << "a get with keywords";

  check_in("one\nand two\n");
  EXPECT_NE(get("1.1", "x", without_get).status, 0) << "the s-file changed";
  RunResult v1 = get("1.1", "v1b", env);
  ASSERT_EQ(v1.status, 0) << v1.err;
  EXPECT_EQ(read_file(work + "/v1b"), "one\n");
  RunResult v2 = get("1.2", "v2", env);
  ASSERT_EQ(v2.status, 0) << v2.err;
  EXPECT_EQ(read_file(work + "/v2"), "one\nand two\n");
  EXPECT_EQ(get("1.2", "v2b", without_get).status, 0);
  EXPECT_EQ(read_file(work + "/v2b"), "one\nand two\n");

  // Writable by others, or a link: not ours to trust.
  chmod(entry.c_str(), 0622);
  EXPECT_NE(get("1.2", "x", without_get).status, 0);
  chmod(entry.c_str(), 0600);
  fs::rename(entry, entry + ".real");
  fs::create_symlink(entry + ".real", entry);
  EXPECT_NE(get("1.2", "x", without_get).status, 0);
  fs::remove(entry);
  fs::rename(entry + ".real", entry);
  chmod((tmp + "/QN_TEXT_CACHE").c_str(), 0777);
  EXPECT_NE(get("1.2", "x", without_get).status, 0);
  chmod((tmp + "/QN_TEXT_CACHE").c_str(), 0700);
  EXPECT_EQ(get("1.2", "x", without_get).status, 0);

  // A damaged header, a cut text or a text whose bytes changed (as a crash
  // can leave a text that never reached the disk whole) is not served.
  std::string whole = read_file(entry);
  write_file(entry, "qn_sccs text 2\ngarbage\n", 0600);
  EXPECT_NE(get("1.2", "x", without_get).status, 0);
  write_file(entry, whole.substr(0, whole.size() - 3), 0600);
  EXPECT_NE(get("1.2", "cut", without_get).status, 0);
  EXPECT_FALSE(file_exists(work + "/cut"));
  std::string torn = whole;
  torn[torn.size() - 4] = torn[torn.size() - 4] == 'x' ? 'y' : 'x';
  write_file(entry, torn, 0600);
  EXPECT_NE(get("1.2", "torn", without_get).status, 0);
  EXPECT_FALSE(file_exists(work + "/torn"));
  write_file(entry, whole, 0600);
  EXPECT_EQ(get("1.2", "whole", without_get).status, 0);
  EXPECT_EQ(read_file(work + "/whole"), "one\nand two\n");
}

// Without a usable QUARN_TMP nothing is kept and every get runs CSSC.
TEST_F(TextCache, NothingIsKeptWithoutATemporaryDirectory)
{
  write_file(work + "/a.c", "one\n");
  ASSERT_EQ(tool({"-p", "src", "enter", "a.c"}, env).status, 0);
  Env plain;
  ASSERT_EQ(get("1.1", "v1", plain).status, 0);
  EXPECT_TRUE(kept().empty());
  Env relative;
  relative.set("QUARN_TMP", "tmp");
  ASSERT_EQ(get("1.1", "v1", relative).status, 0);
  EXPECT_TRUE(kept().empty());
}

} // namespace

namespace {

class EditReuse : public TextCache {
 protected:
  RunResult co(const Env &e) { return tool({"-p", "src", "-r", "1.1", "co", "a.c"}, e); }
  std::string sact() const
  {
    RunResult r = run({cssc_dir() + "/sact", archive + "/SCCS/src/s.a.c"}, Env(), 60000, "", work);
    return r.out;
  }
};

// A check-out's edit record, met again by the check-in's get -e of the same
// s-file, is kept and the text comes from what the check-out's get -e wrote;
// CSSC's delta then takes that record as its own.
TEST_F(EditReuse, CheckInFindsTheCheckOutsRecordAndText)
{
  write_file(work + "/a.c", "one\ntwo\n");
  ASSERT_EQ(tool({"-p", "src", "enter", "a.c"}, env).status, 0);
  RunResult first = co(env);
  ASSERT_EQ(first.status, 0) << first.out << first.err;
  const std::string record = sact();
  ASSERT_EQ(record.find("1.1 1.2 "), 0u) << record;

  fs::remove(work + "/a.c");
  RunResult again = co(without_get);
  ASSERT_EQ(again.status, 0) << again.out << again.err;
  EXPECT_EQ(again.out, first.out);
  EXPECT_NE(again.out.find("new delta 1.2"), std::string::npos) << again.out;
  EXPECT_EQ(read_file(work + "/a.c"), "one\ntwo\n");
  EXPECT_EQ(sact(), record) << "the record is the check-out's own";

  fs::permissions(work + "/a.c", fs::perms::owner_write, fs::perm_options::add);
  write_file(work + "/a.c", "one\ntwo\nthree\n");
  RunResult ci = tool({"-p", "src", "-t", "next", "ci", "a.c"}, env);
  ASSERT_EQ(ci.status, 0) << ci.out << ci.err;
  EXPECT_EQ(sact(), "");
  ASSERT_EQ(get("1.2", "v2", env).status, 0);
  EXPECT_EQ(read_file(work + "/v2"), "one\ntwo\nthree\n");
}

// Another user's record, a record and a text of different gets, or an
// s-file changed since: the record is cleared and get -e runs as before.
TEST_F(EditReuse, OnlyTheRecordOfTheKeptGetIsKept)
{
  write_file(work + "/a.c", "one\n");
  ASSERT_EQ(tool({"-p", "src", "enter", "a.c"}, env).status, 0);
  ASSERT_EQ(co(env).status, 0);
  const std::string pfile = archive + "/SCCS/src/p.a.c";
  const std::string own = read_file(pfile);

  // The same versions recorded for somebody else.
  write_file(pfile, "1.1 1.2 someone_else 26/01/02 03:04:05\n");
  RunResult cleared = co(without_get);
  EXPECT_NE(cleared.status, 0);
  EXPECT_NE(cleared.err.find("cleared the stale edit of 1.1 (new delta 1.2)"), std::string::npos) << cleared.err;
  ASSERT_EQ(co(env).status, 0);
  EXPECT_EQ(sact().find("someone_else"), std::string::npos);

  // A plain get's text stands for no edit record, nor a record for a plain get.
  ASSERT_EQ(get("1.1", "plain", env).status, 0);
  EXPECT_NE(co(without_get).status, 0);
  ASSERT_EQ(co(env).status, 0);
  EXPECT_NE(get("1.1", "plain2", without_get).status, 0);

  // Two records of the version: CSSC's own rules decide.
  std::string two = read_file(pfile);
  write_file(pfile, two + two);
  EXPECT_NE(co(without_get).status, 0);
  write_file(pfile, two);
  EXPECT_EQ(co(without_get).status, 0);

  // The s-file changed since the check-out: nothing is kept.
  fs::permissions(work + "/a.c", fs::perms::owner_write, fs::perm_options::add);
  write_file(work + "/a.c", "one\nmore\n");
  ASSERT_EQ(tool({"-p", "src", "-t", "next", "ci", "a.c"}, env).status, 0);
  ASSERT_EQ(tool({"-p", "src", "-r", "1.2", "co", "a.c"}, env).status, 0);
  ASSERT_EQ(tool({"-p", "src", "-r", "1.2", "un_co", "a.c"}, env).status, 0);
  write_file(pfile, "1.1 1.3 " + own.substr(own.find(' ', own.find(' ') + 1) + 1));
  EXPECT_NE(co(without_get).status, 0);
}

} // namespace
