/*
 * Keeps two process-wide values behind plain accessors; neither setter changes or checks the other
 * value.
 */
#include "remote_layer.h"

namespace {

int Kid_sock = 0;
bool Remote_layer = false;

} // namespace

void qn_install_remote_layer()
{
  Remote_layer = true;
}

int qn_remote_layer_installed()
{
  return Remote_layer ? 1 : 0;
}

void set_kid_socket(int sock)
{
  Kid_sock = sock;
}

int kid_sock()
{
  return Kid_sock;
}
