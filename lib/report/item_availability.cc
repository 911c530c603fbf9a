// The filters' availability test.
#include "item_availability.h"

#include <cstdlib>
#include <cstring>

namespace {

bool is_name_separator(char c)
{
  return c == ' ' || c == ',' || c == ':' || c == '|';
}

// Lengths are compared before the text, so a prefix cannot pass: against "ann, bob" the owner "an"
// has length 2, not 3, and fails. Runs of separators are skipped, so an empty owner matches
// nothing.
bool owner_is_one_of(const char *owner, const char *names)
{
  if (owner == nullptr || names == nullptr)
    return false;
  size_t owner_len = strlen(owner);
  const char *p = names;
  while (*p != '\0') {
    while (*p != '\0' && is_name_separator(*p))
      p++;
    const char *start = p;
    while (*p != '\0' && !is_name_separator(*p))
      p++;
    size_t len = static_cast<size_t>(p - start);
    if (len > 0 && len == owner_len && strncmp(start, owner, len) == 0)
      return true;
  }
  return false;
}

} // namespace

int item_available(const file_summary_t *it, const availability_t *c)
{
  if (it == nullptr || c == nullptr)
    return 0;
  const bool both = !c->trunk && !c->branch;
  if (it->is_a_branch ? !(both || c->branch) : !(both || c->trunk))
    return 0;
  // The trunk or branch test has already passed here. The owner choices below are alternatives:
  // with checked_in and by_me both set, an item that is not checked out passes whoever owns it.
  if (!c->checked_out && !c->checked_in && !c->by_me && !c->by_who)
    return 1;
  if (c->checked_out && it->checked_out)
    return 1;
  if (c->checked_in && !it->checked_out)
    return 1;
  const char *user = getenv("USER");
  if (c->by_me && it->checked_out && it->owner != nullptr && user != nullptr && strcmp(it->owner, user) == 0)
    return 1;
  return c->by_who && it->checked_out && owner_is_one_of(it->owner, c->who) ? 1 : 0;
}
