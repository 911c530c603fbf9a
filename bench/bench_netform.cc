// A group of 20,000 issue summaries goes to a client in one cache block.
// Judged: the batch (encode, send, receive, decode) against a raw send of
// the same bytes over loopback, the two in turns, and the wire bytes with
// compression on against off on realistic texts.
#include "bench_ratio.h"
#include "bench_turns.h"
#include "loopback_link.h"

#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "client_server.h"
#include "qn_diag.h"
#include "qn_errors.h"
#include "sock_transfer.h"
#include "summary_netform.h"

namespace {

using qnbench::raw_recv;
using qnbench::raw_send;

// Twenty thousand synthetic summaries are built once and sent through the cache encoder to forked
// children that play the client. Batches take turns with raw sends of equally many bytes, and the
// recorded times are kept in function statics that the paired benchmarks only report. The group
// has to exist before the receivers fork, because they decode with the descriptors they inherit.
// After the benchmarks, main sends the group through a socket pair with compression off and then
// on and compares the byte counts.
constexpr int Items = 20000;

const char *const Words[] = {
    "crash",    "when",      "saving",   "report",  "the",      "dialog",   "button",  "does",     "not",
    "update",   "after",     "login",    "server",  "timeout",  "on",       "large",   "groups",   "wrong",
    "date",     "format",    "in",       "history", "list",     "filter",   "loses",   "its",      "setting",
    "missing",  "attachment","upload",   "fails",   "for",      "binary",   "files",   "slow",     "startup",
    "with",     "many",      "issues",   "state",   "change",   "rejected", "by",      "promoter", "mail",
    "not",      "sent",      "to",       "owner",   "window",   "resize",   "breaks",  "layout",   "of",
    "form",     "text",      "pane",     "scroll",  "position", "reset",    "check",   "out",      "blocks",
};

// Owns the descriptors and the records. Descriptor i describes attr_val[i] of each record, so a
// change to the descriptor list has to be matched in the numbered assignments of the constructor.
struct Group {
  attr_desc_t **descs = nullptr;
  int num_descs = 0;
  std::vector<file_summary_t *> items;

  static attr_desc_t *list(attr_type_t type, const char *label, std::vector<const char *> choices)
  {
    attr_desc_t *d = plain(type, label);
    d->l_info = static_cast<list_attr_desc_t *>(qn_calloc(1, sizeof(list_attr_desc_t)));
    d->l_info->num_choices = static_cast<int>(choices.size());
    d->l_info->choice_string = static_cast<char **>(qn_calloc(static_cast<int>(choices.size()) + 1, sizeof(char *)));
    for (size_t i = 0; i < choices.size(); i++)
      d->l_info->choice_string[i] = qn_strdup(choices[i]);
    return d;
  }
  static attr_desc_t *plain(attr_type_t type, const char *label)
  {
    auto *d = static_cast<attr_desc_t *>(qn_calloc(1, sizeof(attr_desc_t)));
    d->type = type;
    d->label = qn_strdup(label);
    return d;
  }

  Group()
  {
    std::vector<attr_desc_t *> list_of = {
        list(ONE_OF_MANY, "Priority", {"low", "medium", "high", "urgent"}),
        list(ONE_OF_MANY, "Severity", {"cosmetic", "minor", "major", "critical"}),
        list(X_OF_MANY, "Platforms", {"linux", "solaris", "aix", "hpux", "bsd"}),
        plain(TEXT_FIELD, "Title"),
        plain(CHECK_BOX, "Customer"),
        list(STATE, "State", {"new", "assigned", "fixed", "verified", "closed", "rejected"}),
        plain(TIME_STAMP, "Reported"),
        plain(TEXT_FIELD, "Submitter"),
        list(ONE_OF_MANY_LIST, "Component", {"gui", "server", "client", "web", "daemon", "reports"}),
        plain(TEXT, "Summary")};
    num_descs = static_cast<int>(list_of.size());
    descs = static_cast<attr_desc_t **>(qn_calloc(num_descs + 1, sizeof(attr_desc_t *)));
    for (int i = 0; i < num_descs; i++)
      descs[i] = list_of[static_cast<size_t>(i)];

    const char *people[] = {"alice", "bob", "carol", "dave", "erin", "frank", "grace", "heidi"};
    // The seed is fixed and mt19937 yields the same sequence everywhere, so each run sends the
    // same texts. An added or removed draw changes the values drawn after it.
    std::mt19937 rng(11);
    auto sentence = [&](int words) {
      std::string s;
      for (int w = 0; w < words; w++) {
        if (w > 0)
          s += ' ';
        s += Words[rng() % (sizeof Words / sizeof Words[0])];
      }
      return s;
    };
    for (int i = 0; i < Items; i++) {
      auto *it = static_cast<file_summary_t *>(qn_calloc(1, sizeof(file_summary_t)));
      char name[32];
      snprintf(name, sizeof name, "QRN%06d", i + 1);
      it->filename = qn_strdup(name);
      it->sortname = qn_strdup(name);
      it->latest_version = qn_strdup("1.1");
      it->last_modified_sec = 1600000000 + i * 97;
      it->time_checked_in = -1;
      it->merge_result = ORIGINAL;
      it->fta_index = -1;
      it->ftc_index = -1;
      // State 3, for example, gives num_states 4 and versions in slots 0 to 3. The highest state,
      // 5, fills six of the seven slots, so at least one stays unfilled.
      int state = static_cast<int>(rng() % 6);
      it->blessed_version = static_cast<char **>(qn_calloc(7, sizeof(char *)));
      it->num_states = static_cast<short>(state + 1);
      for (int s = 0; s <= state; s++)
        it->blessed_version[s] = qn_strdup("1.1");
      // Entry 5, the State field, is not set here; the drawn state goes into num_states and
      // blessed_version instead.
      it->attr_val = static_cast<attr_val_t *>(qn_calloc(num_descs, sizeof(attr_val_t)));
      it->attr_val[0].oom_index = static_cast<short>(rng() % 4);
      it->attr_val[1].oom_index = static_cast<short>(rng() % 4);
      it->attr_val[2].xom_selected = static_cast<qn_boolean_t *>(qn_calloc(5, 1));
      it->attr_val[2].xom_selected[rng() % 5] = 1;
      // Titles run from 4 to 9 words, the summaries below from 10 to 24.
      it->attr_val[3].text_string = qn_strdup(sentence(4 + static_cast<int>(rng() % 6)).c_str());
      it->attr_val[4].checked = rng() % 2;
      it->attr_val[6].time_stamp = 1600000000 + i * 91;
      it->attr_val[7].text_string = qn_strdup(people[rng() % 8]);
      it->attr_val[8].oom_index = static_cast<short>(rng() % 6);
      it->attr_val[9].text_string = qn_strdup(sentence(10 + static_cast<int>(rng() % 15)).c_str());
      items.push_back(it);
    }
  }
  ~Group()
  {
    // The items go first, since freeing them still needs the descriptors.
    for (file_summary_t *it : items)
      qn_free_summary_item(descs, it);
    qn_free_attr_desc_array(descs);
  }

