#ifndef ATTACH_GUI_RIG_H
#define ATTACH_GUI_RIG_H

// The test process as the Issues program with its attachment units: the
// real login manager, central server and daemons of a temporary universe on
// a CSSC store, the library's own server connection, the GUI's working
// directory, and the lists of pending changes a panel would leave. Scripts
// of the issues group record what the listed attachment files hold when they
// run.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "attach_list.h"
#include "attach_store.h"
#include "options_table.h"
#include "pending_attach.h"
#include "qn_dirs.h"
#include "qn_time.h"
#include "server_rig.h"
#include "tool_agent_rig.h"

namespace attachtest {

using namespace qntest;

const char Group[] = "++ISSUES++";
const char Time_format[] = "%Y/%m/%d,%H:%M:%S";
const char Issue_text[] =
    "TITLE\tattached\n#=#=#=#=#=#=#=#=#=# --- PROBLEM! --- #=#=#=#=#=#=#=#=#=#\nsee the files\n";

// A script that appends to $RECORD its name, its action and, for every
// path the transfer log $XFER lists, the path and the checksum of what it
// holds, then spoils every listed file: a later script sees the files again
// only when they were put back.
inline const char *xfer_recorder()
{
  return "#!/bin/sh\n"
         "n=$(basename \"$0\")\n"
         "{ printf '%s|%s\\n' \"$n\" \"$QUARN_ACTION\"\n"
         "  if [ -f \"$XFER\" ]; then\n"
         "    while IFS= read -r p; do printf '%s|%s\\n' \"$p\" \"$(cksum < \"$p\" 2>/dev/null)\"; done < \"$XFER\"\n"
         "  else echo 'no transfer log'; fi; } >> \"$RECORD\"\n"
         "if [ -f \"$XFER\" ]; then\n"
         "  while IFS= read -r p; do echo \"spoiled by $n\" > \"$p\"; done < \"$XFER\"\n"
         "fi\n"
         "exit 0\n";
}

inline std::string cksum_of(const std::string &path)
{
  std::string out = run({"/bin/sh", "-c", "cksum < \"$0\"", path}, Env(), 60000).out;
  while (!out.empty() && out.back() == '\n')
    out.pop_back();
  return out;
}

inline std::string random_bytes(size_t n, unsigned seed)
{
  std::mt19937 gen(seed);
  std::string out(n, '\0');
  for (size_t i = 0; i < n; i++)
    out[i] = static_cast<char>(gen() & 0xff);
  return out;
}

inline std::string fmt_time(time_t t)
{
  char *s = qn_fmt_time(t, Time_format);
  std::string out = s != nullptr ? s : "";
  free(s);
  return out;
}

// Whether the text is a server time between the two moments.
inline bool stamp_between(const std::string &text, time_t from, time_t to)
{
  for (time_t t = from; t <= to; t++)
    if (fmt_time(t) == text)
      return true;
  return false;
}

inline std::vector<std::string> split(const std::string &text, char sep)
{
  std::vector<std::string> out;
  std::string piece;
  std::istringstream in(text);
  while (std::getline(in, piece, sep))
    out.push_back(piece);
  return out;
}

inline std::string user_name()
{
  const char *u = getenv("USER");
  return u != nullptr ? u : "Unknown";
}

// ---- the list as the panel leaves it

inline void set_issue(const std::string &issue)
{
  freeFileAttachList(&gpFileAttachList);
  snprintf(gaCurrIssueName, sizeof gaCurrIssueName, "%s", issue.c_str());
}

inline tFileAttachList *pending_add(const std::string &name, const std::string &local,
                                    const std::string &user = "adder")
{
  auto *n = static_cast<tFileAttachList *>(calloc(1, sizeof(tFileAttachList)));
  n->DisplayFilename = strdup(name.c_str());
  n->Username = strdup(user.c_str());
  n->TimestampStr = strdup("**Add Pending**");
  n->LocalFilename = strdup(local.c_str());
  n->FileAttachStatus = eeAddPending;
  insertFileAttachListNode(n, &gpFileAttachList);
  return n;
}

// Loads the issue's list from its manifest, as showing the panel does.
inline void load_list(const std::string &issue)
{
  set_issue(issue);
  loadCurrIssueFileAttachList();
}

inline tFileAttachList *find_node(const std::string &name, int state)
{
  for (tFileAttachList *n = gpFileAttachList; n != nullptr; n = n->next)
    if (n->DisplayFilename != nullptr && name == n->DisplayFilename && n->FileAttachStatus == state)
      return n;
  return nullptr;
}

// Marks a stored attachment for removal by the user, as the panel does.
inline bool mark_removal(const std::string &name, const std::string &user = "remover")
{
  tFileAttachList *n = find_node(name, eeInDB);
  if (n == nullptr)
    return false;
  n->FileAttachStatus = eeDeletePending;
  setFileAttachNodeText(&n->Username, user.c_str());
  return true;
}

// ---- what the server host holds

struct Manifest {
  bool present = false;
  std::string header_time, header_user;
  bool second_is_hash = false;
  std::vector<std::vector<std::string>> lines;  // the fields of each attachment line
  std::string raw;
};

inline Manifest read_manifest(const std::string &path)
{
  Manifest m;
  if (!file_exists(path))
    return m;
  m.present = true;
  m.raw = read_file(path);
  std::vector<std::string> lines = split(m.raw, '\n');
  const std::string pre = "# Updated [", mid = "] by user [";
  if (!lines.empty() && lines[0].rfind(pre, 0) == 0 && lines[0].find(mid) != std::string::npos &&
      lines[0].back() == ']') {
    size_t at = lines[0].find(mid);
    m.header_time = lines[0].substr(pre.size(), at - pre.size());
    m.header_user = lines[0].substr(at + mid.size(), lines[0].size() - at - mid.size() - 1);
  }
  m.second_is_hash = lines.size() > 1 && lines[1] == "#";
  for (size_t i = 2; i < lines.size(); i++)
    m.lines.push_back(split(lines[i], '\t'));
  return m;
}

class GuiRig {
 public:
  // The group's scripts and options are set before the server starts;
  // gui_base is where the GUI's working directory is made (the universe's
  // QUARN_TMP when empty).
  explicit GuiRig(const std::string &gui_base = "")
  {
    group_dir = rig.group(Group);
    // New attachment directories take the bits of the group's Info.
    chmod((group_dir + "/Info").c_str(), 0750);
    scripts = rig.u.root() + "/scripts";
    stubs = rig.u.root() + "/stubs";
    record = rig.u.root() + "/record";
    for (const char *name : {"before.sh", "after.sh", "rbefore.sh", "rafter.sh"})
      write_file(scripts + "/" + name, xfer_recorder(), 0755);
    write_file(stubs + "/qn_issue_mod_mail", xfer_recorder(), 0755);
    write_file(stubs + "/qn_issue_intro_mail", "#!/bin/sh\nexit 0\n", 0755);
    write_file(group_dir + "/Tables/Actions", "modify.apply\t" + scripts + "/before.sh\t" + scripts +
                                                  "/after.sh\nMODIFY.REMOTE\t" + scripts + "/rbefore.sh\t" +
                                                  scripts + "/rafter.sh\n");
    write_file(group_dir + "/Tables/Sitetype", "master\n");
    rig.env.set("QUARN_VCSD_STARTUP", "2").set("RECORD", record);
    base = gui_base.empty() ? rig.u.tmp : gui_base;
    make_dirs(base);
  }

