// The login manager's settings file as the administration daemon reads and
// rewrites it: the managed keywords, and every other line kept with the
// client time-out last.
#include <gtest/gtest.h>

#include <string>

#include "client_timeout.h"
#include "qn_test_support.h"

using namespace qntest;

// Checks reading and rewriting of the settings separately: read_lm_conf parses a file into an
// lm_conf_t, and lm_conf_text builds new text from the old text and such a struct without touching
// a file. The struct's values run debug, autologin, pwd_mode; mode 0 is QUARN_PASSWORD_FILE, also
// when no mode is named, 1 is LOCAL_PASSWORD_FILE and 2 is LOCAL_AND_QUARN_PASSWORD_FILES.
TEST(LmConf, ReadsTheManagedKeywords)
{
  TempDir dir;
  const std::string path = dir.path() + "/License.conf";
  struct row_t {
    const char *name;
    std::string text;
    lm_conf_t want;
  };
  const row_t rows[] = {
      {"empty", "", {0, 0, 0}},
      {"lower case and leading blanks", "debug\n  LOCAL_PASSWORD_FILE\n", {1, 0, 1}},
      {"comments and words after the keyword", "#DEBUG\nAutoLogin yes\n\nLOCAL_AND_QUARN_PASSWORD_FILES x\n",
       {0, 1, 2}},
      {"the last mode counts", "LOCAL_AND_QUARN_PASSWORD_FILES\nQUARN_PASSWORD_FILE\n", {0, 0, 0}},
      {"a keyword inside a longer word is none", "DEBUGGING\nAUTOLOGIN_NOT\n", {0, 0, 0}},
      {"a long line and no final line end", std::string(5000, 'x') + "\nAUTOLOGIN", {0, 1, 0}},
  };
  for (const row_t &row : rows) {
    SCOPED_TRACE(row.name);
    write_file(path, row.text);
    // Starts at 9, a value no row expects, so a field the reader leaves unset shows up.
    lm_conf_t got{9, 9, 9};
    EXPECT_EQ(read_lm_conf(path.c_str(), &got), 0);
    EXPECT_EQ(got.debug, row.want.debug);
    EXPECT_EQ(got.autologin, row.want.autologin);
    EXPECT_EQ(got.pwd_mode, row.want.pwd_mode);
  }
  lm_conf_t got{9, 9, 9};
  EXPECT_EQ(read_lm_conf((dir.path() + "/missing").c_str(), &got), -1);
  // A missing file is reported with -1, yet the fields are still reset to 0.
  EXPECT_EQ(got.debug + got.autologin + got.pwd_mode, 0);
}

TEST(LmConf, RewriteKeepsOtherLinesAndTheTimeOutLast)
{
  struct row_t {
    const char *name;
    std::string old_text;
    lm_conf_t conf;
    std::string want;
  };
  // Managed lines are written first, from conf alone: an old "DEBUG" disappears when debug is 0,
  // and the password mode is written even when it is 0.
  const row_t rows[] = {
      {"no file", "", {0, 1, 2}, "AUTOLOGIN\nLOCAL_AND_QUARN_PASSWORD_FILES\n"},
      {"managed lines replaced, others kept in order", "DEBUG\n# a comment\nQUARN_PASSWORD_FILE\nSOMETHING else\n",
       {1, 0, 1}, "DEBUG\nLOCAL_PASSWORD_FILE\n# a comment\nSOMETHING else\n"},
      {"the time-out goes last", "CLIENT_TIMEOUT=600\n# site\n  autologin\n", {0, 0, 0},
       "QUARN_PASSWORD_FILE\n# site\nCLIENT_TIMEOUT=600\n"},
      {"of several time-outs the last one stays", "client_timeout=60\nCLIENT_TIMEOUT=900\nDEBUG\n", {0, 0, 0},
       "QUARN_PASSWORD_FILE\nCLIENT_TIMEOUT=900\n"},
      {"a commented time-out is a comment", "#CLIENT_TIMEOUT=5\n", {0, 0, 1},
       "LOCAL_PASSWORD_FILE\n#CLIENT_TIMEOUT=5\n"},
      {"no final line end", "# last", {0, 0, 0}, "QUARN_PASSWORD_FILE\n# last\n"},
  };
  for (const row_t &row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(lm_conf_text(row.old_text, row.conf), row.want);
  }
}
