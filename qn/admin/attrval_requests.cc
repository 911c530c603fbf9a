// The choice files of a group, edited alone: the files its Attributes file
// references with their choices and the attributes that use them, and the
// files the tool sends back. The Attributes file itself is only read.
#include <strings.h>
#include <sys/stat.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "admin_groups.h"
#include "admin_paths.h"
#include "admin_requests.h"
#include "attrval_files.h"
#include "client_server.h"
#include "qn_attr_desc.h"
#include "qn_diag.h"
#include "qn_dirs.h"
#include "qn_owned.h"
#include "qn_path_confine.h"
#include "qn_errors.h"
#include "replacement_file.h"
#include "table_text.h"

namespace {

// Answers two requests about a group's choice files: one reads them, the other replaces them.
// Reading parses the group's Attributes file, loads every choice file it references and sends the
// names and choices, then the labels in a second pass. Replacing receives the complete list first
// and then writes file by file. Both resolve the group through tables_of, so an unknown group
// reaches no path. Problems with groups and files are reported on the error output, while the
// handlers' return values speak for the exchange on the socket.
const char Module[] = "quarn_d_choice_files";

const char *const Choice_types[] = {"ONE_OF_MANY_STACK", "ONE_OF_MANY", "X_OF_MANY",
                                    "STATE",             "X_OF_MANY_LIST", "ONE_OF_MANY_LIST"};

bool many_type(const std::string &name)
{
  // The whole type name has to match, in any case; lines of other types are not searched for
  // files.
  for (const char *type : Choice_types)
    if (strcasecmp(name.c_str(), type) == 0)
      return true;
  return false;
}

std::string trimmed(const std::string &line)
{
  size_t b = 0, e = line.size();
  // The cast matters because isspace is undefined for negative values, which a plain char above
  // 127 may be. A line of nothing but blanks stops at b == e and comes back empty.
  while (b < e && isspace(static_cast<unsigned char>(line[b])))
    b++;
  while (e > b && isspace(static_cast<unsigned char>(line[e - 1])))
    e--;
  return line.substr(b, e - b);
}

std::vector<std::string> split(const std::string &text, const char *seps)
{
  std::vector<std::string> out;
  size_t start = 0;
  for (;;) {
    // Each separator character cuts on its own and empty pieces are kept: "a, b" cut at ", " gives
    // "a", "" and "b". For tabs this keeps the columns in position when one is empty.
    size_t end = text.find_first_of(seps, start);
    out.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos)
      return out;
    start = end + 1;
  }
}

// The group's Tables directory when the group is one of the universe.
bool tables_of(const char *group, std::string *tables)
{
  // The name is checked before it becomes part of a path; on refusal *tables is left as it was.
  if (!is_universe_group(group))
    return false;
  *tables = std::string(qn_domain_dir()) + "/" + group + "/Tables";
  return true;
}

struct string_array_free {
  void operator()(char **a) const { qn_free_string_array(a); }
};
using owned_array = std::unique_ptr<char *, string_array_free>;

int send_array(int sock, const std::vector<std::string> &items, const char *what)
{
  std::vector<const char *> array;
  for (const std::string &item : items)
    array.push_back(item.c_str());
  // The array ends with a null pointer and only borrows the strings' storage, so items must stay
  // unchanged until the send returns.
  array.push_back(nullptr);
  QN_CHECK_STEP(qn_send_string_array(sock, array.data()), what);
  return 0;
}

} // namespace

std::vector<choice_file_t> get_attrvalfile_info(const char *group)
{
  std::vector<choice_file_t> files;
  std::string tables;
  if (!tables_of(group, &tables)) {
    eprintf("%s(): [%.200s] is no group of the universe\n", "get_attrvalfile_info", group != nullptr ? group : "");
    return files;
  }
  const std::string path = tables + "/Attributes";
  FILE *fp = fopen(path.c_str(), "r");
  if (fp == nullptr) {
    eprintf("%s(): Unable to open Attributes file [%s] for read.\n", "get_attrvalfile_info", path.c_str());
    return files;
  }
  // From here on every return closes the file, while fp stays usable for the reads below.
  std::unique_ptr<FILE, int (*)(FILE *)> file(fp, fclose);
  struct stat st;
  if (fstat(fileno(fp), &st) != 0) {
    eprintf("%s(): Unable to stat Attributes file [%s].\n", "get_attrvalfile_info", path.c_str());
    return files;
  }
  std::string text;
  char buf[8192];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, fp)) > 0)
    text.append(buf, n);
  for (const std::string &raw : split(text, "\n")) {
    const std::string line = trimmed(raw);
    if (line.empty() || line[0] == '#')
      continue;
    std::vector<std::string> fields = split(line, "\t");
    // Trimming has already removed trailing tabs, so a choice line with an empty info field has
    // only two fields left and is skipped here.
    if (fields.size() < 3 || !many_type(fields[0]))
      continue;
    const std::string &label = fields[1];
    // "red, file:Colors" splits into "red", "" and "file:Colors"; the size and prefix tests keep
    // only the last, which yields the name "Colors". A bare "file:" passes them with an empty name
    // and is left to the name check.
    for (const std::string &entry : split(fields[2], ", ")) {
      if (entry.size() < 5 || strncasecmp(entry.c_str(), "file:", 5) != 0)
        continue;
      const std::string name = entry.substr(5);
      if (!plain_file_name(name.c_str())) {
        eprintf("%s(): Invalid choice file name [%.200s]\n", "get_attrvalfile_info", name.c_str());
        continue;
      }
      // The pointer reaches into the vector, so it must not be used after the push_back below,
      // which can move the elements.
      choice_file_t *known = nullptr;
      for (choice_file_t &f : files)
        if (f.name == name)
          known = &f;
      if (known != nullptr) {
        // Labels are not made unique: an attribute that references the file twice is listed twice.
        // The choices are loaded only at the first reference.
        known->labels.push_back(label);
        continue;
      }
      choice_file_t f;
      f.name = name;
      f.labels.push_back(label);
      attr_choice_item_t *list = nullptr;
      int count = 0;
      // The list starts out null, so a file that yields no items is still reported, with its label
      // and no choices.
      load_attr_choices((tables + "/" + name).c_str(), 0, &list, &count);
      for (attr_choice_item_t *c = list; c != nullptr; c = c->next)
        f.choices.emplace_back(c->choice != nullptr ? c->choice : "");
      free_attr_choice_list(list);
      files.push_back(std::move(f));
    }
  }
  return files;
}

