// The last text got of each s-file without keywords (by get -k, or by get -e,
// which never expands them), kept so that the same version is served again
// without CSSC reading the whole weave. A kept text
// names the s-file it came from by its path and by what stat tells of it
// (device, inode, size, modification and change times): CSSC replaces an
// s-file by a new one on every change, so a text whose s-file changed in any
// way is never served. Texts live in QUARN_TMP/QN_TEXT_CACHE, a directory of
// this account that nobody else may write; a text is written whole before it
// takes its name, and its header holds a checksum of its bytes, so that a
// text a crash left torn is never served. A kept text is only a cache: it is
// not flushed to disk, which would make every get and check-out wait for
// the disk for nothing.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "qn_write_whole.h"
#include "vcs_store.h"

namespace {

const char Magic[] = "qn_sccs text 2\n";
// Header lines after the magic line longer than this are no header of ours.
const size_t Max_header = 16 * 1024;
// What CSSC printed for a get is short; longer output is not kept.
const size_t Max_output = 4096;

// The cache directory, made when asked; empty when there is none this
// account alone may write.
std::string cache_dir(bool make)
{
  const char *tmp = getenv("QUARN_TMP");
  if (tmp == nullptr || tmp[0] != '/')
    return "";
  std::string dir = std::string(tmp) + "/QN_TEXT_CACHE";
  if (make && mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST)
    return "";
  struct stat st;
  if (lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid() || (st.st_mode & 022) != 0)
    return "";
  return dir;
}

// The kept text's name for an s-file path (64-bit FNV-1a of the path; the
// header holds the path itself).
std::string entry_name(const std::string &sfile)
{
  uint64_t h = 1469598103934665603ULL;
  for (unsigned char c : sfile) {
    h ^= c;
    h *= 1099511628211ULL;
  }
  char name[32];
  snprintf(name, sizeof name, "%016" PRIx64, h);
  return name;
}

std::string identity(const struct stat &st)
{
  char text[200];
  snprintf(text, sizeof text, "%ju %ju %jd %jd.%09ld %jd.%09ld", static_cast<uintmax_t>(st.st_dev),
           static_cast<uintmax_t>(st.st_ino), static_cast<intmax_t>(st.st_size),
           static_cast<intmax_t>(st.st_mtim.tv_sec), st.st_mtim.tv_nsec, static_cast<intmax_t>(st.st_ctim.tv_sec),
           st.st_ctim.tv_nsec);
  return text;
}

// Only absolute paths without newlines name an s-file in a header.
bool keepable(const std::string &sfile, const std::string &sid)
{
  return !sfile.empty() && sfile[0] == '/' && sfile.find('\n') == std::string::npos && !sid.empty() &&
         sid.find('\n') == std::string::npos;
}

// A checksum of a text, the same however the text is cut into pieces: the
// FNV-1a step over its eight-byte words, then over the bytes after the
// last whole word.
class text_sum {
 public:
  void add(const char *p, size_t n)
  {
    while (n > 0) {
      const size_t take = std::min(n, sizeof word_ - held_);
      memcpy(word_ + held_, p, take);
      held_ += take;
      p += take;
      n -= take;
      if (held_ == sizeof word_) {
        uint64_t w;
        memcpy(&w, word_, sizeof w);
        h_ = (h_ ^ w) * Prime;
        held_ = 0;
      }
    }
  }
  std::string text() const
  {
    uint64_t h = h_;
    for (size_t i = 0; i < held_; i++)
      h = (h ^ static_cast<unsigned char>(word_[i])) * Prime;
    char out[20];
    snprintf(out, sizeof out, "%016" PRIx64, h);
    return out;
  }

 private:
  static constexpr uint64_t Prime = 1099511628211ULL;
  uint64_t h_ = 1469598103934665603ULL;
  char word_[8] = {};
  size_t held_ = 0;
};

// Copies length bytes from offset from of in to the end of out, adding them
// to the sum.
bool copy_bytes(int in, off_t from, int out, off_t length, text_sum *sum)
{
  off_t at = from;
  char buf[65536];
  while (length > 0) {
    ssize_t n = pread(in, buf, static_cast<size_t>(std::min<off_t>(length, sizeof buf)), at);
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0 || !qn_write_whole(out, buf, static_cast<size_t>(n)))
      return false;
    sum->add(buf, static_cast<size_t>(n));
    at += n;
    length -= n;
  }
  return true;
}

// The header of a kept text: what it was kept for and where its text begins.
struct header {
  std::string sfile, sid, id, kind, sum, output;
  mode_t mode = 0;
  off_t body = 0, length = 0;
};

