// The toolkit list's making and unmaking, its translations, and the
// dropping of its X resources.
#include <Xm/Xm.h>
#include <Xm/DrawingA.h>
#include <Xm/ScrollBar.h>
#include <Xm/ScrolledW.h>

#include <cstdlib>
#include <vector>

#include "app_context.h"
#include "lists_and_choices.h"
#include "qn_diag.h"
#include "qn_errors.h"
#include "qn_list_p.h"
#include "row_glyphs.h"
#include "win_toolbox.h"

namespace {

// Builds a list as a scrolled window with a drawing area and two scroll bars, backed by a zeroed
// record that holds its state, and takes it apart again. The record hangs on the scrolled window
// as user data and is also entered in the registry of live lists; lookups from a widget need both.
// Creation therefore registers the record and stores its widgets before it adds the expose
// handlers, while destruction empties the list as long as the record can still be found and
// forgets it just before freeing it. The setters at the end fill program-wide values that a later
// insert, update or refresh takes up.
const char Single_translations[] = "<Btn1Down>: list_button_select(1)\n"
                                   "<Btn1Up>: list_button_up(1)\n"
                                   "<Btn2Up>: list_button_up(1)";

// The more particular events come first: the first line that matches wins.
const char Extended_translations[] = "<Btn1Motion>: list_button_extend(1)\n"
                                     "Ctrl<Btn1Down>: list_button_select(2)\n"
                                     "Shift<Btn1Down>: list_button_extend(3)\n"
                                     "<Btn1Down>: list_button_select(1)\n"
                                     "<Btn1Up>: list_button_up(1)\n"
                                     "<Btn2Up>: list_button_up(1)\n"
                                     "<Btn2Motion>: list_button_extend(2)\n"
                                     "<Btn2Down>: list_button_select(2)";

// Parsed on first use and shared by every later list.
XtTranslations translations_for(int extend)
{
  static XtTranslations single = nullptr, extended = nullptr;
  // A reference, so that the table parsed below lands in the static itself and the next call finds
  // it there.
  XtTranslations &table = extend ? extended : single;
  if (table == nullptr)
    table = XtParseTranslationTable(extend ? Extended_translations : Single_translations);
  return table;
}

void register_actions(Widget parent)
{
  // These names tie the translation strings above to the functions, so a name changed in one place
  // alone leaves its events without an action. Creating another list registers them again; Xt uses
  // the latest registration of a name, which is the same function.
  static XtActionsRec actions[] = {
      {const_cast<char *>("list_button_select"), list_button_select},
      {const_cast<char *>("list_button_up"), list_button_up},
      {const_cast<char *>("list_button_extend"), list_button_extend},
  };
  XtAppContext ctx = get_app_context();
  if (ctx == nullptr)
    ctx = XtWidgetToApplicationContext(parent);
  XtAppAddActions(ctx, actions, XtNumber(actions));
}

void free_glyph_arrays(qn_list_widget *list)
{
  // Losing the glyphs alters the rows, so the count that qn_list_changes() reports has to move.
  list->changes++;
  for (list_info_t *r = list->info; r != nullptr; r = r->next) {
    free(r->glyph);
    // Null here makes a later qn_list_add_glyph() allocate a new array instead of writing into the
    // freed one.
    r->glyph = nullptr;
    r->glyph_entries = 0;
  }
}

} // namespace

void QnReadListResources(Widget main_window)
{
  read_list_resources(main_window);
}

