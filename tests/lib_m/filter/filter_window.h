#ifndef FILTER_WINDOW_H
#define FILTER_WINDOW_H

// The list filter bound to windows of a test's own (toolkit_rig.h): a main
// window "MainWindow" with the toolkit list "MainList" and its footer, and a
// filter window "FilterForm" (in a shell of its own) with its footer, the
// pattern field "Pattern", the pattern-kind switch "PatternKind"
// (Wildcard, Regex), the case toggle "IgnoreCase", the availability box
// "Availability" (CheckedIn, CheckedOut, ByMe, ByWho, the field "Who", the
// label "AvailNote" and the row-column "TrunkBranch" with Trunk and
// Branch), the binary switch "Binary" (IsBinary, Either), the field
// "ModSince" read by a modified-since predicate (items checked in at or
// after the number typed pass), and the attribute panel "Panel": one input
// per attribute as a filter panel has it, chained through panel_item_t
// records the window builds, each input counting the matches on a change.
//
// Header only: the tests that use it link qn_m.

#include <gtest/gtest.h>

#include <Xm/Xm.h>
#include <Xm/Form.h>
#include <Xm/Label.h>
#include <Xm/List.h>
#include <Xm/RowColumn.h>
#include <Xm/ScrollBar.h>
#include <Xm/TextF.h>
#include <Xm/ToggleB.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "attr_kinds.h"
#include "list_filter.h"
#include "lists_and_choices.h"
#include "panel_items.h"
#include "qn_list.h"
#include "toolkit_rig.h"
#include "win_toolbox.h"

namespace filtertest {

using qntest::ToolkitApp;

// The toolkit's words for the filter tests: no drag and drop. A Motif list
// registers itself as a drop site; on a display that has just started,
// Motif's drag window can be gone by the time a list registers, and Motif
// then warns and drops a small block of its own, which the leak check would
// lay at the test's door. These tests drag nothing.
inline std::vector<std::string> toolkit_args()
{
  return {"-xrm", "*dragReceiverProtocolStyle: DRAG_NONE", "-xrm", "*dragInitiatorProtocolStyle: DRAG_NONE"};
}

inline std::string taken(char *text)
{
  std::string s = text != nullptr ? text : "";
  free(text);
  return s;
}

// Rows of the shown list: "<name>|<first text attribute>".
inline void row_text(file_summary_t *item, char *line)
{
  const char *title = "";
  if (item->attr_val != nullptr && item->attr_val[0].text_string != nullptr)
    title = item->attr_val[0].text_string;
  snprintf(line, QN_FILTER_LINE_SIZE, "%s|%s", item->filename != nullptr ? item->filename : "", title);
}

// Checked in at or after the number in the field; an empty field lets all
// through.
inline int checked_in_since(Widget field, time_t checked_in)
{
  std::string text = taken(XmTextFieldGetString(field));
  return text.empty() || checked_in >= static_cast<time_t>(atol(text.c_str())) ? 1 : 0;
}

struct WindowShape {
  int avail_kids = 7;         // children of the availability box
  bool optional_widgets = true; // pattern, kind, availability, binary, modified since
};

class FilterWindow {
 public:
  FilterWindow(ToolkitApp &app, attr_desc_t **attr, int num_attr, WindowShape shape = WindowShape())
      : app_(app), attr_(attr), num_attr_(num_attr)
  {
    Screen *s = DefaultScreenOfDisplay(app.d());
    main_shell_ = app.shell("filterMain");
    XtVaSetValues(main_shell_, XmNx, 0, XmNy, 0, XmNwidth, 480, XmNheight, 420, nullptr);
    main_ = XmCreateForm(main_shell_, const_cast<char *>("MainWindow"), nullptr, 0);
    main_footer_ = XtVaCreateManagedWidget("mainFooter", xmLabelWidgetClass, main_, XmNbottomAttachment,
                                           XmATTACH_FORM, XmNleftAttachment, XmATTACH_FORM, XmNrightAttachment,
                                           XmATTACH_FORM, XmNalignment, XmALIGNMENT_BEGINNING, nullptr);
    main_footers_.left_footer = main_footer_;
    QnSetUserData(main_, &main_footers_);
    Arg args[5];
    XtSetArg(args[0], XmNtopAttachment, XmATTACH_FORM);
    XtSetArg(args[1], XmNleftAttachment, XmATTACH_FORM);
    XtSetArg(args[2], XmNrightAttachment, XmATTACH_FORM);
    XtSetArg(args[3], XmNbottomAttachment, XmATTACH_WIDGET);
    XtSetArg(args[4], XmNbottomWidget, main_footer_);
    list_ = QnCreateScrolledList(main_, "MainList", main_shell_, args, 5, 1, nullptr, nullptr, nullptr);
    XtVaSetValues(list_->list_da, XmNforeground, BlackPixelOfScreen(s), XmNbackground, WhitePixelOfScreen(s),
                  nullptr);
    XtManageChild(main_);

    filter_shell_ = XtVaCreatePopupShell("filterShell", topLevelShellWidgetClass, main_shell_, XmNx, 500, XmNy, 0,
                                         nullptr);
    popup_ = XmCreateForm(filter_shell_, const_cast<char *>("FilterForm"), nullptr, 0);
    filter_footer_ = XtVaCreateManagedWidget("filterFooter", xmLabelWidgetClass, popup_, XmNbottomAttachment,
                                             XmATTACH_FORM, XmNleftAttachment, XmATTACH_FORM, XmNrightAttachment,
                                             XmATTACH_FORM, XmNalignment, XmALIGNMENT_BEGINNING, nullptr);
    filter_footers_.left_footer = filter_footer_;
    QnSetUserData(popup_, &filter_footers_);
    column_ = XtVaCreateManagedWidget("column", xmRowColumnWidgetClass, popup_, XmNorientation, XmVERTICAL,
                                      XmNtopAttachment, XmATTACH_FORM, XmNleftAttachment, XmATTACH_FORM,
                                      XmNrightAttachment, XmATTACH_FORM, XmNbottomAttachment, XmATTACH_WIDGET,
                                      XmNbottomWidget, filter_footer_, nullptr);
    if (shape.optional_widgets)
      make_optional(shape);
    case_ = XtVaCreateManagedWidget("IgnoreCase", xmToggleButtonWidgetClass, column_, nullptr);
    XtAddCallback(case_, XmNvalueChangedCallback, count_em, nullptr);
    panel_ = XtVaCreateManagedWidget("Panel", xmRowColumnWidgetClass, column_, XmNorientation, XmVERTICAL, nullptr);
    make_panel();
    XtManageChild(popup_);
  }
  // The filter lets go of the windows and the variables they were bound
  // with.
  ~FilterWindow()
  {
    prime_filter(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                 nullptr, nullptr, nullptr, nullptr);
    destroy_panel_items(panel_);
  }
  FilterWindow(const FilterWindow &) = delete;
  FilterWindow &operator=(const FilterWindow &) = delete;

