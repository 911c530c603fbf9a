// Applying one pending 64 MiB attachment of an issue (processPendingFileAttach:
// the upload, the check that the server holds it whole, the history fetched,
// appended and stored, the manifest rewritten) through the real central
// server on loopback, against a bare UPLOAD_DB_FILE of the same file on the
// same connection, ended by a round trip so that the server has stored it.
// The two are timed in turn, round by round.
#include "bench_files.h"
#include "bench_library_client.h"
#include "bench_ratio.h"
#include "bench_turns.h"
#include "server_bench_rig.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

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
// Rounds of each: enough that one slow disk flush on a shared machine does
// not decide the ratio, few enough for a smoke run.
const int Rounds = 8;

// The server with the process's library connection identified as the
// Issues program, its issues group current, and the file to attach beside
// the universe.
struct Rig {
  qnbench::ServerBenchRig rig;
  std::string source, attach_dir;
  int sock = -1;
  bool ok = false;
  // The step that failed, while !ok.
  const char *why = "the pattern file could not be written";

  Rig()
  {
    std::string group = rig.make_group(Group);
    attach_dir = group + "/Attachments/" + Issue;
    std::filesystem::create_directories(rig.root + "/local");
    source = rig.root + "/local/big.bin";
    const std::string work = rig.root + "/tmp/QNTMP_bench." + std::to_string(getpid());
    std::filesystem::create_directories(work);
    if (!qnbench::write_pattern_file(source, File_size))
      return;
    why = "the login manager did not start";
    if (!rig.start_lm())
      return;
    why = "the server did not start";
    // The attachment is larger than the server stores by default.
    setenv("QUARN_ATTACHMENT_MAX_MB", "128", 1);
    if (!rig.start_server())
      return;
    setenv("QUARN_TMP", work.c_str(), 1);
    setenv("QUARN_LOCAL_TMP", work.c_str(), 1);
    setenv("USER", "bench", 1);
    why = "the server did not greet or identify the client";
    if (!qnbench::connect_library_client(rig, "benchhost bench Issues " + std::to_string(getpid()) + " v5.4 0",
                                         &sock))
      return;
    why = "the universe or the group could not be made current";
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

using Clock = std::chrono::steady_clock;

// The bare uploads' times, taken between the applications: on a shared
// machine the disk's pace drifts, and rounds taken in turn meet the same
// pace.
std::vector<double> &bare_times()
{
  static std::vector<double> t;
  return t;
}

// One bare UPLOAD_DB_FILE of the file. No answer follows the blocks: a
// round trip ends it once the server has stored the file.
bool bare_upload(const Rig &r)
{
  const std::string target = r.attach_dir + "/bare.bin";
  time_t t = 0;
  return qnUploadDbFile(r.source.c_str(), target.c_str(), 1) == 0 && qn_get_server_time(&t) == 0 &&
         qnbench::file_size(target) == static_cast<off_t>(File_size);
}

void BM_ApplyPendingAddition(benchmark::State &state)
{
  Rig &r = server_rig();
  if (!r.ok) {
    state.SkipWithError(r.why);
    return;
  }
  snprintf(gaCurrIssueName, sizeof gaCurrIssueName, "%s", Issue);
  std::filesystem::create_directories(r.attach_dir);
  bare_times().clear();
  for (auto _ : state) {
    Clock::time_point t0 = Clock::now();
    if (!bare_upload(r)) {
      state.SkipWithError("the bare upload failed");
      break;
    }
    bare_times().push_back(std::chrono::duration<double>(Clock::now() - t0).count());

    auto *n = static_cast<tFileAttachList *>(calloc(1, sizeof(tFileAttachList)));
    n->DisplayFilename = strdup("big.bin");
    n->Username = strdup("bench");
    n->TimestampStr = strdup("**Add Pending**");
    n->LocalFilename = strdup(r.source.c_str());
    n->FileAttachStatus = eeAddPending;
    insertFileAttachListNode(n, &gpFileAttachList);
    t0 = Clock::now();
    if (processPendingFileAttach() != 0 || qnbench::file_size(r.attach_dir + "/big.bin") != static_cast<off_t>(File_size)) {
      state.SkipWithError("applying the addition failed");
      break;
    }
    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - t0).count());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(File_size));
}
BENCHMARK(BM_ApplyPendingAddition)->Iterations(Rounds)->Unit(benchmark::kMillisecond)->UseManualTime();

// The bare uploads made in turn with the applications above.
void BM_BareUploadDbFile(benchmark::State &state)
{
  qnbench::replay_recorded_times(state, bare_times(), static_cast<int64_t>(File_size),
                                 "no bare upload was measured (run it with BM_ApplyPendingAddition)");
}
BENCHMARK(BM_BareUploadDbFile)->Iterations(Rounds)->Unit(benchmark::kMillisecond)->UseManualTime();

} // namespace

QN_BENCH_RATIO("apply one pending 64 MiB addition / bare UPLOAD_DB_FILE of it (aim <= 1.15)",
               "BM_ApplyPendingAddition/iterations:8/manual_time", "BM_BareUploadDbFile/iterations:8/manual_time");

QN_BENCH_MAIN()
