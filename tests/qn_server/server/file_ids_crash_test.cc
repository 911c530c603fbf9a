// A server killed while its load rewrites and appends to the Mapping file:
// a preloaded shim kills it with SIGKILL at each write, fsync and rename
// below the universe in turn. After every kill the Mapping is one of the
// whole files it passes through, an Info file names an id only once the
// Mapping holds it, and a restart finishes the job.
#include <gtest/gtest.h>
#include <signal.h>

#include <set>
#include <string>

#include "item_client.h"

using namespace itemtest;

namespace {

#ifdef QN_KILL_AT_CALL
const char Shim[] = QN_KILL_AT_CALL;
#else
const char Shim[] = "";
#endif

const char Original[] = "# ids\n000000005\tg\ta.c\n000000002\t++ISSUES++\tQN0001\n";
const char Rewritten[] = "000000005\tg\ta.c\n";
const char Final[] = "000000005\tg\ta.c\n000000006\tg\tb.c\n";

class MappingCrash : public ::testing::Test {
 protected:
  void SetUp() override
  {
    if (std::string(Shim).empty())
      GTEST_SKIP() << "the shim is not built";
    now = time(nullptr);
    g = rig.group("g");
    rig.group("++ISSUES++");
    write_file(rig.universe + "/Report_definitions/Database", "reports\n");
    ASSERT_TRUE(rig.start_lm());
    const char *asan = getenv("ASAN_OPTIONS");
    // The shim comes before the sanitizer's runtime in the preload order.
    rig.env.set("ASAN_OPTIONS", std::string(asan != nullptr ? asan : "") + (asan != nullptr ? ":" : "") +
                                    "verify_asan_link_order=0");
    rig.env.set("QN_CRASH_PROGRAM", "qn_server").set("QN_CRASH_DIR", rig.universe);
  }
  void reset()
  {
    write_file(rig.universe + "/Mapping", Original, 0444);
    write_file(g + "/Info/a.c", info_text(now - 100, 5));
    write_file(g + "/Info/b.c", info_text(now - 90));
  }
  std::string mapping() { return read_file(rig.universe + "/Mapping"); }
  bool b_has_its_id() { return read_file(g + "/Info/b.c").find("FILE_ID\t\t000000006\n") != std::string::npos; }

  ServerRig rig;
  time_t now = 0;
  std::string g;
};

} // namespace

TEST_F(MappingCrash, OldOrNewFileAfterAKill)
{
  std::set<std::string> seen;
  for (const std::string kind : {"write", "fsync", "rename"}) {
    for (int n = 1; n <= 30; n++) {
      const std::string point = kind + ":" + std::to_string(n);
      SCOPED_TRACE(point);
      reset();
      rig.env.set("LD_PRELOAD", Shim).set("QN_CRASH_AT", point);
      if (rig.start_server()) {
        // The load is past every such call: the file is whole and final.
        EXPECT_EQ(mapping(), Final);
        EXPECT_TRUE(b_has_its_id());
        rig.stop_server();
        break;
      }
      ASSERT_TRUE(rig.server().wait(20000));
      ASSERT_EQ(rig.server().term_signal(), SIGKILL) << rig.server().err();
      const std::string left = mapping();
      EXPECT_TRUE(left == Original || left == Rewritten || left == Final) << left;
      seen.insert(left);
      if (b_has_its_id()) {
        EXPECT_EQ(left, Final);
      }
      if (left == Final)
        continue;
      rig.env.unset("LD_PRELOAD");
      ASSERT_TRUE(rig.start_server()) << rig.server().err();
      EXPECT_EQ(mapping(), Final);
      EXPECT_TRUE(b_has_its_id());
      rig.stop_server();
    }
  }
  // Kills fell before, between and after the rewrite and the append.
  EXPECT_EQ(seen.size(), 3u);
}
