// Folder renames through the real central server (a folder of 2,000 files:
// its Info, History and archive directories renamed, the archive by the
// version-store tool, the Mapping rewritten, and every item's History and
// Info file replaced durably) against a plain program doing the same three
// directory renames and durable rewrites of the same 2,000 Info and History
// files.
#include "bench_library_client.h"
#include "bench_ratio.h"
#include "server_bench_rig.h"

#include <fcntl.h>
#include <sys/wait.h>

#include "client_answers.h"
#include "client_server.h"
#include "qn_attr_desc.h"
#include "qn_connect.h"
#include "qn_errors.h"
#include "qn_group_kinds.h"
#include "qn_server_conn.h"
#include "qn_session.h"
#include "summary_netform.h"
#include "transfer_cache.h"

namespace {

// The rig and the plain tree each get this many items, file0000.c to file1999.c. The server lists
// one row more, 2,001, because the folder itself is also an item.
const int Files = 2000;
// An even count, so the folder ends under the name it started with. The benchmark names given to
// the ratio at the end spell this number out as iterations:4 and must change with it.
const int Renames = 4;

std::string info_text()
{
  return "LATEST_VERSION\t1.2\nLAST_MODIFIED\t1700000000\tx\nTIME_CHECKED_IN\t1700000000\tx\nCHECKSUM\t0\n"
         "FILE_ID\t\t000000000\nIS_A_BRANCH\t0\nIS_TERMINATED\t0\nCHECKED_OUT\t0\nBINARY\t\t0\n"
         "NUM_BRANCHES\t0\nNUM_STATES\t0\nEXPAND_KEYWORDS\t1\n";
}

std::string item_name(int i)
{
  char n[32];
  snprintf(n, sizeof n, "file%04d.c", i);
  return n;
}

// A minimal SCCS file of one version, as the archive keeps it.
std::string sfile_text()
{
  // The literals are split after \x01 wherever the next letter is a hex digit (c, d, e, f, E),
  // because a hex escape takes in every hex digit that follows it.
  const std::string body = "\x01s 00001/00000/00000\n\x01" "d D 1.1 70/01/01 00:00:00 bench 1 0\n\x01" "c first\n"
                           "\x01" "e\n\x01u\n\x01U\n\x01" "f e 0\n\x01t\n\x01T\n\x01I 1\nline\n\x01" "E 1\n";
  // The header line carries the sum of all bytes after it, cut to 16 bits and padded to five
  // digits, so the body has to be complete before the head is made.
  unsigned sum = 0;
  for (unsigned char c : body)
    sum += c;
  char head[16];
  snprintf(head, sizeof head, "\x01h%05u\n", sum & 0xffff);
  return head + body;
}

// Shared by both benchmarks: the server side renames through it, and the plain side builds its
// tree under the same root. ok stays false unless every setup step succeeded.
struct RenameRig {
  qnbench::ServerBenchRig rig;
  std::string src;
  attr_desc_t **attr = nullptr;
  int num_attr = 0;
  file_summary_t *folder = nullptr;
  bool ok = false;

  RenameRig()
  {
    src = rig.make_group("src");
    // The version-store tool as installed, named by the site script.
    qnbench::write_text(rig.home + "/scripts/qn_vcs", "#!/bin/sh\necho '" + qnbench::programs_dir() + "/qn_sccs'\n",
                        0755);
    const std::string sfile = sfile_text();
    // The whole tree is on disk before the server starts, with the folder f present in all three
    // areas.
    for (const char *area : {"/Info/f", "/History/f", "/Archive/SCCS/f"})
      std::filesystem::create_directories(src + area);
    for (int i = 0; i < Files; i++) {
      qnbench::write_text(src + "/Info/f/" + item_name(i), info_text());
      qnbench::write_text(src + "/History/f/" + item_name(i), std::string(300, 'h') + "\n\n");
      qnbench::write_text(src + "/Archive/SCCS/f/s." + item_name(i), sfile, 0444);
    }
    if (!rig.start_lm() || !rig.start_server())
      return;
    file_summary_t **items = nullptr;
    int num = 0;
    ok = qnbench::join_group(rig, "quarn", "src", &attr, &num_attr) &&
         qn_get_summary_array_since(attr, &items, &num, 0, 0) == 0 && num == Files + 1;
    // The folder's row is copied out because the whole array is freed just below, while rename()
    // needs the row for as long as the rig lives.
    for (int i = 0; ok && i < num; i++)
      if (strcmp(items[i]->filename, "f") == 0) {
        folder = static_cast<file_summary_t *>(qn_calloc(1, sizeof(file_summary_t)));
        copy_item(items[i], folder, attr, num_attr);
      }
    ok = ok && folder != nullptr;
    qn_free_summary_array(attr, items);
  }
  ~RenameRig()
  {
    // The folder's summary is freed with the help of attr, so the descriptors go last.
    if (folder != nullptr)
      qn_free_summary_item(attr, folder);
    qn_free_attr_desc_array(attr);
  }

