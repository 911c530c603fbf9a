/*
 * Holds the one record through which the report code reaches the program's items, descriptors and
 * calls. It starts with empty lists and calls that do nothing, and installing a record replaces
 * all of it: a null member goes back to its default, even when an earlier record had set it.
 */
#include "report_host.h"

namespace {

file_summary_t **No_items = nullptr;
int No_item_count = 0;
attr_desc_t **No_attrs = nullptr;
int No_attr_count = 0;

void no_refresh(int) {}
void no_menu_change(const char *) {}

report_host_t Host = {&No_items, &No_item_count, &No_attrs, &No_attr_count, no_refresh, no_menu_change,
                      no_menu_change};

template <typename T> T or_default(T given, T fallback)
{
  return given != nullptr ? given : fallback;
}

} // namespace

void set_report_host(const report_host_t &host)
{
  Host.items = or_default(host.items, &No_items);
  Host.item_count = or_default(host.item_count, &No_item_count);
  Host.attrs = or_default(host.attrs, &No_attrs);
  Host.attr_count = or_default(host.attr_count, &No_attr_count);
  Host.refresh = or_default(host.refresh, no_refresh);
  Host.add_item = or_default(host.add_item, no_menu_change);
  Host.delete_item = or_default(host.delete_item, no_menu_change);
}

const report_host_t &report_host()
{
  return Host;
}
