// An issue's values between its record and a real attribute panel (built by
// the form builder from an Attributes file read by the library's reader, on
// a display of the test's own): every kind in both directions, the state
// labels, the permission check of a state choice made by a click, the
// Insensitive rules and the time-stamp checks. Notices are read and
// answered from the dialog's own loop.
#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <Xm/Xm.h>
#include <Xm/List.h>
#include <Xm/MessageB.h>
#include <Xm/TextF.h>
#include <Xm/Text.h>
#include <Xm/ToggleB.h>
#include <Xm/Form.h>
#include <Xm/Label.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "app_resources.h"
#include "client_server.h"
#include "field_sensitivity.h"
#include "form_builder.h"
#include "issue_fields.h"
#include "issue_window.h"
#include "issues_globals.h"
#include "lists_and_choices.h"
#include "model_fixture.h"
#include "panel_items.h"
#include "qn_errors.h"
#include "qn_server_conn.h"
#include "qn_time.h"
#include "state_permissions.h"
#include "time_dialogs.h"
#include "toolkit_rig.h"
#include "win_toolbox.h"
#include "wire_test_util.h"

namespace {

using qntest::GuiDisplay;
using qntest::ModalScript;
using qntest::ToolkitApp;

const char *const Attributes =
    "TEXT_FIELD\tTitle\t80\n"
    "STATE\tState\tNew,Open,Fixed,Closed,Acknowledged\n"
    "ONE_OF_MANY\tPriority\tLow,Medium,High\n"
    "ONE_OF_MANY_STACK\tSeverity\tLow,High\n"
    "X_OF_MANY\tPlatforms\tlinux,bsd,mac\n"
    "TEXT_FIELD\tOwner\t20\n"
    "CHECK_BOX\tUrgent\tFALSE\n"
    "ONE_OF_MANY_LIST\tComponent\tui,server,docs\n"
    "X_OF_MANY_LIST\tTags\ta,b,c\n"
    "TIME_STAMP\tDue\t%Y/%m/%d\tW=yes,R=yes\n"
    "TIME_STAMP\tReview\t%Y/%m/%d\tW=no,U=yes,I=7\n"
    "TEXT_PANE\tTEXT1\tProblem\n"
    "TEXT_FIELD\tNotes\t20\n"
    "TEXT_FIELD\tDescription\t-1,60,4,5\n";

// The text of a compound string, its line separators as newlines.
std::string unparsed(XmString s)
{
  std::string out;
  XmStringContext ctx = nullptr;
  if (s == nullptr || !XmStringInitContext(&ctx, s))
    return out;
  char *text = nullptr;
  XmStringCharSet tag = nullptr;
  XmStringDirection dir{};
  Boolean separator = False;
  while (XmStringGetNextSegment(ctx, &text, &tag, &dir, &separator)) {
    out += text != nullptr ? text : "";
    if (separator)
      out += "\n";
    XtFree(text);
    XtFree(tag);
  }
  XmStringFreeContext(ctx);
  return out;
}

std::string label_of(Widget w)
{
  XmString s = nullptr;
  XtVaGetValues(w, XmNlabelString, &s, nullptr);
  std::string out = unparsed(s);
  XmStringFree(s);
  return out;
}

std::string text_of(Widget w)
{
  char *t = XmIsTextField(w) ? XmTextFieldGetString(w) : XmTextGetString(w);
  std::string out = t != nullptr ? t : "";
  XtFree(t);
  return out;
}

void set_text(Widget w, const std::string &t)
{
  if (XmIsTextField(w))
    XmTextFieldSetString(w, const_cast<char *>(t.c_str()));
  else
    XmTextSetString(w, const_cast<char *>(t.c_str()));
}

std::vector<Widget> kids(Widget w)
{
  WidgetList k = nullptr;
  int n = QnGetKids(w, &k);
  return std::vector<Widget>(k, k + n);
}

struct Rig {
  explicit Rig(const std::string &insensitive = "", const std::string &permissions = "", int name_len = 15)
  {
    // On a loaded machine the toolkit's first connection was seen refused
    // right after the harness's own succeeded: it is tried again, within a
    // bound (10 s).
    for (int tries = 0; tries < 500; tries++) {
      app = std::make_unique<ToolkitApp>(x);
      if (app->ok() || !x.ok())
        break;
      poll(nullptr, 0, 20);
    }
    u.group("++ISSUES++");
    u.table_file("Attributes", Attributes);
    if (!insensitive.empty())
      u.table_file("Insensitive", insensitive);
    u.table_file("Permissions", permissions);
    EXPECT_EQ(descs.read(1), 0);
    // The multi-line text kind: a text descriptor shown as one.
    descs[descs.n - 1]->type = TEXT;
    Attr = descs.a;
    Attr_num = descs.n;
    Num_possible_states = 5;
    App_resource.state_name_len = name_len;
    App_resource.state_font = const_cast<char *>("-*-courier-bold-r-normal--12-*");
    free_sens_table();
    load_sensitivity_table(Attr);
    permission_prep(Attr);
    make_new_item(&item, Attr, Attr_num);
    ip.item = item;
    if (!app->ok())
      return;
    shell = app->shell("IssueShell");
    XtVaSetValues(shell, XmNwidth, 900, XmNheight, 1400, nullptr);
    ip.form = XtVaCreateManagedWidget("IssueForm", xmFormWidgetClass, shell, nullptr);
    ip.work_area = XtVaCreateManagedWidget("WorkForm", xmFormWidgetClass, ip.form, nullptr);
    populate_from_attrs(ip.work_area, Attr, Attr_num, 2);
    attach_sensitivity_callbacks(ip.work_area, Attr);
    ip.status = ISSUE_BEING_REVIEWED;
    EXPECT_TRUE(app->show(shell));
  }
  ~Rig()
  {
    qn_free_summary_item(Attr, item);
    if (shell != nullptr) {
      // The panel's chain of fields is the form's to free, not the toolkit's.
      destroy_panel_items(ip.work_area);
      XtDestroyWidget(shell);
      app->drain();
    }
    free_sens_table();
    Attr = nullptr;
    Attr_num = 0;
    Num_possible_states = 0;
  }
  int index(const char *label) { return get_attr_index(Attr, label); }
  Widget widget(const char *label)
  {
    for (auto *p = static_cast<panel_item_t *>(QnGetUserData(ip.work_area)); p != nullptr; p = p->next)
      if (p->attr_desc != nullptr && strcmp(p->attr_desc->label, label) == 0)
        return p->widget_id;
    ADD_FAILURE() << "no field " << label;
    return nullptr;
  }
  attr_val_t &val(const char *label) { return item->attr_val[index(label)]; }
  // A click on the widget's middle, by XTest, handled by the toolkit.
  void click(Widget w)
  {
    Position rx = 0, ry = 0;
    Dimension width = 0, height = 0;
    XtVaGetValues(w, XmNwidth, &width, XmNheight, &height, nullptr);
    XtTranslateCoords(w, static_cast<Position>(width / 4 + 1), static_cast<Position>(height / 2), &rx, &ry);
    x.click(qntest::Point{rx, ry});
  }
  // The text of the open notice, or "" when none is up.
  std::string notice_text()
  {
    for (Widget w : app->all_widgets())
      if (XmIsMessageBox(w) && XtIsManaged(w)) {
        XmString s = nullptr;
        XtVaGetValues(w, XmNmessageString, &s, nullptr);
        std::string t = unparsed(s);
        XmStringFree(s);
        return t;
      }
    return "";
  }

