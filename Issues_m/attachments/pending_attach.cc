// Applying an issue's pending attachment changes through the central server,
// and the files the Issues agent keeps for the scripts of a modification.
#include "pending_attach.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <string>
#include <vector>

#include "attach_store.h"
#include "client_server.h"
#include "qn_client_mode.h"
#include "qn_db_files.h"
#include "qn_diag.h"
#include "qn_errors.h"
#include "qn_dirs.h"
#include "qn_file.h"
#include "qn_file_ids.h"
#include "qn_futil.h"
#include "qn_server_conn.h"
#include "qn_server_time.h"
#include "qn_session.h"
#include "qn_time.h"
#include "options_table.h"
#include "table_text.h"

char **gaKidFileXferList = nullptr;
int gnNumKidFileXfer = 0;

namespace {

const char Time_format[] = "%Y/%m/%d,%H:%M:%S";
const char History_prefix[] = "QnAttachHist";
// Names tried after the first one is taken, for a local temporary file.
const int Tmp_attempts = 100;

std::string group_name()
{
  const char *g = qn_group_name();
  return g != nullptr ? g : "";
}

const char *text_of(const char *t)
{
  return t != nullptr ? t : "";
}

// The GUI's working directory, where the Issues agent works too.
std::string quarn_tmp()
{
  const char *t = getenv("QUARN_TMP");
  return t != nullptr && *t != '\0' ? t : "/tmp";
}

std::string pid_text()
{
  return std::to_string(static_cast<int>(getpid()));
}

// "<QUARN_TMP>/<issue><kind><pid>".
std::string work_log(const char *issue, const char *kind)
{
  return quarn_tmp() + "/" + issue + kind + pid_text();
}

// The issue's attachment directory on the server host.
std::string server_issue_dir()
{
  return std::string(qn_domain_dir()) + "/" + group_name() + "/Attachments/" + gaCurrIssueName;
}

void set_text(char **slot, const std::string &text)
{
  setFileAttachNodeText(slot, text.c_str());
}

time_t server_now()
{
  time_t now = 0;
  if (qn_get_server_time(&now) != 0)
    now = time(nullptr);
  return now;
}

std::string fmt_time(time_t t)
{
  char *s = qn_fmt_time(t, Time_format);
  std::string out = text_of(s);
  free(s);
  return out;
}

// ---- the transfer list

void reset_xfer_list()
{
  if (gaKidFileXferList != nullptr)
    qn_free_string_array(gaKidFileXferList);
  gaKidFileXferList = nullptr;
  gnNumKidFileXfer = 0;
}

void append_xfer(const std::string &path)
{
  gaKidFileXferList =
      static_cast<char **>(qn_realloc(gaKidFileXferList, static_cast<int>(sizeof(char *)) * (gnNumKidFileXfer + 2)));
  gaKidFileXferList[gnNumKidFileXfer++] = qn_strdup(path.c_str());
  gaKidFileXferList[gnNumKidFileXfer] = nullptr;
}

// ---- node checks shared by the three operations

// Whether the attachment's name may become a path; the reason is reported
// when it may not.
bool usable_name(const char *fn, const tFileAttachList *node)
{
  const char *why = fileAttachNameRefusal(node->DisplayFilename);
  if (why == nullptr)
    return true;
  eprintf("%s WARNING - attachment name [%s] is not used as a file name: %s\n", fn, text_of(node->DisplayFilename),
          why);
  return false;
}

// An upload of an addition, a copy or the history. The protocol has no
// status after the last block, so the file counts as stored only when, once
// the server has answered a later request (its time, which it is asked for
// anyway), it is there with the size sent.
bool upload_whole(const char *fn, const char *local, const std::string &remote, const struct qn_stat &sent,
                  time_t *when, int binary = 1)
{
  if (qnUploadDbFile(local, remote.c_str(), binary) != 0)
    return false;
  *when = server_now();
  struct qn_stat st;
  bool stored = true;
  if (qn_stat(remote.c_str(), &st, get_client_mode()) != 0) {
    eprintf("%s WARNING - [%s] not found on the server after its upload\n", fn, remote.c_str());
    stored = false;
  } else if (st.st_size != sent.st_size) {
    eprintf("%s WARNING - [%s] holds [%ld] bytes on the server, [%ld] were sent\n", fn, remote.c_str(),
            static_cast<long>(st.st_size), static_cast<long>(sent.st_size));
    stored = false;
  }
  // The server says why it stored nothing (a file larger than it takes).
  char *why = nullptr;
  if (!stored && qn_get_error_strings("", &why) == 0 && why != nullptr && why[strspn(why, "\n")] != '\0')
    eprintf("%s the server: %s", fn, why + strspn(why, "\n"));
  free(why);
  return stored;
}

// Checks of an addition or a copy: 0, or the result to give.
int check_addition(const char *fn, tFileAttachList *node, bool debug_too)
{
  if (node == nullptr || node->FileAttachStatus != eeAddPending)
    return 1;
  if (node->LocalFilename == nullptr || *node->LocalFilename == '\0' || node->DisplayFilename == nullptr ||
      *node->DisplayFilename == '\0' || !usable_name(fn, node))
    return 2;
  if (!validAttachIssueName(gaCurrIssueName)) {
    if (debug_too)
      dprintf("%s WARNING - specified invalid issue: [%s]\n", fn, gaCurrIssueName);
    checkAttachIssueName(fn, gaCurrIssueName);
    return 7;
  }
  return 0;
}

// ---- the local temporary history

// A file of this host made for this process alone: created new (never
// through a link planted at its name) with mode 0600. When the name is
// taken, "_<n>" is added to it. The name made, or "" after errno.
std::string create_private(const std::string &name)
{
  for (int attempt = 0; attempt < Tmp_attempts; attempt++) {
    std::string path = attempt == 0 ? name : name + "_" + std::to_string(attempt);
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) {
      // The umask may have taken bits away, never added any.
      close(fd);
      return path;
    }
    if (errno != EEXIST)
      return "";
  }
  return "";
}

