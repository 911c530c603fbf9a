// Removals through the real central server: a terminating update moves the
// item's files, real archive, binary copies, issue panes and id into the
// group's Delete area under names that end in the removal time, the History
// ending with the removal's entry; a failure moves nothing, or puts back what
// moved; empty folders are removed. Also the new folders and directories of a
// group, and file copies.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <dirent.h>
#include <functional>
#include <regex>
#include <string>
#include <vector>

#include "archive_group.h"
#include "qn_shell_quote.h"

using namespace itemtest;

namespace {

// "OLD" followed by the removal's entry: the line sent (by ann; the record
// names the connection's user), a tab, the time, an empty line.
bool ends_with_removal(const std::string &history)
{
  const std::string head = "OLD\n\nTERMINATE\ttester\t1.1\t\t";
  return history.rfind(head, 0) == 0 && history.size() > head.size() + 2 &&
         history.find('\n', head.size()) == history.size() - 2 && history.substr(history.size() - 2) == "\n\n";
}

class Removals : public ArchiveGroup {
 protected:
  void SetUp() override
  {
    ArchiveGroup::SetUp();
    iss = rig.group("++ISSUES++");
    folder("dir");
    item("dir/a.c", 14, "OLD\n\n", "BINARY\t\t1\n");
    for (const char *copy : {"a.c@1.1.Z", "a.c@1.12.Z", "a.c@10.1.Z", "a.c2@1.1.Z", "a.c@x.Z"})
      write_file(src + "/Archive/BINARY/dir/" + copy, copy);
    item("top.c", 16);
    item("br.c", 19);
    write_file(src + "/Info/br.c@1.2.1", info_with(now - 100, 18, "IS_A_BRANCH\t1\n"));
    write_file(src + "/History/br.c@1.2.1", "OLD\n\n");
    item("hist.c", 24);
    item("late.c", 25);
    item("late2.c", 27, "OLD\n\n", "BINARY\t\t1\n");
    write_file(src + "/Archive/BINARY/late2.c@1.1.Z", "late copy");
    folder("emptyf");
    make_dirs(src + "/Archive/BINARY/emptyf");
    folder("full");
    item("full/f.c", 26);
    for (const char *n : {"QN0003", "QN0004"}) {
      item(n, 0, "OLD\n\n", std::string(n) == "QN0004" ? "BINARY\t\t1\n" : "", iss);
      write_file(iss + "/Latest/" + std::string(n) + ".1", "pane one");
      write_file(iss + "/Activity/" + std::string(n), "activity\n");
    }
    write_file(iss + "/Archive/BINARY/QN0004@1.1.Z", "issue copy");
    start();
  }
  // A terminating update of an item the client reserves first: the
  // server's answer (1 merged, 0 refused).
  int remove_item(ItemClient &c, const std::string &name, const std::function<void()> &reserved = [] {})
  {
    if (c.mod_request({name}) != 0)
      return -5;
    reserved();
    file_summary_t *it = c.copy_of(name);
    if (it == nullptr)
      return -6;
    it->is_terminated = 1;
    Items hold = c.hold({it});
    return c.mod_update(it, {"TERMINATE\tann\t1.1\t"}, {});
  }
  // The removal time a moved Info file carries ("" when none moved).
  std::string removal_time(const std::string &group_dir, const std::string &name)
  {
    const std::string dir = group_dir + "/Archive/Delete/Info/" + name.substr(0, name.rfind('/') + 1);
    const std::string base = name.substr(name.rfind('/') + 1) + ".";
    DIR *d = opendir(dir.c_str());
    std::string found;
    while (d != nullptr && found.empty())
      if (struct dirent *e = readdir(d); e == nullptr)
        break;
      else if (std::string(e->d_name).rfind(base, 0) == 0)
        found = std::string(e->d_name).substr(base.size());
    if (d != nullptr)
      closedir(d);
    return found;
  }
  static int mode_of(const std::string &path)
  {
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? static_cast<int>(st.st_mode & 07777) : -1;
  }

  std::string iss;
};

} // namespace

