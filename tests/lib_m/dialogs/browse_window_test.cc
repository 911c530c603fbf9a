// The browse windows, the "Save to a File" dialog and printing through the
// user's print command, in-process under mwm and answered by real clicks:
// each kind's title, form, buttons and help file, what Cancel and the
// window manager's close do, closing all open windows from a callback, the
// saved bytes and the save dialog's complaints, the print prompt, the
// recorded bytes and the command's first line, and the rc file's rewrite.
#include <gtest/gtest.h>

#include <Xm/Xm.h>
#include <Xm/Form.h>
#include <Xm/PushB.h>
#include <Xm/Text.h>
#include <Xm/TextF.h>
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "browse_window.h"
#include "gui_client.h"
#include "help_window.h"
#include "model_fixture.h"
#include "printing.h"
#include "qn_diag.h"
#include "toolkit_rig.h"
#include "win_toolbox.h"

namespace {

using qntest::GuiDisplay;
using qntest::ModalScript;
using qntest::ProbeDump;
using qntest::ProbeWidget;
using qntest::ToolkitApp;

// True for a file, a directory or anything else with that name, since F_OK asks for existence
// alone; the tests also use it to show that a path was not created.
bool exists(const std::string &path)
{
  return access(path.c_str(), F_OK) == 0;
}

// A child by name below a widget of the dump.
const ProbeWidget *below(const ProbeDump &d, const ProbeWidget *parent, const std::string &name)
{
  if (parent == nullptr)
    return nullptr;
  const std::vector<ProbeWidget> &all = d.widgets();
  for (size_t i = static_cast<size_t>(parent - all.data()) + 1;
       i < all.size() && all[i].path.size() > parent->path.size(); i++)
    if (all[i].name() == name)
      return &all[i];
  return nullptr;
}
// The probe's entry of the shell and the widgets below it.
const ProbeWidget *shell_entry(const ProbeDump &d, Widget shell)
{
  // An unrealized shell has no X window yet, so there is no id to compare with.
  if (!XtIsRealized(shell))
    return nullptr;
  for (const ProbeWidget &w : d.widgets())
    if (strtoul(w.get("win").c_str(), nullptr, 16) == XtWindow(shell))
      return &w;
  return nullptr;
}
// The result points into the dump and lives no longer than it does.
const ProbeWidget *in_shell(const ProbeDump &d, Widget shell, const std::string &name)
{
  return below(d, shell_entry(d, shell), name);
}
// The open notice, whatever its text, or null.
const ProbeWidget *open_notice(const ProbeDump &d)
{
  // Entries that are not viewable are passed over, so a notice that exists but is not on screen
  // does not count as open.
  for (const ProbeWidget *w : d.all_named("Notice"))
    if (w->viewable())
      return w;
  return nullptr;
}

// Reads the window at the head of Help_list, and gives an empty string while there is none, so a
// test can poll it until the expected text appears.
std::string help_text()
{
  if (Help_list == nullptr)
    return "";
  char *shown = XmTextGetString(XtNameToWidget(Help_list->w, "*text"));
  std::string out = shown != nullptr ? shown : "";
  // Motif hands out a copy that the caller has to release with XtFree.
  XtFree(shown);
  return out;
}

// Compares shell pointers without following them, so it may be asked about a shell that is already
// destroyed.
bool in_browse_list(Widget shell)
{
  for (browse_list_t *n = Browse_list; n != nullptr; n = n->next)
    if (n->w == shell)
      return true;
  return false;
}

// Gives each test a main window, a private home, help and print directory, and the program's
// globals set to match. The helpers open a window, click in it and answer notices; clicks go
// through the X display, so their effects have to be awaited with pump.
class BrowseWindows : public ::testing::Test {
 protected:
  void SetUp() override
  {
    ASSERT_TRUE(app_.ok());
    // These globals are plain char pointers, so the literals need the cast; the tests later find
    // the application name as the path of a top-level shell.
    App_name = const_cast<char *>("qntest");
    App_class = const_cast<char *>("QnTest");
    home_ = dir_.file("home");
    mkdir(home_.c_str(), 0755);
    mkdir(dir_.file("help").c_str(), 0755);
    qntest::write_file(dir_.file("help/Versions_browse.help"), "how to browse\n");
    qntest::write_file(dir_.file("help/Versions_errors.help"), "about errors\n");
    qntest::write_file(dir_.file("help/Quarn_file_save.help"), "saving\n");
    setenv("HOME", home_.c_str(), 1);
    // The variable names the directory above "help", not the one the help files lie in.
    setenv("QUARN_HELP_DIR", dir_.path().c_str(), 1);
    // The print files' directory holds a quote: the print line still
    // reads as meant.
    tmp_ = dir_.file("it's tmp");
    mkdir(tmp_.c_str(), 0755);
    // TMPDIR belongs to the whole process, so the old value is kept for TearDown; an unset
    // variable is remembered as an empty string.
    const char *old_tmpdir = getenv("TMPDIR");
    old_tmpdir_ = old_tmpdir != nullptr ? old_tmpdir : "";
    setenv("TMPDIR", tmp_.c_str(), 1);
    rc_ = home_ + "/.quarnrc";
    // Allocated with strdup because TearDown gives it back with free.
    Rc_filename = strdup(rc_.c_str());
    // The setting is a global that outlives a test, so a command stored by an earlier one must not
    // keep the prompt from appearing here.
    Rc_param.print_setup[0] = '\0';
    main_ = app_.shell("main");
    Widget form = XtVaCreateManagedWidget("form", xmFormWidgetClass, main_, XmNwidth, 300, XmNheight, 120, nullptr);
    disconnect_ = XtVaCreateManagedWidget("Disconnect", xmPushButtonWidgetClass, form, XmNtopAttachment,
                                          XmATTACH_FORM, XmNleftAttachment, XmATTACH_FORM, nullptr);
    // Stands in for a disconnect: the browse windows get destroyed while Xt is still inside a
    // button's callback.
    XtAddCallback(disconnect_, XmNactivateCallback, [](Widget, XtPointer, XtPointer) { destroy_browse_panels(); },
                  nullptr);
    QnInitWinToolbox(main_);
    ASSERT_TRUE(app_.show(main_));
  }
  // The window lists and the save dialog are globals, so they are emptied here before the
  // fixture's display and application go away. Windows of kind 3 are not on Browse_list, and the
  // tests that open one destroy it themselves.
  void TearDown() override
  {
    destroy_browse_panels();
    destroy_help_panels();
    if (File_save_p1 != nullptr) {
      destroy_file_save_panel();
      app_.drain();
    }
    free(Rc_filename);
    Rc_filename = nullptr;
    if (old_tmpdir_.empty())
      unsetenv("TMPDIR");
    else
      setenv("TMPDIR", old_tmpdir_.c_str(), 1);
  }

