// Expansion of shell-like notation by our own parser: variables are looked
// up, never run, so "$(...)" and backquotes stay as they are written.
#include "qn_path_expand.h"

#include <cstring>
#include <string>

#include "qn_client_mode.h"
#include "qn_file.h"

namespace {

bool is_blank(char c)
{
  return c == ' ' || c == '\t' || c == '\n';
}

bool is_name_char(char c)
{
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

void copy_out(const std::string &s, char *out)
{
  size_t n = s.size() < QN_EXPAND_BUF_SIZE - 1 ? s.size() : QN_EXPAND_BUF_SIZE - 1;
  memcpy(out, s.data(), n);
  out[n] = '\0';
}

// Step one: escapes and variables, left to right.
std::string substitute(const char *in)
{
  std::string out;
  for (const char *p = in; *p != '\0';) {
    // The next character is copied without special meaning: "\$HOME" gives "$HOME". A lone
    // backslash at the end is dropped.
    if (*p == '\\') {
      if (p[1] == '\0')
        break;
      out += p[1];
      p += 2;
      continue;
    }
    if (*p == '$') {
      bool braced = p[1] == '{';
      const char *name = p + (braced ? 2 : 1);
      const char *end = name;
      while (is_name_char(*end))
        end++;
      // An empty name or a missing '}' is no variable; the '$' then falls through and is copied as
      // text, as in "$(ls)".
      if (end > name && (!braced || *end == '}')) {
        std::string var(name, static_cast<size_t>(end - name));
        const char *value = qn_getenv(var.c_str(), QN_MODE_LOCAL);
        const char *next = braced ? end + 1 : end;
        // The value is not scanned again, so a '$' or backslash in it stays; an unset variable
        // keeps its notation, "${X}/a" remaining "${X}/a".
        if (value != nullptr)
          out += value;
        else
          out.append(p, static_cast<size_t>(next - p));
        p = next;
        continue;
      }
    }
    out += *p++;
  }
  return out;
}

// Step two: a leading ~ or ~user becomes that home directory.
std::string expand_tilde(const std::string &s)
{
  if (s.empty() || s[0] != '~')
    return s;
  size_t slash = s.find('/');
  // "~user/src" has its slash at 5, so four characters from index 1 give "user" and the rest is
  // "src".
  std::string user = s.substr(1, slash == std::string::npos ? std::string::npos : slash - 1);
  std::string rest = slash == std::string::npos ? "" : s.substr(slash + 1);
  const char *home = nullptr;
  if (user.empty()) {
    home = qn_getenv("HOME", QN_MODE_LOCAL);
  } else {
    struct qn_passwd *pw = qn_getpwnam(user.c_str(), QN_MODE_LOCAL);
    home = pw ? pw->pw_dir : nullptr;
  }
  if (home == nullptr)
    return s;
  return std::string(home) + "/" + rest;
}

void expand_local(char *text, char *out)
{
  if (text == nullptr || *text == '\0') {
    out[0] = '\0';
    return;
  }
  size_t len = strlen(text);
  // Writes into the caller's buffer, so text must be modifiable.
  while (len > 0 && is_blank(text[len - 1]))
    text[--len] = '\0';
  const char *start = text;
  while (is_blank(*start))
    start++;
  std::string s = substitute(start);
  // The raw text is asked because substitute has removed the backslash: "\~a" has become "~a" by
  // now and must not expand. A leading '~' that came from a variable's value does expand.
  if (!(start[0] == '\\' && start[1] == '~'))
    s = expand_tilde(s);
  copy_out(s, out);
}

} // namespace

void expand_path(char *text, char *out, int mode)
{
  if (out == nullptr)
    return;
  if (mode == QN_MODE_REMOTE) {
    out[0] = '\0';
    if (text != nullptr && *text != '\0')
      qn_expand_path(text, out, QN_EXPAND_BUF_SIZE);
    return;
  }
  expand_local(text, out);
}

void expand_email_addr(char *list, char *out, int mode)
{
  if (out == nullptr)
    return;
  char expanded[QN_EXPAND_BUF_SIZE];
  // The list is expanded as one text, so only a '~' at its very start is replaced.
  expand_path(list, expanded, mode);
  std::string joined;
  const char *seps = " \t\n,";
  for (const char *p = expanded; *p != '\0';) {
    p += strspn(p, seps);
    size_t n = strcspn(p, seps);
    if (n == 0)
      break;
    std::string addr(p, n);
    p += n;
    // An address that does not fit whole is left out rather than cut.
    size_t need = joined.size() + (joined.empty() ? 0 : 2) + addr.size();
    // With 4090 bytes joined, an address of 3 still fits (4090 + 2 + 3 = 4095) and one of 4 ends
    // the loop, dropping the later ones too.
    if (need > QN_EXPAND_BUF_SIZE - 1)
      break;
    if (!joined.empty())
      joined += ", ";
    joined += addr;
  }
  copy_out(joined, out);
}
