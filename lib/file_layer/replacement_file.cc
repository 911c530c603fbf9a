// A destination replaced whole by a new file written beside it.
#include "replacement_file.h"

#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

#include "qn_diag.h"
#include "qn_file.h"

void ReplacementFile::closer::operator()(FILE *fp) const
{
  qn_fclose(fp, QN_MODE_LOCAL);
}

ReplacementFile::ReplacementFile(const char *destination, int binary)
{
  char *real = realpath(destination, nullptr);
  // realpath fails for a file that does not exist yet; the path is then used as given.
  dest_ = real != nullptr ? real : destination;
  free(real);
  size_t slash = dest_.rfind('/');
  std::string dir = slash == std::string::npos ? "" : dest_.substr(0, slash + 1);
  // Cut so that the temporary name stays within a file name's limit.
  std::string base = (slash == std::string::npos ? dest_ : dest_.substr(slash + 1)).substr(0, 200);
  for (int attempt = 0; attempt < 100 && fp_ == nullptr; attempt++) {
    tmp_ = dir + "." + base + ".qnd" + std::to_string(getpid()) + "_" + std::to_string(attempt);
    // The x asks for exclusive creation, so a name already taken is left alone and the next
    // attempt is tried.
    fp_.reset(qn_fopen(tmp_.c_str(), binary ? "wbx" : "wx", QN_MODE_LOCAL));
    struct stat taken;
    if (fp_ == nullptr && lstat(tmp_.c_str(), &taken) != 0)
      break; // not a name clash: the directory refuses it
  }
}

ReplacementFile::~ReplacementFile()
{
  if (fp_ != nullptr) {
    fp_.reset();
    unlink(tmp_.c_str());
  }
}

bool ReplacementFile::write(const void *bytes, size_t n)
{
  if (fp_ == nullptr)
    ok_ = false;
  if (!ok_ || n == 0)
    return ok_;
  size_t done = qn_fwrite(bytes, 1, n, fp_.get(), QN_MODE_LOCAL);
  written_ += done;
  // A short write is remembered: later writes do nothing and commit fails.
  ok_ = done == n;
  return ok_;
}

bool ReplacementFile::commit()
{
  if (fp_ == nullptr)
    return false;
  // Takes the stream away from the destructor, which would otherwise unlink tmp_. A second commit
  // returns false.
  FILE *fp = fp_.release();
  bool ok = ok_ && fflush(fp) == 0;
  // The call stands before && so that syncing and closing happen even after an earlier failure.
  ok = fsync(fileno(fp)) == 0 && ok;
  ok = qn_fclose(fp, QN_MODE_LOCAL) == 0 && ok;
  struct stat old;
  // Set before the rename, so that the destination does not first appear with the new file's own
  // permissions.
  if (ok && stat(dest_.c_str(), &old) == 0)
    chmod(tmp_.c_str(), old.st_mode & 07777);
  if (ok && rename(tmp_.c_str(), dest_.c_str()) == 0)
    return true;
  eperror(dest_.c_str());
  unlink(tmp_.c_str());
  return false;
}
