#ifndef MAIL_DESTINATIONS_H
#define MAIL_DESTINATIONS_H

// The mail destinations of a state change (addresses separated by ", "),
// cut to the room they have in the program's buffers and in the agent's
// requests: a longer list is cut after its last whole address, so that no
// address reaches the scripts cut short.

#include <cstddef>

// Room for the mail destinations of a state change, its end byte included.
enum { MOD_DEST_SIZE = 2048 };
// Cuts the address list in place so that it fits MOD_DEST_SIZE; 1 when it
// was cut.
int fit_destinations(char *list);
// The same for room bytes, its end byte included.
int fit_destinations(char *list, size_t room);

#endif
