#ifndef ATTACH_LIST_H
#define ATTACH_LIST_H

// The attachment list of the one issue the File Attachments panel serves:
// a doubly linked list of nodes, each an attachment that is stored, or an
// addition or removal still pending until the issue is submitted. Also the
// checks that keep an issue name and an attachment's name from leading a
// server path astray.

#include <cstddef>
#include <ctime>

// Node states.
enum {
  eeUninitialized = 0, // a cleared node
  eeInDB = 1,          // stored on the server and listed in the manifest
  eeAddPending = 2,    // added in the panel, still only on the GUI's host
  eeDeletePending = 3, // removal asked for, still stored
  eeDeleted = 4,       // removal applied; kept until the list is released
};

// One attachment. The node owns its five texts. Nodes read from a manifest
// are made together in one block with their texts (see
// shareFileAttachBlock): change a text only through setFileAttachNodeText
// and release a node only through the list operations below.
typedef struct tFileAttachList {
  char *DisplayFilename; // the attachment's name, also its file name on the server
  char *Username;        // who added it (stored, pending addition) or asked for its removal
  char *TimestampStr;    // "%Y/%m/%d,%H:%M:%S" server time, or "**Add Pending**"
  time_t ServerTimestamp; // server time of the operation this GUI applied last; 0 otherwise
  char *LocalFilename;   // an addition's source path on the GUI's host
  char *RemoveFilename;  // the backup's path on the server host after a removal
  int FileAttachStatus;  // one of the states above
  struct tFileAttachList *next;
  struct tFileAttachList *prev;
} tFileAttachList;

// Size of gaCurrIssueName and of the path buffers of the attachment units.
#define QN_ATTACH_PATH_SIZE 4096

// The list of the issue the panel serves (NULL: empty), that issue's name
// ("UnknownIssueName" until one is set) and the status of its form.
extern tFileAttachList *gpFileAttachList;
extern char gaCurrIssueName[QN_ATTACH_PATH_SIZE];
extern int gnCurrIssueIsLocked;

// ---- list operations (0 for success unless said otherwise)

// Releases the node's texts and clears every field; nothing for NULL.
void initializeFileAttachNode(tFileAttachList *apNode);
// Appends the node at the end of *apList: 0, 1 for a NULL node.
int insertFileAttachListNode(tFileAttachList *apNode, tFileAttachList **apList);
// Releases the node's texts (not the node): 0.
int freeFileAttachListNode(tFileAttachList *apNode);
// Releases the node's texts and the node itself, which must be unlinked.
void discardFileAttachListNode(tFileAttachList *apNode);
// Replaces a text of a node (*apSlot, one of its five) by a copy of the
// text, or by none for NULL.
void setFileAttachNodeText(char **apSlot, const char *apText);
// Hands a malloc'd block, in which anCount nodes and texts of nodes lie, to
// the list: each of them is released as a share of the block, and the
// block is freed with the last. A block of no share is freed at once.
void shareFileAttachBlock(void *apBlock, size_t anSize, size_t anCount);
// Releases every node; the list becomes empty: 0.
int freeFileAttachList(tFileAttachList **apList);
// The number of nodes.
int getFileAttachListSize(tFileAttachList *apList);
// Unlinks and releases the first node of that name: 0 removed, 1 no name
// or an empty list, 2 no such node.
int removeFileAttachListNode(const char *apDisplayName, tFileAttachList **apList);
// The node at the 0-based index, NULL when the index is negative or past
// the end of the list.
tFileAttachList *getSelectedFileAttachListNode(int anIndex, tFileAttachList *apList);
// 0 when a node of that name is stored or pending addition (or no name is
// given), else 1: a name pending removal is free again.
int isUniqueFileAttach(const char *apDisplayName, tFileAttachList *apList);
// 1 when a node of gpFileAttachList is pending addition or removal.
int pendingFileAttachExist();

// ---- names that become paths

// Why the attachment name cannot be a file name in an issue's attachment
// directory or in a work directory, or NULL when it can: the rule the
// central server applies too (attachment_names.h).
const char *fileAttachNameRefusal(const char *apDisplayName);
// 1 when the name is the current group's own name for its issue number, the
// only names that reach the server as issue names; the placeholders
// "UnknownIssueName" and "Under Construction" are not.
int validAttachIssueName(const char *apIssueName);
// The check of a changing operation: 1 valid, else 0 after
// "<fn> WARNING - specified invalid issue: [<name>]" on the error output.
int checkAttachIssueName(const char *apFn, const char *apIssueName);

#endif
