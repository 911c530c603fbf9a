// Which files a writing file request may write: administrators anywhere the
// request may reach; every other user an issue's text panes and attachments
// while the connection changes or introduces the issue, the shared report
// definitions and the user's own, and an issues group's attachment
// directories.
#include <cstdlib>
#include <string>
#include <vector>

#include "attachment_names.h"
#include "groups.h"
#include "item_changes.h"
#include "peer_identity.h"
#include "qn_dirs.h"
#include "write_rights.h"

namespace {

const std::string &real_dir(std::string *cache, const char *dir)
{
  if (cache->empty()) {
    char *real = dir != nullptr ? realpath(dir, nullptr) : nullptr;
    *cache = real != nullptr ? real : (dir != nullptr ? dir : "");
    free(real);
  }
  return *cache;
}

// The path's components below base ("" when it is not below it).
std::vector<std::string> below(const std::string &path, const std::string &base)
{
  std::vector<std::string> parts;
  if (base.empty() || path.size() <= base.size() + 1 || path.compare(0, base.size(), base) != 0 ||
      path[base.size()] != '/')
    return parts;
  size_t at = base.size() + 1;
  while (at <= path.size()) {
    size_t slash = path.find('/', at);
    if (slash == std::string::npos)
      slash = path.size();
    parts.push_back(path.substr(at, slash - at));
    at = slash + 1;
  }
  return parts;
}

bool plain_component(const std::string &name)
{
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}

bool issues_group(const std::string &name)
{
  const int g = group_index(name.c_str());
  return g >= 0 && Groups[g].kind == GROUP_ISSUES;
}

// An issue's attachment directory: <domain>/<issues group>/Attachments/<issue>.
bool attachment_dir(const std::vector<std::string> &p, size_t n)
{
  return p.size() >= n && p.size() >= 3 && issues_group(p[0]) && p[1] == "Attachments" && plain_component(p[2]);
}

std::string Real_universe, Real_domain;
// The text of write_refusal's last reason that names a file or an issue.
std::string Refusal_text;

} // namespace

const char *write_refusal(int sock, write_kind_t kind, const std::string &target)
{
  const std::string &universe = real_dir(&Real_universe, qn_universe_dir());
  const std::string &domain = real_dir(&Real_domain, qn_domain_dir());
  const std::vector<std::string> d = below(target, domain);
  const std::vector<std::string> u = below(target, universe);
  // What a file of an attachment directory is called is everyone's rule:
  // the directory's manifest lists its attachments by name.
  if (kind == WRITE_ATTACHMENT_NAMED && d.size() == 4 && attachment_dir(d, 4) && d[3] != QN_ATTACH_HISTORY_NAME) {
    if (const char *why = attachment_name_refusal(d[3].c_str())) {
      Refusal_text = std::string("the attachment's name ") + why;
      return Refusal_text.c_str();
    }
  }
  if (is_administrator(sock))
    return nullptr;
  const std::string user = acting_user(sock);
  // An issue's text panes and attachments are written by the connection
  // that changes or introduces it, and by no other.
  auto issue_writer = [&](const std::string &issue) -> const char * {
    if (writes_item_files(sock, group_index(d[0].c_str()), issue))
      return nullptr;
    Refusal_text = "the issue " + issue + " is not reserved or introduced by this connection";
    return Refusal_text.c_str();
  };
  switch (kind) {
  case WRITE_TEXT: {
    // Report definitions: the shared file and the user's own, each with its
    // copy made before a store.
    if (u.size() == 2 && u[0] == "Report_definitions") {
      for (const std::string &name : {std::string("Database"), "definitions." + user})
        if (u[1] == name || u[1] == name + ".BAK")
          return nullptr;
      return "only the shared report definitions and the user's own are written";
    }
    // An issue's text panes and its attachment manifest.
    if (d.size() == 3 && issues_group(d[0]) && d[1] == "Latest") {
      const size_t dot = d[2].rfind('.');
      const std::string pane = dot == std::string::npos ? "" : d[2].substr(dot);
      if (dot > 0 && dot != std::string::npos && (pane == ".1" || pane == ".2"))
        return issue_writer(d[2].substr(0, dot));
    }
    if (d.size() == 4 && attachment_dir(d, 4) && d[3] == QN_ATTACH_MANIFEST_NAME)
      return issue_writer(d[2]);
    return "not a text pane, attachment manifest or report definitions file";
  }
  case WRITE_ATTACHMENT:
  case WRITE_ATTACHMENT_NAMED:
    if (d.size() == 4 && attachment_dir(d, 4) && plain_component(d[3]))
      return issue_writer(d[2]);
    return "not a file of an issue's attachments";
  case WRITE_GROUP_DIR: {
    // An issues group's attachment directories.
    if (d.size() == 2 && issues_group(d[0]) && d[1] == "Attachments")
      return nullptr;
    if (d.size() == 3 && attachment_dir(d, 3))
      return issue_writer(d[2]);
    return "not an attachment directory of an issues group";
  }
  case WRITE_ADMIN_ONLY:
    break;
  }
  return "for administrators only";
}