// Reads the header at the start of fd; false when it is none of ours.
bool read_header(int fd, off_t file_size, header *h)
{
  std::string text(Max_header + Max_output + sizeof Magic, '\0');
  ssize_t n = pread(fd, text.data(), text.size(), 0);
  if (n <= 0)
    return false;
  text.resize(static_cast<size_t>(n));
  if (text.compare(0, sizeof Magic - 1, Magic) != 0)
    return false;
  size_t at = sizeof Magic - 1;
  std::string lines[8];
  for (std::string &line : lines) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos || end - at > Max_header)
      return false;
    line = text.substr(at, end - at);
    at = end + 1;
  }
  char *end = nullptr;
  unsigned long mode = strtoul(lines[3].c_str(), &end, 8);
  if (end == lines[3].c_str() || *end != '\0' || mode > 07777)
    return false;
  unsigned long long length = strtoull(lines[4].c_str(), &end, 10);
  if (end == lines[4].c_str() || *end != '\0')
    return false;
  unsigned long out_len = strtoul(lines[7].c_str(), &end, 10);
  if (end == lines[7].c_str() || *end != '\0' || out_len > Max_output || at + out_len > text.size())
    return false;
  h->kind = lines[5];
  h->sum = lines[6];
  h->sfile = lines[0];
  h->sid = lines[1];
  h->id = lines[2];
  h->mode = static_cast<mode_t>(mode);
  h->output = text.substr(at, out_len);
  h->body = static_cast<off_t>(at + out_len);
  h->length = file_size - h->body;
  return h->length >= 0 && static_cast<unsigned long long>(h->length) == length;
}

} // namespace

std::string text_from_edit(const pending_edit &e)
{
  return "edit " + e.got + " " + e.made + " " + e.user;
}

bool text_cache_serve(const store_file &f, const std::string &sid, const std::string &dest, const std::string &kind)
{
  const std::string sfile = f.s_file();
  if (!keepable(sfile, sid) || kind.find('\n') != std::string::npos)
    return false;
  const std::string dir = cache_dir(false);
  if (dir.empty())
    return false;
  unique_fd in(open((dir + "/" + entry_name(sfile)).c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  if (in.fd < 0)
    return false;
  struct stat kept, now;
  if (fstat(in.fd, &kept) != 0 || !S_ISREG(kept.st_mode) || kept.st_uid != geteuid() || (kept.st_mode & 022) != 0)
    return false;
  header h;
  if (!read_header(in.fd, kept.st_size, &h) || h.sfile != sfile || h.sid != sid || h.kind != kind)
    return false;
  if (stat(sfile.c_str(), &now) != 0 || identity(now) != h.id)
    return false;
  unique_fd out(open(dest.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
  if (out.fd < 0)
    return false;
  text_sum sum;
  bool ok = copy_bytes(in.fd, h.body, out.fd, h.length, &sum) && sum.text() == h.sum && fchmod(out.fd, h.mode) == 0;
  ok = out.release_close() == 0 && ok;
  if (!ok) {
    unlink(dest.c_str());
    return false;
  }
  fwrite(h.output.data(), 1, h.output.size(), stdout);
  fflush(stdout);
  return true;
}

void text_cache_keep(const store_file &f, const struct stat &before, const std::string &sid, const std::string &dest,
                     const std::string &output, const std::string &kind)
{
  const std::string sfile = f.s_file();
  if (!keepable(sfile, sid) || kind.find('\n') != std::string::npos || output.size() > Max_output)
    return;
  struct stat now, text;
  // The text is the s-file's only when no change came between.
  if (stat(sfile.c_str(), &now) != 0 || identity(now) != identity(before))
    return;
  const std::string dir = cache_dir(true);
  if (dir.empty())
    return;
  unique_fd in(open(dest.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  if (in.fd < 0 || fstat(in.fd, &text) != 0 || !S_ISREG(text.st_mode))
    return;
  const std::string name = dir + "/" + entry_name(sfile);
  const std::string tmp = name + ".new." + std::to_string(getpid());
  unique_fd out(open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (out.fd < 0)
    return;
  char mode[16];
  snprintf(mode, sizeof mode, "%o", static_cast<unsigned>(text.st_mode & 07777));
  // The sum's place is held by as many zeros and written once the text is
  // copied.
  const std::string before_sum = std::string(Magic) + sfile + "\n" + sid + "\n" + identity(now) + "\n" + mode +
                                 "\n" + std::to_string(text.st_size) + "\n" + kind + "\n";
  const std::string head =
      before_sum + std::string(16, '0') + "\n" + std::to_string(output.size()) + "\n" + output;
  text_sum sum;
  bool ok = qn_write_whole(out.fd, head.data(), head.size()) && copy_bytes(in.fd, 0, out.fd, text.st_size, &sum);
  const std::string sum_text = sum.text();
  ok = ok && pwrite(out.fd, sum_text.data(), sum_text.size(), static_cast<off_t>(before_sum.size())) ==
                 static_cast<ssize_t>(sum_text.size());
  ok = out.release_close() == 0 && ok;
  if (!ok || rename(tmp.c_str(), name.c_str()) != 0)
    unlink(tmp.c_str());
}