  // A new window of the kind, its text set, shown; destroyed[shell] turns
  // true when its shell goes.
  browse_w1_objects *open_browse(int type, const std::string &text)
  {
    browse_w1_objects *b = browse_w1_objects_initialize(type);
    EXPECT_NE(b, nullptr);
    if (b == nullptr)
      return nullptr;
    // The map is keyed by the widget's address, which Xt may hand out again after a shell is
    // freed, so the flag is reset for each new window.
    destroyed_[b->w1] = false;
    // An Xt callback is a plain function and cannot capture, so the fixture travels as the client
    // data.
    XtAddCallback(
        b->w1, XmNdestroyCallback,
        [](Widget w, XtPointer self, XtPointer) { static_cast<BrowseWindows *>(self)->destroyed_[w] = true; },
        this);
    XmTextSetString(b->tp_browse, const_cast<char *>(text.c_str()));
    QnShowItem(b->w1);
    EXPECT_TRUE(app_.pump([&] { return app_.viewable(b->w1); })) << "kind " << type;
    x_.park_pointer();
    return b;
  }
  // A click on the named widget of the window, once it shows.
  bool click_in(Widget shell, const std::string &name)
  {
    const ProbeWidget *w = nullptr;
    if (!app_.pump([&] {
          // The dump goes into the member because w points into it and is still used after the
          // lambda has returned.
          dump_ = app_.dump();
          w = in_shell(dump_, shell, name);
          return w != nullptr && w->viewable();
        }))
      return false;
    x_.click(w->center());
    return true;
  }
  // A script step: the open notice's text into *message, then Continue.
  std::function<bool()> answer_notice(std::string *message)
  {
    return [this, message] {
      ProbeDump d = app_.dump();
      const ProbeWidget *n = open_notice(d);
      const ProbeWidget *ok = below(d, n, "OK");
      if (ok == nullptr || !ok->viewable())
        return false;
      *message = n->get("message");
      // The text has been copied by now, since the click takes the notice away.
      x_.click(ok->center());
      return true;
    };
  }
  // The save dialog's fields, set as typed.
  void set_save_fields(const std::string &dir, const std::string &file)
  {
    ASSERT_NE(File_save_p1, nullptr);
    XmTextFieldSetString(File_save_p1->t_dir, const_cast<char *>(dir.c_str()));
    XmTextFieldSetString(File_save_p1->t_file, const_cast<char *>(file.c_str()));
  }
  // The dialog is kept between uses, so a non-null pointer alone does not mean that it is showing.
  bool save_dialog_up()
  {
    return File_save_p1 != nullptr && app_.viewable(File_save_p1->p1);
  }

