#ifndef PENDING_ATTACH_H
#define PENDING_ATTACH_H

// Pending attachment changes of gpFileAttachList, carried out around an
// issue's submission. The issue window's submission calls, for the issue it
// submits:
//   peformBeforeScriptPrep(name)  before it hands the issue to its agent:
//       writes in QUARN_TMP the change log "<issue>_AttachChngLog_<pid>"
//       (REMOVE lines, then "ADD   " lines) and the transfer log
//       "<issue>_AttachXferLog_<pid>" that names it and, when the group's
//       copyFileAttachForIssuesBeforeScripts option is TRUE, a copy
//       "<pid>_<name>" of every pending addition; the Issues agent keeps
//       them for the scripts of the modification and removes them after;
//   processPendingFileAttach()    after the agent reported success: applies
//       the removals, then the additions, on the server, appends them to the
//       history, rewrites the manifest and releases the list.
// Both return at once when nothing is pending (a new issue never has
// anything pending); the callers use the results only for debug output.
// Messages go to the error output, each beginning with its function's name.

#include "attach_list.h"

// The paths the transfer log names, collected during one preparation: a
// NULL-terminated array and its number of entries.
extern char **gaKidFileXferList;
extern int gnNumKidFileXfer;

// 0 done or nothing pending; 1 the change log or the transfer log cannot be
// written; 2 no issue name, or one the group does not give; 3 the name is
// not gaCurrIssueName.
int peformBeforeScriptPrep(const char *apIssueName);
// 0 done or nothing pending; 7 not a single change applied; 8 no temporary
// name; 1 the old history cannot be fetched or the manifest cannot be
// written; 3 and 4 the temporary history cannot be made or closed; 6 the
// history cannot be stored. Only the changes that were applied are marked
// and logged, and the manifest lists exactly what is stored; a change that
// failed is reported.
int processPendingFileAttach();

// One pending removal of gaCurrIssueName: 0 applied (the state stays until
// processPendingFileAttach marks it); 1 no node or not pending removal; 2 no
// usable name; 9 invalid issue name; 8 the attachment is missing; 7 the
// backup rename failed; 6 the removal failed.
int deletePendingFileAttach(tFileAttachList *apNode);
// One pending addition: 0 stored (seen on the server with the size sent);
// 1 no node or not pending addition; 2 no local or usable name; 7 invalid
// issue name; 9 the issue's directory cannot be made; 4 the local file
// cannot be examined; 8 the upload failed.
int addPendingFileAttach(tFileAttachList *apNode);
// The copy of a pending addition for the before-script, listed for the
// agent: 0; 1, 2, 7, 4 and 8 as for addPendingFileAttach.
int copyPendingFileAttach(tFileAttachList *apNode);

// The change log of the pending changes, listed first: 0 written, 1 cannot
// be opened, 2 cannot be closed.
int buildChangeLog(const char *apIssueName);
// Writes the transfer log and empties the list: 0, 1 cannot be opened or
// closed.
int logKidAttachXfers();

// The group's options: 1 make a backup of a removed attachment (also for an
// unknown value or no option), 0 not; 1 copy pending additions for the
// before-script, 0 not (also for an unknown value or no option).
int makeBackupWhenRemovingAttach();
int copyFileAttachForIssuesBeforeScripts();

// A name for a file of this program's own host: the directory of
// getLocalTmpDirname, the prefix (may be NULL), then "<pid>_<server
// seconds>"; the buffer holds QN_ATTACH_PATH_SIZE bytes. 0; 1 no buffer;
// 2 no directory.
int genLocalTmpFilename(char *apName, const char *apPrefix);
// QUARN_LOCAL_TMP when set and not empty, else the directory of a name
// qn_tempnam gives in the client mode, ending with '/': 0; 1 no buffer;
// 3 no name (or one too long for the buffer).
int getLocalTmpDirname(char *apDir);

#endif
