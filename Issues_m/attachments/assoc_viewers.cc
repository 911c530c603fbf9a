// The association file: its path, its reader, its writer and the list's
// operations.

#include "assoc_viewers.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "qn_diag.h"
#include "qn_dirs.h"
#include "qn_info_file.h"
#include "qn_server_time.h"
#include "qn_time.h"
#include "qn_write_whole.h"

// The array and its entries come from realloc and calloc, so they must be released with free. NULL
// while nothing is loaded.
ViewerAssoc_t **gaAssocViewerList = nullptr;
int gnNumViewers = 0;

namespace {

const char Open_error[] = "%s ERROR opening assoc viewer file [%s]";
const char Close_error[] = "%s ERROR closing assoc viewer file [%s]";

// True for NULL as well as for "", so callers can pass getenv results and unchecked arguments
// straight in.
bool empty(const char *s)
{
  return s == nullptr || *s == '\0';
}

// The target must have QN_ASSOC_TEXT_SIZE bytes; a longer text is cut to 4095 characters and still
// ends in a NUL.
void copy_text(char *to, const char *from)
{
  snprintf(to, QN_ASSOC_TEXT_SIZE, "%s", from);
}

// One line of the file, without its end. False at the end of the file. A
// line longer than the reader takes (4095 bytes) is read to its end and
// marked too long, so that its tail is never taken for a line of its own.
bool read_line(FILE *fp, std::string &line, bool &too_long)
{
  line.clear();
  too_long = false;
  int c;
  // Tells a blank line from the end of the file: a lone newline returns true with an empty line,
  // and a last line without a newline is still delivered.
  bool any = false;
  while ((c = fgetc(fp)) != EOF) {
    any = true;
    if (c == '\n')
      break;
    if (line.size() < QN_ASSOC_TEXT_SIZE - 1)
      line.push_back(static_cast<char>(c));
    else
      too_long = true;
  }
  if (!line.empty() && line.back() == '\r')
    line.pop_back(); // a file written with CR LF ends
  return any;
}

// The extension and the viewer of a line by the reading rules; false for a
// line that holds no association.
bool parse_line(const std::string &line, bool too_long, std::string &ext, std::string &viewer)
{
  if (too_long || line.empty() || line[0] == '#')
    return false;
  // Leading tabs are skipped, and the next tab ends the extension. Everything after that one tab
  // is the viewer, blanks and further tabs included: "pdf", tab, "xpdf -z 100" gives "pdf" and
  // "xpdf -z 100".
  size_t start = line.find_first_not_of('\t');
  if (start == std::string::npos)
    return false;
  size_t tab = line.find('\t', start);
  if (tab == std::string::npos)
    return false;
  ext = line.substr(start, tab - start);
  viewer = line.substr(tab + 1);
  return !ext.empty() && !viewer.empty() && ext.size() < QN_ASSOC_TEXT_SIZE &&
         viewer.size() < QN_ASSOC_TEXT_SIZE;
}

// Index of the first match, or -1. The comparison is case-sensitive, and an entry whose viewer has
// fewer than two characters is passed over, so during a load such an entry does not block a later
// line for the same extension.
int find_index(const char *apExt)
{
  for (int i = 0; i < gnNumViewers; i++)
    if (strcmp(gaAssocViewerList[i]->maFileExtension, apExt) == 0 && strlen(gaAssocViewerList[i]->maAssocViewer) > 1)
      return i;
  return -1;
}

bool grow_to(int count)
{
  // One slot more than count, for the closing NULL entry. The result goes into a separate variable
  // because a failed realloc returns NULL and leaves the old array allocated.
  auto **grown =
      static_cast<ViewerAssoc_t **>(realloc(gaAssocViewerList, sizeof(ViewerAssoc_t *) * (static_cast<size_t>(count) + 1)));
  if (grown == nullptr)
    return false;
  gaAssocViewerList = grown;
  return true;
}

// Returns nothing when memory runs out; the count then stays as it was, which is how
// updateAssocViewerList notices the failure.
void append(const std::string &ext, const std::string &viewer)
{
  if (!grow_to(gnNumViewers + 1))
    return;
  auto *a = static_cast<ViewerAssoc_t *>(calloc(1, sizeof(ViewerAssoc_t)));
  if (a == nullptr)
    return;
  copy_text(a->maFileExtension, ext.c_str());
  copy_text(a->maAssocViewer, viewer.c_str());
  a->mnIsDefaultViewer = ext == "DEFAULT" ? 1 : 0;
  // The count goes up only once the entry is complete, and the NULL is then written into the extra
  // slot that grow_to reserved.
  gaAssocViewerList[gnNumViewers++] = a;
  gaAssocViewerList[gnNumViewers] = nullptr;
}

} // namespace

