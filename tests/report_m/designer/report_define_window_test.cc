// The Report Definition window's refusals, in process (the test is the
// program) against the real central server: the paths its buttons'
// sensitivity keeps the user from, and those that wait for the Format and
// Filter windows, each reached here by calling the window's own callback
// as a button would. Every refusal tells the user, and the program is never
// left busy.
#include <gtest/gtest.h>

#include <Xm/Xm.h>
#include <Xm/Form.h>

#include <string>
#include <vector>

#include "busy_cursor.h"
#include "gui_client.h"
#include "gui_hooks.h"
#include "lists_and_choices.h"
#include "report_client_rig.h"
#include "report_current.h"
#include "report_define_window.h"
#include "report_designer.h"
#include "report_engine.h"
#include "report_entries.h"
#include "report_preview.h"
#include "report_host.h"
#include "report_run.h"
#include "toolkit_rig.h"
#include "win_toolbox.h"

namespace {

// What the Issues program hands the report designer.
file_summary_t **Summary = nullptr;
int Summary_num = 0;
attr_desc_t **Attr = nullptr;
int Attr_num = 0;

std::vector<int> Busy_calls;
Widget Main_shell = nullptr;

// The program's report menus; the Save dialogs add new definitions to them.
void AddReportItem(const char *) {}

void my_do_rpt_filter(int First_time)
{
  do_rpt_filter(First_time, 1);
}
// The Delete dialogs take a deleted definition off the main window's
// menus, which this program has none of.
void DeleteReportItem(const char *) {}

void busy(int flag)
{
  Busy_calls.push_back(flag);
  QN_FRAME_BUSY(Main_shell, flag);
}

// Handed over before the tests run, as the program's main hands its own.
const bool Hooks_installed = (set_report_host({&Summary, &Summary_num, &Attr, &Attr_num, my_do_rpt_filter,
                                               AddReportItem, DeleteReportItem}),
                              set_gui_hooks({nullptr, busy}), true);

} // namespace

using namespace qntest;

namespace {

const char G[] = "++ISSUES++";
const char Attributes[] = "TEXT_FIELD\tTitle\t60\n";
const char Entries[] = "*.*.REPORT_FORMAT_LABEL:\tTabbed\n"
                       "*.*.report_format.Tabbed:\tReport.Format:\tFile\n"
                       "*.*.report_format.Tabbed:\tReport.Record_delim:\t\\n\n"
                       "*.*.report_format.Tabbed:\tReport.Field_delim:\t\\t\n"
                       "*.++ISSUES++.REPORT_FILTER_LABEL:\tAll\n"
                       "*.++ISSUES++.report_filter.All:\tReportOrder.Title:\t0\n"
                       "*.++ISSUES++.report_filter.All:\tTitle:\t0\t*\n";

const ProbeWidget *open_box(const ProbeDump &d)
{
  for (const ProbeWidget *w : d.all_named("Notice"))
    if (w->viewable() && w->get("class") == "XmMessageBox")
      return w;
  return nullptr;
}

class ReportDefineWindow : public ::testing::Test {
 protected:
  void SetUp() override
  {
    ASSERT_TRUE(app.ok());
    write_file(r.rig.group(G) + "/Tables/Attributes", Attributes);
    r.write_issue(G, "I...-..1", {{"Title", "plain"}});
    ASSERT_EQ(r.start(), "");
    r.use_group(G, true);
    Summary = r.items;
    Summary_num = r.num_items;
    Attr = r.attr;
    Attr_num = r.num_attr;
    r.write_defs("Database", Entries);
    work.reset(new TempDir("qnrptdef"));
    setenv("TMPDIR", work->path().c_str(), 1);
    Main_shell = main_ = app.shell("main");
    XtVaCreateManagedWidget("MainWindow", xmFormWidgetClass, main_, XmNwidth, 300, XmNheight, 200, nullptr);
    QnInitWinToolbox(main_);
    ASSERT_TRUE(app.show(main_));
    init_report_locales();
    ReportDefineDisplay(main_, nullptr, nullptr);
    ASSERT_NE(Rpt_define, nullptr);
    ASSERT_TRUE(app.pump([&] { return app.viewable(Rpt_define->shell); }));
  }

