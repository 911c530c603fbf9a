// qn_issue_submit against the real servers and daemons on a CSSC store: a
// mail body and an attribute file become the group's next issue, with its
// approval, history, store text and panes; attribute lines, endings, the
// baton, scripts and mail, and bad input.
#include "issue_tool_rig.h"

#include <sstream>

using namespace tooltest;

namespace {

// The tests rely on how these fields differ. Due is required without a preset, so an accepted
// attribute file needs a Due line. Start is required too, but is filled in three days ahead. Fixed
// is not writable and stays 0. The 20 of Title is the length at which subjects are cut.
const char Attributes[] =
    "TEXT_FIELD\tTitle\t20\n"
    "STATE\tState\tNew,Open,Closed\n"
    "ONE_OF_MANY\tSeverity\tLow,High,Critical\n"
    "X_OF_MANY\tImpact\ta,b,c,d\n"
    "CHECK_BOX\tUrgent\tFALSE\n"
    "TIME_STAMP\tDue\t%m/%d/%Y\tR=yes\n"
    "TIME_STAMP\tStart\t%m/%d/%Y\tR=yes,P=yes,I=3\n"
    "TIME_STAMP\tFixed\t%m/%d/%Y\tW=no\n"
    "TEXT_FIELD\tSummary\t200\n"
    "TEXT_PANE\tTEXT1\tProblem\n"
    "TEXT_PANE\tTEXT2\tSolution\n";

// Installed as the group's Solution_template and later compared byte for byte with the second
// pane, so it has to keep its final newline.
const char Template[] = "What was done:\nWho did it:\n";

// Written as the Info file of issue 41, which makes 42 the next free number. The tests spell out
// 42 and 43, so a change of the seeded number has to reach them too.
std::string old_info()
{
  return "LATEST_VERSION\t1.1\nLAST_MODIFIED\t1000\tx\nTIME_CHECKED_IN\t1000\tx\nCHECKSUM\t0\nFILE_ID\t\t000000000\n"
         "IS_A_BRANCH\t0\nIS_TERMINATED\t0\nCHECKED_OUT\t0\nBINARY\t\t0\nNUM_BRANCHES\t0\nNUM_STATES\t1\n"
         "NUM_FILEATTACH\t0\nEXPAND_KEYWORDS\t0\nSTATE\t\tNew\t\t2026/01/01,10:00:00 tester\n"
         "ATTRIBUTE\tTitle\t\told one\n";
}

// Every line of the text at most width columns, and its words those of
// the original.
void expect_wrapped(const std::string &text, const std::string &original, size_t width = 80)
{
  // A single word longer than the width would fail here, so callers pass texts made of shorter
  // words.
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);)
    EXPECT_LE(line.size(), width) << line;
  // Splitting at white space makes the comparison blind to where lines break: "two pages" and
  // "two\npages" both give two equal words. A word that is lost, split, joined or moved still
  // shows up as a difference.
  std::istringstream a(text), b(original);
  std::vector<std::string> wa, wb;
  for (std::string w; a >> w;)
    wa.push_back(w);
  for (std::string w; b >> w;)
    wb.push_back(w);
  EXPECT_EQ(wa, wb);
}

// gtest builds a new fixture object for each test, and the rig is a member of it. Every test
// therefore starts with issue 41 as the last one, whatever earlier tests introduced.
class IssueSubmit : public ::testing::Test {
 protected:
  // The old issue and the template are put in place before the servers start. The first line of
  // the default body is longer than 80 columns, so an ordinary submission already exercises the
  // wrapping.
  void SetUp() override
  {
    write_file(t_.info_path("I...-.41"), old_info());
    write_file(t_.dir + "/Tables/Solution_template", Template);
    // A fatal failure in SetUp makes gtest skip the test body, so no test runs against servers
    // that did not come up.
    ASSERT_TRUE(t_.start());
    body_ = t_.work + "/body.txt";
    attrs_ = t_.work + "/attrs";
    write_file(body_, "The printer on the third floor jams whenever somebody prints more than two pages at once, "
                      "and the tray light blinks.\nIt started on Monday.\n");
    // Due is the one required stamp without a preset. Tests that rewrite this file repeat the
    // line, unless its absence is what they check.
    write_file(attrs_, "Due\t86400\n");
  }

