// The client time-out setting of the login manager's settings file: the
// central server's idle limit, the web sessions' connection time-out, and a
// line of the command-line client's info report.
#include "client_timeout.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "qn_diag.h"
#include "qn_dirs.h"
#include "qn_file.h"

namespace {

const int Default_timeout = 300;
const int Longest_timeout = 86400;

int timeout_of(const char *value)
{
  long n = strtol(value, nullptr, 10);
  if (n < 0)
    return -1;
  if (n <= Default_timeout)
    return Default_timeout;
  if (n >= Longest_timeout)
    return Longest_timeout;
  return static_cast<int>(n);
}

const char Ssh_auth_word[] = "SSH_REMOTE_AUTH";

const char *const Mode_words[] = {"QUARN_PASSWORD_FILE", "LOCAL_PASSWORD_FILE", "LOCAL_AND_QUARN_PASSWORD_FILES"};

// The line without its blanks at both ends.
std::string trimmed(const std::string &line)
{
  size_t b = 0, e = line.size();
  while (b < e && isspace(static_cast<unsigned char>(line[b])))
    b++;
  while (e > b && isspace(static_cast<unsigned char>(line[e - 1])))
    e--;
  return line.substr(b, e - b);
}

// The first word of a trimmed line, upper-cased.
std::string keyword(const std::string &line)
{
  std::string word;
  for (char c : line) {
    if (isspace(static_cast<unsigned char>(c)))
      break;
    word += static_cast<char>(toupper(static_cast<unsigned char>(c)));
  }
  return word;
}

// Which managed setting a keyword is: 0 DEBUG, 1 AUTOLOGIN, 2 + mode for a
// mode line, -1 for none.
int managed(const std::string &word)
{
  if (word == "DEBUG")
    return 0;
  if (word == "AUTOLOGIN")
    return 1;
  for (int mode = 0; mode < 3; mode++)
    if (word == Mode_words[mode])
      return 2 + mode;
  return -1;
}

std::vector<std::string> lines_of(const std::string &text)
{
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos)
      end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

} // namespace

int read_lm_conf(const char *path, lm_conf_t *conf)
{
  *conf = lm_conf_t{0, 0, 0};
  FILE *fp = path != nullptr ? fopen(path, "r") : nullptr;
  if (fp == nullptr)
    return -1;
  char *buf = nullptr;
  size_t cap = 0;
  while (getline(&buf, &cap, fp) >= 0) {
    const std::string line = trimmed(buf);
    if (line.empty() || line[0] == '#')
      continue;
    const int which = managed(keyword(line));
    if (which == 0)
      conf->debug = 1;
    else if (which == 1)
      conf->autologin = 1;
    else if (which >= 2)
      conf->pwd_mode = which - 2;
  }
  free(buf);
  fclose(fp);
  dprintf("read_lm_conf(): debug %d, autologin %d, mode %d\n", conf->debug, conf->autologin, conf->pwd_mode);
  return 0;
}

std::string lm_conf_text(const std::string &old_text, const lm_conf_t &conf)
{
  std::string text;
  if (conf.debug)
    text += "DEBUG\n";
  if (conf.autologin)
    text += "AUTOLOGIN\n";
  if (conf.pwd_mode >= 0 && conf.pwd_mode < 3)
    text += std::string(Mode_words[conf.pwd_mode]) + "\n";
  std::string timeout;
  for (const std::string &line : lines_of(old_text)) {
    const std::string t = trimmed(line);
    if (!t.empty() && t[0] != '#') {
      const std::string word = keyword(t);
      if (managed(word) >= 0)
        continue;
      if (word.find("CLIENT_TIMEOUT") != std::string::npos) {
        timeout = line;
        continue;
      }
    }
    text += line + "\n";
  }
  if (!timeout.empty())
    text += timeout + "\n";
  return text;
}

int get_client_timeout()
{
  return read_client_timeout(Default_timeout);
}

int read_client_timeout(int when_missing)
{
  std::string path = std::string(qn_license_dir()) + "/License.conf";
  FILE *fp = qn_fopen(path.c_str(), "r", QN_MODE_LOCAL);
  if (fp == nullptr)
    return when_missing;
  // A file with no setting line and a key without a value both mean no
  // time-out: neither asks for one.
  int timeout = -1;
  char line[128];
  while (qn_fgets(line, sizeof line, fp, QN_MODE_LOCAL) != nullptr) {
    size_t len = strlen(line);
    bool whole = len > 0 && line[len - 1] == '\n';
    if (line[0] != '#') {
      char *p = line;
      while (*p != '\0' && !isspace(static_cast<unsigned char>(*p))) {
        *p = static_cast<char>(toupper(static_cast<unsigned char>(*p)));
        p++;
      }
      *p = '\0';
      if (strstr(line, "CLIENT_TIMEOUT") != nullptr) {
        char *eq = strchr(line, '=');
        timeout = eq != nullptr ? timeout_of(eq + 1) : -1;
      } else if (line[0] != '\0' && strcmp(line, Ssh_auth_word) != 0) {
        // The ssh login switch is the central server's alone and asks for
        // no time-out.
        timeout = -1;
      }
    }
    // The rest of a line longer than the buffer belongs to that line.
    while (!whole) {
      if (qn_fgets(line, sizeof line, fp, QN_MODE_LOCAL) == nullptr)
        break;
      len = strlen(line);
      whole = len > 0 && line[len - 1] == '\n';
    }
  }
  qn_fclose(fp, QN_MODE_LOCAL);
  dprintf("get_client_timeout(): %d\n", timeout);
  return timeout;
}

int read_ssh_remote_auth()
{
  const std::string path = std::string(qn_license_dir()) + "/License.conf";
  FILE *fp = fopen(path.c_str(), "r");
  if (fp == nullptr)
    return 0;
  int on = 0;
  char *buf = nullptr;
  size_t cap = 0;
  while (getline(&buf, &cap, fp) >= 0) {
    const std::string line = trimmed(buf);
    if (line.empty() || line[0] == '#' || keyword(line) != Ssh_auth_word)
      continue;
    const std::string rest = trimmed(line.substr(strlen(Ssh_auth_word)));
    const std::string value = keyword(rest);
    on = value == "YES" ? 1 : 0;
  }
  free(buf);
  fclose(fp);
  dprintf("read_ssh_remote_auth(): %d\n", on);
  return on;
}