  bool start()
  {
    if (!rig.start_lm() || !rig.start_server()) {
      why = rig.server().err();
      return false;
    }
    setenv("QUARN_UNIVERSE_DIR", rig.universe.c_str(), 1);
    setenv("QUARN_HOME", rig.u.home.c_str(), 1);
    setenv("QUARN_LICENSE_DIR", rig.u.license.c_str(), 1);
    unsetenv("QUARN_LOCAL_TMP");
    if (qn_dir_prep() != 0) {
      why = "qn_dir_prep";
      return false;
    }
    determine_quarn_user();
    // The working directory a GUI's start makes: QNTMP_<user>.<pid>.
    work = base + "/QNTMP_" + user_name() + "." + std::to_string(getpid());
    make_dirs(work, 0700);
    setenv("QUARN_TMP", work.c_str(), 1);
    why = join_server(rig);
    if (!why.empty())
      return false;
    qn_set_group(Group);
    LoadOptionsDB();
    return true;
  }

  ~GuiRig()
  {
    freeFileAttachList(&gpFileAttachList);
    leave_server();
  }

  // The group's Options file; the options are loaded again.
  void options(const std::string &text)
  {
    write_file(group_dir + "/Tables/Options", text);
    LoadOptionsDB();
  }

  std::string attach_dir(const std::string &issue) const { return group_dir + "/Attachments/" + issue; }
  std::string manifest_path(const std::string &issue) const { return attach_dir(issue) + "/qnAttachManifest"; }
  std::string history_path(const std::string &issue) const { return attach_dir(issue) + "/qnAttachHistory"; }
  Manifest manifest(const std::string &issue) const { return read_manifest(manifest_path(issue)); }
  std::vector<std::string> history(const std::string &issue) const
  {
    return file_exists(history_path(issue)) ? split(read_file(history_path(issue)), '\n')
                                            : std::vector<std::string>{};
  }
  // A file on the GUI's host to attach.
  std::string local_file(const std::string &name, const std::string &bytes)
  {
    std::string path = rig.u.root() + "/mine/" + name;
    write_file(path, bytes);
    return path;
  }
  // Stores attachments through one applied change of a fresh list.
  bool attach(const std::string &issue, const std::vector<std::pair<std::string, std::string>> &files)
  {
    set_issue(issue);
    for (const auto &[name, bytes] : files)
      pending_add(name, local_file(issue + "." + name, bytes));
    return processPendingFileAttach() == 0;
  }

  ServerRig rig;
  std::string group_dir, scripts, stubs, record, base, work, why;
};

} // namespace attachtest

#endif