  // The defaults give the plain e-mail case. An approval other than EMAIL is taken as the forward
  // text, which changes both the state line and the history note.
  RunResult submit(const std::string &subject = "Printer jams", const std::string &who = "alice",
                   const std::string &approval = "EMAIL", const Env *env = nullptr)
  {
    return t_.tool("qn_issue_submit", {body_, subject, who, attrs_, approval}, env);
  }
  // No issue 42 anywhere and the baton free.
  void expect_nothing_introduced()
  {
    // Tied to number 42, so it suits tests in which no submission has succeeded yet.
    EXPECT_FALSE(file_exists(t_.info_path("I...-.42")));
    EXPECT_FALSE(file_exists(t_.sfile("I...-.42")));
    EXPECT_TRUE(t_.baton_free());
    // Kept in a variable so the message can name the first stray file. gtest evaluates the
    // streamed part only when the check fails, so front() is not called on an empty vector.
    std::vector<std::string> left = t_.leftovers();
    EXPECT_TRUE(left.empty()) << left.front();
  }

  IssueToolRig t_{Attributes};
  std::string body_, attrs_;
};

} // namespace

// The next number, the title, the sender's approval, the INTRODUCE record,
// the store's 1.1, the wrapped body and the template as the panes.
TEST_F(IssueSubmit, IntroducesTheNextIssue)
{
  RunResult r = submit();
  ASSERT_EQ(r.status, 0) << r.out;
  // rfind with start position 0 can match only at the beginning, so this demands that the success
  // line opens the output.
  EXPECT_EQ(r.out.rfind("ISSUE I...-.42 has been successfully introduced.\n", 0), 0u) << r.out;
  EXPECT_TRUE(has(r.out, "*********** End of qn_issue_submit log file ***************'\n")) << r.out;
  const std::string info = t_.info("I...-.42");
  EXPECT_TRUE(has(info, "ATTRIBUTE\tTitle\t\tPrinter jams\n")) << info;
  // The date and time vary from run to run and are matched by shape only. The leading newline pins
  // STATE to the start of a line.
  EXPECT_TRUE(std::regex_search(info, std::regex("\nSTATE\t\tNew\t\t[0-9/]+,[0-9:]+ alice \\(e-mail\\)\n"))) << info;
  EXPECT_TRUE(has(info, "NUM_STATES\t1\n")) << info;
  EXPECT_TRUE(has(t_.history("I...-.42"), "INTRODUCE\t" + t_.user + "\t1.1\tNew\n#Provided via command line (e-mail)\n"))
      << t_.history("I...-.42");
  EXPECT_EQ(t_.prs("I...-.42"), "1.1\n");
  // The body is compared by words because the tool rewraps it, whereas the template in the next
  // check has to come back unchanged.
  expect_wrapped(t_.latest("I...-.42", 1), read_file(body_));
  EXPECT_EQ(t_.latest("I...-.42", 2), Template);
  const std::string stored = t_.stored("I...-.42");
  EXPECT_TRUE(has(stored, std::string(QN_SOLUTION_SEPARATOR) + "\n" + Template)) << stored;
  // The mail body belongs to the caller, and the tool must not remove it after use.
  EXPECT_TRUE(file_exists(body_));
  EXPECT_TRUE(t_.leftovers().empty());

  // Forwarded: the approval says so and the forward text is the note. The
  // files are named relative to the directory the tool starts in.
  r = t_.tool("qn_issue_submit", {"body.txt", "Scanner", "bob", "attrs", "via gw"});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(has(r.out, "ISSUE I...-.43 has been successfully introduced.\n"));
  EXPECT_TRUE(std::regex_search(t_.info("I...-.43"), std::regex("STATE\t\tNew\t\t[0-9/]+,[0-9:]+ bob \\(forwarded\\)\n")));
  EXPECT_TRUE(has(t_.history("I...-.43"), "INTRODUCE\t" + t_.user + "\t1.1\tNew\n#via gw\n")) << t_.history("I...-.43");
}

