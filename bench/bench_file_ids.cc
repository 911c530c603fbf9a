// Moving one file id's entry (rename_id) in a Mapping file of 100,000
// lines, against a plain program that reads the same file, changes that one
// line, writes the whole into a new file, flushes it to disk and renames it
// over the old.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "bench_ratio.h"
#include "connection_table.h"
#include "file_ids.h"
#include "qn_dirs.h"
#include "server_bench_rig.h"

// The unit's refusals go to the client of the request being served; there
// is none here.
void append_error_string(const char *)
{
}

namespace {

const int Lines = 100000;
const int Moved_id = 50000;
// Being even, it leaves the entry under its first name when a run of rounds 0 to 39 ends, so
// another run in the same process starts from the same content.
const int Renames = 40;

std::string entry_name(int id)
{
  char name[64];
  snprintf(name, sizeof name, "src/dir%03d/file%06d.c", id % 1000, id);
  return name;
}

// Holds two files with the same text: universe/Mapping, which the id table is loaded from, and
// plain/Mapping, which only the plain rewrite changes, so neither side disturbs the other's input.
struct IdRig {
  std::string root, universe, plain;
  bool ok = false;
  IdRig()
  {
    char templ[] = "/tmp/qnbench.XXXXXX";
    root = mkdtemp(templ);
    universe = root + "/universe";
    std::filesystem::create_directories(universe + "/DOMAIN_01/g/Info");
    std::string text;
    for (int id = 1; id <= Lines; id++) {
      char line[96];
      // The id is padded to nine digits and ended by a tab, the form plain_rename searches for: id
      // 50000 gives "000050000", a tab, "g", a tab and "src/dir000/file050000.c".
      snprintf(line, sizeof line, "%09d\tg\t%s\n", id, entry_name(id).c_str());
      text += line;
    }
    qnbench::write_text(universe + "/Mapping", text, 0444);
    plain = root + "/plain";
    std::filesystem::create_directories(plain);
    qnbench::write_text(plain + "/Mapping", text, 0444);
    setenv("QUARN_UNIVERSE_DIR", universe.c_str(), 1);
    setenv("QUARN_HOME", root.c_str(), 1);
    setenv("QUARN_LICENSE_DIR", root.c_str(), 1);
    // The table is loaded only if qn_dir_prep returns 0, and both come after the file is written
    // and the environment is set.
    ok = qn_dir_prep() == 0 && load_file_id_table() == 0;
  }
  ~IdRig() { std::filesystem::remove_all(root); }
};

// Built on the first call, which each benchmark makes before its loop, so writing and loading
// 100,000 lines stays out of the times.
IdRig &id_rig()
{
  static IdRig r;
  return r;
}

// Back and forth between two names, so that the file keeps its size.
std::string name_for(int round)
{
  return round % 2 == 0 ? "src/moved/renamed00.c" : entry_name(Moved_id);
}

void BM_rename_id(benchmark::State &state)
{
  IdRig &r = id_rig();
  if (!r.ok) {
    state.SkipWithError("the id table was not loaded");
    return;
  }
  int round = 0;
  for (auto _ : state) {
    if (rename_id(Moved_id, "g", name_for(round++).c_str(), 0) != 0) {
      state.SkipWithError("rename_id failed");
      return;
    }
  }
}
BENCHMARK(BM_rename_id)->Iterations(Renames)->UseRealTime()->Unit(benchmark::kMillisecond);

bool plain_rename(const std::string &path, int id, const std::string &group, const std::string &name)
{
  std::string text;
  int in = open(path.c_str(), O_RDONLY);
  struct stat st;
  if (in < 0 || fstat(in, &st) != 0) {
    if (in >= 0)
      close(in);
    return false;
  }
  text.resize(static_cast<size_t>(st.st_size));
  bool got = read(in, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  close(in);
  if (!got)
    return false;
  char key[32];
  snprintf(key, sizeof key, "%09d\t", id);
  // The newline before the key ties the match to the start of a line. The file's first line has
  // none before it, so id 1 would not be found.
  size_t at = text.rfind(std::string("\n") + key, text.size());
  if (at == std::string::npos)
    return false;
  at++;
  // The replaced range stops before the line's newline, which stays in place.
  size_t end = text.find('\n', at);
  text.replace(at, end - at, std::string(key) + group + "\t" + name);
  std::string tmp = path + ".new";
  // O_EXCL fails if the new file already exists; each successful rename takes that name away, so
  // the next round can create it again. Mode 0444 does not stop writes through this descriptor.
  int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0444);
  if (fd < 0)
    return false;
  bool ok = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size()) && fsync(fd) == 0;
  // close comes first in the expression so that the descriptor is released even after a failed
  // write or fsync.
  ok = close(fd) == 0 && ok;
  return ok && rename(tmp.c_str(), path.c_str()) == 0;
}

void BM_plain_rewrite(benchmark::State &state)
{
  IdRig &r = id_rig();
  if (!r.ok) {
    state.SkipWithError("the id table was not loaded");
    return;
  }
  int round = 0;
  for (auto _ : state) {
    if (!plain_rename(r.plain + "/Mapping", Moved_id, "g", name_for(round++))) {
      state.SkipWithError("the plain rewrite failed");
      return;
    }
  }
}
BENCHMARK(BM_plain_rewrite)->Iterations(Renames)->UseRealTime()->Unit(benchmark::kMillisecond);

// The names carry the iteration count, so a change to Renames must be repeated in both strings.
QN_BENCH_RATIO("rename_id on a 100,000-line Mapping / plain rewrite of one line (aim <= 1.5)",
               "BM_rename_id/iterations:40/real_time", "BM_plain_rewrite/iterations:40/real_time");

} // namespace

QN_BENCH_MAIN()
