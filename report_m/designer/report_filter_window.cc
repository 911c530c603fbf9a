// The Report Filter window: its controls, the column lists, the sort menus,
// the attribute panel, saved filters read into it and written from it.
#include "report_filter_window.h"

#include <X11/Shell.h>
#include <Xm/Xm.h>
#include <Xm/CascadeB.h>
#include <Xm/Form.h>
#include <Xm/Label.h>
#include <Xm/List.h>
#include <Xm/PanedW.h>
#include <Xm/PushB.h>
#include <Xm/RowColumn.h>
#include <Xm/ScrolledW.h>
#include <Xm/Separator.h>
#include <Xm/TextF.h>
#include <Xm/ToggleB.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "attr_kinds.h"
#include "busy_cursor.h"
#include "equal_space_row.h"
#include "form_builder.h"
#include "gui_client.h"
#include "help_window.h"
#include "lists_and_choices.h"
#include "panel_items.h"
#include "qn_dirs.h"
#include "qn_errors.h"
#include "qn_group_kinds.h"
#include "report_engine.h"
#include "report_filter.h"
#include "report_filter_selections.h"
#include "report_menus.h"
#include "report_host.h"
#include "report_sorter.h"
#include "time_dialogs.h"
#include "win_toolbox.h"
#include "window_frame.h"

// The one filter window of the program. CreateReportFilterAndSort sets it once, and the functions
// below that read it return early, or act on nothing, while it is still null.
rpt_filter_form_t *Rpt_filter = nullptr;
int Filter_form_locale = -1;