TEST_F(Removals, ItemMovesIntoTheDeleteArea)
{
  auto a = client(), other = client();
  auto [sec, inc] = last_stamp(a->since());
  const time_t before = time(nullptr);
  ASSERT_EQ(remove_item(*a, "dir/a.c"), 1) << a->errors();
  const std::string T = removal_time(src, "dir/a.c");
  ASSERT_FALSE(T.empty());
  EXPECT_GE(std::stol(T), static_cast<long>(before));
  const std::string D = src + "/Archive/Delete";

  // The removal's own entry ends the History in the Delete area.
  EXPECT_PRED1(ends_with_removal, read_file(D + "/History/dir/a.c." + T));
  EXPECT_TRUE(file_exists(D + "/Info/dir/a.c." + T));
  EXPECT_FALSE(file_exists(src + "/Info/dir/a.c"));
  EXPECT_FALSE(file_exists(src + "/History/dir/a.c"));
  EXPECT_FALSE(file_exists(sfile("dir/a.c")));
  EXPECT_TRUE(val(D + "/Archive/SCCS/dir/s.a.c." + T));
  EXPECT_EQ(tool_lines(), "[-d][" + src + "/Archive][-p][dir][-n][" + D + "/Archive/SCCS/dir/a.c." + T +
                              "][mv][a.c]\n");
  for (const char *area : {"/Info/dir", "/History/dir", "/Archive/SCCS/dir", "/Archive/BINARY/dir"})
    EXPECT_EQ(mode_of(D + area), 0755) << area;
  char link[64] = {};
  EXPECT_EQ(readlink((D + "/Archive/QN_VCS").c_str(), link, sizeof link - 1), 4);
  EXPECT_STREQ(link, "SCCS");

  // The copies of this item's versions move; another item's and a name
  // that is no version stay.
  for (const char *copy : {"a.c@1.1.Z", "a.c@1.12.Z", "a.c@10.1.Z"}) {
    EXPECT_EQ(read_file(D + "/Archive/BINARY/dir/" + copy + "." + T), copy);
    EXPECT_FALSE(file_exists(src + "/Archive/BINARY/dir/" + copy));
  }
  EXPECT_TRUE(file_exists(src + "/Archive/BINARY/dir/a.c2@1.1.Z"));
  EXPECT_TRUE(file_exists(src + "/Archive/BINARY/dir/a.c@x.Z"));

  EXPECT_EQ(id_info(*a, 14), std::make_pair(std::string("src/Archive/Delete"), "dir/a.c." + T));
  EXPECT_NE(read_file(rig.universe + "/Mapping").find("000000014\tsrc/Archive/Delete\tdir/a.c." + T + "\n"),
            std::string::npos);

  // The item stays, terminated, with a new stamp.
  Items changed = other->since(sec, inc);
  ASSERT_EQ(changed.size(), 1);
  EXPECT_STREQ(changed.a[0]->filename, "dir/a.c");
  EXPECT_TRUE(changed.a[0]->is_terminated);

  // A top-level item: "." as the base directory.
  ASSERT_EQ(remove_item(*a, "top.c"), 1) << a->errors();
  const std::string T2 = removal_time(src, "top.c");
  EXPECT_NE(tool_lines().find("[-d][" + src + "/Archive][-p][.][-n][" + D + "/Archive/SCCS/top.c." + T2 +
                              "][mv][top.c]\n"),
            std::string::npos)
      << tool_lines();
  EXPECT_TRUE(val(D + "/Archive/SCCS/s.top.c." + T2));
}

