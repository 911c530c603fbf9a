// Submitting new and modified issues from the web, against the real login
// manager, central server, server_kid and version-control daemons on a CSSC
// store, through the rig's lighttpd (and Chromium for the walk a user
// takes). The group's scripts and the two mail commands are recording stubs
// on the daemons' PATH. The Info, History and Latest files, CSSC's prs and
// the stubs' records are the evidence; every page is read by xmllint.
#include <gtest/gtest.h>
#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "browser.h"
#include "client_server.h"
#include "activity_reasons.h"
#include "issue_sections.h"
#include "issue_submit.h"
#include "qn_dirs.h"
#include "qn_errors.h"
#include "qn_group_kinds.h"
#include "qn_reservations.h"
#include "qn_session.h"
#include "server_rig.h"
#include "summary_netform.h"
#include "tool_agent_rig.h"
#include "web_login.h"
#include "web_rig.h"

using namespace qntest;

namespace {

const char Attributes[] = "TEXT_FIELD\tTitle\t60\n"
                          "ONE_OF_MANY\tSeverity\tLow,Medium,High\n"
                          "X_OF_MANY\tAreas\tKernel,Shell,Docs\n"
                          "CHECK_BOX\tUrgent\tyes\n"
                          "STATE\tState\tnew,open,review,test,fixed\n"
                          "TIME_STAMP\tDue\t%m/%d/%Y\n"
                          "TEXT_PANE\tTEXT1\tProblem\n"
                          "TEXT_PANE\tTEXT2\tSolution\n";

// The before-script: records its words, then ends with the status in
// $RECORD.exit (0 without one), after leaving $RECORD.notice as its notice.
const char Before_script[] =
    "#!/bin/sh\n"
    "{ printf '%s|%s' \"$(basename \"$0\")\" \"$QUARN_ACTION\"\n"
    "  for a in \"$@\"; do printf '|%s' \"$a\"; done; echo; } >> \"$RECORD\"\n"
    "code=$(cat \"$RECORD.exit\" 2>/dev/null)\n"
    "if [ -n \"$code\" ] && [ -f \"$RECORD.notice\" ]; then\n"
    "  cat \"$RECORD.notice\" > \"$QUARN_TMP/Quarn_notice.$QUARN_PID.$code\"\n"
    "fi\n"
    "exit ${code:-0}\n";

// The records that end an introduction and a modification.
const char Created[] = "after|ISSUE_CREATE_AFTER|";
const char Modified[] = "after|ISSUE_MODIFY_AFTER|";

// The list the Permissions cell of new to new gives, as the scripts and mail
// commands receive it.
const char Mail_list[] = "ann, o'hara, \"q\", $HOME";

bool has(const std::string &text, const std::string &part)
{
  return text.find(part) != std::string::npos;
}

std::string issue(int n)
{
  char name[QN_ISSUENAME_SIZE];
  make_issuename_string(name, n, "++ISSUES++");
  return name;
}

using Fields = std::vector<std::pair<std::string, std::string>>;

// What a user sends for a new issue.
Fields new_issue(const std::string &title = "Printer jams")
{
  return {{"Zcmd", "newissue"}, {"Title", title},        {"Severity", "High"},
          {"Areas", "Kernel"},  {"Areas", "Docs"},      {"Urgent", "Urgent"},
          {"State", "new"},     {"Due", "12/24/2030"},  {"~TEXT1~", "It jams.\r\nEvery day."},
          {"~TEXT2~", "none yet"}};
}

// A modification of the issue as its form would send it.
Fields modification(const std::string &name, const std::string &version, const std::string &state)
{
  return {{"Zcmd", "modissue"},        {"issue_name", name}, {"latest_version", version},
          {"Title", "Printer jams"},   {"Severity", "Low"},  {"Areas", "Shell"},
          {"State", state},            {"Due", "12/24/2030"}, {"~TEXT1~", "Still jams."},
          {"~TEXT2~", "cleaned it"}};
}

class Submit : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { set_up({}); }
  static void set_up(const std::vector<std::string> &server_options,
                     const std::vector<std::pair<std::string, std::string>> &server_env = {})
  {
    rig = new WebLoginRig();
    ServerRig &s = rig->servers;
    group = s.group("++ISSUES++");
    write_file(group + "/Tables/Attributes", Attributes);
    make_dirs(group + "/Archive/SCCS");
    make_dirs(group + "/Latest");
    write_file(group + "/Tables/Problem_template", "What went wrong:\n");
    write_file(group + "/Tables/Solution_template", "What was done:\n");
    write_file(group + "/Tables/Access_list", "Issue_create\tann bob lou max\nIssue_modify\tann bob lou max\n");
    write_file(group + "/Tables/Permissions", "new\tnew\tann bob\tann o'hara \"q\" \\$HOME\nopen\tfixed\tann\n");
    write_file(group + "/Tables/Options", "IssueText2\tAppendOnly\n");
    stubs = s.u.root() + "/stubs";
    record = s.u.root() + "/record";
    make_dirs(stubs);
    for (const char *name : {"qn_issue_mod_mail", "qn_issue_intro_mail", "after"})
      write_file(stubs + "/" + name, agenttest::recorder_script(), 0755);
    write_file(stubs + "/before", Before_script, 0755);
    write_file(group + "/Tables/Actions", "CREATE.APPLY\t" + stubs + "/before\t" + stubs + "/after\n" +
                                              "MODIFY.APPLY\t" + stubs + "/before\t" + stubs + "/after\n");
    s.env.set("PATH", stubs + ":" + s.env.get("PATH")).set("RECORD", record).set("QUARN_VCSD_STARTUP", "2");
    for (const auto &[k, v] : server_env)
      s.env.set(k, v);
    static const std::vector<usertest::user_t> users = {
        {"ann", "annpw1", "dev"}, {"bob", "bobpw1", "dev"}, {"lou", "loupw1", "dev"}, {"rex", "rexpw1", "dev"}};
    ASSERT_TRUE(rig->start(server_options, users));
    rig->rules("gen.rules", "");
    rig->rules("log.rules", "VK_LOG\tYES\n");
    rig->rules("ro.rules", "FORM_READONLY\tYes\n");
    ASSERT_TRUE(rig->web->start()) << rig->web->server_output();
    for (const char *user : {"ann", "bob", "lou", "rex"})
      zids.push_back(login(user, std::string(user) + "pw1"));
  }
  static void TearDownTestSuite()
  {
    delete browser;
    browser = nullptr;
    delete rig;
    rig = nullptr;
    zids.clear();
  }
  void SetUp() override
  {
    ASSERT_NE(rig, nullptr);
    for (const std::string &z : zids)
      ASSERT_FALSE(z.empty());
  }

