// Reason lines of item changes.
#include "activity_reasons.h"

#include <cstdlib>
#include <string>

#include "history_actions.h"
#include "qn_errors.h"
#include "table_text.h"

void make_reasons(int action_id, const char *state, const char *version, const char *note, char ***reasons)
{
  const char *user = getenv("USER");
  // Each value is flattened by itself, before joining, so the TABs added here are the only ones
  // and still separate the fields.
  std::string reason = flatten_text(history_action_word(action_id, HISTORY_OF_ISSUES).c_str()) + "\t" +
                       flatten_text(user != nullptr ? user : "------") + "\t" + flatten_text(version) + "\t" +
                       flatten_text(state);
  // Room for the reason, the note and the closing NULL; without a note the second slot ends the
  // array.
  auto **out = static_cast<char **>(qn_calloc(3, sizeof(char *)));
  out[0] = qn_strdup(reason.c_str());
  if (note != nullptr) {
    std::string line = "#";
    line += flatten_text(note);
    out[1] = qn_strdup(line.c_str());
  }
  *reasons = out;
}
