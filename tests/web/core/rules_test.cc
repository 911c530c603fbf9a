// The rules file read in-process: values and their defaults, the lists, the
// page settings made from them, and the environment a run gets.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "cgi_request.h"
#include "page.h"
#include "qn_test_support.h"
#include "rules.h"
#include "vk_startup.h"

using namespace qntest;

namespace {

// Drives the rules reader in-process. The fixture writes a rules file into a temporary documents
// directory, splits a query string into request fields and runs get_rules() and then settle_up();
// the tests then inspect what that left in the R_ pointers, the rule lists, Settings and the
// environment. Page output goes through cgiOutput into a temporary file, so its exact text can be
// compared. All of this state is process-wide, so several tests call read() repeatedly and depend
// on each call replacing what the last one left.
std::string value(const char *v)
{
  // A std::string must not be built from a null pointer. The marker also keeps an unset rule,
  // which is null, apart from one set to an empty value, which compares as "".
  return v != nullptr ? v : "(null)";
}

// A documents directory, the page output captured, and the Z fields a
// request would bring.
class Rules : public ::testing::Test {
 protected:
  void SetUp() override
  {
    make_dirs(docs());
    // Error pages are framed by these.
    write_file(docs() + "/default/issues_error_header.html", "<HTML><BODY>\n");
    write_file(docs() + "/default/issues_error_footer.html", "</BODY></HTML>\n");
    // This is the parent of docs(), not docs() itself: the documents directory is looked for below
    // it. The final 1 overwrites any value inherited from the shell or an earlier test.
    setenv("DOCUMENT_ROOT", dir_.path().c_str(), 1);
    // Comes back as Settings.url, which the defaults test checks.
    setenv("SCRIPT_NAME", "/cgi-bin/IssueVantik", 1);
    cgiInitHexValues();
    cgiReadEnvironment();
    // The file has no name to open it by, which is why written() goes through its descriptor.
    page_ = tmpfile();
    cgiOutput = page_;
  }
  void TearDown() override
  {
    drop_held_blocks();
    // Cleared before the close so that the global never points at a closed stream.
    cgiOutput = nullptr;
    fclose(page_);
    cgiFreeFields();
  }
  std::string docs() const { return dir_.path() + "/Quarn_vk_lib"; }
  // Reads the text as the rules file, with the request's fields.
  void read(const std::string &text, const std::string &query = "")
  {
    // Replaces the whole file, so a test that calls read() twice sees only the second text.
    write_file(docs() + "/rules", text);
    cgiFreeFields();
    // A failed ASSERT in a helper returns from the helper only; the calling test carries on with
    // whatever state was reached.
    ASSERT_EQ(cgiSplitFields(query.data(), query.size()), CGI_PARSE_OK);
    read_z_fields();
    // Truncating does not move the stream's position. Without the rewind, the next write would
    // land beyond the new end and leave a gap of NUL bytes before it.
    ftruncate(fileno(page_), 0);
    rewind(page_);
    // Reports held from an earlier read would otherwise turn up in this one's page().
    drop_held_blocks();
    ASSERT_EQ(get_rules(), 0);
    ASSERT_EQ(settle_up(), 0);
  }
  // What the run wrote so far.
  std::string written()
  {
    // The text is read back through a separate open of the file, which cannot see bytes still in
    // the stdio buffer. That open has its own offset, so page_ keeps its place for further writes.
    fflush(page_);
    return read_file("/proc/self/fd/" + std::to_string(fileno(page_)));
  }
  // The same with what it holds for the page's header.
  std::string page()
  {
    // This adds to the output, so a test that wants to see what was written without the held
    // reports must call written() first.
    put_held_blocks();
    return written();
  }
  TempDir dir_{"qnrules"};
  FILE *page_ = nullptr;
};

TEST_F(Rules, OnlyAUniverseGivesTheDefaults)
{
  read("UNIVERSE\t/srv/u\n");
  EXPECT_EQ(value(R_universe), "/srv/u");
  EXPECT_EQ(value(R_group), "++ISSUES++");
  EXPECT_EQ(value(R_verify_user), "YES");
  EXPECT_EQ(value(R_verify_password), "YES") << "a password unless the rules say otherwise";
  EXPECT_EQ(value(R_force_login), "NO");
  EXPECT_EQ(value(R_default_user), "nobody");
  EXPECT_EQ(value(R_help_dir), "VK_help");
  EXPECT_EQ(value(R_text_width), "80");
  EXPECT_EQ(value(R_text_height), "5");
  EXPECT_EQ(value(R_body), "body.html");
  EXPECT_EQ(value(R_font), "<FONT>");
  EXPECT_EQ(value(R_header), "header.html");
  EXPECT_EQ(value(R_footer), "footer.html");
  EXPECT_EQ(value(R_style), "(null)");
  EXPECT_EQ(value(R_vk_debug), "(null)");
  EXPECT_EQ(Page_mode, '\0') << "unset, which pages treat as Generic";
  // The four strings joined are empty only if each one is.
  EXPECT_EQ(Value_cell + Label_cell + Label_cell2 + Wide_label_cell, "");
  EXPECT_EQ(Settings.cluster_size, 20);
  EXPECT_EQ(Settings.cluster_pos, 0);
  EXPECT_FALSE(Settings.debug);
  EXPECT_EQ(Settings.url, "/cgi-bin/IssueVantik");
  EXPECT_EQ(Settings.begin_scroller + "," + Settings.prior_scroller + "," + Settings.next_scroller + "," +
                Settings.end_scroller + "," + Settings.new_button + "," + Settings.fs_button + "," +
                Settings.select_button + "," + Settings.tmatch_button + "," + Settings.date_mod_button + "," +
                Settings.days_button + "," + Settings.report_button + "," + Settings.options_button + "," +
                Settings.disconnect_button,
            "Begin,Prior,Next,End,New,Filter,Select,Match,Date,Days,Reports,Options,Disconnect");
  EXPECT_EQ(Settings.left_button_params, "BORDER=5 CELLPADDING=5 CELLSPACING=0 BGCOLOR=White");
  // The rule's own default, "header.html" in R_header, is not what a page gets: with no HEADER
  // rule the name is built from the page kind.
  EXPECT_EQ(Settings.header[PAGE_MAIN], "./default/issues_main_header.html");
  EXPECT_EQ(Settings.footer[PAGE_REPORT_RESULTS], "./default/issues_report_results_footer.html");
  EXPECT_EQ(page(), "");

  EXPECT_STREQ(getenv("QUARN_UNIVERSE_DIR"), "/srv/u");
  EXPECT_STREQ(getenv("QN_VK_TMP"), "/srv/u/Vantik");
  EXPECT_STREQ(getenv("QUARN_TMP"), "/srv/u/Vantik");
  // Expected with the variable name still in the text, unlike the two temporary directories above,
  // which hold the full path.
  EXPECT_STREQ(getenv("QN_SERVER_TMP"), "$QUARN_UNIVERSE_DIR/Vantik");
}

TEST_F(Rules, ValuesAsTheFileWritesThem)
{
  struct Case {
    const char *name;
    std::string file;
    // The address of the rule's pointer, since each read() may point it at a new value.
    char **rule;
    const char *want;
  } cases[] = {
      {"a group name gets the issues prefix", "GROUP\tBugs\n", &R_group, "++ISSUES++.Bugs"},
      {"a full group name stays", "GROUP\t++ISSUES++.Bugs\n", &R_group, "++ISSUES++.Bugs"},
      {"first letters upper-cased", "VERIFY_PASSWORD\tyes\n", &R_verify_password, "Yes"},
      {"... of the user switch too", "VERIFY_USER\tno\n", &R_verify_user, "No"},
      {"... and of the forced login", "FORCE_LOGIN\ty\n", &R_force_login, "Y"},
      {"a last line without its end is whole", "DEFAULT_USER\tguest", &R_default_user, "guest"},
      {"a later line wins", "DEFAULT_USER\ta\nDEFAULT_USER\tb\n", &R_default_user, "b"},
      {"comments and empty lines are skipped", "#DEFAULT_USER\tx\n\n", &R_default_user, "nobody"},
      {"an empty value is a value", "DEFAULT_USER\t\n", &R_default_user, ""},
      {"the value ends at the next tab", "BODY\tmy.html\textra\n", &R_body, "my.html"},
      {"kept and shown only", "ACCESS\tall\n", &R_access, "all"},
      {"a CR is part of the value", "STYLE\tblue\r\n", &R_style, "blue\r"},
  };
  for (const Case &c : cases) {
    // Cases share the globals, so a value must not survive into the next one: "nobody" in the
    // comment case follows a case that set "b".
    read("UNIVERSE\t/u\n" + c.file);
    EXPECT_EQ(value(*c.rule), c.want) << c.name;
    EXPECT_EQ(page(), "") << c.name;
  }
}

TEST_F(Rules, ListsKeepTheirOrder)
{
  read("UNIVERSE\t/u\n"
       "ATTRIBUTE\tSeverity\tR\n"
       "ATTRIBUTE\tTitle\n"
       "ATTRIBUTE\tSeverity\tW\n"
       "GLYPH\tSeverity\tHigh\tglyphs/red.gif\n"
       "GLYPH\tState\tOpen\tglyphs/open.gif\n"
       "GLYPH\tSeverity\tLow\tglyphs/green.gif\n"
       "META\tHELLO\tworld\n"
       "META\tBYE\tnow\n"
       "META\tHELLO\tagain\n");
  // Three lines make two entries: the second Severity line changes R to W in place and keeps the
  // first position.
  ASSERT_EQ(Attribute_rules.size(), 2u);
  EXPECT_EQ(Attribute_rules[0].label + "=" + Attribute_rules[0].setting, "Severity=W");
  EXPECT_EQ(Attribute_rules[1].label + "=" + Attribute_rules[1].setting, "Title=");
  ASSERT_EQ(Glyph_rules.size(), 2u);
  EXPECT_EQ(Glyph_rules[0].label, "Severity");
  EXPECT_EQ(Glyph_rules[0].entries.size(), 2u);
  EXPECT_STREQ(lookup("Severity", "High"), "glyphs/red.gif");
  EXPECT_STREQ(lookup("Severity", "Low"), "glyphs/green.gif");
  // A label with glyphs but no match for the value gives the empty picture; a label without any
  // gives null, as below. Labels are matched with their case.
  EXPECT_STREQ(lookup("Severity", "Medium"), "glyphs/empty.gif");
  EXPECT_STREQ(lookup("State", "Open"), "glyphs/open.gif");
  EXPECT_EQ(lookup("Title", "x"), nullptr);
  EXPECT_EQ(lookup("severity", "High"), nullptr);
  ASSERT_EQ(Meta_rules.size(), 2u);
  EXPECT_EQ(Meta_rules[0].name + "=" + Meta_rules[0].content, "HELLO=again");
  EXPECT_EQ(Meta_rules[1].name + "=" + Meta_rules[1].content, "BYE=now");

  // The next read starts afresh.
  read("UNIVERSE\t/u\n");
  EXPECT_TRUE(Attribute_rules.empty() && Glyph_rules.empty() && Meta_rules.empty());
}

TEST_F(Rules, PageSettings)
{
  struct Case {
    const char *name;
    std::string file;
    std::string query;
    int cluster_size;
    int cluster_pos;
  } clusters[] = {
      {"the rule", "CLUSTER_SIZE\t10\n", "", 10, 0},
      {"Zcs beats the rule", "CLUSTER_SIZE\t10\n", "Zcs=50", 50, 0},
      {"a negative Zcs gives 20", "CLUSTER_SIZE\t10\n", "Zcs=-5", 20, 0},
      {"an empty rule is no rule", "CLUSTER_SIZE\t\n", "", 20, 0},
      {"the position", "", "Zcn=40", 20, 40},
      {"a negative position gives 0", "", "Zcn=-3", 20, 0},
      {"ten digits stay a number", "", "Zcs=9999999999&Zcn=abc", 999999999, 0},
  };
  for (const Case &c : clusters) {
    read("UNIVERSE\t/u\n" + c.file, c.query);
    EXPECT_EQ(Settings.cluster_size, c.cluster_size) << c.name;
    EXPECT_EQ(Settings.cluster_pos, c.cluster_pos) << c.name;
  }

  // A named file is used as it stands, so STYLE adds no directory to it. Only the login page has a
  // header rule of its own here, and it falls back to FOOTER for its footer.
  read("UNIVERSE\t/u\nHEADER\tframe.html\nLOGIN_HEADER\tlogin.html\nFOOTER\tend.html\nSTYLE\tblue\n");
  for (int k = 0; k < PAGE_KINDS; k++) {
    EXPECT_EQ(Settings.header[k], k == PAGE_LOGIN ? "login.html" : "frame.html") << Page_kind_names[k];
    EXPECT_EQ(Settings.footer[k], "end.html") << Page_kind_names[k];
  }
  // Without HEADER, the style becomes a directory in front of the default name, while ERROR_FOOTER
  // replaces the footer of the error page.
  read("UNIVERSE\t/u\nSTYLE\tblue\nERROR_FOOTER\terr.html\n");
  EXPECT_EQ(Settings.header[PAGE_ISELECT], "./style_blue/default/issues_iselect_header.html");
  EXPECT_EQ(Settings.footer[PAGE_ERROR], "err.html");

  read("UNIVERSE\t/u\nNEW_BUTTON\tAdd\nRIGHT_BUTTON_PARAMS\tBORDER=0\nVK_DEBUG\tYES\nVK_LOG\tyes\n");
  EXPECT_EQ(Settings.new_button, "Add");
  EXPECT_EQ(Settings.right_button_params, "BORDER=0");
  EXPECT_EQ(Settings.middle_button_params, "BORDER=5 CELLPADDING=5 CELLSPACING=0 BGCOLOR=White");
  EXPECT_TRUE(Settings.debug);
  EXPECT_FALSE(Settings.log) << "the switches take a capital Y";
}

TEST_F(Rules, PageModeAndCells)
{
  read("UNIVERSE\t/u\nMODE\tEnhanced\nFONT\t<FONT SIZE=2>\n");
  EXPECT_EQ(Page_mode, 'E');
  EXPECT_EQ(Value_cell, "<TD><FONT SIZE=2>");
  EXPECT_EQ(Label_cell, "<TH ALIGN=right><FONT SIZE=2>");
  EXPECT_EQ(Label_cell2, "<TH ALIGN=right><FONT SIZE=2>");
  EXPECT_EQ(Wide_label_cell, "<TH ALIGN=left COLSPAN=2><FONT SIZE=2>");

  // An unrecognized mode ends up as Enhanced, not as unset.
  read("UNIVERSE\t/u\nMODE\tx\n");
  EXPECT_EQ(Page_mode, 'E');
  EXPECT_EQ(Value_cell, "<TD>") << "no FONT rule: the cells alone";
  EXPECT_EQ(value(R_font), "<FONT>");
  read("UNIVERSE\t/u\nMODE\tgeneric\n");
  EXPECT_EQ(Page_mode, 'G');
  EXPECT_EQ(Value_cell, "");
}

TEST_F(Rules, UnknownKeywordsAreReportedAndReadingGoesOn)
{
  read("UNIVERSE\t/u\n# a comment\nverify_user\tNO\nmode\tG\nDEFAULT_USER\tguest\n");
  // The file is named below the documents directory, never by its path.
  const std::string path = "rules";
  // The reports wait for the page's header: written before it they would be
  // a document of their own ahead of the page's.
  EXPECT_EQ(written(), "");
  // Writes the header file made in SetUp and then the held reports.
  page_header(PAGE_ERROR);
  EXPECT_EQ(written(), "<HTML><BODY>\n<H2>Error: Unrecognized rule at line 3 in file " + path +
                           "</H2>\n<H2>Error: Unrecognized rule at line 4 in file " + path + "</H2>\n");
  EXPECT_EQ(value(R_verify_user), "YES");
  EXPECT_EQ(Page_mode, '\0');
  EXPECT_EQ(value(R_default_user), "guest");

  // In the Enhanced mode the report is an alert.
  read("MODE\tEnhanced\nUNIVERSE\t/u\nBOGUS\n");
  EXPECT_EQ(page(), "<SCRIPT LANGUAGE=\"JavaScript\">\nalert(\"Unrecognized rule at line 3 in file " + path +
                        "\");\n</SCRIPT>\n");
}

TEST_F(Rules, LongLinesAreReadInPieces)
{
  // 5,000 characters and the line end: pieces of 1,023, the first one the
  // META line, the four after it lines of their own.
  std::string line = "META\tLONG\t" + std::string(4990, 'a');
  // "META", "LONG" and their tabs take 10 characters, so with the line end there are 5,001: four
  // pieces of 1,023 and one of 909. The first piece leaves 1,013 for the content.
  read(line + "\nUNIVERSE\t/u\n");
  ASSERT_EQ(Meta_rules.size(), 1u);
  EXPECT_EQ(Meta_rules[0].content, std::string(1023 - 10, 'a'));
  const std::string p = page();
  for (int n = 2; n <= 5; n++)
    EXPECT_NE(p.find("Unrecognized rule at line " + std::to_string(n) + " in file"), std::string::npos) << n;
  EXPECT_EQ(p.find("at line 6"), std::string::npos);
  EXPECT_EQ(value(R_universe), "/u");
}

TEST_F(Rules, TheShippedExampleReadsWithoutComplaint)
{
  // Every keyword line of the example, those commented out too.
  const std::string example = read_file(source_dir() + "/web/docs/Quarn_vk_lib/example.rules");
  std::string text;
  int keyword_lines = 0;
  for (size_t at = 0, nl; at < example.size(); at = nl + 1) {
    nl = example.find('\n', at);
    std::string line = example.substr(at, nl - at);
    // Uncomments "#KEYWORD<tab>value" but leaves prose such as "# text" alone. The cast matters
    // because isupper() is undefined for negative char values.
    if (line.size() > 1 && line[0] == '#' && isupper(static_cast<unsigned char>(line[1])) &&
        line.find('\t') != std::string::npos)
      line.erase(0, 1);
    // Puts a fixed path in place of the example's, so the result can be checked below.
    if (line.rfind("UNIVERSE\t", 0) == 0)
      line = "UNIVERSE\t/u";
    if (!line.empty() && line[0] != '#')
      keyword_lines++;
    text += line + "\n";
  }
  read(text);
  EXPECT_EQ(page(), "");
  // Counts lines rather than distinct keywords, so a repeated keyword such as ATTRIBUTE adds one
  // each time.
  EXPECT_GE(keyword_lines, RULE_COUNT - 2) << "the example shows the keywords";
  EXPECT_EQ(value(R_universe), "/u");
  EXPECT_EQ(value(R_group), "++ISSUES++.Bugs");
  EXPECT_EQ(Page_mode, 'E');
  EXPECT_EQ(Attribute_rules.size(), 5u);
  EXPECT_EQ(Meta_rules.size(), 1u);
}

TEST_F(Rules, WhichFileIsRead)
{
  write_file(docs() + "/default/rules", "UNIVERSE\t/from_default\n");
  // read() is not used here because it would write the very rules file that has to be absent.
  unlink((docs() + "/rules").c_str());
  cgiFreeFields();
  read_z_fields();
  ASSERT_EQ(get_rules(), 0);
  EXPECT_EQ(value(R_universe), "/from_default") << "no rules file: default/rules";

  write_file(docs() + "/site/other.rules", "UNIVERSE\t/from_other\n");
  // %2F decodes to a slash, so the name reaches into a folder, relative to the documents
  // directory. Both files exist, which shows that Zrules wins over rules.
  read("UNIVERSE\t/from_rules\n", "Zrules=site%2Fother.rules");
  EXPECT_EQ(value(R_universe), "/from_other");
  // An empty Zrules counts as none given. The default/rules file is still there, so this also
  // shows that rules comes before it.
  read("UNIVERSE\t/from_rules\n", "Zrules=");
  EXPECT_EQ(value(R_universe), "/from_rules");
}

} // namespace
