#ifndef AGENT_BUTTONS_H
#define AGENT_BUTTONS_H

// Fills the agent's script slots from one line of the group's Actions file
// (the callback of load_action_scripts); ids are compared without regard to
// case, other ids are ignored.
void set_buttons(const char *button, const char *before, const char *after);

#endif