  // Puts the items into a freshly initialised cache one by one and ends with qn_put_cache. Returns
  // 0, or the first non-zero result; when an item fails, qn_put_cache is not called for that
  // batch.
  int put_all(int sock)
  {
    qn_init_cache();
    for (file_summary_t *it : items)
      if (int r = qn_put_file_summary_item(sock, descs, num_descs, it))
        return r;
    return qn_put_cache(sock);
  }
};

Group &group()
{
  static Group g;
  return g;
}

// Bytes one batch puts on the wire, counted by a child that reads them all.
long wire_bytes(bool compress)
{
  int sv[2], pipe_fd[2];
  if (socketpair(AF_UNIX, SOCK_STREAM, 0, sv) != 0 || pipe(pipe_fd) != 0)
    return 0;
  // The reader has to be a separate process: put_all does not return until the batch is written,
  // and once the socket buffer is full that needs someone reading at the other end.
  pid_t child = fork();
  if (child == 0) {
    // With its own copy of the sending end open, the child would never see the end of the stream
    // and recv would block for good.
    close(sv[0]);
    char buf[65536];
    long total = 0;
    ssize_t r;
    while ((r = recv(sv[1], buf, sizeof buf, 0)) > 0)
      total += r;
    if (write(pipe_fd[1], &total, sizeof total) != sizeof total)
      _exit(1);
    _exit(0);
  }
  close(sv[1]);
  close(pipe_fd[1]);
  if (compress)
    compress_data_enable(0);
  else
    compress_data_disable(0);
  int r = group().put_all(sv[0]);
  compress_data_disable(0);
  // This close ends the child's loop and makes it write its total, so it has to come before the
  // read.
  close(sv[0]);
  long total = 0;
  // A failed batch or a short report gives 0, which the callers take as no measurement.
  if (read(pipe_fd[0], &total, sizeof total) != sizeof total || r != 0)
    total = 0;
  close(pipe_fd[0]);
  waitpid(child, nullptr, 0);
  return total;
}

// The plain cache: the batch without its two headers.
int cache_bytes()
{
  // Measured once and kept. If wire_bytes returned 0 the result is negative, which against_raw
  // turns away with its test for bytes <= 0.
  static int bytes = static_cast<int>(wire_bytes(false) - 2 * INFO_WIRE_SIZE);
  return bytes;
}

enum Receive { RAW, CACHE_ONLY, DECODED };

// The receiving child: per 'g' it takes one batch, then acknowledges.
[[noreturn]] void receiver(int s, Receive how, int raw_bytes)
{
  Group &g = group();
  std::string buf(static_cast<size_t>(raw_bytes > 0 ? raw_bytes : 1), '\0');
  char cmd;
  // The loop ends with status 0 when the sender closes its end or sends a byte other than 'g'. A
  // failure inside it exits with 1 and sends no acknowledgement.
  while (raw_recv(s, &cmd, 1) && cmd == 'g') {
    if (how == CACHE_ONLY) {
      if (qn_get_cache(s) != 0)
        _exit(1);
    } else if (how == DECODED) {
      file_summary_t **arr = nullptr;
      if (qn_get_new_summary_array_stuff(s, g.descs, &arr, Items) != 0)
        _exit(1);
      qn_free_summary_array(g.descs, arr);
    } else if (!raw_recv(s, buf.data(), buf.size())) {
      _exit(1);
    }
    if (!raw_send(s, "k", 1))
      _exit(1);
  }
  _exit(0);
}

// One batch to the receiver at the other end of sock.
bool batch_to(int sock)
{
  char ack;
  // The wait for the acknowledgement makes the time cover the receiver's work too, not just the
  // filling of socket buffers.
  return raw_send(sock, "g", 1) && group().put_all(sock) == 0 && raw_recv(sock, &ack, 1);
}

// The same bytes sent raw.
bool raw_to(int sock, const std::string &data)
{
  char ack;
  return raw_send(sock, "g", 1) && raw_send(sock, data.data(), data.size()) && raw_recv(sock, &ack, 1);
}

// Each batch against the raw send of its bytes, one of each a round, the
// side that goes first changing every round (bench_turns.h), the links
// open throughout; made once, by the first benchmark of the pair to run.
const int Rounds = 60;

// The returned turns hold the batch times as program and the raw times as client. The size is
// measured before the raw receiver forks, because that child needs it for its buffer.
qnbench::ProgramClientTurns against_raw(Receive how)
{
  group(); // made before the receivers fork, which decode with its descriptors
  compress_data_disable(0);
  const int bytes = cache_bytes();
  qnbench::LoopbackLink batch([how](int s) { receiver(s, how, 0); });
  qnbench::LoopbackLink raw([bytes](int s) { receiver(s, RAW, bytes); });
  if (batch.sock < 0 || raw.sock < 0 || bytes <= 0) {
    qnbench::ProgramClientTurns failed;
    failed.failed = "no loopback connection";
    return failed;
  }
  const std::string data(static_cast<size_t>(bytes), 'r');
  return qnbench::round_trips_in_turns(
      Rounds, 1, [&](bool measured) { return measured ? batch_to(batch.sock) : raw_to(raw.sock, data); },
      "transfer failed");
}

// The first caller runs all 60 rounds of both sides; the second benchmark of the pair finds the
// times ready.
const qnbench::ProgramClientTurns &cache_turns()
{
  static const qnbench::ProgramClientTurns t = against_raw(CACHE_ONLY);
  return t;
}

const qnbench::ProgramClientTurns &decoded_turns()
{
  static const qnbench::ProgramClientTurns t = against_raw(DECODED);
  return t;
}

void report(benchmark::State &state, const std::vector<double> &times, const std::string &failed)
{
  qnbench::report_recorded_side(state, times, failed);
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * Items);
}