TEST_F(Removals, BranchAndIssue)
{
  auto a = client();
  ASSERT_EQ(remove_item(*a, "br.c@1.2.1"), 1) << a->errors();
  const std::string T = removal_time(src, "br.c@1.2.1");
  const std::string D = src + "/Archive/Delete";
  EXPECT_EQ(tool_lines(), "[-d][" + src + "/Archive][-p][.][-n][" + D + "/Archive/SCCS/br.c@1.2.1." + T +
                              "][cp][br.c]\n");
  EXPECT_TRUE(val(D + "/Archive/SCCS/s.br.c@1.2.1." + T));
  EXPECT_TRUE(val(sfile("br.c")));
  EXPECT_TRUE(file_exists(src + "/Info/br.c"));

  // An issue takes its pane and Activity; the missing second pane is
  // passed over. Issues have no ids.
  auto i = client("++ISSUES++");
  ASSERT_EQ(remove_item(*i, "QN0003"), 1) << i->errors();
  const std::string TI = removal_time(iss, "QN0003");
  const std::string DI = iss + "/Archive/Delete";
  EXPECT_EQ(read_file(DI + "/Latest/QN0003.1." + TI), "pane one");
  EXPECT_EQ(read_file(DI + "/Activity/QN0003." + TI), "activity\n");
  EXPECT_PRED1(ends_with_removal, read_file(DI + "/History/QN0003." + TI));
  EXPECT_FALSE(file_exists(iss + "/Latest/QN0003.1"));
  EXPECT_FALSE(file_exists(iss + "/Activity/QN0003"));
  EXPECT_TRUE(val(DI + "/Archive/SCCS/s.QN0003." + TI));
  EXPECT_EQ(mode_of(DI + "/Latest"), 0755);
}

TEST_F(Removals, FailuresMoveNothing)
{
  auto a = client();
  // Checked before anything moves (the file became read-only after the
  // reservation).
  EXPECT_EQ(remove_item(*a, "hist.c", [&] { chmod((src + "/History/hist.c").c_str(), 0444); }), 0);
  EXPECT_NE(a->errors().find("Unable to write old file - " + src + "/History/hist.c\n"), std::string::npos);
  EXPECT_TRUE(file_exists(src + "/Info/hist.c"));
  EXPECT_TRUE(file_exists(sfile("hist.c")));
  EXPECT_EQ(tool_lines(), "");
  EXPECT_EQ(id_info(*a, 24), std::make_pair(std::string("src"), std::string("hist.c")));
  ASSERT_EQ(a->release_lock(), 0);

  // The tool fails.
  write_file(fail_marker, "mv");
  EXPECT_EQ(remove_item(*a, "late.c"), 0);
  EXPECT_NE(a->errors().find("Unable move Vcs file - late.c\nPlease see server log file "), std::string::npos);
  EXPECT_TRUE(file_exists(src + "/Info/late.c"));
  EXPECT_TRUE(val(sfile("late.c")));
  remove(fail_marker.c_str());
  ASSERT_EQ(a->release_lock(), 0);

  // The History file cannot move after the archive, the binary copy, the
  // id and the Info file did: all of it goes back.
  write_file(block_marker, "");
  EXPECT_EQ(remove_item(*a, "late2.c"), 0);
  EXPECT_NE(a->errors().find("Error renaming " + src + "/History/late2.c to "), std::string::npos);
  remove(block_marker.c_str());
  EXPECT_EQ(read_file(src + "/History/late2.c"), "OLD\n\n");
  EXPECT_TRUE(file_exists(src + "/Info/late2.c"));
  EXPECT_TRUE(val(sfile("late2.c")));
  EXPECT_EQ(read_file(src + "/Archive/BINARY/late2.c@1.1.Z"), "late copy");
  EXPECT_EQ(id_info(*a, 27), std::make_pair(std::string("src"), std::string("late2.c")));
  EXPECT_NE(read_file(rig.universe + "/Mapping").find("000000027\tsrc\tlate2.c\n"), std::string::npos);
  EXPECT_EQ(removal_time(src, "late2.c"), "");
  ASSERT_EQ(a->release_lock(), 0);

  // A pane cannot move after the archive, Info and History did: all of it
  // goes back.
  auto i = client("++ISSUES++");
  const long t0 = static_cast<long>(time(nullptr));
  for (long t = t0 - 2; t < t0 + 120; t++)
    write_file(iss + "/Archive/Delete/Latest/QN0004.1." + std::to_string(t) + "/in_the_way", "");
  EXPECT_EQ(remove_item(*i, "QN0004"), 0);
  EXPECT_NE(i->errors().find("Error renaming " + iss + "/Latest/QN0004.1 to "), std::string::npos);
  EXPECT_EQ(read_file(iss + "/History/QN0004"), "OLD\n\n");
  EXPECT_TRUE(file_exists(iss + "/Info/QN0004"));
  EXPECT_TRUE(val(sfile("QN0004", iss)));
  EXPECT_EQ(read_file(iss + "/Latest/QN0004.1"), "pane one");
  EXPECT_EQ(read_file(iss + "/Archive/BINARY/QN0004@1.1.Z"), "issue copy");
  EXPECT_EQ(removal_time(iss, "QN0004"), "");
  DIR *d = opendir((iss + "/Archive/Delete/Archive/SCCS").c_str());
  ASSERT_NE(d, nullptr);
  int entries = 0;
  while (struct dirent *e = readdir(d))
    entries += std::string(e->d_name) != "." && std::string(e->d_name) != "..";
  closedir(d);
  EXPECT_EQ(entries, 0);
  Items all = i->since();
  ASSERT_NE(all.find("QN0004"), nullptr);
  EXPECT_FALSE(all.find("QN0004")->is_terminated);
}