// Attribute lines and what the Info file then holds.
TEST_F(IssueSubmit, AttributeLines)
{
  // The strings in lines and absent are looked up as substrings of the whole Info file, so an
  // entry may stop in the middle of a line, as the time stamp entries do.
  struct row_t {
    const char *name;
    std::string subject, attrs;
    std::vector<std::string> lines; // lines the Info file holds
    std::vector<std::string> absent;
  };
  // In the Impact row the two lines are merged: zz is not among the choices and is dropped, d is
  // added, and the stored list ends in a comma and a blank. Fixed keeps 0 despite the 5000 given.
  // "A subject far longer" is exactly 20 characters, so the cut falls just before " than".
  const row_t rows[] = {
      {"first word of a choice", "Printer jams", "Severity\tHigh urgent\n", {"ATTRIBUTE\tSeverity\t\tHigh\n"}, {}},
      {"multiple choice adds up", "Printer jams", "Impact\ta, b,c\nImpact\tzz d\n",
       {"ATTRIBUTE\tImpact\t\ta, b, c, d, \n"}, {}},
      {"check box by number", "Printer jams", "Urgent\t257\n", {"ATTRIBUTE\tUrgent\t\t1\n"}, {}},
      {"writable and other time stamps", "Printer jams", "Fixed\t5000\n",
       {"ATTRIBUTE\tDue\t\t86400\t", "ATTRIBUTE\tFixed\t\t0\t"}, {}},
      {"title line replaces the subject", "Printer jams", "Title\tFrom the file\n",
       {"ATTRIBUTE\tTitle\t\tFrom the file\n"}, {"Printer jams"}},
      {"subject cut to the title", "A subject far longer than twenty", "", {"ATTRIBUTE\tTitle\t\tA subject far longer\n"},
       {}},
      {"state line ignored", "Printer jams", "State\tClosed\n", {"NUM_STATES\t1\n"}, {"Closed\t\t"}},
  };
  // The rows share one rig, so each introduction uses up a number. The fatal status check below
  // keeps this counter in step with the server.
  int number = 42;
  for (const row_t &row : rows) {
    SCOPED_TRACE(row.name);
    // The Due line goes in front of each row's own lines, since without it the submission would
    // end with status 108.
    write_file(attrs_, "Due\t86400\n" + row.attrs);
    RunResult r = submit(row.subject);
    ASSERT_EQ(r.status, 0) << r.out;
    const std::string issue = "I...-." + std::to_string(number++);
    const std::string info = t_.info(issue);
    for (const std::string &line : row.lines)
      EXPECT_TRUE(has(info, line)) << info;
    for (const std::string &part : row.absent)
      EXPECT_FALSE(has(info, part)) << info;
    // The preloading required stamp is set three days ahead, never refused.
    std::smatch m;
    // The match holds iterators into info, so info has to be a named string that outlives m.
    ASSERT_TRUE(std::regex_search(info, m, std::regex("ATTRIBUTE\tStart\t\t([0-9]+)\t")));
    // Three days are 259200 seconds. The tolerance of 120 covers the time between the tool's clock
    // reading and this one.
    EXPECT_NEAR(std::stoll(m[1].str()), time(nullptr) + 3 * 86400, 120);
  }
}

// Endings: each leaves no issue on the server or in the store, and the
// baton free.
TEST_F(IssueSubmit, Endings)
{
  struct row_t {
    const char *name;
    std::string attrs;
    std::vector<std::string> args; // "" body, "@" attribute file
    std::string access_list;
    int status;
    std::string out;
  };
  // The placeholders are needed because the rows are shared text, while the real paths depend on
  // the rig of the running test.
  const std::vector<std::string> plain{"", "Printer jams", "alice", "@", "EMAIL"};
  // The status tells the causes apart: 101 for the argument count, 103 for a file that cannot be
  // opened, 106 for a malformed line, 107 for a wrong label or choice, 108 for a missing required
  // stamp, and 1 for a missing right.
  const row_t rows[] = {
      {"unknown label", "Due\t1\nSevrity\tHigh\n", plain, "", 107, "Error - Invalid attribute name: 'Sevrity'\n"},
      {"a line of tabs", "Due\t1\n\t\t\t\n", plain, "", 106, "Bad format in attribute settings.\n"},
      {"no such choice", "Due\t1\nSeverity\tHuge\n", plain, "", 107,
       "Error - invalid attribute value suggested 'Severity' attribute ... 'Huge'\n"},
      {"required stamp unset", "Severity\tLow\n", plain, "", 108,
       "The required time stamp field Due is not set.\n"},
      {"unreadable body", "Due\t1\n", {"x", "Printer jams", "alice", "@", "EMAIL"}, "", 103,
       "qn_issue_submit: Unable to open 'x'\n"},
      {"unreadable attribute file", "", {"", "Printer jams", "alice", "nope", "EMAIL"}, "", 103,
       "Unable to open attribute file - 'nope'.\n"},
      {"four arguments", "Due\t1\n", {"", "Printer jams", "alice", "@"}, "", 101,
       " <filename> <subject> <who> <attr_file> <EMAIL|<forward_string>> [-debug]\n"},
      {"no create right", "Due\t1\n", plain, "Issue_create\tsomebody_else\n", 1,
       "Sorry, based on the Access_list you are not\nallowed to create an issue.\n"},
  };
  for (const row_t &row : rows) {
    SCOPED_TRACE(row.name);
    write_file(attrs_, row.attrs);
    // Written for every row, also when empty, so that no row inherits the access list of another.
    write_file(t_.dir + "/Tables/Access_list", row.access_list);
    std::vector<std::string> args = row.args;
    // Only "" and "@" are replaced. Names such as "x" and "nope" pass through as they are and name
    // files that do not exist.
    for (std::string &a : args)
      a = a.empty() ? body_ : a == "@" ? attrs_ : a;
    RunResult r = t_.tool("qn_issue_submit", args);
    EXPECT_EQ(r.status, row.status) << r.out;
    EXPECT_TRUE(has(r.out, row.out)) << r.out;
    // Start is required as well, but its preset fills it, so it must not be reported even where
    // Due is.
    EXPECT_FALSE(has(r.out, "Start is not set")) << r.out;
    if (row.status == 101) {
      EXPECT_TRUE(has(r.err, "qn_issue_submit: USAGE...\n")) << r.err;
    }
    // As no row introduces an issue, the number to look for stays 42 throughout the loop.
    expect_nothing_introduced();
  }
}

