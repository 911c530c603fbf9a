// An issue's attachment directory on the server host and its manifest.
#include "attach_store.h"

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "attachment_names.h"
#include "client_server.h"
#include "qn_client_mode.h"
#include "qn_db_files.h"
#include "qn_diag.h"
#include "qn_errors.h"
#include "qn_dirs.h"
#include "qn_file.h"
#include "qn_file_ids.h"
#include "qn_futil.h"
#include "qn_server_time.h"
#include "qn_time.h"
#include "table_text.h"

namespace {

const char Manifest_name[] = QN_ATTACH_MANIFEST_NAME;
const char History_name[] = QN_ATTACH_HISTORY_NAME;
const char Time_format[] = "%Y/%m/%d,%H:%M:%S";

std::string group_name()
{
  const char *g = qn_group_name();
  return g != nullptr ? g : "";
}

std::string issue_dir(const char *issue)
{
  return std::string(qn_attach_dir(group_name().c_str())) + "/" + issue;
}

// The manifest's path below the domain directory, as GET_DB_FILE and
// PUT_DB_FILE take it.
std::string manifest_db_path(const char *issue)
{
  return group_name() + "/Attachments/" + issue + "/" + Manifest_name;
}

// Up to three pieces of the line [at, eol) between runs of tabs, each ended
// with a NUL written over the tab or line end after it; how many were found.
int cut_fields(char *at, char *eol, char *(&field)[3])
{
  int n = 0;
  while (n < 3) {
    while (at < eol && *at == '\t')
      at++;
    if (at == eol)
      break;
    field[n++] = at;
    auto *tab = static_cast<char *>(memchr(at, '\t', static_cast<size_t>(eol - at)));
    char *stop = tab != nullptr ? tab : eol;
    *stop = '\0';
    if (stop == eol)
      break;
    at = stop + 1;
  }
  return n;
}

const char *user_name()
{
  const char *u = getenv("USER");
  return u != nullptr ? u : "Unknown";
}

} // namespace

const char *getFileAttachManifestFilename()
{
  return Manifest_name;
}

const char *getFileAttachHistoryFilename()
{
  return History_name;
}

int issueGroupAttachDirExists()
{
  return qn_dir_exists(qn_attach_dir(group_name().c_str()), get_client_mode()) ? 1 : 0;
}

int issueAttachDirExists(const char *apIssueName)
{
  if (apIssueName == nullptr || *apIssueName == '\0')
    return 0;
  return qn_dir_exists(issue_dir(apIssueName).c_str(), get_client_mode()) ? 1 : 0;
}

int issueAttachHistExists(const char *apIssueName)
{
  if (apIssueName == nullptr || *apIssueName == '\0')
    return 0;
  return qn_file_exists(issue_dir(apIssueName).c_str(), History_name, get_client_mode()) ? 1 : 0;
}

int makeIssueGroupAttachDir()
{
  const char *fn = "makeIssueGroupAttachDir():";
  const std::string group = group_name();
  int r = qn_new_dir(group.c_str(), "Attachments");
  if (r != 0) {
    eprintf("%s ERROR creating [Attachments] subfolder for group [%s] [%d]\n", fn, group.c_str(), r);
    return 1;
  }
  return 0;
}

int makeIssueAttachDir(const char *apIssueName)
{
  const char *fn = "makeIssueAttachDir():";
  if (apIssueName == nullptr || *apIssueName == '\0' || issueAttachDirExists(apIssueName))
    return 0;
  if (!checkAttachIssueName(fn, apIssueName))
    return 1;
  if (!issueGroupAttachDirExists() && makeIssueGroupAttachDir() != 0)
    return 1;
  const std::string group = group_name();
  const std::string sub = std::string("Attachments/") + apIssueName;
  int r = qn_new_dir(group.c_str(), sub.c_str());
  if (r != 0) {
    eprintf("%s ERROR creating [%s] subfolder for group [%s] [%d]\n", fn, sub.c_str(), group.c_str(), r);
    return 1;
  }
  return 0;
}

int getFileAttachList(const char *apIssueName, char **apText)
{
  const char *fn = "getFileAttachList():";
  if (apText == nullptr)
    return 0;
  *apText = nullptr;
  if (!issueAttachDirExists(apIssueName))
    return 0;
  const std::string path = manifest_db_path(apIssueName);
  char *text = nullptr;
  int r = qn_get_db_file(path.c_str(), &text);
  if (r != 0) {
    free(text);
    dprintf("%s INFO - no attachment manifest [%s] [%d]\n", fn, path.c_str(), r);
    return 0;
  }
  *apText = text;
  return 0;
}

