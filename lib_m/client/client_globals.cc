// The process-wide display, names and server address that the start-up
// sets, in a unit of their own: the toolbox and the dialogs read them
// without bringing in the program's start-up.
#include "client_globals.h"

Display *display = nullptr;
int screen = 0;
Colormap colormap = 0;
int depth = 0;

char *App_name = nullptr;
char *App_class = nullptr;

// The rc file and its settings, which the dialogs read and rewrite.
char *Rc_filename = nullptr;
rc_param_t Rc_param;

char *Prog_name = nullptr;
char *Universe_dir = nullptr;

char *Server_name = nullptr;
char *Server_ip = nullptr;
int Server_port = 0;
int Server_kid_port = 0;
int Server_status_inode = 0;
