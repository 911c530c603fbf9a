// An issue's values into and out of an issue window's panel of 100
// attributes with 200 read-only rules (item_to_panel, whose rules are
// derived afresh each time, then panel_to_item), against setting and reading
// the same widgets' values directly with XtSetValues/XtGetValues, in the
// same run, on a display of the benchmark's own. Every round of the first
// pair puts in the values the panel already shows; the second pair puts in
// another issue's each round (two issues by turns whose every value
// differs, on both sides), the two sides timed in turns.
#include "bench_ratio.h"
#include "bench_toolkit.h"
#include "bench_turns.h"
#include "bench_xvfb.h"

#include <X11/IntrinsicP.h>
#include <X11/Shell.h>
#include <Xm/Xm.h>
#include <Xm/Form.h>
#include <Xm/List.h>
#include <Xm/TextF.h>
#include <Xm/Text.h>
#include <Xm/ToggleB.h>

#include <memory>
#include <string>
#include <vector>

#include "app_context.h"
#include "app_resources.h"
#include "field_sensitivity.h"
#include "form_builder.h"
#include "issue_fields.h"
#include "issue_form.h"
#include "issues_globals.h"
#include "panel_items.h"
#include "qn_server_conn.h"
#include "win_toolbox.h"

namespace {

constexpr int Attributes = 100;
constexpr int Rules = 200;
constexpr int Choices = 4;
constexpr int Rounds = 1000;
// Rounds of each side in one run of the changing pair.
constexpr int Changing_rounds = 50;

const attr_type_t Kinds[] = {TEXT_FIELD, ONE_OF_MANY, X_OF_MANY, CHECK_BOX, ONE_OF_MANY_LIST, TIME_STAMP, TEXT};

struct Desc {
  attr_desc_t d{};
  std::string label;
  std::vector<std::string> choice_text;
  std::vector<char *> choices;
  list_attr_desc_t l{};
  text_attr_desc_t t{};
  check_attr_desc_t c{};
  time_attr_desc_t time{};
  std::string fmt = "%Y/%m/%d";
};

struct Rig {
  qnbench::BenchXvfb xvfb;
  XtAppContext ctx = nullptr;
  Display *d = nullptr;
  std::vector<std::unique_ptr<Desc>> descs;
  std::vector<attr_desc_t *> attrs;
  std::vector<sens_t> rules;
  std::vector<std::string> rule_names;
  issue_form_t ip{};
  file_summary_t *item = nullptr;
  // The other issue of the changing pair, and the one each side of it puts
  // in next (0: item, 1: other).
  file_summary_t *other = nullptr;
  int next_of_panel = 1, next_of_direct = 1;
  bool ok = false;