// Opens the private file for appending after the download replaced it: it
// must still be a plain file of this user's with one name. The stream, or
// NULL; *ends_open is set when its last byte is not a line end.
FILE *open_for_append(const std::string &path, bool *ends_open)
{
  int fd = open(path.c_str(), O_RDWR | O_APPEND | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0)
    return nullptr;
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid() || st.st_nlink != 1) {
    close(fd);
    return nullptr;
  }
  fchmod(fd, 0600);
  *ends_open = false;
  char last = '\n';
  if (st.st_size > 0 && pread(fd, &last, 1, st.st_size - 1) == 1)
    *ends_open = last != '\n';
  FILE *fp = fdopen(fd, "a");
  if (fp == nullptr)
    close(fd);
  return fp;
}

// A history line: the operation, then four fields.
void history_line(FILE *fp, const char *op, const tFileAttachList *node, const char *last_field)
{
  fprintf(fp, "%s\t%s\t%s\t%s\t%s\n", op, flatten_text(node->DisplayFilename).c_str(),
          flatten_text(node->Username).c_str(), flatten_text(node->TimestampStr).c_str(),
          flatten_text(last_field).c_str());
}

// Unlinks and releases one node of gpFileAttachList.
void drop_node(tFileAttachList *node)
{
  if (node->prev != nullptr)
    node->prev->next = node->next;
  else
    gpFileAttachList = node->next;
  if (node->next != nullptr)
    node->next->prev = node->prev;
  discardFileAttachListNode(node);
}

bool stored_under(const char *name)
{
  for (tFileAttachList *n = gpFileAttachList; n != nullptr; n = n->next)
    if (n->FileAttachStatus == eeInDB && n->DisplayFilename != nullptr && strcmp(n->DisplayFilename, name) == 0)
      return true;
  return false;
}

// After the changes: the list holds what is stored. A failed addition
// stored nothing; a failed removal of a missing attachment, or one whose
// name a new addition took, has nothing of its own to list. A failed
// removal of a file still there stays pending, and listed.
void keep_stored(const std::map<const tFileAttachList *, int> &failed_removals)
{
  tFileAttachList *node = gpFileAttachList;
  while (node != nullptr) {
    tFileAttachList *next = node->next;
    bool drop = node->FileAttachStatus == eeAddPending;
    if (node->FileAttachStatus == eeDeletePending) {
      auto f = failed_removals.find(node);
      drop = (f != failed_removals.end() && f->second == 8) || stored_under(text_of(node->DisplayFilename));
    }
    if (drop)
      drop_node(node);
    node = next;
  }
}

