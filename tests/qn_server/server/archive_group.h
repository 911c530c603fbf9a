#ifndef ARCHIVE_GROUP_H
#define ARCHIVE_GROUP_H

// A file group of the real central server whose items have real SCCS
// archives, made with GNU CSSC, and whose version-store tool is the real one
// with every command line recorded (and a sub-command made to fail on
// demand).

#include <gtest/gtest.h>

#include <ctime>
#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "item_client.h"
#include "qn_file_ids.h"

namespace itemtest {

// An Info file of a loaded item, with the flags and owner lines given.
inline std::string info_with(long modified, int id, const std::string &extra)
{
  std::string text = info_text(modified, id);
  if (extra.empty())
    return text;
  for (const std::string key : {"CHECKED_OUT\t0\n", "BINARY\t\t0\n", "IS_A_BRANCH\t0\n", "IS_TERMINATED\t0\n"}) {
    std::string on = key.substr(0, key.size() - 2) + "1\n";
    if (extra.find(on) != std::string::npos)
      text.replace(text.find(key), key.size(), on);
  }
  if (extra.find("OWNER") != std::string::npos)
    text += extra.substr(extra.find("OWNER"));
  return text;
}

class ArchiveGroup : public ::testing::Test {
 protected:
  // Makes the group and installs the recording tool; the server is started
  // by start() once the items are made.
  void SetUp() override
  {
    now = time(nullptr);
    src = rig.group("src");
    store = src + "/Archive/SCCS";
    make_dirs(store);
    record = rig.u.root() + "/tool_argv";
    fail_marker = rig.u.root() + "/tool_fails";
    block_marker = rig.u.root() + "/tool_blocks_history";
    const std::string tool = rig.u.home + "/bin/qn_sccs";
    remove(tool.c_str());
    // It does not serve: every command is run on its own, so that each is
    // recorded and can be made to fail.
    write_file(tool,
               "#!/bin/sh\n"
               "[ \"$*\" = serve ] && exit 1\n"
               "for a in \"$@\"; do printf '[%s]' \"$a\"; done >> '" + record + "'\n"
               "echo >> '" + record + "'\n"
               "if [ -f '" + fail_marker + "' ]; then\n"
               "  for a in \"$@\"; do [ \"$a\" = \"$(cat '" + fail_marker + "')\" ] && { echo 'made to fail' >&2; exit 1; }; done\n"
               "fi\n"
               // With the block marker, a removal's History finds its place
               // taken once the archive has moved.
               "if [ -f '" + block_marker + "' ]; then\n"
               "  '" + bin("qn_sccs") + "' \"$@\" || exit $?\n"
               "  for a in \"$@\"; do case \"$a\" in */Archive/Delete/Archive/SCCS/*)\n"
               "    mkdir -p \"$(echo \"$a\" | sed 's#/Archive/Delete/Archive/SCCS/#/Archive/Delete/History/#')/in_the_way\";;\n"
               "  esac; done\n"
               "  exit 0\n"
               "fi\n"
               "exec '" + bin("qn_sccs") + "' \"$@\"\n",
               0755);
  }
  void start()
  {
    ASSERT_TRUE(rig.start_lm());
    ASSERT_TRUE(rig.start_server()) << rig.server().out() << rig.server().err();
  }

