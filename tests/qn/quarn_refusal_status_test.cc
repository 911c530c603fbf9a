// A command the system refuses ends with a non-zero status and its message,
// whatever the refusal: a promotion to a state the group lacks or of a
// version that does not exist, the build script of a thread version that
// does not exist, a user added with a password the rules refuse. A question
// the user declines still ends with 0. Against the real servers, daemons
// and login manager.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "server_rig.h"

using namespace qntest;

namespace {

const char Rule[] = "The password must be between 8 and 16 characters and contain at least 1 Upper case, 1 numeric "
                    "and one special char.\n";

class QuarnRefusalStatus : public ::testing::Test {
 protected:
  void SetUp() override
  {
    d_ = rig_.universe + "/DOMAIN_01/";
    write_file(d_ + "G/Tables/Attributes", "STATE\tState\tDev,QA\n");
    rig_.group("G");
    rig_.group("G##Threads");
    for (const std::string &g : {d_ + "G", d_ + "G##Threads"})
      for (const char *area : {"/Archive/SCCS", "/Archive/BINARY"})
        make_dirs(g + area);
    write_file(rig_.u.license + "/LM_Access_list", "Add_user\t" + rig_.env.get("USER") + "\n");

    rig_.env.set("QUARN_VCSD_STARTUP", "2");
    ASSERT_TRUE(rig_.start_lm()) << rig_.lm().err();
    ASSERT_TRUE(rig_.start_server()) << rig_.server().err();
    work_ = rig_.u.root() + "/work";
    make_dirs(work_);
    write_file(work_ + "/a.c", "v1\n", 0644);
    RunResult in = quarn({"-c", "intro", "-f", "a.c", "-g", "G"});
    ASSERT_EQ(in.status, 0) << in.err;
    // Thread rel1 at version 1.1, pinning a.c.
    write_file(work_ + "/rel1", "+ a.c\t1.1\n");
    RunResult thread = quarn({"-c", "new_thread", "-f", "rel1", "-g", "G"});
    ASSERT_EQ(thread.status, 0) << thread.err;
  }

  RunResult quarn(const std::vector<std::string> &args, const std::string &in = "")
  {
    std::vector<std::string> argv{bin("quarn")};
    argv.insert(argv.end(), args.begin(), args.end());
    return run(argv, rig_.env, 60000, in, work_);
  }

  ServerRig rig_;
  std::string d_, work_;
};

} // namespace

TEST_F(QuarnRefusalStatus, EachRefusalEndsNonZeroWithItsMessage)
{
  struct row_t {
    const char *name;
    std::vector<std::string> args;
    std::string input;
    std::string message;  // at the start of the error output
    bool refused;         // a non-zero status; else 0
  };
  const row_t rows[] = {
      {"promotion to a state the group lacks",
       {"-c", "promote", "-f", "a.c", "-g", "G", "-v", "1.1", "-s", "Tested"},
       "",
       "Invalid state - 'Tested' specified.\n",
       true},
      {"promotion of a version that does not exist",
       {"-c", "promote", "-f", "a.c", "-g", "G", "-v", "7.7", "-s", "QA"},
       "",
       "Version 7.7 doesn't yet exist.\nSorry, you cannot promote version 7.7 to state QA.\n",
       true},
      {"script of a thread version that does not exist",
       {"-c", "thread", "-f", "rel1", "-g", "G", "-v", "7.7"},
       "",
       "ERROR!  Please check the error log file for more details:\n",
       true},
      {"user added with a password the rules refuse, not asked again",
       {"add_user", "carol01", "staff01", "abcdefgh", "0", "0", "0"},
       "",
       Rule,
       true},
      {"user added with a password the rules refuse, then Enter and the end of input",
       {"add_user", "carol01", "staff01", "Abcdef1~", "0", "0", "0"},
       "\n",
       Rule,
       true},
      // Declined questions: the user chose to stop.
      {"quit at the user's name", {"add_user"}, "q\n", "", false},
      {"group refused, then the end of input", {"add_user", "carol01"}, "abc\n",
       "The group name must be between 5 and 16 characters in length.\n", false},
  };
  for (const row_t &row : rows) {
    SCOPED_TRACE(row.name);
    RunResult r = quarn(row.args, row.input);
    if (row.refused)
      EXPECT_NE(r.status, 0) << r.out << r.err;
    else
      EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(r.err.rfind(row.message, 0), 0u) << r.err;
    EXPECT_EQ(r.err.find("modified"), std::string::npos) << r.err;
  }
  // Nothing was changed or made by any of them.
  EXPECT_NE(read_file(d_ + "G/Info/a.c").find("NUM_STATES\t1\n"), std::string::npos) << read_file(d_ + "G/Info/a.c");
  EXPECT_FALSE(file_exists(work_ + "/qn_build_rel1_v7.7"));
  EXPECT_NE(quarn({"user_info", "carol01"}).status, 0);

  // The thread's script of a version that exists is written, with 0.
  RunResult made = quarn({"-c", "thread", "-f", "rel1", "-g", "G", "-v", "1.1"});
  EXPECT_EQ(made.status, 0) << made.err;
  EXPECT_TRUE(file_exists(work_ + "/qn_build_rel1_v1.1"));
}