// Issue 42 taken by another client while the tool waits for the baton:
// the tool waits, then takes 43.
TEST_F(IssueSubmit, WaitsForTheBatonAndSkipsTakenNumbers)
{
  // The test process joins as a client of its own, so that it can hold the baton against the tool.
  ASSERT_EQ(t_.join(), "");
  file_summary_t *item = nullptr;
  // The generated name is freed and replaced by an allocated copy, because the item owns its
  // filename until qn_free_summary_item. The sort name is derived from the filename and so has to
  // be set after it.
  make_new_item(&item, t_.attr, t_.attr_num);
  free(item->filename);
  item->filename = qn_strdup("I...-.42");
  item->sortname = sortname(item->filename);
  file_summary_t *one[2] = {item, nullptr};
  // Starts at a value that is not success, so that the 0 checked below must have been written by
  // the call.
  int result = -9;
  ASSERT_EQ(qn_intro_request(one, t_.attr, t_.attr_num, &result), 0);
  ASSERT_EQ(result, 0);

  // Started as a separate process without waiting for its end, because the test has to finish
  // issue 42 while the tool is blocked.
  Process tool({bin("qn_issue_submit"), body_, "Printer jams", "alice", attrs_, "EMAIL"}, t_.env, t_.work);
  ASSERT_TRUE(tool.start());
  // The tool's wait is visible only in its log, which is found among the temporary files while the
  // tool runs.
  auto waiting = [&] {
    for (const std::string &f : t_.leftovers())
      if (f.find("/QUARN") != std::string::npos && has(read_file(f), "Another client introduces"))
        return true;
    return false;
  };
  // Issue 42 is completed only after the tool is known to be waiting. Otherwise the tool might
  // start late, find the baton free and never take the path under test.
  ASSERT_TRUE(wait_until(waiting, 60000));
  t_.seed_store("I...-.42", 1);
  t_.complete(item);
  qn_free_summary_item(t_.attr, item);
  t_.leave();

  ASSERT_TRUE(tool.wait(60000));
  EXPECT_EQ(tool.exit_status(), 0) << tool.out();
  EXPECT_TRUE(has(tool.out(), "ISSUE I...-.43 has been successfully introduced.\n")) << tool.out();
  EXPECT_TRUE(has(t_.history("I...-.42"), "#by the test\n"));
  EXPECT_TRUE(has(t_.info("I...-.43"), "ATTRIBUTE\tTitle\t\tPrinter jams\n"));
  EXPECT_EQ(t_.prs("I...-.43"), "1.1\n");
}