  GuiDisplay x{GuiDisplay::NoWm, "1280x1500x24"};
  std::unique_ptr<ToolkitApp> app;
  model::Universe u;
  model::Descs descs;
  Widget shell = nullptr;
  issue_form_t ip{};
  file_summary_t *item = nullptr;
};

// A choice of an option menu, as the menu makes it.
void choose(Widget option_menu, int n)
{
  QnSetOneOfMany(option_menu, n);
  XmToggleButtonCallbackStruct cbs{};
  cbs.reason = XmCR_VALUE_CHANGED;
  cbs.set = True;
  XtCallCallbacks(kids(QnGetPanelItemMenu(option_menu))[static_cast<size_t>(n)], XmNvalueChangedCallback, &cbs);
}

qn_boolean_t *flags(std::initializer_list<int> v)
{
  auto *f = static_cast<qn_boolean_t *>(qn_calloc(static_cast<int>(v.size()), 1));
  int i = 0;
  for (int b : v)
    f[i++] = static_cast<qn_boolean_t>(b);
  return f;
}

TEST(IssueFields, EveryKindGoesIntoThePanelAndBackUnchanged)
{
  Rig r;
  ASSERT_TRUE(r.app->ok()) << r.x.error();
  const char *fmt = "%Y/%m/%d";
  char *day_text = qn_fmt_time(time(nullptr) + 3 * 86400, fmt);
  const time_t day = qn_timeval(day_text, fmt);
  free(r.val("Title").text_string);
  r.val("Title").text_string = qn_strdup("one\ntwo\nthree");
  r.val("Priority").oom_index = 2;
  r.val("Severity").oom_index = 1;
  free(r.val("Platforms").xom_selected);
  r.val("Platforms").xom_selected = flags({1, 0, 1});
  free(r.val("Owner").text_string);
  r.val("Owner").text_string = qn_strdup("ann");
  r.val("Urgent").checked = 1;
  r.val("Component").oom_index = 2;
  free(r.val("Tags").xom_selected);
  r.val("Tags").xom_selected = flags({0, 1, 1});
  r.val("Due").time_stamp = day;
  r.val("Review").time_stamp = 0;
  free(r.val("Description").text_string);
  r.val("Description").text_string = qn_strdup("two\nlines");
  r.item->num_states = 3;

  item_to_panel(&r.ip, r.item);
  r.app->drain();
  // What the fields show.
  EXPECT_EQ(text_of(r.widget("Title")), "onetwothree");
  EXPECT_EQ(text_of(r.widget("Due")), day_text);
  EXPECT_EQ(text_of(r.widget("Review")), "");
  EXPECT_EQ(text_of(r.widget("Description")), "two\nlines");
  EXPECT_EQ(QnGetOneOfMany(r.widget("State")), 2);
  free(day_text);

  file_summary_t *back = nullptr;
  make_new_item(&back, Attr, Attr_num);
  panel_to_item(&r.ip, back);
  struct Row {
    const char *label;
    std::string expected, got;
  };
  auto v = [&](const char *l) -> attr_val_t & { return back->attr_val[r.index(l)]; };
  auto bits = [](const qn_boolean_t *f, int n) {
    std::string s;
    for (int i = 0; i < n; i++)
      s += f != nullptr && f[i] ? '1' : '0';
    return s;
  };
  const Row rows[] = {
      {"Title", "onetwothree", v("Title").text_string},
      {"Priority", "2", std::to_string(v("Priority").oom_index)},
      {"Severity", "1", std::to_string(v("Severity").oom_index)},
      {"Platforms", "101", bits(v("Platforms").xom_selected, 3)},
      {"Owner", "ann", v("Owner").text_string},
      {"Urgent", "1", std::to_string(v("Urgent").checked)},
      {"Component", "2", std::to_string(v("Component").oom_index)},
      {"Tags", "011", bits(v("Tags").xom_selected, 3)},
      {"Due", std::to_string(day), std::to_string(v("Due").time_stamp)},
      {"Review (empty)", "-1", std::to_string(v("Review").time_stamp)},
      {"Description", "two\nlines", v("Description").text_string},
      {"State", "3", std::to_string(back->num_states)},
  };
  for (const Row &row : rows)
    EXPECT_EQ(row.got, row.expected) << row.label;

  // Newlines typed or pasted into a field are not stored; an emptied time
  // field reads back as none.
  set_text(r.widget("Owner"), "b\nob");
  set_text(r.widget("Due"), "");
  panel_to_item(&r.ip, back);
  EXPECT_STREQ(v("Owner").text_string, "bob");
  EXPECT_EQ(v("Due").time_stamp, -1);
  qn_free_summary_item(Attr, back);
}

TEST(IssueFields, ALowerStateFreesTheApprovalsOfEveryHigherState)
{
  Rig r;
  ASSERT_TRUE(r.app->ok()) << r.x.error();
  r.item->num_states = 4;
  for (int i = 0; i < 4; i++) {
    free(r.item->blessed_version[i]);
    r.item->blessed_version[i] = qn_strdup(("1." + std::to_string(i + 1)).c_str());
  }
  item_to_panel(&r.ip, r.item);
  QnSetOneOfMany(r.widget("State"), 1);
  panel_to_item(&r.ip, r.item);
  EXPECT_EQ(r.item->num_states, 2);
  EXPECT_STREQ(r.item->blessed_version[0], "1.1");
  EXPECT_STREQ(r.item->blessed_version[1], "1.2");
  for (int i = 2; i < 5; i++)
    EXPECT_EQ(r.item->blessed_version[i], nullptr) << i;
}

// One display per test program: each length is a test of its own.
void state_labels(int len)
{
  {
    Rig r("", "", len);
    ASSERT_TRUE(r.app->ok()) << r.x.error();
    r.item->num_states = 2;
    free(r.item->blessed_version[0]);
    r.item->blessed_version[0] = qn_strdup("1.1");
    r.item->blessed_version[1] = qn_strdup("1.3");
    item_to_panel(&r.ip, r.item);
    std::vector<Widget> t = kids(r.widget("State"));
    ASSERT_EQ(t.size(), 5u);
    char want[64];
    snprintf(want, sizeof want, "%-*.*s %s", len, len, "New", "1.1");
    EXPECT_EQ(label_of(t[0]), want);
    snprintf(want, sizeof want, "%-*.*s %s", len, len, "Fixed", "---");
    EXPECT_EQ(label_of(t[2]), want);
    // "Acknowledged" has 12 characters.
    EXPECT_EQ(label_of(t[4]), len == 10 ? "Acknowledg ---" : "Acknowledged    ---");
    EXPECT_EQ(r.ip.form_status.orig_blessings, 2);
    EXPECT_EQ(r.ip.form_status.new_blessings, 2);
  }
}

TEST(IssueFields, StateLabelsShowNameAndApproval)
{
  state_labels(15);
}

TEST(IssueFields, StateLabelsAreCutToTheResourcesLength)
{
  state_labels(10);
}

// The user may not move an issue from New to Fixed: a click on Fixed is
// refused with a notice and New chosen again; a click on Open is allowed,
// and a click on Fixed after it is judged from New again.
TEST(IssueFields, AStateChoiceIsJudgedFromTheStateTheIssueHad)
{
  Rig r("", "New\tFixed\tnobody_else\n");
  ASSERT_TRUE(r.app->ok()) << r.x.error();
  r.item->num_states = 1;
  item_to_panel(&r.ip, r.item);
  r.app->drain();
  std::vector<Widget> t = kids(r.widget("State"));
  ASSERT_EQ(t.size(), 5u);
  const std::string refusal =
      "Sorry, but it seems\nthat you don't have\npermission to change the\nstate of Issues that way.";

  auto refused_click = [&](const char *what) {
    SCOPED_TRACE(what);
    std::string seen;
    ModalScript script(*r.app);
    script.then("the notice", [&] {
      seen = r.notice_text();
      if (seen.empty())
        return false;
      r.app->answer_open_dialogs();
      return true;
    });
    script.start();
    r.click(t[2]);
    EXPECT_TRUE(r.app->pump([&] { return script.finished(); }));
    EXPECT_EQ(seen, refusal);
    r.app->drain();
    EXPECT_EQ(QnGetOneOfMany(r.widget("State")), 0);
    EXPECT_EQ(r.ip.form_status.new_blessings, 1);
    EXPECT_EQ(r.ip.form_status.orig_blessings, 1);
  };
  refused_click("Fixed from New");

  r.click(t[1]);
  EXPECT_TRUE(r.app->pump([&] { return r.ip.form_status.new_blessings == 2; }));
  EXPECT_EQ(QnGetOneOfMany(r.widget("State")), 1);
  EXPECT_EQ(r.notice_text(), "");

  refused_click("Fixed after Open");
}

std::string restored_owner_rules()
{
  return "Severity\tHigh\t*\tOwner\n"
         "Priority\tHigh\t*\tSeverity\n"
         "Urgent\t0\t*\tNotes\n"
         "Component\tdocs\t*\tPlatforms\n"
         "Tags\tb\tnobody_else\tTitle\n"
         "State\tClosed\t*\tDescription\n";
}

// The rules of the Insensitive table, driven by clicks on the controlling
// fields.
TEST(IssueFields, InsensitiveRulesFollowTheControllingValues)
{
  Rig r(restored_owner_rules());
  ASSERT_TRUE(r.app->ok()) << r.x.error();
  free(r.val("Owner").text_string);
  r.val("Owner").text_string = qn_strdup("stored");
  r.val("Urgent").checked = 1;
  r.item->num_states = 1;
  item_to_panel(&r.ip, r.item);
  r.app->drain();
  auto sensitive = [&](const char *label) { return XtIsSensitive(r.widget(label)) == True; };
  auto all_kids_sensitive = [&](const char *label) {
    for (Widget k : kids(r.widget(label)))
      if (!XtIsSensitive(k))
        return false;
    return true;
  };
  EXPECT_TRUE(sensitive("Owner"));
  EXPECT_TRUE(sensitive("Notes")); // the box is checked

  // Typed into Owner, then High chosen: Owner read-only with its stored value.
  set_text(r.widget("Owner"), "typed");
  choose(r.widget("Severity"), 1);
  r.app->drain();
  EXPECT_FALSE(sensitive("Owner"));
  EXPECT_EQ(text_of(r.widget("Owner")), "stored");
  // Low: sensitive again.
  choose(r.widget("Severity"), 0);
  r.app->drain();
  EXPECT_TRUE(sensitive("Owner"));

  // A check-box rule of value 0 holds while the box is unchecked.
  Widget box = kids(r.widget("Urgent"))[0];
  r.click(box);
  EXPECT_TRUE(r.app->pump([&] { return !sensitive("Notes"); }));
  r.click(box);
  EXPECT_TRUE(r.app->pump([&] { return sensitive("Notes"); }));

  // A list rule holds while its row is selected.
  XmListSelectPos(r.widget("Component"), 3, True);
  r.app->drain();
  EXPECT_FALSE(all_kids_sensitive("Platforms"));
  XmListSelectPos(r.widget("Component"), 1, True);
  r.app->drain();
  EXPECT_TRUE(all_kids_sensitive("Platforms"));

  // A rule whose who-list leaves the user out does nothing.
  XmListSelectPos(r.widget("Tags"), 2, True);
  r.app->drain();
  EXPECT_TRUE(sensitive("Title"));

  // A chain: Priority High makes Severity read-only (showing its stored
  // High again), Severity's High makes Owner read-only.
  r.val("Severity").oom_index = 1;
  choose(r.widget("Severity"), 0);
  r.app->drain();
  EXPECT_TRUE(sensitive("Owner"));
  std::vector<Widget> prio = kids(r.widget("Priority"));
  r.click(prio[2]);
  EXPECT_TRUE(r.app->pump([&] { return !all_kids_sensitive("Severity"); }));
  EXPECT_EQ(QnGetOneOfMany(r.widget("Severity")), 1);
  EXPECT_FALSE(sensitive("Owner"));
  r.click(prio[0]);
  EXPECT_TRUE(r.app->pump([&] { return all_kids_sensitive("Severity"); }));
  EXPECT_FALSE(sensitive("Owner")) << "Severity still shows High";

  // A state rule acts on a state choice.
  r.click(kids(r.widget("State"))[3]);
  EXPECT_TRUE(r.app->pump([&] { return !sensitive("Description"); }));
  r.click(kids(r.widget("State"))[0]);
  EXPECT_TRUE(r.app->pump([&] { return sensitive("Description"); }));
}

TEST(IssueFields, ANewIssuesStateTogglesStayInsensitive)
{
  Rig r(restored_owner_rules());
  ASSERT_TRUE(r.app->ok()) << r.x.error();
  r.ip.status = ISSUE_BEING_CREATED;
  r.item->num_states = 1;
  item_to_panel(&r.ip, r.item);
  disable_state_item(r.ip.work_area);
  make_fields_insensitive(r.ip.work_area, SENS_RESTORE);
  for (Widget k : kids(r.widget("State")))
    EXPECT_FALSE(XtIsSensitive(k));
  enable_state_item(r.ip.work_area);
  for (Widget k : kids(r.widget("State")))
    EXPECT_TRUE(XtIsSensitive(k));
}

TEST(IssueFields, BadRulesAndLabelsAreReported)
{
  Rig r("Nothing\tHigh\t*\tOwner\nSeverity\tHuge\t*\tOwner\nSeverity\tHigh\t*\tOwner\n");
  ASSERT_TRUE(r.app->ok()) << r.x.error();
  // The table read again, its report captured.
  model::Capture err(2);
  free_sens_table();
  load_sensitivity_table(Attr);
  attr_desc_t odd{};
  odd.type = TEXT_FIELD;
  odd.label = const_cast<char *>("Odd");
  set_field(r.widget("Owner"), &odd, &r.ip);
  item_to_panel(&r.ip, r.item);
  const std::string text = err.text();
  EXPECT_NE(text.find("Attribute Nothing specified on line 1 of the Insensitive file is invalid.\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("line 2 of the Insensitive file is invalid.\n"), std::string::npos) << text;
  EXPECT_NE(text.find("set_field() - Invalid attribute name 'Odd'specified.\n"), std::string::npos) << text;
  // The good rule still counts.
  int n = 0;
  for (sens_t *s = Sens_table; s != nullptr; s = s->next)
    n++;
  EXPECT_EQ(n, 1);
}

// verify_time_stamps on the panel's own values; the notice is read and
// answered from its loop.
TEST(IssueFields, TimeStampsAreCheckedBeforeASubmission)
{
  Rig r;
  ASSERT_TRUE(r.app->ok()) << r.x.error();
  struct Case {
    const char *name;
    std::string due, review;
    int result;
    std::string notice;
    bool answer_no_first; // a Yes/No question comes first
  };
  char *today = qn_fmt_time(time(nullptr), "%Y/%m/%d");
  const Case cases[] = {
      {"good", today, "", 0, "", false},
      {"garbage in a writable field", "garbage", "", 1, "Invalid time format in 'Due'\n", false},
      {"empty required field", "", "", 1, "An entry is required in 'Due'\n", false},
      {"bad non-writable field, No", today, "garbage", 0, "", true},
  };
  free(today);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    set_text(r.widget("Due"), c.due);
    set_text(r.widget("Review"), c.review);
    std::vector<std::string> seen;
    ModalScript script(*r.app);
    const bool expect_dialog = c.answer_no_first || !c.notice.empty();
    if (expect_dialog)
      script.then("the notice", [&] {
        std::string t = r.notice_text();
        if (t.empty())
          return false;
        seen.push_back(t);
        for (Widget w : r.app->all_widgets())
          if (XmIsMessageBox(w) && XtIsManaged(w)) {
            XmAnyCallbackStruct cbs{};
            cbs.reason = c.answer_no_first ? XmCR_CANCEL : XmCR_OK;
            XtCallCallbacks(w, c.answer_no_first ? XmNcancelCallback : XmNokCallback, &cbs);
            break;
          }
        return true;
      });
    script.start();
    EXPECT_EQ(verify_time_stamps(r.ip.work_area), c.result);
    if (expect_dialog) {
      ASSERT_EQ(seen.size(), 1u);
      EXPECT_EQ(seen[0], c.answer_no_first ? "The field Review contains a bad value.\nWould you to set it?"
                                           : c.notice);
    } else {
      EXPECT_TRUE(seen.empty());
    }
    script.stop();
    r.app->drain();
  }
}

// Yes to the question on a bad value opens the Time Entry dialog on that
// field; nothing else is checked meanwhile, and the dialog's OK writes the
// field in its format.
TEST(IssueFields, YesToABadTimeStampOpensTheTimeEntryDialogOnIt)
{
  Rig r;
  ASSERT_TRUE(r.app->ok()) << r.x.error();
  char *today = qn_fmt_time(time(nullptr), "%Y/%m/%d");
  const std::string date = today;
  free(today);
  // The writable Due after Review would fail the check if it were reached.
  set_text(r.widget("Due"), "garbage");
  set_text(r.widget("Review"), "31.12.");
  std::vector<std::string> seen;
  ModalScript script(*r.app);
  script.then("the question", [&] {
    std::string t = r.notice_text();
    if (t.empty())
      return false;
    seen.push_back(t);
    for (Widget w : r.app->all_widgets())
      if (XmIsMessageBox(w) && XtIsManaged(w)) {
        XmAnyCallbackStruct cbs{};
        cbs.reason = XmCR_OK;
        XtCallCallbacks(w, XmNokCallback, &cbs);
        break;
      }
    return true;
  });
  script.start();
  EXPECT_EQ(verify_time_stamps(r.ip.work_area), 1);
  script.stop();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0], "The field Review contains a bad value.\nWould you to set it?");
  ASSERT_NE(Time_entry_p1, nullptr);
  ASSERT_TRUE(r.app->pump([&] { return r.app->viewable(Time_entry_p1->p1); }));
  char *title = nullptr;
  XtVaGetValues(Time_entry_p1->p1, XmNtitle, &title, nullptr);
  EXPECT_STREQ(title, "Time Entry - Review");
  // The unreadable text: the dialog shows today.
  char *year = XmTextFieldGetString(Time_entry_p1->year1);
  EXPECT_EQ(std::string(year), date.substr(0, 4));
  XtFree(year);
  r.click(XtNameToWidget(Time_entry_p1->es_row, "Ok"));
  ASSERT_TRUE(r.app->pump([&] { return !r.app->viewable(Time_entry_p1->p1); }));
  EXPECT_EQ(text_of(r.widget("Review")), date);
  EXPECT_EQ(text_of(r.widget("Due")), "garbage");
  EXPECT_EQ(r.notice_text(), "");
}