  // Shows both windows and waits for the list's first drawing.
  bool show()
  {
    if (!app_.show(main_shell_))
      return false;
    XtPopup(filter_shell_, XtGrabNone);
    return app_.pump([&] { return app_.viewable(filter_shell_) && list_->pix != 0; });
  }

  // Binds the engine to the windows and the caller's variables.
  void prime(file_summary_t ***summary, int *num, attr_desc_t ***attr, int *num_attr, FSF matcher = nullptr,
             bool with_pattern = true)
  {
    prime_filter(main_, list_->list_da, popup_, panel_, nullptr, with_pattern ? pattern_ : nullptr, kind_, avail_,
                 binary_, matcher, row_text, summary, num, attr, num_attr);
    filter_case_toggle(case_);
    set_mod_since_func(mod_since_, mod_since_ != nullptr ? checked_in_since : nullptr);
  }

  // Every input back to what a new filter window shows.
  void reset()
  {
    for (Widget t : {pattern_, who_, mod_since_})
      if (t != nullptr)
        XmTextFieldSetString(t, const_cast<char *>(""));
    if (kind_ != nullptr)
      QnSetOneOfMany(kind_, 0);
    set(case_, false);
    for (Widget t : toggles_)
      set(t, false);
    for (size_t k = 0; k < fields_.size(); k++) {
      Widget w = fields_[k];
      if (w == nullptr)
        continue;
      const int type = attr_[k]->type;
      if (XmIsTextField(w)) {
        XmTextFieldSetString(w, const_cast<char *>(""));
      } else if (XmIsList(w)) {
        XmListDeselectAllItems(w);
      } else if (type == CHECK_BOX) {
        // As a filter panel starts: the value as the descriptor's default,
        // "Ignore" set.
        int words[QN_CHOICE_WORDS] = {};
        words[0] = (attr_[k]->c_info != nullptr && attr_[k]->c_info->dflt ? 1 : 0) | 2;
        QnSetXOfMany(w, words);
      } else {
        int words[QN_CHOICE_WORDS] = {};
        QnSetXOfMany(w, words);
      }
    }
    for (panel_item_t *p = chain(); p != nullptr; p = p->next)
      p->hide = 0;
  }