  // An item of group g (its directory) with Info, History and a real
  // archive of one version.
  void item(const std::string &name, int id, const std::string &history = "OLD\n\n", const std::string &extra = "",
            std::string g = "")
  {
    if (g.empty())
      g = src;
    write_file(g + "/Info/" + name, info_with(now - 100, id, extra));
    write_file(g + "/History/" + name, history);
    const std::string s = sfile(name, g);
    make_dirs(s.substr(0, s.rfind('/')));
    const std::string text = rig.u.root() + "/text";
    write_file(text, "text of " + name + "\n");
    RunResult r = run({"sccs", "admin", "-i" + text, "-yfirst", s}, Env(), 60000, "", rig.u.root());
    ASSERT_EQ(r.status, 0) << r.err;
  }
  void folder(const std::string &name)
  {
    for (const char *area : {"/Info/", "/History/", "/Archive/SCCS/"})
      make_dirs(src + area + name);
  }
  std::string sfile(const std::string &name, std::string g = "") const
  {
    const std::string st = (g.empty() ? src : g) + "/Archive/SCCS";
    const size_t slash = name.rfind('/');
    return slash == std::string::npos ? st + "/s." + name
                                      : st + "/" + name.substr(0, slash) + "/s." + name.substr(slash + 1);
  }
  bool val(const std::string &s) const
  {
    return run({"sccs", "val", s}, Env(), 60000, "", rig.u.root()).status == 0;
  }
  std::unique_ptr<ItemClient> client(const std::string &group = "src")
  {
    auto c = std::make_unique<ItemClient>(rig, group, next_pid++);
    EXPECT_TRUE(c->ok()) << rig.server().err();
    return c;
  }
  std::pair<std::string, std::string> id_info(ItemClient &c, int id)
  {
    c.use();
    char *group = nullptr, *name = nullptr;
    if (qn_get_id_info(id, &group, &name) != 0)
      return {"<none>", "<none>"};
    std::pair<std::string, std::string> out{group, name};
    free(group);
    free(name);
    return out;
  }
  // RENAME_ID_INFO of the group's item under a new name: the first answer,
  // and after 0 the second (SUCCESS_RESPONSE), -9 when none came.
  // `tweak` may change the two items before they are sent.
  std::pair<int, int> rename(ItemClient &c, const std::string &name, const std::string &new_name, int id = -1,
                             const std::function<void(file_summary_t *, file_summary_t *)> &tweak = nullptr)
  {
    file_summary_t *old_item = c.copy_of(name);
    if (old_item == nullptr)
      old_item = c.new_item(name);
    file_summary_t *renamed = static_cast<file_summary_t *>(qn_calloc(1, sizeof(file_summary_t)));
    copy_item(old_item, renamed, c.attr, c.num_attr);
    free(renamed->filename);
    renamed->filename = qn_strdup(new_name.c_str());
    free(renamed->sortname);
    renamed->sortname = sortname(new_name.c_str());
    renamed->merge_result = NEW_GUY;
    if (tweak)
      tweak(old_item, renamed);
    Items hold = c.hold({old_item, renamed});
    c.use();
    const int sock = c.wire.sock();
    if (qn_send_request_code(sock, RENAME_ID_INFO) != 0 ||
        qn_send_num(sock, NUMERIC_RESPONSE, id >= 0 ? id : old_item->id) != 0 ||
        qn_send_num(sock, NUMERIC_RESPONSE, 2) != 0)
      return {-9, -9};
    qn_init_cache();
    qn_put_file_summary_item(sock, c.attr, c.num_attr, old_item);
    qn_put_file_summary_item(sock, c.attr, c.num_attr, renamed);
    int32_t first = -9, second = -9;
    if (qn_put_cache(sock) != 0 || qn_recv_answer(sock, &first, "rename") != 0 || first != 0)
      return {first, -9};
    const char *reasons[] = {"RENAME\tann\t1.1\ta.c", nullptr};
    const char *issues[] = {nullptr};
    if (qn_send_string_array(sock, const_cast<char **>(reasons)) != 0 ||
        qn_send_string_array(sock, const_cast<char **>(issues)) != 0)
      return {first, -9};
    qn_recv_answer(sock, &second, "rename");
    return {first, second};
  }
  std::string tool_lines() const { return file_exists(record) ? read_file(record) : ""; }
  // The highest change stamp among the items.
  static std::pair<long, long> last_stamp(const Items &items)
  {
    std::pair<long, long> best{0, 0};
    for (int i = 0; i < items.size(); i++)
      best = std::max(best, {static_cast<long>(items.a[i]->last_modified_sec),
                             static_cast<long>(items.a[i]->last_modified_inc)});
    return best;
  }

  ServerRig rig;
  time_t now = 0;
  std::string src, store, record, fail_marker, block_marker;
  int next_pid = 5100;
};

} // namespace itemtest

#endif