TEST(IssueFields, TimeStampsPresetAndUpdated)
{
  Rig r;
  ASSERT_TRUE(r.app->ok()) << r.x.error();
  auto in_days = [](int n) {
    char *t = qn_fmt_time(time(nullptr) + n * 86400L, "%Y/%m/%d");
    std::string s = t;
    free(t);
    return s;
  };
  // Review: not writable, updated, 7 days on. Due: writable.
  Widget review = r.widget("Review"), due = r.widget("Due");
  r.val("Review").time_stamp = 0;
  item_to_panel(&r.ip, r.item);
  EXPECT_EQ(text_of(review), "");
  update_time_stamps(r.ip.work_area);
  EXPECT_EQ(text_of(review), in_days(7));
  EXPECT_EQ(text_of(due), "");
  Boolean editable = True;
  XtVaGetValues(review, XmNeditable, &editable, nullptr);
  EXPECT_FALSE(editable);
  XtVaGetValues(due, XmNeditable, &editable, nullptr);
  EXPECT_TRUE(editable);

  time_attr_desc_t preset{};
  preset.fmt = const_cast<char *>("%Y/%m/%d");
  preset.inc = 3;
  preset.preload = 1;
  set_text(due, "x");
  init_time_stamp(due, &preset);
  EXPECT_EQ(text_of(due), in_days(3));
  preset.preload = 0;
  init_time_stamp(due, &preset);
  EXPECT_EQ(text_of(due), "");
}

} // namespace