namespace {

// Name of the current saved filter, empty when there is none. It holds 63 characters and the
// closing null; set_current_filter cuts longer names.
char Current_filter[64] = "";
// The descriptors the panel was built for, with their kinds and labels: a
// descriptor freed by a group switch may leave its address to another.
std::vector<std::pair<int, std::string>> Panel_shape;
// Addresses of the descriptors the panel was built from. They are kept for comparison only and not
// followed through this vector, since the descriptors may be gone by the time
// rpt_filter_panel_fits looks at them.
std::vector<const attr_desc_t *> Panel_descs;

// Takes at most num descriptors and stops early at the first null entry, so a null array or a
// count that runs past the terminator is harmless here. shape_of walks by the same rule, which
// keeps the two vectors equal in length.
std::vector<const attr_desc_t *> descs_of(attr_desc_t **attrs, int num)
{
  std::vector<const attr_desc_t *> out;
  for (int i = 0; attrs != nullptr && i < num && attrs[i] != nullptr; i++)
    out.push_back(attrs[i]);
  return out;
}

// Copies the labels instead of keeping pointers to them, because the strings must still be there
// to compare after a group switch has freed the descriptors. A null label is stored as an empty
// string.
std::vector<std::pair<int, std::string>> shape_of(attr_desc_t **attrs, int num)
{
  std::vector<std::pair<int, std::string>> out;
  for (int i = 0; attrs != nullptr && i < num && attrs[i] != nullptr; i++)
    out.emplace_back(attrs[i]->type, attrs[i]->label != nullptr ? attrs[i]->label : "");
  return out;
}
int Current_filter_locale = RPT_LOCALE_USER;

// The Motif creation calls take their names as plain char pointers. Only the type changes here;
// nothing is copied, so the string has to live as long as the callee uses it.
char *name_of(const char *name)
{
  return const_cast<char *>(name);
}

// A null widget reads as off. Many toggles exist for just one kind of window, and this lets the
// callers ask about all of them without testing the kind.
bool toggle_on(Widget w)
{
  return w != nullptr && XmToggleButtonGetState(w);
}

// The last False keeps Motif from running the value-changed callbacks, so changing toggles from
// code starts no recount. A caller that wants one must ask for it, as clear_rpt_filter does at its
// end. Null widgets are skipped for the same reason as in toggle_on.
void set_toggle(Widget w, bool on)
{
  if (w != nullptr)
    XmToggleButtonSetState(w, on ? True : False, False);
}


// The chain of panel items hangs on the panel form as its user data, not in the window struct. It
// therefore changes by itself when build_panel puts a new form into f2, and an unfilled form gives
// an empty chain.
panel_item_t *panel_chain()
{
  if (Rpt_filter == nullptr || Rpt_filter->f2 == nullptr)
    return nullptr;
  return static_cast<panel_item_t *>(QnGetUserData(Rpt_filter->f2));
}

// One test decides three things that must agree: which attributes are offered as output columns,
// which get a sort menu, and which saved lines are accepted for the panel.
bool column_type(int type)
{
  return type != LABEL && type != TEXT_PANE;
}

// ---- the menus and buttons

Widget pulldown(Widget bar, const char *cascade_name, const char *label, const char *menu_name, char mnemonic,
                Widget *cascade, bool radio = false)
{
  Arg args[2];
  Cardinal n = 0;
  if (radio) {
    // Radio behaviour shows at most one entry as chosen, which suits the lists of saved filters.
    // The column packing gives the entries equal cells.
    XtSetArg(args[n], XmNradioBehavior, True), n++;
    XtSetArg(args[n], XmNpacking, XmPACK_COLUMN), n++;
  }
  // The menu has to exist before its cascade button, because the button is created with the menu's
  // id as its submenu.
  Widget menu = XmCreatePulldownMenu(bar, name_of(menu_name), args, n);
  *cascade = XtVaCreateManagedWidget(cascade_name, xmCascadeButtonWidgetClass, bar, XmNsubMenuId, menu, nullptr);
  // With a null label the cascade shows its widget name, which is Motif's default label. That is
  // why several names in this window are readable words.
  if (label != nullptr)
    QnSetLabelString(*cascade, label);
  if (mnemonic != 0)
    XtVaSetValues(*cascade, XmNmnemonic, static_cast<KeySym>(mnemonic), nullptr);
  return menu;
}

// Adds one entry to a pulldown. A zero mnemonic or a null accelerator leaves that resource alone,
// and a null callback lets the caller add its own with client data, which this function always
// passes as null.
Widget entry(Widget menu, WidgetClass kind, const char *name, char mnemonic, const char *accelerator,
             const char *accelerator_text, XtCallbackProc callback)
{
  Widget w = XtVaCreateManagedWidget(name, kind, menu, nullptr);
  if (mnemonic != 0)
    XtVaSetValues(w, XmNmnemonic, static_cast<KeySym>(mnemonic), nullptr);
  if (accelerator != nullptr) {
    XtVaSetValues(w, XmNaccelerator, accelerator, nullptr);
    QnSetAcceleratorText(w, accelerator_text);
  }
  // A toggle reports through its value-changed list and a push button through its activate list,
  // so the widget class picks the resource name.
  if (callback != nullptr)
    XtAddCallback(w, kind == xmToggleButtonWidgetClass ? XmNvalueChangedCallback : XmNactivateCallback, callback,
                  nullptr);
  return w;
}

// A 12x12 arrow pointing by (dx, dy).
Pixmap arrow_pixmap(Widget w, int dx, int dy)
{
  // Twelve pixels need two whole bytes a row, as bitmap data is padded to full bytes. The image is
  // thus 24 bytes, all zero before the loops set the arrow.
  const int size = 12, row = 2;
  std::string bits(static_cast<size_t>(row * size), '\0');
  for (int y = 0; y < size; y++)
    for (int x = 0; x < size; x++) {
      // Distance along the arrow's way and across it, from its tip.
      int along = dx > 0 ? size - 1 - x : dx < 0 ? x : dy > 0 ? size - 1 - y : y;
      int across = dx != 0 ? y : x;
      // The middle lies between pixels 5 and 6, so each slice covers as many pixels on one side as
      // on the other.
      int mid = size / 2;
      int half = along / 2;
      // The arrow grows by one pixel each side for every two steps from its tip. Pointing right, x
      // = 9 gives along = 2 and half = 1, which sets rows 5 and 6; x = 1 gives along = 10 and half
      // = 5, which sets rows 1 to 10. At along = 1 half is 0 and nothing is set. Within a byte the
      // lowest bit is the leftmost pixel.
      if (along >= 1 && along <= 10 && across >= mid - half && across < mid + half)
        bits[static_cast<size_t>(y * row + x / 8)] |= static_cast<char>(1 << (x % 8));
    }
  // The colours come from the widget itself, so it must already exist; both pixmap functions
  // depend on this.
  Pixel fg = 0, bg = 0;
  XtVaGetValues(w, XmNforeground, &fg, XmNbackground, &bg, nullptr);
  return XCreatePixmapFromBitmapData(XtDisplay(w), RootWindowOfScreen(XtScreen(w)), bits.data(), size, size, fg, bg,
                                     DefaultDepthOfScreen(XtScreen(w)));
}

// The window's icon: an output list beside a funnel.
Pixmap icon_pixmap(Widget w)
{
  // Eight bytes a row and 64 rows make 512 bytes. The coordinates used below must stay within 0 to
  // 63, since the lambda does no range check.
  const int size = 64, row = size / 8;
  std::string bits(static_cast<size_t>(row * size), '\0');
  // Turns a point into a byte and a bit. For x = 50, y = 12 that is byte 12 * 8 + 6 = 102 and bit
  // 2.
  auto set = [&](int x, int y) { bits[static_cast<size_t>(y * row + x / 8)] |= static_cast<char>(1 << (x % 8)); };
  for (int y = 8; y <= 36; y++) {
    // Half the funnel's width, falling in a straight line. At y = 8 it is 22, so the sides stand
    // at x = 2 and 46; at y = 36 it is 22 - 28 * 16 / 28 = 6, so they reach x = 18 and 30, just
    // where the spout below begins.
    int half = 22 - (y - 8) * 16 / 28;
    set(24 - half, y);
    set(24 + half, y);
  }
  // Closes the top of the funnel between the two side points of row 8. A change to the starting
  // half-width has to be made here as well.
  for (int x = 2; x <= 46; x++)
    set(x, 8);
  for (int y = 36; y <= 56; y++) {
    set(18, y);
    set(30, y);
  }
  // Six text lines at y = 12, 20 and so on down to 52, to the right of the funnel.
  for (int line = 0; line < 6; line++)
    for (int x = 50; x <= 61; x++)
      set(x, 12 + line * 8);
  Pixel fg = 0, bg = 0;
  XtVaGetValues(w, XmNforeground, &fg, XmNbackground, &bg, nullptr);
  return XCreatePixmapFromBitmapData(XtDisplay(w), RootWindowOfScreen(XtScreen(w)), bits.data(), size, size, fg, bg,
                                     DefaultDepthOfScreen(XtScreen(w)));
}

// The button is created first with its name as label and gets its pixmap afterwards, because
// arrow_pixmap reads the colours of the finished widget.
Widget arrow_button(Widget column, const char *name, int dx, int dy, XtCallbackProc callback)
{
  Widget b = XtVaCreateManagedWidget(name, xmPushButtonWidgetClass, column, nullptr);
  XtVaSetValues(b, XmNlabelType, XmPIXMAP, XmNlabelPixmap, arrow_pixmap(b, dx, dy), nullptr);
  XtAddCallback(b, XmNactivateCallback, callback, nullptr);
  return b;
}

// A column list under its caption, right of left (the form's edge when
// null).
Widget column_list(Widget form, const char *name, Widget caption, Widget left, XtCallbackProc double_click)
{
  Arg args[12];
  Cardinal n = 0;
  XtSetArg(args[n], XmNwidth, 220), n++;
  XtSetArg(args[n], XmNvisibleItemCount, 8), n++;
  // Extended selection lets the user mark several rows at once; move_rows and the up and down
  // moves work on the whole set.
  XtSetArg(args[n], XmNselectionPolicy, XmEXTENDED_SELECT), n++;
  XtSetArg(args[n], XmNtopAttachment, XmATTACH_WIDGET), n++;
  XtSetArg(args[n], XmNtopWidget, caption), n++;
  // With no left neighbour the list attaches to the form, and the null left widget set on the next
  // line then has no effect.
  XtSetArg(args[n], XmNleftAttachment, left != nullptr ? XmATTACH_WIDGET : XmATTACH_FORM), n++;
  XtSetArg(args[n], XmNleftWidget, left), n++;
  XtSetArg(args[n], XmNleftOffset, 10), n++;
  XtSetArg(args[n], XmNbottomAttachment, XmATTACH_FORM), n++;
  // Motif creates a scrolled window around the list, hands it these arguments too, and returns the
  // inner list. The attachments work on that outer window, so anything placed beside the list must
  // name XtParent of the returned widget.
  Widget list = XmCreateScrolledList(form, name_of(name), args, n);
  XtAddCallback(list, XmNdefaultActionCallback, double_click, nullptr);
  XtManageChild(list);
  return list;
}

// A null left or top attaches the toggle to the form on that side instead of to a neighbour. The
// null widget passed along is then ignored.
Widget option_toggle(Widget parent, const char *name, const char *label, Widget left, Widget top,
                     XtCallbackProc callback)
{
  Widget t = XtVaCreateManagedWidget(name, xmToggleButtonWidgetClass, parent, XmNleftAttachment,
                                     left != nullptr ? XmATTACH_WIDGET : XmATTACH_FORM, XmNleftWidget, left,
                                     XmNleftOffset, 10, XmNtopAttachment,
                                     top != nullptr ? XmATTACH_WIDGET : XmATTACH_FORM, XmNtopWidget, top, nullptr);
  QnSetLabelString(t, label);
  if (callback != nullptr)
    XtAddCallback(t, XmNvalueChangedCallback, callback, nullptr);
  return t;
}

// Closing the window through its frame takes the same way out as the Cancel button and the Close
// entry.
void window_closed(Widget, XtPointer, XtPointer)
{
  ReportFilterCancel(nullptr, nullptr, nullptr);
}

void help_cb(Widget w, XtPointer, XtPointer call_data)
{
  ShowHelp(w, name_of("ReportFilter.help"), call_data);
}

// Runs as the destroy callback of a panel form and releases the items that belong to that form. It
// must work on the widget it is given and not on f2: Xt may put off the destruction until the
// current event is done, and f2 can name the new form by then.
void release_panel(Widget form, XtPointer, XtPointer)
{
  destroy_panel_items(form);
}

// ---- the attribute panel

Widget create_rpt_sort_menu(Widget form, Widget control)
{
  // The number of ranks goes with the limit of 4 in load_attribute, where 0 stands for no rank.
  // Adding a rank means changing both.
  static const char *const ranks[] = {"Sort 1st", "Sort 2nd", "Sort 3rd", "Sort 4th"};
  return create_sort_rank_menu(form, control, ranks, -1);
}

// The widget a sort menu lines up with: a list's or text's scrolled window.
Widget outer(Widget w)
{
  // A scrolled list or text sits inside a window that is larger than itself, so lining up with the
  // inner widget would put the menu out of place. Other widgets are returned as they are.
  Widget parent = XtParent(w);
  return parent != nullptr && XmIsScrolledWindow(parent) ? parent : w;
}

// Builds the panel for the current descriptors into a new form in the
// panel's scrolled window (a former one goes, with its chain).
void build_panel(rpt_filter_form_t *fw)
{
  Widget sw = XtParent(fw->f2);
  // A non-null panel_attrs means that a panel was built before. The first build skips this and
  // fills the empty form made together with the window.
  if (fw->panel_attrs != nullptr) {
    XtDestroyWidget(fw->f2);
    fw->f2 = XmCreateForm(sw, name_of("ReportFilterOptionsForm"), nullptr, 0);
    // Each new form needs its own destroy callback; without it the panel items of that form would
    // not be released when it goes.
    XtAddCallback(fw->f2, XmNdestroyCallback, release_panel, nullptr);
  }
  // These three settings belong to the form builder and not to this window, so they have to be
  // made before populate_from_attrs runs.
  set_time_range_cb(reinterpret_cast<XtPointer>(ShowTimeRange));
  set_allow_hide(1);
  set_populate_offset(120);
  // The host gives the addresses of its attribute variables. Reading them anew at each build picks
  // up the array of the group that is current now.
  attr_desc_t **const attrs = *report_host().attrs;
  const int attr_count = *report_host().attr_count;
  populate_from_attrs(fw->f2, attrs, attr_count, POPULATE_FILTER_PANEL);
  // Back to the builder's own offset for the forms built later.
  set_populate_offset(5);
  // Each item's menu pointer is cleared first, so that items which get no menu hold null. Loading,
  // clearing and reading values all take null to mean that the attribute cannot be sorted. Hidden
  // items and those without a widget or descriptor get none.
  for (panel_item_t *p = panel_chain(); p != nullptr; p = p->next) {
    p->sort_menu = nullptr;
    if (!p->hide && p->widget_id != nullptr && p->attr_desc != nullptr && column_type(p->attr_desc->type))
      p->sort_menu = create_rpt_sort_menu(fw->f2, outer(p->widget_id));
  }
  // The same items that qualify for a sort menu get the count callback on their value widget, so
  // both loops must keep the same condition.
  for (panel_item_t *p = panel_chain(); p != nullptr; p = p->next)
    if (!p->hide && p->widget_id != nullptr && p->attr_desc != nullptr && column_type(p->attr_desc->type))
      QnAttachCounter(p->widget_id, rpt_filter_count_cb);
  // Managed only after all its children exist, so the form works out its layout once and not for
  // every child.
  XtManageChild(fw->f2);
  // Records what the panel now shows. rpt_filter_panel_fits compares all four records with the
  // host's data, and init_report_output_items reads the first two for its columns, so they must be
  // set together and before the column lists are filled.
  fw->panel_attrs = attrs;
  fw->panel_num_attrs = attr_count;
  Panel_shape = shape_of(attrs, attr_count);
  Panel_descs = descs_of(attrs, attr_count);
}

// The saved filters of one locale in its Open pulldown; true when it has any.
bool fill_open_menu(rpt_filter_form_t *fw, int locale, const char *id)
{
  // The current locale is shared with other code. It is saved here and put back after the menu is
  // filled, so filling the menu of one locale does not switch the user to it.
  const int keep = Report_locale;
  const bool database = locale == RPT_LOCALE_DATABASE;
  const bool any = fill_locale_open_menu(
      locale, id, database ? fw->rpt_database_filter_menu : fw->rpt_personal_filter_menu,
      database ? fw->cb_rpt_database_filter : fw->cb_rpt_personal_filter,
      database ? fw->b_modify_database : fw->b_modify_personal, "FILTER");
  Report_locale = keep;
  return any;
}

// ---- saved filters

// The choices of a stored value: its pieces between commas and blanks.
std::vector<std::string> stored_choices(std::string_view extra)
{
  // Separators in a row give no empty pieces: "a,,b c" yields a, b and c, and a text of blanks and
  // commas yields nothing.
  std::vector<std::string> out;
  std::string piece;
  for (char c : extra) {
    if (c == ',' || isspace(static_cast<unsigned char>(c))) {
      if (!piece.empty())
        out.push_back(piece);
      piece.clear();
    } else {
      piece += c;
    }
  }
  // The last piece has no separator after it, so it is still waiting here when the loop ends.
  if (!piece.empty())
    out.push_back(piece);
  return out;
}

// Puts one saved line into one panel item: the number becomes the sort rank and the extra text the
// value. The caller has already made sure that the descriptor is there and that its type can be a
// column.
void load_attribute(panel_item_t *p, int number, std::string_view extra)
{
  const attr_desc_t *d = p->attr_desc;
  // Ranks above 4 fall back to 0. Negative numbers do not arrive, as rpt_filter_load_line has
  // turned them into 0.
  if (p->sort_menu != nullptr)
    QnSetOneOfMany(p->sort_menu, number <= 4 ? number : 0);
  // The rank is set before this test on purpose of order: an item without a value widget keeps its
  // rank and just has no value to fill.
  Widget w = p->widget_id;
  if (w == nullptr)
    return;
  switch (d->type) {
  case TEXT_FIELD:
  case TIME_STAMP:
  case TEXT: {
    // A string_view need not end in a null, so the text is copied before it is passed on as a C
    // string. A lone "*" is shown as an empty field.
    std::string text(extra);
    QnSetString(w, text == "*" ? "" : text.c_str());
    break;
  }
  case CHECK_BOX: {
    // The number before the first colon holds one bit for each child. For "5:x" the text is cut to
    // "5", so children 0 and 2 are set and the others cleared. Without a colon the whole text is
    // used.
    int bits = atoi(std::string(extra.substr(0, extra.find(':'))).c_str());
    WidgetList kids = nullptr;
    int n = QnGetKids(w, &kids);
    // The bit number counts all children, including those that are no toggles.
    // get_rpt_filter_values numbers them the same way, and the two must stay in step for a saved
    // value to come back on the same toggles.
    for (int k = 0; k < n; k++)
      if (XmIsToggleButton(kids[k]))
        set_toggle(kids[k], (bits >> k) & 1);
    break;
  }
  case STATE_TEXT:
  case BINARY:
    break;
  default: {
    // One bit for each choice, 32 to a word: choice 35 is bit 3 of words[1]. The loop stops at the
    // room in the array even if the attribute has more choices.
    int words[QN_CHOICE_WORDS] = {0};
    std::vector<std::string> pieces = stored_choices(extra);
    for (int j = 0; j < attr_num_choices(d) && j < QN_CHOICE_WORDS * 32; j++)
      for (const std::string &piece : pieces)
        if (d->l_info->choice_string[j] != nullptr && piece == d->l_info->choice_string[j])
          words[j / 32] |= static_cast<int>(1u << (j % 32));
    // The words are built in full and then set in one call, so pieces that match no choice exactly
    // are dropped without a trace.
    QnSetXOfMany(w, words);
    break;
  }
  }
}

void load_option(rpt_filter_form_t *fw, const std::string &key, int number, std::string_view value)
{
  // The keys keep the colon they have in the saved line. Toggles that this kind of window lacks
  // are null and are passed over. Note that "Report.Modified:" drives the toggle labelled Disable,
  // so a non-zero number switches the date range off.
  struct {
    const char *key;
    Widget w;
  } toggles[] = {
      {"Report.MatchTyping:", fw->b_match_type}, {"Report.CaseMatch:", fw->b_case},
      {"Report.InvertOrder:", fw->b_invert_order}, {"Report.SortByModDate:", fw->b_sort_by_mod_date},
      {"Report.Use_RegEx:", fw->s_regex}, {"Report.Ignore_Binary:", fw->b_ignore_binary},
      {"Report.Binary:", fw->b_binary}, {"Report.CheckedIn:", fw->b_checked_in},
      {"Report.CheckedOut:", fw->b_checked_out}, {"Report.CheckedOutByMe:", fw->b_by_me},
      {"Report.CheckedOutByWho:", fw->b_by_who}, {"Report.Trunk:", fw->t_trunk},
      {"Report.Branch:", fw->t_branch}, {"Report.Modified:", fw->b_date_disable},
  };
  for (const auto &t : toggles)
    if (key == t.key && t.w != nullptr)
      set_toggle(t.w, number != 0);
  // These options take their text from the value part of the line and not from its number.
  struct {
    const char *key;
    Widget w;
  } texts[] = {{"Report.RegEx:", fw->t_pattern}, {"Report.ByWho:", fw->t_checked_by},
               {"Report.ModDate:", fw->t_mod_since}};
  for (const auto &t : texts)
    if (key == t.key && t.w != nullptr)
      QnSetString(t.w, std::string(value).c_str());
}

} // namespace

