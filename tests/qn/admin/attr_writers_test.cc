// The texts the group definition editor writes: one table of writer cases
// over the Attributes, choice, Bitmaps, Insensitive, Permissions and
// Promoters files, and one of Info lines rewritten for renamed and deleted
// attributes and values.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "attr_editor.h"
#include "attr_fixture.h"

using namespace admintest;

namespace {

// Takes the list by value and moves it in. Both label and orig_label are set to the given label.
attr_spec choices(int type, const std::string &label, std::vector<value_spec> values)
{
  attr_spec a = attr(type, label);
  a.values = std::move(values);
  return a;
}

// Marks a copy and leaves it in the list, so the positions of the values after it, and the
// permission rows matched to them, do not shift.
value_spec gone(value_spec v)
{
  v.delete_flag = 1;
  return v;
}

// val() sets both names to the new one, so orig has to be overwritten afterwards. Info lines still
// carry the old name and are matched through it.
value_spec renamed(const std::string &from, const std::string &to)
{
  value_spec v = val(to);
  v.orig = from;
  v.rename_flag = 1;
  return v;
}

} // namespace

TEST(AttrWriters, Cases)
{
  using writer = std::function<std::string(const group_attr_table *, int)>;
  // The function pointers are wrapped in one type so that a single table can mix all the writers.
  const writer attributes = attribute_file_text, bitmaps = bitmaps_file_text, insensitive = insensitive_file_text,
               permissions = permissions_file_text, promoters = promoters_file_text;
  attr_spec binary = attr(BINARY, "Old");
  binary.checkbox = 1;
  attr_spec empty_label = attr(LABEL, "Note");
  attr_spec stamp = attr(TIME_STAMP, "Due");
  stamp.setting = "%m/%d/%Y";
  // Update and writeable stay 0, which is why the expected line ends in U=N,W=N while load and
  // required give P=Y and R=Y.
  stamp.inc = 7;
  stamp.load = 1;
  stamp.required = 1;
  attr_spec text = attr(TEXT_FIELD, "Title");
  text.length = 120;
  attr_spec deleted = attr(TEXT_FIELD, "Gone");
  deleted.delete_flag = 1;
  attr_spec unknown = attr(TEXT, "Body");
  unknown.type_desc = "TEXT";
  attr_spec ruled = choices(STATE, "Status", {val("Open"), val("Closed")});
  // The last number is a position in the row's spec list: 0 is Status itself and 2 is Title, the
  // third attribute there. The rule for bob is marked deleted and must not appear.
  ruled.rules = {rule_spec{0, "Closed", "*", 0}, rule_spec{1, "Open", "bob", 0}, rule_spec{0, "Open", "%dev", 2}};
  // Mid has no glyph and Old is deleted, so only Low and High may produce lines.
  attr_spec glyphs = choices(ONE_OF_MANY, "Sev", {val("Low", "", "low.xbm"), val("Mid"), val("High", "", "hi.xbm"),
                                                   gone(val("Old", "", "old.xbm"))});
  attr_spec perm = choices(STATE, "Status", {val("Open"), val("Done"), gone(val("Gone"))});
  perm.values[0].has_permissions = true;
  // The row to Gone must be dropped because its target is deleted. The block set on Gone itself
  // further down must vanish as well, and Done, having no permissions, gets none.
  perm.values[0].permissions = {{"Open", "*", ""}, {"Done", "alice", "a@x"}, {"Gone", "nobody", ""}};
  perm.values[2].has_permissions = true;
  perm.values[2].permissions = {{"Open", "x", ""}, {"Done", "x", ""}, {"Gone", "x", ""}};
  attr_spec promo1 = attr(ONE_OF_MANY, "filetype"), promo2 = attr(CHECK_BOX, "Seen");
  promo1.has_promoters = true;
  // The empty entry between the two commas must not become a blank line, and dave from the second
  // attribute follows in the same file.
  promo1.promoters = "alice,bob,,carol";
  promo2.has_promoters = true;
  promo2.promoters = "dave";

  struct row_t {
    const char *name;
    std::vector<attr_spec> specs;
    writer write;
    std::string expected;
  };
  // Neighbouring values of one file collapse into one reference: Mac, Win and Bsd become a single
  // file:plats. In the second row b separates a from c, so file:s1 is written twice.
  const row_t rows[] = {
      {"three consecutive values of one file give one reference",
       {choices(X_OF_MANY, "Plat", {val("Linux"), val("Mac", "plats"), val("Win", "plats"), val("Bsd", "plats"),
                                    val("Hurd")})},
       attributes, "X_OF_MANY\tPlat\tLinux, file:plats, Hurd\n"},
      {"runs of one file apart give a reference each",
       {choices(STATE, "Status", {val("a", "s1"), val("b"), val("c", "s1"), val("d", "s2")})}, attributes,
       "STATE\tStatus\tfile:s1, b, file:s1, file:s2\n"},
      {"a deleted value leaves the run whole",
       {choices(X_OF_MANY, "Plat", {val("Mac", "plats"), gone(val("x")), val("Win", "plats")})}, attributes,
       "X_OF_MANY\tPlat\tfile:plats\n"},
      {"BINARY default 1", {binary}, attributes, "BINARY\tOld\tYes\n"},
      {"CHECK_BOX default 0", {attr(CHECK_BOX, "Seen")}, attributes, "CHECK_BOX\tSeen\tNo\n"},
      {"empty LABEL", {empty_label}, attributes, "LABEL\tNote\t \n"},
      {"TIME_STAMP", {stamp}, attributes, "TIME_STAMP\tDue\t%m/%d/%Y\tI=7,P=Y,R=Y,U=N,W=N\n"},
      {"TEXT_FIELD length, deleted attribute left out", {text, deleted}, attributes, "TEXT_FIELD\tTitle\t120\n"},
      {"a type the file has no form for", {unknown}, attributes, "TEXT\tBody\t-- Invalid attr type [102]\n"},
      {"Bitmaps: a block per attribute with glyphs", {glyphs, attr(TEXT_FIELD, "T"), glyphs}, bitmaps,
       "Sev\tLow\tlow.xbm\nSev\tHigh\thi.xbm\n\nSev\tLow\tlow.xbm\nSev\tHigh\thi.xbm\n\n"},
      {"Insensitive: the rules left, the affected attribute by label", {ruled, attr(TEXT_FIELD, "T"), text},
       insensitive, "Status\tClosed\t*\tStatus\nStatus\tOpen\t%dev\tTitle\n\n"},
      {"Permissions: a block per value, deleted values left out", {perm}, permissions,
       "Open\tOpen\t*\t\nOpen\tDone\talice\ta@x\n\n"},
      {"Promoters: one per line", {promo1, promo2}, promoters, "alice\nbob\ncarol\ndave\n"},
  };
  for (const row_t &row : rows) {
    SCOPED_TRACE(row.name);
    // Each row gets records of its own, freed at the end of its turn; the writer only borrows the
    // pointer and needs the count passed beside it.
    definition_t d = make_definition(row.specs);
    EXPECT_EQ(row.write(d.get(), static_cast<int>(row.specs.size())), row.expected);
  }

  // A choice file holds the first referencing attribute's values from it.
  definition_t d = make_definition({choices(X_OF_MANY, "A", {val("x", "f"), gone(val("y", "f")), val("z", "f")}),
                                    choices(X_OF_MANY, "B", {val("w", "f")})});
  EXPECT_EQ(choice_file_text(d.get(), 2, "f"), "x\nz\n");
  // Both attributes refer to f, yet the name is expected once.
  EXPECT_EQ(choice_files_of(d.get(), 2), std::vector<std::string>{"f"});
}

