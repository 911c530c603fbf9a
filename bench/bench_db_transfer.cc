// DOWNLOAD_DB_FILE and UPLOAD_DB_FILE of a 64 MiB file through the real
// central server on loopback, with the client library's functions, against
// a plain TCP copy of the same bytes: a child reads the file and sends it
// with send(), this side receives it into a local file. A transfer ends
// with its file synced to disk before the rename that puts it in place, so
// the plain copy that matches it syncs its file too; the ratios against a
// copy that leaves its file unsynced show what the sync costs.
#include "bench_ratio.h"
#include "loopback_link.h"
#include "server_bench_rig.h"

#include <fcntl.h>

#include "client_server.h"
#include "qn_connect.h"
#include "qn_db_files.h"
#include "qn_diag.h"
#include "qn_server_conn.h"

namespace {

const size_t File_size = 64u * 1048576u;
const size_t Buffer_size = 1 << 20;

bool write_pattern(const std::string &path)
{
  return qnbench::write_pattern_file(path, File_size, Buffer_size);
}

off_t size_of(const std::string &path)
{
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? st.st_size : -1;
}

// The server with one identified client connection, the 64 MiB file in the
// universe (the download's source) and beside the universe (the upload's).
struct Rig {
  qnbench::ServerBenchRig rig;
  std::string remote_source, remote_target, local_source, local_copy;
  int sock = -1;
  bool ok = false;

  Rig()
  {
    std::string attach = rig.make_group("alpha") + "/Attachments";
    std::filesystem::create_directories(attach);
    std::filesystem::create_directories(rig.root + "/local");
    remote_source = attach + "/big.bin";
    remote_target = attach + "/uploaded.bin";
    local_source = rig.root + "/local/source.bin";
    local_copy = rig.root + "/local/copy.bin";
    // The upload is larger than the server stores by default.
    setenv("QUARN_ATTACHMENT_MAX_MB", "128", 1);
    if (!write_pattern(remote_source) || !write_pattern(local_source) || !rig.start_lm() || !rig.start_server())
      return;
    sock = rig.wait_greeting();
    // As connect_server leaves a client's connection.
    if (sock >= 0)
      qn_no_delay(sock);
    request_t r{};
    r.nature = IDENTIFY;
    info_type_t k;
    int32_t n = 0;
    if (sock < 0 || send_request(sock, r) != 0 || qn_send_string(sock, "benchhost bench Issues 1000 v5.4 0") != 0 ||
        qn_recv_num(sock, &k, &n) != 0 || n <= 0)
      return;
    set_db_sock(sock, 0, n);
    ok = true;
  }
  ~Rig()
  {
    if (sock >= 0)
      close(sock);
  }
};

Rig &server_rig()
{
  static Rig r;
  return r;
}

void BM_DownloadDbFile(benchmark::State &state)
{
  Rig &r = server_rig();
  if (!r.ok) {
    state.SkipWithError("the server did not start");
    return;
  }
  for (auto _ : state) {
    if (qnDownloadDbFile(r.local_copy.c_str(), r.remote_source.c_str(), 1) != 0 ||
        size_of(r.local_copy) != static_cast<off_t>(File_size)) {
      state.SkipWithError("download failed");
      break;
    }
    unlink(r.local_copy.c_str());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(File_size));
}
BENCHMARK(BM_DownloadDbFile)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_UploadDbFile(benchmark::State &state)
{
  Rig &r = server_rig();
  if (!r.ok) {
    state.SkipWithError("the server did not start");
    return;
  }
  request_t time_req{};
  time_req.nature = SERVER_TIME;
  for (auto _ : state) {
    // No answer follows the blocks: the next round trip ends once the
    // server has stored the file.
    info_type_t k;
    int32_t t = 0;
    if (qnUploadDbFile(r.local_source.c_str(), r.remote_target.c_str(), 1) != 0 ||
        send_request(r.sock, time_req) != 0 || qn_recv_num(r.sock, &k, &t) != 0 ||
        size_of(r.remote_target) != static_cast<off_t>(File_size)) {
      state.SkipWithError("upload failed");
      break;
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(File_size));
}
BENCHMARK(BM_UploadDbFile)->Unit(benchmark::kMillisecond)->UseRealTime();

// The sending child: per 'g' it reads the whole file and sends it.
void file_sender(int s, const std::string &path)
{
  std::vector<char> buf(Buffer_size);
  char cmd;
  while (recv(s, &cmd, 1, 0) == 1 && cmd == 'g') {
    int fd = open(path.c_str(), O_RDONLY);
    ssize_t n;
    while (fd >= 0 && (n = read(fd, buf.data(), buf.size())) > 0)
      if (!qnbench::raw_send(s, buf.data(), static_cast<size_t>(n)))
        _exit(1);
    if (fd >= 0)
      close(fd);
  }
}

void plain_copy(benchmark::State &state, bool sync)
{
  Rig &r = server_rig();
  qnbench::LoopbackLink link([&](int s) { file_sender(s, r.local_source); });
  if (!r.ok || link.sock < 0) {
    state.SkipWithError("no loopback");
    return;
  }
  std::vector<char> buf(Buffer_size);
  for (auto _ : state) {
    int out = open(r.local_copy.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    bool ok = out >= 0 && send(link.sock, "g", 1, 0) == 1;
    for (size_t total = 0; ok && total < File_size; total += buf.size())
      ok = qnbench::raw_recv(link.sock, buf.data(), buf.size()) &&
           write(out, buf.data(), buf.size()) == static_cast<ssize_t>(buf.size());
    ok = out >= 0 && (!sync || fsync(out) == 0) && ok;
    if (out >= 0)
      ok = close(out) == 0 && ok;
    unlink(r.local_copy.c_str());
    if (!ok) {
      state.SkipWithError("plain copy failed");
      break;
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(File_size));
  shutdown(link.sock, SHUT_WR);
}

void BM_PlainTcpCopy(benchmark::State &state)
{
  plain_copy(state, true);
}
BENCHMARK(BM_PlainTcpCopy)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PlainTcpCopyUnsynced(benchmark::State &state)
{
  plain_copy(state, false);
}
BENCHMARK(BM_PlainTcpCopyUnsynced)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

QN_BENCH_RATE_RATIO("DOWNLOAD_DB_FILE / plain TCP copy, 64 MiB over loopback (aim >= 0.5)",
                    "BM_DownloadDbFile/real_time", "BM_PlainTcpCopy/real_time");
QN_BENCH_RATE_RATIO("UPLOAD_DB_FILE / plain TCP copy, 64 MiB over loopback (aim >= 0.5)", "BM_UploadDbFile/real_time",
                    "BM_PlainTcpCopy/real_time");
QN_BENCH_RATE_RATIO("DOWNLOAD_DB_FILE / unsynced plain TCP copy, 64 MiB over loopback", "BM_DownloadDbFile/real_time",
                    "BM_PlainTcpCopyUnsynced/real_time");
QN_BENCH_RATE_RATIO("UPLOAD_DB_FILE / unsynced plain TCP copy, 64 MiB over loopback", "BM_UploadDbFile/real_time",
                    "BM_PlainTcpCopyUnsynced/real_time");

QN_BENCH_MAIN()
