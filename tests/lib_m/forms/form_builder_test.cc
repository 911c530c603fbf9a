// Forms generated from a fixture group's Attributes, read by the library's
// own reader, on a display of the test's own: the chain of fields, every
// kind as an item form and as a filter panel, the site resources given with
// -xrm, the caption of settable time stamps, the find-text menu of
// multi-line texts, bad descriptors, and building and freeing a form over
// and over. Everything is read back through the widget probe or the choice
// operations.
#include <gtest/gtest.h>

#include <poll.h>

#include <X11/IntrinsicP.h>
#include <Xm/Xm.h>
#include <Xm/Form.h>
#include <Xm/Text.h>
#include <Xm/TextF.h>
#include <Xm/ToggleB.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "find_text.h"
#include "form_builder.h"
#include "lists_and_choices.h"
#include "model_fixture.h"
#include "panel_items.h"
#include "qn_errors.h"
#include "toolkit_rig.h"
#include "win_toolbox.h"

namespace {

using qntest::GuiDisplay;
using qntest::ProbeDump;
using qntest::ProbeWidget;
using qntest::ToolkitApp;

// One attribute of every kind an Attributes file can declare, in an issues
// group (whose first attribute is its title); a BINARY line declares none.
const char *const Fixture_attributes =
    "TEXT_FIELD\tTitle\t40\n"
    "ONE_OF_MANY\tPriority\tLow,Medium,High,Top,Never\n"
    "ONE_OF_MANY\tThirteen\tt1,t2,t3,t4,t5,t6,t7,t8,t9,t10,t11,t12,t13\n"
    "ONE_OF_MANY\tGrid\tg1,g2,g3,g4,g5,g6,g7,g8\t2\n"
    "ONE_OF_MANY_STACK\tSeverity\tminor,major,critical\n"
    "X_OF_MANY\tPlatforms\tlinux,bsd,mac\n"
    "TEXT_FIELD\tNotes\t60\n"
    "CHECK_BOX\tUrgent\tTRUE\n"
    "STATE\tState\tOpen,Working,Done\n"
    "BINARY\tRetired\tn/a\n"
    "LABEL\tBanner\tRead the notes first\n"
    "TIME_STAMP\tDue\t%m/%d/%Y\tW=yes\n"
    "TIME_STAMP\tCreated\t%m/%d/%Y %T\tW=no\n"
    "X_OF_MANY_LIST\tComponents\tfile:components\n"
    "ONE_OF_MANY_LIST\tOwner\tann,bob,cy\n"
    "TEXT_PANE\tTEXT1\tProblem\n"
    "TEXT_FIELD\tDescription\t-1,60,4,5\n";

std::string taken(char *text)
{
  std::string s = text != nullptr ? text : "(null)";
  free(text);
  return s;
}

// Descriptors of the kinds no Attributes line declares, owned here.
struct MadeDesc {
  attr_desc_t d{};
  std::string label;
  std::vector<std::string> choice_text;
  std::vector<char *> choices;
  list_attr_desc_t l{};
  MadeDesc(int type, std::string name) : label(std::move(name))
  {
    d.type = static_cast<attr_type_t>(type);
    d.label = label.data();
  }
  void with_choices(std::vector<std::string> texts)
  {
    choice_text = std::move(texts);
    for (std::string &t : choice_text)
      choices.push_back(t.data());
    choices.push_back(nullptr);
    l.num_choices = static_cast<int>(choice_text.size());
    l.choice_string = choices.data();
    d.l_info = &l;
  }
};

struct Rig {
  explicit Rig(std::vector<std::string> xrm = {})
  {
    std::vector<std::string> args;
    for (const std::string &r : xrm) {
      args.push_back("-xrm");
      args.push_back(r);
    }
    // On a machine starting many displays at once, the toolkit's first
    // connection was seen refused right after the harness's own succeeded:
    // it is tried again, within a bound.
    for (int tries = 0; tries < 50; tries++) {
      app = std::make_unique<ToolkitApp>(x, args);
      if (app->ok() || !x.ok())
        break;
      poll(nullptr, 0, 20);
    }
    u.group("++ISSUES++");
    std::string components;
    for (const char *c : {"ui", "server", "docs"})
      components += std::string(c) + "\n";
    u.table_file("components", components);
    u.table_file("Attributes", Fixture_attributes);
    EXPECT_EQ(descs.read(1), 0);
    // The multi-line text kind: a text descriptor shown as one.
    if (descs.n > 0)
      descs[descs.n - 1]->type = TEXT;
    text_state.reset(new MadeDesc(STATE_TEXT, "StateText"));
    binary.reset(new MadeDesc(BINARY, "Bin"));
    unknown.reset(new MadeDesc(150, "Odd"));
    for (int i = 0; i < descs.n; i++)
      all.push_back(descs[i]);
    all.push_back(&text_state->d);
    all.push_back(&binary->d);
    all.push_back(&unknown->d);
    all.push_back(nullptr);
  }
  ~Rig()
  {
    set_allow_hide(0);
    set_allow_x_y(0);
    set_populate_offset(5);
    set_time_range_cb(nullptr);
  }

  int count() const { return static_cast<int>(all.size()) - 1; }
  int index(const std::string &label) const
  {
    for (int i = 0; i < count(); i++)
      if (label == all[static_cast<size_t>(i)]->label)
        return i;
    return -1;
  }