  // Declared ahead of app_, which is constructed from it; members are destroyed in reverse order,
  // so the display outlives the application.
  GuiDisplay x_{GuiDisplay::WithWm};
  qntest::TempDir dir_{"qnbrowse"};
  // The sizes the Issues program's fallback resources give.
  ToolkitApp app_{x_,
                  {"-xrm", "*Browse*Text.columns: 80", "-xrm", "*Browse*Text.rows: 40", "-xrm",
                   "*Commands*Text.columns: 80", "-xrm", "*Commands*Text.rows: 40", "-xrm",
                   "*Reports*Text.columns: 80", "-xrm", "*Reports*Text.rows: 40", "-xrm", "*FileSaveForm.height: 140"}};
  std::string home_, tmp_, rc_, old_tmpdir_;
  Widget main_ = nullptr;
  Widget disconnect_ = nullptr;
  ProbeDump dump_;
  std::map<Widget, bool> destroyed_;
};

TEST_F(BrowseWindows, EachKindHasItsTitleFormButtonsAndHelpAndClosesAsItShould)
{
  // One row per kind: what the window must show, and whether closing it destroys it or merely
  // hides it.
  struct kind_row {
    int type;
    const char *title;
    const char *form;
    bool save, print;
    const char *help;
    bool kept; // Cancel and close only unmap it
  };
  const kind_row kinds[] = {
      {1, "Browse", "Browse", false, true, "how to browse\n", false},
      {2, "Script", "Script", true, false, "how to browse\n", false},
      {3, "Errors/Warnings", "Errors", false, false, "about errors\n", true},
      {4, "Command Output", "Commands", true, true, "how to browse\n", false},
      {5, "Report Output", "Reports", true, true, "how to browse\n", false},
  };
  for (const kind_row &k : kinds) {
    SCOPED_TRACE(k.title);
    browse_w1_objects *b = open_browse(k.type, "text of the window");
    ASSERT_NE(b, nullptr);
    // Copied out of b so that the checks after the close need not read b again.
    Widget shell = b->w1;
    // Windows that are destroyed on close are the ones kept on Browse_list; the errors window
    // stays off it, so closing all of them passes it by.
    EXPECT_EQ(in_browse_list(shell), !k.kept);
    EXPECT_EQ(b->message_text, nullptr);
    ProbeDump d = app_.dump();
    const ProbeWidget *top = shell_entry(d, shell);
    ASSERT_NE(top, nullptr) << d.text();
    EXPECT_EQ(top->get("title"), k.title);
    // A path with the application name alone means that the window is a top-level shell, not a
    // child of the main window.
    EXPECT_EQ(top->path, std::vector<std::string>{"qntest"});
    const ProbeWidget *form = in_shell(d, shell, k.form);
    ASSERT_NE(form, nullptr) << d.text();
    EXPECT_EQ(d.parent(form), top);
    const ProbeWidget *text = below(d, form, "Text");
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->get("value"), "text of the window");
    const ProbeWidget *row = below(d, form, "EsRow");
    ASSERT_NE(row, nullptr);
    std::vector<std::string> buttons;
    // The names are tried in a fixed order and absent ones skipped, so the comparison also catches
    // a button that a kind should not have. Kind 3 yields just Cancel and Help.
    for (const char *name : {"SaveFile", "Print", "Cancel", "Help"})
      if (const ProbeWidget *w = below(d, row, name))
        buttons.push_back(std::string(name) + "=" + w->get("label"));
    std::vector<std::string> expect;
    if (k.save)
      expect.push_back("SaveFile=Save...");
    if (k.print)
      expect.push_back("Print=Print");
    expect.push_back("Cancel=Cancel");
    expect.push_back("Help=Help");
    EXPECT_EQ(buttons, expect);
    // The text keeps 45 pixels free above the form's bottom for the row.
    const ProbeWidget *scrolled = d.parent(text);
    // Compares bottom edges: with a form at y 100 and 500 high the bottom is 600, so the scrolled
    // text must end at 555 and the button row at 595.
    EXPECT_EQ(form->num("y") + form->num("h") - (scrolled->num("y") + scrolled->num("h")), 45);
    EXPECT_EQ(form->num("y") + form->num("h") - (row->num("y") + row->num("h")), 5);

    ASSERT_TRUE(click_in(shell, "Help"));
    EXPECT_TRUE(app_.pump([&] { return help_text() == k.help; })) << help_text();
    // help_text reads the head of the list, so the window is removed before the next kind asks for
    // its own help.
    destroy_help_panels();

    // Cancel.
    ASSERT_TRUE(click_in(shell, "Cancel"));
    if (k.kept) {
      EXPECT_TRUE(app_.pump([&] { return !app_.viewable(shell); }));
      // Lets pending events run first, so that a destroy following the unmap would be seen by the
      // check below.
      app_.drain();
      EXPECT_FALSE(destroyed_[shell]);
      QnShowItem(shell);
      ASSERT_TRUE(app_.pump([&] { return app_.viewable(shell); }));
      x_.wm_close(XtWindow(shell));
      EXPECT_TRUE(app_.pump([&] { return !app_.viewable(shell); }));
      app_.drain();
      EXPECT_FALSE(destroyed_[shell]);
      // Nothing on Browse_list leads to this window, so TearDown would not reach it; the test
      // destroys the shell and frees the object itself.
      XtDestroyWidget(shell);
      free(b);
    } else {
      EXPECT_TRUE(app_.pump([&] { return destroyed_[shell]; }));
      EXPECT_FALSE(in_browse_list(shell));
      // The window manager's close of a second one.
      browse_w1_objects *again = open_browse(k.type, "again");
      ASSERT_NE(again, nullptr);
      Widget second = again->w1;
      x_.wm_close(XtWindow(second));
      EXPECT_TRUE(app_.pump([&] { return destroyed_[second]; }));
      EXPECT_FALSE(in_browse_list(second));
    }
  }
  EXPECT_EQ(Browse_list, nullptr);
}

