#ifndef ATTACH_STORE_H
#define ATTACH_STORE_H

// Where an issue's attachments live on the server host and the manifest
// that lists them:
//   DOMAIN/GROUP/Attachments                  the group's attachment directory
//   DOMAIN/GROUP/Attachments/ISSUE            one issue's directory
//   .../ISSUE/NAME                            an attachment, byte for byte
//   .../ISSUE/qnAttachManifest                "# Updated [time] by user [user]", "#",
//                                             then "NAME\tUSER\tTIME\t" per attachment
//   .../ISSUE/qnAttachHistory                 one line per applied addition or removal
//   .../ISSUE/qn.SECONDS.NAME                 the backup of a removed attachment
// GROUP is the current group. Existence tests go through the qn layer in
// the client mode; every change goes through the central server.

#include "attach_list.h"

// "qnAttachManifest" and "qnAttachHistory".
const char *getFileAttachManifestFilename();
const char *getFileAttachHistoryFilename();

// 1 when the group's (the issue's) attachment directory exists, else 0 (0
// for a missing or empty issue name).
int issueGroupAttachDirExists();
int issueAttachDirExists(const char *apIssueName);
// 1 when the issue's history can be examined, else 0.
int issueAttachHistExists(const char *apIssueName);

// NEW_DIR of the group's attachment directory: 0, or 1 after the message.
int makeIssueGroupAttachDir();
// The issue's directory (the group's first when it is missing); 0 when made,
// when it exists or for no name; 1 after the message, or for an issue name
// the group does not give.
int makeIssueAttachDir(const char *apIssueName);

// The manifest's text (a new string, or NULL when there is none) when the
// issue's directory exists; nothing is asked for otherwise. Always 0.
int getFileAttachList(const char *apIssueName, char **apText);
// Appends one stored node per attachment line of the text, the nodes and
// their texts in one block (attach_list.h): 0, 1 without a list pointer or
// without the memory for the block (the list is left as it was).
int buildFileAttachList(const char *apText, tFileAttachList **apList);
// Writes the manifest of every stored or pending node, replacing the old
// one: 0, qn_put_db_file's code, or 1 for an empty list or an issue name the
// group does not give.
int storeFileAttachList(tFileAttachList *apList, const char *apIssueName);
// Loads gpFileAttachList, which must be empty, from gaCurrIssueName's
// manifest; a failure shows in the debug output only. 0.
int loadCurrIssueFileAttachList();

#endif
