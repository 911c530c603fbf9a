/*
 * Keeps the process-wide client mode, local at first; unknown values are ignored.
 */
#include "qn_client_mode.h"

static int Client_mode = QN_MODE_LOCAL;

int get_client_mode()
{
  return Client_mode;
}

void set_client_mode(int mode)
{
  if (mode == QN_MODE_LOCAL || mode == QN_MODE_REMOTE)
    Client_mode = mode;
}
