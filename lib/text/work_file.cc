// Working files of the text formatters.
#include "work_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "qn_file.h"

namespace {

// Names tried before giving up: enough to pass over leftovers of earlier
// processes with the same id.
constexpr int Name_attempts = 100;

// Exclusive, private, and never through a link.
FILE *create_exclusive(const std::string &path, int mode)
{
  if (mode == QN_MODE_REMOTE) {
    FILE *fp = qn_fopen(path.c_str(), "wx", mode);
    if (fp != nullptr)
      qn_chmod(path.c_str(), 0600, mode);
    return fp;
  }
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0)
    return nullptr;
  FILE *fp = fdopen(fd, "w");
  if (fp == nullptr) {
    ::close(fd);
    unlink(path.c_str());
  }
  return fp;
}

bool name_taken(const std::string &path, int mode)
{
  if (mode == QN_MODE_REMOTE) {
    struct qn_stat st;
    return qn_stat(path.c_str(), &st, mode) == 0;
  }
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

} // namespace

std::string dir_of(const std::string &path)
{
  size_t slash = path.rfind('/');
  if (slash == std::string::npos)
    return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

WorkFile::~WorkFile()
{
  discard();
}

bool WorkFile::create(const std::string &dir)
{
  std::string stem = dir + "/QN_FMT." + std::to_string(getpid());
  path_ = stem;
  for (int attempt = 0; attempt < Name_attempts; attempt++) {
    std::string name = attempt == 0 ? stem : stem + "." + std::to_string(attempt);
    fp_ = create_exclusive(name, mode_);
    if (fp_ != nullptr) {
      path_ = name;
      exists_ = true;
      return true;
    }
    if (!name_taken(name, mode_))
      break; // not a clash: the directory refuses it
  }
  return false;
}

void WorkFile::write(const std::string &bytes)
{
  if (fp_ == nullptr || failed_ || bytes.empty())
    return;
  if (qn_fwrite(bytes.data(), 1, bytes.size(), fp_, mode_) != bytes.size())
    failed_ = true;
}

bool WorkFile::close(bool durable)
{
  if (fp_ == nullptr)
    return !failed_ && exists_;
  bool ok = !failed_ && fflush(fp_) == 0;
  // The new text must be on disk before a rename can make it the file.
  if (mode_ == QN_MODE_LOCAL && durable)
    ok = fsync(fileno(fp_)) == 0 && ok;
  ok = qn_fclose(fp_, mode_) == 0 && ok;
  fp_ = nullptr;
  failed_ = !ok;
  return ok;
}

int WorkFile::replace(const std::string &target)
{
  if (!close()) {
    discard();
    return 1;
  }
  struct qn_stat st;
  if (qn_stat(target.c_str(), &st, mode_) == 0)
    qn_chmod(path_.c_str(), st.st_mode & 0777, mode_);
  int r = qn_rename(path_.c_str(), target.c_str(), mode_);
  if (r == 0)
    exists_ = false;
  else
    discard();
  return r;
}

void WorkFile::discard()
{
  if (fp_ != nullptr) {
    qn_fclose(fp_, mode_);
    fp_ = nullptr;
  }
  if (exists_) {
    qn_remove(path_.c_str(), mode_);
    exists_ = false;
  }
}