  static std::string login(const std::string &user, const std::string &password)
  {
    return login_session(*rig->web, "gen.rules", user, password);
  }
  static const std::string &zid(const std::string &user)
  {
    static const std::vector<std::string> users = {"ann", "bob", "lou", "rex"};
    return zids[static_cast<size_t>(std::find(users.begin(), users.end(), user) - users.begin())];
  }
  // One POST through lighttpd with the user's session cookie; the page must
  // parse silently.
  static HttpResponse post(Fields fields, const std::string &user = "ann", const std::string &rules = "gen.rules")
  {
    fields.push_back({"Zrules", rules});
    HttpResponse r = rig->web->post_with(rig->script(), form_body(fields), {"Cookie: Zid=" + zid(user)});
    EXPECT_EQ(r.status, 200) << r.headers << r.body;
    EXPECT_EQ(html_lint(r.body), "") << r.body;
    return r;
  }
  // The same run made directly, started and left running.
  static std::unique_ptr<Process> start_post(Fields fields, const std::string &user = "ann")
  {
    fields.push_back({"Zrules", "gen.rules"});
    CgiRun run = rig->web->cgi_post(form_body(fields));
    run.env.set("HTTP_COOKIE", "Zid=" + zid(user));
    auto p = std::make_unique<Process>(std::vector<std::string>{rig->web->doc_root() + WebRig::script_name()},
                                       run.env, rig->web->doc_root() + "/cgi-bin");
    EXPECT_TRUE(p->start(run.body));
    return p;
  }
  // Chromium logs in from the login page the list shows without a session.
  static void browser_login(Browser &b, const std::string &user, const std::string &password)
  {
    ASSERT_TRUE(b.open(rig->web->url(rig->script("Zcmd=list&Zrules=gen.rules"))));
    ASSERT_TRUE(b.type("input[name=userid]", user));
    ASSERT_TRUE(b.type("input[name=password]", password));
    ASSERT_TRUE(b.click_and_wait("input[value=Login]"));
  }
  // The issue's names on the list page.
  static std::vector<std::string> listed(const std::string &page)
  {
    std::vector<std::string> out;
    for (std::string text : html_texts(page, "//a[contains(@href,'Zcmd=form_')]")) {
      text.erase(std::remove_if(text.begin(), text.end(), [](char c) { return c == ' ' || c == '\n'; }), text.end());
      out.push_back(text);
    }
    return out;
  }
  static std::string h2(const std::string &page)
  {
    const std::vector<std::string> h = html_texts(page, "//h2");
    return h.empty() ? "<no H2>" : h.front();
  }

  // ---- the evidence
  static std::string info(const std::string &name) { return read_file(group + "/Info/" + name); }
  static std::string latest(const std::string &name, int pane)
  {
    return read_file(group + "/Latest/" + name + "." + std::to_string(pane));
  }
  static std::string history(const std::string &name)
  {
    static const std::regex stamp("\t[0-9]{4}/[0-9]{2}/[0-9]{2},[0-9]{2}:[0-9]{2}:[0-9]{2}\n");
    const std::string path = group + "/History/" + name;
    return file_exists(path) ? std::regex_replace(read_file(path), stamp, "\n") : "";
  }
  static std::string sfile(const std::string &name)
  {
    return agenttest::sfile(rig->servers.universe, "++ISSUES++", name);
  }
  static std::string prs(const std::string &name) { return agenttest::prs(sfile(name)); }
  static std::string stored(const std::string &name) { return agenttest::sccs_text(sfile(name)); }
  // The records of the scripts and mail commands (taken: the next call
  // sees only newer ones), waiting until one begins with `last`.
  static std::vector<std::string> records(const std::string &last = "")
  {
    if (!last.empty())
      wait_until(
          [&] { return file_exists(record) && has("\n" + read_file(record), "\n" + last); }, 30000);
    return agenttest::take_lines(record);
  }
  // The plain files of the web working directory.
  static std::vector<std::string> vantik_files()
  {
    std::vector<std::string> out;
    const std::string dir = rig->servers.universe + "/Vantik";
    if (DIR *d = opendir(dir.c_str())) {
      while (dirent *e = readdir(d))
        if (e->d_type == DT_REG)
          out.push_back(e->d_name);
      closedir(d);
    }
    std::sort(out.begin(), out.end());
    return out;
  }
  static std::vector<std::string> issue_files()
  {
    std::vector<std::string> out;
    for (const std::string &f : vantik_files())
      if (has(f, "#"))
        out.push_back(f);
    return out;
  }

