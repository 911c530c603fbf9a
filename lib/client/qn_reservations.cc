// Introduction and modification requests of a client on its server
// connection.
#include "qn_reservations.h"

#include <cstdint>

#include "client_answers.h"
#include "client_server.h"
#include "qn_diag.h"
#include "qn_server_conn.h"
#include "qn_server_time.h"
#include "sock_transfer.h"
#include "summary_netform.h"

namespace {

// Runs the introduction and modification exchanges of a client on its server connection. Items go
// out through send_items as a count and one cache block, history texts through send_reasons, and
// the number that comes back is turned into a result or return value. An introduction is
// qn_intro_request followed by qn_intro_complete; a modification is qn_mod_request, one
// qn_mod_update per item, then qn_mod_complete or qn_release_lock. Requests and answers share one
// connection, so each answer has to be read in the order its request was sent.
const char Module[] = "qn_reservations";

// The pieces of a request leave together when its answer is awaited (a
// receive sends what is buffered first), not as one small packet each that
// the server wakes up for; a buffer that was on already stays on.
class sent_together {
 public:
  // The earlier state is noted before buffering is switched on, so a batch opened inside another
  // one leaves the outer one's buffering running when it ends.
  sent_together() : was_on_(buffer_send_data_status() != 0) { buffer_send_data_enable(); }
  ~sent_together()
  {
    if (!was_on_)
      buffer_send_data_disable();
  }
  sent_together(const sent_together &) = delete;
  sent_together &operator=(const sent_together &) = delete;

 private:
  bool was_on_;
};

int count_items(file_summary_t *const *array)
{
  int n = 0;
  if (array != nullptr)
    while (array[n] != nullptr)
      n++;
  return n;
}

// The count, then the items in one cache block; a count of 0 has no block
// after it, as its receiver expects.
int send_items(int sock, file_summary_t **array, int count, attr_desc_t **attr_desc, int num_attr,
               const char *who, bool name_them = false)
{
  QN_CHECK_STEP(qn_send_num(sock, NUMERIC_RESPONSE, count), who);
  if (count == 0)
    return 0;
  qn_init_cache();
  for (int i = 0; i < count; i++) {
    if (name_them)
      dprintf("%s: Sending %d: '%s'\n", who, i, array[i]->filename ? array[i]->filename : "");
    QN_CHECK_STEP(qn_put_file_summary_item(sock, attr_desc, num_attr, array[i]), who);
  }
  QN_CHECK_STEP(qn_put_cache(sock), who);
  return 0;
}

int send_reasons(int sock, char **reason, char **issue_num, const char *who)
{
  QN_CHECK_STEP(qn_send_string_array(sock, reason), who);
  QN_CHECK_STEP(qn_send_string_array(sock, issue_num), who);
  return 0;
}

// A request answered by one number that is not examined.
int ask_and_ignore(request_type_t code, const char *who)
{
  // The answer is read although its value is dropped; left in the connection, it would be taken
  // for the answer to the next request.
  int sock = server_socket();
  QN_CHECK_STEP(qn_send_request_code(sock, code), who);
  int32_t ignored = 0;
  QN_CHECK_STEP(qn_recv_answer(sock, &ignored, who), who);
  return 0;
}

} // namespace

// Asks in two rounds: the bare request code first, and the items only once the server allows them.
// Test the return value before *result, since *result is preset to accepted and still says so when
// a transfer step fails early.
int qn_intro_request(file_summary_t **array, attr_desc_t **attr_desc, int num_attr, int *result)
{
  sent_together batch;
  const char *who = "qn_intro_request";
  int count = count_items(array);
  *result = QN_INTRO_ACCEPTED;
  int sock = server_socket();
  QN_CHECK_STEP(qn_send_request_code(sock, INTRODUCTION_REQUEST), who);
  int32_t allowed = 0;
  QN_CHECK_STEP(qn_recv_answer(sock, &allowed, who), who);
  if (allowed == 0) {
    dprintf("%s: Request denied.\n", who);
    *result = QN_INTRO_DENIED;
    return 0;
  }
  if (int r = send_items(sock, array, count, attr_desc, num_attr, who))
    return r;
  int32_t outcome = 0;
  QN_CHECK_STEP(qn_recv_answer(sock, &outcome, who), who);
  // Only known outcomes pass through. An answer of -3 is stored as it came, while -2 or 1 becomes
  // QN_INTRO_OTHER (-99), so QN_INTRO_DENIED can only stem from the first round.
  switch (outcome) {
  case QN_INTRO_ACCEPTED:
  case QN_INTRO_NOT_WRITABLE:
    *result = outcome;
    break;
  case QN_INTRO_NOT_UNIQUE:
    dprintf("%s: Not all unique!\n", who);
    *result = outcome;
    break;
  default:
    *result = QN_INTRO_OTHER;
    break;
  }
  return 0;
}