  void TearDown() override
  {
    Filter_form_active = Format_form_active = 0;
    delete_temp_report_files();
    Summary = nullptr;
    Attr = nullptr;
    Summary_num = Attr_num = 0;
    unsetenv("TMPDIR");
    Report_locale = -1;
  }

  // Runs the callback, answering each notice; their texts.
  std::vector<std::string> run(XtCallbackProc callback, size_t notices)
  {
    std::vector<std::string> seen;
    ModalScript script(app);
    for (size_t i = 0; i < notices; i++)
      script.then("notice " + std::to_string(i + 1), [&] {
        ProbeDump d = app.dump();
        const ProbeWidget *box = open_box(d);
        const ProbeWidget *ok = d.at({"Notice", "OK"});
        if (box == nullptr || ok == nullptr || !ok->viewable())
          return false;
        seen.push_back(box->get("message"));
        x.click(ok->center());
        return app.pump([&] { return open_box(app.dump()) == nullptr; }, 5000);
      });
    // A notice nobody waits for is answered by the script, and fails.
    if (notices == 0)
      script.then("no notice", [] { return true; });
    Busy_calls.clear();
    script.start();
    callback(nullptr, nullptr, nullptr);
    EXPECT_TRUE(app.pump([&] { return script.finished(); }, 30000));
    EXPECT_FALSE(script.failed());
    app.drain();
    EXPECT_EQ(open_box(app.dump()), nullptr) << "a notice too many";
    return seen;
  }

  std::string footer()
  {
    char *text = QnGetLabelString(Rpt_define->message_text);
    std::string out = text != nullptr ? text : "";
    free(text);
    return out;
  }

  GuiDisplay x{GuiDisplay::WithWm};
  ToolkitApp app{x};
  ReportClientRig r;
  std::unique_ptr<TempDir> work;
  Widget main_ = nullptr;
};

using Texts = std::vector<std::string>;

TEST_F(ReportDefineWindow, PreviewWithoutAFormatOrAFilterSaysSo)
{
  rpt_define_form_t *d = Rpt_define;
  ASSERT_EQ(QnSizeOfList(d->l_format), 1);
  EXPECT_EQ(run(ReportDefinePreview, 1), Texts{"Please select a report format."});
  EXPECT_EQ(Busy_calls, (std::vector<int>{1, 0}));
  EXPECT_EQ(footer(), "");
  QnSelect(d->l_format, 1);
  EXPECT_EQ(run(ReportDefinePreview, 1), Texts{"Please select a report filter."});
  EXPECT_EQ(Busy_calls, (std::vector<int>{1, 0}));
  EXPECT_EQ(footer(), "");
  EXPECT_EQ(is_busy(main_), 0);
}

TEST_F(ReportDefineWindow, NothingWhileTheMainWindowIsBusy)
{
  QnSelect(Rpt_define->l_format, 1);
  QnSelect(Rpt_define->l_filter, 1);
  QN_FRAME_BUSY(main_, 1);
  EXPECT_EQ(run(ReportDefinePreview, 0), Texts{});
  EXPECT_EQ(Busy_calls, std::vector<int>{});
  EXPECT_EQ(run(ReportDefineCancel, 0), Texts{});
  EXPECT_TRUE(app.viewable(Rpt_define->shell));
  QN_FRAME_BUSY(main_, 0);
  // Free again, the preview runs: the report in the browse window.
  EXPECT_EQ(run(ReportDefinePreview, 0), Texts{});
  EXPECT_EQ(Busy_calls, (std::vector<int>{1, 0}));
  EXPECT_EQ(footer(), "Report generated, attempting to browse.");
}

TEST_F(ReportDefineWindow, CloseWaitsForTheFilterAndFormatWindows)
{
  for (int *flag : {&Filter_form_active, &Format_form_active}) {
    *flag = 1;
    EXPECT_EQ(run(ReportDefineCancel, 1), Texts{"A filter/format dialog is still active."});
    EXPECT_TRUE(app.viewable(Rpt_define->shell));
    *flag = 0;
  }
  EXPECT_EQ(run(ReportDefineCancel, 0), Texts{});
  EXPECT_TRUE(app.pump([&] { return !app.viewable(Rpt_define->shell); }));
  EXPECT_EQ(Define_form_locale, -1);
}

} // namespace