  Rig()
  {
    d = qnbench::open_bench_toolkit(xvfb, &ctx);
    if (d == nullptr)
      return;
    for (int k = 0; k < Attributes; k++) {
      auto e = std::make_unique<Desc>();
      e->d.type = k == 1 ? STATE : Kinds[k % 7];
      e->label = "Attribute" + std::to_string(k);
      e->d.label = e->label.data();
      for (int i = 0; i < Choices; i++)
        e->choice_text.push_back("choice" + std::to_string(i));
      for (std::string &s : e->choice_text)
        e->choices.push_back(s.data());
      e->choices.push_back(nullptr);
      e->l.num_choices = Choices;
      e->l.choice_string = e->choices.data();
      e->t.max_len = 40;
      e->time.fmt = e->fmt.data();
      e->time.writable = 1;
      switch (e->d.type) {
      case TEXT_FIELD:
      case TEXT:
        e->d.t_info = &e->t;
        break;
      case CHECK_BOX:
        e->d.c_info = &e->c;
        break;
      case TIME_STAMP:
        e->d.time_info = &e->time;
        break;
      default:
        e->d.l_info = &e->l;
        break;
      }
      attrs.push_back(&e->d);
      descs.push_back(std::move(e));
    }
    attrs.push_back(nullptr);
    Attr = attrs.data();
    Attr_num = Attributes;
    Num_possible_states = Choices;
    // Rules from the choice kinds onto text fields, half of them holding.
    rules.resize(Rules);
    rule_names.reserve(2 * Rules);
    for (int r = 0; r < Rules; r++) {
      int from = 2 + (r * 7) % (Attributes - 2);
      while (attrs[from]->type != ONE_OF_MANY && attrs[from]->type != X_OF_MANY && attrs[from]->type != CHECK_BOX &&
             attrs[from]->type != ONE_OF_MANY_LIST)
        from = 2 + (from - 1) % (Attributes - 2);
      int to = (r * 7) % Attributes;
      while (attrs[to]->type != TEXT_FIELD)
        to = (to + 1) % Attributes;
      sens_t &s = rules[r];
      s.attr_name = attrs[from]->label;
      s.ins_name = attrs[to]->label;
      s.val_index = r % 2;
      s.applies_to_user = 1;
      s.is_check_box = attrs[from]->type == CHECK_BOX;
      s.is_list = attrs[from]->type == ONE_OF_MANY_LIST;
      s.next = r + 1 < Rules ? &rules[r + 1] : nullptr;
    }
    Sens_table = rules.data();
    App_resource.state_font = const_cast<char *>("-*-courier-bold-r-normal--12-*");
    App_resource.state_name_len = 15;
    Widget shell = XtAppCreateShell("bench", "Bench", applicationShellWidgetClass, d, nullptr, 0);
    XtVaSetValues(shell, XmNwidth, 900, XmNheight, 700, nullptr);
    ip.form = XtVaCreateManagedWidget("IssueForm", xmFormWidgetClass, shell, nullptr);
    ip.work_area = XtVaCreateManagedWidget("WorkForm", xmFormWidgetClass, ip.form, nullptr);
    populate_from_attrs(ip.work_area, Attr, Attr_num, 2);
    ip.status = ISSUE_BEING_REVIEWED;
    XtRealizeWidget(shell);
    settle();
    // New records take the local clock.
    set_server_status_flag();
    item = make_item(0);
    other = make_item(1);
    if (item == nullptr || other == nullptr)
      return;
    ip.item = item;
    ok = true;
  }

  // An issue whose values are those of the variant: 1 differs from 0 in
  // every value and in its state.
  file_summary_t *make_item(int variant)
  {
    file_summary_t *it = nullptr;
    make_new_item(&it, Attr, Attr_num);
    if (it == nullptr)
      return nullptr;
    it->num_states = static_cast<short>(1 + variant);
    for (int k = 0; k < Attributes; k++) {
      attr_val_t &v = it->attr_val[k];
      switch (attrs[k]->type) {
      case TEXT_FIELD:
      case TEXT:
        free(v.text_string);
        v.text_string = strdup(((variant == 0 ? "value of " : "another value of ") + std::to_string(k)).c_str());
        break;
      case TIME_STAMP:
        v.time_stamp = variant == 0 ? 1700000000 : 1710000000;
        break;
      case ONE_OF_MANY:
      case ONE_OF_MANY_LIST:
        v.oom_index = static_cast<short>((k + variant) % Choices);
        break;
      case CHECK_BOX:
        v.checked = variant;
        break;
      case X_OF_MANY:
        free(v.xom_selected);
        v.xom_selected = static_cast<qn_boolean_t *>(calloc(Choices, sizeof(qn_boolean_t)));
        v.xom_selected[variant] = 1;
        break;
      default:
        break;
      }
    }
    return it;
  }