TEST_F(BrowseWindows, ClosingAllFromACallbackLeavesNoneAndSparesTheErrorsWindow)
{
  // Opened first and expected to survive both rounds of closing.
  browse_w1_objects *errors = open_browse(3, "errors");
  std::vector<Widget> shells;
  for (int type : {1, 4, 5})
    shells.push_back(open_browse(type, "kind " + std::to_string(type))->w1);
  ASSERT_NE(Browse_list, nullptr);
  // As a disconnect does: from the callback of a button, on the main
  // window moved out from under the others.
  x_.move_window(XtWindow(main_), 650, 560);
  // The window manager moves the window in its own time, so the click has to wait until the
  // button's new position shows in the dump.
  ASSERT_TRUE(app_.pump([&] {
    dump_ = app_.dump();
    const ProbeWidget *b = in_shell(dump_, main_, "Disconnect");
    return b != nullptr && b->center().x > 650;
  }));
  ASSERT_TRUE(click_in(main_, "Disconnect"));
  // Waits for the destroy callbacks of all three shells, not just for the list to empty.
  EXPECT_TRUE(app_.pump([&] {
    for (Widget w : shells)
      if (!destroyed_[w])
        return false;
    return true;
  }));
  EXPECT_EQ(Browse_list, nullptr);
  EXPECT_FALSE(destroyed_[errors->w1]);
  EXPECT_TRUE(app_.viewable(errors->w1));
  // Outside a callback, and with the list already empty.
  Widget two = open_browse(2, "script")->w1;
  destroy_browse_panels();
  app_.drain();
  EXPECT_TRUE(destroyed_[two]);
  EXPECT_EQ(Browse_list, nullptr);
  // With no window left the call must do nothing, and the errors window must still be up after it.
  destroy_browse_panels();
  EXPECT_TRUE(app_.viewable(errors->w1));
  XtDestroyWidget(errors->w1);
  free(errors);
}

