// The text tests of the filter engine.
#include "filter_match.h"

// The one-at-a-time interface of the C library's regex (re_comp, re_exec)
// and the GNU interface it is built on.
#define _REGEX_RE_COMP
#include <regex.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "filter_engine.h"
#include "filter_tests.h"
#include "qn_db_files.h"
#include "qn_dirs.h"
#include "qn_errors.h"
#include "qn_futil.h"
#include "text_match.h"

namespace {

// Callers here hand the result to strlen, re_exec and std::string, none of which accept NULL, so a
// missing text is tested as an empty one.
const char *text_or_empty(const char *text)
{
  return text != nullptr ? text : "";
}

} // namespace

std::string filter_expression(const char *pattern, bool fold)
{
  if (pattern == nullptr || pattern[0] == '\0')
    return ".*";
  return regex_expression(pattern, fold);
}

int filter_text_match(const char *pattern, const char *text, int is_regex)
{
  if (pattern == nullptr)
    return 0;
  // An empty wildcard pattern is sent to filter_expression too: anchored to the whole text it
  // would match only empty texts, whereas ".*" matches everything.
  const std::string expression = is_regex || pattern[0] == '\0'
                                     ? filter_expression(pattern, is_regex && filter_case_insensitive() != 0)
                                     : wildcard_expression(pattern);
  // re_comp returns NULL on success and a message otherwise. Its result sits in one buffer for the
  // process, so no other re_comp may come between this call and re_exec.
  if (re_comp(expression.c_str()) != nullptr)
    return 0;
  return re_exec(text_or_empty(text)) == 1 ? 1 : 0;
}

int filter_text_pane_match(const char *pattern, const char *issue, int pane)
{
  if (pattern == nullptr || issue == nullptr)
    return 0;
  const std::string path =
      std::string(text_or_empty(qn_group_name())) + "/" + qn_latest_name() + "/" + issue + "." + std::to_string(pane);
  char *text = nullptr;
  if (qn_get_db_file(path.c_str(), &text) != 0) {
    free(text);
    return 0;
  }
  int r = filter_text_match(pattern, text, 1);
  free(text);
  return r;
}

// ---- a compiled expression

struct filter_regex::buffer {
  re_pattern_buffer re;
};

filter_regex::filter_regex(const char *pattern, bool fold) : buf_(new buffer()), fold_(fold)
{
  const std::string expression = filter_expression(pattern, fold);
  // The library takes a zeroed buffer as "nothing allocated yet" and grows it itself; regfree in
  // the destructor relies on the same state when compiling fails.
  memset(&buf_->re, 0, sizeof buf_->re);
  // re_comp keeps a fastmap too: the search skips to where a match can
  // begin. regfree releases it.
  buf_->re.fastmap = static_cast<char *>(malloc(256));
  compiled_ = buf_->re.fastmap != nullptr &&
              re_compile_pattern(expression.c_str(), expression.size(), &buf_->re) == nullptr;
}

filter_regex::~filter_regex()
{
  regfree(&buf_->re);
}

int filter_regex::matches(const char *text) const
{
  if (!compiled_)
    return 0;
  const size_t n = strlen(text_or_empty(text));
  // re_search counts in int, so of a longer text only the first INT_MAX bytes are searched.
  const regoff_t len = n > static_cast<size_t>(INT_MAX) ? INT_MAX : static_cast<regoff_t>(n);
  // The result is the offset of the match, which may be 0; -1 (no match) and -2 (internal error)
  // both become 0.
  return re_search(&buf_->re, text_or_empty(text), len, 0, len, nullptr) >= 0 ? 1 : 0;
}