TEST_F(Removals, ServingToolMovesItemAfterItemAndReportsAFailure)
{
  // The installed tool itself, which the server keeps running.
  const std::string tool = rig.u.home + "/bin/qn_sccs";
  remove(tool.c_str());
  ASSERT_EQ(symlink(bin("qn_sccs").c_str(), tool.c_str()), 0);
  auto a = client();
  const std::string D = src + "/Archive/Delete";
  ASSERT_EQ(remove_item(*a, "dir/a.c"), 1) << a->errors();
  ASSERT_EQ(remove_item(*a, "top.c"), 1) << a->errors();
  const std::string T = removal_time(src, "dir/a.c"), T2 = removal_time(src, "top.c");
  EXPECT_TRUE(val(D + "/Archive/SCCS/dir/s.a.c." + T));
  EXPECT_TRUE(val(D + "/Archive/SCCS/s.top.c." + T2));
  EXPECT_FALSE(file_exists(sfile("dir/a.c")));
  EXPECT_FALSE(file_exists(sfile("top.c")));
  EXPECT_PRED1(ends_with_removal, read_file(D + "/History/dir/a.c." + T));
  EXPECT_EQ(id_info(*a, 16), std::make_pair(std::string("src/Archive/Delete"), "top.c." + T2));

  // The tool's own line and its status stay in the command log the error
  // text names; nothing of the item moves.
  remove(sfile("late.c").c_str());
  EXPECT_EQ(remove_item(*a, "late.c"), 0);
  const std::string head = "Unable move Vcs file - late.c\nPlease see server log file ";
  const std::string errors = a->errors();
  const size_t at = errors.find(head);
  ASSERT_NE(at, std::string::npos) << errors;
  const std::string log = errors.substr(at + head.size(), errors.find(" for details.", at) - at - head.size());
  const std::string text = read_file(log);
  EXPECT_NE(text.find("mv: " + sfile("late.c") + ": No such file or directory\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\n****- 'EXITED - 1'\n"), std::string::npos) << text;
  EXPECT_EQ(read_file(src + "/History/late.c"), "OLD\n\n");
  EXPECT_TRUE(file_exists(src + "/Info/late.c"));
  EXPECT_EQ(id_info(*a, 25), std::make_pair(std::string("src"), std::string("late.c")));
  ASSERT_EQ(a->release_lock(), 0);

  // The tool goes on serving after a failure.
  ASSERT_EQ(remove_item(*a, "late2.c"), 1) << a->errors();
  EXPECT_TRUE(val(D + "/Archive/SCCS/s.late2.c." + removal_time(src, "late2.c")));
}

TEST_F(Removals, Folders)
{
  auto a = client();
  EXPECT_EQ(remove_item(*a, "full"), 0);
  const std::string errors = a->errors();
  const std::string lead = "Remove dir error see file ";
  ASSERT_EQ(errors.rfind(lead, 0), 0u) << errors;
  const std::string log = errors.substr(lead.size(), errors.find(" for more information\n") - lead.size());
  EXPECT_NE(read_file(log).find("Unable to remove folder full\nFolder is not empty\n"), std::string::npos);
  EXPECT_TRUE(file_exists(src + "/Info/full/f.c"));
  ASSERT_EQ(a->release_lock(), 0);

  ASSERT_EQ(remove_item(*a, "emptyf"), 1) << a->errors();
  EXPECT_EQ(tool_lines(), "[-d][" + src + "/Archive][rmdir][emptyf]\n");
  for (const char *area : {"/Info/", "/History/", "/Archive/SCCS/", "/Archive/BINARY/"})
    EXPECT_FALSE(file_exists(src + area + "emptyf")) << area;
}

