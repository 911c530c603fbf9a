// A form generated from 100 attribute descriptors of every kind into a
// realised shell, against making the same captions and inputs (choices and
// list items included) in a plain form without attachments or resource
// reads, in the same run, on a display of the benchmark's own.
#include "bench_ratio.h"
#include "bench_toolkit.h"
#include "bench_turns.h"
#include "bench_xvfb.h"

#include <X11/IntrinsicP.h>
#include <X11/Shell.h>
#include <Xm/Xm.h>
#include <Xm/Form.h>
#include <Xm/Label.h>
#include <Xm/List.h>
#include <Xm/PushB.h>
#include <Xm/RowColumn.h>
#include <Xm/Text.h>
#include <Xm/TextF.h>
#include <Xm/ToggleB.h>

#include <memory>
#include <string>
#include <vector>

#include "app_context.h"
#include "form_builder.h"

namespace {

// The kinds repeat every 14 attributes, so 100 of them give the first two kinds eight times and
// the other twelve seven times.
constexpr int Attributes = 100;
constexpr int Choices = 5;

// One descriptor with its parts, owned here.
struct Desc {
  attr_desc_t d{};
  std::string label;
  std::vector<std::string> choice_text;
  // Points into choice_text and ends with a null pointer, so it holds one entry more than
  // num_choices.
  std::vector<char *> choices;
  list_attr_desc_t l{};
  text_attr_desc_t t{};
  check_attr_desc_t c{};
  label_attr_desc_t lbl{};
  time_attr_desc_t time{};
  std::string value = "A fixed text";
  std::string fmt = "%m/%d/%Y";
};

// Keeps one display, one realised shell and one set of descriptors for both sides. Each measured
// form is built inside the shell's "holder" child and destroyed again, so that every build starts
// from the same empty holder.
struct Motif {
  qnbench::BenchXvfb xvfb;
  XtAppContext ctx = nullptr;
  Display *d = nullptr;
  Widget shell = nullptr;
  // The descriptors hold pointers into their own strings and members, and attrs points at them
  // too. Keeping each behind a unique_ptr leaves its address unchanged when this vector grows.
  std::vector<std::unique_ptr<Desc>> descs;
  std::vector<attr_desc_t *> attrs;
  bool ok = false;

  Motif()
  {
    d = qnbench::open_bench_toolkit(xvfb, &ctx);
    if (d == nullptr)
      return;
    shell = XtAppCreateShell("bench", "Bench", applicationShellWidgetClass, d, nullptr, 0);
    XtVaSetValues(shell, XmNwidth, 900, XmNheight, 700, nullptr);
    Widget holder = XtVaCreateManagedWidget("holder", xmFormWidgetClass, shell, nullptr);
    (void)holder;
    // The shell is realised and settled before any form exists, so its own window creation is not
    // charged to the first build.
    XtRealizeWidget(shell);
    settle();
    for (int k = 0; k < Attributes; k++) {
      auto desc = std::make_unique<Desc>();
      Desc &e = *desc;
      e.d.type = static_cast<attr_type_t>(ONE_OF_MANY + k % 14);
      e.label = "Attribute" + std::to_string(k);
      e.d.label = e.label.data();
      for (int i = 0; i < Choices; i++)
        e.choice_text.push_back("choice" + std::to_string(i));
      // Pointers are taken only after all the texts are in place: a push_back that reallocates
      // choice_text moves the strings, and short ones carry their characters with them.
      for (std::string &s : e.choice_text)
        e.choices.push_back(s.data());
      e.choices.push_back(nullptr);
      e.l.num_choices = Choices;
      e.l.choice_string = e.choices.data();
      e.t = text_attr_desc_t{40, 50, 0, 0};
      e.lbl.value = e.value.data();
      e.time.fmt = e.fmt.data();
      e.time.writable = 1;
      // Sets the info pointer that goes with the kind. Any kind not named here gets the list of
      // five choices, so a new kind with other needs must have its own case.
      switch (e.d.type) {
      case TEXT_FIELD:
      case TEXT:
        e.d.t_info = &e.t;
        break;
      case CHECK_BOX:
        e.d.c_info = &e.c;
        break;
      case LABEL:
      case TEXT_PANE:
        e.d.lbl_info = &e.lbl;
        break;
      case TIME_STAMP:
        e.d.time_info = &e.time;
        break;
      default:
        e.d.l_info = &e.l;
        break;
      }
      attrs.push_back(&e.d);
      descs.push_back(std::move(desc));
    }
    // plain_form stops at this null entry; populate_from_attrs is given the count of 100 as well.
    attrs.push_back(nullptr);
    ok = true;
  }

