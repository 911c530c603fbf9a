#ifndef USER_OPTIONS_H
#define USER_OPTIONS_H

// The User Options page: the session's cluster size (the issues the list
// shows at once) and page mode (Enhanced, with tables and alerts, or
// Generic). Both travel in the session's fields, Zcs and Zmode, on every
// later page; nothing is stored.

// "opt_form": the page. 0.
int opt_form(int argc, char **argv);
// "options": takes "clustersize" and "mode" and shows the issue list with
// them; a missing, empty or over-long size, one that is not all digits, or
// a mode that is neither choice ends the run with an error page (-1).
int options(int argc, char **argv);

#endif
