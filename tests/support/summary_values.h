#ifndef SUMMARY_VALUES_H
#define SUMMARY_VALUES_H

// The attribute values of two items compared kind by kind, for tests that
// check what a transfer or a reader produced.

#include <gtest/gtest.h>

#include <cstring>

#include "qn_attr_types.h"

inline void expect_same_values(attr_desc_t *const *attr, int num_attr, const attr_val_t *want, const attr_val_t *got)
{
  for (int k = 0; k < num_attr; k++) {
    const attr_val_t &w = want[k], &g = got[k];
    SCOPED_TRACE(attr[k]->label);
    switch (attr[k]->type) {
    case ONE_OF_MANY:
    case ONE_OF_MANY_STACK:
    case ONE_OF_MANY_LIST:
      EXPECT_EQ(g.oom_index, w.oom_index);
      break;
    case X_OF_MANY:
    case X_OF_MANY_LIST:
      ASSERT_NE(g.xom_selected, nullptr);
      EXPECT_EQ(0, memcmp(g.xom_selected, w.xom_selected, static_cast<size_t>(attr[k]->l_info->num_choices)));
      break;
    case TEXT_FIELD:
    case TEXT:
    case TEXT_PANE:
      EXPECT_STREQ(g.text_string, w.text_string);
      break;
    case LABEL:
      EXPECT_STREQ(g.label_string, w.label_string);
      break;
    case CHECK_BOX:
      EXPECT_EQ(g.checked, w.checked);
      break;
    case TIME_STAMP:
      EXPECT_EQ(g.time_stamp, w.time_stamp);
      break;
    default: // nothing travels; the slot stays 0
      EXPECT_EQ(g.time_stamp, 0);
      break;
    }
  }
}

#endif