  // A shell with the form built from the descriptors, realised and shown.
  Widget form(const std::string &shell_name, const std::string &form_name, int flag,
              std::vector<attr_desc_t *> *attrs = nullptr, int width = 900)
  {
    Widget shell = app->shell(shell_name.c_str());
    XtVaSetValues(shell, XmNwidth, width, XmNheight, 1650, nullptr);
    Widget panel = XtVaCreateManagedWidget(form_name.c_str(), xmFormWidgetClass, shell, nullptr);
    std::vector<attr_desc_t *> &a = attrs != nullptr ? *attrs : all;
    populate_from_attrs(panel, a.data(), static_cast<int>(a.size()) - 1, flag);
    EXPECT_TRUE(app->show(shell));
    return panel;
  }

  GuiDisplay x{GuiDisplay::NoWm, "1280x1700x24"};
  std::unique_ptr<ToolkitApp> app;
  model::Universe u;
  model::Descs descs;
  std::unique_ptr<MadeDesc> text_state, binary, unknown;
  std::vector<attr_desc_t *> all;
};

std::vector<panel_item_t *> chain_of(Widget form)
{
  std::vector<panel_item_t *> out;
  for (auto *p = static_cast<panel_item_t *>(QnGetUserData(form)); p != nullptr; p = p->next)
    out.push_back(p);
  return out;
}

// A widget of one form by its name (inside the form, its scrolled windows
// and menu shells included), failing the test when absent.
const ProbeWidget *find_in(const ProbeDump &d, const std::string &form, const std::string &name)
{
  for (const ProbeWidget &w : d.widgets()) {
    if (w.name() != name)
      continue;
    if (std::find(w.path.begin(), w.path.end() - 1, form) != w.path.end() - 1)
      return &w;
  }
  return nullptr;
}
const ProbeWidget &in(const ProbeDump &d, const std::string &form, const std::string &name)
{
  static const ProbeWidget none;
  const ProbeWidget *w = find_in(d, form, name);
  if (w == nullptr) {
    ADD_FAILURE() << "no widget " << form << "." << name;
    return none;
  }
  return *w;
}

// Outer geometry relative to the form.
struct Box {
  long x, y, w, h;
  long right() const { return x + w; }
  long bottom() const { return y + h; }
};
Box box(const ProbeDump &d, const std::string &form, const ProbeWidget &w)
{
  const ProbeWidget *f = d.named(form);
  long fx = f != nullptr ? f->num("x") : 0, fy = f != nullptr ? f->num("y") : 0;
  long bw = w.num("bw");
  return Box{w.num("x") - bw - fx, w.num("y") - bw - fy, w.num("w") + 2 * bw, w.num("h") + 2 * bw};
}
Box box(const ProbeDump &d, const std::string &form, const std::string &name)
{
  return box(d, form, in(d, form, name));
}

// The distinct rows (root y) the toggles of a row-column stand in.
std::set<long> toggle_rows(const ProbeDump &d, const std::string &parent_path)
{
  std::set<long> rows;
  for (const ProbeWidget &w : d.widgets())
    if (w.get("class") == "XmToggleButton" && w.path_text().rfind(parent_path + ".", 0) == 0)
      rows.insert(w.num("y"));
  return rows;
}
std::set<long> toggle_columns(const ProbeDump &d, const std::string &parent_path)
{
  std::set<long> cols;
  for (const ProbeWidget &w : d.widgets())
    if (w.get("class") == "XmToggleButton" && w.path_text().rfind(parent_path + ".", 0) == 0)
      cols.insert(w.num("x"));
  return cols;
}
std::vector<std::pair<std::string, long>> toggles(const ProbeDump &d, const std::string &parent_path)
{
  std::vector<std::pair<std::string, long>> out;
  for (const ProbeWidget &w : d.widgets())
    if (w.get("class") == "XmToggleButton" && w.path_text().rfind(parent_path + ".", 0) == 0)
      out.emplace_back(w.name(), w.num("set"));
  return out;
}

// ------------------------------------------------------------------ the chain

TEST(FormBuilder, OneItemPerAttributeInOrderWithNamesCaptionsAndTypeCodes)
{
  Rig r;
  ASSERT_TRUE(r.x.ok()) << r.x.error();
  ASSERT_TRUE(r.app->ok());
  ASSERT_EQ(r.descs.n, 16);
  Widget form = r.form("items", "panel", POPULATE_ITEM_FORM);
  std::vector<panel_item_t *> chain = chain_of(form);
  ASSERT_EQ(static_cast<int>(chain.size()), r.count());
  ProbeDump d = r.app->dump();

  struct Row {
    const char *label;
    const char *input_class; // "" for no widget
    long code;               // user data of the input (pulldown for the stack)
  };
  const Row rows[] = {
      {"Title", "XmTextField", TEXT_FIELD},     {"Priority", "XmRowColumn", ONE_OF_MANY},
      {"Thirteen", "XmRowColumn", ONE_OF_MANY}, {"Grid", "XmRowColumn", ONE_OF_MANY},
      {"Severity", "XmRowColumn", ONE_OF_MANY_STACK}, {"Platforms", "XmRowColumn", X_OF_MANY},
      {"Notes", "XmTextField", TEXT_FIELD},     {"Urgent", "XmRowColumn", CHECK_BOX},
      {"State", "XmRowColumn", STATE},          {"Banner", "XmLabel", LABEL},
      {"Due", "XmTextField", TIME_STAMP},       {"Created", "XmTextField", TIME_STAMP},
      {"Components", "XmList", X_OF_MANY_LIST}, {"Owner", "XmList", ONE_OF_MANY_LIST},
      {"TEXT1", "", 0},                         {"Description", "XmText", TEXT},
      {"StateText", "", 0},                     {"Bin", "", 0},
      {"Odd", "", 0},
  };
  ASSERT_EQ(sizeof rows / sizeof rows[0], chain.size());
  for (size_t k = 0; k < chain.size(); k++) {
    const Row &row = rows[k];
    SCOPED_TRACE(row.label);
    panel_item_t *item = chain[k];
    EXPECT_EQ(item->attr_desc, r.all[k]);
    EXPECT_STREQ(item->attr_desc->label, row.label);
    EXPECT_EQ(item->hide, 0);
    EXPECT_EQ(item->sort_menu, nullptr);
    EXPECT_EQ(item->ip, nullptr);
    if (*row.input_class == '\0') {
      EXPECT_EQ(item->widget_id, nullptr);
      EXPECT_EQ(find_in(d, "panel", std::string(row.label) + "Label"), nullptr);
      continue;
    }
    ASSERT_NE(item->widget_id, nullptr);
    const std::string input_name = std::string(row.label) + (row.code == ONE_OF_MANY_STACK ? "Menu" : "");
    EXPECT_STREQ(XtName(item->widget_id), input_name.c_str());
    const ProbeWidget &input = in(d, "panel", input_name);
    EXPECT_EQ(input.get("class"), row.input_class);
    EXPECT_TRUE(input.viewable());
    if (row.code == ONE_OF_MANY_STACK) {
      // The pulldown shown by the option menu carries the code.
      const ProbeWidget &menu = in(d, "panel", "Severity");
      EXPECT_EQ(menu.get("rctype"), "pulldown");
      EXPECT_EQ(menu.num("ud"), ONE_OF_MANY_STACK);
      EXPECT_EQ(input.num("ud"), 0);
      EXPECT_EQ(input.get("rctype"), "option");
    } else {
      EXPECT_EQ(input.num("ud"), row.code);
    }
    if (row.code == LABEL) {
      EXPECT_EQ(find_in(d, "panel", "BannerLabel"), nullptr);
      continue;
    }
    const ProbeWidget &caption = in(d, "panel", std::string(row.label) + "Label");
    EXPECT_EQ(caption.get("label"), std::string(row.label) + ":");
    EXPECT_EQ(caption.get("align"), "end");
    EXPECT_EQ(caption.num("ud"), 0);
    EXPECT_EQ(caption.get("class"), std::string(row.label) == "Due" ? "XmPushButton" : "XmLabel");
    // The caption sits left of its input (an option menu's margins reach
    // into its caption's room).
    if (row.code != ONE_OF_MANY_STACK)
      EXPECT_LT(box(d, "panel", caption).right(), box(d, "panel", input).x + 1);
  }
  // Lists and texts inside the scrolled windows Motif makes for them.
  for (const char *name : {"Components", "Owner", "Description"})
    EXPECT_EQ(in(d, "panel", std::string(name) + "SW").get("class"), "XmScrolledWindow") << name;
  // One column: every item below the one before.
  long last_top = -1;
  for (const char *name : {"TitleLabel", "PriorityLabel", "ThirteenLabel", "GridLabel", "SeverityLabel",
                           "PlatformsLabel", "NotesLabel", "UrgentLabel", "StateLabel", "Banner", "DueLabel",
                           "CreatedLabel", "ComponentsLabel", "OwnerLabel", "DescriptionLabel"}) {
    long top = box(d, "panel", name).y;
    EXPECT_GT(top, last_top) << name;
    last_top = top;
  }
  destroy_panel_items(form);
}

TEST(FormBuilder, AFirstTextPaneItemAndEmptyLabels)
{
  Rig r;
  ASSERT_TRUE(r.x.ok()) << r.x.error();
  ASSERT_TRUE(r.app->ok());
  MadeDesc blank(X_OF_MANY, "");
  blank.with_choices({"", "two"});
  // The pane first, then the title, the blank-labelled field and a field
  // below it.
  std::vector<attr_desc_t *> attrs{r.all[static_cast<size_t>(r.index("TEXT1"))], r.all[0], &blank.d,
                                   r.all[static_cast<size_t>(r.index("Notes"))], nullptr};
  Widget form = r.form("pane", "panel", POPULATE_ITEM_FORM, &attrs);
  std::vector<panel_item_t *> chain = chain_of(form);
  ASSERT_EQ(chain.size(), 4u);
  for (size_t k = 0; k < chain.size(); k++)
    EXPECT_EQ(chain[k]->attr_desc, attrs[k]) << k;
  EXPECT_EQ(chain[0]->widget_id, nullptr);
  ASSERT_NE(chain[1]->widget_id, nullptr);
  EXPECT_STREQ(XtName(chain[1]->widget_id), "Title");
  ASSERT_NE(chain[2]->widget_id, nullptr);
  EXPECT_STREQ(XtName(chain[2]->widget_id), " ");
  EXPECT_STREQ(XtName(chain[3]->widget_id), "Notes");

  ProbeDump d = r.app->dump();
  // The first shown item takes the form's top: the pane moves nothing.
  EXPECT_EQ(box(d, "panel", "TitleLabel").y, 12);
  const ProbeWidget &caption = in(d, "panel", " Label");
  EXPECT_EQ(caption.get("label"), " ");
  const ProbeWidget &rc = in(d, "panel", " ");
  EXPECT_EQ(rc.num("ud"), X_OF_MANY);
  EXPECT_EQ(toggles(d, rc.path_text()), (std::vector<std::pair<std::string, long>>{{" ", 0}, {"two", 0}}));
  EXPECT_GT(box(d, "panel", "NotesLabel").y, box(d, "panel", rc).bottom());
  destroy_panel_items(form);
}

// ------------------------------------------------------------------ every kind

TEST(FormBuilder, EveryKindAsAnItemForm)
{
  Rig r;
  ASSERT_TRUE(r.x.ok()) << r.x.error();
  ASSERT_TRUE(r.app->ok());
  Widget form = r.form("items", "panel", POPULATE_ITEM_FORM);
  Widget column = r.form("column", "statecol", POPULATE_STATE_COLUMN);
  ProbeDump d = r.app->dump();
  const long form_w = d.named("panel")->num("w");

  // Radio boxes: the first choice set, rows from the descriptor or one per
  // six choices.
  struct ChoiceRow {
    const char *name;
    long rows;
    long radio;
    long first_set;
  };
  const ChoiceRow choice_rows[] = {
      {"Priority", 1, 1, 1}, {"Thirteen", 3, 1, 1}, {"Grid", 2, 1, 1}, {"State", 1, 1, 1}, {"Platforms", 1, 0, 0},
  };
  for (const ChoiceRow &c : choice_rows) {
    SCOPED_TRACE(c.name);
    const ProbeWidget &rc = in(d, "panel", c.name);
    EXPECT_EQ(rc.get("orient"), "h");
    EXPECT_EQ(rc.num("numcols"), c.rows);
    EXPECT_EQ(rc.num("bw"), 1);
    EXPECT_EQ(static_cast<long>(toggle_rows(d, rc.path_text()).size()), c.rows);
    std::vector<std::pair<std::string, long>> t = toggles(d, rc.path_text());
    ASSERT_FALSE(t.empty());
    EXPECT_EQ(t[0].second, c.first_set);
    for (size_t i = 1; i < t.size(); i++)
      EXPECT_EQ(t[i].second, 0) << t[i].first;
    Widget w = XtNameToWidget(form, c.name);
    if (c.radio != 0) {
      EXPECT_EQ(QnGetOneOfMany(w), 0);
    } else {
      int words[QN_CHOICE_WORDS];
      QnGetXOfMany(w, words);
      EXPECT_EQ(words[0], 0);
    }
  }
  EXPECT_EQ(toggles(d, in(d, "panel", "Priority").path_text()).size(), 5u);
  // Flag 2: the states in one column.
  const ProbeWidget &states = in(d, "statecol", "State");
  EXPECT_EQ(states.get("orient"), "v");
  EXPECT_EQ(states.num("numcols"), 1);
  EXPECT_EQ(toggle_columns(d, states.path_text()).size(), 1u);
  EXPECT_EQ(toggle_rows(d, states.path_text()).size(), 3u);
  // Only the states: the other radio boxes as in an item form.
  EXPECT_EQ(in(d, "statecol", "Thirteen").num("numcols"), 3);

  // The option menu shows its pulldown of radio toggles, the first set, at
  // the stack offsets: 13 pixels into its caption's room, 5 up.
  const ProbeWidget &severity = in(d, "panel", "Severity");
  EXPECT_EQ(severity.num("radio"), 1);
  EXPECT_EQ(toggles(d, severity.path_text()),
            (std::vector<std::pair<std::string, long>>{{"minor", 1}, {"major", 0}, {"critical", 0}}));
  EXPECT_EQ(severity.get("orient"), "v");
  EXPECT_EQ(box(d, "panel", "SeverityMenu").x, box(d, "panel", "SeverityLabel").right() - 13);
  EXPECT_EQ(box(d, "panel", "SeverityMenu").y, box(d, "panel", "Grid").bottom() + 10 - 5);
  EXPECT_EQ(QnGetOneOfMany(XtNameToWidget(form, "SeverityMenu")), 0);

  // Text fields: 40 long, 40 columns and not stretched; 60 long stretched
  // to 10 pixels short of the form's right edge.
  const ProbeWidget &title = in(d, "panel", "Title");
  EXPECT_EQ(title.num("columns"), 40);
  EXPECT_EQ(title.num("maxlen"), 40);
  EXPECT_LT(box(d, "panel", title).right(), form_w - 10 - 50);
  const ProbeWidget &notes = in(d, "panel", "Notes");
  EXPECT_EQ(notes.num("maxlen"), 60);
  EXPECT_EQ(box(d, "panel", notes).right(), form_w - 10);
  // Aligned with their captions.
  EXPECT_EQ(box(d, "panel", title).y, box(d, "panel", "TitleLabel").y);
  EXPECT_EQ(box(d, "panel", notes).y, box(d, "panel", "NotesLabel").y);
  // Other inputs stretch too.
  EXPECT_EQ(box(d, "panel", "Priority").right(), form_w - 10);

  // The check box: one toggle named by a blank, at its default.
  const ProbeWidget &urgent = in(d, "panel", "Urgent");
  EXPECT_EQ(urgent.num("bw"), 0);
  EXPECT_EQ(toggles(d, urgent.path_text()), (std::vector<std::pair<std::string, long>>{{" ", 1}}));
  int words[QN_CHOICE_WORDS];
  QnGetXOfMany(XtNameToWidget(form, "Urgent"), words);
  EXPECT_EQ(words[0], 1);

  // The label: its text left-aligned where a caption would be.
  const ProbeWidget &banner = in(d, "panel", "Banner");
  EXPECT_EQ(banner.get("label"), "Read the notes first");
  EXPECT_EQ(banner.get("align"), "begin");
  EXPECT_EQ(box(d, "panel", banner).x, 5);

  // Time stamps: not editable, no cursor, not stretched; a push-button
  // caption where the stamp may be set.
  for (const char *name : {"Due", "Created"}) {
    SCOPED_TRACE(name);
    const ProbeWidget &field = in(d, "panel", name);
    EXPECT_EQ(field.num("editable"), 0);
    EXPECT_EQ(field.num("cursor"), 0);
    EXPECT_LT(box(d, "panel", field).right(), form_w - 10 - 50);
    EXPECT_EQ(box(d, "panel", field).y, box(d, "panel", std::string(name) + "Label").y);
  }
  EXPECT_EQ(in(d, "panel", "DueLabel").get("class"), "XmPushButton");
  EXPECT_EQ(in(d, "panel", "CreatedLabel").get("class"), "XmLabel");

  // Lists: 10 rows shown, the choices (from the choice file too) as items.
  const ProbeWidget &components = in(d, "panel", "Components");
  EXPECT_EQ(components.num("visible"), 10);
  EXPECT_EQ(components.get("policy"), "multiple");
  EXPECT_EQ(components.list("items"), (std::vector<std::string>{"ui", "server", "docs"}));
  EXPECT_EQ(components.get("selected"), "");
  const ProbeWidget &owner = in(d, "panel", "Owner");
  EXPECT_EQ(owner.num("visible"), 10);
  EXPECT_EQ(owner.get("policy"), "browse");
  EXPECT_EQ(owner.get("selected"), "1");
  EXPECT_EQ(QnGetOneOfMany(XtNameToWidget(form, "*Owner")), 0);

  // The multi-line text: 4096 characters, rows from its length.
  const ProbeWidget &text = in(d, "panel", "Description");
  EXPECT_EQ(text.num("maxlen"), 4096);
  EXPECT_EQ(text.num("rows"), 5);
  EXPECT_EQ(text.num("editable"), 1);
  EXPECT_EQ(box(d, "panel", "DescriptionSW").right(), form_w - 10);
  destroy_panel_items(form);
  destroy_panel_items(column);
}

std::vector<panel_item_t *> Time_items;
std::vector<Widget> Time_buttons;
void time_range_cb(Widget w, XtPointer client_data, XtPointer)
{
  Time_buttons.push_back(w);
  Time_items.push_back(static_cast<panel_item_t *>(client_data));
}

TEST(FormBuilder, TimeStampCaptionsCallTheRegisteredCallbackAndTextsOfferFindText)
{
  Rig r;
  ASSERT_TRUE(r.x.ok()) << r.x.error();
  ASSERT_TRUE(r.app->ok());
  set_time_range_cb(reinterpret_cast<XtPointer>(time_range_cb));
  Widget form = r.form("items", "panel", POPULATE_ITEM_FORM);
  std::vector<panel_item_t *> chain = chain_of(form);
  ProbeDump d = r.app->dump();

  // A real click on the caption button hands the callback the field's item.
  r.x.click(in(d, "panel", "DueLabel").center());
  ASSERT_TRUE(r.app->pump([] { return !Time_items.empty(); }));
  ASSERT_EQ(Time_items.size(), 1u);
  EXPECT_EQ(Time_items[0], chain[static_cast<size_t>(r.index("Due"))]);
  EXPECT_STREQ(XtName(Time_items[0]->widget_id), "Due");
  EXPECT_STREQ(XtName(Time_buttons[0]), "DueLabel");
  // The stamp that may not be set has a plain caption: a click does nothing.
  r.x.click(in(d, "panel", "CreatedLabel").center());
  r.app->drain();
  EXPECT_EQ(Time_items.size(), 1u);

  // Button 3 pressed on the text: the focus goes there (the find target)
  // and the menu pops up with its one entry. Held down, as a user does: a
  // quick click posts the menu only if the program sees the release soon
  // enough after the press, which a loaded machine does not promise.
  EXPECT_EQ(find_text_target(), nullptr);
  r.x.move(in(d, "panel", "Description").center());
  r.x.button(3, true);
  ProbeDump menu;
  auto menu_entry = [](const ProbeDump &p) { return p.at({"TextAttrMenu", "FindText"}); };
  ASSERT_TRUE(r.app->pump([&] {
    menu = r.app->dump();
    const ProbeWidget *entry = menu_entry(menu);
    return entry != nullptr && entry->viewable();
  }));
  const ProbeWidget *popup = menu.named("TextAttrMenu");
  ASSERT_NE(popup, nullptr);
  EXPECT_EQ(popup->get("rctype"), "popup");
  const ProbeWidget *entry = menu_entry(menu);
  EXPECT_EQ(entry->get("label"), "Find text...");
  EXPECT_EQ(entry->get("class"), "XmPushButton");
  Widget description = XtNameToWidget(form, "*Description");
  EXPECT_EQ(find_text_target(), description);
  // The entry, where button 3 is let go, opens the Find Text dialog on the
  // text.
  r.x.move(entry->center());
  r.x.button(3, false);
  // Until the dialog stands still: a click where its button was a moment
  // ago would miss.
  ProbeDump opened;
  std::string last_apply;
  ASSERT_TRUE(r.app->pump([&] {
    opened = r.app->dump();
    const ProbeWidget *e = menu_entry(opened);
    const ProbeWidget *dialog = opened.named("Find Text");
    const ProbeWidget *apply = opened.at({"EsRow", "Apply"});
    if (e == nullptr || e->viewable() || dialog == nullptr || !dialog->viewable() || apply == nullptr ||
        !apply->viewable())
      return false;
    const std::string at = apply->get("x") + "," + apply->get("y") + "," + apply->get("w");
    const bool steady = at == last_apply;
    last_apply = at;
    return steady;
  }));
  EXPECT_EQ(opened.named("Find Text")->get("title"), "Text find...");
  EXPECT_EQ(find_text_target(), description);
  // It searches the field: Apply selects the typed pattern there.
  XmTextSetString(description, const_cast<char *>("one two"));
  XmTextSetInsertionPosition(description, 0);
  ASSERT_NE(Findtext_p1, nullptr);
  XmTextFieldSetString(Findtext_p1->t_text, const_cast<char *>("two"));
  r.x.click(opened.at({"EsRow", "Apply"})->center());
  ASSERT_TRUE(r.app->pump([&] {
    XmTextPosition from = 0, to = 0;
    return XmTextGetSelectionPosition(description, &from, &to) && from == 4 && to == 7;
  }));
  // Another button posts nothing.
  r.x.click(in(d, "panel", "Description").center(), 2);
  r.app->drain();
  ProbeDump later = r.app->dump();
  const ProbeWidget *after = menu_entry(later);
  ASSERT_NE(after, nullptr);
  EXPECT_FALSE(after->viewable());
  destroy_panel_items(form);
}

// ------------------------------------------------------------------ filter panels

TEST(FormBuilder, AFilterPanelAsksForAnyChoiceAndMatchesTexts)
{
  Rig r;
  ASSERT_TRUE(r.x.ok()) << r.x.error();
  ASSERT_TRUE(r.app->ok());
  Widget form = r.form("filter", "fpanel", POPULATE_FILTER_PANEL);
  std::vector<panel_item_t *> chain = chain_of(form);
  ASSERT_EQ(static_cast<int>(chain.size()), r.count());
  ProbeDump d = r.app->dump();
  const long form_w = d.named("fpanel")->num("w");

  // The one-of-many kinds and STATE as boxes of toggles none set.
  for (const char *name : {"Priority", "Thirteen", "Severity", "Platforms", "State"}) {
    SCOPED_TRACE(name);
    const ProbeWidget &rc = in(d, "fpanel", name);
    EXPECT_EQ(rc.get("rctype"), "work");
    EXPECT_EQ(rc.num("radio"), 0);
    EXPECT_EQ(rc.num("ud"), X_OF_MANY);
    for (const auto &t : toggles(d, rc.path_text()))
      EXPECT_EQ(t.second, 0) << t.first;
    int words[QN_CHOICE_WORDS];
    QnGetXOfMany(XtNameToWidget(form, name), words);
    EXPECT_EQ(words[0], 0);
  }
  EXPECT_EQ(find_in(d, "fpanel", "SeverityMenu"), nullptr);
  EXPECT_EQ(in(d, "fpanel", "Thirteen").num("numcols"), 3);
  // The browse list as a multiple one, nothing selected.
  const ProbeWidget &owner = in(d, "fpanel", "Owner");
  EXPECT_EQ(owner.get("policy"), "multiple");
  EXPECT_EQ(owner.num("ud"), X_OF_MANY_LIST);
  EXPECT_EQ(owner.get("selected"), "");
  // Texts as stretched fields of 4096 characters.
  for (const char *name : {"Title", "Notes", "Description"}) {
    SCOPED_TRACE(name);
    const ProbeWidget &field = in(d, "fpanel", name);
    EXPECT_EQ(field.get("class"), "XmTextField");
    EXPECT_EQ(field.num("ud"), TEXT_FIELD);
    EXPECT_EQ(field.num("maxlen"), 4096);
    EXPECT_EQ(box(d, "fpanel", field).right(), form_w - 10);
  }
  // The check box: its value and "Ignore", set, side by side.
  const ProbeWidget &urgent = in(d, "fpanel", "Urgent");
  EXPECT_EQ(urgent.get("orient"), "h");
  EXPECT_EQ(toggles(d, urgent.path_text()), (std::vector<std::pair<std::string, long>>{{" ", 1}, {"Ignore", 1}}));
  EXPECT_EQ(toggle_rows(d, urgent.path_text()).size(), 1u);
  // The label is not shown, and the next field sits under the one before.
  const ProbeWidget &banner = in(d, "fpanel", "Banner");
  EXPECT_EQ(banner.num("managed"), 0);
  EXPECT_EQ(banner.num("ud"), LABEL);
  EXPECT_EQ(chain[static_cast<size_t>(r.index("Banner"))]->widget_id, XtNameToWidget(form, "Banner"));
  EXPECT_EQ(box(d, "fpanel", "DueLabel").y, box(d, "fpanel", "State").bottom() + 12);
  // Time stamps: 50 columns of at most 100 characters, both with a button.
  for (const char *name : {"Due", "Created"}) {
    SCOPED_TRACE(name);
    const ProbeWidget &field = in(d, "fpanel", name);
    EXPECT_EQ(field.num("columns"), 50);
    EXPECT_EQ(field.num("maxlen"), 100);
    EXPECT_EQ(field.num("editable"), 0);
    EXPECT_EQ(in(d, "fpanel", std::string(name) + "Label").get("class"), "XmPushButton");
  }
  destroy_panel_items(form);
}

// ------------------------------------------------------------------ resources

TEST(FormBuilder, SiteResourcesHideMoveAndSpaceFields)
{
  Rig r({"*hideShell*Priority.hide: 1", "*hideShell*Banner.hide: 1",
         "*placeShell*ThirteenLabel.x: 300", "*placeShell*ThirteenLabel.y: 400",
         "*edgeShell*Notes.adjustToEdge: False", "*edgeShell*Priority.adjustToEdge: False",
         "*edgeShell*SeverityMenu.stackTopOffset: 7", "*edgeShell*SeverityMenu.stackLeftOffset: 20",
         "*spaced.initialOffset: 30", "*spaced.populateOffset: 25", "*spaced.labelWidthIncrement: 40",
         "*ragged.resizeLabels: False"});
  ASSERT_TRUE(r.x.ok()) << r.x.error();
  ASSERT_TRUE(r.app->ok());

  // Hiding: only while allowed; the next field moves up under the previous
  // visible one.
  Widget shown = r.form("hideShell", "refused", POPULATE_ITEM_FORM);
  set_allow_hide(1);
  Widget hidden = r.form("hideShell", "allowed", POPULATE_ITEM_FORM);
  set_allow_hide(0);
  // Placement: only in the call that allowed it.
  Widget unplaced = r.form("placeShell", "before", POPULATE_ITEM_FORM);
  set_allow_x_y(1);
  Widget placed = r.form("placeShell", "placed", POPULATE_ITEM_FORM);
  Widget again = r.form("placeShell", "after", POPULATE_ITEM_FORM);
  Widget edge = r.form("edgeShell", "edge", POPULATE_ITEM_FORM);
  Widget spaced = r.form("spacedShell", "spaced", POPULATE_ITEM_FORM);
  Widget plain = r.form("plainShell", "plain", POPULATE_ITEM_FORM);
  Widget ragged = r.form("raggedShell", "ragged", POPULATE_ITEM_FORM);
  set_populate_offset(90);
  Widget indented = r.form("indentShell", "indented", POPULATE_ITEM_FORM);
  set_populate_offset(5);
  ProbeDump d = r.app->dump();

  EXPECT_TRUE(in(d, "refused", "Priority").viewable());
  EXPECT_EQ(chain_of(shown)[1]->hide, 0);
  std::vector<panel_item_t *> chain = chain_of(hidden);
  EXPECT_EQ(chain[1]->hide, 1);
  EXPECT_EQ(chain[static_cast<size_t>(r.index("Banner"))]->hide, 1);
  EXPECT_EQ(chain[2]->hide, 0);
  EXPECT_EQ(in(d, "allowed", "Priority").num("managed"), 0);
  EXPECT_EQ(in(d, "allowed", "PriorityLabel").num("managed"), 0);
  EXPECT_EQ(in(d, "allowed", "Banner").num("managed"), 0);
  EXPECT_EQ(box(d, "allowed", "ThirteenLabel").y, box(d, "refused", "PriorityLabel").y);
  EXPECT_EQ(box(d, "allowed", "Thirteen").y, box(d, "refused", "Priority").y);
  EXPECT_EQ(box(d, "allowed", "DueLabel").y, box(d, "allowed", "State").bottom() + 12);

  // Captions without the resources keep their places.
  EXPECT_EQ(box(d, "placed", "TitleLabel").x, 5);
  EXPECT_EQ(box(d, "placed", "TitleLabel").y, 12);
  EXPECT_EQ(box(d, "placed", "GridLabel").x, 5);
  EXPECT_EQ(box(d, "placed", "ThirteenLabel").x, 300);
  EXPECT_EQ(box(d, "placed", "ThirteenLabel").y, 400);
  EXPECT_EQ(box(d, "placed", "Thirteen").y, 400);
  EXPECT_EQ(box(d, "placed", "Thirteen").x, box(d, "placed", "ThirteenLabel").right() + 5);
  for (const char *f : {"before", "after"}) {
    SCOPED_TRACE(f);
    EXPECT_EQ(box(d, f, "ThirteenLabel").x, 5);
    EXPECT_EQ(box(d, f, "ThirteenLabel").y, box(d, f, "Priority").bottom() + 12);
  }

  const long edge_w = d.named("edge")->num("w");
  EXPECT_LT(box(d, "edge", "Notes").right(), edge_w - 10 - 50);
  EXPECT_EQ(in(d, "edge", "Notes").num("columns"), 50);
  EXPECT_LT(box(d, "edge", "Priority").right(), edge_w - 10 - 50);
  EXPECT_EQ(box(d, "edge", "SeverityMenu").x, box(d, "edge", "SeverityLabel").right() + 20);
  EXPECT_EQ(box(d, "edge", "SeverityMenu").y, box(d, "edge", "Grid").bottom() + 10 + 7);

  EXPECT_EQ(box(d, "spaced", "TitleLabel").y, 32);
  EXPECT_EQ(box(d, "spaced", "PriorityLabel").y, box(d, "spaced", "Title").bottom() + 27);
  EXPECT_EQ(box(d, "spaced", "Priority").y, box(d, "spaced", "Title").bottom() + 25);
  EXPECT_EQ(box(d, "plain", "TitleLabel").y, 12);
  EXPECT_EQ(box(d, "plain", "Priority").y, box(d, "plain", "Title").bottom() + 10);
  EXPECT_EQ(box(d, "indented", "TitleLabel").x, 90);
  EXPECT_EQ(box(d, "indented", "Banner").x, 90);

  // Caption widths: the widest caption's text plus the increment, so that
  // the colons line up; without resizing each keeps its own.
  const std::vector<std::string> captions{
      "TitleLabel",     "PriorityLabel", "ThirteenLabel", "GridLabel",    "SeverityLabel",   "PlatformsLabel",
      "NotesLabel",     "UrgentLabel",   "StateLabel",    "DueLabel",     "CreatedLabel",    "ComponentsLabel",
      "OwnerLabel",     "DescriptionLabel"};
  auto widest_text = [&](Widget form) {
    Dimension widest = 0;
    for (const std::string &c : captions)
      widest = std::max(widest, label_width(XtNameToWidget(form, c.c_str())));
    return static_cast<long>(widest);
  };
  for (const auto &[f, w, inc] : std::vector<std::tuple<std::string, Widget, long>>{{"plain", plain, 15},
                                                                                     {"spaced", spaced, 40}}) {
    SCOPED_TRACE(f);
    const long width = widest_text(w) + inc;
    for (const std::string &c : captions) {
      EXPECT_EQ(in(d, f, c).num("w"), width) << c;
      EXPECT_EQ(box(d, f, c).right(), 5 + width) << c;
    }
    EXPECT_NE(in(d, f, "Banner").num("w"), width);
  }
  std::set<long> widths;
  for (const std::string &c : captions)
    widths.insert(in(d, "ragged", c).num("w"));
  EXPECT_GT(widths.size(), 3u);

  for (Widget f : {shown, hidden, unplaced, placed, again, edge, spaced, plain, ragged, indented})
    destroy_panel_items(f);
}

// ------------------------------------------------------------------ bad input, freeing

TEST(FormBuilder, BadDescriptorsBuildQuietly)
{
  Rig r;
  ASSERT_TRUE(r.x.ok()) << r.x.error();
  ASSERT_TRUE(r.app->ok());
  std::vector<std::string> many;
  for (int i = 0; i < 1100; i++)
    many.push_back(i == 7 ? "" : "c" + std::to_string(i));
  MadeDesc boxes(X_OF_MANY, "Many");
  boxes.with_choices(many);
  MadeDesc list(X_OF_MANY_LIST, "ManyList");
  list.with_choices(many);
  MadeDesc negative(-3, "Negative");
  MadeDesc no_label(ONE_OF_MANY, "");
  no_label.with_choices({"", "b"});
  MadeDesc long_label(TEXT_FIELD, std::string(1000, 'L'));
  text_attr_desc_t t{20, 30, 0, 0};
  long_label.d.t_info = &t;
  MadeDesc bare_stack(ONE_OF_MANY_STACK, "Bare"); // no choices at all
  // The extended text form without a length: no limit but the field's own.
  MadeDesc open_len(TEXT_FIELD, "Open");
  text_attr_desc_t open_t{-1, 30, 0, 0};
  open_len.d.t_info = &open_t;
  std::vector<attr_desc_t *> attrs{r.all[0],      &boxes.d,         &list.d,          &negative.d,   &no_label.d,
                                   &long_label.d, &bare_stack.d,    &r.text_state->d, &r.binary->d,  &r.unknown->d,
                                   &open_len.d,   nullptr};
  model::Capture err(2);
  Widget form = r.form("bad", "panel", POPULATE_FILTER_PANEL, &attrs);
  // The item form without the 1,100 choices, which the filter panel has
  // shown already: fewer windows on a display that other tests share the
  // machine with.
  std::vector<attr_desc_t *> item_attrs;
  for (attr_desc_t *a : attrs)
    if (a != &boxes.d && a != &list.d)
      item_attrs.push_back(a);
  Widget item_form = r.form("bad2", "ipanel", POPULATE_ITEM_FORM, &item_attrs);
  ProbeDump d = r.app->dump();
  EXPECT_EQ(err.text(), "");

  std::vector<panel_item_t *> chain = chain_of(form);
  ASSERT_EQ(chain.size(), attrs.size() - 1);
  for (size_t k : {3u, 7u, 8u, 9u})
    EXPECT_EQ(chain[k]->widget_id, nullptr) << k;
  // 1,100 toggles; the first 1024 read back.
  Widget many_box = chain[1]->widget_id;
  WidgetList kids = nullptr;
  EXPECT_EQ(QnGetKids(many_box, &kids), 1100);
  EXPECT_STREQ(XtName(kids[7]), " ");
  int words[QN_CHOICE_WORDS];
  for (int &w : words)
    w = -1;
  QnSetXOfMany(many_box, words);
  int back[QN_CHOICE_WORDS];
  QnGetXOfMany(many_box, back);
  for (int i = 0; i < QN_CHOICE_WORDS; i++)
    EXPECT_EQ(back[i], -1) << i;
  EXPECT_TRUE(XmToggleButtonGetState(kids[1023]));
  EXPECT_FALSE(XmToggleButtonGetState(kids[1024]));
  EXPECT_EQ(QnSizeOfList(chain[2]->widget_id), 1100);
  EXPECT_EQ(taken(QnGetPanelListStr(chain[2]->widget_id, 8)), " ");
  // Blank names and captions, the long label whole.
  EXPECT_EQ(in(d, "panel", " Label").get("label"), " ");
  EXPECT_EQ(in(d, "panel", std::string(1000, 'L') + "Label").get("label"), std::string(1000, 'L') + ":");
  EXPECT_EQ(in(d, "panel", std::string(1000, 'L')).num("maxlen"), 4096);
  EXPECT_EQ(in(d, "ipanel", std::string(1000, 'L')).num("maxlen"), 20);
  const ProbeWidget &open = in(d, "ipanel", "Open");
  EXPECT_GT(open.num("maxlen"), 4096);
  EXPECT_EQ(open.num("columns"), 30);
  // The stack without choices still shows its menu.
  EXPECT_EQ(in(d, "ipanel", "BareMenu").get("rctype"), "option");
  destroy_panel_items(form);
  destroy_panel_items(item_form);
}

TEST(FormBuilder, DestroyingFreesTheChainEveryTime)
{
  Rig r;
  ASSERT_TRUE(r.x.ok()) << r.x.error();
  ASSERT_TRUE(r.app->ok());
  destroy_panel_items(nullptr);
  Widget shell = r.app->shell("rounds");
  for (int round = 0; round < 100; round++) {
    Widget panel = XtVaCreateManagedWidget("panel", xmFormWidgetClass, shell, nullptr);
    populate_from_attrs(panel, r.all.data(), r.count(), round % 3);
    if (round == 0) {
      ASSERT_TRUE(r.app->show(shell));
    }
    ASSERT_EQ(static_cast<int>(chain_of(panel).size()), r.count());
    destroy_panel_items(panel);
    EXPECT_EQ(QnGetUserData(panel), nullptr);
    XtDestroyWidget(panel);
    r.app->drain();
  }
  // An empty form: no chain.
  Widget panel = XtVaCreateManagedWidget("empty", xmFormWidgetClass, shell, nullptr);
  populate_from_attrs(panel, r.all.data(), 0, 0);
  EXPECT_EQ(QnGetUserData(panel), nullptr);
}

} // namespace
