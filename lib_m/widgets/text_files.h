#ifndef TEXT_FILES_H
#define TEXT_FILES_H

// Reading a file into a text widget at a position, in a given client mode:
// insert_file's steps, shared with the quarn_cmd action, which reads its
// command's output where the command ran.

#include <Xm/Xm.h>

// The bytes inserted (0 when nothing was).
long insert_file_in_mode(Widget w, XmTextPosition position, const char *file, int mode);

#endif
