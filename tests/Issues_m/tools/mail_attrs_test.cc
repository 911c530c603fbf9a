// The attribute file of the submit tool: how lines split, how each type
// takes its value, and the lines that are refused.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "mail_attrs.h"
#include "model_fixture.h"
#include "qn_exit_codes.h"

namespace {

const char Attributes[] =
    "TEXT_FIELD\tTitle\t10\n"
    "STATE\tState\tNew,Open\n"
    "ONE_OF_MANY\tSeverity\tLow,High\n"
    "X_OF_MANY\tImpact\ta,b,c\n"
    "CHECK_BOX\tUrgent\tFALSE\n"
    "TIME_STAMP\tDue\t%m/%d/%Y\tR=yes\n"
    "TIME_STAMP\tFixed\t%m/%d/%Y\tW=no\n";

struct Fixture {
  model::Universe u;
  model::Descs d;
  file_summary_t *item = nullptr;
  Fixture()
  {
    u.group("++ISSUES++");
    u.table_file("Attributes", Attributes);
    EXPECT_EQ(d.read(1), 0);
    make_new_item(&item, d.a, d.n);
  }
  ~Fixture() { qn_free_summary_item(d.a, item); }
  // Reads the text as an attribute file: the status and what it printed.
  int read(const std::string &text, std::string *out)
  {
    qntest::TempDir dir("qnattr");
    const std::string path = dir.file("attrs");
    qntest::write_file(path, text);
    FILE *fp = fopen(path.c_str(), "r");
    model::Capture cap(1);
    int r = read_mail_attrs(fp, item, d.a);
    fclose(fp);
    *out = cap.text();
    return r;
  }
};

} // namespace

TEST(MailAttrs, SplitsLines)
{
  struct row_t {
    const char *line;
    bool ok;
    const char *label, *value;
  };
  const row_t rows[] = {
      {"Severity\tHigh", true, "Severity", "High"},
      {"\t\tSeverity\t\t\tHigh urgent\tlater", true, "Severity", "High urgent"},
      {"Severity", true, "Severity", ""},
      {"Severity\t\t", true, "Severity", ""},
      {"\t\t\t", false, "", ""},
  };
  for (const row_t &row : rows) {
    SCOPED_TRACE(row.line);
    std::string label = "x", value = "x";
    ASSERT_EQ(split_attr_line(row.line, &label, &value), row.ok);
    if (row.ok) {
      EXPECT_EQ(label, row.label);
      EXPECT_EQ(value, row.value);
    }
  }
}

// Each type by its rule; later lines replace single values and add to
// multiple ones.
TEST(MailAttrs, TakesValuesByType)
{
  Fixture f;
  std::string out;
  ASSERT_EQ(f.read("Severity\tHigh urgent\r\n"
                   "Impact\ta, b\n"
                   "Impact\tzz,c\n"
                   "Urgent\t257\n"
                   "Due\t86400\n"
                   "Fixed\t5000\n"
                   "State\tOpen\n"
                   "\n"
                   "Title\ta title much longer than ten",
                   &out),
            0)
      << out;
  EXPECT_EQ(out, "");
  EXPECT_EQ(f.item->attr_val[2].oom_index, 1);
  EXPECT_EQ(f.item->attr_val[3].xom_selected[0], 1);
  EXPECT_EQ(f.item->attr_val[3].xom_selected[1], 1);
  EXPECT_EQ(f.item->attr_val[3].xom_selected[2], 1);
  EXPECT_EQ(f.item->attr_val[4].checked, 1);
  EXPECT_EQ(f.item->attr_val[5].time_stamp, 86400);
  EXPECT_EQ(f.item->attr_val[6].time_stamp, 0);
  EXPECT_STREQ(f.item->attr_val[0].text_string, "a title mu");
  EXPECT_EQ(f.item->num_states, 1);
}

// Refused lines: the message and the status the tool ends with.
TEST(MailAttrs, RefusesLines)
{
  struct row_t {
    const char *name;
    std::string text;
    int status;
    std::string out;
  };
  const row_t rows[] = {
      {"unknown label", "Sevrity\tHigh\n", QN_MAIL_DISECT_FAILED, "Error - Invalid attribute name: 'Sevrity'\n"},
      {"label case", "severity\tHigh\n", QN_MAIL_DISECT_FAILED, "Error - Invalid attribute name: 'severity'\n"},
      {"tabs only", "Severity\tHigh\n\t\t\n", QN_INVALID_ATTR_SETTING, "Bad format in attribute settings.\n"},
      {"no choice", "Severity\tHuge\n", QN_MAIL_DISECT_FAILED,
       "Error - invalid attribute value suggested 'Severity' attribute ... 'Huge'\n"},
      {"no word", "Severity\t   \n", QN_MAIL_DISECT_FAILED,
       "Error - unable to process value '   ' of attribute Severity.\n"},
      {"negative required time", "Due\t-5\n", QN_MAIL_DISECT_FAILED,
       "Invalid time format in Due.  This entry must be in the form: %m/%d/%Y\n"},
      {"a NUL byte", std::string("Severity\tHigh\0junk\n", 19), QN_INVALID_ATTR_SETTING,
       "Bad format in attribute settings.\n"},
      // A line of 3,000 characters is read in pieces, each a line of its own.
      {"a long line", "Title\t" + std::string(3000, 'x') + "\n", QN_MAIL_DISECT_FAILED,
       "Error - Invalid attribute name: '" + std::string(1023, 'x') + "'\n"},
  };
  for (const row_t &row : rows) {
    SCOPED_TRACE(row.name);
    Fixture f;
    std::string out;
    EXPECT_EQ(f.read(row.text, &out), row.status);
    EXPECT_EQ(out, row.out);
  }
  // The piece after the first 1,023 characters is a line of its own; a line
  // of exactly 1,023 and its line end is one line.
  Fixture f;
  std::string out;
  EXPECT_EQ(f.read("Title\t" + std::string(1017, 'y') + "Severity\tHigh\n" + "Urgent\t" + std::string(1016, '0') +
                       "\nState\tx\n",
                   &out),
            0)
      << out;
  EXPECT_EQ(f.item->attr_val[2].oom_index, 1);
  EXPECT_STREQ(f.item->attr_val[0].text_string, "yyyyyyyyyy");
}
