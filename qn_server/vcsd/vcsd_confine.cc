// The daemon's rules for what a borrower that is not its owner may have:
// the web's report-script runs among command lines, and files by real path
// inside the places named in vcsd_confine.h.
#include "vcsd_confine.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "client_server.h"
#include "qn_diag.h"
#include "qn_dirs.h"
#include "qn_path_confine.h"
#include "reports_table.h"
#include "shell_words.h"
#include "vcsd_state.h"

namespace {

// The web's runner of report scripts, and its two forms' word counts.
const char Report_runner[] = "qn_vk_script";
const size_t List_run_words = 5;
const size_t Issue_run_words = 7;
// What a log line shows of a text a peer sent.
const size_t Shown_max = 200;

// A peer's text fit for one log line.
std::string shown(const std::string &text)
{
  std::string out;
  for (char c : text.substr(0, Shown_max))
    out += static_cast<unsigned char>(c) < 0x20 || c == 0x7f ? '?' : c;
  return text.size() > Shown_max ? out + "..." : out;
}

void report(const char *request, const std::string &what, const std::string &why)
{
  const borrower_t &b = borrower();
  eprintf("Vcsd [%d]: %s refused for user %s from host %s: %s: %s\n", Our_pid, request,
          b.user.empty() ? "(none named)" : shown(b.user).c_str(), b.host.empty() ? "?" : b.host.c_str(),
          what.c_str(), why.c_str());
}

// The program a line would run, as far as it can be told before it is read
// as words: its first blank-separated piece.
std::string program_of(const std::string &line)
{
  const size_t from = line.find_first_not_of(" \t");
  if (from == std::string::npos)
    return "";
  return line.substr(from, line.find_first_of(" \t", from) - from);
}

bool digits(const std::string &text)
{
  return !text.empty() &&
         std::all_of(text.begin(), text.end(), [](char c) { return isdigit(static_cast<unsigned char>(c)) != 0; });
}

std::string real_path(const char *path)
{
  char *real = path != nullptr ? realpath(path, nullptr) : nullptr;
  std::string out = real != nullptr ? real : "";
  free(real);
  return out;
}

// A file of a web report run: <universe>/Vantik/<prefix><number>, its
// folder by real path.
bool report_run_file(const std::string &path, const char *prefix)
{
  const size_t slash = path.rfind('/');
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  const size_t n = strlen(prefix);
  if (name.compare(0, n, prefix) != 0 || !digits(name.substr(n)))
    return false;
  const std::string vantik = real_path((std::string(qn_universe_dir()) + "/Vantik").c_str());
  std::string confined;
  return !vantik.empty() && qn_path_inside(path.c_str(), vantik.c_str(), &confined) &&
         confined == vantik + "/" + name;
}

bool reports_command(const std::string &command)
{
  std::vector<report_script_t> scripts;
  if (read_report_scripts(std::string(qn_table_dir()) + "/Reports", &scripts) != 0)
    return false;
  return std::any_of(scripts.begin(), scripts.end(), [&](const report_script_t &s) { return s.command == command; });
}

// Why the words are not a report-script run of the web; "" when they are.
std::string runner_refusal(const std::vector<std::string> &w)
{
  if (w[0] != Report_runner)
    return "no program a borrower may run";
  if (w.size() != List_run_words && w.size() != Issue_run_words)
    return std::to_string(w.size() - 1) + " arguments, not those of a report run";
  if (!reports_command(w[2]))
    return "the report command [" + shown(w[2]) + "] is none of the group's Reports table";
  if (!report_run_file(w[1], "QN_REPORT_LOG."))
    return "the log [" + shown(w[1]) + "] is no report log of the universe's Vantik directory";
  if (w.size() == List_run_words && !report_run_file(w[3], "QN_REPORT."))
    return "the list [" + shown(w[3]) + "] is no report list of the universe's Vantik directory";
  if (!digits(w[w.size() == List_run_words ? 4 : 5]))
    return "the process id is no number";
  return "";
}

// The real path of an entry at or inside dir (an entry that is dir itself
// included); "" when it lies elsewhere.
std::string inside(const char *path, const char *dir)
{
  if (dir == nullptr || *dir == '\0')
    return "";
  const std::string real = real_path(path), root = real_path(dir);
  if (!root.empty() && real == root)
    return real;
  std::string confined;
  return qn_file_inside(path, dir, &confined) ? confined : "";
}

bool in_license_dir(const std::string &real)
{
  const std::string license = real_path(qn_license_dir());
  return !license.empty() && (real == license || qn_path_inside(real.c_str(), license.c_str()));
}

const char *request_name(int code)
{
  switch (code) {
  case FOPEN_FILE:
    return "FOPEN_FILE";
  case TEMPNAM_REQ:
    return "TEMPNAM_REQ";
  case REMOVE_REQ:
    return "REMOVE_REQ";
  case STAT_REQ:
    return "STAT_REQ";
  case SYSTEM_REQ:
    return "SYSTEM_REQ";
  case POPEN_FILE:
    return "POPEN_FILE";
  case CHMOD_REQ:
    return "CHMOD_REQ";
  default:
    return "a file request";
  }
}

} // namespace

