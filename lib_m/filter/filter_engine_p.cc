// The one filter engine of the process, which the window, the panel and the
// list filter share.
#include "filter_engine_p.h"

#include "attr_kinds.h"

filter_engine_t &filter_engine()
{
  static filter_engine_t engine;
  return engine;
}

attr_desc_t **engine_attr(const filter_engine_t &e)
{
  return e.attr != nullptr ? *e.attr : nullptr;
}

int engine_attr_num(const filter_engine_t &e)
{
  attr_desc_t **attr = engine_attr(e);
  if (attr == nullptr || e.num_attr == nullptr)
    return 0;
  const int n = attr_desc_count(attr);
  return *e.num_attr < n ? *e.num_attr : n;
}