char *getAssocViewerFilename()
{
  char buf[2 * QN_ASSOC_TEXT_SIZE];
  snprintf(buf, sizeof buf, "%s%s.qnAssocViewers", quarn_local_home(), "/");
  std::string path = buf;
  // With QUARN_USER set to "ann" the file name ends in ".qnAssocViewers.ann"; unset or empty, it
  // has no suffix.
  const char *user = getenv("QUARN_USER");
  if (!empty(user))
    path += std::string(".") + user;
  return strdup(path.c_str());
}

void clearAssocViewerList()
{
  for (int i = 0; i < gnNumViewers; i++)
    free(gaAssocViewerList[i]);
  free(gaAssocViewerList);
  // Back to NULL, so that the next realloc in grow_to starts a new array instead of touching the
  // freed one.
  gaAssocViewerList = nullptr;
  gnNumViewers = 0;
}

int loadAssocViewerList()
{
  const char *fn = "loadAssocViewerList():";
  clearAssocViewerList();
  char *path = getAssocViewerFilename();
  struct stat st;
  // Checked before opening so that a missing file counts as an empty list, without an error
  // message.
  if (stat(path, &st) != 0) {
    free(path);
    return 0;
  }
  FILE *fp = fopen(path, "r");
  if (fp == nullptr) {
    eprintf(Open_error, fn, path);
    eprintf("\n");
    free(path);
    return 1;
  }
  std::string line, ext, viewer;
  bool too_long = false;
  while (read_line(fp, line, too_long)) {
    if (!parse_line(line, too_long, ext, viewer))
      continue;
    // The first line for an extension wins; later ones are only noted in the debug output.
    if (find_index(ext.c_str()) >= 0) {
      dprintf("%s INFO An association has already been made for [%s] files; Ignoring new viewer [%s]\n", fn,
              ext.c_str(), viewer.c_str());
      continue;
    }
    append(ext, viewer);
  }
  int rc = 0;
  if (fclose(fp) != 0) {
    eprintf(Close_error, fn, path);
    eprintf("\n");
    // The associations read so far stay loaded although the result is 2.
    rc = 2;
  }
  free(path);
  return rc;
}

int storeAssocViewerList()
{
  const char *fn = "storeAssocViewerList():";
  char *path = getAssocViewerFilename();
  time_t now = 0;
  // The host's own clock stands in when the server time cannot be had.
  if (qn_get_server_time(&now) != 0)
    now = time(nullptr);
  char *stamp = qn_fmt_time(now, "%Y/%m/%d,%H:%M:%S");
  const char *user = getenv("USER");
  std::string text;
  // Room for two texts of up to 4095 characters with the tab, newline and NUL, so an association
  // line is never cut.
  char buf[3 * QN_ASSOC_TEXT_SIZE];
  snprintf(buf, sizeof buf, "# FILE: %s\n", path);
  text += buf;
  snprintf(buf, sizeof buf, "# Updated [%s] by user [%s]\n", stamp != nullptr ? stamp : "",
           empty(user) ? "Unknown" : user);
  text += buf;
  free(stamp);
  text += "#\n# ------------------------------\n#\n# Required format:\n"
          "# <file extension> <TAB> <Viewer executable or command>\n#\n# ------------------------------\n#\n";
  for (int i = 0; i < gnNumViewers; i++) {
    snprintf(buf, sizeof buf, "%s\t%s\n", gaAssocViewerList[i]->maFileExtension, gaAssocViewerList[i]->maAssocViewer);
    text += buf;
  }

  // A new file beside the old one, renamed over it only when whole: a
  // failure keeps the associations stored before.
  std::string target = path, tmp;
  int fd = -1;
  // O_EXCL refuses a name that already exists, so each attempt asks for another name, up to 100.
  // An error other than EEXIST ends the loop at once, as a new name would not help.
  for (int attempt = 0; attempt < 100 && fd < 0; attempt++) {
    tmp = qn_replace_temp_name(target, attempt);
    fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0 && errno != EEXIST)
      break;
  }
  if (fd < 0) {
    eprintf(Open_error, fn, path);
    eprintf("\n");
    free(path);
    return 1;
  }
  bool ok = qn_write_whole(fd, text);
  // fsync comes before the rename, so the new content is flushed before it takes over the old
  // name. It stands left of ok so that it runs even after a failed write.
  ok = fsync(fd) == 0 && ok;
  // close is tested first so that the descriptor is released whatever happened before; the rename
  // is reached only if the write, the fsync and the close all succeeded.
  if (close(fd) != 0 || !ok || rename(tmp.c_str(), target.c_str()) != 0) {
    unlink(tmp.c_str());
    eprintf(Close_error, fn, path);
    eprintf("\n");
    free(path);
    return 1;
  }
  free(path);
  return 0;
}