// Encoding, the block on the wire and its receipt: the transfer itself.
void BM_NetformBatch(benchmark::State &state)
{
  report(state, cache_turns().program, cache_turns().failed);
}
BENCHMARK(BM_NetformBatch)->Iterations(Rounds)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_RawSameBytes(benchmark::State &state)
{
  report(state, cache_turns().client, cache_turns().failed);
}
BENCHMARK(BM_RawSameBytes)->Iterations(Rounds)->UseManualTime()->Unit(benchmark::kMillisecond);

// The same with every item decoded into its new record and released.
void BM_NetformBatchDecoded(benchmark::State &state)
{
  report(state, decoded_turns().program, decoded_turns().failed);
}
BENCHMARK(BM_NetformBatchDecoded)->Iterations(Rounds)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_RawSameBytesBesideDecoded(benchmark::State &state)
{
  report(state, decoded_turns().client, decoded_turns().failed);
}
BENCHMARK(BM_RawSameBytesBesideDecoded)->Iterations(Rounds)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

// These names have to match the registered ones exactly, and the iteration count is part of them,
// so a change to Rounds has to be made in the strings too.
QN_BENCH_RATIO("netform batch / raw send of its bytes, 20,000 issue summaries",
               "BM_NetformBatch/iterations:60/manual_time", "BM_RawSameBytes/iterations:60/manual_time");
QN_BENCH_RATIO("netform batch decoded / raw send of its bytes, 20,000 issue summaries",
               "BM_NetformBatchDecoded/iterations:60/manual_time",
               "BM_RawSameBytesBesideDecoded/iterations:60/manual_time");

// Runs the wire comparison last, each count from a batch of its own. Packed 300,000 against plain
// 1,000,000 bytes would print 0.300. If either count is 0 the exit status becomes 1, even when the
// benchmarks succeeded.
int main(int argc, char **argv)
{
  int status = qnbench::run_benchmarks(argc, argv);
  long plain = wire_bytes(false), packed = wire_bytes(true);
  if (plain > 0 && packed > 0) {
    printf("RATIO wire bytes compressed / plain, 20,000 issue summaries: %.3f (%ld vs %ld)\n",
           static_cast<double>(packed) / static_cast<double>(plain), packed, plain);
  } else {
    printf("RATIO wire bytes compressed / plain, 20,000 issue summaries: not measured\n");
    fprintf(stderr, "bench: wire bytes compressed / plain: the batches were not sent\n");
    status = 1;
  }
  return status;
}