qn_list_widget *QnCreateScrolledList(Widget parent, const char *name, Widget main_window, ArgList args,
                                     Cardinal num_args, int extend, CB_FUNC select_cb, CB_FUNC double_click_cb,
                                     XtPointer cb_data)
{
  auto *list = static_cast<qn_list_widget *>(qn_calloc(1, sizeof(qn_list_widget)));
  list->pix_w = 1024;
  list->pix_h = 1024;
  register_list_record(list);
  register_actions(parent);
  list->display = XtDisplay(parent);
  list->extend_selection = extend;

  std::vector<Arg> sw_args(args, args + num_args);
  Arg more[2];
  // Motif accepts the scrolling policy only at creation, so it has to travel in this argument list
  // and cannot be set afterwards.
  XtSetArg(more[0], XmNscrollingPolicy, XmAPPLICATION_DEFINED);
  XtSetArg(more[1], XmNuserData, list);
  sw_args.insert(sw_args.end(), more, more + 2);
  list->sw = XmCreateScrolledWindow(parent, const_cast<char *>(name), sw_args.data(),
                                    static_cast<Cardinal>(sw_args.size()));
  XtManageChild(list->sw);

  list->list_da = XtVaCreateManagedWidget("XmList", xmDrawingAreaWidgetClass, list->sw, XmNtranslations,
                                          translations_for(extend), nullptr);
  list->vsb = XtVaCreateManagedWidget("Vsb", xmScrollBarWidgetClass, list->sw, XmNorientation, XmVERTICAL, nullptr);
  list->hsb = XtVaCreateManagedWidget("Hsb", xmScrollBarWidgetClass, list->sw, XmNorientation, XmHORIZONTAL,
                                      XmNmaximum, WidthOfScreen(XtScreen(list->sw)), nullptr);
  XmScrolledWindowSetAreas(list->sw, list->hsb, list->vsb, list->list_da);
  // The client data tells list_scrolled which bar moved: 1 for the vertical, 2 for the horizontal.
  // Xt removes a callback only if both function and data match, so QnDestroyScrolledList() must
  // pass the same numbers.
  XtAddCallback(list->vsb, XmNvalueChangedCallback, list_scrolled, reinterpret_cast<XtPointer>(1));
  XtAddCallback(list->vsb, XmNdragCallback, list_scrolled, reinterpret_cast<XtPointer>(1));
  XtAddCallback(list->hsb, XmNvalueChangedCallback, list_scrolled, reinterpret_cast<XtPointer>(2));
  XtAddCallback(list->hsb, XmNdragCallback, list_scrolled, reinterpret_cast<XtPointer>(2));

  list->select_cb = select_cb;
  list->double_click_cb = double_click_cb;
  list->cb_data = cb_data;
  read_list_resources(main_window != nullptr ? main_window : parent);
  XtAddCallback(list->list_da, XmNexposeCallback, list_expose, nullptr);
  XtAddCallback(list->list_da, XmNresizeCallback, list_expose, nullptr);
  return list;
}

void QnDestroyScrolledList(Widget w)
{
  qn_list_widget *list = list_record_or_report(w, "QnDestroyScrolledList()");
  if (list == nullptr)
    return;
  // Clearing finds the list through its widget, so the record must still be registered. The clear
  // keeps rows back for reuse, which is why the spare rows are freed after it and not before.
  QnClearList(w);
  free_spare_rows(list);
  if (list->kept != nullptr && list->free_kept != nullptr)
    list->free_kept(list->kept);
  list->kept = nullptr;
  for (int c = 0; c < list->num_glyphs && list->glyph != nullptr; c++)
    free(list->glyph[c].bitmap);
  free(list->glyph);
  free_pixmaps(list);
  // The widgets may outlive the record: they no longer lead to it.
  XtRemoveCallback(list->list_da, XmNexposeCallback, list_expose, nullptr);
  XtRemoveCallback(list->list_da, XmNresizeCallback, list_expose, nullptr);
  XtRemoveCallback(list->vsb, XmNvalueChangedCallback, list_scrolled, reinterpret_cast<XtPointer>(1));
  XtRemoveCallback(list->vsb, XmNdragCallback, list_scrolled, reinterpret_cast<XtPointer>(1));
  XtRemoveCallback(list->hsb, XmNvalueChangedCallback, list_scrolled, reinterpret_cast<XtPointer>(2));
  XtRemoveCallback(list->hsb, XmNdragCallback, list_scrolled, reinterpret_cast<XtPointer>(2));
  XtVaSetValues(list->sw, XmNuserData, nullptr, nullptr);
  // This also resets the record found last, so the address cannot pass for a live list once it is
  // freed.
  forget_list_record(list);
  free(list);
}

// The rows, their texts and the record stay. A later press finds no pixmap and has
// refresh_record() run before it draws.
void cleanup_list_resources(Widget w)
{
  qn_list_widget *list = list_record_or_report(w, "cleanup_list_resources()");
  if (list == nullptr)
    return;
  free_glyph_arrays(list);
  free_pixmaps(list);
}

void set_current_filetype(int type, int val)
{
  // For type 98, val counts on from the default glyphs: with 10 of them, val 3 gives 13. For other
  // types val is ignored.
  Current_filetype = type == 98 ? val + num_default_glyphs() : type;
}

void set_level(int val)
{
  Current_level = val;
}

void set_refresh_sb_pos(int hsb_pos, int vsb_pos)
{
  Refresh_hsb_pos = hsb_pos;
  Refresh_vsb_pos = vsb_pos;
}

void clear_refresh_sb_pos()
{
  Refresh_hsb_pos = 0;
  Refresh_vsb_pos = 0;
}

const char *qn_list_get_font()
{
  return List_resource.font;
}