// ---- the window

rpt_filter_form_t *CreateReportFilterAndSort(Widget parent)
{
  // There is one window for the whole program. Later calls return it as it is and take no notice
  // of their parent argument.
  if (Rpt_filter != nullptr)
    return Rpt_filter;
  // The zeroed memory matters: controls that this kind of window does not create stay null, and
  // that is what toggle_on, set_toggle and the loops over widgets test for.
  auto *fw = static_cast<rpt_filter_form_t *>(qn_calloc(1, sizeof(rpt_filter_form_t)));
  Rpt_filter = fw;
  // The kind is fixed here for the life of the window. It decides the controls of the second pane,
  // the fixed output columns and the words in the footer.
  fw->kind = is_issues_program() ? RPT_FILTER_ISSUES : is_versions_program() ? RPT_FILTER_FILES : RPT_FILTER_THREADS;

  Arg shell_args[1];
  XtSetArg(shell_args[0], XtNiconic, False);
  Arg form_args[2];
  XtSetArg(form_args[0], XmNwidth, 625);
  XtSetArg(form_args[1], XmNheight, 650);
  const window_frame frame = make_window_frame(
      parent, {.shell_class = applicationShellWidgetClass, .title = "Report Filter Definition",
               .shell_args = shell_args, .num_shell_args = 1, .form_name = "ReportFilterForm", .form_args = form_args,
               .num_form_args = 2, .icon = icon_pixmap, .menu_bar_name = "MenuBar", .closed = window_closed});
  fw->shell = frame.shell;
  fw->f1 = frame.form;
  Widget bar = frame.menu_bar;
  // Takes the cascade buttons that nobody needs later. Those whose button is used again get a
  // field of the struct or a variable of their own.
  Widget cascade = nullptr;
  Widget file = pulldown(bar, "File", nullptr, "FilePullDown", 'F', &cascade);
  // Open is itself a pulldown that holds two more, one for each locale. Both are radio menus and
  // are filled later by fill_open_menu.
  fw->rpt_filter_menu = pulldown(file, "Open", nullptr, "ReportFilterPullDown", 'F', &fw->cb_rpt_filter);
  fw->rpt_database_filter_menu = pulldown(fw->rpt_filter_menu, "ReportFormatDatabaseCascade", "Database",
                                          "ReportFormatDatabasePulldown", 'D', &fw->cb_rpt_database_filter, true);
  fw->rpt_personal_filter_menu = pulldown(fw->rpt_filter_menu, "ReportFormatPersonalCascade", "User",
                                          "ReportFormatPersonalPulldown", 'P', &fw->cb_rpt_personal_filter, true);
  // Saving can be started here and from the button row. Both widgets are kept because
  // populate_rpt_form has to grey them together.
  fw->mb_save = entry(file, xmPushButtonWidgetClass, "Save", 0, nullptr, nullptr, rpt_filter_save_setup);
  entry(file, xmPushButtonWidgetClass, "Save As...", 0, nullptr, nullptr, rpt_filter_save_setup_as);
  Widget del = pulldown(file, "ReportFilterDeleteCascade", "Delete", "Delete Filters", 'D', &fw->cb_delete);
  // No callback is given, since entry would add it with null client data. The next call adds it
  // with the address of the locale's element in ilocales, not with the locale number itself.
  fw->b_modify_database = entry(del, xmPushButtonWidgetClass, "Database...", 'D', nullptr, nullptr, nullptr);
  XtAddCallback(fw->b_modify_database, XmNactivateCallback, mod_rpt_filter,
                const_cast<int *>(&ilocales[RPT_LOCALE_DATABASE]));
  fw->b_modify_personal = entry(del, xmPushButtonWidgetClass, "User...", 'P', nullptr, nullptr, nullptr);
  XtAddCallback(fw->b_modify_personal, XmNactivateCallback, mod_rpt_filter,
                const_cast<int *>(&ilocales[RPT_LOCALE_USER]));
  XtManageChild(XmCreateSeparator(file, name_of("Separator"), nullptr, 0));
  entry(file, xmPushButtonWidgetClass, "Close", 'C', "Ctrl<Key>x", "Ctrl+x", ReportFilterCancel);

  Widget view = pulldown(bar, "View", nullptr, "OptionsPullDown", 'V', &cascade);
  fw->b_match_type = entry(view, xmToggleButtonWidgetClass, "Match while typing", 'M', "Ctrl<Key>m", "Ctrl+m",
                           ReportFilterOptionToggled);
  // The empty indicator stays visible, so the entry can be seen to be a toggle even while it is
  // off.
  XtVaSetValues(fw->b_match_type, XmNvisibleWhenOff, True, nullptr);
  fw->b_all = entry(view, xmPushButtonWidgetClass, "Include all attributes", 'I', "Ctrl<Key>i", "Ctrl+i",
                    SetReportFilterAll);
  fw->b_clear = entry(view, xmPushButtonWidgetClass, "Exclude all attributes", 'E', "Ctrl<Key>e", "Ctrl+e",
                      ClearReportFilterAll);
  entry(view, xmPushButtonWidgetClass, "Clear all", 0, nullptr, nullptr, clear_rpt_filter);

  Widget help_cascade = nullptr;
  Widget help = pulldown(bar, "Help", nullptr, "HelpPullDown", 'H', &help_cascade);
  entry(help, xmPushButtonWidgetClass, "On Report Filter", 'O', nullptr, nullptr, help_cb);
  // Motif sets the cascade named here apart at the end of the menu bar. It needs the button and
  // not the menu, hence the separate variable.
  XtVaSetValues(bar, XmNmenuHelpWidget, help_cascade, nullptr);
  XtManageChild(bar);

  // Footers, the button row and a separator, from the bottom up.
  fw->message_text = make_window_footers(fw->f1, "message_text", "right_footer")->left_footer;
  // Each of these parts is placed on top of the one made before it, so the row needs the footer
  // and the separator below needs the row.
  Widget row = make_window_button_row(fw->f1, "apply", fw->message_text, 0);
  auto button = [&](const char *name, XtCallbackProc cb) {
    Widget b = XtVaCreateManagedWidget(name, xmPushButtonWidgetClass, row, nullptr);
    XtAddCallback(b, XmNactivateCallback, cb, nullptr);
    return b;
  };
  fw->b_save = button("Save", rpt_filter_save_setup);
  fw->b_saveas = button("    Save As...    ", rpt_filter_save_setup_as);
  fw->b_reset = button("Reset", reset_rpt_filter);
  Widget cancel = button("Cancel", ReportFilterCancel);
  XtManageChild(row);
  // Lets the Escape key act as the Cancel button in this form.
  XtVaSetValues(fw->f1, XmNcancelButton, cancel, nullptr);
  Widget sep = make_window_separator(fw->f1, row, 0);

  // Held between the menu bar and the separator, the panes take up all the height that is left
  // when the window is resized. The widget stays unmanaged until the three panes are filled.
  Widget pane = XtVaCreateWidget("FormPane", xmPanedWindowWidgetClass, fw->f1, XmNtopAttachment, XmATTACH_WIDGET,
                                 XmNtopWidget, bar, XmNbottomAttachment, XmATTACH_WIDGET, XmNbottomWidget, sep,
                                 XmNleftAttachment, XmATTACH_FORM, XmNrightAttachment, XmATTACH_FORM, nullptr);

  // Pane 1: the column lists.
  Widget sw1 = XtVaCreateManagedWidget("FilterOutputOptionsWorkArea", xmScrolledWindowWidgetClass, pane,
                                       XmNscrollingPolicy, XmAUTOMATIC, XmNheight, 190, nullptr);
  Widget out_form = XtVaCreateWidget("ReportFilterOutputForm", xmFormWidgetClass, sw1, nullptr);
  Widget from = XtVaCreateManagedWidget("Select from:", xmLabelWidgetClass, out_form, XmNtopAttachment,
                                        XmATTACH_FORM, XmNleftAttachment, XmATTACH_FORM, XmNleftOffset, 10, nullptr);
  fw->l_available = column_list(out_form, "l_available", from, nullptr, CopyReportItemsRight);
  // Attached to the parent of the list, which is its scrolled window and thus the real child of
  // this form.
  Widget arrows = XtVaCreateManagedWidget("arrows", xmRowColumnWidgetClass, out_form, XmNorientation, XmVERTICAL,
                                          XmNtopAttachment, XmATTACH_WIDGET, XmNtopWidget, from, XmNtopOffset, 20,
                                          XmNleftAttachment, XmATTACH_WIDGET, XmNleftWidget,
                                          XtParent(fw->l_available), XmNleftOffset, 10, nullptr);
  fw->b_copy_right = arrow_button(arrows, " > ", 1, 0, CopyReportItemsRight);
  fw->b_copy_left = arrow_button(arrows, " < ", -1, 0, CopyReportItemsLeft);
  fw->b_copy_up = arrow_button(arrows, " ^ ", 0, -1, CopyReportItemsUp);
  fw->b_copy_down = arrow_button(arrows, " v ", 0, 1, CopyReportItemsDown);
  Widget order = XtVaCreateManagedWidget("Output order:", xmLabelWidgetClass, out_form, XmNtopAttachment,
                                         XmATTACH_FORM, XmNleftAttachment, XmATTACH_WIDGET, XmNleftWidget, arrows,
                                         XmNleftOffset, 10, nullptr);
  // A double click in either list does the same as the arrow that leads away from it.
  fw->l_output = column_list(out_form, "l_output", order, arrows, CopyReportItemsLeft);
  XtManageChild(out_form);

  // Pane 2: the options of the group kind.
  Widget sw2 = XtVaCreateManagedWidget("FilterOptionsFormWorkArea", xmScrolledWindowWidgetClass, pane,
                                       XmNscrollingPolicy, XmAUTOMATIC, nullptr);
  Widget opt = XtVaCreateWidget("ReportFilterOptionsForm", xmFormWidgetClass, sw2, nullptr);
  Widget crit = XtVaCreateManagedWidget("Additional filter/sort criteria:", xmLabelWidgetClass, opt,
                                        XmNtopAttachment, XmATTACH_FORM, XmNleftAttachment, XmATTACH_FORM, nullptr);
  Widget match = XtVaCreateManagedWidget("Match:", xmLabelWidgetClass, opt, XmNtopAttachment, XmATTACH_WIDGET,
                                         XmNtopWidget, crit, XmNtopOffset, 8, XmNleftAttachment, XmATTACH_FORM,
                                         XmNleftOffset, 10, nullptr);
  // Issues get matching and sorting toggles. The other two kinds share the pattern field, and only
  // the files kind adds availability, versions, date range and binary controls. Fields left out
  // here stay null.
  if (fw->kind == RPT_FILTER_ISSUES) {
    fw->b_case = option_toggle(opt, "CaseInsensitiveMatching", "Case insensitive", match, crit,
                               ReportFilterOptionToggled);
    Widget sort = XtVaCreateManagedWidget("Sort:", xmLabelWidgetClass, opt, XmNtopAttachment, XmATTACH_WIDGET,
                                          XmNtopWidget, fw->b_case, XmNtopOffset, 8, XmNleftAttachment,
                                          XmATTACH_FORM, XmNleftOffset, 10, nullptr);
    fw->b_invert_order = option_toggle(opt, "InvertSortOrder", "Invert order", sort, fw->b_case,
                                       ReportFilterOptionToggled);
    fw->b_sort_by_mod_date = option_toggle(opt, "SortByModificationDate", "By modification date",
                                           fw->b_invert_order, fw->b_case, ReportFilterOptionToggled);
  } else {
    fw->s_regex = option_toggle(opt, "RegEx", "Use RegEx for filename pattern", match, crit,
                                ReportFilterOptionToggled);
    Widget settings = XtVaCreateManagedWidget("ReportFilterSettings", xmFormWidgetClass, opt, XmNtopAttachment,
                                              XmATTACH_WIDGET, XmNtopWidget, fw->s_regex, XmNleftAttachment,
                                              XmATTACH_FORM, nullptr);
    Widget caption = XtVaCreateManagedWidget(fw->kind == RPT_FILTER_FILES ? "Filename pattern:" : "Name pattern:",
                                             xmLabelWidgetClass, settings, XmNtopAttachment, XmATTACH_FORM,
                                             XmNleftAttachment, XmATTACH_FORM, XmNleftOffset, 10, nullptr);
    fw->t_pattern = XtVaCreateManagedWidget("t_pattern", xmTextFieldWidgetClass, settings, XmNcolumns, 40,
                                            XmNtopAttachment, XmATTACH_FORM, XmNleftAttachment, XmATTACH_WIDGET,
                                            XmNleftWidget, caption, nullptr);
    // Every edit of the pattern asks for a new count. Motif runs this callback for text set by the
    // program too, which is unlike the toggles and is one reason why loading a filter turns
    // counting off.
    XtAddCallback(fw->t_pattern, XmNvalueChangedCallback, rpt_filter_count_cb, nullptr);
    if (fw->kind == RPT_FILTER_FILES) {
      Widget avail = XtVaCreateManagedWidget("Availability", xmFormWidgetClass, settings, XmNtopAttachment,
                                             XmATTACH_WIDGET, XmNtopWidget, fw->t_pattern, XmNleftAttachment,
                                             XmATTACH_FORM, nullptr);
      fw->s_availability = avail;
      Widget al = XtVaCreateManagedWidget("Availability:", xmLabelWidgetClass, avail, XmNtopAttachment,
                                          XmATTACH_FORM, XmNleftAttachment, XmATTACH_FORM, XmNleftOffset, 10,
                                          nullptr);
      fw->b_checked_in = option_toggle(avail, "CheckedIn", "Checked in", al, nullptr, rpt_filter_count_cb);
      fw->b_checked_out = option_toggle(avail, "CheckedOut", "Checked out", fw->b_checked_in, nullptr,
                                        rpt_filter_count_cb);
      fw->b_by_me = option_toggle(avail, "CheckedOutByMe", "Checked out by me", fw->b_checked_out, nullptr,
                                  rpt_filter_count_cb);
      fw->b_by_who = option_toggle(settings, "CheckedOutBy", "Checked out by user(s):", nullptr, avail,
                                   ReportCheckedByToggled);
      // Starts read only and without a cursor, to go with the toggle beside it, which starts off.
      fw->t_checked_by = XtVaCreateManagedWidget("CheckedByText", xmTextFieldWidgetClass, settings,
                                                 XmNeditable, False, XmNcursorPositionVisible, False,
                                                 XmNtopAttachment, XmATTACH_WIDGET, XmNtopWidget, avail,
                                                 XmNleftAttachment, XmATTACH_WIDGET, XmNleftWidget, fw->b_by_who,
                                                 nullptr);
      XtAddCallback(fw->t_checked_by, XmNvalueChangedCallback, ReportCheckedByTextEntered, nullptr);
      XtAddCallback(fw->t_checked_by, XmNlosingFocusCallback, ReportCheckedByTextFocus, nullptr);
      Widget apply = XtVaCreateManagedWidget("ApplyToLabel", xmLabelWidgetClass, settings, XmNtopAttachment,
                                             XmATTACH_WIDGET, XmNtopWidget, fw->t_checked_by, XmNleftAttachment,
                                             XmATTACH_FORM, XmNleftOffset, 10, nullptr);
      QnSetLabelString(apply, "Apply to:");
      Widget type_rc = XtVaCreateManagedWidget("TypeForm", xmRowColumnWidgetClass, settings, XmNorientation,
                                               XmHORIZONTAL, XmNtopAttachment, XmATTACH_WIDGET, XmNtopWidget,
                                               fw->t_checked_by, XmNleftAttachment, XmATTACH_WIDGET,
                                               XmNleftWidget, apply, nullptr);
      fw->t_trunk = XtVaCreateManagedWidget("TrunkVersion", xmToggleButtonWidgetClass, type_rc, nullptr);
      QnSetLabelString(fw->t_trunk, "Trunk version");
      fw->t_branch = XtVaCreateManagedWidget("BranchVersion", xmToggleButtonWidgetClass, type_rc, nullptr);
      QnSetLabelString(fw->t_branch, "Branch version");
      for (Widget t : {fw->t_trunk, fw->t_branch})
        XtAddCallback(t, XmNvalueChangedCallback, rpt_filter_count_cb, nullptr);
      Widget range = XtVaCreateManagedWidget("ModifiedRange", xmPushButtonWidgetClass, settings, XmNtopAttachment,
                                             XmATTACH_WIDGET, XmNtopWidget, type_rc, XmNleftAttachment,
                                             XmATTACH_FORM, XmNleftOffset, 10, nullptr);
      QnSetLabelString(range, "Modified range:");
      // Users cannot type here. The text comes from the time range dialog opened by the button, or
      // from a saved filter.
      fw->t_mod_since = XtVaCreateManagedWidget("ModSince", xmTextFieldWidgetClass, settings, XmNcolumns, 35,
                                                XmNeditable, False, XmNtopAttachment, XmATTACH_WIDGET, XmNtopWidget,
                                                type_rc, XmNleftAttachment, XmATTACH_WIDGET, XmNleftWidget, range,
                                                nullptr);
      XtAddCallback(fw->t_mod_since, XmNvalueChangedCallback, ReportDateRangeChanged, nullptr);
      fw->b_date_disable = option_toggle(settings, "Disable", "Disable", fw->t_mod_since, type_rc,
                                         ReportDateDisableToggled);
      // The date range starts out disabled. This default and the one for ignoring binary files are
      // the same as in init_report_filter_toggles, so a new window and a reset one agree.
      set_toggle(fw->b_date_disable, true);
      // Called only after the text field exists, because the dialog's item stores that widget as
      // the place for its result.
      rpt_add_time_range_cb(range, fw->t_mod_since);
      Widget bl = XtVaCreateManagedWidget("Binary:", xmLabelWidgetClass, settings, XmNtopAttachment,
                                          XmATTACH_WIDGET, XmNtopWidget, fw->t_mod_since, XmNleftAttachment,
                                          XmATTACH_FORM, XmNleftOffset, 10, nullptr);
      Widget brc = XtVaCreateManagedWidget("BinaryRC", xmRowColumnWidgetClass, settings, XmNorientation,
                                           XmHORIZONTAL, XmNtopAttachment, XmATTACH_WIDGET, XmNtopWidget,
                                           fw->t_mod_since, XmNleftAttachment, XmATTACH_WIDGET, XmNleftWidget, bl,
                                           nullptr);
      fw->b_binary = XtVaCreateManagedWidget("Binary", xmToggleButtonWidgetClass, brc, nullptr);
      // The caption to the left already says what the toggle is for, so a blank replaces the label
      // that its widget name would give.
      QnSetLabelString(fw->b_binary, " ");
      fw->b_ignore_binary = XtVaCreateManagedWidget("Ignore", xmToggleButtonWidgetClass, brc, nullptr);
      set_toggle(fw->b_ignore_binary, true);
      for (Widget t : {fw->b_binary, fw->b_ignore_binary})
        XtAddCallback(t, XmNvalueChangedCallback, rpt_filter_count_cb, nullptr);
    }
  }
  XtManageChild(opt);

  // Pane 3: the attribute panel.
  Widget sw3 = XtVaCreateManagedWidget("ReportFilterScrolledWindow", xmScrolledWindowWidgetClass, pane,
                                       XmNscrollingPolicy, XmAUTOMATIC, nullptr);
  // An empty form stands in until the first build_panel, so f2 is valid from here on and its item
  // chain is simply empty.
  fw->f2 = XmCreateForm(sw3, name_of("ReportFilterOptionsForm"), nullptr, 0);
  XtAddCallback(fw->f2, XmNdestroyCallback, release_panel, nullptr);
  XtManageChild(fw->f2);
  // Managed from the inside outwards and realized last, so the sizes are settled before any X
  // window is made.
  XtManageChild(pane);
  XtManageChild(fw->f1);
  XtRealizeWidget(fw->shell);
  return fw;
}