  // RENAME_ID_INFO of the folder to the new name: true when renamed and
  // recorded.
  bool rename(const char *from, const char *to)
  {
    int sock = server_socket();
    // The stored row takes the name the folder has now, since successive calls alternate between f
    // and g.
    free(folder->filename);
    folder->filename = qn_strdup(from);
    file_summary_t *renamed = static_cast<file_summary_t *>(qn_calloc(1, sizeof(file_summary_t)));
    copy_item(folder, renamed, attr, num_attr);
    free(renamed->filename);
    renamed->filename = qn_strdup(to);
    char reason[] = "RENAME\tbench\t1.1\tfolder";
    char *reasons[] = {reason, nullptr};
    char *issues[] = {nullptr};
    info_type_t k;
    // Starting values that match neither expected reply, 0 and then 1.
    int32_t first = -9, second = -9;
    // The && chain keeps the exchange in order and stops at the first failure: request code, two
    // numbers, the old and new summaries between qn_init_cache and qn_put_cache, a reply of 0, the
    // reasons and issues, then a reply of 1.
    bool done = qn_send_request_code(sock, RENAME_ID_INFO) == 0 && qn_send_num(sock, NUMERIC_RESPONSE, 0) == 0 &&
                qn_send_num(sock, NUMERIC_RESPONSE, 2) == 0 && qn_init_cache() == 0 &&
                qn_put_file_summary_item(sock, attr, num_attr, folder) == 0 &&
                qn_put_file_summary_item(sock, attr, num_attr, renamed) == 0 && qn_put_cache(sock) == 0 &&
                qn_recv_num(sock, &k, &first) == 0 && first == 0 && qn_send_string_array(sock, reasons) == 0 &&
                qn_send_string_array(sock, issues) == 0 && qn_recv_num(sock, &k, &second) == 0 && second == 1;
    qn_free_summary_item(attr, renamed);
    return done;
  }
};

// Built on first use, so whichever benchmark runs first sets up the tree and the server, outside
// its timed loop.
RenameRig &rename_rig()
{
  static RenameRig r;
  return r;
}

void BM_server_folder_rename(benchmark::State &state)
{
  RenameRig &r = rename_rig();
  if (!r.ok) {
    state.SkipWithError("the server did not start");
    return;
  }
  // Each run assumes the folder is called f at the start. Four renames go f to g, g to f, f to g,
  // g to f, which leaves it so for the next run.
  bool there = false;
  for (auto _ : state) {
    if (!(there ? r.rename("g", "f") : r.rename("f", "g"))) {
      state.SkipWithError("a folder rename failed");
      return;
    }
    there = !there;
  }
}
// Wall-clock time includes the wait for the server's replies, which this process's CPU time would
// miss.
BENCHMARK(BM_server_folder_rename)->Iterations(Renames)->UseRealTime()->Unit(benchmark::kMillisecond);

// Writes a sibling .tmp file, syncs it, then renames it over the path, so the old content stays in
// place until the new bytes are synced. A short write or an existing .tmp file counts as failure.
bool durable_replace(const std::string &path, const std::string &bytes)
{
  std::string tmp = path + ".tmp";
  int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
  if (fd < 0)
    return false;
  bool ok = write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size()) && fsync(fd) == 0;
  // close comes first in the expression so that the descriptor is released even after a failed
  // write.
  ok = close(fd) == 0 && ok;
  return ok && rename(tmp.c_str(), path.c_str()) == 0;
}

// The same tree, renamed back and forth the same way, each file rewritten
// with its grown History and its Info.
void BM_plain_folder_rename(benchmark::State &state)
{
  RenameRig &r = rename_rig();
  if (!r.ok) {
    state.SkipWithError("the server did not start");
    return;
  }
  const std::string dir = r.rig.root + "/plain";
  for (const char *area : {"/Info/f", "/History/f", "/SCCS/f"})
    std::filesystem::create_directories(dir + area);
  // Histories are kept in memory, so the timed loop never reads them back. Each starts at 302
  // bytes and grows by the 45 of entry per rename, reaching 482 after four.
  std::vector<std::string> history(Files, std::string(300, 'h') + "\n\n");
  for (int i = 0; i < Files; i++) {
    qnbench::write_text(dir + "/Info/f/" + item_name(i), info_text());
    qnbench::write_text(dir + "/History/f/" + item_name(i), history[i]);
    qnbench::write_text(dir + "/SCCS/f/s." + item_name(i), sfile_text(), 0444);
  }
  const std::string entry = "RENAME\tbench\t1.1\tfolder\t2024/01/01,00:00:00\n\n";
  bool there = false;
  for (auto _ : state) {
    const std::string from = there ? "g" : "f", to = there ? "f" : "g";
    // All three directories move before any file is rewritten, because the paths below already use
    // the new name.
    for (const char *area : {"/Info/", "/History/", "/SCCS/"})
      if (rename((dir + area + from).c_str(), (dir + area + to).c_str()) != 0) {
        state.SkipWithError("a plain rename failed");
        return;
      }
    for (int i = 0; i < Files; i++) {
      history[i] += entry;
      if (!durable_replace(dir + "/History/" + to + "/" + item_name(i), history[i]) ||
          !durable_replace(dir + "/Info/" + to + "/" + item_name(i), info_text())) {
        state.SkipWithError("a plain replacement failed");
        return;
      }
    }
    there = !there;
  }
}
BENCHMARK(BM_plain_folder_rename)->Iterations(Renames)->UseRealTime()->Unit(benchmark::kMillisecond);

// The strings must match the registered names exactly: iterations:4 comes from Renames and
// real_time from UseRealTime.
QN_BENCH_RATE_RATIO("folder renames of 2,000 files / plain renames and durable rewrites (aim >= 0.8)",
                    "BM_server_folder_rename/iterations:4/real_time", "BM_plain_folder_rename/iterations:4/real_time");

} // namespace

QN_BENCH_MAIN()