namespace {

// The server's answers to a modification request that leave the window in
// review: the program goes on after each, with a notice naming the issue.
TEST(IssueFields, ModifyAnswersThatRefuseLeaveTheWindowInReview)
{
  Rig r;
  ASSERT_TRUE(r.app->ok()) << r.x.error();
  r.ip.review_toggle = XtVaCreateManagedWidget("Review", xmToggleButtonWidgetClass, r.ip.form, nullptr);
  r.ip.modify_toggle = XtVaCreateManagedWidget("Modify", xmToggleButtonWidgetClass, r.ip.form, nullptr);
  r.ip.issue_name = qn_strdup("ISSUE-7");
  free(r.item->filename);
  r.item->filename = qn_strdup("ISSUE-7");
  int sv[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
  set_server_sockets(sv[0], sv[0]);
  struct Case {
    const char *name;
    std::string answer;
    std::string notice_part, err_part;
  };
  const Case cases[] = {
      {"the issue is gone", wiretest::header(NUMERIC_RESPONSE, -2), "ISSUE-7", "allow_modify: result == -2\n"},
      {"an answer no server gives", wiretest::header(NUMERIC_RESPONSE, 7), "(7)", "Unknown error.\n"},
      {"a text where the answer belongs", wiretest::header(STRING_RESPONSE, 3) + std::string("no\0", 3), "ISSUE-7",
       "allow_modify:  Failure in qn_mod_request.\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(write(sv[1], c.answer.data(), c.answer.size()), static_cast<ssize_t>(c.answer.size()));
    XmToggleButtonSetState(r.ip.review_toggle, False, False);
    XmToggleButtonSetState(r.ip.modify_toggle, True, False);
    std::string seen;
    ModalScript script(*r.app);
    script.then("the notice", [&] {
      seen = r.notice_text();
      if (seen.empty())
        return false;
      r.app->answer_open_dialogs();
      return true;
    });
    script.start();
    model::Capture err(2);
    allow_modify(&r.ip, r.item);
    const std::string e = err.text();
    EXPECT_NE(e.find(c.err_part), std::string::npos) << e;
    EXPECT_NE(seen.find(c.notice_part), std::string::npos) << seen;
    EXPECT_TRUE(XmToggleButtonGetState(r.ip.review_toggle));
    EXPECT_FALSE(XmToggleButtonGetState(r.ip.modify_toggle));
    EXPECT_EQ(r.ip.status, ISSUE_BEING_REVIEWED);
    // What the request sent is read away before the next case.
    char buf[65536];
    while (recv(sv[1], buf, sizeof buf, MSG_DONTWAIT) > 0) {
    }
    // A failed exchange may leave bytes behind on the program's side.
    while (recv(sv[0], buf, sizeof buf, MSG_DONTWAIT) > 0) {
    }
  }
  set_server_sockets(-1, -1);
  close(sv[0]);
  close(sv[1]);
  free(r.ip.issue_name);
}

} // namespace

namespace {

// A state font that does not load: a warning, and the labels still show.
// The label above pane 1 takes the TEXT1 attribute's value.
TEST(IssueFields, AnUnloadableStateFontAndThePaneLabel)
{
  Rig r;
  ASSERT_TRUE(r.app->ok()) << r.x.error();
  App_resource.state_font = const_cast<char *>("-no-such-font-at-all-*");
  r.ip.text_button[0] = XtVaCreateManagedWidget("TextLabel1", xmLabelWidgetClass, r.ip.form, nullptr);
  r.item->num_states = 1;
  model::Capture err(2);
  item_to_panel(&r.ip, r.item);
  const std::string e = err.text();
  EXPECT_NE(e.find("Warning. Unable to load StateFont -no-such-font-at-all-*\n"), std::string::npos) << e;
  // A new record's first state carries "(NOW)".
  EXPECT_EQ(label_of(kids(r.widget("State"))[0]), "New             (NOW)");
  EXPECT_EQ(label_of(r.ip.text_button[0]), "Problem");
}

} // namespace

namespace {

// Modify granted: the buttons sensitive, the update stamp set; Review: the
// reservation given back (MOD_RELEASE_LOCK sent) and the stored values
// shown again in place of the edits.
TEST(IssueFields, ModifyThenReviewBringsTheStoredValuesBack)
{
  Rig r;
  ASSERT_TRUE(r.app->ok()) << r.x.error();
  r.ip.review_toggle = XtVaCreateManagedWidget("Review", xmToggleButtonWidgetClass, r.ip.form, nullptr);
  r.ip.modify_toggle = XtVaCreateManagedWidget("Modify", xmToggleButtonWidgetClass, r.ip.form, nullptr);
  r.ip.ok_button = XtVaCreateManagedWidget("Ok", xmLabelWidgetClass, r.ip.form, nullptr);
  r.ip.apply_button = XtVaCreateManagedWidget("Apply", xmLabelWidgetClass, r.ip.form, nullptr);
  r.ip.reset_button = XtVaCreateManagedWidget("Reset", xmLabelWidgetClass, r.ip.form, nullptr);
  r.ip.issue_name = qn_strdup("ISSUE-8");
  free(r.item->filename);
  r.item->filename = qn_strdup("ISSUE-8");
  free(r.val("Owner").text_string);
  r.val("Owner").text_string = qn_strdup("stored");
  item_to_panel(&r.ip, r.item);
  int sv[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
  set_server_sockets(sv[0], sv[0]);
  const std::string granted = wiretest::header(NUMERIC_RESPONSE, 0);
  ASSERT_EQ(write(sv[1], granted.data(), granted.size()), static_cast<ssize_t>(granted.size()));
  XmToggleButtonSetState(r.ip.modify_toggle, True, False);
  XmToggleButtonSetState(r.ip.review_toggle, False, False);
  allow_modify(&r.ip, r.item);
  EXPECT_EQ(r.ip.status, ISSUE_BEING_MODIFIED);
  EXPECT_TRUE(XtIsSensitive(r.ip.ok_button));
  EXPECT_EQ(Constipated, 1);
  char *week = qn_fmt_time(time(nullptr) + 7 * 86400L, "%Y/%m/%d");
  EXPECT_EQ(text_of(r.widget("Review")), week);
  free(week);
  char buf[65536];
  ssize_t sent = recv(sv[1], buf, sizeof buf, MSG_DONTWAIT);
  ASSERT_GE(sent, 4);
  EXPECT_EQ((static_cast<unsigned char>(buf[2]) << 8 | static_cast<unsigned char>(buf[3])), MOD_REQUEST);

  set_text(r.widget("Owner"), "edited");
  const std::string released = wiretest::header(NUMERIC_RESPONSE, 1);
  ASSERT_EQ(write(sv[1], released.data(), released.size()), static_cast<ssize_t>(released.size()));
  XmToggleButtonSetState(r.ip.review_toggle, True, False);
  XmToggleButtonSetState(r.ip.modify_toggle, False, False);
  allow_review(&r.ip, r.item);
  EXPECT_EQ(r.ip.status, ISSUE_BEING_REVIEWED);
  EXPECT_FALSE(XtIsSensitive(r.ip.ok_button));
  EXPECT_EQ(Constipated, 0);
  EXPECT_EQ(text_of(r.widget("Owner")), "stored");
  sent = recv(sv[1], buf, sizeof buf, MSG_DONTWAIT);
  ASSERT_GE(sent, 4);
  EXPECT_EQ((static_cast<unsigned char>(buf[2]) << 8 | static_cast<unsigned char>(buf[3])), MOD_RELEASE_LOCK);
  set_server_sockets(-1, -1);
  close(sv[0]);
  close(sv[1]);
  free(r.ip.issue_name);
}

} // namespace
