// The universe load: every group's name, attribute descriptors and item
// summaries read into memory before the first client is served, with the
// few repairs the load makes on disk.
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "attr_kinds.h"
#include "db_load.h"
#include "dir_listing.h"
#include "file_ids.h"
#include "groups.h"
#include "issue_number.h"
#include "item_queries.h"
#include "make_dir.h"
#include "qn_info_file.h"
#include "qn_attr_desc.h"
#include "qn_diag.h"
#include "qn_dirs.h"
#include "qn_errors.h"
#include "qn_file.h"
#include "qn_futil.h"
#include "qn_group_kinds.h"
#include "qn_summary_array.h"
#include "server_startup.h"

namespace {

// What a failed load could not read, for the last line of the report.
std::string Load_failure;

void fail_load(const std::string &why)
{
  Load_failure = "read_universe(): " + why;
}

bool file_missing(const std::string &path)
{
  struct stat st;
  return stat(path.c_str(), &st) != 0 && errno == ENOENT;
}

const char Delete_area[] = "Archive/Delete";
const int Future_warnings = 10;

bool is_dir(const std::string &path)
{
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool exists(const std::string &path)
{
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

void check_latest(const char *group)
{
  const char *latest = qn_latest_dir();
  if (is_dir(latest))
    return;
  eprintf("The 'Latest' directory does not exist within issues group [%s].\n\n", group);
  eprintf("Run:\n\t$QUARN_HOME/scripts/qn_issue_build_latest %s\n\n", group);
  eprintf("as the owner of this database (while the database server is up)\n");
  eprintf("to create and populate this directory.\n\n");
  make_dir(latest, 0755);
}

// Issues first: a name may match more than one test, and the server has
// always treated such a group as an issues group.
group_kind_t kind_of(const char *name)
{
  if (is_issues_group(name))
    return GROUP_ISSUES;
  if (is_threads_group(name))
    return GROUP_THREADS;
  if (is_projects_group(name))
    return GROUP_PROJECTS;
  return GROUP_FILES;
}

// One record per name, in the order of the list.
void make_group_records(char **names, int count)
{
  Groups.clear();
  Groups.resize(static_cast<size_t>(count));
  for (int g = 0; g < count; g++) {
    Groups[g].name = names[g];
    Groups[g].kind = kind_of(names[g]);
  }
  Group_names.clear();
  for (const group_t &grp : Groups)
    Group_names.push_back(grp.name.c_str());
  Group_names.push_back(nullptr);
}

} // namespace

int qn_load_groups(char ***names, int *count)
{
  if (*names != nullptr)
    qn_free_string_array(*names);
  *names = nullptr;
  *count = 0;
  const char *domain = qn_domain_dir();
  set_chafe_dir(domain);
  struct qn_direct **list = nullptr;
  int n = qn_scandir(domain, &list, no_chafe, my_alphasort, QN_MODE_LOCAL);
  if (n < 0) {
    eprintf("qn_load_groups: Problems reading ");
    eprintf("'%s'\n", domain);
    return 1;
  }
  char **out = static_cast<char **>(qn_calloc(n + 1, sizeof(char *)));
  for (int i = 0; i < n; i++)
    out[i] = qn_strdup(list[i]->d_name);
  if (n > 0)
    free_qn_scandir(n, list);
  else
    free(list);
  if (n == 0)
    eprintf("qn_load_groups: No GROUPS?\n");
  *names = out;
  *count = n;
  return 0;
}

int extract_issue_number(const char *name, int *number)
{
  // Beyond an int the number stays at its largest value.
  *number = static_cast<int>(issue_digits(name != nullptr ? name : "", INT_MAX));
  return 0;
}

int get_highest_issue_number(file_summary_t **items, int count)
{
  int highest = 0;
  for (int i = 0; i < count && items != nullptr && items[i] != nullptr; i++) {
    int n = 0;
    extract_issue_number(items[i]->filename, &n);
    if (n > highest)
      highest = n;
  }
  return highest;
}

// The process id in a name this server's kind makes for a temporary file
// in an item directory, or 0 when the name is none of them: the probe
// "QUARN_TMP.<pid>" of a writability check (*probe set: a leftover only when
// empty) and the copy of a file being replaced (qn_replace_temp_name).
static pid_t leftover_writer(const std::string &name, bool *probe)
{
  auto digits = [](const std::string &text) {
    return !text.empty() && text.size() <= 9 && text.find_first_not_of("0123456789") == std::string::npos;
  };
  const std::string probe_name = "QUARN_TMP.";
  *probe = name.rfind(probe_name, 0) == 0;
  if (*probe) {
    const std::string pid = name.substr(probe_name.size());
    return digits(pid) ? static_cast<pid_t>(atoi(pid.c_str())) : 0;
  }
  if (!qn_is_replace_temp(name.c_str()))
    return 0;
  const size_t mark = name.rfind(".qnw");
  const size_t under = name.find('_', mark);
  if (mark == std::string::npos || under == std::string::npos)
    return 0;
  const std::string pid = name.substr(mark + 4, under - mark - 4);
  return digits(pid) ? static_cast<pid_t>(atoi(pid.c_str())) : 0;
}

// Removes the leftovers below dir (see remove_crash_leftovers), entering
// its folders but no link to one.
static void sweep_leftovers(const std::string &dir)
{
  DIR *d = opendir(dir.c_str());
  if (d == nullptr)
    return;
  while (const dirent *e = readdir(d)) {
    const std::string name = e->d_name;
    if (name == "." || name == "..")
      continue;
    const std::string path = dir + "/" + name;
    unsigned char type = e->d_type;
    struct stat st;
    if (type == DT_UNKNOWN && lstat(path.c_str(), &st) == 0)
      type = S_ISDIR(st.st_mode) ? DT_DIR : S_ISREG(st.st_mode) ? DT_REG : DT_LNK;
    if (type == DT_DIR) {
      sweep_leftovers(path);
      continue;
    }
    bool probe = false;
    const pid_t pid = type == DT_REG ? leftover_writer(name, &probe) : 0;
    if (pid <= 0 || pid == getpid())
      continue;
    if (lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || (probe && st.st_size != 0))
      continue;
    if (kill(pid, 0) == 0 || errno != ESRCH)
      continue;
    if (unlink(path.c_str()) == 0)
      eprintf("read_universe(): removed '%s', a temporary file left by process %d\n", path.c_str(),
              static_cast<int>(pid));
  }
  closedir(d);
}

// A crash can leave such temporary files in the group's Info, History and
// Activity directories. Those of a process that is gone are removed, with
// one line each; nothing else is touched. The name decides first: the
// group's own files are not looked at beyond their directory entries.
static void remove_crash_leftovers(const char *group)
{
  const std::string gdir = std::string(qn_domain_dir()) + "/" + group;
  for (const char *area : {"Info", "History", "Activity"})
    sweep_leftovers(gdir + "/" + area);
}

int update_delete_dir(const char *group)
{
  std::string gdir = std::string(qn_domain_dir()) + "/" + group;
  std::string del = gdir + "/" + Delete_area;
  if (!is_dir(del))
    return 0;
  std::string arch = del + "/Archive";
  bool updating = false;
  if (!is_dir(arch)) {
    cprintf("Updating %s directory for group %s\n", Delete_area, group);
    updating = true;
    int ret = make_dir(arch.c_str(), 0755);
    if (ret != 0)
      return ret;
  }
  for (const char *sub : {"SCCS", "BINARY"}) {
    std::string from = del + "/" + sub;
    if (!exists(from))
      continue;
    if (rename(from.c_str(), (arch + "/" + sub).c_str()) != 0) {
      int e = errno;
      char text[600];
      snprintf(text, sizeof text, "Error moving %%s/%s in group %%s", sub);
      char msg[1200];
      snprintf(msg, sizeof msg, text, Delete_area, group);
      eperror(msg);
      return e != 0 ? e : 1;
    }
  }
  std::string link = arch + "/QN_VCS";
  if (!exists(link) && symlink("SCCS", link.c_str()) != 0) {
    eprintf("\nWARNING: Unable to create link %s/%s/%s/Archive/QN_VCS\n", qn_domain_dir(), group, Delete_area);
    eprintf("Check permissions for directory %s/%s/%s/Archive\n", qn_domain_dir(), group, Delete_area);
    eprintf("Please create link using the following commands:\n");
    eprintf("    cd %s/%s/Archive/Delete/Archive\n", qn_domain_dir(), group);
    eprintf("    %s\n\n", "ln -s SCCS QN_VCS");
  }
  if (updating)
    cprintf("Update for group %s complete.\n", group);
  return 0;
}

const char *load_failure()
{
  return Load_failure.c_str();
}

int read_universe()
{
  Load_failure.clear();
  time_t now = time(nullptr);
  load_file_id_table();
  char **names = nullptr;
  int n = 0;
  int ret = qn_load_groups(&names, &n);
  if (ret != 0) {
    fail_load(std::string("the folder '") + qn_domain_dir() + "' cannot be listed.");
    return ret;
  }
  make_group_records(names, n);
  qn_free_string_array(names);

  for (int g = 0; g < n; g++) {
    group_t &grp = Groups[g];
    const char *name = grp.name.c_str();
    qn_set_group(name);
    if (grp.kind == GROUP_ISSUES)
      check_latest(name);
    ret = qn_read_attr_desc_array(&grp.attr, &grp.attr_num, grp.kind == GROUP_ISSUES ? 1 : 0, 0);
    if (ret != 0) {
      eprintf("read_universe(): Problems reading the ");
      eprintf("attributes for group %d, '%s'.\n", g, name);
      const std::string folder = std::string(qn_domain_dir()) + "/" + name;
      const std::string tables = qn_table_dir();
      if (file_missing(tables + "/Attributes") && file_missing(tables + "/File_attr_desc"))
        fail_load("the folder '" + folder + "' has no Tables/Attributes file.");
      else
        fail_load("the Tables/Attributes file of the folder '" + folder + "' cannot be loaded.");
      return ret;
    }
    grp.states = attr_state_list(grp.attr);
    remove_crash_leftovers(name);
    rebuild_deleted_map(name, grp.attr);
    ret = update_delete_dir(name);
    if (ret != 0)
      exit(ret);
  }

  bool queued = false;
  for (int g = 0; g < n; g++) {
    group_t &grp = Groups[g];
    const char *name = grp.name.c_str();
    qn_set_group(name);
    ret = qn_read_file_summary_array(grp.attr, &grp.items, &grp.item_num);
    if (ret != 0) {
      eprintf("read_universe: Problems reading the\n");
      eprintf("    file summary for group %d, '%s'.\n", g, name);
      fail_load(std::string("the Info folder '") + qn_info_dir() + "' cannot be read.");
      return ret;
    }
    int warned = 0;
    for (file_summary_t **p = grp.items; *p != nullptr; p++) {
      file_summary_t *item = *p;
      if (item->is_dir)
        continue;
      if (item->last_modified_sec > now) {
        item->last_modified_sec = now;
        if (warned < Future_warnings) {
          warned++;
          eprintf("\nWARNING: Item '%s' in group '%s'\nhas a LAST_MODIFIED time in the future!\n", item->filename,
                  name);
          eprintf("Please check the time setting on this machine.\n");
          if (warned == Future_warnings)
            eprintf("\nThere may be more, but I'm tired of complaining for this group.\n");
        }
      }
      if (grp.kind == GROUP_FILES) {
        if (item->id == 0 || !valid_id(item, name)) {
          queue_id_setting(name, grp.states, grp.attr, grp.attr_num, item);
          queued = true;
        }
      } else if (item->id != 0) {
        item->id = 0;
        qn_write_file_info(grp.states, grp.attr, grp.attr_num, item, nullptr);
      }
    }
  }
  free_obsoleted_attrs();
  if (queued)
    flush_id_queue();

  for (group_t &grp : Groups) {
    grp.highest_issue = grp.kind == GROUP_ISSUES ? get_highest_issue_number(grp.items, grp.item_num) : 0;
    note_loaded_stamps(grp);
    // A restart within the second of the last change must not stamp the
    // next change older than the stamps clients already hold: the earlier
    // run may have counted that second's stamps past what was stored.
    qn_time_after_second(static_cast<time_t>(grp.newest.sec));
  }

  std::string rdir = std::string(qn_universe_dir()) + "/Report_definitions";
  if (make_dir(rdir.c_str(), 0755) != 0) {
    eprintf("read_universe: Could not create the Report_definitions directory.\n");
    eprintf("               You will not be able to save report definitions.\n");
  } else if (!qn_file_exists(rdir.c_str(), "Database", QN_MODE_LOCAL)) {
    std::string tmpl = std::string(qn_universe_dir()) + "/templates/Report_definitions/Database";
    if (!qn_file_exists(nullptr, tmpl.c_str(), QN_MODE_LOCAL))
      tmpl = std::string(qn_home_dir()) + "/templates/Report_definitions/Database";
    if (copy_file(tmpl.c_str(), (rdir + "/Database").c_str()) != 0) {
      eprintf("read_universe: Could not create the Report_definitions/Database file.\n");
      eprintf("               You will not have any default report definitions.\n");
    }
  }

  const char *mapping = qn_mapping_file();
  struct stat st;
  if (stat(mapping, &st) != 0) {
    FILE *fp = fopen(mapping, "w");
    if (fp != nullptr) {
      fclose(fp);
      chmod(mapping, 0444);
    }
  }
  return 0;
}
