#ifndef ATTR_KINDS_H
#define ATTR_KINDS_H

// The families of attribute types, the choice count of a descriptor and the
// counts of a descriptor array, as the readers, writers and encoders of item
// values use them.

#include "qn_attr_types.h"

// ONE_OF_MANY, ONE_OF_MANY_STACK, ONE_OF_MANY_LIST: a value is a choice index.
inline bool attr_is_one_of_many(int type)
{
  return type == ONE_OF_MANY || type == ONE_OF_MANY_STACK || type == ONE_OF_MANY_LIST;
}

// X_OF_MANY, X_OF_MANY_LIST: a value is one flag per choice.
inline bool attr_is_x_of_many(int type)
{
  return type == X_OF_MANY || type == X_OF_MANY_LIST;
}

// Choices of a list descriptor (also STATE); 0 for any other.
inline int attr_num_choices(const attr_desc_t *d)
{
  return d->l_info != nullptr && d->l_info->num_choices > 0 ? d->l_info->num_choices : 0;
}

// Descriptors of a NULL-terminated array (0 for NULL).
inline int attr_desc_count(attr_desc_t *const *attr_desc)
{
  int n = 0;
  while (attr_desc != nullptr && attr_desc[n] != nullptr)
    n++;
  return n;
}

// States of the group: the choices of the STATE attribute among the first
// `limit` descriptors, 0 without one.
inline int attr_state_count(attr_desc_t *const *attr_desc, int limit)
{
  for (int i = 0; attr_desc != nullptr && i < limit && attr_desc[i] != nullptr; i++)
    if (attr_desc[i]->type == STATE)
      return attr_num_choices(attr_desc[i]);
  return 0;
}

// The choices of the first STATE descriptor of a NULL-terminated array: the
// group's states; NULL without one.
inline list_attr_desc_t *attr_state_list(attr_desc_t *const *attr_desc)
{
  for (int i = 0; attr_desc != nullptr && attr_desc[i] != nullptr; i++)
    if (attr_desc[i]->type == STATE)
      return attr_desc[i]->l_info;
  return nullptr;
}

#endif
