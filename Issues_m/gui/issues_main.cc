// The Issues program: the Motif client of the issue tracker.
#include "agent_link.h"
#include "issues_startup.h"
#include "qn_file.h"

int main(int argc, char **argv)
{
  // Remote file calls go to the agent, and the event loop watches the
  // agent's socket for the file layer's exchanges.
  qn_install_remote_layer();
  qn_install_agent_monitor();
  // What the toolkit and the report designer call back into.
  install_issues_hooks();
  start_issues(&argc, argv);
  return 0;
}