  // ---- this process as another client of the server
  static std::string join()
  {
    ServerRig &s = rig->servers;
    setenv("QUARN_UNIVERSE_DIR", s.universe.c_str(), 1);
    setenv("QUARN_HOME", s.u.home.c_str(), 1);
    setenv("QUARN_LICENSE_DIR", s.u.license.c_str(), 1);
    setenv("QUARN_TMP", s.u.tmp.c_str(), 1);
    if (qn_dir_prep() != 0)
      return "qn_dir_prep";
    std::string joined = join_server(s, "quarn");
    if (!joined.empty())
      return joined;
    char **groups = nullptr;
    int num = 0;
    if (qn_read_groups(&groups, &num) != 0)
      return "qn_read_groups";
    int index = -1;
    for (int i = 0; i < num; i++)
      if (std::string(groups[i]) == "++ISSUES++")
        index = i;
    qn_free_string_array(groups);
    if (index < 0 || qn_subscribe(index) != 0)
      return "qn_subscribe";
    qn_set_group("++ISSUES++");
    if (qn_get_attr_desc_array(&attr, &attr_num) != 0)
      return "qn_get_attr_desc_array";
    return "";
  }
  static void leave()
  {
    qn_free_attr_desc_array(attr);
    attr = nullptr;
    attr_num = 0;
    leave_server();
  }
  // Takes the group's introduction for the name (joined).
  static file_summary_t *take_baton(const std::string &name, int *result)
  {
    file_summary_t *item = nullptr;
    make_new_item(&item, attr, attr_num);
    free(item->filename);
    item->filename = qn_strdup(name.c_str());
    item->sortname = sortname(item->filename);
    file_summary_t *one[2] = {item, nullptr};
    *result = -9;
    EXPECT_EQ(qn_intro_request(one, attr, attr_num, result), 0);
    return item;
  }
  static void give_baton_back()
  {
    file_summary_t *none[1] = {nullptr};
    EXPECT_EQ(qn_intro_complete(none, attr, attr_num, nullptr, nullptr), 0);
  }

  // A new issue by ann: its name.
  static std::string introduce(const std::string &title = "Printer jams")
  {
    HttpResponse r = post(new_issue(title));
    const std::vector<std::string> names = listed(r.body);
    return names.empty() ? "<none>" : names.back();
  }

  static WebLoginRig *rig;
  static Browser *browser;
  static std::vector<std::string> zids;
  static std::string group, stubs, record;
  static attr_desc_t **attr;
  static int attr_num;
};

WebLoginRig *Submit::rig = nullptr;
Browser *Submit::browser = nullptr;
std::vector<std::string> Submit::zids;
std::string Submit::group, Submit::stubs, Submit::record;
attr_desc_t **Submit::attr = nullptr;
int Submit::attr_num = 0;

// A new issue: its Info file, version 1.1 in the store, the reflowed panes
// in Latest, the INTRODUCE record, the web approval, the list that shows it,
// the scripts and the mail with their actions and the Permissions list,
// and no issue file left behind.
TEST_F(Submit, ANewIssueLandsInTheStore)
{
  const std::string words = "alpha beta gamma delta epsilon zeta eta theta iota kappa lambda mu nu xi omicron pi rho";
  Fields f = new_issue();
  f[8].second = words + "\r\n" + words;
  HttpResponse r = post(f);
  const std::string name = issue(1);
  EXPECT_EQ(listed(r.body), std::vector<std::string>{name}) << r.body;

  const std::string i = info(name);
  EXPECT_TRUE(has(i, "LATEST_VERSION\t1.1\n")) << i;
  EXPECT_TRUE(has(i, "ATTRIBUTE\tTitle\t\tPrinter jams\n")) << i;
  EXPECT_TRUE(has(i, "ATTRIBUTE\tSeverity\t\tHigh\n")) << i;
  EXPECT_TRUE(has(i, "NUM_STATES\t1\n")) << i;
  static const std::regex approval("STATE\t\tnew\t\t[0-9/,:]+ ann \\(vk\\)\n");
  EXPECT_TRUE(std::regex_search(i, approval)) << i;
  EXPECT_EQ(prs(name), "1.1\n");
  const std::string text = stored(name);
  EXPECT_TRUE(has(text, std::string(QN_PROBLEM_SEPARATOR) + "\n")) << text;

  // Pane 1 reflowed at 80 columns; pane 2 is append-only: the template,
  // then the new text.
  const std::string pane1 = latest(name, 1);
  std::istringstream lines(pane1);
  std::string line, joined;
  int count = 0;
  while (std::getline(lines, line)) {
    EXPECT_LE(line.size(), 80u) << line;
    joined += line + " ";
    count++;
  }
  EXPECT_EQ(count, 4) << pane1;
  EXPECT_EQ(std::regex_replace(joined, std::regex(" +"), " "), words + " " + words + " ");
  EXPECT_EQ(latest(name, 2), "What was done:\nnone yet\n");

  const std::string h = history(name);
  EXPECT_TRUE(has(h, "INTRODUCE\tann\t1.1\tnew\n#Provided via issue vantik\n")) << h;

  const std::string file = name + "#";
  const std::vector<std::string> rec = records(Created);
  ASSERT_EQ(rec.size(), 3u) << ::testing::PrintToString(rec);
  EXPECT_EQ(rec[0].rfind("before|ISSUE_CREATE_BEFORE|", 0), 0u) << rec[0];
  EXPECT_TRUE(has(rec[0], "|" + std::string(Mail_list))) << rec[0];
  EXPECT_EQ(rec[1].rfind("qn_issue_intro_mail|", 0), 0u) << rec[1];
  EXPECT_TRUE(has(rec[1], "|" + name + "|" + Mail_list + "|1.1|")) << rec[1];
  EXPECT_EQ(rec[2].rfind("after|ISSUE_CREATE_AFTER|", 0), 0u) << rec[2];
  EXPECT_TRUE(has(rec[2], file) && has(rec[2], "|" + std::string(Mail_list))) << rec[2];
  EXPECT_EQ(issue_files(), std::vector<std::string>{});
}