// Writes a file of the client mode whole: 0, 1 not opened, 2 not closed
// (each after its message, which names the file's purpose).
int write_client_file(const char *fn, const std::string &path, const std::string &text, const char *open_what,
                      const char *close_what)
{
  const int mode = get_client_mode();
  FILE *fp = qn_fopen(path.c_str(), "w", mode);
  if (fp == nullptr) {
    eprintf("%s ERROR - Unable to open tmp file [%s] for %s\n", fn, path.c_str(), open_what);
    return 1;
  }
  if (!text.empty())
    qn_fwrite(text.data(), 1, text.size(), fp, mode);
  if (qn_fclose(fp, mode) != 0) {
    eprintf("%s ERROR - Unable to close tmp file [%s] for %s\n", fn, path.c_str(), close_what);
    return 2;
  }
  return 0;
}

// The first value of a TRUE/FALSE option: 1 TRUE, 0 FALSE, -1 anything
// else (*value), -2 no such option.
int toggle_option(const char *name, std::string *value)
{
  char **vals = nullptr;
  if (get_option(name, &vals) != 0 || vals == nullptr)
    return -2;
  *value = text_of(vals[0]);
  free_option_vals(&vals);
  std::string upper = *value;
  for (char &ch : upper)
    ch = static_cast<char>(toupper(static_cast<unsigned char>(ch)));
  if (upper == "TRUE")
    return 1;
  if (upper == "FALSE")
    return 0;
  return -1;
}

} // namespace

int makeBackupWhenRemovingAttach()
{
  const char *fn = "makeBackupWhenRemovingAttach():";
  std::string value;
  int t = toggle_option("makeBackupOnRemoveAttach", &value);
  if (t == -1)
    eprintf("%s WARNING - Unrecognized option makeBackupOnRemoveAttach value: [%s]\n", fn, value.c_str());
  return t == 0 ? 0 : 1;
}

int copyFileAttachForIssuesBeforeScripts()
{
  const char *fn = "copyFileAttachForIssuesBeforeScripts():";
  std::string value;
  int t = toggle_option("copyFileAttachForIssuesBeforeScripts", &value);
  if (t == -1)
    eprintf("%s WARNING - Unrecognized copyFileAttachForIssuesBeforeScripts option value: [%s]\n", fn,
            value.c_str());
  return t == 1 ? 1 : 0;
}

int getLocalTmpDirname(char *apDir)
{
  const char *fn = "getLocalTmpDirname():";
  if (apDir == nullptr)
    return 1;
  std::string dir;
  const char *local = getenv("QUARN_LOCAL_TMP");
  if (local != nullptr && *local != '\0') {
    dir = local;
  } else {
    const int mode = get_client_mode();
    char *name = qn_tempnam(nullptr, nullptr, mode);
    if (name == nullptr) {
      eprintf("%s WARNING - qn_tempnam() failed; client mode: [%d]\n", fn, mode);
      return 3;
    }
    char *d = dirname(name);
    dir = text_of(d);
    free(d);
    free(name);
  }
  if (dir.empty() || dir.back() != '/')
    dir += '/';
  if (dir.size() >= QN_ATTACH_PATH_SIZE) {
    eprintf("%s WARNING - local tmp dirname of [%zu] characters is too long\n", fn, dir.size());
    return 3;
  }
  memcpy(apDir, dir.c_str(), dir.size() + 1);
  return 0;
}

int genLocalTmpFilename(char *apName, const char *apPrefix)
{
  const char *fn = "genLocalTmpFilename():";
  if (apName == nullptr) {
    eprintf("%s WARNING - NULL input arg\n", fn);
    return 1;
  }
  char dir[QN_ATTACH_PATH_SIZE];
  if (getLocalTmpDirname(dir) != 0) {
    eprintf("%s WARNING - Unable to obtain local tmp dirname\n", fn);
    return 2;
  }
  std::string name = std::string(dir) + text_of(apPrefix) + pid_text() + "_" +
                     std::to_string(static_cast<long>(server_now()));
  if (name.size() >= QN_ATTACH_PATH_SIZE) {
    eprintf("%s WARNING - Unable to obtain local tmp dirname\n", fn);
    return 2;
  }
  memcpy(apName, name.c_str(), name.size() + 1);
  return 0;
}

