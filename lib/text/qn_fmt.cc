// The text formatter: a file, standard input or a memory text reflowed to
// standard output, back into the file, or into a new text.
#include "qn_fmt.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "qn_client_mode.h"
#include "qn_diag.h"
#include "qn_file.h"
#include "qn_futil.h"
#include "reflow.h"
#include "work_file.h"

namespace {

// Reflows text at a given width and delivers it to standard output, back into the file or as a new
// heap string. qn_fmt checks its arguments and picks the file or the memory path; both push the
// text through a Reflow that appends finished lines to a string, which is then written out. Text
// not meant for standard output passes through a WorkFile, whose destructor removes it on early
// returns, so a failure before the rename leaves the source alone.
const char Fn[] = "qn_fmt()";

// Reads and writes go in blocks of this size.
constexpr size_t Block = 1 << 20;

// Closes only what was opened by name, in the mode it was opened with; standard input stays open
// for the process.
struct Source {
  FILE *fp = nullptr;
  bool named = false;
  int mode = QN_MODE_LOCAL;
  ~Source()
  {
    if (named && fp != nullptr)
      qn_fclose(fp, mode);
  }
};

// The string is emptied even after a failed write, so the caller's block buffer cannot pile up.
bool write_stdout(std::string &out)
{
  bool ok = out.empty() || fwrite(out.data(), 1, out.size(), stdout) == out.size();
  out.clear();
  return ok;
}

// Returns NULL on every path, success included; failures show only as messages.
char *fmt_file(const char *name, int l_width, int t_width, int output_to)
{
  int mode = get_client_mode();
  bool to_stdout = output_to == QN_FMT_STDOUT;
  Source in;
  if (*name == '\0') {
    // Standard input cannot be replaced: its text would be lost.
    if (!to_stdout) {
      eprintf("%s: Standard input can only be reflowed to standard output, not to [%d].\n", Fn, output_to);
      return nullptr;
    }
    in.fp = stdin;
  } else {
    in.named = true;
    in.mode = mode;
    in.fp = qn_fopen(name, "r", mode);
    if (in.fp == nullptr) {
      eprintf("%s: Unable to open [%s] for read.\n", Fn, name);
      return nullptr;
    }
  }

  WorkFile work(mode);
  if (!to_stdout && !work.create(dir_of(name))) {
    eprintf("%s: Unable to open [%s] for write.\n", Fn, work.path().c_str());
    return nullptr;
  }

  std::string out;
  out.reserve(Block + Block / 4);
  // Reflow keeps its line state between calls, so a line that straddles two blocks is filled as
  // one.
  Reflow reflow(l_width, t_width, true, out);
  std::vector<char> buf(Block);
  bool write_ok = true;
  auto drain = [&] {
    if (to_stdout)
      write_ok = write_stdout(out) && write_ok;
    else
      work.write(out);
    out.clear();
  };
  for (;;) {
    size_t n = in.named ? qn_fread(buf.data(), 1, buf.size(), in.fp, mode) : fread(buf.data(), 1, buf.size(), in.fp);
    if (n == 0)
      break;
    reflow.feed(buf.data(), n);
    if (out.size() >= Block)
      drain();
  }
  reflow.finish();
  drain();
  // A count of 0 ends the loop for a read error as well as for the end of the file. This test must
  // come before the replace, or a partly read file would overwrite the whole one.
  if (ferror(in.fp) != 0) {
    eprintf("%s: Unable to read [%s]%s.\n", Fn, in.named ? name : "standard input",
            to_stdout ? "" : "; it is left as it was");
    return nullptr;
  }
  if (to_stdout) {
    if (fflush(stdout) != 0 || !write_ok)
      eprintf("%s: Unable to write to standard output.\n", Fn);
    return nullptr;
  }
  if (!work.close()) {
    eprintf("%s: Unable to write [%s]; [%s] is left as it was.\n", Fn, work.path().c_str(), name);
    return nullptr;
  }
  int r = work.replace(name);
  if (r != 0) {
    cprintf("%s: qn_rename() - returned %d\n", Fn, r);
    eprintf("%s: Unable to replace [%s]; it is left as it was.\n", Fn, name);
  }
  return nullptr;
}

char *fmt_memory(const char *text, int l_width, int t_width, int output_to)
{
  std::string out;
  Reflow reflow(l_width, t_width, true, out);
  reflow.feed(text, strlen(text));
  reflow.finish();
  if (output_to == QN_FMT_STDOUT) {
    if (!write_stdout(out) || fflush(stdout) != 0)
      eprintf("%s: Unable to write to standard output.\n", Fn);
    return nullptr;
  }

  // The process's own temporary directory; the text never leaves this host.
  const char *tmp = getenv("QUARN_TMP");
  WorkFile work(QN_MODE_LOCAL);
  if (!work.create(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp")) {
    eprintf("%s: Unable to open [%s] for write.\n", Fn, work.path().c_str());
    return nullptr;
  }
  work.write(out);
  // Stays NULL when close fails and the read is skipped, which free accepts.
  char *result = nullptr;
  // Read back at once and removed: it need not reach the disk.
  if (!work.close(false) || qn_file_read(work.path().c_str(), &result, 0, QN_MODE_LOCAL) != 0) {
    free(result);
    eprintf("%s: Unable to format from memory.\n", Fn);
    return nullptr;
  }
  // An empty text reads back as no text.
  return result;
}

} // namespace

char *qn_fmt(const char *filename, int l_width, int t_width, int output_to, int type)
{
  if (type != QN_FMT_FILE && type != QN_FMT_MEMORY) {
    eprintf("%s: Unexpected format type [%d].\n", Fn, type);
    return nullptr;
  }
  // A width of 0 passes here, and Reflow turns it into 80 columns or tabs of 8.
  if (l_width < 0 || t_width < 0) {
    eprintf("%s: Invalid %s width [%d].\n", Fn, l_width < 0 ? "line" : "tab", l_width < 0 ? l_width : t_width);
    return nullptr;
  }
  // Without a name, the file kind reads standard input and the memory kind formats an empty text.
  const char *source = filename != nullptr ? filename : "";
  if (type == QN_FMT_FILE)
    return fmt_file(source, l_width, t_width, output_to);
  return fmt_memory(source, l_width, t_width, output_to);
}
