// A central server holding one issues group of many generated issues, with
// this benchmark process joined to it as a library client: the set-up the
// main-list benchmarks share.
#ifndef ISSUES_GROUP_RIG_H
#define ISSUES_GROUP_RIG_H

#include <initializer_list>
#include <string>

#include "bench_library_client.h"
#include "server_bench_rig.h"

#include "qn_attr_types.h"
#include "qn_dirs.h"
#include "qn_group_kinds.h"

namespace qnbench {

// The display name of issue n of the group.
inline std::string generated_issue_name(int n, const char *group)
{
  char name[QN_ISSUENAME_SIZE];
  make_issuename_string(name, n, group);
  return name;
}

// The info file of generated issue n: version 1.1 in state New, modified
// and checked in n seconds after a fixed time, titled "issue number <n>",
// priority Low.
inline std::string generated_issue_info(int n)
{
  const std::string t = std::to_string(1700000000L + n);
  return "LATEST_VERSION\t1.1\nLAST_MODIFIED\t" + t + "\tx\nTIME_CHECKED_IN\t" + t +
         "\tx\nCHECKSUM\t0\nFILE_ID\t\t000000000\nIS_A_BRANCH\t0\nIS_TERMINATED\t0\nCHECKED_OUT\t0\n"
         "BINARY\t\t0\nNUM_BRANCHES\t0\nNUM_STATES\t1\nNUM_FILEATTACH\t0\nEXPAND_KEYWORDS\t0\n"
         "STATE\t\tNew\t\t1.1\nATTRIBUTE\tTitle\t\tissue number " + std::to_string(n) +
         "\nATTRIBUTE\tPriority\t\tLow\n";
}

// Makes the issues group with count generated issues (attributes Title,
// State and Priority) and the other groups given (empty), starts the login
// manager and the server, makes the group this process's and joins it as
// program, reading its attribute descriptors into *attr and *num_attr.
// nullptr when all is done, else what failed ("the login manager did not
// start").
inline const char *start_issues_group(ServerBenchRig &rig, const char *program, const char *group, int count,
                                      attr_desc_t ***attr, int *num_attr,
                                      std::initializer_list<const char *> other_groups = {})
{
  const std::string g = rig.make_group(group);
  for (const char *other : other_groups)
    rig.make_group(other);
  // The issue names read the group's tables: the rig's universe is this
  // process's from the start.
  if (qn_dir_prep() != 0)
    return "the universe's directories could not be prepared";
  write_text(g + "/Tables/Attributes", "TEXT_FIELD\tTitle\t80\nSTATE\tState\tNew,Open,Closed\n"
                                       "ONE_OF_MANY\tPriority\tLow,Medium,High\n");
  for (int n = 1; n <= count; n++)
    write_text(g + "/Info/" + generated_issue_name(n, group), generated_issue_info(n));
  if (!rig.start_lm())
    return "the login manager did not start";
  if (!rig.start_server())
    return "the central server did not start";
  if (qn_set_group(group) != 0 || !join_group(rig, program, group, attr, num_attr))
    return "the group could not be joined";
  return nullptr;
}

} // namespace qnbench

#endif