int buildChangeLog(const char *apIssueName)
{
  const char *fn = "buildChangeLog():";
  const std::string path = work_log(text_of(apIssueName), "_AttachChngLog_");
  append_xfer(path);
  std::string text;
  for (int wanted : {eeDeletePending, eeAddPending})
    for (tFileAttachList *node = gpFileAttachList; node != nullptr; node = node->next) {
      if (node->FileAttachStatus != wanted)
        continue;
      // A change that will not be made is not announced.
      if (!usable_name(fn, node))
        continue;
      text += std::string(wanted == eeDeletePending ? "REMOVE" : "ADD   ") + "\t" +
              flatten_text(node->DisplayFilename) + "\t" + flatten_text(node->Username) + "\n";
    }
  return write_client_file(fn, path, text, "proposed change log", "attach change log");
}

int logKidAttachXfers()
{
  const char *fn = "logKidAttachXfers():";
  const std::string path = work_log(gaCurrIssueName, "_AttachXferLog_");
  std::string text;
  for (int i = 0; i < gnNumKidFileXfer; i++) {
    const char *entry = gaKidFileXferList[i];
    if (entry == nullptr || strlen(entry) <= 1)
      continue;
    // The agent takes each line as a path and removes that file at the end:
    // a path that would not stay one line is left out, never altered.
    if (strpbrk(entry, "\r\n") != nullptr) {
      eprintf("%s WARNING - path [%s] holds a line end; not listed\n", fn, entry);
      continue;
    }
    text += std::string(entry) + "\n";
  }
  reset_xfer_list();
  return write_client_file(fn, path, text, "kid attach xfer log", "kid attach xfer log") == 0 ? 0 : 1;
}

int copyPendingFileAttach(tFileAttachList *apNode)
{
  const char *fn = "copyPendingFileAttach():";
  if (int r = check_addition(fn, apNode, false))
    return r;
  struct qn_stat st;
  if (qn_stat(apNode->LocalFilename, &st, QN_MODE_LOCAL) != 0) {
    eprintf("%s WARNING - qn_stat() FAILED for file attachment: [%s]\n", fn, apNode->LocalFilename);
    return 4;
  }
  const std::string copy = quarn_tmp() + "/" + pid_text() + "_" + apNode->DisplayFilename;
  time_t when = 0;
  if (!upload_whole(fn, apNode->LocalFilename, copy, st, &when)) {
    eprintf("%s WARNING - qnUploadDbFile() failed for proposed attachment [%s] [%s] for issue [%s]\n", fn,
            apNode->LocalFilename, copy.c_str(), gaCurrIssueName);
    return 8;
  }
  append_xfer(copy);
  return 0;
}

int addPendingFileAttach(tFileAttachList *apNode)
{
  const char *fn = "addPendingFileAttach():";
  if (int r = check_addition(fn, apNode, true))
    return r;
  if (!issueAttachDirExists(gaCurrIssueName) && makeIssueAttachDir(gaCurrIssueName) != 0) {
    eprintf("%s WARNING - error creating attach folder for issue [%s]\n", fn, gaCurrIssueName);
    return 9;
  }
  struct qn_stat st;
  if (qn_stat(apNode->LocalFilename, &st, QN_MODE_LOCAL) != 0) {
    eprintf("%s ERROR - qn_stat() FAILED for file attachment: [%s]\n", fn, apNode->LocalFilename);
    return 4;
  }
  const std::string target = server_issue_dir() + "/" + apNode->DisplayFilename;
  time_t when = 0;
  if (!upload_whole(fn, apNode->LocalFilename, target, st, &when)) {
    eprintf("%s WARNING - qnUploadDbFile() failed for attachment [%s] [%s] for issue [%s]\n", fn,
            apNode->LocalFilename, target.c_str(), gaCurrIssueName);
    return 8;
  }
  apNode->ServerTimestamp = when;
  set_text(&apNode->TimestampStr, fmt_time(when));
  return 0;
}

