#ifndef TABLES_PROBE_STEPS_H
#define TABLES_PROBE_STEPS_H

// Start-up and steps of the table probes. The options of the Issues GUI
// (-debug, -group, -remote, ...) are taken as the GUI takes them; debug
// output is on with -debug or QUARN_DEBUG_ALL. Every step prints result
// lines starting with "= " on the standard output, which debug output
// shares:
//   load          LoadOptionsDB; "= option NAME v0|v1|..." per loaded entry
//                 ("-" for a field without a value)
//   get NAME      get_option; "= get NAME RET" and, with a vector, its
//                 slots "= slots s0|s1|...|s7|s8" (NULL shown as "-")
//   free NAME     get_option, free_option_vals; "= free cleared" when the
//                 pointer was cleared
//   actions       load_action_scripts with a printing function
//                 ("= call [op] [before] [after]"), then "= index N"
//   actions-none  load_action_scripts without a function, then "= index N"
//   held          the scripts handed to the function by the last load, read
//                 again through the pointers it got: "= held [b] [a]"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "actions_table.h"
#include "options_table.h"
#include "qn_diag.h"
#include "qn_dirs.h"
#include "qn_startup_opts.h"

namespace probe {

inline std::vector<std::pair<const char *, const char *>> Handed;

inline void result(const std::string &text)
{
  printf("= %s\n", text.c_str());
  fflush(stdout);
}

inline const char *shown(const char *text)
{
  return text != nullptr ? text : "-";
}

inline void print_call(const char *op, const char *before, const char *after)
{
  Handed.emplace_back(before, after);
  result(std::string("call [") + op + "] [" + before + "] [" + after + "]");
}

// Takes the GUI's options out of argv, prepares the directories and makes
// the -group group current; false after a message.
inline bool start(int *argc, char **argv)
{
  set_debug(0);
  char *prog = nullptr, *rc = nullptr, *universe = nullptr;
  process_cmdline(argc, argv, &prog, &rc, &universe);
  free(prog);
  free(rc);
  free(universe);
  if (qn_dir_prep() != 0)
    return false;
  if (startup_group() != nullptr && qn_set_group(startup_group()) != 0)
    return false;
  return true;
}

// Runs the steps from argv[first]; 0, or 2 for a step it does not know.
inline int run_steps(int first, int argc, char **argv)
{
  for (int i = first; i < argc; i++) {
    std::string step = argv[i];
    if (step == "load") {
      LoadOptionsDB();
      for (int k = 0; Option_list != nullptr && Option_list[k] != nullptr; k++) {
        std::string line = std::string("option ") + Option_list[k]->option_name + " ";
        for (int f = 0; f < QN_OPTION_FIELDS; f++)
          line += std::string(f ? "|" : "") + shown(Option_list[k]->field_val[f]);
        result(line);
      }
    } else if ((step == "get" || step == "free") && i + 1 < argc) {
      const char *name = argv[++i];
      char **vals = nullptr;
      int ret = get_option(name, &vals);
      if (step == "free") {
        free_option_vals(&vals);
        result(vals == nullptr ? "free cleared" : "free kept");
        continue;
      }
      result("get " + std::string(name) + " " + std::to_string(ret));
      if (vals != nullptr) {
        std::string line = "slots ";
        for (int s = 0; s < QN_OPTION_SLOTS; s++)
          line += std::string(s ? "|" : "") + shown(vals[s]);
        result(line);
        free_option_vals(&vals);
      }
    } else if (step == "actions" || step == "actions-none") {
      Handed.clear();
      load_action_scripts(step == "actions" ? print_call : nullptr);
      result("index " + std::to_string(action_index));
    } else if (step == "held") {
      for (const auto &h : Handed)
        result(std::string("held [") + h.first + "] [" + h.second + "]");
    } else {
      fprintf(stderr, "probe: bad step %s\n", step.c_str());
      return 2;
    }
  }
  return 0;
}

} // namespace probe

#endif