TEST_F(BrowseWindows, SaveWritesTheTextByteForByteWhereTheFieldsSay)
{
  // Has a tab, and a last line without a newline, so an added or dropped byte at the end would
  // show.
  const std::string text = "first line\n\tindented\nlast line without its end";
  browse_w1_objects *b = open_browse(4, text);
  ASSERT_TRUE(click_in(b->w1, "SaveFile"));
  ASSERT_TRUE(app_.pump([&] { return save_dialog_up(); }));
  ProbeDump d = app_.dump();
  const ProbeWidget *top = shell_entry(d, File_save_p1->p1);
  ASSERT_NE(top, nullptr);
  EXPECT_EQ(top->get("title"), "Save to a File");
  const ProbeWidget *form = in_shell(d, File_save_p1->p1, "FileSaveForm");
  ASSERT_NE(form, nullptr);
  EXPECT_EQ(below(d, form, "Directory")->get("value"), "$HOME");
  EXPECT_EQ(below(d, form, "Filename")->get("value"), "");
  EXPECT_EQ(below(d, form, "Directory:")->get("label"), "Directory:");
  EXPECT_EQ(below(d, form, "Filename:")->get("label"), "Filename:");
  for (const char *name : {"Ok", "Cancel", "Help"})
    EXPECT_EQ(below(d, below(d, form, "EsRow"), name)->get("label"), name);
  // The focus is in the file name: typed text lands there.
  x_.type("x");
  // Key strokes arrive as X events, so the field is polled until the letter is in it; clicking Ok
  // too early would save under an empty name.
  ASSERT_TRUE(app_.pump([&] {
    char *v = XmTextFieldGetString(File_save_p1->t_file);
    const bool typed = std::string(v) == "x";
    XtFree(v);
    return typed;
  }));
  ASSERT_TRUE(click_in(File_save_p1->p1, "Ok"));
  EXPECT_TRUE(app_.pump([&] { return !save_dialog_up(); }));
  EXPECT_EQ(qntest::read_file(home_ + "/x"), text);

  const std::string out = dir_.file("out");
  mkdir(out.c_str(), 0755);
  mkdir((home_ + "/sub").c_str(), 0755);
  // Longer than the text being saved, so a file that was overwritten without being truncated would
  // keep a tail of the old content.
  qntest::write_file(out + "/y", "an older and much longer content that must go away entirely\n");
  struct row {
    std::string dir, name, path;
  };
  // The directory may end in a slash or not, and $HOME and ~ are expanded. In the last row the
  // joined path is "  ~/sub/v", a newline and a blank; trimmed and expanded it becomes sub/v under
  // the test's home.
  const row rows[] = {
      {out + "/", "y", out + "/y"},
      {out, "z", out + "/z"},
      {out + "/", "y", out + "/y"}, // replaced again, no question
      {"$HOME/sub", "w", home_ + "/sub/w"},
      {"  ~/sub", "v\n ", home_ + "/sub/v"}, // blanks at both ends of the path go
  };
  for (const row &r : rows) {
    SCOPED_TRACE(r.dir + " " + r.name);
    ASSERT_TRUE(click_in(b->w1, "SaveFile"));
    ASSERT_TRUE(app_.pump([&] { return save_dialog_up(); }));
    set_save_fields(r.dir, r.name);
    ASSERT_TRUE(click_in(File_save_p1->p1, "Ok"));
    EXPECT_TRUE(app_.pump([&] { return !save_dialog_up(); }));
    EXPECT_EQ(qntest::read_file(r.path), text);
  }
  // The dialog keeps what was typed last.
  ASSERT_TRUE(click_in(b->w1, "SaveFile"));
  ASSERT_TRUE(app_.pump([&] { return save_dialog_up(); }));
  char *kept = XmTextFieldGetString(File_save_p1->t_file);
  // The trimming applies to the path that is opened, not to the field, so the newline and the
  // blank are still there.
  EXPECT_STREQ(kept, "v\n ");
  XtFree(kept);
  // Closing the browse window takes the dialog down with it.
  ASSERT_TRUE(click_in(b->w1, "Cancel"));
  EXPECT_TRUE(app_.pump([&] { return !save_dialog_up(); }));
}

TEST_F(BrowseWindows, SaveComplainsAndStaysUpForEmptyFieldsAndAMissingDirectory)
{
  browse_w1_objects *b = open_browse(5, "report text");
  const std::string missing = dir_.file("no such dir");
  struct row {
    std::string dir, name, message;
  };
  // An empty directory or name is refused with its own message. The third row gets as far as the
  // open, and its message shows the joined path with the slash put in.
  const row rows[] = {
      {"", "x", "Please enter a directory."},
      {"$HOME", "", "Please enter a filename."},
      {missing, "x", "Unable to open\n\t" + missing + "/x."},
  };
  for (const row &r : rows) {
    SCOPED_TRACE(r.message);
    // From the second row on the dialog is still up from the row before, and pressing Save again
    // must leave it up.
    ASSERT_TRUE(click_in(b->w1, "SaveFile"));
    ASSERT_TRUE(app_.pump([&] { return save_dialog_up(); }));
    set_save_fields(r.dir, r.name);
    std::string message;
    ModalScript script(app_);
    // The script is started ahead of the click so that it is ready when the notice opens.
    script.then("the notice", answer_notice(&message));
    script.start();
    ASSERT_TRUE(click_in(File_save_p1->p1, "Ok"));
    EXPECT_TRUE(app_.pump([&] { return script.finished(); }));
    EXPECT_EQ(message, r.message);
    app_.drain();
    // The complaint must not close the dialog, so that the user can correct the field.
    EXPECT_TRUE(save_dialog_up());
  }
  // The failed save must not create the missing directory, and the refused rows must leave no file
  // in the home.
  EXPECT_FALSE(exists(missing));
  EXPECT_FALSE(exists(home_ + "/x"));
  ASSERT_TRUE(click_in(File_save_p1->p1, "Cancel"));
  EXPECT_TRUE(app_.pump([&] { return !save_dialog_up(); }));
  // A disconnect destroys the dialog; the next Save builds it again.
  destroy_file_save_panel();
  EXPECT_EQ(File_save_p1, nullptr);
  app_.drain();
  ASSERT_TRUE(click_in(b->w1, "SaveFile"));
  ASSERT_TRUE(app_.pump([&] { return save_dialog_up(); }));
  char *dir = XmTextFieldGetString(File_save_p1->t_dir);
  // The new dialog starts from its default again, not from the missing directory typed in the last
  // row.
  EXPECT_STREQ(dir, "$HOME");
  XtFree(dir);
}

