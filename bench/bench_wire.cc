// Data blocks over loopback TCP against plain send() of the same bytes: the
// item headers and the transfer loop must cost little next to the copy.
// Each iteration moves 100 blocks of 1 MiB (compression off) to a child
// process, which receives them the same way and answers one byte.
#include "bench_ratio.h"
#include "loopback_link.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

#include "client_server.h"
#include "qn_diag.h"
#include "sock_transfer.h"

namespace {

using qnbench::raw_recv;
using qnbench::raw_send;

const int Block = 1 << 20;
const int Blocks = 100;

// The receiving child: per 'g' it takes one batch, then acknowledges.
[[noreturn]] void receiver(int s, bool wire)
{
  std::string buf(static_cast<size_t>(Block), '\0');
  char cmd;
  while (raw_recv(s, &cmd, 1) && cmd == 'g') {
    for (int i = 0; i < Blocks; i++) {
      bool ok = wire ? qn_recv_data(s, Block, buf.data()) == 0 : raw_recv(s, buf.data(), buf.size());
      if (!ok)
        _exit(1);
    }
    if (!raw_send(s, "k", 1))
      _exit(1);
  }
  _exit(0);
}

void run(benchmark::State &state, bool wire)
{
  compress_data_disable(0);
  qnbench::LoopbackLink link([wire](int s) { receiver(s, wire); });
  if (link.sock < 0) {
    state.SkipWithError("no loopback connection");
    return;
  }
  std::string data(static_cast<size_t>(Block), 'd');
  for (size_t i = 0; i < data.size(); i += 97)
    data[i] = static_cast<char>(i);
  for (auto _ : state) {
    bool ok = raw_send(link.sock, "g", 1);
    for (int i = 0; i < Blocks && ok; i++)
      ok = wire ? qn_send_data(link.sock, Block, data.data()) == 0 : raw_send(link.sock, data.data(), data.size());
    char ack;
    if (!ok || !raw_recv(link.sock, &ack, 1)) {
      state.SkipWithError("transfer failed");
      break;
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * Blocks * Block);
}

void BM_WireDataBlocks(benchmark::State &state)
{
  run(state, true);
}
BENCHMARK(BM_WireDataBlocks)->Unit(benchmark::kMillisecond);

void BM_RawSend(benchmark::State &state)
{
  run(state, false);
}
BENCHMARK(BM_RawSend)->Unit(benchmark::kMillisecond);

} // namespace

QN_BENCH_RATE_RATIO("data blocks / raw send, 100 x 1 MiB over loopback", "BM_WireDataBlocks", "BM_RawSend");

QN_BENCH_MAIN()
