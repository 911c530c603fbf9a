#ifndef GUI_HOOKS_H
#define GUI_HOOKS_H

// Functions every GUI program supplies at link time and the toolkit calls.

// The program's second start-up step: connection, agent, main window
// (called by start_client in local mode).
void start_client_init();
// Locks (1) or unlocks (0) all of the program's windows.
void busy(int flag);

#endif