// NEW_FOLDER, NEW_DIR and COPY_FILE over the wire.
TEST_F(Removals, NewFoldersDirectoriesAndCopies)
{
  auto a = client();
  chmod((src + "/Info").c_str(), 0750);
  chmod((src + "/History").c_str(), 0770);
  chmod((src + "/Archive/SCCS").c_str(), 0705);
  auto ask = [&](int code, const std::string &one, const std::string &two) {
    a->use();
    int32_t n = -9;
    if (a->wire.request(code) != 0 || a->wire.send_string(one) != 0 || a->wire.send_string(two) != 0 ||
        a->wire.recv_num(&n) != 0)
      return -9;
    return static_cast<int>(n);
  };
  ASSERT_EQ(ask(NEW_FOLDER, "src", "sub"), 0);
  ASSERT_EQ(ask(NEW_FOLDER, "src", "sub/new"), 0);
  EXPECT_EQ(mode_of(src + "/Info/sub/new"), 0750);
  EXPECT_EQ(mode_of(src + "/History/sub/new"), 0770);
  EXPECT_EQ(mode_of(src + "/Archive/SCCS/sub/new"), 0705);
  EXPECT_EQ(mode_of(src + "/Archive/BINARY/sub/new"), 0705);
  EXPECT_EQ(tool_lines(), "[vcs_dir]\n[vcs_dir]\n");

  // The third directory cannot be made: the two before it go again.
  write_file(src + "/Archive/SCCS/sub/blocked", "a file in the way");
  EXPECT_EQ(ask(NEW_FOLDER, "src", "sub/blocked"), 1);
  EXPECT_FALSE(file_exists(src + "/Info/sub/blocked"));
  EXPECT_FALSE(file_exists(src + "/History/sub/blocked"));

  EXPECT_EQ(ask(NEW_DIR, "src", "Attachments"), 0);
  EXPECT_EQ(mode_of(src + "/Attachments"), 0750);
  a->use();
  EXPECT_EQ(qn_new_dir("src", "Attachments/QN1"), 0);
  EXPECT_EQ(mode_of(src + "/Attachments/QN1"), 0750);

  const std::string longest(4100, 'n');
  struct Case {
    int code;
    std::string group, name;
  } refused[] = {
      {NEW_FOLDER, "nogroup", "x"}, {NEW_FOLDER, "src", "../.."},  {NEW_FOLDER, "src", "/tmp/x"},
      {NEW_FOLDER, "src", ""},      {NEW_FOLDER, "src", longest},  {NEW_DIR, "nogroup", "x"},
      {NEW_DIR, "src", "../.."},    {NEW_DIR, "src", "a/./b"},     {NEW_DIR, "src", longest},
      {NEW_DIR, "..", "src"},
  };
  for (const Case &c : refused) {
    SCOPED_TRACE(c.group + " / " + c.name.substr(0, 20));
    EXPECT_EQ(ask(c.code, c.group, c.name), 1);
  }
  EXPECT_FALSE(file_exists(rig.universe + "/DOMAIN_01/src/nnnn"));

  write_file(src + "/Attachments/from.txt", "copied text\n");
  EXPECT_EQ(ask(COPY_FILE, src + "/Attachments/from.txt", src + "/Attachments/QN1/to.txt"), 0);
  EXPECT_EQ(read_file(src + "/Attachments/QN1/to.txt"), "copied text\n");
  a->use();
  EXPECT_EQ(qn_copy_file(a->wire.sock(), (src + "/Attachments/from.txt").c_str(), (src + "/again.txt").c_str()), 0);
  EXPECT_EQ(read_file(src + "/again.txt"), "copied text\n");
  // Onto itself: the file stays whole.
  EXPECT_EQ(ask(COPY_FILE, src + "/again.txt", src + "/./again.txt"), 0);
  EXPECT_EQ(read_file(src + "/again.txt"), "copied text\n");
  const std::string outside = rig.u.root() + "/outside.txt";
  write_file(outside, "secret\n");
  EXPECT_EQ(ask(COPY_FILE, src + "/Attachments/from.txt", "/tmp/x"), -1);
  EXPECT_EQ(ask(COPY_FILE, outside, src + "/stolen.txt"), -1);
  EXPECT_EQ(ask(COPY_FILE, src + "/../../../outside.txt", src + "/stolen.txt"), -1);
  EXPECT_EQ(ask(COPY_FILE, src + "/Attachments/from.txt", src + "/" + longest), -1);
  EXPECT_FALSE(file_exists(src + "/stolen.txt"));
  EXPECT_TRUE(a->answers());
}

