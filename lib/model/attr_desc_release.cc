// Release of attribute descriptor arrays, shared by the Attributes file
// reader and the wire receiver.
#include <cstdlib>

#include "qn_attr_desc.h"
#include "qn_attr_types.h"

void free_strings(char **strings)
{
  if (strings == nullptr)
    return;
  for (char **p = strings; *p != nullptr; p++)
    free(*p);
  free(strings);
}

void qn_free_attr_desc_array(attr_desc_t **array)
{
  if (array == nullptr)
    return;
  for (attr_desc_t **d = array; *d != nullptr; d++) {
    attr_desc_t *desc = *d;
    free(desc->label);
    // Only the part of the descriptor's kind is set; releasing every part
    // that is present also copes with a descriptor of an unknown kind.
    free(desc->c_info);
    free(desc->t_info);
    if (desc->lbl_info != nullptr) {
      free(desc->lbl_info->value);
      free(desc->lbl_info);
    }
    if (desc->l_info != nullptr) {
      free_strings(desc->l_info->choice_string);
      free_strings(desc->l_info->choice_file_list);
      free(desc->l_info);
    }
    if (desc->time_info != nullptr) {
      free(desc->time_info->fmt);
      free(desc->time_info->state);
      free(desc->time_info);
    }
    free(desc);
  }
  free(array);
}
