// File-id, file and directory requests, and the server's handlers of the
// file requests.
#include "qn_file_ids.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "client_answers.h"
#include "client_server.h"
#include "qn_diag.h"
#include "qn_errors.h"
#include "qn_file.h"
#include "qn_owned.h"
#include "qn_path_confine.h"
#include "qn_server_conn.h"
#include "sock_transfer.h"

namespace {

const char Module[] = "qn_file_ids";

using owned_text = qn_owned_text;

// Receives a string into an owned text (released also after a failure).
int recv_owned(int sock, owned_text *text)
{
  char *raw = nullptr;
  int r = qn_recv_string(sock, &raw);
  text->reset(raw);
  return r;
}

// A new copy of n bytes as a text.
char *copy_of(const char *bytes, size_t n)
{
  // The source is a slice inside a line with no NUL of its own, so one is added. A length of 0
  // gives an empty text, not NULL.
  auto *out = static_cast<char *>(qn_malloc(static_cast<int>(n + 1)));
  memcpy(out, bytes, n);
  out[n] = '\0';
  return out;
}

// One id-table line "id\tname\tgroup" of len bytes into the entry; 0, or -1
// after the message for a line without a name or a group.
int parse_id_line(const char *line, size_t len, qn_id_list_t *entry)
{
  const char *who = "qn_get_id_table";
  const char *end = line + len;
  // In "12\tsrc/a.c\tgrp" tab1 is at offset 2 and tab2 at 10, which gives id 12, name "src/a.c"
  // and group "grp". The searches are bounded by len, as the line may be a view without a NUL.
  const char *tab1 = static_cast<const char *>(memchr(line, '\t', len));
  if (tab1 == nullptr) {
    eprintf("%s - Bad name string.\n", who);
    return -1;
  }
  const char *name = tab1 + 1;
  const char *tab2 = static_cast<const char *>(memchr(name, '\t', static_cast<size_t>(end - name)));
  if (tab2 == nullptr) {
    eprintf("%s - Bad group string.\n", who);
    return -1;
  }
  const char *group = tab2 + 1;
  // A third tab is optional; where there is one it ends the group, and the rest of the line is
  // ignored.
  const char *tab3 = static_cast<const char *>(memchr(group, '\t', static_cast<size_t>(end - group)));
  // The number ends at the first tab at the latest.
  entry->id = static_cast<int>(strtol(line, nullptr, 10));
  // Copies are made only once both tabs are found, so a rejected line leaves nothing to free.
  entry->name = copy_of(name, static_cast<size_t>(tab2 - name));
  entry->group = copy_of(group, static_cast<size_t>((tab3 != nullptr ? tab3 : end) - group));
  return 0;
}

// The answer to a path outside the universe, after a line in the log.
int refused(const char *who, const char *path)
{
  eprintf("%s: refused [%s]: not inside the universe\n", who, path ? path : "");
  // Handlers send this value to the client as their result, so a refusal looks the same there as
  // any other -1.
  return -1;
}

} // namespace

int qn_get_id_info(int id, char **group, char **name)
{
  const char *who = "qn_get_id_info";
  int sock = server_socket();
  QN_CHECK_STEP(qn_send_request_code(sock, GET_ID_INFO), who);
  QN_CHECK_STEP(qn_send_num(sock, NUMERIC_RESPONSE, id), who);
  int32_t status = 0;
  QN_CHECK_STEP(qn_recv_answer(sock, &status, who), who);
  if (status != 0)
    return status;
  // The group arrives before the name. Both are held here until the second is in, so a failure
  // between them frees the first and leaves the out-arguments alone.
  owned_text g, n;
  QN_CHECK_STEP(recv_owned(sock, &g), who);
  QN_CHECK_STEP(recv_owned(sock, &n), who);
  *group = g.release();
  *name = n.release();
  return 0;
}

