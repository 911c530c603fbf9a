// The Issues program's shared state.
#include "issues_globals.h"

// Gives the shared state its starting values: empty lists, no edit under way, no delay, no
// application context.
file_summary_t **Summary = nullptr;
int Summary_num = 0;
attr_desc_t **Attr = nullptr;
int Attr_num = 0;
int Num_possible_states = 0;
char **Possible_states = nullptr;
char **Group = nullptr;
int Num_groups = 0;
int Issue_group_num = 0;
int Constipated = 0;
int Min_timeout = 0;
XtAppContext Ctx = nullptr;
