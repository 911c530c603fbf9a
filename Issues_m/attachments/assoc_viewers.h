#ifndef ASSOC_VIEWERS_H
#define ASSOC_VIEWERS_H

// The user's own associations of file extensions with viewer commands, kept
// in a file of the home directory on this program's host (also in remote
// mode): "<home>/.qnAssocViewers[.<QUARN_USER>]". Loaded once at start-up;
// every change made in the View Attachment panel is written back at once.

#include <cstddef>

enum { QN_ASSOC_TEXT_SIZE = 4096 };

typedef struct {
  char maFileExtension[QN_ASSOC_TEXT_SIZE]; // without the dot; case matters
  char maAssocViewer[QN_ASSOC_TEXT_SIZE];   // the command as the user typed it
  int mnIsDefaultViewer;                    // 1 for an extension "DEFAULT" in the file
} ViewerAssoc_t;

// The loaded associations in file order, then those added since; ended by a
// NULL entry; gnNumViewers entries.
extern ViewerAssoc_t **gaAssocViewerList;
extern int gnNumViewers;

// 0 loaded (also for a missing file or one without associations); 1 the
// file cannot be opened; 2 it cannot be closed.
int loadAssocViewerList();
// Rewrites the whole file through a new file beside it: the header, then one
// line per association (only the header when none is left). 0; 1 failure.
int storeAssocViewerList();
// The first association of the extension whose viewer is longer than one
// character: 0 and the viewer copied (QN_ASSOC_TEXT_SIZE bytes); 1 none.
int lookupAssocViewer(const char *apExt, char *apViewer);
// 0 the list changed (added or replaced); 1 the same viewer already; -1 an
// argument missing or empty.
int updateAssocViewerList(const char *apExt, const char *apViewer);
// 0 the first association of the extension removed; 1 none; -1 no extension.
int removeAssocViewerListEntry(const char *apExt);
// 1 when the extension has an association (or an argument is missing or
// empty), else 0.
int entryIsRedundant(const char *apExt, const char *apViewer);
// The text after the last '.' of the path's last component (QN_ASSOC_TEXT_SIZE bytes): 0;
// 2 no '.'; 1 an argument missing or empty.
int findFileExtension(const char *apPath, char *apExt);
// A new string (free) with the association file's path.
char *getAssocViewerFilename();
// Drops every loaded association.
void clearAssocViewerList();

#endif