// Lets a plain text field use the time range dialog, which works on panel items. It makes up an
// item and a descriptor of the time stamp type for a field that has no attribute behind it.
void rpt_add_time_range_cb(Widget button, Widget text)
{
  // Made at the first call and kept for the life of the program, because the button's callback
  // holds a pointer to the item.
  static attr_desc_t *desc = nullptr;
  static time_attr_desc_t *time_info = nullptr;
  static panel_item_t *item = nullptr;
  if (item == nullptr) {
    time_info = static_cast<time_attr_desc_t *>(qn_calloc(1, sizeof(time_attr_desc_t)));
    time_info->fmt = qn_strdup("%m/%d/%Y, %T");
    time_info->has_time = 1;
    desc = static_cast<attr_desc_t *>(qn_calloc(1, sizeof(attr_desc_t)));
    desc->type = TIME_STAMP;
    desc->label = qn_strdup("Modified range");
    desc->time_info = time_info;
    item = new_panel_item(nullptr);
    item->attr_desc = desc;
  }
  // The item is shared by all calls and points to the text of the latest one, so it can serve one
  // range field at a time.
  item->widget_id = text;
  XtAddCallback(button, XmNactivateCallback, ShowTimeRange, item);
}

// Tells whether the panel still matches the host's attributes and need not be rebuilt. The array
// address and the count may both be the same after a group switch, and so may a descriptor's
// address, so the kinds and labels are compared as well. The cheap tests come first.
int rpt_filter_panel_fits()
{
  attr_desc_t **const attrs = *report_host().attrs;
  const int attr_count = *report_host().attr_count;
  return Rpt_filter != nullptr && Rpt_filter->panel_attrs == attrs && Rpt_filter->panel_num_attrs == attr_count &&
                 Panel_descs == descs_of(attrs, attr_count) && Panel_shape == shape_of(attrs, attr_count)
             ? 1
             : 0;
}

