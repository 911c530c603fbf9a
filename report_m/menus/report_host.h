#ifndef REPORT_HOST_H
#define REPORT_HOST_H

// What the program that the report designer runs in hands over at start-up
// (the Issues program: its item list, its group's descriptors, its report
// refresh and its menus of saved definitions). Until a program installs
// its record, there are no items or descriptors and every call does
// nothing.

#include "qn_attr_types.h"
#include "qn_sum_types.h"

struct report_host_t {
  // The addresses of the main window's items and of the current group's
  // attribute descriptors, to which the report engine is bound.
  file_summary_t ***items;
  int *item_count;
  attr_desc_t ***attrs;
  int *attr_count;
  // The report refresh of the item list: with first_time 1 it brings the
  // engine's view of the items up to date and writes no report.
  void (*refresh)(int first_time);
  // The main window's menu of saved definitions of the current locale
  // (Report_locale 1: "Run database reports", else "Run user reports"):
  // add_item adds an entry for the definition name, keeping the menu
  // sorted, and makes its cascade sensitive; delete_item removes every
  // entry of that name and makes the cascade insensitive when none is left.
  void (*add_item)(const char *name);
  void (*delete_item)(const char *name);
};

// Installs the program's record; a null member keeps the default (no
// items, a call that does nothing).
void set_report_host(const report_host_t &host);
// The installed record, every member set.
const report_host_t &report_host();

#endif
