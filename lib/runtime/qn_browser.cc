// HTML display in a web browser. Commands run locally through the shell, so
// the file name goes in quoted: the shell hands it on unchanged.
#include "qn_browser.h"

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "qn_diag.h"
#include "qn_file.h"
#include "qn_shell_quote.h"

namespace {

// Quoted for the inside of a single-quoted word: no surrounding quotes.
std::string quote_inside(const std::string &s)
{
  std::string q = shell_quote(s.c_str());
  return q.substr(1, q.size() - 2);
}

int run_status(const std::string &cmd)
{
  dprintf("browse_file(): %s\n", cmd.c_str());
  int st = qn_system(cmd.c_str(), QN_MODE_LOCAL);
  if (st == -1 || !WIFEXITED(st))
    return -1;
  return WEXITSTATUS(st);
}

} // namespace

int browse_file(const char *file)
{
  std::string name = file ? file : "";
  const char *browser = qn_getenv("QUARN_BROWSER", QN_MODE_LOCAL);
  // An empty setting names no browser (the file itself would be run).
  if (browser != nullptr && *browser != '\0')
    return run_status(std::string(browser) + " " + shell_quote(name.c_str()) + " &");

  // Any output of the remote-control request means no running browser took
  // the file.
  std::string remote = "netscape -raise -remote 'openFile(" + quote_inside(name) + ")' 2>&1";
  dprintf("browse_file(): %s\n", remote.c_str());
  FILE *fp = qn_popen(remote.c_str(), "r", QN_MODE_LOCAL);
  if (fp != nullptr) {
    char line[1024];
    bool said_something = false;
    while (qn_fgets(line, sizeof line, fp, QN_MODE_LOCAL) != nullptr)
      said_something = true;
    qn_pclose(fp, QN_MODE_LOCAL);
    if (!said_something)
      return 0;
  }
  return run_status("netscape " + shell_quote(name.c_str()) + " &");
}

void browse_text(const char *text)
{
  char *tmp = qn_tempnam(nullptr, "BRWSE", QN_MODE_LOCAL);
  if (tmp == nullptr)
    return;
  std::string name = std::string(tmp) + ".html";
  free(tmp);
  // Made new ("x"): a name in a shared directory must not open someone
  // else's file or link.
  FILE *fp = qn_fopen(name.c_str(), "wx", QN_MODE_LOCAL);
  if (fp == nullptr) {
    eprintf("browse_text(): Unable to create temp file[%s] to browse.\n", name.c_str());
    return;
  }
  size_t len = text ? strlen(text) : 0;
  bool ok = len == 0 || qn_fwrite(text, 1, len, fp, QN_MODE_LOCAL) == len;
  if (qn_fclose(fp, QN_MODE_LOCAL) != 0)
    ok = false;
  if (!ok) {
    eprintf("Unable to write to [%s]\n", name.c_str());
    qn_remove(name.c_str(), QN_MODE_LOCAL);
    return;
  }
  browse_file(name.c_str());
}