class Printing : public BrowseWindows {
 protected:
  void SetUp() override
  {
    // Must come first, since it sets up the environment and the windows that the tests print from.
    BrowseWindows::SetUp();
    received_ = dir_.file("received");
    recorder_ = dir_.file("rec.sh");
    // The script prints two lines so that a notice showing more than the first would be noticed.
    // It has to be executable, as the print command names it directly.
    qntest::write_file(recorder_, "#!/bin/sh\ncat > '" + received_ + "'\necho queued\necho second line\n", 0755);
  }
  const ProbeWidget *prompt(const ProbeDump &d)
  {
    for (const ProbeWidget *w : d.all_named("PrintSetup"))
      if (w->viewable())
        return w;
    return nullptr;
  }
  // Script steps on the print-command prompt.
  std::function<bool()> prompt_click(const std::string &button)
  {
    return [this, button] {
      ProbeDump d = app_.dump();
      const ProbeWidget *b = below(d, prompt(d), button);
      if (b == nullptr || !b->viewable())
        return false;
      x_.click(b->center());
      return true;
    };
  }
  // Clicks into the field and goes to its end before typing, so the text is appended to what the
  // prompt already shows.
  std::function<bool()> prompt_type(const std::string &text)
  {
    return [this, text] {
      ProbeDump d = app_.dump();
      const ProbeWidget *t = below(d, prompt(d), "Text");
      if (t == nullptr || !t->viewable())
        return false;
      x_.click(t->center());
      x_.key("End");
      x_.type(text);
      return true;
    };
  }
  // Only looks and changes nothing. Put between typing and OK it holds the script back until all
  // the letters have arrived.
  std::function<bool()> prompt_value(const std::string &text)
  {
    return [this, text] {
      ProbeDump d = app_.dump();
      const ProbeWidget *t = below(d, prompt(d), "Text");
      return t != nullptr && t->get("value") == text;
    };
  }
  // Prints the text with the current command; the notice it shows, if
  // any, is answered and its text returned.
  std::string print_answering(const std::string &text, bool *noticed)
  {
    std::string message;
    ModalScript script(app_);
    script.then("a notice", answer_notice(&message));
    script.start();
    // Passes the length along with the data, so zero bytes in the text are printed like others.
    print_text(main_, text.data(), text.size());
    *noticed = script.finished();
    // When the command said nothing the step is still waiting, and the script must be stopped
    // before message goes out of scope.
    script.stop();
    return message;
  }
  // Lists what is left in the print files' directory; an empty result after a print shows that the
  // temporary file was removed.
  std::vector<std::string> tmp_files()
  {
    std::vector<std::string> out;
    if (DIR *d = opendir(tmp_.c_str())) {
      while (dirent *e = readdir(d))
        if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0)
          out.push_back(e->d_name);
      closedir(d);
    }
    return out;
  }

  std::string received_, recorder_;
};

TEST_F(Printing, PrintAsksForTheCommandOnceThenPrintsTheExactBytesAndShowsTheFirstLine)
{
  const std::string rc_text = "group:\tfoo\n";
  qntest::write_file(rc_, rc_text);
  const std::string text = "to print\n\tindented\nno end";
  browse_w1_objects *b = open_browse(1, text);
  {
    SCOPED_TRACE("Cancel runs nothing and leaves the rc file");
    ModalScript script(app_);
    script.then("the prompt", prompt_value("")).then("Cancel", prompt_click("Cancel"));
    script.start();
    ASSERT_TRUE(click_in(b->w1, "Print"));
    EXPECT_TRUE(app_.pump([&] { return script.finished(); }));
    app_.drain();
    EXPECT_FALSE(exists(received_));
    EXPECT_EQ(qntest::read_file(rc_), rc_text);
    EXPECT_FALSE(exists(rc_ + ".BAK"));
    // Cancel leaves the setting empty, which is why the next Print has to ask again.
    EXPECT_STREQ(Rc_param.print_setup, "");
  }
  {
    SCOPED_TRACE("OK stores the command and prints");
    std::string message;
    ModalScript script(app_);
    // Checks the empty prompt, types the command, waits until it is complete, confirms, and then
    // answers the notice with the command's output.
    script.then("the prompt", prompt_value(""))
        .then("type", prompt_type(recorder_))
        .then("typed", prompt_value(recorder_))
        .then("OK", prompt_click("OK"))
        .then("the command's notice", answer_notice(&message));
    script.start();
    ASSERT_TRUE(click_in(b->w1, "Print"));
    EXPECT_TRUE(app_.pump([&] { return script.finished(); }));
    app_.drain();
    EXPECT_EQ(message, "queued");
    EXPECT_EQ(qntest::read_file(received_), text);
    EXPECT_STREQ(Rc_param.print_setup, recorder_.c_str());
    // The old lines stay as they were and the setting goes after them, while the backup holds the
    // former content and the .TMP file is gone.
    EXPECT_EQ(qntest::read_file(rc_), rc_text + "print_setup:\t" + recorder_ + "\n");
    EXPECT_EQ(qntest::read_file(rc_ + ".BAK"), rc_text);
    EXPECT_FALSE(exists(rc_ + ".TMP"));
    EXPECT_TRUE(tmp_files().empty());
  }
  {
    SCOPED_TRACE("the next Print asks nothing");
    // Removes the earlier copy, so finding the text again proves that the command ran a second
    // time.
    unlink(received_.c_str());
    std::string message;
    ModalScript script(app_);
    script.then("the command's notice", answer_notice(&message));
    script.start();
    ASSERT_TRUE(click_in(b->w1, "Print"));
    EXPECT_TRUE(app_.pump([&] { return script.finished(); }));
    EXPECT_EQ(message, "queued");
    EXPECT_EQ(qntest::read_file(received_), text);
  }
}

