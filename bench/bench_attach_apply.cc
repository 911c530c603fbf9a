// Applying one pending 64 MiB attachment of an issue (processPendingFileAttach:
// the upload, the check that the server holds it whole, the history fetched,
// appended and stored, the manifest rewritten) through the real central
// server on loopback, against a bare UPLOAD_DB_FILE of the same file on the
// same connection, ended by a round trip so that the server has stored it.
#include "bench_ratio.h"
#include "server_bench_rig.h"

#include "attach_list.h"
#include "client_server.h"
#include "options_table.h"
#include "pending_attach.h"
#include "qn_connect.h"
#include "qn_db_files.h"
#include "qn_dirs.h"
#include "qn_server_conn.h"
#include "qn_server_time.h"

namespace {

const size_t File_size = 64u * 1048576u;
const char Group[] = "++ISSUES++";
const char Issue[] = "I..1-234";

bool write_pattern(const std::string &path)
{
  FILE *fp = fopen(path.c_str(), "wb");
  if (fp == nullptr)
    return false;
  std::vector<char> block(1 << 20);
  for (size_t i = 0; i < block.size(); i++)
    block[i] = static_cast<char>((i * 131) ^ (i >> 9));
  for (size_t done = 0; done < File_size; done += block.size())
    fwrite(block.data(), 1, block.size(), fp);
  return fclose(fp) == 0;
}

off_t size_of(const std::string &path)
{
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? st.st_size : -1;
}

// The server with the process's library connection identified as the
// Issues program, its issues group current, and the file to attach beside
// the universe.
struct Rig {
  qnbench::ServerBenchRig rig;
  std::string source, attach_dir;
  int sock = -1;
  bool ok = false;

  Rig()
  {
    std::string group = rig.make_group(Group);
    attach_dir = group + "/Attachments/" + Issue;
    std::filesystem::create_directories(rig.root + "/local");
    source = rig.root + "/local/big.bin";
    const std::string work = rig.root + "/tmp/QNTMP_bench." + std::to_string(getpid());
    std::filesystem::create_directories(work);
    if (!write_pattern(source) || !rig.start_lm() || !rig.start_server())
      return;
    setenv("QUARN_TMP", work.c_str(), 1);
    setenv("QUARN_LOCAL_TMP", work.c_str(), 1);
    setenv("USER", "bench", 1);
    sock = rig.wait_greeting();
    if (sock >= 0)
      qn_no_delay(sock);
    request_t r{};
    r.nature = IDENTIFY;
    info_type_t k;
    int32_t n = 0;
    const std::string identity = "benchhost bench Issues " + std::to_string(getpid()) + " v5.4 0";
    if (sock < 0 || send_request(sock, r) != 0 || qn_send_string(sock, identity.c_str()) != 0 ||
        qn_recv_num(sock, &k, &n) != 0 || n <= 0)
      return;
    set_db_sock(sock, 0, n);
    if (qn_dir_prep() != 0 || qn_set_group(Group) != 0)
      return;
    LoadOptionsDB();
    ok = true;
  }
  ~Rig()
  {
    freeFileAttachList(&gpFileAttachList);
    if (sock >= 0)
      close(sock);
  }
};

Rig &server_rig()
{
  static Rig r;
  return r;
}

void BM_ApplyPendingAddition(benchmark::State &state)
{
  Rig &r = server_rig();
  if (!r.ok) {
    state.SkipWithError("the server did not start");
    return;
  }
  snprintf(gaCurrIssueName, sizeof gaCurrIssueName, "%s", Issue);
  for (auto _ : state) {
    auto *n = static_cast<tFileAttachList *>(calloc(1, sizeof(tFileAttachList)));
    n->DisplayFilename = strdup("big.bin");
    n->Username = strdup("bench");
    n->TimestampStr = strdup("**Add Pending**");
    n->LocalFilename = strdup(r.source.c_str());
    n->FileAttachStatus = eeAddPending;
    insertFileAttachListNode(n, &gpFileAttachList);
    if (processPendingFileAttach() != 0 || size_of(r.attach_dir + "/big.bin") != static_cast<off_t>(File_size)) {
      state.SkipWithError("applying the addition failed");
      break;
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(File_size));
}
BENCHMARK(BM_ApplyPendingAddition)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_BareUploadDbFile(benchmark::State &state)
{
  Rig &r = server_rig();
  if (!r.ok) {
    state.SkipWithError("the server did not start");
    return;
  }
  std::filesystem::create_directories(r.attach_dir);
  const std::string target = r.attach_dir + "/bare.bin";
  for (auto _ : state) {
    // No answer follows the blocks: the round trip ends once the server has
    // stored the file.
    time_t t = 0;
    if (qnUploadDbFile(r.source.c_str(), target.c_str(), 1) != 0 || qn_get_server_time(&t) != 0 ||
        size_of(target) != static_cast<off_t>(File_size)) {
      state.SkipWithError("upload failed");
      break;
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(File_size));
}
BENCHMARK(BM_BareUploadDbFile)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

QN_BENCH_RATIO("apply one pending 64 MiB addition / bare UPLOAD_DB_FILE of it (aim <= 1.15)",
               "BM_ApplyPendingAddition/real_time", "BM_BareUploadDbFile/real_time");

QN_BENCH_MAIN()
