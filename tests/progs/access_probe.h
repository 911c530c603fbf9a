#ifndef QN_ACCESS_PROBE_H
#define QN_ACCESS_PROBE_H

// The commands of the access probes: each runs one call of the access units
// in this process and prints its result on a line starting with "= ".
//
//   group G | user U G | debug N | mode N
//   in WHO | member LIST USER | roles | role R | addrole R ENTRY
//   attrs ISSUES            reads the current group's descriptors
//   perm F T | ever | from F | index STATE | promo
//   sens | freesens | attrindex LABEL | valindex I VALUE
//   op NAME | load FORCE | reload | free | build FILE FROM MASK
//   entry OP WHO FROM | admin FILE GROUP ("-": none)
//   write PATH TEXT | rm PATH   change a file between calls

#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "access_lists.h"
#include "field_sensitivity.h"
#include "qn_attr_desc.h"
#include "qn_client_mode.h"
#include "qn_diag.h"
#include "qn_dirs.h"
#include "roles.h"
#include "state_permissions.h"

namespace access_probe {

inline void result(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
inline void result(const char *fmt, ...)
{
  va_list ap;
  va_start(ap, fmt);
  fputs("= ", stdout);
  vfprintf(stdout, fmt, ap);
  fputc('\n', stdout);
  va_end(ap);
  fflush(stdout);
}

inline const char *opt(const std::string &s)
{
  return s == "-" ? nullptr : s.c_str();
}

inline int number(const std::string &s)
{
  return atoi(s.c_str());
}

// Runs the commands argv[first..]; 0, or 2 on a command it does not know.
inline int run(int argc, char **argv, int first)
{
  static const std::map<std::string, int> arity = {
      {"group", 1}, {"user", 2},     {"debug", 1},  {"mode", 1},      {"in", 1},        {"member", 2},
      {"roles", 0}, {"role", 1},     {"addrole", 2}, {"attrs", 1},    {"perm", 2},      {"ever", 0},
      {"from", 1},  {"index", 1},    {"promo", 0},  {"sens", 0},      {"freesens", 0},  {"attrindex", 1},
      {"valindex", 2}, {"op", 1},    {"opfor", 3},  {"load", 1},   {"reload", 0},    {"free", 0},      {"build", 3},
      {"entry", 3}, {"admin", 2},    {"write", 2},  {"rm", 1},
  };
  attr_desc_t **attrs = nullptr;
  int i = first;
  while (i < argc) {
    std::string verb = argv[i++];
    auto it = arity.find(verb);
    if (it == arity.end() || i + it->second > argc) {
      fprintf(stderr, "probe: bad command %s\n", verb.c_str());
      return 2;
    }
    std::vector<std::string> w(argv + i, argv + i + it->second);
    i += it->second;
    if (verb == "group") {
      result("group %d", qn_set_group(w[0].c_str()));
    } else if (verb == "user") {
      override_quarn_user(w[0].c_str(), w[1].c_str());
    } else if (verb == "debug") {
      set_debug(number(w[0]));
    } else if (verb == "mode") {
      set_client_mode(number(w[0]));
    } else if (verb == "in") {
      result("in %d", user_in_role(w[0].c_str()));
    } else if (verb == "member") {
      result("member %d", user_is_member(w[0].c_str(), w[1].c_str()));
    } else if (verb == "roles") {
      result("roles %d", load_roles());
    } else if (verb == "role") {
      char *members = role_to_user(w[0].c_str());
      result("role %s", members != nullptr ? ("[" + std::string(members) + "]").c_str() : "NULL");
      free(members);
    } else if (verb == "addrole") {
      result("addrole %d", add_user_to_role(w[0].c_str(), w[1].c_str()));
    } else if (verb == "attrs") {
      int n = 0;
      int r = qn_read_attr_desc_array(&attrs, &n, number(w[0]), 0);
      result("attrs %d %d", r, n);
    } else if (verb == "perm") {
      char *extra = nullptr;
      int r = qn_permitted(attrs, number(w[0]), number(w[1]), &extra);
      result("perm %d [%s]", r, extra != nullptr ? extra : "NULL");
      free(extra);
    } else if (verb == "ever") {
      result("ever %d", qn_permitted_ever(attrs));
    } else if (verb == "from") {
      result("from %d", qn_permitted_from(attrs, number(w[0])));
    } else if (verb == "index") {
      result("index %d", index_for(w[0].c_str()));
    } else if (verb == "promo") {
      init_promo_permission();
      result("promo %d", promotion_allowed());
    } else if (verb == "sens") {
      load_sensitivity_table(attrs);
      int n = 0;
      for (const sens_t *s = Sens_table; s != nullptr; s = s->next, n++)
        result("rule %s|%d|%s|%d|%d|%d", s->attr_name, s->val_index, s->ins_name, s->applies_to_user,
               s->is_check_box, s->is_list);
      result("sens %d", n);
    } else if (verb == "freesens") {
      free_sens_table();
    } else if (verb == "attrindex") {
      result("attrindex %d", get_attr_index(attrs, opt(w[0])));
    } else if (verb == "valindex") {
      result("valindex %d", get_attr_val_index(attrs, number(w[0]), w[1].c_str()));
    } else if (verb == "op") {
      result("op %s %d", w[0].c_str(), user_on_access_list(w[0].c_str()));
    } else if (verb == "opfor") {
      // The group "-" stands for none.
      const char *group = w[2] == "-" ? nullptr : w[2].c_str();
      result("opfor %s %s %d", w[0].c_str(), w[1].c_str(),
             named_user_on_access_list(w[0].c_str(), w[1].c_str(), group));
    } else if (verb == "load") {
      result("load %d", load_access_list(number(w[0])));
    } else if (verb == "reload") {
      result("reload %d", reload_access_list());
    } else if (verb == "free") {
      free_access_list();
    } else if (verb == "build") {
      result("build %d", build_access_list(w[0].c_str(), number(w[1]), number(w[2])));
    } else if (verb == "entry") {
      result("entry %d", add_access_entry(w[0].c_str(), w[1].c_str(), number(w[2])));
    } else if (verb == "admin") {
      access_list_t *list = nullptr;
      int count = -1;
      int r = admin_read_access_list(w[0].c_str(), opt(w[1]), &list, &count);
      result("admin %d %d", r, count);
      for (const access_list_t *a = list; a != nullptr; a = a->next)
        result("rule %s|%s|%d", a->operation, a->who, a->from);
    } else if (verb == "write") {
      FILE *fp = fopen(w[0].c_str(), "w");
      if (fp != nullptr) {
        fputs(w[1].c_str(), fp);
        fclose(fp);
      }
      result("write %d", fp != nullptr ? 0 : -1);
    } else if (verb == "rm") {
      result("rm %d", unlink(w[0].c_str()));
    }
  }
  qn_free_attr_desc_array(attrs);
  free_sens_table();
  free_access_list();
  return 0;
}

// Makes the directories of the environment known; false after a message.
inline bool prepare()
{
  if (qn_dir_prep() != 0) {
    fprintf(stderr, "probe: the universe is not set\n");
    return false;
  }
  return true;
}

} // namespace access_probe

#endif
