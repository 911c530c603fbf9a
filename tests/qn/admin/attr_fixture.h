/*
 * Test code edits vectors of attr_spec and passes them on in one of two forms: C records built by
 * make_definition, or socket-sending steps built by definition_items. The way back runs through
 * read_get_answer, which stores each received item as prefixed text, and specs_from_answer, which
 * parses that list into specs a test can edit and send again. The stream carries no field names,
 * so those two functions must branch on attribute types alike and be given the same issues flag.
 * The remaining functions write two group directories whose exact texts, modes and counts the
 * tests compare against.
 */
#ifndef ADMIN_ATTR_FIXTURE_H
#define ADMIN_ATTR_FIXTURE_H

// Group definitions as a tool holds them: specs a test writes briefly, the
// daemon's records made from them, the ADMIN_PUT_ATTR_INFO items that carry
// them, and the ADMIN_GET_ATTR_INFO answer read back into specs. Also the
// fixture universe of the editor's tests: an issues group with every kind
// of attribute and 300 issues in folders, and a versions group.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "admin_attr_defs.h"
#include "client_server.h"
#include "qn_attr_desc.h"
#include "qn_attr_types.h"
#include "qn_test_support.h"

namespace admintest {

using namespace qntest;

// One choice of an attribute. The orig member keeps the name from before an edit while value holds
// the current one, so a rename changes value and sets rename_flag but leaves orig alone.
struct value_spec {
  std::string value, orig, file, glyph;
  int new_flag = 0, delete_flag = 0, rename_flag = 0;
  bool has_permissions = false;
  // Row j belongs to value j of the owning attribute. Once has_permissions is set there must be a
  // row for each value: definition_items reads them with at(), which throws on a short list,
  // whereas make_definition fills the gap with empty strings.
  std::vector<std::array<std::string, 3>> permissions;  // to, who, email per value
};

struct rule_spec {
  int delete_flag = 0;
  std::string value, who;
  // Position of the affected attribute in the spec vector, so reordering or removing specs changes
  // what a rule points to. It is -1 when specs_from_answer finds no attribute with the label
  // given.
  int index = 0;
};

// One struct serves all types, and fields foreign to a type keep their defaults. They are still
// copied and sent, because neither make_definition nor definition_items looks at the type.
struct attr_spec {
  int type = TEXT_FIELD;
  std::string type_desc, orig_label, label;
  int new_flag = 0, delete_flag = 0, rename_flag = 0, length = 0, checkbox = 0;
  std::string text, setting, selection;
  int inc = 0, load = 0, update = 0, required = 0, writeable = 0;
  std::vector<value_spec> values;
  std::vector<rule_spec> rules;
  bool has_promoters = false;
  std::string promoters;
};

// A simple attribute: the type's own name, the label as before and after.
inline attr_spec attr(int type, const std::string &label)
{
  attr_spec a;
  a.type = type;
  const char *name = attr_type_to_desc(type);
  // A std::string cannot be built from a null pointer, so a type without a descriptor name falls
  // back to a literal for BINARY and to an empty text otherwise.
  a.type_desc = name != nullptr ? name : (type == BINARY ? "BINARY" : "");
  a.orig_label = a.label = label;
  return a;
}

inline value_spec val(const std::string &value, const std::string &file = "", const std::string &glyph = "")
{
  value_spec v;
  v.value = v.orig = value;
  v.file = file;
  v.glyph = glyph;
  return v;
}

// The array does not know its own length, so the deleter carries the number of records along with
// the pointer.
struct definition_deleter {
  int count;
  void operator()(group_attr_table *t) const
  {
    // The freeing function takes the addresses of both pointer and count; a local copy is handed
    // over because this operator is const.
    int n = count;
    free_group_attr_info(&t, &n);
  }
};
using definition_t = std::unique_ptr<group_attr_table, definition_deleter>;

inline char *dup(const std::string &s)
{
  // Every string in the records is a heap copy of its own, so the records stay valid after the
  // specs they came from are changed or destroyed.
  return strdup(s.c_str());
}

// The daemon's records of the specs.
inline definition_t make_definition(const std::vector<attr_spec> &specs)
{
  // The extra element keeps the request above zero bytes for an empty vector and leaves a zeroed
  // record after the last one. Zeroing also means that lists not allocated below stay null.
  auto *t = static_cast<group_attr_table *>(calloc(specs.size() + 1, sizeof(group_attr_table)));
  for (size_t a = 0; a < specs.size(); a++) {
    const attr_spec &s = specs[a];
    group_attr_table &e = t[a];
    e.type = s.type;
    e.type_desc = dup(s.type_desc);
    e.orig_label = dup(s.orig_label);
    e.label = dup(s.label);
    e.new_flag = s.new_flag;
    e.delete_flag = s.delete_flag;
    e.rename_flag = s.rename_flag;
    e.length = s.length;
    e.checkbox = s.checkbox;
    e.text = dup(s.text);
    e.timestamp = attr_timestamp{dup(s.setting), dup(s.selection), s.inc, s.load, s.update, s.required, s.writeable};
    // Null says there is no promoters list at all, which differs from a list that is present but
    // empty.
    e.promoters = s.has_promoters ? dup(s.promoters) : nullptr;
    e.value_list_count = static_cast<int>(s.values.size());
    if (!s.values.empty())
      e.value_list = static_cast<attr_value_list *>(calloc(s.values.size(), sizeof(attr_value_list)));
    for (size_t i = 0; i < s.values.size(); i++) {
      const value_spec &v = s.values[i];
      attr_value_list &out = e.value_list[i];
      // The record's member order starts with the file, then value and original name; the wire
      // order in definition_items starts with the value. The two must not be aligned with each
      // other.
      out = attr_value_list{dup(v.file),     dup(v.value),     dup(v.orig), v.new_flag, v.delete_flag,
                            v.rename_flag, dup(v.glyph), nullptr};
      if (v.has_permissions) {
        // Sized by the number of values, not by the rows given. With three values and two rows,
        // the third element becomes three empty strings.
        out.permission_list = static_cast<attr_permissions *>(calloc(s.values.size(), sizeof(attr_permissions)));
        for (size_t j = 0; j < s.values.size(); j++) {
          const std::array<std::string, 3> p = j < v.permissions.size() ? v.permissions[j]
                                                                        : std::array<std::string, 3>{"", "", ""};
          out.permission_list[j] = attr_permissions{dup(p[0]), dup(p[1]), dup(p[2])};
        }
      }
    }
    e.insensitive_count = static_cast<int>(s.rules.size());
    if (!s.rules.empty())
      e.insensitive = static_cast<attr_insensitive *>(calloc(s.rules.size(), sizeof(attr_insensitive)));
    for (size_t i = 0; i < s.rules.size(); i++)
      e.insensitive[i] = attr_insensitive{s.rules[i].delete_flag, dup(s.rules[i].value), dup(s.rules[i].who),
                                          s.rules[i].index};
  }
  // The count excludes the spare element, which owns nothing.
  return definition_t(t, definition_deleter{static_cast<int>(specs.size())});
}

// The items of ADMIN_PUT_ATTR_INFO after its header, in their order, each
// as one sending step: the tests cut a definition short after any of them.
// *tags (when given) names each step's part: "issues", "count", "attr",
// "values" (a value count), "value", "permission", "rules" (a rule count),
// "rule", "promoters" or "log".
using wire_step = std::function<int(int sock)>;
// Sends every attribute's fixed fields first, then makes a second pass for values and rules or
// promoters. Each step captures copies of its data, so the list may outlive specs and log_path.
// For a single TEXT_FIELD without values and a nonzero issues flag there are 22 steps: issues,
// count, 17 attribute items, a value count, a rule count and the log path.
inline std::vector<wire_step> definition_items(int issues, const std::vector<attr_spec> &specs,
                                               const char *log_path, std::vector<std::string> *tags = nullptr)
{
  std::vector<wire_step> steps;
  std::string tag;
  // Called after each push, so the resize appends exactly one copy of the current tag and keeps
  // tags as long as steps. The vector must arrive empty, or old names would stay at its front.
  auto mark = [&] {
    if (tags != nullptr)
      tags->resize(steps.size(), tag);
  };
  auto num = [&](int n) {
    steps.push_back([n](int s) { return qn_send_num(s, DATA_RESPONSE, n); });
    mark();
  };
  auto str = [&](const std::string &t) {
    steps.push_back([t](int s) { return qn_send_string(s, t.c_str()); });
    mark();
  };
  tag = "issues";
  num(issues);
  tag = "count";
  num(static_cast<int>(specs.size()));
  tag = "attr";
  for (const attr_spec &a : specs) {
    num(a.type);
    str(a.type_desc);
    str(a.orig_label);
    str(a.label);
    for (int n : {a.new_flag, a.delete_flag, a.rename_flag, a.length, a.checkbox})
      num(n);
    for (const std::string *t : {&a.text, &a.setting, &a.selection})
      str(*t);
    for (int n : {a.inc, a.load, a.update, a.required, a.writeable})
      num(n);
  }
  for (const attr_spec &a : specs) {
    tag = "values";
    num(static_cast<int>(a.values.size()));
    for (const value_spec &v : a.values) {
      tag = "value";
      str(v.value);
      str(v.orig);
      str(v.file);
      for (int n : {v.new_flag, v.delete_flag, v.rename_flag})
        num(n);
      str(v.glyph);
      num(v.has_permissions ? 1 : 0);
      tag = "permission";
      // No row count is sent, since it equals the value count already on the wire: three values
      // with permissions give nine strings.
      for (size_t j = 0; v.has_permissions && j < a.values.size(); j++)
        for (const std::string &t : v.permissions.at(j))
          str(t);
    }
    // The flag decides the shape of the rest of each attribute: a counted rule list for an issues
    // group, otherwise one promoters string, which may be null and is sent for every attribute.
    if (issues != 0) {
      tag = "rules";
      num(static_cast<int>(a.rules.size()));
      tag = "rule";
      for (const rule_spec &r : a.rules) {
        num(r.delete_flag);
        str(r.value);
        str(r.who);
        num(r.index);
      }
    } else {
      const std::string p = a.promoters;
      const bool has = a.has_promoters;
      tag = "promoters";
      // The pointer is taken from the captured copy when the step runs; one taken here from the
      // local string would dangle.
      steps.push_back([p, has](int s) { return qn_send_null_string(s, has ? p.c_str() : nullptr); });
      mark();
    }
  }
  tag = "log";
  const std::string log = log_path != nullptr ? log_path : "";
  const bool has_log = log_path != nullptr;
  steps.push_back([log, has_log](int s) { return qn_send_null_string(s, has_log ? log.c_str() : nullptr); });
  mark();
  return steps;
}

// Stops at the first failed send, so false can mean that part of the definition is already on the
// socket. The answer is left for the caller to read.
inline bool send_definition(int sock, int issues, const std::vector<attr_spec> &specs, const char *log_path)
{
  if (send_request(sock, request_t{ADMIN_PUT_ATTR_INFO, 0, 0, 0}) != 0)
    return false;
  for (const wire_step &step : definition_items(issues, specs, log_path))
    if (step(sock) != 0)
      return false;
  return true;
}

// Items the daemon answers, as text: "n:<number>" for a NUMERIC_RESPONSE
// number (another kind shows as "k<kind>:<number>"), "s:<text>" for a
// string, "s:<NULL>" for an absent one; "<failed>" when none came.
inline std::string read_number(int sock)
{
  info_type_t nature;
  int32_t n = 0;
  if (qn_recv_num(sock, &nature, &n) != 0)
    return "<failed>";
  // An unexpected kind stays visible in a failed comparison, and number_of will not accept it as a
  // number.
  return (nature == NUMERIC_RESPONSE ? "n:" : "k" + std::to_string(nature) + ":") + std::to_string(n);
}
inline std::string read_text(int sock)
{
  char *t = nullptr;
  if (qn_recv_null_string(sock, &t) != 0)
    return "<failed>";
  std::string out = "s:" + std::string(t != nullptr ? t : "<NULL>");
  free(t);
  return out;
}
// Anything but an "n:" item gives -9999, so a failed read can neither pass for a count nor for the
// 1 that announces a table row.
inline int number_of(const std::string &item)
{
  return item.size() > 2 && item.compare(0, 2, "n:") == 0 ? atoi(item.c_str() + 2) : -9999;
}

// Reads an ADMIN_GET_ATTR_INFO answer whole, item by item.
inline std::vector<std::string> read_get_answer(int sock, int issues)
{
  std::vector<std::string> out;
  auto num = [&] {
    out.push_back(read_number(sock));
    return number_of(out.back());
  };
  auto text = [&] { out.push_back(read_text(sock)); };
  const int count = num();
  for (int a = 0; a < count && count > 0; a++) {
    const int type = num();
    text();
    // The type tells what follows the label. For choice types that is a count and then a value and
    // file pair for each choice, so three choices add seven items.
    if (type == ONE_OF_MANY || type == ONE_OF_MANY_STACK || type == X_OF_MANY || type == STATE ||
        type == X_OF_MANY_LIST || type == ONE_OF_MANY_LIST) {
      const int n = num();
      for (int i = 0; i < n; i++) {
        text();
        text();
      }
    } else if (type == TEXT_FIELD || type == CHECK_BOX || type == BINARY) {
      num();
    } else if (type == LABEL || type == TEXT_PANE) {
      text();
    } else if (type == TIME_STAMP) {
      text();
      // In order: inc, load, update, required and writeable, as specs_from_answer takes them.
      for (int i = 0; i < 5; i++)
        num();
    }
    // Ends the reading once the connection fails, instead of adding failures for every attribute
    // still expected.
    if (out.back() == "<failed>")
      return out;
  }
  // A zero or unreadable count is the whole answer; waiting for tables here would block or fail.
  if (count <= 0)
    return out;
  // A 1 precedes each row and any other number ends the table. The closing number is stored too,
  // and a failed read ends the loop because it counts as -9999.
  auto rows = [&](int fields) {
    while (num() == 1)
      for (int f = 0; f < fields; f++)
        text();
  };
  // Glyph rows hold label, value and glyph. In the fixture's issues group three of them give 13
  // items with the closing number, one rule gives 6 and three permissions give 16; with the 47
  // items before them that makes 82.
  rows(3);
  if (issues != 0) {
    rows(4);
    rows(4);
  } else {
    text();
  }
  return out;
}

// The definition a tool holds after reading the answer: every attribute and
// value as it is, the glyphs, rules and permissions joined to them.
inline std::vector<attr_spec> specs_from_answer(const std::vector<std::string> &items, int issues)
{
  std::vector<attr_spec> specs;
  size_t at = 0;
  // Drops the two-character prefix, so "n:3" becomes "3". Past the end it yields an empty text,
  // which number() reads as 0, so a short list ends the row loops below.
  auto next = [&]() -> std::string { return at < items.size() ? items[at++].substr(2) : ""; };
  auto number = [&] { return atoi(next().c_str()); };
  const int count = number();
  for (int a = 0; a < count; a++) {
    const int type = number();
    attr_spec s = attr(type, next());
    if (type == ONE_OF_MANY || type == ONE_OF_MANY_STACK || type == X_OF_MANY || type == STATE ||
        type == X_OF_MANY_LIST || type == ONE_OF_MANY_LIST) {
      const int n = number();
      for (int i = 0; i < n; i++) {
        // Read into a variable first because the evaluation order of function arguments is
        // unspecified; two next() calls inside val() could swap value and file.
        const std::string v = next();
        s.values.push_back(val(v, next()));
      }
    } else if (type == TEXT_FIELD) {
      s.length = number();
    } else if (type == CHECK_BOX || type == BINARY) {
      s.checkbox = number();
    } else if (type == LABEL || type == TEXT_PANE) {
      s.text = next();
    } else if (type == TIME_STAMP) {
      s.setting = next();
      s.inc = number();
      s.load = number();
      s.update = number();
      s.required = number();
      s.writeable = number();
    }
    specs.push_back(s);
  }
  auto find_attr = [&](const std::string &label) -> int {
    for (size_t i = 0; i < specs.size(); i++)
      if (specs[i].label == label)
        return static_cast<int>(i);
    return -1;
  };
  while (number() == 1) {
    // Declarators are initialized left to right, so the items are taken in wire order. The whole
    // row is consumed before an unknown label is skipped, which keeps the position right for the
    // next row.
    const std::string label = next(), value = next(), glyph = next();
    const int a = find_attr(label);
    if (a < 0)
      continue;
    for (value_spec &v : specs[static_cast<size_t>(a)].values)
      if (v.value == value)
        v.glyph = glyph;
  }
  if (issues != 0) {
    while (number() == 1) {
      const std::string label = next(), value = next(), who = next(), affected = next();
      int a = find_attr(label);
      // The affected label is turned into a position: the fixture's rule on Status names Title,
      // the first attribute, and gets index 0.
      if (a >= 0)
        specs[static_cast<size_t>(a)].rules.push_back(rule_spec{0, value, who, find_attr(affected)});
    }
    // Permissions belong to the state attribute.
    int state = -1;
    for (size_t i = 0; i < specs.size() && state < 0; i++)
      if (specs[i].type == STATE)
        state = static_cast<int>(i);
    while (number() == 1) {
      const std::string from = next(), to = next(), who = next(), email = next();
      if (state < 0)
        continue;
      attr_spec &s = specs[static_cast<size_t>(state)];
      for (value_spec &v : s.values) {
        if (v.value != from)
          continue;
        // The first row for a state creates one blank row per value, so the list runs parallel to
        // the values even when the answer names only some targets. States that no row starts from
        // keep has_permissions false.
        if (!v.has_permissions) {
          v.has_permissions = true;
          for (const value_spec &w : s.values)
            v.permissions.push_back({w.value, "", ""});
        }
        for (size_t j = 0; j < s.values.size(); j++)
          if (s.values[j].value == to)
            v.permissions[j] = {to, who, email};
      }
    }
  } else if (!specs.empty()) {
    // Looks at the raw item, because next() would strip the prefix that sets an absent string
    // apart from a text. Only the first attribute receives the promoters.
    const std::string p = at < items.size() ? items[at] : "s:<NULL>";
    specs[0].has_promoters = p != "s:<NULL>";
    specs[0].promoters = specs[0].has_promoters ? p.substr(2) : "";
  }
  return specs;
}

// ---- the fixture universe

const char Issues_group[] = "++ISSUES++bugs";
const char Versions_group[] = "tools";
// Issues are numbered from 1 to this value, which puts 30 in each of the ten folders.
const int Fixture_issues = 300;
// Items of the issues group's definition as the tool reads it.
const size_t Issues_get_items = 82;

inline std::string issue_name(int i)
{
  char n[32];
  snprintf(n, sizeof n, "I%04d", i);
  return n;
}
// Issues lie in ten folders f0 .. f9.
inline std::string issue_path(int i)
{
  // The last digit picks the folder: issue 23 is f3/I0023.
  return "f" + std::to_string(i % 10) + "/" + issue_name(i);
}

inline std::string issue_info(int i)
{
  const char *severity[] = {"Low", "Medium", "High"};
  std::string text = "LATEST_VERSION\t1.1\nLAST_MODIFIED\t1700000000\tx\nTIME_CHECKED_IN\t1700000000\tx\n"
                     "CHECKSUM\t0\nFILE_ID\t\t000000000\nIS_A_BRANCH\t0\nIS_TERMINATED\t0\nCHECKED_OUT\t0\n"
                     "BINARY\t\t0\nNUM_BRANCHES\t0\n";
  // NUM_STATES has to agree with the STATE lines below: one for issues divisible by 3, two for the
  // others. Issue 2, for example, has Open and Fixed, all three platforms, severity High and
  // Urgent 0.
  text += "NUM_STATES\t" + std::to_string(i % 3 == 0 ? 1 : 2) + "\nNUM_FILEATTACH\t0\nEXPAND_KEYWORDS\t0\n";
  text += "STATE\t\tOpen\t\t1700000000 alice\n";
  if (i % 3 != 0)
    text += "STATE\t\tFixed\t\t1700000100 bob (e-mail)\n";
  text += "ATTRIBUTE\tTitle\t\tissue number " + std::to_string(i) + "\n";
  // The comma and space after the last platform belong to the text; the rename test searches for
  // these exact strings.
  text += std::string("ATTRIBUTE\tPlatform\t\t") + (i % 2 == 0 ? "Linux, Mac, Win, " : "Mac, ") + "\n";
  text += std::string("ATTRIBUTE\tSeverity\t\t") + severity[i % 3] + "\n";
  text += "ATTRIBUTE\tUrgent\t\t" + std::to_string(i % 2) + "\n";
  text += "ATTRIBUTE\tDue\t\t1700000000\t11/14/2023\n";
  return text;
}

// The tables of the issues group, as the fixture writes them.
inline std::map<std::string, std::string> issues_tables()
{
  // The third Bitmaps line has no glyph field, and a test expects the daemon to report it by that
  // line number and leave it out. The states and plats entries are the choice files that
  // Attributes refers to with "file:".
  return {
      {"Attributes", "TEXT_FIELD\tTitle\t80\n"
                     "STATE\tStatus\tfile:states\n"
                     "X_OF_MANY\tPlatform\tLinux, file:plats\n"
                     "ONE_OF_MANY\tSeverity\tLow, Medium, High\n"
                     "CHECK_BOX\tUrgent\tYes\n"
                     "BINARY\tOldFlag\tNo\n"
                     "LABEL\tNote\tRead the manual\n"
                     "TIME_STAMP\tDue\t%m/%d/%Y\tI=3,P=Y,R=N,U=Y,W=Y\n"},
      {"states", "Open\nFixed\nClosed\n"},
      {"plats", "Mac\nWin\nBsd\n"},
      {"Bitmaps", "Status\tOpen\topen.xbm\nStatus\tFixed\tfixed.xbm\nSeverity\tHigh\nSeverity\tHigh\thigh.xbm\n"},
      {"Insensitive", "Status\tClosed\t*\tTitle\n"},
      {"Permissions", "Open\tOpen\t*\t\nOpen\tFixed\talice\talice@example.org\nOpen\tClosed\t%QUARN_ADMIN\tboss@example.org\n"},
  };
}

inline std::map<std::string, std::string> versions_tables()
{
  // The comment line and the blanks around bob are part of the input: the tests expect the answer
  // "alice,bob" from it.
  return {
      {"Attributes", "ONE_OF_MANY\tfiletype\tc, h, doc\nCHECK_BOX\tReviewed\tNo\n"},
      {"Promoters", "alice\n# the release manager\n   bob  \n"},
  };
}

// Writes the two groups into the universe: the issues group's 300 Info
// files (modes varied) in folders, the tables of both.
inline void make_fixture_groups(const std::string &universe)
{
  const std::string domain = universe + "/DOMAIN_01/";
  for (const char *g : {Issues_group, Versions_group})
    for (const char *sub : {"Info", "Tables", "History", "Archive", "Latest"})
      make_dirs(domain + g + "/" + sub);
  for (const auto &[name, text] : issues_tables())
    write_file(domain + Issues_group + "/Tables/" + name, text);
  for (const auto &[name, text] : versions_tables())
    write_file(domain + Versions_group + "/Tables/" + name, text);
  const std::string info = domain + Issues_group + "/Info/";
  // Folder f3 and every seventh issue get a narrower mode, so a rewrite that resets modes to a
  // default shows up in the tests' before and after comparison.
  for (int f = 0; f < 10; f++)
    make_dirs(info + "f" + std::to_string(f), f == 3 ? 0750 : 0755);
  for (int i = 1; i <= Fixture_issues; i++)
    write_file(info + issue_path(i), issue_info(i), i % 7 == 0 ? 0640 : 0644);
  write_file(domain + std::string(Versions_group) + "/Info/main.c", "LATEST_VERSION\t1.1\nATTRIBUTE\tfiletype\t\tc\n");
}

} // namespace admintest

#endif
