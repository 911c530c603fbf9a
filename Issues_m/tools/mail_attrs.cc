// The attribute file of the issue submit tool.
#include "mail_attrs.h"

#include <cstdlib>
#include <cstring>
#include <vector>

#include "attr_kinds.h"
#include "qn_errors.h"
#include "qn_exit_codes.h"

namespace {

// Callers pass "" for a message without fields, as printf ignores arguments the format does not
// use.
void say(const char *fmt, const char *a, const char *b = "")
{
  printf(fmt, a, b);
  fflush(stdout);
}

// The words of a text between runs of the separators.
std::vector<std::string> words(const char *text, const char *separators)
{
  std::vector<std::string> out;
  for (const char *p = text;;) {
    p += strspn(p, separators);
    size_t n = strcspn(p, separators);
    // After the separators are skipped, a zero length can only mean the end of the text, so empty
    // or all-separator text gives no words.
    if (n == 0)
      return out;
    out.emplace_back(p, n);
    p += n;
  }
}

// Compares case and all; the index of the first match is what the item stores, and -1 means no
// match.
int choice_of(const attr_desc_t *d, const std::string &word)
{
  for (int c = 0; c < attr_num_choices(d); c++)
    if (d->l_info->choice_string[c] != nullptr && word == d->l_info->choice_string[c])
      return c;
  return -1;
}

// One line piece: up to QN_MAIL_ATTR_PIECE characters, without its line
// end (a CR before the LF counts as part of it). False at the end of the
// file; *nul tells whether the piece held a NUL byte.
bool read_piece(FILE *fp, std::string *piece, bool *nul)
{
  piece->clear();
  *nul = false;
  int c = EOF;
  bool any = false;
  // The size is tested before fgetc, so a full piece consumes nothing more. A line of exactly 1023
  // characters leaves its LF for the next call, which returns an empty piece that read_mail_attrs
  // skips.
  while (piece->size() < QN_MAIL_ATTR_PIECE && (c = fgetc(fp)) != EOF) {
    any = true;
    if (c == '\n')
      break;
    if (c == '\0')
      *nul = true;
    piece->push_back(static_cast<char>(c));
  }
  // Tells the end of the file from an empty line, which also leaves the piece empty but has
  // consumed its LF.
  if (!any)
    return false;
  if (c == '\n' && !piece->empty() && piece->back() == '\r')
    piece->pop_back();
  return true;
}

} // namespace

// With tabs shown as |, "|Prio||High|x" gives the label "Prio" and the value "High"; the "x" is
// dropped.
bool split_attr_line(const std::string &line, std::string *label, std::string *value)
{
  size_t start = line.find_first_not_of('\t');
  if (start == std::string::npos)
    return false;
  size_t tab = line.find('\t', start);
  *label = line.substr(start, tab == std::string::npos ? std::string::npos : tab - start);
  value->clear();
  if (tab == std::string::npos)
    return true;
  size_t from = line.find_first_not_of('\t', tab);
  if (from == std::string::npos)
    return true;
  size_t end = line.find('\t', from);
  *value = line.substr(from, end == std::string::npos ? std::string::npos : end - from);
  return true;
}

int disect_mail_attr(file_summary_t *item, attr_desc_t **attr_desc, const char *label, const char *value)
{
  int i = 0;
  // The position found here also indexes item->attr_val, so both arrays must keep the same order.
  while (attr_desc != nullptr && attr_desc[i] != nullptr && strcmp(attr_desc[i]->label, label) != 0)
    i++;
  if (attr_desc == nullptr || attr_desc[i] == nullptr) {
    say("Error - Invalid attribute name: '%s'\n", label);
    return -1;
  }
  const attr_desc_t *d = attr_desc[i];
  attr_val_t &v = item->attr_val[i];
  switch (d->type) {
  case ONE_OF_MANY:
  case ONE_OF_MANY_STACK:
  case ONE_OF_MANY_LIST: {
    std::vector<std::string> w = words(value, " ");
    if (w.empty()) {
      say("Error - unable to process value '%s' of attribute %s.\n", value, label);
      return -1;
    }
    int c = choice_of(d, w[0]);
    if (c < 0) {
      say("Error - invalid attribute value suggested ", "");
      say("'%s' attribute ... '%s'\n", label, w[0].c_str());
      return -2;
    }
    v.oom_index = static_cast<short>(c);
    return 0;
  }
  case X_OF_MANY:
  case X_OF_MANY_LIST: {
    const int n = attr_num_choices(d);
    if (v.xom_selected == nullptr)
      v.xom_selected = static_cast<qn_boolean_t *>(qn_calloc(n > 0 ? n : 1, sizeof(qn_boolean_t)));
    // Only sets flags, so choices already selected stay selected. A choice whose own text holds a
    // blank or comma can never match, because the value is split at both.
    for (const std::string &word : words(value, ", "))
      if (int c = choice_of(d, word); c >= 0)
        v.xom_selected[c] = 1;
    return 0;
  }
  case TEXT_FIELD:
  case TEXT: {
    std::string text = value;
    // A missing t_info or a max_len of 0 means no limit; the cut counts bytes.
    if (d->t_info != nullptr && d->t_info->max_len > 0 && text.size() > static_cast<size_t>(d->t_info->max_len))
      text.resize(static_cast<size_t>(d->t_info->max_len));
    free(v.text_string);
    v.text_string = qn_strdup(text.c_str());
    return 0;
  }
  case CHECK_BOX:
    // Keeps the low eight bits: "1" gives 1, "256" gives 0, and text that is no number gives 0.
    v.checked = static_cast<qn_boolean_t>(strtol(value, nullptr, 10) & 0xff);
    return 0;
  case TIME_STAMP: {
    const time_attr_desc_t *t = d->time_info;
    if (t == nullptr || !t->writable)
      return 0;
    // Text that is no number gives 0, which passes here; the submit tool's check_time_stamps later
    // treats 0 as unset and preloads it or ends the run.
    long long seconds = strtoll(value, nullptr, 10);
    if (seconds < 0 && t->required) {
      say("Invalid time format in %s.  This entry must be in the form: %s\n", label,
          t->fmt != nullptr ? t->fmt : "");
      return -2;
    }
    v.time_stamp = static_cast<time_t>(seconds);
    return 0;
  }
  default:
    return 0;
  }
}

int read_mail_attrs(FILE *fp, file_summary_t *item, attr_desc_t **attr_desc)
{
  std::string line, label, value;
  bool nul = false;
  while (read_piece(fp, &line, &nul)) {
    // An empty line is skipped, but one of tabs alone has no label and is refused below.
    if (line.empty() && !nul)
      continue;
    // A NUL byte would end the text early: what follows it would be lost.
    if (nul || !split_attr_line(line, &label, &value)) {
      say("Bad format in attribute settings.\n", "");
      return QN_INVALID_ATTR_SETTING;
    }
    // Stops at the first refused line; values from earlier lines are already in the item.
    if (disect_mail_attr(item, attr_desc, label.c_str(), value.c_str()) != 0)
      return QN_MAIL_DISECT_FAILED;
  }
  return 0;
}
