// The fallback resources a GUI program installs: the colour block between the
// "COLORS" lines kept or dropped by the command line, the markers never.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <X11/Intrinsic.h>
#include <X11/Xresource.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "gui_client.h"
#include "gui_harness.h"

namespace {

// Lines of the latest XtAppSetFallbackResources call, without the closing null. The wrapper below
// fills it and the table test compares it with the expected list.
std::vector<std::string> Installed;

} // namespace

// The toolkit's call, watched on its way.
void XtAppSetFallbackResources(XtAppContext ctx, String *list)
{
  using set_fn = void (*)(XtAppContext, String *);
  // RTLD_NEXT finds the next definition after this one, which is the toolkit's. A plain call by
  // name would come back into this wrapper without end.
  static auto real = reinterpret_cast<set_fn>(dlsym(RTLD_NEXT, "XtAppSetFallbackResources"));
  Installed.clear();
  // Copied into strings of its own before the real call, so the later comparison does not depend
  // on how long the passed pointers stay valid. A null list leaves Installed empty.
  for (String *p = list; p != nullptr && *p != nullptr; p++)
    Installed.push_back(*p);
  real(ctx, list);
}

namespace {

using Lines = std::vector<std::string>;

// Lines stand before, between and after the markers, so dropping too much shows as well as
// dropping too little: six entries become four with the colours and two without.
const Lines List = {"*a: 1", "COLORS", "*MenuBar*background: cyan4", "*b: 2", "COLORS", "*c: 3"};
const Lines With_colours = {"*a: 1", "*MenuBar*background: cyan4", "*b: 2", "*c: 3"};
const Lines Without_colours = {"*a: 1", "*c: 3"};

// A null-terminated list of the lines (owned by the holder).
struct CList {
  explicit CList(const Lines &lines) : text(lines)
  {
    // By reference, because the pointers must lead into text's own strings. For the same reason
    // text must not grow afterwards, and a copied CList would still point into the original.
    for (std::string &s : text)
      ptrs.push_back(s.data());
    // Ends the resource list, and serves as argv[argc] when the holder carries a command line.
    ptrs.push_back(nullptr);
  }
  Lines text;
  std::vector<char *> ptrs;
};

TEST(FallbackResources, TheColourBlockFollowsTheCommandLine)
{
  struct Row {
    const char *name;
    Lines argv; // the program's name first
    const Lines &installed;
  };
  const Row rows[] = {
      {"no option", {"prog"}, With_colours},
      {"-no_colors", {"prog", "-no_colors"}, Without_colours},
      {"-no_color", {"prog", "-no_color"}, Without_colours},
      {"-no-colors", {"prog", "-no-colors"}, Without_colours},
      {"-no-color", {"prog", "-no-color"}, Without_colours},
      {"capitals", {"prog", "-NO-COLOR"}, Without_colours},
      {"mixed case", {"prog", "-No_Colors"}, Without_colours},
      {"after other arguments", {"prog", "-xrm", "*x: 1", "-no_colors"}, Without_colours},
      {"a spelling not on the list", {"prog", "-no_colours"}, With_colours},
      {"without the dash", {"prog", "no_colors"}, With_colours},
      {"the program's name is no option", {"-no_colors"}, With_colours},
  };
  XtToolkitInitialize();
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    CList argv(row.argv);
    // Built anew for each row, so nothing a call does to the list can reach the next row.
    CList list(List);
    XtAppContext ctx = XtCreateApplicationContext();
    // The count leaves out the closing null: {"prog", "-no_colors"} passes 2 although ptrs holds
    // three entries.
    QnSetFallbackResources(ctx, list.ptrs.data(), static_cast<int>(row.argv.size()), argv.ptrs.data());
    EXPECT_EQ(Installed, row.installed);
    // The argument stays for the toolkit.
    EXPECT_EQ(argv.text, row.argv);
  }
}

TEST(FallbackResources, TheInstalledCopyOutlivesTheCallersList)
{
  qntest::GuiDisplay x(qntest::GuiDisplay::NoWm);
  ASSERT_TRUE(x.ok()) << x.error();
  XtToolkitInitialize();
  XtAppContext ctx = XtCreateApplicationContext();
  {
    // Held by pointer inside a block of its own, so that the strings and the pointer array are
    // both freed before XtOpenDisplay runs.
    auto list = std::make_unique<CList>(List);
    char *argv[] = {const_cast<char *>("prog"), nullptr};
    QnSetFallbackResources(ctx, list->ptrs.data(), 1, argv);
    // The caller's lines are overwritten and gone before the display opens.
    for (std::string &s : list->text)
      std::fill(s.begin(), s.end(), 'x');
  }
  int argc = 1;
  char *argv[] = {const_cast<char *>("prog"), nullptr};
  // The toolkit turns to the fallback lines only while it builds the display's database here, long
  // after the call that set them.
  Display *d = XtOpenDisplay(ctx, x.name().c_str(), "prog", "Prog", nullptr, 0, &argc, argv);
  ASSERT_NE(d, nullptr);
  char *type = nullptr;
  XrmValue value{};
  // The loose binding "*MenuBar*background" matches this full name. Had the toolkit kept the
  // caller's pointers, the overwritten line could not give cyan4.
  ASSERT_TRUE(XrmGetResource(XtDatabase(d), "prog.MenuBar.background", "Prog.MenuBar.Background", &type, &value));
  EXPECT_STREQ(static_cast<const char *>(value.addr), "cyan4");
}

} // namespace
