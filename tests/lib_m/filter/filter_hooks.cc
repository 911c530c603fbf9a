// The program's side of the toolkit that the list filter calls: this test
// program's busy(), which counts the calls by their flag.
#include "filter_hooks.h"

#include "gui_hooks.h"

int Busy_calls[2] = {0, 0};

void busy(int flag)
{
  Busy_calls[flag != 0 ? 1 : 0]++;
}
