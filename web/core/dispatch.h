#ifndef DISPATCH_H
#define DISPATCH_H

// Every command a request can carry in Zcmd, and the page or action that
// answers it, on one screen. A row without a handler answers like an unknown
// command.

typedef int (*vk_handler_t)(int argc, char **argv);

struct vk_command_t {
  const char *name;
  vk_handler_t handler;
  // The command changes data (issues, stored filters, options) or runs a
  // site script: after an automatic login the run shows the list instead.
  bool changes;
};

enum { VK_COMMAND_COUNT = 19 };
extern const vk_command_t Vk_commands[VK_COMMAND_COUNT];

// The first row whose name begins the command ("listing" reaches "list",
// "form_1234" reaches "form"), or NULL.
const vk_command_t *vk_find_command(const char *command);
// Runs the command's handler: its result is the run's exit status. A command
// that reaches no handler writes the fatal line and gives -1.
int vk_dispatch(const char *command, int argc, char **argv);

#endif
