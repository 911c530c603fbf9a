// Reason lines of item changes.
#include "activity_reasons.h"

#include <cstdlib>
#include <string>

#include "qn_errors.h"
#include "table_text.h"

namespace {

struct Action {
  int code;
  const char *name;
};

const Action Actions[] = {
    {QN_ACT_CHECK_IN, "CHECK-IN"},
    {QN_ACT_CHECK_OUT, "CHECK-OUT"},
    {QN_ACT_CHECK_OUT_READONLY, "CHECK-OUT-READONLY"},
    {QN_ACT_INTRODUCE, "INTRODUCE"},
    {QN_ACT_CHECK_OUT_READONLY_2, "CHECK-OUT-READONLY"},
    {QN_ACT_UN_CHECK_OUT, "UN-CHECK-OUT"},
    {QN_ACT_REVERT, "REVERT"},
    {QN_ACT_INTRODUCE_AND_EDIT, "INTRODUCE_AND_EDIT"},
    {QN_ACT_CHECK_POINT, "CHECK-POINT"},
    {QN_ACT_EDIT_PROPS, "EDIT_PROPS"},
    {QN_ACT_STATE_CHANGE, "STATE_CHANGE"},
    {QN_ACT_ALTERED, "ALTERED"},
};

std::string action_name(int code)
{
  for (const Action &a : Actions)
    if (a.code == code)
      return a.name;
  return "BOGUS ACTION: " + std::to_string(code) + "\n";
}

} // namespace

void make_reasons(int action_id, const char *state, const char *version, const char *note, char ***reasons)
{
  const char *user = getenv("USER");
  std::string reason = flatten_text(action_name(action_id).c_str()) + "\t" +
                       flatten_text(user != nullptr ? user : "------") + "\t" + flatten_text(version) + "\t" +
                       flatten_text(state);
  auto **out = static_cast<char **>(qn_calloc(3, sizeof(char *)));
  out[0] = qn_strdup(reason.c_str());
  if (note != nullptr)
    out[1] = qn_strdup(("#" + flatten_text(note)).c_str());
  *reasons = out;
}
