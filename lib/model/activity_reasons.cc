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
    {10, "CHECK-IN"},           {11, "CHECK-OUT"},    {12, "CHECK-OUT-READONLY"}, {13, "INTRODUCE"},
    {14, "CHECK-OUT-READONLY"}, {15, "UN-CHECK-OUT"}, {16, "REVERT"},             {19, "INTRODUCE_AND_EDIT"},
    {20, "CHECK-POINT"},        {21, "EDIT_PROPS"},   {23, "STATE_CHANGE"},       {27, "ALTERED"},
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
  if (note != nullptr) {
    std::string line = "#";
    line += flatten_text(note);
    out[1] = qn_strdup(line.c_str());
  }
  *reasons = out;
}
