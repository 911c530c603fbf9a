// qn_sccs in its serving mode: several layout commands on one standard
// input, each answered with the exit status it has when run on its own and
// its output appended to the file its request names.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "qn_test_support.h"

using namespace qntest;
namespace fs = std::filesystem;

namespace {

// One request: the output file, the count and the arguments, NUL-ended.
std::string request(const std::string &out, const std::vector<std::string> &args)
{
  std::string r = out + '\0' + std::to_string(args.size()) + '\0';
  for (const std::string &a : args)
    r += a + '\0';
  return r;
}

class Serve : public ::testing::Test {
 protected:
  void SetUp() override
  {
    archive = t.file("group/Archive");
    store = archive + "/SCCS";
    deleted = t.file("group/Archive/Delete/Archive/SCCS/src");
    for (const std::string &d : {store + "/src", deleted})
      make_dirs(d);
    log = t.file("log");
    write_file(log, "");
    // Not real SCCS files: the layout commands only move them.
    write_file(store + "/src/s.a.c", "s-file of a.c\n");
    write_file(store + "/src/p.a.c", "edit record of a.c\n");
    write_file(store + "/src/s.b.c", "s-file of b.c\n");
  }
  RunResult serve(const std::string &input) const { return run({bin("qn_sccs"), "serve"}, Env(), 60000, input); }
  std::vector<std::string> mv(const std::string &name, const std::string &dest) const
  {
    return {"-d", archive, "-p", "src", "-n", deleted + "/" + dest, "mv", name};
  }
  TempDir t;
  std::string archive, store, deleted, log;
};

TEST_F(Serve, CommandsRunInTurnWithTheirOwnStatusAndOutput)
{
  const std::string other_log = t.file("other log");
  write_file(other_log, "before\n");
  RunResult r = serve(request(log, mv("a.c", "a.c.7")) + request(log, mv("gone.c", "gone.c.7")) +
                      request(other_log, {"-d", archive, "-n", deleted + "/x", "get", "b.c"}) +
                      request(other_log, mv("b.c", "b.c.7")));
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "qn_sccs serve 1\n0\n1\n1\n0\n");
  EXPECT_EQ(read_file(deleted + "/s.a.c.7"), "s-file of a.c\n");
  EXPECT_EQ(read_file(deleted + "/p.a.c.7"), "edit record of a.c\n");
  EXPECT_EQ(read_file(deleted + "/s.b.c.7"), "s-file of b.c\n");
  EXPECT_FALSE(fs::exists(store + "/src/s.a.c"));
  EXPECT_FALSE(fs::exists(store + "/src/p.a.c"));
  EXPECT_FALSE(fs::exists(store + "/src/s.b.c"));

  // The failure says what the same command says when run on its own.
  RunResult alone = run({bin("qn_sccs"), "-d", archive, "-p", "src", "-n", deleted + "/gone.c.7", "mv", "gone.c"},
                        Env());
  EXPECT_EQ(alone.status, 1);
  EXPECT_EQ(read_file(log), alone.out + alone.err);
  EXPECT_EQ(read_file(other_log), "before\nqn_sccs: sub-command 'get' is not served; run it on its own\n");
}

TEST_F(Serve, BrokenRequestEndsTheToolAfterWhatCameBefore)
{
  const struct {
    const char *name;
    std::string tail;
  } rows[] = {
      {"count not a number", log + '\0' + "two" + '\0' + "mv" + '\0' + "b.c" + '\0'},
      {"no arguments", log + '\0' + "0" + '\0'},
      {"cut short", log + '\0' + "8" + '\0' + "-d" + '\0'},
      {"no file and count", std::string("x")},
  };
  for (const auto &row : rows) {
    RunResult r = serve(request(log, {"-d", archive, "rmdir", "nothing"}) + row.tail);
    EXPECT_EQ(r.status, 1) << row.name;
    EXPECT_EQ(r.out, "qn_sccs serve 1\n1\n") << row.name;
  }
  EXPECT_EQ(read_file(store + "/src/s.b.c"), "s-file of b.c\n");
}

TEST_F(Serve, OutputFileIsNeverMadeOrFollowed)
{
  const std::string link = t.file("link");
  fs::create_symlink(log, link);
  RunResult r = serve(request(t.file("missing"), mv("gone.c", "g")) + request(link, mv("gone.c", "g")));
  EXPECT_EQ(r.out, "qn_sccs serve 1\n1\n1\n");
  EXPECT_FALSE(fs::exists(t.file("missing")));
  EXPECT_EQ(read_file(log), "");
}

} // namespace