namespace {

// Two groups alike, whose site script names Quarn's own tool for one (kept
// running by the server) and the same program under another name for the
// other (run from the shell for every command).
class ServedLog : public ArchiveGroup {
 protected:
  void SetUp() override
  {
    ArchiveGroup::SetUp();
    plain = rig.group("plain");
    make_dirs(plain + "/Archive/SCCS");
    for (const char *tool : {"qn_sccs", "qn_store"}) {
      const std::string path = rig.u.home + "/bin/" + tool;
      remove(path.c_str());
      ASSERT_EQ(symlink(bin("qn_sccs").c_str(), path.c_str()), 0);
    }
    write_file(rig.u.home + "/scripts/qn_vcs",
               "#!/bin/sh\n"
               "[ \"$QUARN_GROUP\" = plain ] && echo \"$QUARN_HOME/bin/qn_store\" || echo \"$QUARN_HOME/bin/qn_sccs\"\n",
               0755);
    item("gone.c", 40);
    item("gone.c", 41, "OLD\n\n", "", plain);
    start();
  }
  // The command log a failed removal of gone.c names, with the group's
  // directory and the tool's name made alike.
  std::string failed_removal_log(const std::string &group, const std::string &dir)
  {
    auto c = client(group);
    remove(sfile("gone.c", dir).c_str());
    if (c->mod_request({"gone.c"}) != 0)
      return "no reservation";
    file_summary_t *it = c->copy_of("gone.c");
    if (it == nullptr)
      return "no item";
    it->is_terminated = 1;
    Items hold = c->hold({it});
    if (c->mod_update(it, {"TERMINATE\tann\t1.1\t"}, {}) != 0)
      return "not refused";
    const std::string head = "Please see server log file ", errors = c->errors();
    const size_t at = errors.find(head);
    if (at == std::string::npos)
      return "no log named: " + errors;
    std::string text = read_file(errors.substr(at + head.size(), errors.find(" for details.", at) - at - head.size()));
    for (const std::string &from : {dir, rig.u.home + "/bin/qn_store"}) {
      const std::string to = from == dir ? "<group>" : rig.u.home + "/bin/qn_sccs";
      for (size_t p = text.find(from); p != std::string::npos; p = text.find(from, p + to.size()))
        text.replace(p, from.size(), to);
    }
    // The removal time in the name the item takes in the Delete area.
    return std::regex_replace(text, std::regex("gone\\.c\\.[0-9]+"), "gone.c.<time>");
  }
  std::string plain;
};

} // namespace

// The removal's archive move through the kept tool leaves in the command log
// what the shell run of the same command leaves: its command line, the
// tool's output and how it ended.
TEST_F(ServedLog, KeptToolLogsAsTheShellRunDoes)
{
  const std::string served = failed_removal_log("src", src);
  const std::string shell = failed_removal_log("plain", plain);
  EXPECT_NE(served.find("\n****- '" + shell_quote((rig.u.home + "/bin/qn_sccs").c_str()) + " -d "), std::string::npos)
      << served;
  EXPECT_NE(served.find(" mv 'gone.c''\n"), std::string::npos) << served;
  EXPECT_NE(served.find("mv: <group>/Archive/SCCS/s.gone.c: No such file or directory\n"), std::string::npos)
      << served;
  EXPECT_EQ(served.substr(served.size() - 20), "\n****- 'EXITED - 1'\n");
  EXPECT_EQ(served, shell);
}