int qn_get_id_table(qn_id_list_t **table)
{
  const char *who = "qn_get_id_table";
  int sock = server_socket();
  QN_CHECK_STEP(qn_send_request_code(sock, GET_ID_TABLE), who);
  int32_t count = 0;
  QN_CHECK_STEP(qn_recv_answer(sock, &count, who), who);
  // A count out of range cannot be followed line by line, so the function gives up here without
  // reading further.
  if (count < 0 || count > QN_MAX_WIRE_ARRAY) {
    eprintf("%s: unexpected count... %d\n", who, count);
    qn_check_ret(Module, __LINE__, who, QN_WRONG_SIZE);
    return QN_WRONG_SIZE;
  }
  // The table grows as the lines arrive, not by the announced count.
  std::vector<qn_id_list_t> entries;
  // The entries are plain structs, so the vector does not free their texts. The returns after a
  // failure have to call this first.
  auto release = [&entries] {
    for (qn_id_list_t &e : entries) {
      free(e.group);
      free(e.name);
    }
  };
  bool bad = false;
  // After a bad line the others are still read, so the connection stays in
  // step with the server.
  const std::function<void(const char *, size_t)> take = [&](const char *line, size_t n) {
    // Once bad is set the parser is no longer called, so later lines allocate nothing. Entries
    // taken before the bad line stay in the vector until release().
    qn_id_list_t entry{};
    if (bad || parse_id_line(line, n, &entry) != 0)
      bad = true;
    else
      entries.push_back(entry);
  };
  for (int32_t i = 0; i < count;) {
    // The lines that have arrived are taken in one receive, not two each.
    qn_take_strings_ahead(sock, count - i);
    int got = qn_take_held_string_views(sock, count - i, take);
    // With no line taken from the held data, one is received the ordinary way; this is also what
    // moves the loop on when nothing has arrived yet.
    if (got == 0) {
      owned_text line;
      if (int r = recv_owned(sock, &line)) {
        release();
        qn_check_ret(Module, __LINE__, who, r);
        return r;
      }
      // A missing text is treated as an empty line, which has no tab and so marks the table as
      // bad.
      const char *text = line.get() != nullptr ? line.get() : "";
      take(text, strlen(text));
      got = 1;
    }
    i += got;
  }
  if (bad) {
    release();
    return -1;
  }
  // The extra entry stays zeroed, and its NULL name is the end mark that the look-ups and
  // qn_free_id_table stop at. Copying the structs hands their texts to the new table, so release()
  // must not run after this. A count of 0 gives a table with the end mark alone.
  auto *out = static_cast<qn_id_list_t *>(qn_calloc(static_cast<int>(entries.size()) + 1, sizeof(qn_id_list_t)));
  for (size_t i = 0; i < entries.size(); i++)
    out[i] = entries[i];
  *table = out;
  return 0;
}

void qn_free_id_table(qn_id_list_t *table)
{
  if (table == nullptr)
    return;
  // The walk relies on the end mark: an entry with a NULL name placed earlier would hide those
  // behind it and leak their texts.
  for (qn_id_list_t *e = table; e->name != nullptr; e++) {
    free(e->group);
    free(e->name);
  }
  free(table);
}

int qn_get_id_from_table(qn_id_list_t *table, int id, char **group, char **name)
{
  // A NULL table counts as an empty one and gives 1, with the out-arguments untouched.
  for (qn_id_list_t *e = table; e != nullptr && e->name != nullptr; e++) {
    if (e->id == id) {
      *group = qn_strdup(e->group ? e->group : "");
      *name = qn_strdup(e->name);
      return 0;
    }
  }
  return 1;
}

int qn_name_to_id(qn_id_list_t *table, const char *group, const char *name)
{
  if (group == nullptr || name == nullptr)
    return -1;
  // Group and name must both match exactly, case included. Entries are compared in table order, so
  // the earliest of two equal pairs wins.
  for (qn_id_list_t *e = table; e != nullptr && e->name != nullptr; e++)
    if (e->group != nullptr && strcmp(e->group, group) == 0 && strcmp(e->name, name) == 0)
      return e->id;
  return -1;
}

int qn_new_dir(const char *apGroupName, const char *apSubfolderName)
{
  const char *who = "qn_new_dir";
  int sock = server_socket();
  // The order on the wire is fixed: the header, the group, then the subfolder.
  QN_CHECK_STEP(qn_send_request_code(sock, NEW_DIR), who);
  QN_CHECK_STEP(qn_send_string(sock, apGroupName), who);
  QN_CHECK_STEP(qn_send_string(sock, apSubfolderName), who);
  int32_t answer = 0;
  QN_CHECK_STEP(qn_recv_answer(sock, &answer, who), who);
  return answer;
}