void populate_rpt_form(int first_time)
{
  rpt_filter_form_t *fw = Rpt_filter;
  if (fw == nullptr)
    return;
  // Done for the first filling only. It passes the addresses of the host's variables, where the
  // host hands them out that way, and not copies of the lists.
  if (first_time)
    prime_rpt_filter(rpt_filter_state_matcher, report_host().items, report_host().item_count, report_host().attrs,
                     report_host().attr_count);
  set_rpt_filter_sort_func(rpt_issue_sorter);
  // Has to run before init_report_output_items, which takes the attribute columns from the array
  // and count recorded by build_panel.
  build_panel(fw);
  // The locale is kept across the whole filling, including the resets further down, and put back
  // as the last step.
  const int keep = Report_locale;
  for (int locale : {RPT_LOCALE_DATABASE, RPT_LOCALE_USER}) {
    fill_open_menu(fw, locale, nullptr);
    // Plain saving is off after a fresh filling, while Save As stays open, as it asks for no
    // filter to be current.
    XtSetSensitive(fw->b_save, False);
    XtSetSensitive(fw->mb_save, False);
    XtSetSensitive(fw->b_saveas, True);
  }
  init_report_output_items();
  init_report_filter_toggles();
  Report_locale = keep;
}

// ---- current filter, menus, footer

