// The stop flag of long operations (declared in gui_client.h). It stands in
// a unit of its own so that a window that only raises it, such as the
// progress window, needs nothing else of the client's start-up.
#include "gui_client.h"

int Terminate = 0;

void terminate_operation()
{
  Terminate = 1;
}

int terminated()
{
  return Terminate;
}

void clear_terminate()
{
  Terminate = 0;
}