int buildFileAttachList(const char *apText, tFileAttachList **apList)
{
  const char *fn = "buildFileAttachList():";
  if (apList == nullptr)
    return 1;
  if (apText == nullptr)
    return 0;
  // Runs of line ends and of tabs count as one: no empty line, no empty
  // field. The nodes go in one block with a copy of the text after them,
  // their texts the fields cut out of that copy in place: one pass over the
  // text and one allocation, which the list frees with the last node, for a
  // manifest of thousands of attachments.
  const size_t length = strlen(apText);
  // A node at most for each line.
  size_t most = 1;
  for (const char *at = apText, *end = apText + length;
       (at = static_cast<const char *>(memchr(at, '\n', static_cast<size_t>(end - at)))) != nullptr; at++)
    most++;
  const size_t node_bytes = most * sizeof(tFileAttachList);
  const size_t size = node_bytes + length + 1;
  auto *block = static_cast<char *>(malloc(size));
  if (block == nullptr) {
    eprintf("%s ERROR - no memory for %zu attachments\n", fn, most);
    return 1;
  }
  auto *nodes = reinterpret_cast<tFileAttachList *>(block);
  char *text = block + node_bytes;
  memcpy(text, apText, length + 1);
  // New nodes go after the list's last one, found once: a walk to the end
  // for every line would make a long manifest cost its square.
  tFileAttachList *tail = *apList;
  while (tail != nullptr && tail->next != nullptr)
    tail = tail->next;
  size_t made = 0;
  char *const end = text + length;
  for (char *at = text; at < end;) {
    auto *newline = static_cast<char *>(memchr(at, '\n', static_cast<size_t>(end - at)));
    char *eol = newline != nullptr ? newline : end;
    char *line = at;
    at = newline != nullptr ? newline + 1 : end;
    char *field[3];
    if (eol == line || line[0] == '#' || cut_fields(line, eol, field) < 3)
      continue;
    tFileAttachList *node = &nodes[made++];
    *node = tFileAttachList{};
    node->DisplayFilename = field[0];
    node->Username = field[1];
    node->TimestampStr = field[2];
    node->FileAttachStatus = eeInDB;
    node->prev = tail;
    if (tail != nullptr)
      tail->next = node;
    else
      *apList = node;
    tail = node;
  }
  // A share for each node and for each of its three texts; a text with no
  // attachment line leaves none.
  shareFileAttachBlock(block, size, made * 4);
  return 0;
}

int storeFileAttachList(tFileAttachList *apList, const char *apIssueName)
{
  const char *fn = "storeFileAttachList():";
  if (apList == nullptr)
    return 1;
  if (!checkAttachIssueName(fn, apIssueName))
    return 1;
  time_t now = 0;
  if (qn_get_server_time(&now) != 0)
    now = time(nullptr);
  char *stamp = qn_fmt_time(now, Time_format);
  std::string text = std::string("# Updated [") + (stamp != nullptr ? stamp : "") + "] by user [" +
                     flatten_text(user_name()) + "]\n#\n";
  free(stamp);
  for (tFileAttachList *node = apList; node != nullptr; node = node->next) {
    switch (node->FileAttachStatus) {
    case eeInDB:
    case eeAddPending:
    case eeDeletePending:
      text += flatten_text(node->DisplayFilename) + "\t" + flatten_text(node->Username) + "\t" +
              flatten_text(node->TimestampStr) + "\t\n";
      break;
    case eeDeleted:
      break;
    default:
      dprintf("%s node [%s] in state [%d] left out\n", fn, node->DisplayFilename ? node->DisplayFilename : "",
              node->FileAttachStatus);
      break;
    }
  }
  const std::string path = manifest_db_path(apIssueName);
  int r = qn_put_db_file(path.c_str(), text.c_str());
  if (r != 0)
    dprintf("%s qn_put_db_file() of [%s] gave [%d]\n", fn, path.c_str(), r);
  return r;
}

int loadCurrIssueFileAttachList()
{
  const char *fn = "loadCurrIssueFileAttachList():";
  char *text = nullptr;
  getFileAttachList(gaCurrIssueName, &text);
  if (buildFileAttachList(text, &gpFileAttachList) != 0)
    dprintf("%s buildFileAttachList() failed for [%s]\n", fn, gaCurrIssueName);
  free(text);
  return 0;
}