void set_current_filter(const char *name, int locale)
{
  // A null name is stored as the empty string, so readers need to test just the first character. A
  // name that is too long is cut to 63 characters, not refused.
  snprintf(Current_filter, sizeof Current_filter, "%s", name != nullptr ? name : "");
  Current_filter_locale = locale;
}

// Returns the buffer itself, so the text changes under the caller at the next set_current_filter.
// Copy it if it has to last.
const char *get_current_filter()
{
  return Current_filter;
}

int get_current_filter_locale()
{
  return Current_filter_locale;
}

// Makes the two Open menus show the current filter. The mark is set without callbacks, so this
// does not load the filter again.
void reset_rpt_filter_menu()
{
  rpt_filter_form_t *fw = Rpt_filter;
  if (fw == nullptr)
    return;
  // Any locale other than the database one counts as the user's.
  Widget mine = Current_filter_locale == RPT_LOCALE_DATABASE ? fw->rpt_database_filter_menu
                                                             : fw->rpt_personal_filter_menu;
  Widget other = mine == fw->rpt_database_filter_menu ? fw->rpt_personal_filter_menu : fw->rpt_database_filter_menu;
  clear_menu_toggles(mine);
  // With no current filter the index is -1 and both menus end up without a mark.
  int at = Current_filter[0] != '\0' ? GetMenuItem(mine, Current_filter) : -1;
  if (at >= 0) {
    WidgetList kids = nullptr;
    // The index is checked against the number of children before it is used, so a position past
    // the end marks nothing.
    if (at < QnGetKids(mine, &kids))
      set_toggle(kids[at], true);
  }
  // The radio behaviour works inside one menu only, so the other one must be cleared by hand to
  // leave a single mark between the two.
  clear_menu_toggles(other);
}

// Each part is added with a closing comma and blank. For an issues window with case_match and
// by_date the text grows to "case insensitive match, sort by date, " and comes out as "Case
// insensitive match, sort by date". Flags that do not apply to the kind are ignored.
std::string rpt_filter_footer_text(int kind, int case_match, int invert, int by_date, int match_typing, int regex)
{
  std::string text;
  if (kind == RPT_FILTER_ISSUES) {
    if (case_match)
      text += "case insensitive match, ";
    if (invert)
      text += "invert sort order, ";
    if (by_date)
      text += "sort by date, ";
    if (match_typing)
      text += "match while typing, ";
  } else {
    if (match_typing)
      text += "match while typing, ";
    if (regex)
      text += "filename RegEx, ";
  }
  // Guards the first character, as the text is empty when no option is on. The cast keeps toupper
  // within the range it accepts.
  if (!text.empty())
    text[0] = static_cast<char>(toupper(static_cast<unsigned char>(text[0])));
  // Takes off the comma and blank after the last part.
  if (text.size() > 2)
    text.resize(text.size() - 2);
  return text;
}

void set_rpt_filter_footer(rpt_filter_form_t *fw)
{
  if (fw == nullptr)
    return;
  // Passes every flag for every kind. Controls that this window lacks are null and read as off.
  QnSetRightFooter(fw->f1, rpt_filter_footer_text(fw->kind, toggle_on(fw->b_case), toggle_on(fw->b_invert_order),
                                                  toggle_on(fw->b_sort_by_mod_date), toggle_on(fw->b_match_type),
                                                  toggle_on(fw->s_regex))
                               .c_str());
}

// ---- output columns

void init_report_output_items()
{
  // Puts the lists back to their starting state: all columns on the left in their standard order
  // and none chosen. Clearing, loading and the two menu commands for all attributes start from
  // here.
  rpt_filter_form_t *fw = Rpt_filter;
  if (fw == nullptr)
    return;
  // A Motif list selects a new row whose text it had selected before.
  XmListDeselectAllItems(fw->l_available);
  XmListDeselectAllItems(fw->l_output);
  QnClearList(fw->l_available);
  QnClearList(fw->l_output);
  std::vector<std::string> texts;
  std::vector<int> codes;
  // Keeps the texts and codes in step, one of each per row, so that the rows can be added in a
  // single call.
  auto add = [&](const char *text, int code) {
    texts.emplace_back(text);
    codes.push_back(code);
  };
  // Fixed columns carry negative codes, which cannot clash with the attribute columns, whose codes
  // start at 0. Where two kinds share a code it is the row order that differs, as with -3 standing
  // between -1 and -2 for files.
  switch (fw->kind) {
  case RPT_FILTER_ISSUES:
    add("-- Issue --", -1);
    add("-- Last modified --", -2);
    break;
  case RPT_FILTER_FILES:
    add("-- File name --", -1);
    add("-- Latest version --", -3);
    add("-- Last modified --", -2);
    add("-- Checked out --", -4);
    add("-- Owner --", -5);
    add("-- Reason --", -6);
    add("-- Related issues --", -7);
    break;
  default:
    add("-- File name --", -1);
    add("-- Last modified --", -2);
    break;
  }
  // The code is the index in the attribute array and not the row number. If the second of three
  // attributes is a label, the columns get codes 0 and 2. The loop also ends at a null entry, as
  // descs_of does.
  for (int i = 0; i < fw->panel_num_attrs && fw->panel_attrs != nullptr && fw->panel_attrs[i] != nullptr; i++)
    if (column_type(fw->panel_attrs[i]->type))
      add(fw->panel_attrs[i]->label != nullptr ? fw->panel_attrs[i]->label : "", i);
  if (fw->kind == RPT_FILTER_ISSUES) {
    add("-- Text Pane 1 --", -8);
    add("-- Text Pane 2 --", -9);
  }
  QnListAppendRows(fw->l_available, texts, codes);
}