// The next issue takes the next number; one whose number another client
// takes while the web waits for the group's introduction gets the number
// after it. The server's debug lines show the web asking again.
class SubmitBaton : public Submit {
 protected:
  static void SetUpTestSuite() { set_up({"-debug"}); }
};

TEST_F(SubmitBaton, TheNextNumberAndTheBaton)
{
  ASSERT_EQ(introduce(), issue(1));
  ASSERT_EQ(join(), "");
  int result = -9;
  file_summary_t *item = take_baton(issue(2), &result);
  ASSERT_EQ(result, 0);
  std::unique_ptr<Process> web = start_post(new_issue("Second"));
  // The web asks, is refused, and asks again a second later.
  const std::string held = "an introduction of group '++ISSUES++' is pending";
  const auto refusals = [&] {
    const std::string out = rig->servers.server().out() + rig->servers.server().err();
    size_t n = 0;
    for (size_t at = out.find(held); at != std::string::npos; at = out.find(held, at + 1))
      n++;
    return n;
  };
  EXPECT_TRUE(wait_until([&] { return refusals() >= 2; }, 30000)) << refusals();
  EXPECT_TRUE(web->running());
  char **reasons = nullptr;
  make_reasons(13, "new", "1.1", "by the test", &reasons);
  char *none[] = {nullptr};
  file_summary_t *one[2] = {item, nullptr};
  // The store holds no text of it: the completion records the item alone.
  EXPECT_EQ(qn_intro_complete(one, attr, attr_num, reasons, none), 0);
  qn_free_string_array(reasons);
  qn_free_summary_item(attr, item);
  leave();
  ASSERT_TRUE(web->wait(60000));
  EXPECT_EQ(web->exit_status(), 0) << web->err();
  const CgiResult r = split_cgi_output(web->out());
  EXPECT_EQ(html_lint(r.page), "");
  EXPECT_EQ(listed(r.page), (std::vector<std::string>{issue(1), issue(2), issue(3)})) << r.page;
  EXPECT_TRUE(has(info(issue(3)), "ATTRIBUTE\tTitle\t\tSecond\n"));
  EXPECT_EQ(prs(issue(3)), "1.1\n");
}

// An introduction another client keeps for good: the web gives up after
// thirty tries a second apart, and introduces nothing.
TEST_F(SubmitBaton, GivesUpWhenTheBatonStaysHeld)
{
  ASSERT_EQ(join(), "");
  int result = -9;
  file_summary_t *item = take_baton(issue(1), &result);
  ASSERT_EQ(result, 0);
  HttpResponse r = post(new_issue());
  EXPECT_EQ(h2(r.body),
            "Error: intro_request: another client kept the introduction of the group; please try again later.")
      << r.body;
  give_baton_back();
  qn_free_summary_item(attr, item);
  leave();
  EXPECT_FALSE(file_exists(group + "/Info/" + issue(1)));
  EXPECT_FALSE(file_exists(sfile(issue(1))));
  EXPECT_EQ(issue_files(), std::vector<std::string>{});
  EXPECT_EQ(records(), std::vector<std::string>{});
}

// From the second state to the fifth, back to the first, and a change that
// keeps the state; Apply shows the form of the new version.
TEST_F(Submit, ModificationsThroughTheStates)
{
  const std::string name = introduce();
  ASSERT_EQ(name, issue(1));
  records(Created);
  HttpResponse r = post(modification(name, "1.1", "open"));
  EXPECT_EQ(listed(r.body), std::vector<std::string>{name});
  EXPECT_TRUE(has(info(name), "LATEST_VERSION\t1.2\n"));
  EXPECT_TRUE(has(history(name), "STATE_CHANGE\tann\t1.2\topen\n#===\n")) << history(name);
  std::vector<std::string> rec = records(Modified);
  ASSERT_EQ(rec.size(), 2u) << ::testing::PrintToString(rec);
  EXPECT_EQ(rec[0].rfind("before|ISSUE_MODIFY_BEFORE|", 0), 0u) << rec[0];
  EXPECT_EQ(rec[1].rfind("after|ISSUE_MODIFY_AFTER|", 0), 0u) << rec[1];

  // bob may not move it from open to fixed; ann may.
  r = post(modification(name, "1.2", "fixed"), "bob");
  EXPECT_EQ(h2(r.body),
            "Error: Sorry, but it seems that you do not have permission to change the state of Issues that way.");
  EXPECT_EQ(prs(name), "1.2\n1.1\n");
  r = post(modification(name, "1.2", "fixed"));
  std::string i = info(name);
  EXPECT_TRUE(has(i, "LATEST_VERSION\t1.3\n")) << i;
  EXPECT_TRUE(has(i, "NUM_STATES\t5\n")) << i;
  EXPECT_TRUE(has(i, "STATE\t\treview\t\t(skipped)\n")) << i;
  EXPECT_TRUE(has(i, "STATE\t\ttest\t\t(skipped)\n")) << i;
  EXPECT_TRUE(std::regex_search(i, std::regex("STATE\t\tfixed\t\t[0-9/,:]+ ann \\(vk\\)\n"))) << i;
  EXPECT_TRUE(has(i, "ATTRIBUTE\tSeverity\t\tLow\n")) << i;
  EXPECT_TRUE(has(history(name), "STATE_CHANGE\tann\t1.3\tfixed\n#===\n")) << history(name);
  EXPECT_EQ(prs(name), "1.3\n1.2\n1.1\n");
  EXPECT_TRUE(has(stored(name), "Still jams.\n")) << stored(name);

  // Back to the first state: the later approvals go.
  post(modification(name, "1.3", "new"));
  i = info(name);
  EXPECT_TRUE(has(i, "NUM_STATES\t1\n")) << i;
  EXPECT_FALSE(has(i, "(skipped)")) << i;
  EXPECT_FALSE(has(i, "STATE\t\tfixed\t\t2")) << i;
  EXPECT_TRUE(has(history(name), "STATE_CHANGE\tann\t1.4\tnew\n#===\n")) << history(name);

  // The same state: ALTERED; Apply shows the issue's form of 1.5.
  Fields apply = modification(name, "1.4", "new");
  apply.push_back({"apply", "Apply"});
  r = post(apply);
  EXPECT_TRUE(has(history(name), "ALTERED\tann\t1.5\tnew\n#===\n")) << history(name);
  EXPECT_EQ(html_texts(r.body, "//input[@name='latest_version']/@value"), std::vector<std::string>{"1.5"});
  EXPECT_EQ(html_texts(r.body, "//input[@name='Zcmd']/@value").front(), "modissue");
}