// Lines of the mail that read as a pane's separator stay text of the
// problem pane, shown with a blank before them; so does one that the
// wrapping of a long line would make. The solution pane is the template.
TEST_F(IssueSubmit, SeparatorLinesOfTheBodyAreProblemText)
{
  const std::string solution = QN_SOLUTION_SEPARATOR, problem = QN_PROBLEM_SEPARATOR;
  // Makes the last body line too long for the wrap width, so the break falls right after the
  // separator and would leave it alone on a line.
  const std::string tail(30, 'y');
  write_file(body_, "it broke\n" + solution + "\nturned it off and on\n" + problem + "\nagain\n" + solution + " " +
                        tail + "\n");
  RunResult r = submit();
  ASSERT_EQ(r.status, 0) << r.out;
  // Three lines gain a leading blank: the two separators written in the mail and the one produced
  // by wrapping. The tail moves to a line of its own without a blank.
  EXPECT_EQ(t_.latest("I...-.42", 1), "it broke\n " + solution + "\nturned it off and on\n " + problem + "\nagain\n " +
                                          solution + "\n" + tail + "\n");
  EXPECT_EQ(t_.latest("I...-.42", 2), Template);
  const std::string stored = t_.stored("I...-.42");
  // The real separator in front of the template carries no blank, which is how it differs from the
  // quoted ones.
  EXPECT_TRUE(has(stored, "\n" + solution + "\n" + Template)) << stored;
  EXPECT_TRUE(has(t_.info("I...-.42"), "ATTRIBUTE\tTitle\t\tPrinter jams\n"));
}

// The scripts in their order with their actions and words, the mail after
// the introduction; a refusing before-script stops everything, a refusing
// remote one does not.
TEST_F(IssueSubmit, ScriptsAndMail)
{
  write_file(t_.dir + "/Tables/Actions", "CREATE.APPLY\t" + t_.stubs + "/before\t" + t_.stubs + "/after\n" +
                                             "CREATE.REMOTE\t" + t_.stubs + "/rbefore\t" + t_.stubs + "/rafter\n");
  // The last column holds shell syntax on purpose. These words have to reach the scripts as plain
  // text, without quotes being removed or commands being run.
  write_file(t_.dir + "/Tables/Permissions", "New\tNew\t*\tjo'hn \"q\" $(touch x) `touch_y`\n");
  write_file(t_.record + ".exit.rbefore", "1");
  RunResult r = submit();
  ASSERT_EQ(r.status, 0) << r.out;
  // The words are split at blanks and joined with a comma and a blank, so "$(touch x)" arrives as
  // the two entries "$(touch" and "x)".
  const std::string list = "jo'hn, \"q\", $(touch, x), `touch_y`";
  // The dots are escaped because the string becomes part of a regular expression. The number after
  // # is the process id of the test, not of the tool.
  const std::string file = "I\\.\\.\\.-\\.42#" + std::to_string(getpid());
  std::vector<std::string> lines = t_.records();
  ASSERT_EQ(lines.size(), 5u) << r.out;
  // The position in the array is the required order. A capture group marks the places where the
  // word list is expected.
  const std::string expected[] = {
      "before\\|ISSUE_CREATE_BEFORE\\|" + file + "\\|(.*)",
      "rbefore\\|CREATE_REMOTE_BEFORE\\|" + file + "\\|qn_issue_submit",
      "qn_issue_intro_mail\\|CREATE_REMOTE_BEFORE\\|I\\.\\.\\.-\\.42\\|(.*)\\|1\\.1\\|" + std::to_string(getpid()),
      "after\\|ISSUE_CREATE_AFTER\\|" + file + "\\|(.*)",
      "rafter\\|CREATE_REMOTE_AFTER\\|" + file + "\\|qn_issue_submit",
  };
  for (size_t i = 0; i < 5; i++) {
    std::smatch m;
    ASSERT_TRUE(std::regex_match(lines[i], m, std::regex(expected[i]))) << lines[i];
    // A pattern without a group yields a match of size 1, so the remote scripts, which get the
    // tool's name instead of the list, skip this comparison.
    if (m.size() > 1)
      EXPECT_EQ(m[1].str(), list) << lines[i];
  }
  // A shell that tried to run touch_y would complain with these words.
  EXPECT_FALSE(has(r.out, "not found")) << r.out;
  EXPECT_TRUE(t_.leftovers().empty());
  EXPECT_EQ(t_.prs("I...-.42"), "1.1\n");

  // A refusing before-script with its notice: nothing introduced, 43 free.
  write_file(t_.stubs + "/before",
             "#!/bin/sh\nprintf 'no such printer\\n' > \"$QUARN_TMP/Quarn_notice.$QUARN_PID.4\"\nexit 4\n", 0755);
  // The script's exit code 4 becomes the tool's status, and the text it left in the notice file is
  // shown under the NOTICE heading.
  r = submit();
  EXPECT_EQ(r.status, 4) << r.out;
  EXPECT_TRUE(has(r.out, "\n*** NOTICE ***\nno such printer\n")) << r.out;
  EXPECT_FALSE(file_exists(t_.info_path("I...-.43")));
  EXPECT_FALSE(file_exists(t_.sfile("I...-.43")));
  EXPECT_TRUE(t_.baton_free());
  EXPECT_TRUE(t_.leftovers().empty());
  // The replaced before-script writes no record of its own, so an empty list shows that neither
  // the remote scripts, the mail nor the after-script ran.
  std::vector<std::string> after = t_.records();
  EXPECT_TRUE(after.empty()) << after.front();
}

