// The in-memory attachment list and the name checks of the attachment
// units.
#include "attach_list.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "attachment_names.h"
#include "issue_number.h"
#include "qn_diag.h"
#include "qn_dirs.h"
#include "qn_errors.h"
#include "qn_group_kinds.h"

tFileAttachList *gpFileAttachList = nullptr;
char gaCurrIssueName[QN_ATTACH_PATH_SIZE] = "UnknownIssueName";
int gnCurrIssueIsLocked = 0;

namespace {

// A block that nodes and texts share, and how many of them still lie in
// it. A manifest's nodes make one: a list of thousands of attachments is
// then two allocations rather than four for each attachment.
struct shared_block {
  uintptr_t begin, end;
  size_t shares;
};
// Few at a time: one for each manifest read whose nodes are not all
// released yet.
std::vector<shared_block> Shared_blocks;

// Memory of a node or a text released: a share of its block, or its own
// allocation.
void release_memory(void *p)
{
  if (p == nullptr)
    return;
  const auto at = reinterpret_cast<uintptr_t>(p);
  for (auto b = Shared_blocks.begin(); b != Shared_blocks.end(); ++b) {
    if (at < b->begin || at >= b->end)
      continue;
    if (--b->shares == 0) {
      free(reinterpret_cast<void *>(b->begin));
      Shared_blocks.erase(b);
    }
    return;
  }
  free(p);
}

void release(char **text)
{
  release_memory(*text);
  *text = nullptr;
}

} // namespace

void initializeFileAttachNode(tFileAttachList *apNode)
{
  if (apNode == nullptr)
    return;
  freeFileAttachListNode(apNode);
  apNode->ServerTimestamp = 0;
  apNode->FileAttachStatus = eeUninitialized;
  apNode->next = nullptr;
  apNode->prev = nullptr;
}

int insertFileAttachListNode(tFileAttachList *apNode, tFileAttachList **apList)
{
  if (apNode == nullptr || apList == nullptr)
    return 1;
  apNode->next = nullptr;
  apNode->prev = nullptr;
  if (*apList == nullptr) {
    *apList = apNode;
    return 0;
  }
  tFileAttachList *last = *apList;
  while (last->next != nullptr)
    last = last->next;
  last->next = apNode;
  apNode->prev = last;
  return 0;
}

int freeFileAttachListNode(tFileAttachList *apNode)
{
  if (apNode == nullptr)
    return 0;
  release(&apNode->DisplayFilename);
  release(&apNode->Username);
  release(&apNode->TimestampStr);
  release(&apNode->LocalFilename);
  release(&apNode->RemoveFilename);
  return 0;
}

void discardFileAttachListNode(tFileAttachList *apNode)
{
  freeFileAttachListNode(apNode);
  release_memory(apNode);
}

void setFileAttachNodeText(char **apSlot, const char *apText)
{
  if (apSlot == nullptr)
    return;
  // The copy first: the text may be the slot's own.
  char *copy = apText != nullptr ? qn_strdup(apText) : nullptr;
  release(apSlot);
  *apSlot = copy;
}

void shareFileAttachBlock(void *apBlock, size_t anSize, size_t anCount)
{
  if (apBlock == nullptr)
    return;
  if (anCount == 0) {
    free(apBlock);
    return;
  }
  const auto begin = reinterpret_cast<uintptr_t>(apBlock);
  Shared_blocks.push_back({begin, begin + anSize, anCount});
}

int freeFileAttachList(tFileAttachList **apList)
{
  if (apList == nullptr)
    return 0;
  tFileAttachList *node = *apList;
  while (node != nullptr) {
    tFileAttachList *next = node->next;
    discardFileAttachListNode(node);
    node = next;
  }
  *apList = nullptr;
  return 0;
}

int getFileAttachListSize(tFileAttachList *apList)
{
  int n = 0;
  for (tFileAttachList *node = apList; node != nullptr; node = node->next)
    n++;
  return n;
}

int removeFileAttachListNode(const char *apDisplayName, tFileAttachList **apList)
{
  if (apDisplayName == nullptr || *apDisplayName == '\0' || apList == nullptr || *apList == nullptr)
    return 1;
  tFileAttachList *node = *apList;
  while (node != nullptr && (node->DisplayFilename == nullptr || strcmp(node->DisplayFilename, apDisplayName) != 0))
    node = node->next;
  if (node == nullptr)
    return 2;
  if (node->prev != nullptr)
    node->prev->next = node->next;
  else
    *apList = node->next;
  if (node->next != nullptr)
    node->next->prev = node->prev;
  discardFileAttachListNode(node);
  return 0;
}

tFileAttachList *getSelectedFileAttachListNode(int anIndex, tFileAttachList *apList)
{
  if (anIndex < 0)
    return nullptr;
  tFileAttachList *node = apList;
  for (int i = 0; node != nullptr && i < anIndex; i++)
    node = node->next;
  return node;
}

int isUniqueFileAttach(const char *apDisplayName, tFileAttachList *apList)
{
  if (apDisplayName == nullptr)
    return 0;
  for (tFileAttachList *node = apList; node != nullptr; node = node->next)
    if (node->DisplayFilename != nullptr && strcmp(node->DisplayFilename, apDisplayName) == 0 &&
        (node->FileAttachStatus == eeInDB || node->FileAttachStatus == eeAddPending))
      return 0;
  return 1;
}

int pendingFileAttachExist()
{
  for (tFileAttachList *node = gpFileAttachList; node != nullptr; node = node->next)
    if (node->FileAttachStatus == eeAddPending || node->FileAttachStatus == eeDeletePending)
      return 1;
  return 0;
}

const char *fileAttachNameRefusal(const char *apDisplayName)
{
  return attachment_name_refusal(apDisplayName);
}

int validAttachIssueName(const char *apIssueName)
{
  // A text longer than any issue name is none, and is not worth the
  // number reader's complaint.
  if (apIssueName == nullptr || *apIssueName == '\0' || strlen(apIssueName) >= QN_ISSUENAME_SIZE)
    return 0;
  int num = convert_issue_number(apIssueName);
  if (num <= 0)
    return 0;
  char own[QN_ISSUENAME_SIZE] = "";
  make_issuename_string(own, num, qn_group_name());
  return strcmp(own, apIssueName) == 0 ? 1 : 0;
}

int checkAttachIssueName(const char *apFn, const char *apIssueName)
{
  if (validAttachIssueName(apIssueName))
    return 1;
  eprintf("%s WARNING - specified invalid issue: [%s]\n", apFn, apIssueName != nullptr ? apIssueName : "");
  return 0;
}