// A form shown before another user's change: refused, and nothing changes.
TEST_F(Submit, AStaleVersionChangesNothing)
{
  const std::string name = introduce();
  records(Created);
  post(modification(name, "1.1", "open"));
  records(Modified);
  const std::string before_info = info(name), before_history = history(name);
  HttpResponse r = post(modification(name, "1.1", "review"), "bob");
  EXPECT_EQ(h2(r.body),
            "Error: Sorry, this issue has been modified by another user.  Please reselect issue and try again.");
  EXPECT_EQ(prs(name), "1.2\n1.1\n");
  EXPECT_EQ(info(name), before_info);
  EXPECT_EQ(history(name), before_history);
  EXPECT_EQ(records(), std::vector<std::string>{});
}

// Who may not submit, an issue another client holds, and no daemon to lend.
TEST_F(Submit, Refusals)
{
  const std::string name = introduce();
  records(Created);
  const struct {
    const char *what;
    Fields fields;
    const char *user, *rules;
    std::string h2;
  } rows[] = {
      {"lou: Issue_create, but no permission for new issues", new_issue(), "lou", "gen.rules",
       "Error: Sorry, but it seems that you do not have permission to submit new Issues."},
      {"rex: no Issue_create", new_issue(), "rex", "gen.rules",
       "Error: Sorry, but it seems that you do not have permission to submit new Issues."},
      {"a read-only form", new_issue(), "ann", "ro.rules",
       "Error: Sorry, but it seems that you do not have permission to submit new Issues."},
      {"rex: no Issue_modify", modification(name, "1.1", "new"), "rex", "gen.rules",
       "Error: Sorry, but it seems that you do not have permission to modify Issues."},
      {"a read-only form, modified", modification(name, "1.1", "new"), "ann", "ro.rules",
       "Error: Sorry, but it seems that you do not have permission to modify Issues."},
  };
  for (const auto &row : rows) {
    HttpResponse r = post(row.fields, row.user, row.rules);
    EXPECT_EQ(h2(r.body), row.h2) << row.what;
  }
  EXPECT_FALSE(file_exists(group + "/Info/" + issue(2)));
  EXPECT_EQ(prs(name), "1.1\n");

  // Held by another client.
  ASSERT_EQ(join(), "");
  file_summary_t **items = nullptr;
  int count = 0;
  ASSERT_EQ(qn_get_summary_array_since(attr, &items, &count, 0, 0), 0);
  const int at = qn_summary_index(items, name.c_str());
  ASSERT_GE(at, 0);
  file_summary_t *one[2] = {items[at], nullptr};
  int result = -9;
  ASSERT_EQ(qn_mod_request(one, attr, attr_num, &result), 0);
  ASSERT_EQ(result, 0);
  HttpResponse r = post(modification(name, "1.1", "open"));
  EXPECT_TRUE(has(r.body, "<H2>Error: Modify issue - Issue is locked by another user [123]\n</H2>")) << r.body;
  qn_release_lock();
  qn_free_summary_array(attr, items);
  leave();
  EXPECT_EQ(prs(name), "1.1\n");
  EXPECT_EQ(records(), std::vector<std::string>{});
  EXPECT_EQ(issue_files(), std::vector<std::string>{});

  // A GET changes nothing: it shows the list.
  HttpResponse got = rig->web->get_with(rig->script(form_body({{"Zcmd", "newissue"}, {"Title", "By a link"}, {"State", "new"}, {"Zrules", "gen.rules"}})),
                                        {"Cookie: Zid=" + zid("ann")});
  EXPECT_EQ(html_lint(got.body), "");
  EXPECT_EQ(listed(got.body), std::vector<std::string>{name}) << got.status << got.headers << got.body.substr(0, 3000);
}

// Every daemon is lent to another client: the request for one times out,
// and the page says so.
class SubmitNoDaemon : public Submit {
 protected:
  static void SetUpTestSuite() { set_up({}, {{"QUARN_VCSD_MAX", "2"}, {"QUARN_VCSD_REQ_TO", "6"}}); }
};