int qn_remove_file(const char *, const char *name)
{
  const char *who = "qn_remove_file";
  int sock = server_socket();
  QN_CHECK_STEP(qn_send_request_code(sock, DELETE_FILE), who);
  QN_CHECK_STEP(qn_send_string(sock, name), who);
  int32_t answer = 0;
  QN_CHECK_STEP(qn_recv_answer(sock, &answer, who), who);
  return answer;
}

// Works on the socket it is given, not on server_socket(), so the caller chooses the connection.
// The old name goes first.
int qn_rename_file(int sock, const char *old_name, const char *new_name)
{
  const char *who = "qn_rename_file";
  QN_CHECK_STEP(qn_send_request_code(sock, RENAME_FILE), who);
  QN_CHECK_STEP(qn_send_string(sock, old_name), who);
  QN_CHECK_STEP(qn_send_string(sock, new_name), who);
  int32_t answer = 0;
  QN_CHECK_STEP(qn_recv_answer(sock, &answer, who), who);
  return answer;
}

int qn_copy_file(int sock, const char *from, const char *to)
{
  const char *who = "qn_copy_file";
  // Like the rename, this uses the caller's socket and sends the source path before the
  // destination.
  QN_CHECK_STEP(qn_send_request_code(sock, COPY_FILE), who);
  QN_CHECK_STEP(qn_send_string(sock, from), who);
  QN_CHECK_STEP(qn_send_string(sock, to), who);
  int32_t answer = 0;
  QN_CHECK_STEP(qn_recv_answer(sock, &answer, who), who);
  return answer;
}

namespace {

// Whether the server's check lets the connection write the path; a
// refusal is logged with its reason.
bool writable(qn_write_check_t may_write, int sock, const char *who, const std::string &target)
{
  // Without a check the path passes; otherwise NULL from the check is the permission and a text is
  // the reason for refusing.
  const char *why = may_write != nullptr ? may_write(sock, target) : nullptr;
  if (why == nullptr)
    return true;
  eprintf("%s: refused on socket [%d] for [%s]: %s\n", who, sock, target.c_str(), why);
  return false;
}

} // namespace

int do_remove_file(int sock, qn_write_check_t may_write)
{
  const char *who = "do_remove_file";
  owned_text path;
  QN_CHECK_STEP(recv_owned(sock, &path), who);
  std::string target;
  // Stays -1 when writable() refuses, since that branch of the chain assigns nothing.
  int result = -1;
  if (!qn_path_in_universe(path.get(), &target))
    result = refused(who, path.get());
  else if (writable(may_write, sock, who, target))
    result = qn_remove(target.c_str(), QN_MODE_LOCAL);
  dprintf("%s: [%s] %d\n", who, path.get(), result);
  // The answer goes out after a refusal as well, because the client waits for a number. The
  // function's own 0 means only that the answer was sent; the result of the removal is in the
  // number.
  QN_CHECK_STEP(qn_send_num(sock, NUMERIC_RESPONSE, result), who);
  return 0;
}

int do_rename_file(int sock, qn_write_check_t may_write, qn_write_check_t may_name)
{
  const char *who = "do_rename_file";
  owned_text old_path, new_path;
  QN_CHECK_STEP(recv_owned(sock, &old_path), who);
  // Both paths are taken off the stream before either is judged; a refusal in between would leave
  // the second one to be read as the start of the next request.
  QN_CHECK_STEP(recv_owned(sock, &new_path), who);
  std::string from, to;
  // The tests stop at the first refusal, and qn_rename is reached only when both paths are inside
  // the universe and both may be written. It gets the paths produced by qn_path_in_universe, the
  // same ones the checks saw. Without may_name the new name is put to may_write.
  int result;
  if (!qn_path_in_universe(old_path.get(), &from))
    result = refused(who, old_path.get());
  else if (!qn_path_in_universe(new_path.get(), &to))
    result = refused(who, new_path.get());
  else if (!writable(may_write, sock, who, from) ||
           !writable(may_name != nullptr ? may_name : may_write, sock, who, to))
    result = -1;
  else
    result = qn_rename(from.c_str(), to.c_str(), QN_MODE_LOCAL);
  dprintf("%s: [%s] [%s] %d\n", who, old_path.get(), new_path.get(), result);
  QN_CHECK_STEP(qn_send_num(sock, NUMERIC_RESPONSE, result), who);
  return 0;
}