std::string path_refusal(const char *what, const char *name, bool may_nest)
{
  std::string text = name;
  if (text.empty())
    return std::string("empty ") + what;
  if (text[0] == '/')
    return std::string(what) + " is absolute";
  size_t start = 0;
  for (;;) {
    size_t end = text.find('/', start);
    std::string part = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (part.empty() || part == "." || part == "..")
      return std::string(what) + " with an empty, '.' or '..' component";
    if (end == std::string::npos)
      break;
    if (!may_nest)
      return std::string(what) + " with a '/'";
    start = end + 1;
  }
  return "";
}

std::string command_refusal(const char *request, const std::string &line, const char *group)
{
  if (borrower().privileged)
    return "";
  std::string why = path_refusal("group name", group, false);
  struct stat st;
  if (why.empty() && (stat(qn_group_dir(), &st) != 0 || !S_ISDIR(st.st_mode)))
    why = std::string("no group ") + shown(group);
  std::vector<std::string> words;
  std::string syntax;
  if (why.empty() && !plain_shell_words(line.c_str(), &words, &syntax))
    why = "shell syntax: " + syntax;
  if (why.empty())
    why = runner_refusal(words);
  if (!why.empty())
    report(request, "program [" + shown(words.empty() ? program_of(line) : words[0]) + "]", why);
  return why;
}

bool daemon_layer_policy(int, const qn_layer_ask_t &ask, std::string *act_on)
{
  if (borrower().privileged)
    return true;
  const char *request = request_name(ask.code);
  const std::string text = ask.text != nullptr ? ask.text : "";
  if (ask.code == SYSTEM_REQ || ask.code == POPEN_FILE) {
    report(request, "program [" + shown(program_of(text)) + "]", "no command line runs through the file service");
    return false;
  }
  // A temporary name in the default directory names nothing of the host.
  if (ask.code == TEMPNAM_REQ && text.empty())
    return true;
  const char *work = getenv("QUARN_TMP");
  std::string real = inside(text.c_str(), work);
  const char *place = "the daemon's work directory";
  if (real.empty() && !ask.writes) {
    real = inside(text.c_str(), qn_universe_dir());
    place = "the universe or the daemon's work directory";
  }
  std::string why;
  if (real.empty())
    why = std::string("outside ") + place;
  else if (in_license_dir(real))
    why = "in the licence directory";
  else if (ask.code == CHMOD_REQ && (ask.mode & ~0777) != 0)
    why = "a mode beyond the permission bits";
  if (!why.empty()) {
    report(request, std::string(ask.writes ? "path to change [" : "path [") + shown(text) + "]", why);
    return false;
  }
  *act_on = real;
  return true;
}
