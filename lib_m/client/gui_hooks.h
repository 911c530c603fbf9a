#ifndef GUI_HOOKS_H
#define GUI_HOOKS_H

// What a GUI program hands the toolkit at start-up: the calls the toolkit
// makes back into the program. The program's main installs its record
// before start_client; until then every hook does nothing.
struct gui_hooks_t {
  // The program's second start-up step: connection, agent, main window
  // (called by start_client in local mode, and after a remote login).
  void (*start_client_init)();
  // Locks (1) or unlocks (0) all of the program's windows.
  void (*busy)(int flag);
};

// Installs the program's hooks; a null member keeps the one that does
// nothing.
void set_gui_hooks(const gui_hooks_t &hooks);
// The installed hooks, never null.
const gui_hooks_t &gui_hooks();

#endif