int lookupAssocViewer(const char *apExt, char *apViewer)
{
  if (empty(apExt))
    return 1;
  int i = find_index(apExt);
  if (i < 0)
    return 1;
  // A NULL buffer is allowed and turns the call into a plain test for an association.
  if (apViewer != nullptr)
    copy_text(apViewer, gaAssocViewerList[i]->maAssocViewer);
  return 0;
}

int updateAssocViewerList(const char *apExt, const char *apViewer)
{
  if (empty(apExt) || empty(apViewer))
    return -1;
  int i = find_index(apExt);
  if (i < 0) {
    // Comparing the count before and after is the only way to see whether append worked; 1 here
    // means that memory ran out.
    int before = gnNumViewers;
    append(apExt, apViewer);
    return gnNumViewers > before ? 0 : 1;
  }
  if (strcmp(gaAssocViewerList[i]->maAssocViewer, apViewer) == 0)
    return 1;
  // Replaces the text within the entry, so its place in the list and in the stored file stays the
  // same.
  copy_text(gaAssocViewerList[i]->maAssocViewer, apViewer);
  return 0;
}

int removeAssocViewerListEntry(const char *apExt)
{
  if (empty(apExt))
    return -1;
  int i = find_index(apExt);
  if (i < 0)
    return 1;
  free(gaAssocViewerList[i]);
  // Runs up to the old count so that the closing NULL moves down too. With 3 entries and i = 1,
  // slot 2 moves to 1 and the NULL from 3 to 2.
  for (int j = i; j < gnNumViewers; j++)
    gaAssocViewerList[j] = gaAssocViewerList[j + 1];
  gnNumViewers--;
  if (gnNumViewers == 0) {
    free(gaAssocViewerList);
    gaAssocViewerList = nullptr;
  } else {
    grow_to(gnNumViewers); // shrinking; the old array stays valid if refused
  }
  return 0;
}

// The viewer is only checked for being present; an extension that already has a different viewer
// also gives 1.
int entryIsRedundant(const char *apExt, const char *apViewer)
{
  if (empty(apExt) || empty(apViewer))
    return 1;
  return find_index(apExt) >= 0 ? 1 : 0;
}

int findFileExtension(const char *apPath, char *apExt)
{
  if (empty(apPath) || apExt == nullptr)
    return 1;
  // Only the file's own name counts: a dot in a directory name (a
  // temporary directory's "tmp.XXXX") would give an "extension" holding a
  // '/', which no association can mean.
  const char *slash = strrchr(apPath, '/');
  const char *dot = strrchr(slash != nullptr ? slash + 1 : apPath, '.');
  if (dot == nullptr)
    return 2;
  // "a.tar.gz" gives "gz", ".profile" gives "profile", and a name ending in a dot gives an empty
  // extension with result 0.
  copy_text(apExt, dot + 1);
  return 0;
}