int deletePendingFileAttach(tFileAttachList *apNode)
{
  const char *fn = "deletePendingFileAttach():";
  if (apNode == nullptr || apNode->FileAttachStatus != eeDeletePending)
    return 1;
  if (apNode->DisplayFilename == nullptr || *apNode->DisplayFilename == '\0' || !usable_name(fn, apNode))
    return 2;
  if (!checkAttachIssueName(fn, gaCurrIssueName))
    return 9;
  const std::string dir = server_issue_dir();
  if (!qn_file_exists(dir.c_str(), apNode->DisplayFilename, get_client_mode())) {
    eprintf("%s WARNING - File attachment [%s] not found for issue [%s]; [%s]\n", fn, apNode->DisplayFilename,
            gaCurrIssueName, dir.c_str());
    return 8;
  }
  const std::string path = dir + "/" + apNode->DisplayFilename;
  const time_t when = server_now();
  if (makeBackupWhenRemovingAttach()) {
    const std::string backup = dir + "/qn." + std::to_string(static_cast<long>(when)) + "." + apNode->DisplayFilename;
    if (qn_rename_file(server_socket(), path.c_str(), backup.c_str()) != 0) {
      eprintf("%s ERROR - qn_rename_file() failed for [%s], [%s]\n", fn, path.c_str(), backup.c_str());
      return 7;
    }
    set_text(&apNode->RemoveFilename, backup);
  } else if (qn_remove_file(group_name().c_str(), path.c_str()) != 0) {
    eprintf("%s ERROR - qn_remove_file() failed for [%s] in [%s]\n", fn, apNode->DisplayFilename, dir.c_str());
    return 6;
  }
  apNode->ServerTimestamp = when;
  set_text(&apNode->TimestampStr, fmt_time(when));
  return 0;
}

int peformBeforeScriptPrep(const char *apIssueName)
{
  const char *fn = "peformBeforeScriptPrep():";
  if (!pendingFileAttachExist())
    return 0;
  if (apIssueName == nullptr) {
    eprintf("%s WARNING - Null issue name specified\n", fn);
    return 2;
  }
  if (*apIssueName == '\0') {
    eprintf("%s WARNING - No issue name specified\n", fn);
    return 2;
  }
  reset_xfer_list();
  if (strcmp(apIssueName, gaCurrIssueName) != 0) {
    eprintf("%s WARNING - Internal synch error for issue [%s] and attachments [%s]\n", fn, apIssueName,
            gaCurrIssueName);
    return 3;
  }
  // The name becomes part of the logs' file names.
  if (!checkAttachIssueName(fn, apIssueName))
    return 2;
  if (buildChangeLog(apIssueName) != 0) {
    eprintf("%s WARNING - Unable to create Add/Remove attach change log for [%s]\n", fn, apIssueName);
    return 1;
  }
  if (copyFileAttachForIssuesBeforeScripts())
    for (tFileAttachList *node = gpFileAttachList; node != nullptr; node = node->next)
      if (node->FileAttachStatus == eeAddPending && copyPendingFileAttach(node) != 0)
        eprintf("%s copyPendingFileAttach() FAILED for [%s]\n", fn, text_of(node->DisplayFilename));
  if (logKidAttachXfers() != 0) {
    eprintf("%s WARNING - logKidAttachXfers() failed for [%s]\n", fn, apIssueName);
    return 1;
  }
  return 0;
}

