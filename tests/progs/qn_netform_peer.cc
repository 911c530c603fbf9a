// Test program: the far end of item-summary batches over loopback.
//   qn_netform_peer
// Listens on 127.0.0.1 at QUARN_PORT and prints "listening" once it does;
// serves one connection at a time and keeps serving after a bad one.
//   NOTHING, num 1 (load): receives a descriptor array, a count and a batch;
//     keeps the items (printing "loaded <count>") and sends them back as a
//     count and a batch of its own. A failure prints "load failed <code>"
//     and ends the connection.
//   GIMME_SINCE: prints "since <sec> <inc>" and answers as the central server
//     does: the count of kept items stamped later, then their batch when the
//     count is not 0.
//   COMPRESS_DATA_REQ / COMPRESS_DATA_OFF_REQ: compression of its batches.
// Any other request prints "request <code>" and ends the connection.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "client_server.h"
#include "qn_diag.h"
#include "sock_transfer.h"
#include "summary_netform.h"
#include "peer_listen.h"

namespace {

attr_desc_t **Descs = nullptr;
int Num_descs = 0;
file_summary_t **Items = nullptr;

bool later(const file_summary_t *it, time_t sec, time_t inc)
{
  return it->last_modified_sec > sec || (it->last_modified_sec == sec && it->last_modified_inc > inc);
}

int send_items(int sock, const std::vector<file_summary_t *> &items)
{
  int r = qn_send_num(sock, NUMERIC_RESPONSE, static_cast<int32_t>(items.size()));
  if (r != 0 || items.empty())
    return r;
  qn_init_cache();
  for (file_summary_t *it : items)
    if ((r = qn_put_file_summary_item(sock, Descs, Num_descs, it)) != 0)
      return r;
  return qn_put_cache(sock);
}

int load(int sock)
{
  qn_free_summary_array(Descs, Items);
  Items = nullptr;
  int r = qn_recv_attr_desc_array(sock, &Descs, &Num_descs);
  info_type_t nature;
  int32_t count = 0;
  if (r == 0)
    r = qn_recv_num(sock, &nature, &count);
  if (r == 0)
    r = qn_get_new_summary_array_stuff(sock, Descs, &Items, count);
  if (r != 0) {
    printf("load failed %d\n", r);
    return r;
  }
  printf("loaded %d\n", count);
  fflush(stdout);
  std::vector<file_summary_t *> all;
  for (int i = 0; Items[i] != nullptr; i++)
    all.push_back(Items[i]);
  return send_items(sock, all);
}

int since(int sock, const request_t &req)
{
  printf("since %lld %lld\n", static_cast<long long>(req.time_stamp_sec), static_cast<long long>(req.time_stamp_inc));
  fflush(stdout);
  std::vector<file_summary_t *> newer;
  for (int i = 0; Items != nullptr && Items[i] != nullptr; i++)
    if (later(Items[i], req.time_stamp_sec, req.time_stamp_inc))
      newer.push_back(Items[i]);
  return send_items(sock, newer);
}

void serve(int sock)
{
  for (;;) {
    request_t req{};
    if (recv_request(sock, &req) != 0)
      return;
    int r = 0;
    if (req.nature == NOTHING && req.num == 1) {
      r = load(sock);
    } else if (req.nature == GIMME_SINCE) {
      r = since(sock, req);
    } else if (req.nature == COMPRESS_DATA_REQ) {
      compress_data_enable(sock);
    } else if (req.nature == COMPRESS_DATA_OFF_REQ) {
      compress_data_disable(sock);
    } else {
      printf("request %d\n", static_cast<int>(req.nature));
      r = 1;
    }
    fflush(stdout);
    if (r != 0)
      return;
  }
}

} // namespace

int main()
{
  const char *port = getenv("QUARN_PORT");
  if (port == nullptr) {
    fprintf(stderr, "usage: QUARN_PORT=<port> qn_netform_peer\n");
    return 2;
  }
  int ls = peer_listen(atoi(port));
  if (ls < 0) {
    perror("listen");
    return 1;
  }
  printf("listening\n");
  fflush(stdout);
  for (;;) {
    int s = accept(ls, nullptr, nullptr);
    if (s < 0)
      continue;
    serve(s);
    close(s);
    printf("closed\n");
    fflush(stdout);
  }
}