TEST_F(SubmitNoDaemon, NoDaemonToLend)
{
  const std::string name = introduce();
  ASSERT_EQ(prs(name), "1.1\n");
  records(Created);
  // Two users hold the pool: one user alone would hold half of it.
  WireClient holders[2];
  for (WireClient &h : holders) {
    ASSERT_TRUE(h.open(rig->servers.server_port()));
    ASSERT_GT(h.identify(identity("Issues", getpid(), "holder" + std::to_string(&h - holders))), 0);
    int port = -1;
    std::string addr;
    ASSERT_EQ(h.request(REQ_VCS_DAEMON), 0);
    ASSERT_EQ(h.recv_num(&port), 0);
    ASSERT_EQ(h.recv_string(&addr), 0);
    ASSERT_GT(port, 0);
  }
  HttpResponse r = post(new_issue("Waits"));
  EXPECT_EQ(h2(r.body), "Error: Creating issue - Failure connecting with vcs daemon [125]\n") << r.body;
  r = post(modification(name, "1.1", "open"));
  EXPECT_EQ(h2(r.body), "Error: Modifying issue - Failure connecting with vcs daemon [125]\n") << r.body;
  EXPECT_EQ(prs(name), "1.1\n");
  EXPECT_FALSE(file_exists(group + "/Info/" + issue(2)));
  EXPECT_EQ(issue_files(), std::vector<std::string>{});
  // Neither the baton nor the issue stayed held.
  ASSERT_EQ(join(), "");
  int result = -9;
  file_summary_t *item = take_baton(issue(7), &result);
  EXPECT_EQ(result, 0);
  if (result == 0)
    give_baton_back();
  qn_free_summary_item(attr, item);
  leave();
}

// A before-script that refuses: its notice on the error page, nothing in
// the store, the baton free at once, no issue file left. Without a notice
// the code's text; the same for a modification.
TEST_F(Submit, ARefusingBeforeScript)
{
  write_file(record + ".exit", "3");
  write_file(record + ".notice", "Not today: <b>closed</b> & \"locked\"\n");
  HttpResponse r = post(new_issue());
  EXPECT_TRUE(has(r.body, "<H2>Error: Creating issue [3]\n</H2>\n<PRE>\n"
                          "Not today: &lt;b&gt;closed&lt;/b&gt; &amp; &quot;locked&quot;\n</PRE>\n"))
      << r.body;
  EXPECT_FALSE(file_exists(sfile(issue(1))));
  EXPECT_FALSE(file_exists(group + "/Info/" + issue(1)));
  EXPECT_EQ(issue_files(), std::vector<std::string>{});
  ASSERT_EQ(join(), "");
  int result = -9;
  file_summary_t *item = take_baton(issue(5), &result);
  EXPECT_EQ(result, 0) << "the baton is free";
  if (result == 0)
    give_baton_back();
  qn_free_summary_item(attr, item);
  leave();

  unlink((record + ".notice").c_str());
  r = post(new_issue());
  EXPECT_EQ(h2(r.body), "Error: Creating issue - Problems doing the VCS enter command [118]\n") << r.body;
  EXPECT_FALSE(file_exists(sfile(issue(1))));

  unlink((record + ".exit").c_str());
  const std::string name = introduce();
  ASSERT_EQ(prs(name), "1.1\n");
  records(Created);
  write_file(record + ".exit", "4");
  r = post(modification(name, "1.1", "open"));
  EXPECT_EQ(h2(r.body), "Error: Modifying issue - Problems doing the VCS delta command [120]\n") << r.body;
  EXPECT_EQ(prs(name), "1.1\n");
  EXPECT_TRUE(has(info(name), "LATEST_VERSION\t1.1\n"));
  EXPECT_EQ(issue_files(), std::vector<std::string>{});
  unlink((record + ".exit").c_str());
  // Not left reserved: the next modification goes through.
  post(modification(name, "1.1", "open"));
  EXPECT_EQ(prs(name), "1.2\n1.1\n");
}

// VK_LOG keeps the daemon's log texts in the web working directory.
TEST_F(Submit, TheLogFileOfVkLog)
{
  post(new_issue(), "ann", "log.rules");
  std::vector<std::string> logs;
  for (const std::string &f : vantik_files())
    if (f.rfind("QN_VK_DEBUG.", 0) == 0)
      logs.push_back(f);
  ASSERT_EQ(logs.size(), 1u) << ::testing::PrintToString(vantik_files());
  EXPECT_FALSE(read_file(rig->servers.universe + "/Vantik/" + logs[0]).empty());
  records(Created);
}