std::string choice_file_text(const std::vector<std::string> &choices)
{
  std::string text;
  for (size_t i = 0; i < choices.size(); i++) {
    // The separator goes between the choices only: "a" and "b" give "a,\nb\n". The overload that
    // takes a definition writes plain lines without commas.
    if (i > 0)
      text += ",\n";
    text += flatten_text(choices[i].c_str());
  }
  return choices.empty() ? text : text + "\n";
}

int put_attrvalfile_info(const char *group, const std::vector<choice_file_t> &files)
{
  std::string tables;
  if (!tables_of(group, &tables)) {
    eprintf("%s(): [%.200s] is no group of the universe\n", "put_attrvalfile_info", group != nullptr ? group : "");
    // A refused group returns 1 however many files were passed.
    return 1;
  }
  int failed = 0;
  for (const choice_file_t &f : files) {
    std::string path = tables + "/" + f.name;
    std::string confined;
    // The name is tested before the path is resolved, and it is the confined path, not the joined
    // one, that is opened for writing below.
    if (!plain_file_name(f.name.c_str()) || !qn_file_inside(path.c_str(), tables.c_str(), &confined)) {
      eprintf("%s(): Invalid choice file name [%.200s]\n", "put_attrvalfile_info", f.name.c_str());
      failed++;
      continue;
    }
    const std::string text = choice_file_text(f.choices);
    ReplacementFile out(confined.c_str(), 0);
    // The commit comes last, so a failed open or write never replaces the old file. Files are
    // independent: those already committed stay replaced when a later one fails.
    if (!out.open() || !out.write(text.data(), text.size()) || !out.commit()) {
      eprintf("%s(): Unable to open attribute choice file [%s] for write.\n", "put_attrvalfile_info", path.c_str());
      failed++;
    }
  }
  return failed;
}

int recv_choice_files(int sock, std::vector<choice_file_t> *files)
{
  const char *what = "recv_choice_files";
  info_type_t nature;
  int32_t count = 0;
  QN_CHECK_STEP(qn_recv_num(sock, &nature, &count), what);
  if (count < 0 || count > QN_MAX_WIRE_ARRAY) {
    qn_check_ret(Module, __LINE__, what, QN_WRONG_SIZE);
    return QN_WRONG_SIZE;
  }
  for (int32_t i = 0; i < count; i++) {
    char *name = nullptr;
    QN_CHECK_STEP(qn_recv_string(sock, &name), what);
    choice_file_t f;
    f.name = name;
    free(name);
    char **raw = nullptr;
    int32_t n = 0;
    const int ret = qn_recv_string_array(sock, &raw, &n);
    // Ownership is taken before the result is checked, so whatever a failed receive left in raw is
    // released as well.
    owned_array choices(raw);
    QN_CHECK_STEP(ret, what);
    for (int32_t j = 0; j < n; j++)
      f.choices.emplace_back(raw[j]);
    // After a later error the files received so far remain in the list; the caller has to discard
    // them, as quarn_put_attrvalfile_info does by returning.
    files->push_back(std::move(f));
  }
  return 0;
}

int quarn_get_attrvalfile_info(int sock)
{
  const char *what = "quarn_get_attrvalfile_info";
  char *raw = nullptr;
  const int ret = qn_recv_string(sock, &raw);
  qn_owned_text group(raw);
  QN_CHECK_STEP(ret, what);
  const std::vector<choice_file_t> files = get_attrvalfile_info(group.get());
  // An unknown group or an unreadable Attributes file is answered with a count of 0 and nothing
  // after it.
  QN_CHECK_STEP(qn_send_num(sock, DATA_RESPONSE, static_cast<int>(files.size())), what);
  for (const choice_file_t &f : files) {
    QN_CHECK_STEP(qn_send_string(sock, f.name.c_str()), what);
    QN_CHECK_STEP(send_array(sock, f.choices, what), what);
  }
  // The labels follow only after all names and choices. For two files the client reads 2, name,
  // choices, name, choices, labels, labels, and must take them in that order.
  for (const choice_file_t &f : files)
    QN_CHECK_STEP(send_array(sock, f.labels, what), what);
  return 0;
}

// Writing begins only once every file has arrived.
int quarn_put_attrvalfile_info(int sock)
{
  const char *what = "quarn_put_attrvalfile_info";
  char *raw = nullptr;
  const int ret = qn_recv_string(sock, &raw);
  qn_owned_text group(raw);
  QN_CHECK_STEP(ret, what);
  std::vector<choice_file_t> files;
  QN_CHECK_STEP(recv_choice_files(sock, &files), what);
  // An empty list leaves the group's directory untouched. The number of files not written is not
  // passed on; each failure has its own line on the error output.
  if (!files.empty())
    put_attrvalfile_info(group.get(), files);
  return 0;
}