  static void set(Widget toggle, bool on) { XmToggleButtonSetState(toggle, on ? True : False, False); }
  static void text(Widget field, const std::string &value)
  {
    XmTextFieldSetString(field, const_cast<char *>(value.c_str()));
  }
  // The choices of attribute k (x-of-many toggles or list rows) by index.
  void choose(int k, std::vector<int> choices)
  {
    int words[QN_CHOICE_WORDS] = {};
    for (int c : choices)
      words[c / 32] |= 1 << (c % 32);
    QnSetXOfMany(fields_[static_cast<size_t>(k)], words);
  }
  // The check box of attribute k: its value toggle and "Ignore".
  void check_box(int k, bool value, bool ignore)
  {
    int words[QN_CHOICE_WORDS] = {};
    words[0] = (value ? 1 : 0) | (ignore ? 2 : 0);
    QnSetXOfMany(fields_[static_cast<size_t>(k)], words);
  }

  Widget field(int k) const { return fields_[static_cast<size_t>(k)]; }
  panel_item_t *chain() const { return static_cast<panel_item_t *>(QnGetUserData(panel_)); }
  panel_item_t *item(int k) const
  {
    panel_item_t *p = chain();
    for (int i = 0; p != nullptr && i < k; i++)
      p = p->next;
    return p;
  }

  Widget pattern() const { return pattern_; }
  Widget kind() const { return kind_; }
  Widget ignore_case() const { return case_; }
  Widget avail() const { return avail_; }
  Widget avail_toggle(int i) const { return avail_toggles_[static_cast<size_t>(i)]; }
  Widget who() const { return who_; }
  Widget trunk() const { return trunk_; }
  Widget branch() const { return branch_; }
  Widget is_binary() const { return is_binary_; }
  Widget either() const { return either_; }
  Widget mod_since() const { return mod_since_; }
  Widget list() const { return list_->list_da; }
  qn_list_widget *rec() const { return list_; }
  Widget main_form() const { return main_; }
  Widget popup() const { return popup_; }
  Widget filter_shell() const { return filter_shell_; }
  std::string main_footer() const { return taken(QnGetLabelString(main_footer_)); }
  std::string filter_footer() const { return taken(QnGetLabelString(filter_footer_)); }

  // The rows' texts and data as the list holds them.
  std::vector<std::string> rows() const
  {
    std::vector<std::string> out;
    for (list_info_t *r = list_->info; r != nullptr; r = r->next)
      out.push_back(r->str);
    return out;
  }
  std::vector<int> data() const
  {
    std::vector<int> out;
    for (list_info_t *r = list_->info; r != nullptr; r = r->next)
      out.push_back(r->index);
    return out;
  }

 private:
  Widget toggle(Widget parent, const char *name)
  {
    Widget t = XtVaCreateManagedWidget(name, xmToggleButtonWidgetClass, parent, nullptr);
    toggles_.push_back(t);
    return t;
  }

  void make_optional(const WindowShape &shape)
  {
    pattern_ = XtVaCreateManagedWidget("Pattern", xmTextFieldWidgetClass, column_, XmNcolumns, 30, nullptr);
    QnAttachCounter(pattern_, count_em);
    kind_ = XmCreateRadioBox(column_, const_cast<char *>("PatternKind"), nullptr, 0);
    XtVaSetValues(kind_, XmNorientation, XmHORIZONTAL, nullptr);
    for (const char *name : {"Wildcard", "Regex"})
      XtVaCreateManagedWidget(name, xmToggleButtonWidgetClass, kind_, nullptr);
    QnSetOneOfMany(kind_, 0);
    QnAttachCounter(kind_, count_em);
    XtManageChild(kind_);

    // The box of availability choices: its children in the order the filter
    // reads them, as many as the shape asks for.
    avail_ = XtVaCreateManagedWidget("Availability", xmRowColumnWidgetClass, column_, XmNorientation,
                                     XmHORIZONTAL, XmNpacking, XmPACK_TIGHT, nullptr);
    const char *names[] = {"CheckedIn", "CheckedOut", "ByMe", "ByWho"};
    for (int i = 0; i < 4 && i < shape.avail_kids; i++)
      avail_toggles_.push_back(toggle(avail_, names[i]));
    if (shape.avail_kids > 4)
      who_ = XtVaCreateManagedWidget("Who", xmTextFieldWidgetClass, avail_, XmNcolumns, 14, nullptr);
    if (shape.avail_kids > 5)
      XtVaCreateManagedWidget("AvailNote", xmLabelWidgetClass, avail_, nullptr);
    if (shape.avail_kids > 6) {
      Widget tb = XtVaCreateManagedWidget("TrunkBranch", xmRowColumnWidgetClass, avail_, XmNorientation,
                                          XmHORIZONTAL, nullptr);
      trunk_ = toggle(tb, "Trunk");
      branch_ = toggle(tb, "Branch");
      QnAttachCounter(tb, count_em);
    }
    QnAttachCounter(avail_, count_em);
    for (int i = 7; i < shape.avail_kids; i++)
      XtVaCreateManagedWidget("AvailExtra", xmLabelWidgetClass, avail_, nullptr);

    Widget bin = XtVaCreateManagedWidget("Binary", xmRowColumnWidgetClass, column_, XmNorientation, XmHORIZONTAL,
                                         nullptr);
    is_binary_ = toggle(bin, "IsBinary");
    either_ = toggle(bin, "Either");
    binary_ = bin;
    QnAttachCounter(binary_, count_em);
    mod_since_ = XtVaCreateManagedWidget("ModSince", xmTextFieldWidgetClass, column_, XmNcolumns, 14, nullptr);
    QnAttachCounter(mod_since_, count_em);
  }

