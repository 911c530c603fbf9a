// Names, keys and fields of the report definitions files' lines.
#include "report_def_lines.h"

#include <cstdlib>
#include <cstring>

#include "qn_diag.h"
#include "qn_dirs.h"
#include "report_state.h"

namespace {

// Where the kind's keys name their group: "*" for formats, which every
// group shares.
std::string key_group(int report_type)
{
  if (report_type == RPT_FORMAT)
    return "*";
  const char *group = qn_group_name();
  return group != nullptr ? group : "";
}

const char *kind_word(int report_type, const char *const (&words)[RPT_NUM_KINDS])
{
  return report_type >= 0 && report_type < RPT_NUM_KINDS ? words[report_type] : "";
}

// Position of needle in text from `from` on; every line of a definitions
// file begins alike, so a search by first character would stop at each.
size_t find_text(std::string_view text, std::string_view needle, size_t from)
{
  if (from >= text.size())
    return std::string_view::npos;
  const void *at = memmem(text.data() + from, text.size() - from, needle.data(), needle.size());
  return at == nullptr ? std::string_view::npos : static_cast<size_t>(static_cast<const char *>(at) - text.data());
}

} // namespace

bool rpt_definition_paths(std::string *full, std::string *relative)
{
  std::string base;
  if (Report_locale == RPT_LOCALE_DATABASE) {
    base = "Database";
  } else {
    const char *user = getenv("USER");
    // The name is a path component: it must not lead out of the directory.
    if (user == nullptr || user[0] == '\0' || strchr(user, '/') != nullptr) {
      eprintf("GetReportSaveFile(): USER '%s' cannot name a personal report file.\n", user != nullptr ? user : "");
      return false;
    }
    base = std::string("definitions.") + user;
  }
  const char *universe = qn_universe_dir();
  *full = std::string(universe != nullptr ? universe : "") + "/Report_definitions/" + base;
  *relative = "../Report_definitions/" + base;
  return true;
}

std::string rpt_entry_key(int report_type, const char *name)
{
  std::string key = "*." + key_group(report_type) + ".report_" + kind_word(report_type, REPORT_TYPE);
  if (name != nullptr && name[0] != '\0')
    key += std::string(".") + name;
  return key + ":";
}

std::string rpt_label_key(int report_type)
{
  return "*." + key_group(report_type) + ".REPORT_" + kind_word(report_type, REPORT_TYPE_UC) + "_LABEL:";
}

std::string rpt_default_key(int report_type)
{
  return "*." + key_group(report_type) + ".REPORT_" + kind_word(report_type, REPORT_TYPE_UC) + "_DEFAULT:";
}

rpt_line_fields rpt_split_line(std::string_view line)
{
  rpt_line_fields f;
  size_t at = 0;
  while (f.count < 4) {
    size_t tab = line.find('\t', at);
    f.field[f.count++] = line.substr(at, tab == std::string_view::npos ? std::string_view::npos : tab - at);
    if (tab == std::string_view::npos)
      break;
    at = tab + 1;
  }
  return f;
}

bool rpt_first_field_is(std::string_view line, std::string_view key)
{
  // The field ends at the line's first TAB, so a key holding one is never a
  // whole field.
  return line.size() >= key.size() && line.compare(0, key.size(), key) == 0 &&
         (line.size() == key.size() || line[key.size()] == '\t') && key.find('\t') == std::string_view::npos;
}

bool rpt_next_line(std::string_view text, size_t *at, std::string_view *line)
{
  if (*at >= text.size())
    return false;
  size_t end = text.find('\n', *at);
  if (end == std::string_view::npos) {
    *line = text.substr(*at);
    *at = text.size();
  } else {
    *line = text.substr(*at, end - *at);
    *at = end + 1;
  }
  return true;
}

std::vector<rpt_line_fields> rpt_keyed_lines(std::string_view text, const std::string &key)
{
  std::vector<rpt_line_fields> out;
  const std::string head = key + "\t";
  for (size_t at = find_text(text, head, 0); at != std::string_view::npos; at = find_text(text, head, at + 1)) {
    if (at > 0 && text[at - 1] != '\n')
      continue;
    size_t end = text.find('\n', at);
    out.push_back(rpt_split_line(text.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at)));
  }
  return out;
}
