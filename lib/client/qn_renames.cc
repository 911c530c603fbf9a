// Rename and new-folder requests of the command-line client.
#include "qn_renames.h"

#include <cstdint>

#include "client_answers.h"
#include "client_server.h"
#include "qn_diag.h"
#include "qn_server_conn.h"
#include "summary_netform.h"
#include "transfer_cache.h"

namespace {

// Carries the client's rename and new-folder exchanges over the server connection; the first step
// that fails ends the exchange with its transfer code. A rename takes two calls: qn_rename_request
// proposes it, and after a granted result qn_rename_update sends the reasons and issue numbers
// with no request code of its own, so no other request may go out between the two.
const char Module[] = "qn_renames";

} // namespace

int qn_rename_request(file_summary_t **array, attr_desc_t **attr_desc, int num_attr, int id, int *result)
{
  const char *who = "qn_rename_request";
  int count = 0;
  while (array != nullptr && array[count] != nullptr)
    count++;
  int sock = server_socket();
  QN_CHECK_STEP(qn_send_request_code(sock, RENAME_ID_INFO), who);
  QN_CHECK_STEP(qn_send_num(sock, NUMERIC_RESPONSE, id), who);
  QN_CHECK_STEP(qn_send_num(sock, NUMERIC_RESPONSE, count), who);
  // With a count of 0 the receiver gets no cache block; otherwise the items are gathered in the
  // cache first and go out together.
  if (count > 0) {
    qn_init_cache();
    for (int i = 0; i < count; i++)
      QN_CHECK_STEP(qn_put_file_summary_item(sock, attr_desc, num_attr, array[i]), who);
    QN_CHECK_STEP(qn_put_cache(sock), who);
  }
  int32_t outcome = 0;
  QN_CHECK_STEP(qn_recv_answer(sock, &outcome, who), who);
  *result = outcome;
  return 0;
}

int qn_rename_update(char **reason, char **issue_num)
{
  const char *who = "qn_rename_update";
  int sock = server_socket();
  QN_CHECK_STEP(qn_send_string_array(sock, reason), who);
  QN_CHECK_STEP(qn_send_string_array(sock, issue_num), who);
  int32_t written = 0;
  QN_CHECK_STEP(qn_recv_answer(sock, &written, who), who);
  // The server's flag is turned round: nonzero (written) gives 0, and 0 gives 1.
  return written != 0 ? 0 : 1;
}

int qn_new_folder(const char *group, const char *name)
{
  const char *who = "qn_new_folder";
  int sock = server_socket();
  QN_CHECK_STEP(qn_send_request_code(sock, NEW_FOLDER), who);
  QN_CHECK_STEP(qn_send_string(sock, group), who);
  QN_CHECK_STEP(qn_send_string(sock, name), who);
  int32_t made = 0;
  QN_CHECK_STEP(qn_recv_answer(sock, &made, who), who);
  return made;
}
