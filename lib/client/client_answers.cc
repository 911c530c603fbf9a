// Request headers and number answers of the client request families.
#include "client_answers.h"

#include "qn_diag.h"
#include "qn_errors.h"

int qn_send_request_code(int sock, request_type_t code, int32_t num)
{
  return send_request(sock, request_t{code, num, 0, 0});
}

int qn_recv_answer(int sock, int32_t *value, const char *who)
{
  info_type_t nature;
  int32_t num = 0;
  if (int r = qn_recv_num(sock, &nature, &num))
    return r;
  // The kind is tested before the number is handed over, so after a transfer failure or a wrong
  // kind *value still holds what the caller had put in it.
  if (nature != NUMERIC_RESPONSE && nature != SUCCESS_RESPONSE) {
    eprintf("%s: expected a number, got an item of kind %d\n", who, static_cast<int>(nature));
    return QN_WRONG_NATURE;
  }
  *value = num;
  return 0;
}
