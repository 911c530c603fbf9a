// History records of the command-line client.
#include "history_record.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "history_actions.h"
#include "qn_errors.h"
#include "table_text.h"

namespace {

// A line breaks at the first blank after this many characters.
constexpr int Break_after = 50;

const char Audit[] = "##AUDIT";

} // namespace

char *adjust_description(const char *text)
{
  // The empty text gives NULL here rather than a lone '#', which is what lets update_history leave
  // out the description element.
  if (text == nullptr || *text == '\0')
    return nullptr;
  std::string out = "#";
  int count = 0;
  bool line_start = false;
  for (const char *p = text; *p != '\0'; p++) {
    // The '#' waits until another character follows the line break, so a text that ends in a
    // newline gets no empty "#" line at its end.
    if (line_start) {
      out += '#';
      line_start = false;
    }
    char c = *p;
    // count leaves out the '#'. With 50 characters on the line a blank gives 51 > 50 and turns
    // into the break; with 49 it stays a blank.
    if (c == ' ' && count + 1 > Break_after)
      c = '\n';
    out += c;
    if (c == '\n') {
      count = 0;
      line_start = true;
    } else {
      count++;
    }
  }
  return qn_strdup(out.c_str());
}

void update_history(int action, const char *title, const char *state, const char *version, const char *description,
                    const char *notes, char ***record)
{
  const char *user = getenv("USER");
  std::vector<std::string> lines;
  lines.push_back(flatten_text(history_action_word(action, HISTORY_OF_FILES).c_str()) + "\t" + flatten_text(user != nullptr ? user : "") + "\t" +
                  flatten_text(version) + "\t" + flatten_text(state));
  lines.push_back("##TITLE:  " + flatten_text(title));
  if (notes != nullptr) {
    const char *audit = strstr(notes, Audit);
    if (audit != nullptr) {
      // Leading '#' characters are skipped first, since the cut at the next '#' would otherwise
      // leave nothing: "#done##AUDIT x" gives "##NOTES: done" and "##AUDIT x".
      const char *start = notes + strspn(notes, "#");
      lines.push_back("##NOTES: " + std::string(start, strcspn(start, "#")));
      lines.push_back(audit);
    } else {
      lines.push_back(std::string("##NOTES: ") + notes);
    }
  }
  char *desc = adjust_description(description);
  if (desc != nullptr) {
    lines.push_back(desc);
    free(desc);
  }
  // The extra element is the NULL that ends the array.
  auto **out = static_cast<char **>(qn_calloc(static_cast<int>(lines.size()) + 1, sizeof(char *)));
  for (size_t i = 0; i < lines.size(); i++)
    out[i] = qn_strdup(lines[i].c_str());
  *record = out;
}