// Bad input: no choice, a bad date, an empty title, a separator line in a
// pane, panes of 5 MB, names that are no issue's, no latest_version.
TEST_F(Submit, BadInput)
{
  const std::string name = introduce();
  records(Created);
  const auto with = [](Fields f, const std::string &field, const std::string &value) {
    bool set = false;
    for (auto &[k, v] : f)
      if (k == field && !set) {
        v = value;
        set = true;
      }
    if (!set)
      f.push_back({field, value});
    return f;
  };
  const auto without = [](Fields f, const std::string &field) {
    f.erase(std::remove_if(f.begin(), f.end(), [&](const auto &p) { return p.first == field; }), f.end());
    return f;
  };
  const struct {
    const char *what;
    Fields fields;
    std::string h2;
  } rows[] = {
      {"no such severity", with(new_issue(), "Severity", "Huge"), "Problems receiving info from form [Severity]"},
      {"no such state", with(modification(name, "1.1", "x"), "State", "closed"),
       "Problems receiving info from form [State]"},
      {"a bad date", with(new_issue(), "Due", "tomorrow"), "Error: Invalid date format for Due field"},
      {"an empty title", with(new_issue(), "Title", ""),
       "Error:    Please enter a value for Title.  If it is readonly, contact your IssueVantik administrator."},
      {"a name that goes up", with(modification(name, "1.1", "open"), "issue_name", "../x"),
       "Problems getting info on ../x"},
      {"a name of 30 characters", with(modification(name, "1.1", "open"), "issue_name", std::string(30, 'I')),
       "Problems getting info on " + std::string(19, 'I')},
      {"no latest_version", without(modification(name, "1.1", "open"), "latest_version"),
       "Problems receiving info from form [latest_version]"},
  };
  for (const auto &row : rows) {
    HttpResponse r = post(row.fields);
    EXPECT_EQ(h2(r.body), row.h2) << row.what;
  }
  EXPECT_EQ(prs(name), "1.1\n");
  EXPECT_FALSE(file_exists(group + "/Info/" + issue(2)));
  EXPECT_EQ(records(), std::vector<std::string>{});
  EXPECT_EQ(issue_files(), std::vector<std::string>{});

  // The run's statuses: -1 for a value that is no choice, 0 for a bad date.
  for (const auto &[field, value, status] : std::vector<std::tuple<std::string, std::string, int>>{
           {"Severity", "Huge", 255}, {"Due", "tomorrow", 0}}) {
    Fields f = with(new_issue(), field, value);
    f.push_back({"Zrules", "gen.rules"});
    CgiRun run = rig->web->cgi_post(form_body(f));
    run.env.set("HTTP_COOKIE", "Zid=" + zid("ann"));
    EXPECT_EQ(rig->web->run_cgi(run).status, status) << field;
  }

  // A separator line in a pane stays text of that pane.
  const auto separator_lines = [](const std::string &text) {
    size_t n = 0;
    for (size_t at = text.find("\n#=#=#"); at != std::string::npos; at = text.find("\n#=#=#", at + 1))
      n++;
    return n;
  };
  const size_t separators = separator_lines(stored(name));
  Fields f = modification(name, "1.1", "open");
  f = with(f, "~TEXT1~", std::string("before\n") + QN_SOLUTION_SEPARATOR + "\n" + QN_PROBLEM_SEPARATOR + "x\nafter");
  post(f);
  EXPECT_EQ(latest(name, 1), std::string("before\n ") + QN_SOLUTION_SEPARATOR + "\n " + QN_PROBLEM_SEPARATOR +
                                 "x\nafter\n");
  EXPECT_EQ(latest(name, 2), "What was done:\nnone yet\ncleaned it\n");
  EXPECT_EQ(separator_lines(stored(name)), separators) << stored(name);
  records(Modified);

  // Panes of 5 MB each.
  std::string lines;
  while (lines.size() < 5u * 1024 * 1024)
    lines += std::string(70, 'w') + "\n";
  f = with(with(modification(name, "1.2", "open"), "~TEXT1~", lines), "~TEXT2~", lines);
  HttpResponse r = post(f);
  EXPECT_EQ(listed(r.body), std::vector<std::string>{name}) << r.body.substr(0, 2000);
  EXPECT_EQ(prs(name), "1.3\n1.2\n1.1\n");
  EXPECT_EQ(latest(name, 1), lines);
  records(Modified);
}

// A user's walk in Chromium: the New button's form filled in and
// submitted, the issue opened from the list, its state changed with Apply.
TEST_F(Submit, ABrowserSubmitsAndModifies)
{
  browser = new Browser();
  ASSERT_TRUE(browser->start()) << browser->error();
  Browser &b = *browser;
  ASSERT_NO_FATAL_FAILURE(browser_login(b, "ann", "annpw1"));
  ASSERT_TRUE(b.open(rig->web->url(rig->script("Zcmd=new_form&Zrules=gen.rules"))));
  ASSERT_TRUE(b.type("input[name=Title]", "Seen in a browser"));
  ASSERT_TRUE(b.click("input[name=Severity][value=Medium]"));
  ASSERT_TRUE(b.type("textarea[name='~TEXT1~']", "Typed in Chromium."));
  ASSERT_TRUE(b.click_and_wait("input[value=Submit]"));
  const std::string name = issue(1);
  EXPECT_TRUE(has(info(name), "ATTRIBUTE\tTitle\t\tSeen in a browser\n")) << info(name);
  EXPECT_TRUE(has(info(name), "ATTRIBUTE\tSeverity\t\tMedium\n"));
  EXPECT_EQ(latest(name, 1), "Typed in Chromium.\n");
  EXPECT_EQ(prs(name), "1.1\n");
  std::string value;
  ASSERT_TRUE(b.eval("return document.querySelector(\"a[href*='Zcmd=form_']\").textContent", &value));
  EXPECT_TRUE(has(value, name)) << value;

  ASSERT_TRUE(b.click_and_wait("a[href*='Zcmd=form_']"));
  ASSERT_TRUE(b.click("input[name=State][value=open]"));
  ASSERT_TRUE(b.click_and_wait("input[name=apply]"));
  ASSERT_TRUE(b.eval("return document.querySelector(\"input[name=latest_version]\").value", &value));
  EXPECT_EQ(value, "1.2");
  EXPECT_TRUE(has(history(name), "STATE_CHANGE\tann\t1.2\topen\n#===\n")) << history(name);
  EXPECT_EQ(prs(name), "1.2\n1.1\n");
  records(Modified);
}


// The central server restarts while forms are open: a submission then has
// no session. The change is not made, and the page that follows (the login
// page, or the list after an automatic login) says so and shows the texts
// as they were sent, escaped, to copy them from.
class SubmitAfterRestart : public Submit {
 protected:
  static void SetUpTestSuite()
  {
    set_up({});
    rig->rules("auto.rules", "VERIFY_USER\tNO\nVERIFY_PASSWORD\tNO\n");
  }
  static void restart()
  {
    rig->servers.stop_server();
    ASSERT_TRUE(rig->servers.start_server()) << rig->servers.server().err();
  }
  // The notice's rows: the caption and the text of each.
  static std::vector<std::pair<std::string, std::string>> shown_texts(const std::string &page)
  {
    std::vector<std::pair<std::string, std::string>> out;
    const std::vector<std::string> names = html_texts(page, "//table[@border]//th");
    const std::vector<std::string> texts = html_texts(page, "//table[@border]//td/pre");
    for (size_t i = 0; i < names.size() && i < texts.size(); i++)
      out.push_back({names[i], texts[i]});
    return out;
  }
};