int qn_intro_complete(file_summary_t **array, attr_desc_t **attr_desc, int num_attr, char **reason,
                      char **issue_num, int *recorded)
{
  sent_together batch;
  const char *who = "qn_intro_complete";
  int count = count_items(array);
  int sock = server_socket();
  QN_CHECK_STEP(qn_send_request_code(sock, INTRODUCTION_COMPLETE), who);
  if (int r = send_items(sock, array, count, attr_desc, num_attr, who, true))
    return r;
  // An abandoned introduction (count 0) ends with the count itself; reasons and issue numbers
  // follow only when items were sent.
  if (count != 0) {
    if (int r = send_reasons(sock, reason, issue_num, who))
      return r;
  }
  // 1 when every item had been proposed and its files were written.
  int32_t answer = 0;
  QN_CHECK_STEP(qn_recv_answer(sock, &answer, who), who);
  if (recorded != nullptr)
    *recorded = answer == 1 ? 1 : 0;
  return 0;
}

int qn_highest_issue_request(int *num)
{
  const char *who = "qn_highest_issue_request";
  int sock = server_socket();
  QN_CHECK_STEP(qn_send_request_code(sock, GET_HIGHEST_ISSUE_NUM), who);
  int32_t value = 0;
  QN_CHECK_STEP(qn_recv_answer(sock, &value, who), who);
  *num = value;
  return 0;
}

int qn_server_time_and_highest(time_t *now, int *num)
{
  // A process that is itself a server takes the time from its own clock, so there is only one
  // request to send and nothing to pair.
  if (server_status_flag()) {
    if (int r = qn_get_server_time(now))
      return r;
    return qn_highest_issue_request(num);
  }
  const char *who = "qn_server_time_and_highest";
  int sock = server_socket();
  {
    sent_together batch;
    QN_CHECK_STEP(qn_send_request_code(sock, SERVER_TIME), who);
    QN_CHECK_STEP(qn_send_request_code(sock, GET_HIGHEST_ISSUE_NUM), who);
    // The explicit flush pushes both requests out before the batch ends, even when an outer batch
    // keeps buffering on.
    QN_CHECK_STEP(flush_send_buffer(), who);
  }
  info_type_t nature;
  int32_t seconds = 0, highest = 0;
  // The answers come back in request order, time first. Both are held in locals until the second
  // has arrived, so a failure between them leaves the caller's values alone.
  QN_CHECK_STEP(qn_recv_num(sock, &nature, &seconds), who);
  QN_CHECK_STEP(qn_recv_answer(sock, &highest, who), who);
  *now = qn_server_seconds(seconds);
  *num = highest;
  return 0;
}

int qn_mod_request(file_summary_t **array, attr_desc_t **attr_desc, int num_attr, int *result)
{
  sent_together batch;
  const char *who = "qn_mod_request";
  int count = count_items(array);
  int sock = server_socket();
  QN_CHECK_STEP(qn_send_request_code(sock, MOD_REQUEST), who);
  if (int r = send_items(sock, array, count, attr_desc, num_attr, who))
    return r;
  int32_t outcome = 0;
  QN_CHECK_STEP(qn_recv_answer(sock, &outcome, who), who);
  *result = outcome;
  if (outcome != 0)
    dprintf("%s: Denied... %d\n", who, outcome);
  return 0;
}

int qn_mod_update(file_summary_t *item, attr_desc_t **attr_desc, int num_attr, char **reason, char **issue_num)
{
  sent_together batch;
  const char *who = "qn_mod_update";
  // The mark is set before the item is put in the cache, so that the server receives it with the
  // reservation.
  item->reserved = server_socket_for_me();
  int sock = server_socket();
  QN_CHECK_STEP(qn_send_request_code(sock, MOD_UPDATE), who);
  qn_init_cache();
  QN_CHECK_STEP(qn_put_file_summary_item(sock, attr_desc, num_attr, item), who);
  QN_CHECK_STEP(qn_put_cache(sock), who);
  if (int r = send_reasons(sock, reason, issue_num, who))
    return r;
  int32_t merged = 0;
  QN_CHECK_STEP(qn_recv_answer(sock, &merged, who), who);
  // Here 0 from the server means refused, the reverse of this function's own result: an answer of
  // 1 returns 0, an answer of 0 returns 1.
  return merged == 0 ? 1 : 0;
}

int qn_mod_complete()
{
  return ask_and_ignore(MOD_COMPLETE, "qn_mod_complete");
}

int qn_release_lock()
{
  return ask_and_ignore(MOD_RELEASE_LOCK, "qn_release_lock");
}
