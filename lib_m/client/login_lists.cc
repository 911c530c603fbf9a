// The history lists both remote-mode login dialogs show beside their text
// fields.
#include "remote_login.h"

#include <Xm/Xm.h>
#include <Xm/List.h>
#include <Xm/TextF.h>

#include "qn_errors.h"
#include "toolbox_strings.h"

// Ties the login dialogs' history lists to their text fields. Choosing a row copies its text into
// the field passed as client data, while Return on a row calls the OK function with null
// arguments. After a login, shuffle_to_top puts the entered text in row 1, and get_list_entries
// then copies the rows out for the history file. The list widget itself holds all the state.
void LoginListSelect(Widget, XtPointer client_data, XtPointer call_data)
{
  auto *cbs = static_cast<XmListCallbackStruct *>(call_data);
  if (cbs == nullptr || cbs->item_position == 0)
    return;
  if (cbs->reason == XmCR_BROWSE_SELECT || cbs->reason == XmCR_SINGLE_SELECT) {
    if (char *text = qn_xmstring_text(cbs->item, XmFONTLIST_DEFAULT_TAG)) {
      XmTextFieldSetString(static_cast<Widget>(client_data), text);
      XtFree(text);
    }
    return;
  }
  if (cbs->reason == XmCR_DEFAULT_ACTION && cbs->event != nullptr && cbs->event->type == KeyPress) {
    auto ok = reinterpret_cast<XtCallbackProc>(client_data);
    if (ok != nullptr)
      ok(nullptr, nullptr, nullptr);
  }
}

void shuffle_to_top(Widget list, const char *text)
{
  XmString s = qn_xmstring(text);
  // Positions count from 1, and 0 means no equal row. A match in row 3 is deleted and added again
  // as row 1.
  int at = XmListItemPos(list, s);
  if (at > 1) {
    XmListDeletePos(list, at);
    XmListAddItemUnselected(list, s, 1);
  } else if (at == 0) {
    int count = 0;
    XtVaGetValues(list, XmNitemCount, &count, nullptr);
    if (count >= QN_HISTORY_MAX)
      XmListDeletePos(list, QN_HISTORY_MAX);
    XmListAddItemUnselected(list, s, 1);
  }
  XmListSelectPos(list, 1, False);
  XmStringFree(s);
}

char **get_list_entries(Widget list)
{
  int count = 0;
  XmStringTable items = nullptr;
  XtVaGetValues(list, XmNitemCount, &count, XmNitems, &items, nullptr);
  auto **out = static_cast<char **>(qn_calloc(count + 1, static_cast<int>(sizeof(char *))));
  for (int i = 0; i < count; i++) {
    if (char *text = qn_xmstring_text(items[i], XmFONTLIST_DEFAULT_TAG)) {
      out[i] = qn_strdup(text);
      XtFree(text);
    } else {
      // A null here would end the array early for its readers.
      out[i] = qn_strdup("");
    }
  }
  return out;
}
