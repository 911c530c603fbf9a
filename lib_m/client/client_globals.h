#ifndef CLIENT_GLOBALS_H
#define CLIENT_GLOBALS_H

// What a GUI program's start-up (gui_client.h) learns and the dialogs read:
// the display, the program's names, its rc settings, the universe and where
// its central server listens.

#include <X11/Intrinsic.h>

#include "rc_params.h"

// The open display, its default screen, that screen's colormap and depth.
extern Display *display;
extern int screen;
extern Colormap colormap;
extern int depth;

// The application name and class as the toolkit resolved them, corrected
// (a program started as "issues" is "Issues").
extern char *App_name;
extern char *App_class;

// From the command line: program name, -rc file (or NULL), universe.
extern char *Prog_name;
extern char *Rc_filename;
// The user's rc settings (the program's rc reader fills them).
extern rc_param_t Rc_param;
extern char *Universe_dir;

// Where the central server and its server_kid listen, and the inode of the
// universe's Server_status file.
extern char *Server_name;
extern char *Server_ip;
extern int Server_port;
extern int Server_kid_port;
extern int Server_status_inode;

#endif