  // One input per attribute, as a filter panel shows it: the choice kinds
  // and STATE as rows of toggles (the list kinds as lists), texts and time
  // stamps as text fields, check boxes as a value toggle and "Ignore".
  void make_panel()
  {
    panel_item_t *head = nullptr;
    for (int k = 0; k < num_attr_; k++) {
      attr_desc_t *d = attr_[k];
      panel_item_t *item = new_panel_item(head);
      if (head == nullptr) {
        head = item;
        QnSetUserData(panel_, head);
      }
      item->attr_desc = d;
      const char *label = d->label != nullptr ? d->label : " ";
      Widget w = nullptr;
      const int type = d->type;
      if (type == X_OF_MANY_LIST || type == ONE_OF_MANY_LIST) {
        Arg a[2];
        XtSetArg(a[0], XmNselectionPolicy, XmMULTIPLE_SELECT);
        XtSetArg(a[1], XmNvisibleItemCount, 3);
        w = XmCreateScrolledList(panel_, const_cast<char *>(label), a, 2);
        for (int c = 0; c < attr_num_choices(d); c++) {
          XmString s = XmStringCreateLocalized(d->l_info->choice_string[c]);
          XmListAddItemUnselected(w, s, 0);
          XmStringFree(s);
        }
        XtManageChild(w);
      } else if (attr_is_one_of_many(type) || attr_is_x_of_many(type) || type == STATE) {
        w = XtVaCreateManagedWidget(label, xmRowColumnWidgetClass, panel_, XmNorientation, XmHORIZONTAL,
                                    XmNborderWidth, 1, nullptr);
        for (int c = 0; c < attr_num_choices(d); c++)
          XtVaCreateManagedWidget(d->l_info->choice_string[c], xmToggleButtonWidgetClass, w, nullptr);
      } else if (type == TEXT_FIELD || type == TEXT || type == TIME_STAMP) {
        w = XtVaCreateManagedWidget(label, xmTextFieldWidgetClass, panel_, XmNcolumns, 40, nullptr);
      } else if (type == CHECK_BOX) {
        w = XtVaCreateManagedWidget(label, xmRowColumnWidgetClass, panel_, XmNorientation, XmHORIZONTAL, nullptr);
        XtVaCreateManagedWidget(" ", xmToggleButtonWidgetClass, w, nullptr);
        XtVaCreateManagedWidget("Ignore", xmToggleButtonWidgetClass, w, nullptr);
      } else if (type == LABEL) {
        w = XtVaCreateWidget(label, xmLabelWidgetClass, panel_, nullptr);
      }
      if (w != nullptr && type != LABEL)
        QnAttachCounter(w, count_em);
      item->widget_id = w;
      fields_.push_back(w);
    }
    reset();
  }

  ToolkitApp &app_;
  attr_desc_t **attr_;
  int num_attr_;
  Widget main_shell_ = nullptr, main_ = nullptr, main_footer_ = nullptr;
  window_t main_footers_{nullptr, nullptr};
  qn_list_widget *list_ = nullptr;
  Widget filter_shell_ = nullptr, popup_ = nullptr, filter_footer_ = nullptr, column_ = nullptr;
  window_t filter_footers_{nullptr, nullptr};
  Widget pattern_ = nullptr, kind_ = nullptr, case_ = nullptr, avail_ = nullptr, who_ = nullptr;
  Widget trunk_ = nullptr, branch_ = nullptr, binary_ = nullptr, is_binary_ = nullptr, either_ = nullptr;
  Widget mod_since_ = nullptr, panel_ = nullptr;
  std::vector<Widget> avail_toggles_, toggles_, fields_;
};

} // namespace filtertest

#endif