int processPendingFileAttach()
{
  const char *fn = "processPendingFileAttach():";
  if (!pendingFileAttachExist())
    return 0;
  if (!checkAttachIssueName(fn, gaCurrIssueName)) {
    eprintf("%s INFO - Unable to add or remove any file attachments for issue [%s]\n", fn, gaCurrIssueName);
    return 7;
  }

  // The old history is fetched into a private file before anything changes
  // on the server: a failure here leaves attachments, manifest and history
  // as they were.
  const std::string history = server_issue_dir() + "/" + getFileAttachHistoryFilename();
  struct qn_stat st;
  const bool had_history = qn_stat(history.c_str(), &st, get_client_mode()) == 0;
  char name[QN_ATTACH_PATH_SIZE];
  if (genLocalTmpFilename(name, History_prefix) != 0) {
    eprintf("%s WARNING - genLocalTmpFilename() FAILED for issue [%s]\n", fn, gaCurrIssueName);
    return 8;
  }
  const std::string tmp = create_private(name);
  if (tmp.empty()) {
    eprintf("%s ERROR - Unable to open tmp file [%s] for updated attach history\n", fn, name);
    return 3;
  }
  if (had_history && qnDownloadDbFile(tmp.c_str(), history.c_str(), 0) != 0) {
    eprintf("%s ERROR - Unable to get prev attach history; from [%s] to [%s]\n", fn, history.c_str(), tmp.c_str());
    unlink(tmp.c_str());
    return 1;
  }
  bool ends_open = false;
  FILE *fp = open_for_append(tmp, &ends_open);
  if (fp == nullptr) {
    eprintf("%s ERROR - Unable to open tmp file [%s] for updated attach history\n", fn, tmp.c_str());
    unlink(tmp.c_str());
    return 3;
  }

  std::vector<tFileAttachList *> removed, added;
  std::map<const tFileAttachList *, int> failed_removals;
  for (tFileAttachList *node = gpFileAttachList; node != nullptr; node = node->next)
    if (node->FileAttachStatus == eeDeletePending) {
      int r = deletePendingFileAttach(node);
      if (r == 0) {
        removed.push_back(node);
      } else {
        failed_removals[node] = r;
        eprintf("%s ERROR - deletePendingFileAttach() FAILED for [%s] [%d]\n", fn, text_of(node->DisplayFilename), r);
      }
    }
  for (tFileAttachList *node = gpFileAttachList; node != nullptr; node = node->next)
    if (node->FileAttachStatus == eeAddPending) {
      int r = addPendingFileAttach(node);
      if (r == 0)
        added.push_back(node);
      else
        eprintf("%s ERROR - addPendingFileAttach() FAILED for [%s] [%d]\n", fn, text_of(node->DisplayFilename), r);
    }
  if (removed.empty() && added.empty()) {
    eprintf("%s INFO - Unable to add or remove any file attachments for issue [%s]\n", fn, gaCurrIssueName);
    fclose(fp);
    unlink(tmp.c_str());
    return 7;
  }

  // Only what was applied is marked and logged; a history that lacks its
  // last line end gets one, so that its last line stays whole.
  if (ends_open)
    fputc('\n', fp);
  for (tFileAttachList *node : removed) {
    node->FileAttachStatus = eeDeleted;
    history_line(fp, "REMOVE", node, node->RemoveFilename != nullptr ? node->RemoveFilename : "n/a");
  }
  for (tFileAttachList *node : added) {
    node->FileAttachStatus = eeInDB;
    history_line(fp, "ADD   ", node, node->LocalFilename != nullptr ? node->LocalFilename : "unknown");
  }
  bool written = fflush(fp) == 0 && ferror(fp) == 0;
  if (fclose(fp) != 0 || !written) {
    eprintf("%s ERROR - Unable to close tmp file [%s] for attach history\n", fn, tmp.c_str());
    unlink(tmp.c_str());
    return 4;
  }

  keep_stored(failed_removals);
  if (storeFileAttachList(gpFileAttachList, gaCurrIssueName) != 0) {
    // The history of what was applied stays in the temporary file.
    eprintf("%s ERROR - storeFileAttachList() failed for issue [%s]; Attachment manifest NOT updated\n", fn,
            gaCurrIssueName);
    return 1;
  }
  freeFileAttachList(&gpFileAttachList);

  struct qn_stat sent;
  time_t when = 0;
  if (qn_stat(tmp.c_str(), &sent, QN_MODE_LOCAL) != 0 || !upload_whole(fn, tmp.c_str(), history, sent, &when, 0)) {
    eprintf("%s ERROR - Unable to update attachment history file; from [%s] to [%s]\n", fn, tmp.c_str(),
            history.c_str());
    return 6;
  }
  if (unlink(tmp.c_str()) != 0)
    dprintf("%s unable to remove [%s]\n", fn, tmp.c_str());
  return 0;
}