TEST(AttrWriters, InfoLinesFollowTheDefinition)
{
  attr_spec title = attr(TEXT_FIELD, "Title");
  // Status carries no rename mark of its own, yet its renamed and deleted states must still change
  // the STATE lines.
  attr_spec status = choices(STATE, "Status", {val("Open"), renamed("Fixed", "Done"), gone(val("Dropped"))});
  attr_spec plat = choices(X_OF_MANY, "Plat", {val("Linux"), gone(val("Mac")), renamed("Win", "Windows")});
  // The label stays Plat, so differences in its expected lines come from the values and the
  // separators alone.
  plat.rename_flag = 1;
  attr_spec sev = choices(ONE_OF_MANY, "Sev", {val("Low"), renamed("Hi", "High")});
  sev.rename_flag = 1;
  attr_spec due = attr(TIME_STAMP, "Due");
  // Only label changes; orig_label remains Due, the name the Info line still uses.
  due.label = "Deadline";
  due.rename_flag = 1;
  attr_spec old = attr(TEXT_FIELD, "Old");
  old.delete_flag = 1;
  attr_spec note = attr(TEXT_FIELD, "Note");
  // The label differs but rename_flag stays 0, and the matching row expects the line to be kept as
  // it was.
  note.label = "Remark";
  const std::vector<attr_spec> specs = {title, status, plat, sev, due, old, note};

  struct row_t {
    const char *name;
    std::string line;
    std::string expected;
  };
  // Rewritten lines have one tab where untouched lines keep their two, so the expected text also
  // shows which path a line took. Many-of-many values are each followed by a comma without a
  // space: "Linux, Mac, Win, " becomes "Linux,Windows,". A one-of-many value gets no comma.
  const row_t rows[] = {
      {"a renamed state", "STATE\t\tFixed\t\t1700 bob (e-mail)\n", "STATE\tDone\t1700 bob (e-mail)\n"},
      {"a state kept", "STATE\t\tOpen\t\t1700 alice\n", "STATE\t\tOpen\t\t1700 alice\n"},
      {"a deleted state", "STATE\t\tDropped\t\t1700\n", ""},
      {"an unknown state", "STATE\t\tLimbo\t\t1700\n", "STATE\t\tLimbo\t\t1700\n"},
      {"STATE without a value", "STATE\n", ""},
      {"values mapped, deleted ones gone", "ATTRIBUTE\tPlat\t\tLinux, Mac, Win, \n", "ATTRIBUTE\tPlat\tLinux,Windows,\n"},
      {"only a deleted value", "ATTRIBUTE\tPlat\t\tMac, \n", "ATTRIBUTE\tPlat\t\n"},
      {"unknown values dropped", "ATTRIBUTE\tPlat\t\tBeOS, Linux\n", "ATTRIBUTE\tPlat\tLinux,\n"},
      {"a one-of-many value stays one choice", "ATTRIBUTE\tSev\t\tHi\n", "ATTRIBUTE\tSev\tHigh\n"},
      {"a renamed time stamp keeps its number", "ATTRIBUTE\tDue\t\t1700000000\t11/14/2023\n",
       "ATTRIBUTE\tDeadline\t1700000000\n"},
      {"a deleted attribute", "ATTRIBUTE\tOld\t\tvalue\n", ""},
      {"a label changed without the rename mark", "ATTRIBUTE\tNote\t\tkept\n", "ATTRIBUTE\tNote\t\tkept\n"},
      {"ATTRIBUTE without a label", "ATTRIBUTE\n", ""},
      {"other keys", "LATEST_VERSION\t1.4\n", "LATEST_VERSION\t1.4\n"},
      {"a last line without a line end", "STATE\t\tFixed\t\t17", "STATE\tDone\t17"},
      {"text after the end of the keys", "#=#=#=#=#=#=#=#=#=#\nSTATE\t\tFixed\t\t17\nATTRIBUTE\tOld\t\tx\n",
       "#=#=#=#=#=#=#=#=#=#\nSTATE\t\tFixed\t\t17\nATTRIBUTE\tOld\t\tx\n"},
  };
  // All rows share these records, so a rewrite that altered them would disturb the rows after it.
  definition_t d = make_definition(specs);
  for (const row_t &row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(rewrite_info_text(row.line, d.get(), static_cast<int>(specs.size())), row.expected);
  }
  // Without a state attribute left, every STATE line goes.
  std::vector<attr_spec> stateless = specs;
  // Index 1 is Status, the only STATE attribute in the list. The change is made on a copy, and the
  // 7 passed below is the length of that list.
  stateless[1].delete_flag = 1;
  definition_t s = make_definition(stateless);
  EXPECT_EQ(rewrite_info_text("STATE\t\tOpen\t\t1\nLATEST_VERSION\t1.1\n", s.get(), 7), "LATEST_VERSION\t1.1\n");
}