TEST_F(Printing, AnEmptyAnswerIsStoredPrintsNothingAndTheNextPrintAsksAgain)
{
  // The file already holds the line that an empty answer writes, so its content stays the same and
  // the backup is what shows that it was rewritten.
  qntest::write_file(rc_, "group:\tfoo\nprint_setup:\t\n");
  browse_w1_objects *b = open_browse(4, "command output");
  ModalScript script(app_);
  script.then("the prompt", prompt_value("")).then("OK", prompt_click("OK"));
  script.start();
  ASSERT_TRUE(click_in(b->w1, "Print"));
  EXPECT_TRUE(app_.pump([&] { return script.finished(); }));
  app_.drain();
  EXPECT_EQ(qntest::read_file(rc_), "group:\tfoo\nprint_setup:\t\n");
  EXPECT_TRUE(exists(rc_ + ".BAK"));
  EXPECT_TRUE(tmp_files().empty());

  // A stored empty command counts as none, so the prompt must come up a second time.
  ModalScript again(app_);
  again.then("asked again", prompt_value("")).then("Cancel", prompt_click("Cancel"));
  again.start();
  ASSERT_TRUE(click_in(b->w1, "Print"));
  EXPECT_TRUE(app_.pump([&] { return again.finished(); }));
}

TEST_F(Printing, ACommandLongerThanTheSettingHoldsIsRefusedWhole)
{
  qntest::write_file(rc_, "group:\tfoo\n");
  snprintf(Rc_param.print_setup, sizeof Rc_param.print_setup, "lp");
  // "lp" and 126 more characters make 128, one over the limit of 127.
  const std::string tail(126, 'x');
  std::string message;
  ModalScript script(app_);
  script.then("the prompt", prompt_value("lp"))
      .then("type", prompt_type(tail))
      .then("typed", prompt_value("lp" + tail), 30000)
      .then("OK", prompt_click("OK"))
      .then("the refusal", answer_notice(&message));
  script.start();
  PrintSetup(nullptr, main_, nullptr);
  // Checked with no pump in between, so PrintSetup is expected to return after the notice has been
  // answered.
  EXPECT_TRUE(script.finished());
  EXPECT_EQ(message, "The print command is too long: at most 127 characters.");
  // The old command stays instead of a shortened new one, and the rc file is not touched.
  EXPECT_STREQ(Rc_param.print_setup, "lp");
  EXPECT_EQ(qntest::read_file(rc_), "group:\tfoo\n");
  EXPECT_FALSE(exists(rc_ + ".BAK"));
}

TEST_F(Printing, OnlyTheFirstLineOfTheCommandsOutputIsShown)
{
  // The literal has 27 characters, so the length 28 takes in its closing zero byte. A print path
  // that stopped at a zero, or changed control bytes or the line end, would fail the comparison.
  const std::string bytes = std::string("binary \x01\xff bytes\r\nand no end", 28);
  struct row {
    std::string command;
    bool noticed;
    std::string message; // a part of it for the shell's own words
  };
  // Covers a silent command, one that prints two lines, one that fails with its message on
  // standard error, and one that does not exist. In the third, sh takes the argument after the
  // script as $0, which is the file to write to.
  const row rows[] = {
      {"cat > '" + received_ + "'", false, ""},
      {recorder_, true, "queued"},
      {"sh -c 'cat > \"$0\"; echo lp: queue down >&2; echo more; exit 1' '" + received_ + "'", true,
       "lp: queue down"},
      {"'" + dir_.file("no-such-printer") + "'", true, "not found"},
  };
  for (const row &r : rows) {
    SCOPED_TRACE(r.command);
    unlink(received_.c_str());
    // snprintf would cut a command that does not fit the setting, so the rows have to stay within
    // its size.
    snprintf(Rc_param.print_setup, sizeof Rc_param.print_setup, "%s", r.command.c_str());
    bool noticed = false;
    const std::string message = print_answering(bytes, &noticed);
    EXPECT_EQ(noticed, r.noticed);
    if (r.noticed)
      EXPECT_NE(message.find(r.message), std::string::npos) << message;
    // A command that was not found cannot have written the file, so there is nothing to compare
    // for that row.
    if (r.message != "not found")
      EXPECT_EQ(qntest::read_file(received_), bytes);
    EXPECT_TRUE(tmp_files().empty());
  }
  // A file on the agent's side that cannot be read prints nothing.
  snprintf(Rc_param.print_setup, sizeof Rc_param.print_setup, "%s", recorder_.c_str());
  unlink(received_.c_str());
  // The complaint goes to standard error rather than into a notice, so it is captured there.
  testing::internal::CaptureStderr();
  print_file(nullptr, "/no/such/remote/file", 1);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("print_file(): Report result content appears NULL.\n"), std::string::npos) << err;
  EXPECT_FALSE(exists(received_));
  EXPECT_TRUE(tmp_files().empty());
}