// Bad input: odd subject, sender and forward texts stay on their lines and
// run nothing; odd bodies and attribute files.
TEST_F(IssueSubmit, BadInput)
{
  // Carriage return, newline and tab could each break the tab-separated, line-based files. Each is
  // expected to turn into one blank.
  const std::string odd = "a\rb\nc\td 'q' \"$(touch x)\"";
  RunResult r = submit(odd, odd, odd);
  ASSERT_EQ(r.status, 0) << r.out;
  const std::string info = t_.info("I...-.42");
  // The cleaned subject is cut at 20 characters, which falls right after "touch". The sender and
  // the forward text below are not cut.
  EXPECT_TRUE(has(info, "ATTRIBUTE\tTitle\t\ta b c d 'q' \"$(touch\n")) << info;
  EXPECT_TRUE(has(info, " a b c d 'q' \"$(touch x)\" (forwarded)\n")) << info;
  EXPECT_TRUE(has(t_.history("I...-.42"), "\n#a b c d 'q' \"$(touch x)\"\n")) << t_.history("I...-.42");
  EXPECT_TRUE(t_.leftovers().empty());

  struct row_t {
    const char *name;
    std::string body, attrs;
    int status;
    std::string out;
  };
  // Each line carries its own byte offset, so no two are alike and a lost or repeated stretch of
  // the body changes the word sequence.
  std::string five_mb;
  while (five_mb.size() < 5 * 1024 * 1024)
    five_mb += "a line of a very long mail body, written " + std::to_string(five_mb.size()) + " bytes in\n";
  // The NUL row passes its length of 21, since a string built from the bare literal would end at
  // the NUL. In the last row the reported name is 1023 z and not Summary: the rest of the overlong
  // line is read as a line of its own.
  const row_t rows[] = {
      {"empty body", "", "Due\t1\n", 0, ""},
      {"five megabytes", five_mb, "Due\t1\n", 0, ""},
      {"CR LF and no final newline", "b\n", "Due\t1\r\nSeverity\tHigh\r\nUrgent\t1", 0, ""},
      {"NUL byte", "b\n", std::string("Due\t1\nSeverity\tHi\0gh\n", 21), 106, "Bad format in attribute settings.\n"},
      {"3,000 characters", "b\n", "Due\t1\nSummary\t" + std::string(3000, 'z') + "\n", 107,
       "Error - Invalid attribute name: '" + std::string(1023, 'z') + "'\n"},
  };
  // The odd submission above already took 42.
  int number = 43;
  for (const row_t &row : rows) {
    SCOPED_TRACE(row.name);
    write_file(body_, row.body);
    write_file(attrs_, row.attrs);
    r = submit();
    EXPECT_EQ(r.status, row.status) << r.out.substr(0, 3000);
    EXPECT_TRUE(has(r.out, row.out)) << r.out.substr(0, 3000);
    const std::string issue = "I...-." + std::to_string(number);
    // A refused row uses up no number, so the counter stays and the next accepted row gets the
    // same one.
    if (row.status != 0) {
      EXPECT_FALSE(file_exists(t_.info_path(issue)));
      EXPECT_TRUE(t_.baton_free());
      continue;
    }
    number++;
    EXPECT_EQ(t_.prs(issue), "1.1\n");
    if (row.body.size() > 1000)
      expect_wrapped(t_.latest(issue, 1), row.body);
    // Selects the row by its name, so renaming the row means changing this string as well. Urgent
    // is the last line without a newline, and its value must still be read.
    if (std::string(row.name) == "CR LF and no final newline") {
      EXPECT_TRUE(has(t_.info(issue), "ATTRIBUTE\tSeverity\t\tHigh\n")) << t_.info(issue);
      EXPECT_TRUE(has(t_.info(issue), "ATTRIBUTE\tUrgent\t\t1\n")) << t_.info(issue);
    }
  }
  EXPECT_TRUE(t_.leftovers().empty());
}
