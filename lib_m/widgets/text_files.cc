// Files into text widgets, through the qn file layer.
#include "text_files.h"

#include <Xm/Text.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "qn_client_mode.h"
#include "qn_diag.h"
#include "qn_file.h"
#include "win_toolbox.h"

namespace {

// Reads a file through the qn file layer and puts its text into a text widget, either in place of
// the contents or at a position. load_file and insert_file_in_mode both get a malloc'ed buffer
// from read_whole, act on its result code and free the buffer. LayerFile closes the file on each
// way out of read_whole, in the mode it was opened with. The remaining functions only choose the
// mode: local for insert_file, the current client mode for QnTextLoadFile.
struct LayerFile {
  FILE *fp;
  int mode;
  ~LayerFile()
  {
    if (fp != nullptr)
      qn_fclose(fp, mode);
  }
};

// The whole file: 1 read (bytes in *text, *size of them), 0 nothing read,
// -1 not opened, -2 no memory. *text is malloc'ed and ends with a NUL.
int read_whole(const char *file, int mode, char **text, long *size)
{
  *text = nullptr;
  *size = 0;
  LayerFile f{file != nullptr ? qn_fopen(file, "r", mode) : nullptr, mode};
  if (f.fp == nullptr)
    return -1;
  struct qn_stat st {};
  // A failed stat counts as size 0, which ends as nothing read.
  long want = qn_stat(file, &st, mode) == 0 && st.st_size > 0 ? st.st_size : 0;
  char *buffer = static_cast<char *>(malloc(static_cast<size_t>(want) + 1));
  if (buffer == nullptr)
    return -2;
  size_t got = want > 0 ? qn_fread(buffer, 1, static_cast<size_t>(want), f.fp, mode) : 0;
  if (got == 0) {
    free(buffer);
    return 0;
  }
  // The read may give fewer bytes than the stat promised, so the NUL goes after the bytes that
  // arrived: 10 wanted and 7 read puts it at index 7.
  buffer[got] = '\0';
  *text = buffer;
  *size = static_cast<long>(got);
  return 1;
}

} // namespace

void load_file(Widget w, const char *file, int mode)
{
  char *text = nullptr;
  long size = 0;
  switch (read_whole(file, mode, &text, &size)) {
  case -1:
    eprintf("Unable to open text %s \n", file != nullptr ? file : "");
    break;
  case -2:
    eprintf("Unable to XtMalloc() in load_file().\n");
    break;
  default:
    break;
  }
  // This runs after a failure too, so the widget ends up empty rather than still showing an
  // earlier file.
  XmTextSetString(w, const_cast<char *>(text != nullptr ? text : ""));
  free(text);
}

long insert_file_in_mode(Widget w, XmTextPosition position, const char *file, int mode)
{
  char *text = nullptr;
  long size = 0;
  switch (read_whole(file, mode, &text, &size)) {
  case -1:
    printf("Unable to open text %s \n", file != nullptr ? file : "");
    return 0;
  case -2:
    eprintf("Unable to XtMalloc() in insert_file().\n");
    return 0;
  case 0:
    // read_whole hands out no buffer with this result, so there is nothing to free, and the text
    // and cursor stay as they were.
    return 0;
  default:
    break;
  }
  XmTextInsert(w, position, text);
  XmTextSetInsertionPosition(w, position + static_cast<XmTextPosition>(size));
  free(text);
  return size;
}

void insert_file(Widget w, XmTextPosition position, const char *file)
{
  insert_file_in_mode(w, position, file, QN_MODE_LOCAL);
}

void QnTextLoadFile(Widget w, const char *file)
{
  load_file(w, file, get_client_mode());
}

void QnTextReloadFile(Widget w, const char *file)
{
  QnTextLoadFile(w, file);
}
