// What the units of the toolkit list share: its resources and the module's
// state for the next row and the next refresh.
#include <Xm/Xm.h>

#include "qn_list_p.h"

list_resource_t List_resource = {const_cast<char *>("-*-courier-bold-r-normal--12-*"), 500};
int Current_filetype = QN_NO_FILETYPE;
int Current_level = 0;
int Refresh_hsb_pos = 0;
int Refresh_vsb_pos = 0;

namespace {

XtResource List_resource_defs[] = {
    {const_cast<char *>("listFont"), const_cast<char *>("ListFont"), const_cast<char *>(XtRString), sizeof(String),
     XtOffsetOf(list_resource_t, font), const_cast<char *>(XtRString),
     const_cast<char *>("-*-courier-bold-r-normal--12-*")},
    {const_cast<char *>("listDoubleClickTime"), const_cast<char *>("ListDoubleClickTime"),
     const_cast<char *>(XtRInt), sizeof(int), XtOffsetOf(list_resource_t, double_click_time),
     const_cast<char *>(XtRString), const_cast<char *>("500")},
};

} // namespace

void read_list_resources(Widget from)
{
  if (from != nullptr)
    XtGetApplicationResources(from, &List_resource, List_resource_defs, XtNumber(List_resource_defs), nullptr, 0);
}
