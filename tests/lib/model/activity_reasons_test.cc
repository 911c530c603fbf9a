// Reason lines: the action name of every code, the user, the note line, and
// values that cannot split a History line.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "activity_reasons.h"
#include "client_server.h"
#include "../client/script_peer.h"

using scriptpeer::ScopedEnv;

namespace {

std::vector<std::string> reasons(int code, const char *state, const char *version, const char *note)
{
  char **r = nullptr;
  make_reasons(code, state, version, note, &r);
  std::vector<std::string> out;
  for (char **p = r; p != nullptr && *p != nullptr; p++)
    out.push_back(*p);
  qn_free_string_array(r);
  return out;
}

TEST(ActivityReasons, EveryAction)
{
  ScopedEnv user("USER", "jdoe");
  struct Row {
    int code;
    const char *action;
  };
  const Row rows[] = {
      {10, "CHECK-IN"},           {11, "CHECK-OUT"},   {12, "CHECK-OUT-READONLY"}, {13, "INTRODUCE"},
      {14, "CHECK-OUT-READONLY"}, {15, "UN-CHECK-OUT"}, {16, "REVERT"},            {19, "INTRODUCE_AND_EDIT"},
      {20, "CHECK-POINT"},        {21, "EDIT_PROPS"},  {23, "STATE_CHANGE"},       {27, "ALTERED"},
      // Other codes name themselves; the line end of that name is a blank.
      {99, "BOGUS ACTION: 99 "},  {17, "BOGUS ACTION: 17 "}, {-1, "BOGUS ACTION: -1 "},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.code);
    EXPECT_EQ(reasons(row.code, "Open", "1.1", nullptr),
              std::vector<std::string>{std::string(row.action) + "\tjdoe\t1.1\tOpen"});
  }
}

TEST(ActivityReasons, NoteAndUser)
{
  {
    ScopedEnv user("USER", "jdoe");
    EXPECT_EQ(reasons(13, "Open", "1.1", nullptr), std::vector<std::string>{"INTRODUCE\tjdoe\t1.1\tOpen"});
    EXPECT_EQ(reasons(13, "Open", "1.1", "fixed"), (std::vector<std::string>{"INTRODUCE\tjdoe\t1.1\tOpen", "#fixed"}));
    EXPECT_EQ(reasons(27, "", "1.4", ""), (std::vector<std::string>{"ALTERED\tjdoe\t1.4\t", "#"}))
        << "an empty state keeps its field; an empty note is a note";
  }
  ScopedEnv user("USER", nullptr);
  EXPECT_EQ(reasons(10, "Closed", "1.2", nullptr), std::vector<std::string>{"CHECK-IN\t------\t1.2\tClosed"});
}

// Line ends and tabs inside the values become blanks: the reason keeps four
// fields and the note cannot add a line of its own.
TEST(ActivityReasons, ValuesCannotSplitTheLine)
{
  ScopedEnv user("USER", "j\tdoe\n");
  EXPECT_EQ(reasons(23, "Open\nCHECK-OUT\tx\t1.1\tOpen", "1.1\r\n", "done\n##ISSUE:\tI...-..9 1.1 ++ISSUES++"),
            (std::vector<std::string>{"STATE_CHANGE\tj doe \t1.1  \tOpen CHECK-OUT x 1.1 Open",
                                      "#done ##ISSUE: I...-..9 1.1 ++ISSUES++"}));
}

} // namespace
