#ifndef QN_DAEMON_H
#define QN_DAEMON_H

// Records between a GUI and its agent: the request record (also carried in
// host order over the central server's pipe to its helper) and the answer.
// The leading integers cross in network order, the texts byte for byte.

#include <cstddef>
#include <cstdint>

enum origin_t : int32_t {
  ORIGIN_LOCAL = 0,
  ORIGIN_REMOTE = 1,
};

// 5600 bytes.
struct qn_request_t {
  int32_t action;
  int32_t auto_flag;
  int32_t is_binary;
  int32_t option;
  int32_t pid;
  int32_t operation;
  int32_t response;   // non-zero: the sender waits for a qn_response_t
  int32_t expand_keywords;
  int32_t vcsd_port;
  uint32_t mode;
  origin_t origin;
  char dir_name[1025];
  char folder[1025];
  char filename2[1025];
  char filename[1025];
  char group[65];
  char issues[1025];
  char rev2[21];
  char rev[21];
  char title[257];
  char vcsd_ip[65];
  char pad[2];
};
static_assert(sizeof(qn_request_t) == 5600);
static_assert(offsetof(qn_request_t, origin) == 40 && offsetof(qn_request_t, dir_name) == 44);
static_assert(offsetof(qn_request_t, folder) == 1069 && offsetof(qn_request_t, filename2) == 2094);
static_assert(offsetof(qn_request_t, filename) == 3119 && offsetof(qn_request_t, group) == 4144);
static_assert(offsetof(qn_request_t, issues) == 4209 && offsetof(qn_request_t, rev2) == 5234);
static_assert(offsetof(qn_request_t, rev) == 5255 && offsetof(qn_request_t, title) == 5276);
static_assert(offsetof(qn_request_t, vcsd_ip) == 5533 && offsetof(qn_request_t, pad) == 5598);

// 1072 bytes.
struct qn_response_t {
  int32_t flag;       // 0: success
  int32_t flag2;
  char log_file_name[1024];
  char sccs_rid[20];
  char delta[20];
};
static_assert(sizeof(qn_response_t) == 1072);
static_assert(offsetof(qn_response_t, log_file_name) == 8 && offsetof(qn_response_t, sccs_rid) == 1032);
static_assert(offsetof(qn_response_t, delta) == 1052);

// 0 or the transfer code. The senders convert a copy: the caller's record is
// left as it was. The receivers convert whatever arrived and end every text
// field with a NUL.
int send_qn_request(int sock, const qn_request_t *request);
int recv_qn_request(int sock, qn_request_t *request);
int send_qn_response(int sock, const qn_response_t *response);
int recv_qn_response(int sock, qn_response_t *response);

#endif
