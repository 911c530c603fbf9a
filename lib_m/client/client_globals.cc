// The process-wide display and application names that init_client sets, in
// a unit of their own: the toolbox and the dialogs read them without
// bringing in the program's start-up.
#include "gui_client.h"

Display *display = nullptr;
int screen = 0;
Colormap colormap = 0;
int depth = 0;

char *App_name = nullptr;
char *App_class = nullptr;

// The rc file and its settings, which the dialogs read and rewrite.
char *Rc_filename = nullptr;
rc_param_t Rc_param;
