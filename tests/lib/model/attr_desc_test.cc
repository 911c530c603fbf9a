// The Attributes file reader over real table files of a temporary universe:
// every type row, the refusals with their exact messages, the field parsers,
// choice files, long lines, obsolete labels and the file-type attribute.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "model_fixture.h"

using namespace model;

namespace {

// Puts "|" between the entries of a null-terminated array. A null array gives "", the same as an
// empty one, but empty entries still show through their separators: three empty strings give "||",
// which the choice file checks below rely on.
std::string join(char **v)
{
  std::string s;
  for (int i = 0; v != nullptr && v[i] != nullptr; i++)
    s += (i ? "|" : "") + std::string(v[i]);
  return s;
}

// Eighteen attribute rows, one of them BINARY. Also mixed in are a comment, a blank line, a row
// with blanks at both ends and a type in lower case, all of which the reader has to accept.
// TEXT_FIELD comes first because an issues group refuses any other first attribute.
const char *const Every_row =
    "# every kind of attribute\n"
    "TEXT_FIELD\tTitle\t60\t1\n"
    "\n"
    "CHECK_BOX\tUrgent\tyes\n"
    "CHECK_BOX\tReviewed\tno\n"
    "BINARY\tOldFlag\tx\n"
    "TEXT_FIELD\tSummary\t40\t1\n"
    "TEXT_FIELD\tDetail\t-1,30,4\n"
    "  TEXT_FIELD\tNote\t-1,0,0,0,1   \n"
    "LABEL\tBanner\tRead me first\n"
    "TEXT_PANE\tTEXT1\tDescription\n"
    "TEXT_PANE\tTEXT2\tWork notes\n"
    "TIME_STAMP\tDue\t%Y/%m/%d\tP=yes, W=N, I=3\n"
    "TIME_STAMP\tSeen\t%Y/%m/%d %H:%M\tS=closed,R=y\n"
    "ONE_OF_MANY\tPriority\tlow, medium,high\n"
    "ONE_OF_MANY_STACK\tSeverity\tfile:severity\n"
    "X_OF_MANY\tPlatform\tlinux,file:more_platforms\t3\n"
    "X_OF_MANY_LIST\tTags\ta b c\t5\n"
    "ONE_OF_MANY_LIST\tfiletype\ttext,binary\t4\n"
    "state\tState\topen,working,closed\n";

// Reads the whole table once and then checks it in three passes: type and label of each
// descriptor, the links between them, and the parsed values kind by kind. The indexes used below
// are positions after the BINARY row has dropped out, so adding a row to the table shifts them.
TEST(AttrDescReader, EveryTypeRowOfAnIssuesGroup)
{
  Universe u;
  u.group("++ISSUES++");
  u.table_file("Attributes", Every_row);
  // Choices in a file may be separated by blanks, commas or line ends. The comment line, the empty
  // line and the doubled comma add no empty choices, so exactly four remain.
  u.table_file("severity", "# levels\nminor major\n\n   critical,,blocker  \n");
  u.table_file("more_platforms", "mac\nbsd\n");

  Descs d;
  Capture err(2);
  ASSERT_EQ(d.read(1, 1), 0);
  EXPECT_EQ(err.text(), "");
  // Eighteen rows less the BINARY one, which makes no descriptor. The array also ends with a null
  // entry, so it can be walked without the count.
  ASSERT_EQ(d.n, 17);
  EXPECT_EQ(d.a[17], nullptr);

  struct row {
    attr_type_t type;
    const char *label;
  } expect[] = {
      {TEXT_FIELD, "Title"},   {CHECK_BOX, "Urgent"},         {CHECK_BOX, "Reviewed"},  {TEXT_FIELD, "Summary"},
      {TEXT_FIELD, "Detail"},  {TEXT_FIELD, "Note"},          {LABEL, "Banner"},        {TEXT_PANE, "TEXT1"},
      {TEXT_PANE, "TEXT2"},    {TIME_STAMP, "Due"},           {TIME_STAMP, "Seen"},     {ONE_OF_MANY, "Priority"},
      {ONE_OF_MANY_STACK, "Severity"}, {X_OF_MANY, "Platform"}, {X_OF_MANY_LIST, "Tags"}, {ONE_OF_MANY_LIST, "filetype"},
      {STATE, "State"},
  };
  for (int i = 0; i < 17; i++) {
    SCOPED_TRACE(i);
    attr_desc_t *a = d[i];
    EXPECT_EQ(a->type, expect[i].type);
    EXPECT_STREQ(a->label, expect[i].label);
    // Only the part of the kind is set.
    int parts = (a->c_info != nullptr) + (a->t_info != nullptr) + (a->lbl_info != nullptr) + (a->l_info != nullptr) +
                (a->time_info != nullptr);
    // Exactly one of the five pointers is set. Several types share a part: LABEL and TEXT_PANE
    // both use lbl_info, and STATE uses l_info like the choice kinds. Code that picks a part by
    // type must keep to this pairing.
    EXPECT_EQ(parts, 1);
    // Besides being array entries, the descriptors form a linked list in the same order, and the
    // last one has a null next.
    EXPECT_EQ(a->next, i + 1 < 17 ? d[i + 1] : nullptr);
  }

  EXPECT_EQ(d[0]->t_info->max_len, 60);
  EXPECT_EQ(d[0]->t_info->required, 1);
  EXPECT_EQ(d[1]->c_info->dflt, 1);
  EXPECT_EQ(d[2]->c_info->dflt, 0);
  // Index 3 is Summary, not OldFlag, because the BINARY row before it left no entry.
  EXPECT_EQ(d[3]->t_info->max_len, 40);
  EXPECT_EQ(d[3]->t_info->nWidth, 50);
  // A leading -1 selects the comma form, where the width and height follow: "-1,30,4" gives 30 and
  // 4.
  EXPECT_EQ(d[4]->t_info->nWidth, 30);
  EXPECT_EQ(d[4]->t_info->nHeight, 4);
  // Zeros in the comma form fall back to defaults, so "-1,0,0,0,1" ends with a maximum of 10. The
  // fifth number is the required flag.
  EXPECT_EQ(d[5]->t_info->max_len, 10);
  EXPECT_EQ(d[5]->t_info->required, 1);
  EXPECT_STREQ(d[6]->lbl_info->value, "Read me first");
  // For a label the maximum is the length of its own text: "Read me first" has 13 characters.
  EXPECT_EQ(d[6]->lbl_info->max_len, 13);
  EXPECT_STREQ(d[7]->lbl_info->value, "Description");
  EXPECT_STREQ(d[8]->lbl_info->value, "Work notes");

  time_attr_desc_t *due = d[9]->time_info;
  EXPECT_STREQ(due->fmt, "%Y/%m/%d");
  // Derived from the format, not from a key: "%Y/%m/%d" holds no time of day, while the "%H:%M" of
  // the next stamp sets the flag.
  EXPECT_EQ(due->has_time, 0);
  EXPECT_EQ(due->preload, 1);
  EXPECT_EQ(due->writable, 0);
  EXPECT_EQ(due->inc, 3);
  EXPECT_EQ(due->state, nullptr);
  time_attr_desc_t *seen = d[10]->time_info;
  EXPECT_EQ(seen->has_time, 1);
  // No W key was given here, so this is the default; only W=N on the stamp before turned it off.
  EXPECT_EQ(seen->writable, 1);
  EXPECT_EQ(seen->required, 1);
  EXPECT_STREQ(seen->state, "closed");

  EXPECT_EQ(join(d[11]->l_info->choice_string), "low|medium|high");
  // Choices written in the row itself have an empty file name, so three of them join to two bare
  // separators. The list stays parallel to choice_string, entry for entry.
  EXPECT_EQ(join(d[11]->l_info->choice_file_list), "||");
  // The row has no fourth field, and the row count then stays 0.
  EXPECT_EQ(d[11]->l_info->num_rows, 0);
  EXPECT_EQ(join(d[12]->l_info->choice_string), "minor|major|critical|blocker");
  EXPECT_EQ(join(d[12]->l_info->choice_file_list), "severity|severity|severity|severity");
  // Inline choices and a file can be mixed in one field. The file's choices are inserted where its
  // name stands, and each one carries the file name in the parallel list.
  EXPECT_EQ(join(d[13]->l_info->choice_string), "linux|mac|bsd");
  EXPECT_EQ(join(d[13]->l_info->choice_file_list), "|more_platforms|more_platforms");
  EXPECT_EQ(d[13]->l_info->num_rows, 3);
  // Blanks separate inline choices too, so "a b c" is three choices and not one.
  EXPECT_EQ(d[14]->l_info->num_choices, 3);
  EXPECT_EQ(d[14]->l_info->num_rows, 5);
  EXPECT_EQ(d[15]->l_info->num_rows, 4);
  EXPECT_EQ(join(d[16]->l_info->choice_string), "open|working|closed");
  EXPECT_EQ(d[16]->l_info->num_choices, 3);
}

// The second argument of read decides whether the origin of each choice is kept. With 0 the
// choices are still read from the files, but every list attribute has a null choice_file_list, so
// users of that array must test it first.
TEST(AttrDescReader, WithoutTrackingNoChoiceFileList)
{
  Universe u;
  u.group("++ISSUES++");
  u.table_file("Attributes", Every_row);
  u.table_file("severity", "minor\n");
  u.table_file("more_platforms", "mac\n");
  Descs d;
  ASSERT_EQ(d.read(1, 0), 0);
  for (int i = 0; i < d.n; i++) {
    // Only the choice kinds and STATE have this part; for the other descriptors l_info is null.
    if (d[i]->l_info != nullptr) {
      EXPECT_EQ(d[i]->l_info->choice_file_list, nullptr);
    }
  }
}

// Covers the order in which the two table names are tried and the outcome when neither exists.
TEST(AttrDescReader, OlderFileNameAndMissingFile)
{
  Universe u;
  u.group("proj");
  // With no Attributes file present, the older name is read in its place. TRUE counts as a yes for
  // a check box.
  u.table_file("File_attr_desc", "CHECK_BOX\tDone\tTRUE\n");
  Descs d;
  ASSERT_EQ(d.read(0), 0);
  ASSERT_EQ(d.n, 1);
  EXPECT_EQ(d[0]->c_info->dflt, 1);

  // Attributes wins over the older name.
  u.table_file("Attributes", "CHECK_BOX\tA\tno\nCHECK_BOX\tB\tno\n");
  ASSERT_EQ(d.read(0), 0); // the held array is released first
  EXPECT_EQ(d.n, 2);

  u.group("other");
  Capture err(2);
  EXPECT_EQ(d.read(0), 1);
  // Although two names are accepted, the message names only Attributes. The array held from the
  // read before is gone as well: a failed read leaves a null array and a count of 0, not the old
  // contents.
  EXPECT_EQ(err.text(), "GET_ATTR_DESC_ARRAY: Unable to open '" + u.tables() + "/Attributes'\n");
  EXPECT_EQ(d.a, nullptr);
  EXPECT_EQ(d.n, 0);
}

TEST(AttrDescReader, RefusalsGiveTheirMessagesAndNoArray)
{
  struct row {
    const char *name;
    int issues;
    const char *text;
    std::string expect; // "%P" stands for the file's path
  } rows[] = {
      {"issues file starts with a label", 1, "LABEL\tL\tx\nTEXT_FIELD\tT\t10\n",
       "GET_ATTR_DESC_ARRAY: First attribute in an issues \n    Attributes file MUST be a TEXT_FIELD \n"
       "    '%P' line 1 ... saw 'LABEL'\n"},
      {"issues file starts with a state", 1, "# c\nSTATE\tS\ta,b\nTEXT_FIELD\tT\t10\n",
       "GET_ATTR_DESC_ARRAY: First attribute in an issues \n    Attributes file MUST be a TEXT_FIELD \n"
       "    '%P' line 2 ... saw 'STATE'\n"},
      {"issues file starts with binary", 1, "BINARY\tOld\tx\nTEXT_FIELD\tT\t10\n",
       "GET_ATTR_DESC_ARRAY: First attribute in an issues \n    Attributes file MUST be a TEXT_FIELD \n"
       "    '%P' line 1 ... saw 'BINARY'\n"},
      {"second state", 0, "STATE\tS\ta,b\nCHECK_BOX\tC\tno\nState\tT\tc\n",
       "Only 1 STATE attribute is allowed.\n    '%P' line 3 ... saw 'State'\n"},
      {"label outside issues", 0, "CHECK_BOX\tC\tno\nLABEL\tL\tx\n",
       "GET_ATTR_DESC_ARRAY: Only the issues tool \n    Attributes file can use a LABEL type \n"
       "    '%P' line 2 ... saw 'LABEL'\n"},
      {"time stamp outside issues", 0, "time_stamp\tT\t%Y\n",
       "GET_ATTR_DESC_ARRAY: Only the issues tool \n    Attributes file can use a TIME_STAMP type \n"
       "    '%P' line 1 ... saw 'time_stamp'\n"},
      {"text pane outside issues", 0, "TEXT_PANE\tTEXT1\tx\n",
       "GET_ATTR_DESC_ARRAY: Only the issues tool \n    Attributes file can use a TEXT_PANE type \n"
       "    '%P' line 1 ... saw 'TEXT_PANE'\n"},
      {"unknown type after comment and blank lines", 0, "# c\n\n\n\nFROB\tx\ty\n",
       "GET_ATTR_DESC_ARRAY: Unknown attribute type\n    '%P' line 2 ... 'FROB'\n"},
      {"two fields", 0, "CHECK_BOX\tC\tno\n   TEXT_FIELD\tTitle  \n",
       "GET_ATTR_DESC_ARRAY: Line 2 of '%P'\n                     has incorrect syntax.\n"
       " Line: TEXT_FIELD\tTitle\n Expecting 3 TAB separated fields.\n"},
      {"pane named TEXT3", 1, "TEXT_FIELD\tT\t10\nTEXT_PANE\tTEXT3\tCaption\n",
       "\nERROR! TEXT_PANE attributes must be named TEXT1 or TEXT2\n\n"
       "Problems parsing attributes on line 2 of:\n\t'%P'\n"},
      {"two panes named TEXT1", 1, "TEXT_FIELD\tT\t10\nTEXT_PANE\tTEXT1\tA\nTEXT_PANE\tTEXT2\tB\nTEXT_PANE\tTEXT1\tC\n",
       "Duplicate TEXT_PANE names - TEXT1 is %P\n"},
  };
  for (const row &r : rows) {
    SCOPED_TRACE(r.name);
    Universe u;
    u.group(r.issues ? "++ISSUES++" : "proj");
    u.table_file("Attributes", "CHECK_BOX\tC\tno\n");
    Descs d;
    // The check box table is valid only outside an issues group, where the first attribute need
    // not be a TEXT_FIELD. In an issues group this first read would itself be refused.
    if (!r.issues) {
      ASSERT_EQ(d.read(0), 0); // a held array that the failing read releases
    }
    u.table_file("Attributes", r.text);
    std::string expect = r.expect;
    std::string path = u.tables() + "/Attributes";
    // The path depends on the temporary universe, so it can be filled in only at run time, for
    // each mark in the expected text.
    for (size_t at = expect.find("%P"); at != std::string::npos; at = expect.find("%P"))
      expect.replace(at, 2, path);
    // Capturing starts after the first read, so the text compared comes from the refused read
    // alone.
    Capture err(2);
    EXPECT_EQ(d.read(r.issues), 1);
    EXPECT_EQ(err.text(), expect);
    EXPECT_EQ(d.a, nullptr);
  }
}

// All rows go into one table, and the descriptors are compared with them by index. This works
// because odd numbers are replaced by defaults and never make the reader refuse a TEXT_FIELD row
// here.
TEST(AttrDescReader, TextFieldForms)
{
  // A positive number is the maximum, and only then does the next field set required. "0", "abc"
  // and "-5" give the default 10 and ignore that field. A leading -1 means width, height, maximum
  // and required follow: "-1,20,-3,80" gives width 20, height 0 for the negative value, and
  // maximum 80. With the maximum left out it stays -1, while a written 0 becomes 10.
  struct row {
    const char *info, *extras;
    int max_len, width, height, required;
  } rows[] = {
      {"0", "1", 10, 50, 0, 0},          {"40", "1", 40, 50, 0, 1},        {"40", "", 40, 50, 0, 0},
      {"40", "0", 40, 50, 0, 0},         {"-1,30,4", "", -1, 30, 4, 0},    {"-1,0,0,0,1", "", 10, 50, 0, 1},
      {"-1", "1", -1, 50, 0, 0},         {"-1,20,-3,80", "", 80, 20, 0, 0}, {"abc", "1", 10, 50, 0, 0},
      {"-5", "1", 10, 50, 0, 0},         {"0080", "1", 80, 50, 0, 1},
  };
  Universe u;
  u.group("proj");
  std::string text;
  for (const row &r : rows)
    text += std::string("TEXT_FIELD\tF\t") + r.info + (*r.extras ? std::string("\t") + r.extras : "") + "\n";
  u.table_file("Attributes", text);
  Descs d;
  ASSERT_EQ(d.read(0), 0);
  ASSERT_EQ(d.n, static_cast<int>(std::size(rows)));
  for (int i = 0; i < d.n; i++) {
    SCOPED_TRACE(rows[i].info);
    text_attr_desc_t *t = d[i]->t_info;
    EXPECT_EQ(t->max_len, rows[i].max_len);
    EXPECT_EQ(t->nWidth, rows[i].width);
    EXPECT_EQ(t->nHeight, rows[i].height);
    EXPECT_EQ(t->required, rows[i].required);
  }
}

TEST(AttrDescReader, TimeStampKeys)
{
  // Only the first letter of a key matters, so "Inc=5" equals "I=5", and pairs may be separated by
  // commas or blanks. A bad pair is reported and skipped without ending the parse: "P,W=n"
  // complains about P and still clears writable. A value that is no number, as in "I=x", gives 0
  // without a message.
  struct row {
    const char *extras;
    int inc, preload, update, required, verify, writable;
    const char *state;
    std::string messages;
  } rows[] = {
      {"P=yes, W=N, I=3", 3, 1, 0, 0, 0, 0, nullptr, ""},
      {"Inc=5,Update=Yes Verify=no", 5, 0, 1, 0, 0, 1, nullptr, ""},
      {"S=closed,R=y", 0, 0, 0, 1, 0, 1, "closed", ""},
      {"Q=1", 0, 0, 0, 0, 0, 1, nullptr, "Invalid token Q=1 specified.\n"},
      {"P,W=n", 0, 0, 0, 0, 0, 0, nullptr, "Bad token - P.  No '=' found\n"},
      {"I=x", 0, 0, 0, 0, 0, 1, nullptr, ""},
  };
  for (const row &r : rows) {
    SCOPED_TRACE(r.extras);
    Universe u;
    u.group("++ISSUES++");
    // The text field is there because an issues table must begin with one. It puts the time stamp
    // at index 1.
    u.table_file("Attributes", std::string("TEXT_FIELD\tT\t10\nTIME_STAMP\tWhen\t%m/%d/%Y %T\t") + r.extras + "\n");
    Descs d;
    Capture err(2);
    ASSERT_EQ(d.read(1), 0);
    EXPECT_EQ(err.text(), r.messages);
    time_attr_desc_t *t = d[1]->time_info;
    EXPECT_STREQ(t->fmt, "%m/%d/%Y %T");
    // "%T" counts as a time of day just as "%H:%M" does.
    EXPECT_EQ(t->has_time, 1);
    EXPECT_EQ(t->inc, r.inc);
    EXPECT_EQ(t->preload, r.preload);
    EXPECT_EQ(t->update, r.update);
    EXPECT_EQ(t->required, r.required);
    EXPECT_EQ(t->verify, r.verify);
    EXPECT_EQ(t->writable, r.writable);
    if (r.state == nullptr)
      EXPECT_EQ(t->state, nullptr);
    else
      EXPECT_STREQ(t->state, r.state);
  }
}

// Calls the key parser without a table, to see its return value: 0 for an accepted pair, -1 for a
// refused one. The reader drops that difference and goes on.
TEST(AttrDescReader, ParseTimeValDirectly)
{
  time_attr_desc_t t{};
  // Set by hand to the value the reader starts from. In a zeroed structure, W=no would change
  // nothing and the next check would prove nothing.
  t.writable = 1;
  EXPECT_EQ(parse_time_val(&t, "W=no"), 0);
  EXPECT_EQ(t.writable, 0);
  EXPECT_EQ(parse_time_val(&t, "S=a"), 0);
  EXPECT_EQ(parse_time_val(&t, "S=b"), 0); // the second text replaces the first
  EXPECT_STREQ(t.state, "b");
  Capture err(2);
  EXPECT_EQ(parse_time_val(&t, "i=3"), -1); // keys are upper case
  EXPECT_EQ(parse_time_val(&t, "I3"), -1);
  EXPECT_EQ(err.text(), "Invalid token i=3 specified.\nBad token - I3.  No '=' found\n");
  // The parser allocates the state text, and with no descriptor array to release it the caller
  // must free it.
  free(t.state);
}

// Builds "c0, c1, c2" and so on, so that the name of a choice tells its position and a shifted or
// lost entry shows up.
std::string many_choices(int n)
{
  std::string s;
  for (int i = 0; i < n; i++)
    s += (i ? ", " : "") + std::string("c") + std::to_string(i);
  return s;
}

// Pairs a list over the limit with one exactly at it. Of 1100 choices the first 1024 are kept and
// 76 dropped, and the read still succeeds. The single message shows that 1024 choices are not yet
// too many.
TEST(AttrDescReader, ChoiceLimit)
{
  Universe u;
  u.group("ver");
  u.table_file("Attributes", "X_OF_MANY\tMany\t" + many_choices(1100) + "\nONE_OF_MANY\tFull\t" + many_choices(1024) +
                                 "\t7\n");
  Descs d;
  Capture err(2);
  ASSERT_EQ(d.read(0), 0);
  EXPECT_EQ(err.text(), "Exceeded limitation of [1024] choices for X_OF_MANY and/or "
                        "ONE_OF_MANY attribute in group [ver].\n...Ignoring excess choices.\n");
  ASSERT_EQ(d.n, 2);
  list_attr_desc_t *l = d[0]->l_info;
  EXPECT_EQ(l->num_choices, 1024);
  EXPECT_STREQ(l->choice_string[1023], "c1023");
  // The limit counts choices only; the closing null entry comes on top, in slot 1024.
  EXPECT_EQ(l->choice_string[1024], nullptr);
  EXPECT_EQ(d[1]->l_info->num_choices, 1024);
  EXPECT_EQ(d[1]->l_info->num_rows, 7);
}

TEST(AttrDescReader, ChoiceFilesConfinedAndMissingOnesSkipped)
{
  Universe u;
  u.group("ver");
  // The file really exists, one level above the tables. Its refusal therefore comes from the check
  // of the name and not from a failed open.
  qntest::write_file(u.u().universe + "/DOMAIN_01/ver/secret", "leak\n");
  u.table_file("good", "g1 g2\n");
  // Mixes names that leave the tables directory, a good one with its keyword in upper case, a
  // missing one and an empty one, between two plain choices.
  u.table_file("Attributes", "ONE_OF_MANY\tPick\ta,file:../secret,FILE:good,file:/etc/hostname,file:nothere,file:,z\n");
  Descs d;
  Capture err(2);
  ASSERT_EQ(d.read(0, 1), 0);
  std::string t = u.tables();
  // Messages come in the order of the field. A name that leads elsewhere or is empty is refused
  // before any open, while a plain name without a file gets the open error. Neither stops the
  // read.
  EXPECT_EQ(err.text(), "Invalid choice file name '../secret': only a file of '" + t + "' may be named\n" +
                            "Invalid choice file name '/etc/hostname': only a file of '" + t + "' may be named\n" +
                            "Unable to open " + t + "/nothere for read\n" +
                            "Invalid choice file name '': only a file of '" + t + "' may be named\n");
  // The choices around the skipped entries keep their order, and the parallel file list skips the
  // same entries, so both still match: a has "", g1 and g2 have "good", z has "".
  EXPECT_EQ(join(d[0]->l_info->choice_string), "a|g1|g2|z");
  EXPECT_EQ(join(d[0]->l_info->choice_file_list), "|good|good|");
}

// Puts a caption of 6000 characters and a field of 900 choices before a short row. The last row
// would be misread if a long line were cut into pieces.
TEST(AttrDescReader, LinesOfAnyLength)
{
  Universe u;
  u.group("++ISSUES++");
  std::string caption(6000, 'x');
  std::string choices = many_choices(900); // about 6,500 characters
  u.table_file("Attributes", "TEXT_FIELD\tT\t10\nLABEL\tLong\t" + caption + "\nONE_OF_MANY\tWide\t" + choices +
                                 "\nCHECK_BOX\tAfter\tyes");
  Descs d;
  ASSERT_EQ(d.read(1), 0);
  ASSERT_EQ(d.n, 4);
  EXPECT_EQ(d[1]->lbl_info->max_len, 6000);
  EXPECT_EQ(d[2]->l_info->num_choices, 900);
  EXPECT_STREQ(d[2]->l_info->choice_string[899], "c899");
  EXPECT_EQ(d[3]->c_info->dflt, 1); // last line without a newline
}

// Labels of BINARY rows are remembered per group, and the query answers for the group set at that
// moment. Reading beta after alpha must neither wipe alpha's label nor show it in beta.
TEST(AttrDescReader, ObsoleteLabelsBelongToTheirGroup)
{
  Universe u;
  u.group("alpha");
  u.table_file("Attributes", "BINARY\tOldFlag\tx\nCHECK_BOX\tC\tno\n");
  u.group("beta");
  u.table_file("Attributes", "CHECK_BOX\tC\tno\n");

  Descs a, b;
  qn_set_group("alpha");
  ASSERT_EQ(a.read(0), 0);
  EXPECT_EQ(a.n, 1); // the BINARY line makes no descriptor
  qn_set_group("beta");
  ASSERT_EQ(b.read(0), 0);

  EXPECT_EQ(is_obsoleted_attr("OldFlag"), 0);
  qn_set_group("alpha");
  EXPECT_EQ(is_obsoleted_attr("OldFlag"), 1);
  // The match is on the whole label. A mere beginning fails, and so does the label with its group
  // name appended.
  EXPECT_EQ(is_obsoleted_attr("Old"), 0);
  EXPECT_EQ(is_obsoleted_attr("OldFlagalpha"), 0);
  // Clears the remembered labels, so even the right group no longer finds OldFlag.
  free_obsoleted_attrs();
  EXPECT_EQ(is_obsoleted_attr("OldFlag"), 0);
}

TEST(AttrDescReader, FileTypeAttribute)
{
  Universe u;
  u.group("ver");
  // Three candidates: the first has the right label but an X_OF_MANY kind, and the second is the
  // first one-of-many kind. Its label "File_Type" shows that case and the underscore do not
  // matter.
  u.table_file("Attributes", "X_OF_MANY\tfiletype\ta,b\nONE_OF_MANY_LIST\tFile_Type\tc,d,e\nONE_OF_MANY\tfiletype\tx\n");
  Descs d;
  ASSERT_EQ(d.read(0), 0);
  file_summary_t *item = nullptr;
  make_new_item(&item, d.a, d.n);
  item->attr_val[1].oom_index = 2;
  set_ft_index(item, d.a);
  // fta_index is the attribute's place in the array and ftc_index the choice selected in the item,
  // here the 2 stored above.
  EXPECT_EQ(item->fta_index, 1);
  EXPECT_EQ(item->ftc_index, 2);
  // The item is freed with the descriptors it was made from, so this must come before the next
  // read releases that array.
  qn_free_summary_item(d.a, item);

  // Only a one-of-many kind counts.
  u.table_file("Attributes", "X_OF_MANY\tfiletype\ta,b\nONE_OF_MANY\tkind\tx\n");
  ASSERT_EQ(d.read(0), 0);
  make_new_item(&item, d.a, d.n);
  // Stale values on purpose: the call must reset both to -1 when nothing matches, not merely leave
  // them alone.
  item->fta_index = 5;
  item->ftc_index = 5;
  set_ft_index(item, d.a);
  EXPECT_EQ(item->fta_index, -1);
  EXPECT_EQ(item->ftc_index, -1);
  qn_free_summary_item(d.a, item);
}

TEST(AttrTypeTable, Lookups)
{
  // This lookup is exact about case and whole names, so "state" gives -1, although the reader
  // accepts that spelling in a table. In the other direction, STATE_TEXT is a type without a name
  // and gives null.
  EXPECT_EQ(attr_desc_to_type("STATE"), STATE);
  EXPECT_EQ(attr_desc_to_type("ONE_OF_MANY_LIST"), ONE_OF_MANY_LIST);
  EXPECT_EQ(attr_desc_to_type("state"), -1);
  EXPECT_EQ(attr_desc_to_type("TEXT"), -1);
  EXPECT_STREQ(attr_type_to_desc(TEXT_PANE), "TEXT_PANE");
  EXPECT_EQ(attr_type_to_desc(STATE_TEXT), nullptr);

  const char *name = nullptr;
  int issues = -1;
  EXPECT_EQ(attr_index_to_info(3, &name, &issues), 1);
  EXPECT_STREQ(name, "LABEL");
  EXPECT_EQ(issues, 1);
  EXPECT_EQ(attr_index_to_info(11, &name, &issues), 1);
  EXPECT_STREQ(name, "ONE_OF_MANY_LIST");
  // Index 11 is the last entry; past it the result is 0, which lets a caller loop until the lookup
  // fails.
  EXPECT_EQ(attr_index_to_info(12, &name, &issues), 0);

  for (int t : {90, 91, 92, 100, 101})
    EXPECT_EQ(attr_type_check(t), 1) << t;
  for (int t : {93, 94, 95, 97, 98, 99, 103})
    EXPECT_EQ(attr_type_check(t), 0) << t;

  // The answer depends on both the row and the type: row 8 accepts X_OF_MANY_LIST but refuses
  // ONE_OF_MANY. The TEXT_FIELD and STATE cases are refused.
  struct row {
    int row, type, expect;
  } rows[] = {
      {7, ONE_OF_MANY_LIST, 1}, {6, ONE_OF_MANY, 1}, {11, ONE_OF_MANY_STACK, 1}, {8, X_OF_MANY_LIST, 1},
      {10, X_OF_MANY, 1},       {8, ONE_OF_MANY, 0}, {2, TEXT_FIELD, 0},         {9, STATE, 0},
  };
  for (const row &r : rows) {
    EXPECT_EQ(attr_changeable_type(r.row, &name, r.type), r.expect) << r.row << " " << r.type;
    EXPECT_NE(name, nullptr);
  }
  EXPECT_EQ(attr_changeable_type(12, &name, ONE_OF_MANY), 0);
}

} // namespace