  void settle() { qnbench::settle_toolkit(d, ctx); }
};

Rig &rig()
{
  static Rig r;
  return r;
}

void BM_item_to_panel_and_back(benchmark::State &state)
{
  Rig &r = rig();
  if (!r.ok) {
    state.SkipWithError("the display did not start");
    return;
  }
  for (auto _ : state) {
    item_to_panel(&r.ip, r.item);
    panel_to_item(&r.ip, r.item);
  }
  r.settle();
}

// The same widgets' values set and read by the toolkit's own calls, from
// the values of the issue given (variant 0 or 1 of make_item).
void set_and_read_directly(Rig &r, const file_summary_t *item, int variant)
{
  int k = 0;
  for (auto *p = static_cast<panel_item_t *>(QnGetUserData(r.ip.work_area)); p != nullptr; p = p->next, k++) {
    Widget w = p->widget_id;
    if (w == nullptr)
      continue;
    if (XmIsTextField(w) || XmIsText(w)) {
      const char *date = variant == 0 ? "2023/11/14" : "2024/03/09";
      const char *text = p->attr_desc->type == TIME_STAMP ? date : item->attr_val[k].text_string;
      XtVaSetValues(w, XmNvalue, text != nullptr ? text : "", nullptr);
      char *got = nullptr;
      XtVaGetValues(w, XmNvalue, &got, nullptr);
      XtFree(got);
    } else if (XmIsList(w)) {
      // A list's selection has no resource that takes positions safely.
      XmListDeselectAllItems(w);
      XmListSelectPos(w, 1 + (k + variant) % Choices, False);
      int *sel = nullptr, n = 0;
      if (XmListGetSelectedPos(w, &sel, &n))
        XtFree(reinterpret_cast<char *>(sel));
    } else if (XtIsComposite(w)) {
      CompositeWidget cw = reinterpret_cast<CompositeWidget>(w);
      for (Cardinal i = 0; i < cw->composite.num_children; i++) {
        XtVaSetValues(cw->composite.children[i], XmNset, i == static_cast<Cardinal>(variant) ? XmSET : XmUNSET,
                      nullptr);
        unsigned char set = 0;
        XtVaGetValues(cw->composite.children[i], XmNset, &set, nullptr);
      }
    }
  }
}

void BM_direct_values(benchmark::State &state)
{
  Rig &r = rig();
  if (!r.ok) {
    state.SkipWithError("the display did not start");
    return;
  }
  for (auto _ : state)
    set_and_read_directly(r, r.item, 0);
  r.settle();
}

// One round of a side of the changing pair: the issue the side did not put
// in last, in and out again, up to the drawing. False when the panel gave
// back other values than the issue's.
bool changing_round(Rig &r, bool panel, double *seconds)
{
  int &next = panel ? r.next_of_panel : r.next_of_direct;
  const int variant = next;
  next = 1 - next;
  file_summary_t *item = variant == 0 ? r.item : r.other;
  const std::string first_text = item->attr_val[0].text_string;
  const double t0 = qnbench::cpu_seconds();
  if (panel) {
    r.ip.item = item;
    item_to_panel(&r.ip, item);
    panel_to_item(&r.ip, item);
  } else {
    set_and_read_directly(r, item, variant);
  }
  r.settle();
  *seconds = qnbench::cpu_seconds() - t0;
  return first_text == item->attr_val[0].text_string && item->num_states == 1 + variant;
}

void run_changing(benchmark::State &state, bool panel)
{
  Rig &r = rig();
  if (!r.ok) {
    state.SkipWithError("the display did not start");
    return;
  }
  qnbench::time_in_turns(state, panel, Changing_rounds,
                         [&r](bool side, double *seconds) { return changing_round(r, side, seconds); },
                         "the panel gave back other values");
}

void BM_item_to_panel_and_back_changing(benchmark::State &state)
{
  run_changing(state, true);
}

void BM_direct_values_changing(benchmark::State &state)
{
  run_changing(state, false);
}

} // namespace

BENCHMARK(BM_direct_values)->Iterations(Rounds)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_item_to_panel_and_back)->Iterations(Rounds)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_item_to_panel_and_back_changing)->Apply(qnbench::median_of_five_runs);
BENCHMARK(BM_direct_values_changing)->Apply(qnbench::median_of_five_runs);

QN_BENCH_RATIO("an issue's 100 values into the panel (200 rules) and back / the same widgets set and read directly (aim <= 2)",
               "BM_item_to_panel_and_back/iterations:1000/real_time", "BM_direct_values/iterations:1000/real_time");
QN_BENCH_RATIO("another issue's 100 values into the panel (200 rules) and back each round / the same widgets set and "
               "read directly (aim <= 2)",
               "BM_item_to_panel_and_back_changing/iterations:1/repeats:5/manual_time_median",
               "BM_direct_values_changing/iterations:1/repeats:5/manual_time_median");

QN_BENCH_MAIN()