const char Unstored[] = "Your web session had ended: what you submitted was not stored.";

TEST_F(SubmitAfterRestart, AChangeWithoutItsSessionIsShownNotLost)
{
  const std::string name = introduce();
  ASSERT_EQ(prs(name), "1.1\n");
  records(Created);
  const std::string info_before = info(name);

  // A user has the issue's form open in Chromium and edits it.
  browser = new Browser();
  ASSERT_TRUE(browser->start()) << browser->error();
  Browser &b = *browser;
  ASSERT_NO_FATAL_FAILURE(browser_login(b, "ann", "annpw1"));
  ASSERT_TRUE(b.open(rig->web->url(rig->script("Zcmd=form_" + name + "&Zrules=gen.rules"))));
  ASSERT_TRUE(b.type("input[name=Title]", "Jams <b>daily</b> & \"always\""));
  ASSERT_TRUE(b.click("input[name=State][value=open]"));
  ASSERT_TRUE(b.type("textarea[name='~TEXT1~']", "First line\nSecond <line> &amp;"));

  ASSERT_NO_FATAL_FAILURE(restart());
  ASSERT_TRUE(b.click_and_wait("input[value=Submit]"));
  std::string value;
  ASSERT_TRUE(b.eval("return document.querySelector('h1').innerText", &value));
  EXPECT_EQ(value, "Please enter user information");
  ASSERT_TRUE(b.eval("return document.querySelector('h2').innerText", &value));
  EXPECT_EQ(value, Unstored);
  const std::string dom = b.dom();
  EXPECT_EQ(shown_texts(dom), (std::vector<std::pair<std::string, std::string>>{
                                  {"Issue", name},
                                  {"Title", "Jams <b>daily</b> & \"always\""},
                                  {"Severity", "High"},
                                  {"Areas", "Kernel"},
                                  {"Areas", "Docs"},
                                  {"Urgent", "Urgent"},
                                  {"State", "open"},
                                  {"Due", "12/24/2030"},
                                  {"Problem", "First line\nSecond <line> &amp;"},
                              }))
      << dom;
  // Nothing of it was stored.
  EXPECT_EQ(prs(name), "1.1\n");
  EXPECT_EQ(info(name), info_before);
  EXPECT_EQ(records(), std::vector<std::string>{});

  // Logged in again from that page, the user is back on the list.
  ASSERT_TRUE(b.type("input[name=userid]", "ann"));
  ASSERT_TRUE(b.type("input[name=password]", "annpw1"));
  ASSERT_TRUE(b.click_and_wait("input[value=Login]"));
  EXPECT_EQ(listed(b.dom()), std::vector<std::string>{name});

  // The same page as the program writes it, for a new issue: escaped where
  // it is written, one valid document, no password, no session id, no
  // control field.
  Fields lost = new_issue("Lost <b>title</b> & more");
  lost.push_back({"password", "annpw1"});
  HttpResponse r = post(lost);
  EXPECT_EQ(login_heading(r.body), "Please enter user information");
  EXPECT_TRUE(has(r.body, std::string("<H2>") + Unstored + "</H2>\n")) << r.body;
  EXPECT_TRUE(has(r.body, "<TR><TH ALIGN=left VALIGN=top>Title</TH><TD><PRE>Lost &lt;b&gt;title&lt;/b&gt; &amp; "
                          "more</PRE></TD></TR>\n"))
      << r.body;
  EXPECT_TRUE(has(r.body, "<PRE>It jams.\nEvery day.</PRE>")) << "CR LF as one line end";
  EXPECT_EQ(r.body.find("<HTML>"), r.body.rfind("<HTML>"));
  for (const std::string &gone : {std::string("annpw1"), zid("ann"), std::string(">Zcmd<"), std::string(">Zrules<")})
    EXPECT_EQ(r.body.find(gone), std::string::npos) << gone;
  EXPECT_FALSE(file_exists(group + "/Info/" + issue(2)));
  EXPECT_FALSE(file_exists(sfile(issue(2))));

  // Without a login page the run logs in at once and shows the list, with
  // the notice: still nothing stored.
  r = post(modification(name, "1.1", "open"), "ann", "auto.rules");
  EXPECT_EQ(listed(r.body), std::vector<std::string>{name}) << r.body;
  EXPECT_EQ(h2(r.body), Unstored);
  EXPECT_EQ(r.body.find("<HTML>"), r.body.rfind("<HTML>"));
  EXPECT_EQ(prs(name), "1.1\n");

  // What changes nothing gets the login page alone: a link, and a page that
  // only shows.
  for (const Fields &f : {Fields{{"Zcmd", "list"}}, Fields{{"Zcmd", "fs_form"}, {"Title", "x"}}}) {
    r = post(f);
    EXPECT_EQ(login_heading(r.body), "Please enter user information");
    EXPECT_FALSE(has(r.body, Unstored)) << f[0].second;
  }
  r = rig->web->get_with(rig->script("Zcmd=modissue&Zrules=gen.rules&Title=x"), {"Cookie: Zid=" + zid("ann")});
  EXPECT_EQ(login_heading(r.body), "Please enter user information");
  EXPECT_FALSE(has(r.body, Unstored));
}

} // namespace