  void settle() { qnbench::settle_toolkit(d, ctx); }
};

Motif &motif()
{
  static Motif m;
  return m;
}

using qnbench::cpu_seconds;

// The plain form's children, managed together at the end as the builder
// does, so that only the attachments and resource reads make a difference.
std::vector<Widget> Plain_kids;

// Makes the label "Attribute7:" for the attribute "Attribute7" and leaves it unmanaged in
// Plain_kids, to be managed with the rest at the end of plain_form.
Widget caption(Widget form, const attr_desc_t *d)
{
  const std::string text = std::string(d->label) + ":";
  XmString s = XmStringCreateLtoR(const_cast<char *>(text.c_str()), const_cast<char *>(XmFONTLIST_DEFAULT_TAG));
  Widget w = XtVaCreateWidget((std::string(d->label) + "Label").c_str(), xmLabelWidgetClass, form, XmNlabelString,
                              s, nullptr);
  // The label widget keeps its own copy of the string, so this one must be freed here.
  XmStringFree(s);
  Plain_kids.push_back(w);
  return w;
}

// Manages its toggles at once, while the box or menu around them is still unmanaged, so the form
// is not laid out again for each toggle.
void toggles(Widget rc, const attr_desc_t *d)
{
  for (int i = 0; i < d->l_info->num_choices; i++)
    XtVaCreateManagedWidget(d->l_info->choice_string[i], xmToggleButtonWidgetClass, rc, nullptr);
}

// The same widgets as the builder makes, placed nowhere in particular.
void plain_form(Widget form, const std::vector<attr_desc_t *> &attrs)
{
  // The entries left from the previous plain form name destroyed widgets and must not be managed
  // again.
  Plain_kids.clear();
  for (const attr_desc_t *d : attrs) {
    if (d == nullptr)
      break;
    char *name = d->label;
    switch (d->type) {
    case ONE_OF_MANY:
    case STATE: {
      caption(form, d);
      Widget rc = XmCreateRadioBox(form, name, nullptr, 0);
      Plain_kids.push_back(rc);
      toggles(rc, d);
      break;
    }
    case X_OF_MANY: {
      caption(form, d);
      Widget rc = XmCreateRowColumn(form, name, nullptr, 0);
      Plain_kids.push_back(rc);
      toggles(rc, d);
      break;
    }
    case ONE_OF_MANY_STACK: {
      caption(form, d);
      // The menu has to exist before the option menu, which takes it as a creation argument. Only
      // the option menu goes into Plain_kids, since the pulldown is posted from it and is not laid
      // out by the form.
      Widget menu = XmCreatePulldownMenu(form, name, nullptr, 0);
      toggles(menu, d);
      Arg a[1];
      XtSetArg(a[0], XmNsubMenuId, menu);
      Widget om = XmCreateOptionMenu(form, const_cast<char *>((std::string(name) + "Menu").c_str()), a, 1);
      Plain_kids.push_back(om);
      break;
    }
    case TEXT_FIELD:
    case TIME_STAMP:
      caption(form, d);
      Plain_kids.push_back(XtVaCreateWidget(name, xmTextFieldWidgetClass, form, nullptr));
      break;
    case CHECK_BOX: {
      caption(form, d);
      Widget rc = XmCreateRowColumn(form, name, nullptr, 0);
      Plain_kids.push_back(rc);
      XtVaCreateManagedWidget(" ", xmToggleButtonWidgetClass, rc, nullptr);
      break;
    }
    case LABEL:
      Plain_kids.push_back(XtVaCreateWidget(name, xmLabelWidgetClass, form, nullptr));
      break;
    case X_OF_MANY_LIST:
    case ONE_OF_MANY_LIST: {
      caption(form, d);
      Widget list = XmCreateScrolledList(form, name, nullptr, 0);
      XtManageChild(list);
      // The create call returns the list, but the form's child is the scrolled window around it.
      // That parent is kept unmanaged here and put into Plain_kids, so it joins the single
      // managing call at the end; the text case does the same.
      XtUnmanageChild(XtParent(list));
      Plain_kids.push_back(XtParent(list));
      for (int i = 0; i < d->l_info->num_choices; i++) {
        XmString s = XmStringCreateLtoR(d->l_info->choice_string[i], const_cast<char *>(XmFONTLIST_DEFAULT_TAG));
        // Position 0 appends, which keeps the choices in their order.
        XmListAddItemUnselected(list, s, 0);
        XmStringFree(s);
      }
      break;
    }
    case TEXT: {
      caption(form, d);
      Widget text = XmCreateScrolledText(form, name, nullptr, 0);
      XtManageChild(text);
      XtUnmanageChild(XtParent(text));
      Plain_kids.push_back(XtParent(text));
      break;
    }
    default:
      break;
    }
  }
  // One call for all children lets the form work out its layout once instead of after every child.
  XtManageChildren(Plain_kids.data(), static_cast<Cardinal>(Plain_kids.size()));
}

// One side's form made, realised and drawn; the destruction is not timed.
bool build(Motif &m, bool generated, double *seconds)
{
  // Finds the form that the constructor made by its name, so the two strings must stay equal.
  Widget holder = XtNameToWidget(m.shell, "holder");
  const double t0 = cpu_seconds();
  Widget form = XtVaCreateManagedWidget("panel", xmFormWidgetClass, holder, nullptr);
  if (generated)
    populate_from_attrs(form, m.attrs.data(), Attributes, POPULATE_ITEM_FORM);
  else
    plain_form(form, m.attrs);
  // Creating widgets only queues much of the work; settling before the clock is read charges the
  // form's realising and drawing to the side that caused it.
  m.settle();
  *seconds = cpu_seconds() - t0;
  WidgetList kids = nullptr;
  Cardinal n = 0;
  XtVaGetValues(form, XmNchildren, &kids, XmNnumChildren, &n, nullptr);
  // More children than attributes shows that captions were made beside inputs; a builder that
  // stopped early would otherwise look fast. The children array belongs to the form and must not
  // be freed.
  const bool ok = n > Attributes && XtIsRealized(form);
  // Only the generated form has panel items, and they are released while the form they belong to
  // still exists.
  if (generated)
    destroy_panel_items(form);
  XtDestroyWidget(form);
  // Clears what the destruction left pending, so that it does not count in the next build, which
  // may be the other side's.
  m.settle();
  return ok;
}

// The two sides take turns; only the side's own forms are timed.
void run(benchmark::State &state, bool generated)
{
  Motif &m = motif();
  if (!m.ok) {
    state.SkipWithError("no display");
    return;
  }
  // The callback's side argument, not generated, picks the form to build, because each benchmark
  // builds both kinds and records only its own.
  qnbench::time_in_turns(state, generated, 6, [&m](bool side, double *seconds) { return build(m, side, seconds); },
                         "a form was not made");
  state.counters["attributes"] = Attributes;
}

void BM_PopulateFromAttrs(benchmark::State &state)
{
  run(state, true);
}

void BM_PlainForm(benchmark::State &state)
{
  run(state, false);
}

BENCHMARK(BM_PopulateFromAttrs)->Apply(qnbench::median_of_five_runs);
BENCHMARK(BM_PlainForm)->Apply(qnbench::median_of_five_runs);

} // namespace

// These names must match what median_of_five_runs sets up: one iteration, five repeats, manual
// time, and the median of them.
QN_BENCH_RATIO("populate_from_attrs / the same widgets in a plain form, 100 attributes",
               "BM_PopulateFromAttrs/iterations:1/repeats:5/manual_time_median",
               "BM_PlainForm/iterations:1/repeats:5/manual_time_median");

QN_BENCH_MAIN()