namespace {

// Rows are counted from 1, and a result of 0 or less ends the walk. The callers count on rising
// order, since they take the front as the topmost row and the back as the lowest.
std::vector<int> selected_rows(Widget list)
{
  std::vector<int> rows;
  for (int r = QnListFirstSelected(list); r > 0; r = QnListNextSelected(list, r))
    rows.push_back(r);
  return rows;
}

void set_selection(Widget list, const std::vector<int> &rows);

// Moves the selected rows with their codes from one list to the other and keeps their order.
void move_rows(Widget source, Widget target)
{
  std::vector<int> rows = selected_rows(source);
  if (rows.empty())
    return;
  // The rows go in front of the first selected row of the target, or after its end when none is
  // selected. With four rows and no selection, two moved rows land at 5 and 6.
  int at = QnListFirstSelected(target);
  if (at <= 0)
    at = QnSizeOfList(target) + 1;
  // Everything is copied before anything is deleted, so the row numbers gathered above stay true
  // during this loop.
  for (int r : rows) {
    char *text = QnGetPanelListStr(source, r);
    QnListInsert(target, at, text != nullptr ? text : "", QnGetListData(source, r));
    // The text is a copy that belongs to the caller, so it is freed for each row once it has been
    // inserted.
    free(text);
    at++;
  }
  // Deletes from the bottom up. With rows 2 and 5, taking out 2 first would turn row 5 into row 4
  // and the wrong row would go.
  for (auto it = rows.rbegin(); it != rows.rend(); ++it)
    QnListDeletePos(source, *it);
  // Selects the row that moved up into the first gap, so that repeated clicks work through the
  // list. After taking rows 2 and 5 out of six, four are left and row 2, the former row 3, is
  // selected. If the gap was at the end, nothing is selected.
  if (QnSizeOfList(source) >= rows.front())
    set_selection(source, {rows.front()});
  else
    XmListDeselectAllItems(source);
}

// Selects exactly these rows, without callbacks (an extended-selection
// list keeps only the last row a program selects, so the rows are chosen
// as a multiple-selection list would take them).
void set_selection(Widget list, const std::vector<int> &rows)
{
  // The list's own policy is remembered and set again at the end, so the user's clicks go on
  // working as before.
  unsigned char policy = XmEXTENDED_SELECT;
  XtVaGetValues(list, XmNselectionPolicy, &policy, nullptr);
  XmListDeselectAllItems(list);
  XtVaSetValues(list, XmNselectionPolicy, XmMULTIPLE_SELECT, nullptr);
  for (int r : rows)
    XmListSelectPos(list, r, False);
  XtVaSetValues(list, XmNselectionPolicy, policy, nullptr);
}

// Exchanges two rows' texts and data.
void swap_rows(Widget list, int a, int b)
{
  // Both texts and both codes are read before the first write, since updating row a would
  // otherwise destroy what row b needs.
  char *ta = QnGetPanelListStr(list, a), *tb = QnGetPanelListStr(list, b);
  int da = QnGetListData(list, a), db = QnGetListData(list, b);
  QnListUpdate(list, a, tb != nullptr ? tb : "", db);
  QnListUpdate(list, b, ta != nullptr ? ta : "", da);
  free(ta);
  free(tb);
}

} // namespace

void CopyReportItemsRight(Widget, XtPointer, XtPointer)
{
  if (Rpt_filter != nullptr)
    move_rows(Rpt_filter->l_available, Rpt_filter->l_output);
}

// Columns sent back go to the selected place or the end of the available list, not to their former
// position. init_report_output_items brings back the standard order.
void CopyReportItemsLeft(Widget, XtPointer, XtPointer)
{
  if (Rpt_filter != nullptr)
    move_rows(Rpt_filter->l_output, Rpt_filter->l_available);
}

void CopyReportItemsUp(Widget, XtPointer, XtPointer)
{
  if (Rpt_filter == nullptr)
    return;
  Widget l = Rpt_filter->l_output;
  std::vector<int> rows = selected_rows(l);
  // If the topmost selected row is already first, nothing moves at all. This keeps the block
  // together instead of pushing its lower rows into the upper ones.
  if (rows.empty() || rows.front() < 2)
    return;
  // Works from the top down. With rows 3 and 4 selected, 3 changes with 2 and then 4 with 3, so
  // the row that stood at 2 ends up below the block at 4.
  for (int r : rows)
    swap_rows(l, r, r - 1);
  // The selection goes with the rows, so that the block moves again.
  for (int &r : rows)
    r--;
  set_selection(l, rows);
}

void CopyReportItemsDown(Widget, XtPointer, XtPointer)
{
  if (Rpt_filter == nullptr)
    return;
  Widget l = Rpt_filter->l_output;
  std::vector<int> rows = selected_rows(l);
  if (rows.empty() || rows.back() >= QnSizeOfList(l))
    return;
  // Works from the bottom up, the mirror of the upward move. With rows 2 and 3 selected, 3 changes
  // with 4 and then 2 with 3. Going top down would carry the first row along through the block.
  for (auto it = rows.rbegin(); it != rows.rend(); ++it)
    swap_rows(l, *it, *it + 1);
  for (int &r : rows)
    r++;
  set_selection(l, rows);
}

// Moves the first available column with exactly this label to the output list. A label that is not
// there changes nothing, so a saved filter may name a column that the present group does not have.
void CopyOneReportItemRight(const char *label)
{
  rpt_filter_form_t *fw = Rpt_filter;
  if (fw == nullptr || label == nullptr)
    return;
  int rows = QnSizeOfList(fw->l_available);
  for (int r = 1; r <= rows; r++) {
    char *text = QnGetPanelListStr(fw->l_available, r);
    bool same = text != nullptr && strcmp(text, label) == 0;
    free(text);
    if (!same)
      continue;
    // Motif uses position 0 for the end of a list, so columns line up in the order in which the
    // saved lines arrive.
    QnListInsert(fw->l_output, 0, label, QnGetListData(fw->l_available, r));
    QnListDeletePos(fw->l_available, r);
    // Leaves at once, because the deletion has made the row count taken before the loop too large.
    return;
  }
}

void SetReportFilterAll(Widget, XtPointer, XtPointer)
{
  rpt_filter_form_t *fw = Rpt_filter;
  if (fw == nullptr)
    return;
  // Resetting first brings back columns already chosen, so the output ends up with every column
  // once and in the standard order, whatever was there before.
  init_report_output_items();
  std::vector<std::string> texts;
  std::vector<int> codes;
  int rows = QnSizeOfList(fw->l_available);
  for (int r = 1; r <= rows; r++) {
    char *text = QnGetPanelListStr(fw->l_available, r);
    texts.emplace_back(text != nullptr ? text : "");
    free(text);
    codes.push_back(QnGetListData(fw->l_available, r));
  }
  QnListAppendRows(fw->l_output, texts, codes);
  QnClearList(fw->l_available);
}

// With no column chosen, excluding all is the same as the starting state. The panel values and
// toggles are not touched.
void ClearReportFilterAll(Widget, XtPointer, XtPointer)
{
  init_report_output_items();
}

// ---- options, clearing

void init_report_filter_toggles()
{
  rpt_filter_form_t *fw = Rpt_filter;
  if (fw == nullptr)
    return;
  // The list names the controls of all kinds of window; set_toggle passes over those that are
  // null. The match-while-typing toggle is not among them and keeps its state.
  for (Widget t : {fw->b_case, fw->b_invert_order, fw->b_sort_by_mod_date, fw->s_regex, fw->b_checked_in,
                   fw->b_checked_out, fw->b_by_me, fw->b_by_who, fw->t_trunk, fw->t_branch, fw->b_binary})
    set_toggle(t, false);
  // These two are on in the starting state: no date range applies, and the binary setting is
  // ignored.
  for (Widget t : {fw->b_date_disable, fw->b_ignore_binary})
    set_toggle(t, true);
  for (Widget t : {fw->t_pattern, fw->t_checked_by, fw->t_mod_since})
    if (t != nullptr)
      QnSetString(t, "");
}