TEST_F(Printing, TheRcFileIsRewrittenWithOnePrintLineAtTheEnd)
{
  // Mixes lines that must go with lines that must stay. Comments, blank lines and both old print
  // settings go, whatever the case of the name and with or without its colon; print_setupx stays
  // because the whole name has to match. The last line has no newline, and the result must still
  // be well formed.
  const std::string old = "# my settings\n\nPRINT_SETUP:\told one\ngroup:\tfoo\n\nprint_setup\tolder\n"
                          "starting_dir:\t/x|tools\nprint_setupx:\tkept\n#last";
  qntest::write_file(rc_, old);
  qntest::write_file(rc_ + ".BAK", "an older backup\n");
  EXPECT_EQ(write_cmd_to_rc(main_, "lpr -P q"), 0);
  EXPECT_EQ(qntest::read_file(rc_),
            "group:\tfoo\nstarting_dir:\t/x|tools\nprint_setupx:\tkept\nprint_setup:\tlpr -P q\n");
  // The backup is the old file byte for byte, comments included, and replaces the earlier backup.
  EXPECT_EQ(qntest::read_file(rc_ + ".BAK"), old);
  EXPECT_FALSE(exists(rc_ + ".TMP"));

  // Without an rc file the new one holds the line alone.
  unlink(rc_.c_str());
  unlink((rc_ + ".BAK").c_str());
  // An empty command still writes its line, and without an old file there is nothing to back up.
  EXPECT_EQ(write_cmd_to_rc(main_, ""), 0);
  EXPECT_EQ(qntest::read_file(rc_), "print_setup:\t\n");
  EXPECT_FALSE(exists(rc_ + ".BAK"));
}

TEST_F(Printing, ARewriteThatCannotFinishLeavesTheOldRcFile)
{
  const std::string old = "group:\tfoo\n";
  {
    SCOPED_TRACE("no temporary file");
    qntest::write_file(rc_, old);
    // A directory of that name makes opening the temporary file for writing fail, even when the
    // tests run as root.
    mkdir((rc_ + ".TMP").c_str(), 0755);
    std::string message;
    ModalScript script(app_);
    script.then("the notice", answer_notice(&message));
    script.start();
    EXPECT_NE(write_cmd_to_rc(main_, "lpr"), 0);
    EXPECT_TRUE(script.finished());
    // rfind with position 0 tests for a prefix, which leaves the rest of the message open.
    EXPECT_EQ(message.rfind("Error on open of temporary file " + rc_ + ".TMP.", 0), 0u) << message;
    EXPECT_EQ(qntest::read_file(rc_), old);
    EXPECT_FALSE(exists(rc_ + ".BAK"));
    // Clears the way for the next block, which needs the temporary file to be written.
    rmdir((rc_ + ".TMP").c_str());
  }
  {
    SCOPED_TRACE("the final rename fails");
    unlink(rc_.c_str());
    // A plain file cannot be renamed over a directory, so the temporary file gets written and the
    // last step then fails.
    mkdir(rc_.c_str(), 0755);
    qntest::write_file(rc_ + "/inside", old);
    std::string message;
    ModalScript script(app_);
    script.then("the notice", answer_notice(&message));
    script.start();
    testing::internal::CaptureStderr();
    EXPECT_NE(write_cmd_to_rc(main_, "lpr"), 0);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(script.finished());
    EXPECT_EQ(message, "I was unable to rename your Quarn rc file.\nOperation failed.");
    EXPECT_NE(err.find("Error in rename of Quarn rc file."), std::string::npos) << err;
    // After the failure the old content must be in place and the temporary file cleaned up.
    EXPECT_EQ(qntest::read_file(rc_ + "/inside"), old);
    EXPECT_FALSE(exists(rc_ + ".TMP"));
  }
}

} // namespace
