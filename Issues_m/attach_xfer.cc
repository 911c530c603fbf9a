/*
 * Keeps one attachment list in file-wide state, which the load fills and the backup, restore and
 * unload calls then work through. The calls depend on order: load first, then backup, then any
 * number of restores from the .bak copies, and unload last, since it deletes both the files and
 * their copies. Without a loaded list the later three return 0 and touch no file.
 */
#include "attach_xfer.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "command_log.h"
#include "qn_diag.h"
#include "qn_futil.h"

namespace {

const char Load_fn[] = "loadFileAttachXferList():";
const char Backup_fn[] = "backupFileAttachList():";
const char Restore_fn[] = "duplicateFileAttachList():";
const char Unload_fn[] = "unloadFileAttachXferList():";

// Longest piece of a line taken as one entry.
enum { PIECE = 4094 };

bool Has_attachments = false;
// Paths in file order. Blank lines stay in as empty strings, so each loop over the list has to
// skip them.
std::vector<std::string> Entries;
std::string List_file;

void log_text(const std::string &text)
{
  append_to_log(text.c_str());
}

std::string fmt(const char *fn, const char *what, const std::string &value)
{
  return std::string(fn) + " " + what + " [" + value + "]\n";
}

} // namespace

int loadFileAttachXferList(const char *apTmpDir, const char *apIssueName, int anPPID)
{
  // Cleared before any check, so a refused or failed load leaves the other calls with nothing to
  // act on, even if an earlier list had been loaded.
  Has_attachments = false;
  const char *refusal = nullptr;
  if (apTmpDir == nullptr)
    refusal = "%s NULL input dir\n";
  else if (*apTmpDir == '\0')
    refusal = "%s empty input dir\n";
  else if (apIssueName == nullptr)
    refusal = "%s NULL input issue name\n";
  else if (*apIssueName == '\0')
    refusal = "%s empty input issue name\n";
  if (refusal != nullptr) {
    eprintf(refusal, Load_fn);
    return 1;
  }

  std::string name = apTmpDir;
  // back() needs a non-empty string, which the refusals above ensure.
  if (name.back() != '/')
    name += '/';
  // With "/tmp", "AB12" and 77 the name becomes "/tmp/AB12_AttachXferLog_77".
  name += std::string(apIssueName) + "_AttachXferLog_" + std::to_string(anPPID);
  Entries.clear();
  log_text(fmt(Load_fn, "laXferListFilename", name));

  FILE *fp = fopen(name.c_str(), "r");
  if (fp == nullptr) {
    dprintf("%s Unable to open attach xfer log [%s]\n", Load_fn, name.c_str());
    return 1;
  }
  // Set as soon as the file opens, so a list without entries still gets its list file removed by
  // the unload.
  Has_attachments = true;
  List_file = name;
  // fgets stores at most 4094 characters plus the NUL. A path of exactly 4094 leaves its newline
  // for the next read, which then yields an empty entry.
  char line[PIECE + 1];
  while (fgets(line, sizeof line, fp) != nullptr) {
    if (line[0] == '#')
      continue;
    size_t len = strlen(line);
    while (len > 0 && (line[len - 1] == '\n' || line[len - 1] == '\r'))
      line[--len] = '\0';
    log_text(std::string(Load_fn) + " STUB laCurrLine[" + line + "]\n");
    Entries.emplace_back(line, len);
    log_text(fmt(Load_fn, "gaAttachFileList[]", line));
  }
  if (fclose(fp) != 0) {
    dprintf("%s Unable to close attach xfer log [%s]\n", Load_fn, name.c_str());
    return 1;
  }
  return 0;
}

int backupFileAttachList()
{
  if (!Has_attachments)
    return 0;
  for (size_t i = 0; i < Entries.size(); i++) {
    const std::string &p = Entries[i];
    if (p.empty())
      continue;
    log_text(std::string(Backup_fn) + " gaAttachFileList[" + std::to_string(i) + "] [" + p + "]\n");
    copy_file(p.c_str(), (p + ".bak").c_str());
  }
  return 0;
}

int duplicateFileAttachList()
{
  log_text(std::string(Restore_fn) + "\n");
  if (!Has_attachments)
    return 0;
  for (size_t i = 0; i < Entries.size(); i++) {
    const std::string &p = Entries[i];
    if (p.empty())
      continue;
    log_text(std::string(Restore_fn) + " gaAttachFileList[" + std::to_string(i) + "] [" + p + "]\n");
    copy_file((p + ".bak").c_str(), p.c_str());
  }
  return 0;
}

int unloadFileAttachXferList()
{
  if (!Has_attachments)
    return 0;
  for (const std::string &p : Entries) {
    if (p.empty())
      continue;
    unlink((p + ".bak").c_str());
    unlink(p.c_str());
  }
  Entries.clear();
  log_text(fmt(Unload_fn, "gaAttachXferListFile", List_file));
  // The list file goes last, by the name kept from the load; clearing the flag afterwards makes a
  // second call do nothing.
  unlink(List_file.c_str());
  List_file.clear();
  Has_attachments = false;
  return 0;
}