void clear_rpt_filter(Widget, XtPointer, XtPointer)
{
  rpt_filter_form_t *fw = Rpt_filter;
  if (fw == nullptr)
    return;
  init_report_output_items();
  for (panel_item_t *p = panel_chain(); p != nullptr; p = p->next) {
    if (p->sort_menu != nullptr)
      QnSetOneOfMany(p->sort_menu, 0);
    Widget w = p->widget_id;
    if (w == nullptr || p->attr_desc == nullptr)
      continue;
    WidgetList kids = nullptr;
    switch (p->attr_desc->type) {
    case TEXT_FIELD:
    case TIME_STAMP:
    case TEXT:
      QnSetString(w, "");
      break;
    // The cleared state has the first toggle off and the second on. Both are touched only if there
    // are at least two children, since the indexes are fixed.
    case CHECK_BOX:
      if (QnGetKids(w, &kids) >= 2) {
        set_toggle(kids[0], false);
        set_toggle(kids[1], true);
      }
      break;
    // The list kinds hold their choices as selected rows and not as toggle children, so they need
    // a call of their own.
    case X_OF_MANY_LIST:
    case ONE_OF_MANY_LIST:
      QnDeselectAll(w);
      break;
    // These kinds are left alone here, and load_attribute and get_rpt_filter_values have no value
    // for them either.
    case LABEL:
    case TEXT_PANE:
    case STATE_TEXT:
    case BINARY:
      break;
    // The remaining kinds show their choices as toggle children. Others among the children are
    // skipped.
    default: {
      int n = QnGetKids(w, &kids);
      for (int k = 0; k < n; k++)
        if (XmIsToggleButton(kids[k]))
          set_toggle(kids[k], false);
      break;
    }
    }
  }
  set_toggle(fw->b_match_type, false);
  for (Widget t : {fw->b_invert_order, fw->b_sort_by_mod_date, fw->b_case, fw->s_regex, fw->b_checked_in,
                   fw->b_checked_out, fw->b_by_me, fw->b_by_who, fw->t_branch, fw->b_binary})
    set_toggle(t, false);
  for (Widget t : {fw->b_date_disable, fw->b_ignore_binary})
    set_toggle(t, true);
  for (Widget t : {fw->t_checked_by, fw->t_mod_since})
    if (t != nullptr)
      QnSetString(t, "");
  // The toggles were set without callbacks, so the count is brought up to date once here, after
  // everything has its new state.
  rpt_filter_count_em();
}

// ---- saved filters

void rpt_filter_load_begin()
{
  // Counting stays off until rpt_filter_load_end, so a filter with many lines is counted once and
  // not at every text that changes. Each begin therefore needs its end.
  disable_rpt_filter_count_em();
  // All columns must be back in the available list before the lines come, as
  // CopyOneReportItemRight looks for them only there.
  init_report_output_items();
  init_report_filter_toggles();
}

// Takes one line of a saved filter and sends it by its key to the date field, the output columns,
// the options or the panel. Null values and texts are read as empty, and keys that nothing matches
// are ignored.
void rpt_filter_load_line(const char *, const char *key, const char *value, int number, const char *extra)
{
  rpt_filter_form_t *fw = Rpt_filter;
  if (fw == nullptr || key == nullptr)
    return;
  const std::string setting = key;
  const std::string_view val = value != nullptr ? value : "";
  const std::string_view more = extra != nullptr ? extra : "";
  // Done before any use, so the code below can take a number as a rank or a flag without testing
  // its sign.
  if (number < 0)
    number = 0;
  // This key is compared without a colon and takes its text from the extra part, unlike
  // "Report.ModDate:", which load_option fills from the value.
  if (setting == "ModDate") {
    if (fw->t_mod_since != nullptr)
      QnSetString(fw->t_mod_since, std::string(more).c_str());
    return;
  }
  // The prefix has 12 characters and the colon is one more. "ReportOrder.Status:" is 19 long, so
  // 19 - 13 = 6 characters from position 12 give "Status". The size test keeps out a key with an
  // empty label.
  if (setting.rfind("ReportOrder.", 0) == 0 && setting.size() > 13 && setting.back() == ':') {
    CopyOneReportItemRight(setting.substr(12, setting.size() - 13).c_str());
    return;
  }
  // Keys with this prefix end here even if load_option does not know them, so they are never taken
  // for an attribute label.
  if (setting.rfind("Report.", 0) == 0) {
    load_option(fw, setting, number, val);
    return;
  }
  // Attributes are found by label and not by position, so a filter still fits after the attributes
  // were reordered. The loop does not stop at a match: items with the same label all get the
  // value.
  for (panel_item_t *p = panel_chain(); p != nullptr; p = p->next)
    if (p->attr_desc != nullptr && column_type(p->attr_desc->type) && p->attr_desc->label != nullptr &&
        setting == std::string(p->attr_desc->label) + ":")
      load_attribute(p, number, more);
}

void rpt_filter_load_end()
{
  // Counting is turned on again before the recount, and that one count covers all the lines loaded
  // since rpt_filter_load_begin.
  enable_rpt_filter_count_em();
  rpt_filter_count_em();
}

// Reads the whole window into v and changes nothing in it. What v held before is overwritten
// first, so without a window the caller gets default values and not old ones.
void get_rpt_filter_values(rpt_filter_values_t *v)
{
  rpt_filter_form_t *fw = Rpt_filter;
  *v = rpt_filter_values_t{};
  if (fw == nullptr)
    return;
  int rows = QnSizeOfList(fw->l_output);
  for (int r = 1; r <= rows; r++) {
    char *text = QnGetPanelListStr(fw->l_output, r);
    // The columns are stored in list order with label and code. That order is the output order the
    // user arranged.
    v->columns.push_back({text != nullptr ? text : "", QnGetListData(fw->l_output, r)});
    free(text);
  }
  v->match_typing = toggle_on(fw->b_match_type);
  v->case_match = toggle_on(fw->b_case);
  v->invert_order = toggle_on(fw->b_invert_order);
  v->sort_by_mod_date = toggle_on(fw->b_sort_by_mod_date);
  v->use_regex = toggle_on(fw->s_regex);
  v->ignore_binary = toggle_on(fw->b_ignore_binary);
  v->binary = toggle_on(fw->b_binary);
  // A missing widget gives an empty string. The text read from a widget is a copy to be freed, and
  // freeing a null pointer does nothing.
  auto text_of = [](Widget w) {
    char *s = w != nullptr ? QnGetString(w) : nullptr;
    std::string out = s != nullptr ? s : "";
    free(s);
    return out;
  };
  v->regex = text_of(fw->t_pattern);
  v->checked_in = toggle_on(fw->b_checked_in);
  v->checked_out = toggle_on(fw->b_checked_out);
  v->checked_out_by_me = toggle_on(fw->b_by_me);
  v->checked_out_by_who = toggle_on(fw->b_by_who);
  v->by_who = text_of(fw->t_checked_by);
  v->trunk = toggle_on(fw->t_trunk);
  v->branch = toggle_on(fw->t_branch);
  // This is the state of the toggle labelled Disable, so a set value means that the date range is
  // switched off. load_option reads it back in the same sense.
  v->modified = toggle_on(fw->b_date_disable);
  v->mod_date = text_of(fw->t_mod_since);
  // Walks every item with a descriptor, hidden ones and those without a widget included. These
  // still give an entry with label and type.
  for (panel_item_t *p = panel_chain(); p != nullptr; p = p->next) {
    if (p->attr_desc == nullptr)
      continue;
    const attr_desc_t *d = p->attr_desc;
    rpt_attribute_values_t a;
    a.label = d->label != nullptr ? d->label : "";
    a.type = d->type;
    a.has_sort_menu = p->sort_menu != nullptr ? 1 : 0;
    // Rank 0 is given both for an attribute without a sort menu and for a menu with no rank
    // chosen; has_sort_menu tells the two apart.
    a.sort_rank = p->sort_menu != nullptr ? QnGetOneOfMany(p->sort_menu) : 0;
    Widget w = p->widget_id;
    switch (d->type) {
    case TEXT_FIELD:
    case TIME_STAMP:
    case TEXT:
      a.text = text_of(w);
      break;
    case CHECK_BOX: {
      WidgetList kids = nullptr;
      int n = w != nullptr ? QnGetKids(w, &kids) : 0;
      // Bit k stands for child k, counted over all children. Toggles 0 and 2 on give 1 + 4 = 5,
      // which load_attribute turns back into the same two toggles.
      for (int k = 0; k < n; k++)
        if (XmIsToggleButton(kids[k]) && toggle_on(kids[k]))
          a.toggle_bits |= 1 << k;
      break;
    }
    case LABEL:
    case TEXT_PANE:
    case STATE_TEXT:
    case BINARY:
      break;
    default:
      if (w != nullptr) {
        // Filled with one bit for each choice, 32 to a word, as in load_attribute: choice 40 is
        // bit 8 of words[1]. The words are shifted as unsigned so that bit 31 does not spread its
        // sign.
        int words[QN_CHOICE_WORDS] = {0};
        QnGetXOfMany(w, words);
        for (int j = 0; j < attr_num_choices(d) && j < QN_CHOICE_WORDS * 32; j++)
          if ((static_cast<unsigned>(words[j / 32]) >> (j % 32)) & 1u)
            a.chosen.emplace_back(d->l_info->choice_string[j] != nullptr ? d->l_info->choice_string[j] : "");
      }
      break;
    }
    // Added for every kind, also for labels and others without a value, so the entries follow the
    // order of the panel chain.
    v->attributes.push_back(std::move(a));
  }
}
