// The issue windows' open list and its unlinking, and the requests the
// window refuses: OK or Apply in a status that submits nothing, and a
// pop-up for no issue or one the list does not hold. No display needed.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "issue_apply.h"
#include "issue_form_life.h"
#include "issue_window.h"
#include "issues_globals.h"
#include "qn_errors.h"

namespace {

// The strings are heap copies because ReleaseIssueFormNode frees them, or the test does for a node
// that is never released. A null name gives a nameless node; the struct itself stays the caller's
// to free.
issue_form_t *node(const char *name)
{
  issue_form_t *ip = AllocIssueFormNode();
  ip->issue_name = name != nullptr ? qn_strdup(name) : nullptr;
  ip->pane_text[0] = qn_strdup("one");
  ip->pane_text[1] = qn_strdup("two");
  return ip;
}

// The error output without the time header the first message of a while
// gets.
std::string without_stamp(std::string text)
{
  static const std::string head = "\n*****  ";
  // Only a header at the very start is cut. Its closing " *****\n" is 7 characters long, hence end
  // + 7; text without a complete header comes back unchanged.
  if (text.rfind(head, 0) == 0) {
    size_t end = text.find(" *****\n");
    if (end != std::string::npos)
      text = text.substr(end + 7);
  }
  return text;
}

// Collects the names from head to tail and checks on the way that each node's prev is the node
// just visited, null for the head. A nameless node shows as "(none)".
std::vector<std::string> names(issue_form_t *list)
{
  std::vector<std::string> out;
  issue_form_t *prev = nullptr;
  for (issue_form_t *ip = list; ip != nullptr; prev = ip, ip = ip->next) {
    EXPECT_EQ(ip->prev, prev) << "broken back link";
    out.push_back(ip->issue_name != nullptr ? ip->issue_name : "(none)");
  }
  return out;
}

TEST(IssueFormList, NodesAreLinkedNewestFirstAndUnlinkedFromAnyPlace)
{
  struct Case {
    const char *name;
    int release; // index in list order
    std::vector<std::string> left;
  };
  const Case cases[] = {
      {"the head", 0, {"b", "a"}},
      {"a middle node", 1, {"c", "a"}},
      {"the last", 2, {"c", "b"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    issue_form_t *list = nullptr;
    std::vector<issue_form_t *> made;
    for (const char *n : {"a", "b", "c"}) {
      made.push_back(node(n));
      // Each node becomes the new head, so the returned pointer has to replace list; adding a, b,
      // c gives c, b, a.
      list = AddIssueFormNode(made.back(), list);
    }
    EXPECT_EQ(names(list), (std::vector<std::string>{"c", "b", "a"}));
    // made is in order of creation, the reverse of the list: release 0 picks made[2], which is
    // "c", the head.
    issue_form_t *gone = made[2 - c.release];
    list = ReleaseIssueFormNode(gone, list);
    EXPECT_EQ(names(list), c.left);
    // What the window owned is freed and emptied, its links cleared.
    EXPECT_EQ(gone->issue_name, nullptr);
    EXPECT_EQ(gone->pane_text[0], nullptr);
    EXPECT_EQ(gone->pane_text[1], nullptr);
    EXPECT_EQ(gone->next, nullptr);
    EXPECT_EQ(gone->prev, nullptr);
    for (issue_form_t *ip : made) {
      // The node under test is already off the list, so only its struct is left to free.
      if (ip != gone)
        list = ReleaseIssueFormNode(ip, list);
      free(ip);
    }
    EXPECT_EQ(list, nullptr);
  }
}

TEST(IssueFormList, TheOnlyNodeLeavesAnEmptyListAndANamelessOneIsRefused)
{
  issue_form_t *only = node("a");
  EXPECT_EQ(ReleaseIssueFormNode(only, only), nullptr);
  free(only);

  issue_form_t *kept = node("kept");
  issue_form_t *nameless = node(nullptr);
  // A single node serves as a list of one, so kept ends up behind the nameless node.
  issue_form_t *list = AddIssueFormNode(nameless, kept);
  testing::internal::CaptureStderr();
  EXPECT_EQ(ReleaseIssueFormNode(nameless, list), list);
  EXPECT_EQ(without_stamp(testing::internal::GetCapturedStderr()), "Invalid node. Ignoring...\n");
  EXPECT_EQ(names(list), (std::vector<std::string>{"(none)", "kept"}));
  EXPECT_EQ(ReleaseIssueFormNode(nullptr, list), list);
  EXPECT_EQ(ReleaseIssueFormNode(kept, nullptr), nullptr);
  // The refused node keeps its strings and kept was never released, so both are freed by hand.
  for (issue_form_t *ip : {nameless, kept}) {
    free(ip->issue_name);
    free(ip->pane_text[0]);
    free(ip->pane_text[1]);
    free(ip);
  }
}

TEST(IssueFormRefusals, OkOrApplyOutsideAnEditSubmitsNothing)
{
  struct Case {
    int status;
    std::string said;
  };
  // The last two statuses match no named state, so their message carries the number itself.
  const Case cases[] = {
      {FORM_IN_FLUX, "apply_issue_form: Huh... Where'd this come from ... FORM_IN_FLUX\a\n"},
      {ISSUE_BEING_REVIEWED, "apply_issue_form: Huh... How'd we get here?! ... ISSUE_BEING_REVIEWED\a\n"},
      {0, "apply_issue_form: Huh... Where'd this come from ... FORM_STATUS was 0\a\n"},
      {1001, "apply_issue_form: Huh... Where'd this come from ... FORM_STATUS was 1001\a\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.status);
    issue_form_t ip{};
    ip.status = c.status;
    testing::internal::CaptureStderr();
    apply_issue_form(nullptr, &ip, nullptr);
    EXPECT_EQ(without_stamp(testing::internal::GetCapturedStderr()), c.said);
    // A refused request must also leave the window in the status it had.
    EXPECT_EQ(ip.status, c.status);
  }
}

TEST(IssueFormRefusals, APopUpForNoIssueOrAnUnknownOneOpensNothing)
{
  file_summary_t known{};
  known.filename = const_cast<char *>("I...-..1");
  file_summary_t *array[] = {&known, nullptr};
  // The globals point at this test's stack, so they are reset before it returns; otherwise later
  // code would read a dead array.
  Summary = array;
  Summary_num = 1;
  testing::internal::CaptureStderr();
  popup_issue(nullptr, nullptr);
  // The list holds only the issue ending in 1, so this lookup finds nothing.
  popup_issue(qn_strdup("I...-..2"), nullptr);
  EXPECT_EQ(without_stamp(testing::internal::GetCapturedStderr()),
            "popup_issue() - NULL name passed.\npopup_issue - Invalid issue name passed - I...-..2\n");
  EXPECT_EQ(Issue_form_list, nullptr);
  Summary = nullptr;
  Summary_num = 0;
}

} // namespace
