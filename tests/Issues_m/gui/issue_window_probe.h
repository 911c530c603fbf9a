#ifndef ISSUE_WINDOW_PROBE_H
#define ISSUE_WINDOW_PROBE_H

// Reading the Issues program's windows from a probe dump, and the site
// script that records what the agent ran, for the tests of the issue
// window's submissions.

#include <filesystem>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include "issues_gui_rig.h"

namespace issuesgui {

// The widgets of one top-level window of a dump.
struct IssueWindowWidgets {
  const ProbeWidget *shell = nullptr;
  std::vector<const ProbeWidget *> widgets;

  const ProbeWidget *named(const std::string &name) const
  {
    for (const ProbeWidget *w : widgets)
      if (w->name() == name)
        return w;
    return nullptr;
  }
  bool managed(const std::string &name) const
  {
    const ProbeWidget *w = named(name);
    return w != nullptr && w->num("managed") == 1;
  }
  long sensitive(const std::string &name) const
  {
    const ProbeWidget *w = named(name);
    return w != nullptr ? w->num("sensitive") : -1;
  }
  std::string value(const std::string &name) const
  {
    const ProbeWidget *w = named(name);
    return w != nullptr ? w->get("value") : "<none>";
  }
};

// The top-level window with the title (a shell with an icon name).
inline IssueWindowWidgets window_titled(const ProbeDump &d, const std::string &title)
{
  IssueWindowWidgets found;
  bool in = false;
  for (const ProbeWidget &w : d.widgets()) {
    if (w.path.size() == 1) {
      if (found.shell != nullptr)
        break;
      in = w.get("title") == title && w.has("icon");
      if (in)
        found.shell = &w;
    }
    if (in)
      found.widgets.push_back(&w);
  }
  return found;
}

inline bool window_shown(const ProbeDump &d, const std::string &title)
{
  IssueWindowWidgets w = window_titled(d, title);
  return w.shell != nullptr && w.shell->viewable();
}

// The message of the notice that shows, "" when none does.
inline std::string shown_notice(const ProbeDump &d)
{
  for (const ProbeWidget &w : d.widgets())
    if (w.has("message") && w.viewable())
      return w.get("message");
  return "";
}

inline size_t occurrences(const std::string &text, const std::string &part)
{
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
    n++;
  return n;
}

inline std::vector<std::string> text_lines(const std::string &text)
{
  std::vector<std::string> out;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line))
    out.push_back(line);
  return out;
}

// Files (and directories) below root whose names hold the part.
inline std::vector<std::string> paths_named(const std::string &root, const std::string &part)
{
  namespace fs = std::filesystem;
  std::vector<std::string> found;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec))
    if (it->path().filename().string().find(part) != std::string::npos)
      found.push_back(it->path().string());
  return found;
}

// A site script that records its name, its action, its arguments and the
// issue's title variable in $RECORD, keeps a copy of its first argument,
// waits while "<record>.hold.<name>" exists (30 s at most), and exits with
// the status in "<record>.exit.<name>" (0 without one).
inline const char *recording_script()
{
  return "#!/bin/sh\n"
         "n=$(basename \"$0\")\n"
         "{ printf '%s|%s' \"$n\" \"$QUARN_ACTION\"\n"
         "  for a in \"$@\"; do printf '|%s' \"$a\"; done\n"
         "  printf '|title=%s' \"$QUARN_ATTR_Title\"\n"
         "  echo; } >> \"$RECORD\"\n"
         "if [ -f \"$1\" ]; then cp \"$1\" \"$RECORD.$n.copy\"; fi\n"
         "i=0; while [ -f \"$RECORD.hold.$n\" ] && [ $i -lt 600 ]; do sleep 0.05; i=$((i+1)); done\n"
         "code=$(cat \"$RECORD.exit.$n\" 2>/dev/null)\n"
         "if [ -n \"$code\" ]; then echo \"$n refuses with $code\"; fi\n"
         "exit ${code:-0}\n";
}

} // namespace issuesgui

#endif
