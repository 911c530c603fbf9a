// Error pages of real runs, as a web server would start them, framed by the
// page files the documents directory holds: which header and footer file
// frames the page (the path as given, the documents directory, the style's
// default directory, default/, own name then generic name), the block when
// there is none, the header lines of every answer, debug lines, and every
// page checked by xmllint. The runs end at the central server that is not
// running (a Server_status nobody answers at).
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "web_rig.h"

using namespace qntest;

namespace {

const char Doctype[] = "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01 Transitional//EN\">\n";

// A whole document's header and footer that name where they lie.
std::string fixture_header(const std::string &where)
{
  // The header leaves BODY open and only the footer closes it, so the two make a valid document
  // together. The word given as where shows in the title and in the last paragraph, so a page
  // tells which header and which footer the run picked, each on its own.
  return std::string(Doctype) + "<HTML><HEAD><TITLE>" + where + "</TITLE></HEAD><BODY>\n";
}
std::string fixture_footer(const std::string &where)
{
  return "<P>" + where + " footer</P>\n</BODY></HTML>\n";
}

class PageFiles : public ::testing::Test {
 protected:
  void SetUp() override
  {
    // The kid number is the port number plus one. Both come from the TempUniverse, and every rig
    // of a test is built from the same stale_.env().
    write_file(stale_.universe + "/Server_status",
               "SERVER_HOSTNAME:\tlocalhost\nSERVER_HOST_IP:\t127.0.0.1\nQUARN_PORT_NUMBER:\t" +
                   std::to_string(stale_.port()) + "\nQUARN_KID_NUMBER:\t" + std::to_string(stale_.port() + 1) + "\n");
  }
  // The rules of a case, named after it, in the rig's documents.
  std::string rules(const WebRig &rig, const std::string &name, const std::string &lines)
  {
    write_file(rig.docs() + "/" + name + ".rules", "UNIVERSE\t" + stale_.universe + "\n" + lines);
    return "Zrules=" + name + ".rules";
  }
  // The message itself ends in a line end, which therefore stands before the closing H2 tag. Every
  // page that gets its frame holds this block between header and footer.
  std::string block() const
  {
    return "<H2>Error: Database server is not running for " + stale_.universe + "\n</H2>\n";
  }
  TempUniverse stale_;
};

TEST_F(PageFiles, WhichFileFramesThePage)
{
  // Three documents directories over one universe: rig keeps the whole default/ directory, generic
  // keeps only header.html and footer.html of the error page's candidates, and bare loses default/
  // altogether.
  WebRig rig{stale_.env()};
  WebRig generic{stale_.env()};
  WebRig bare{stale_.env()};
  const std::string docs = rig.docs();
  // This directory lies outside the documents, so the first case can only pass when the absolute
  // path of the rule is opened as it stands.
  TempDir outside("qnframe");

  write_file(outside.file("abs_header.html"), fixture_header("as given"));
  write_file(outside.file("abs_footer.html"), fixture_footer("as given"));
  write_file(docs + "/mine/err_header.html", fixture_header("documents"));
  write_file(docs + "/mine/err_footer.html", fixture_footer("documents"));
  // Style s1 has only the error page's own file names and s2 only the generic ones, so each step
  // of the search is seen alone. Style s3 gets no directory, and its case must fall through to
  // default/.
  write_file(docs + "/style_s1/default/issues_error_header.html", fixture_header("style own"));
  write_file(docs + "/style_s1/default/issues_error_footer.html", fixture_footer("style own"));
  write_file(docs + "/style_s2/default/header.html", fixture_header("style generic"));
  write_file(docs + "/style_s2/default/footer.html", fixture_footer("style generic"));
  write_file(docs + "/frame.html", fixture_header("every page"));
  write_file(docs + "/end.html", fixture_footer("every page"));
  // default/ of the second rig holds the generic pair alone.
  std::filesystem::remove(generic.docs() + "/default/issues_error_header.html");
  std::filesystem::remove(generic.docs() + "/default/issues_error_footer.html");
  std::filesystem::remove_all(bare.docs() + "/default");

  const std::string shipped = shipped_error_page(block());
  const std::string shipped_generic =
      shipped_page_file("header.html") + block() + shipped_page_file("footer.html");
  auto framed = [&](const std::string &where) { return fixture_header(where) + block() + fixture_footer(where); };
  // Building the table also writes the rules files, through the calls of rules(). A framed page
  // ends the run with 0 although it reports an error; 255 is for the two cases on bare, where the
  // failed search for the header ends the run before the database error is written.
  struct Case {
    const char *name;
    const WebRig *rig;
    std::string query;
    std::string page;
    int status;
  } cases[] = {
      {"the path as given", &rig,
       rules(rig, "abs", "ERROR_HEADER\t" + outside.file("abs_header.html") + "\nERROR_FOOTER\t" +
                             outside.file("abs_footer.html") + "\n"),
       framed("as given"), 0},
      {"the path in the documents directory", &rig,
       rules(rig, "docs", "ERROR_HEADER\tmine/err_header.html\nERROR_FOOTER\tmine/err_footer.html\n"),
       framed("documents"), 0},
      {"the style's own name", &rig, rules(rig, "s1", "STYLE\ts1\n"), framed("style own"), 0},
      {"the style's generic name", &rig, rules(rig, "s2", "STYLE\ts2\n"), framed("style generic"), 0},
      {"a style without files: default/", &rig, rules(rig, "s3", "STYLE\ts3\n"), shipped, 0},
      {"default/, own name", &rig, rules(rig, "plain", ""), shipped, 0},
      {"the HEADER and FOOTER rules", &rig, rules(rig, "every", "HEADER\tframe.html\nFOOTER\tend.html\n"),
       framed("every page"), 0},
      {"default/, generic name", &generic, rules(generic, "plain", ""), shipped_generic, 0},
      {"none", &bare, rules(bare, "plain", ""),
       "<H2>Error: pull_in header/footer file\n</H2>\n"
       "Could not find file <B>./default/issues_error_header.html</B> (default issues_error_header.html)\n"
       "AND no STYLE was defined in the rules file.\n",
       255},
      {"none, with a style", &bare, rules(bare, "blue", "STYLE\tblue\n"),
       "<H2>Error: pull_in header/footer file\n</H2>\n"
       "Could not find file <B>./style_blue/default/issues_error_header.html</B> (default "
       "issues_error_header.html)\nwith STYLE blue.\n",
       255},
  };
  // Each query is turned into a run by the rig of its case, since that rig holds the rules file
  // and the page files. The runs are then started together through rig, and the results are
  // matched to the cases by index.
  std::vector<CgiRun> runs;
  for (const Case &c : cases)
    runs.push_back(c.rig->cgi_get(c.query));
  std::vector<CgiResult> got = rig.run_cgi_all(runs);
  for (size_t i = 0; i < got.size(); i++) {
    const Case &c = cases[i];
    SCOPED_TRACE(c.name);
    // The header lines are the same for all cases, the two that end with 255 included.
    EXPECT_EQ(got[i].headers, Vk_header_block);
    EXPECT_EQ(got[i].page, c.page);
    EXPECT_EQ(got[i].status, c.status);
    EXPECT_EQ(html_lint(got[i].page), "");
  }
}

TEST_F(PageFiles, ErrorsAndDebugLinesOfARun)
{
  WebRig rig{stale_.env()};
  const std::string docs = rig.docs();
  // With only the generic names present, the debug lines of the second case show the full path of
  // the file that was taken, next to the own name that was asked for.
  write_file(docs + "/style_s2/default/header.html", fixture_header("style generic"));
  write_file(docs + "/style_s2/default/footer.html", fixture_footer("style generic"));
  // The line number is 2 because rules() puts the UNIVERSE line first. Unlike block(), this
  // message has no line end before its closing tag.
  const std::string unknown = "<H2>Error: Unrecognized rule at line 2 in file unknown.rules</H2>\n";
  // In the first case the report comes up before there is a page, yet it is expected after the
  // header and before the database error. In the second, the debug lines for the header stand
  // before the DOCTYPE, and those for the footer follow the block.
  struct Case {
    const char *name;
    std::string query;
    std::string page;
  } cases[] = {
      {"a report while the rules are read waits for the page's header: one document",
       rules(rig, "unknown", "NO_SUCH\tx\n"), shipped_error_page(unknown + block())},
      {"debug lines are comments and begin no page",
       rules(rig, "debug", "VK_DEBUG\tYES\nSTYLE\ts2\n"),
       "<!-- pull_in[./style_s2/default/issues_error_header.html, issues_error_header.html] -->\n"
       "<!--     try: " + docs + "/style_s2/default/header.html -->\n" +
           fixture_header("style generic") + block() +
           "<!-- pull_in[./style_s2/default/issues_error_footer.html, issues_error_footer.html] -->\n"
           "<!--     try: " + docs + "/style_s2/default/footer.html -->\n" + fixture_footer("style generic")},
  };
  std::vector<CgiRun> runs;
  for (const Case &c : cases)
    runs.push_back(rig.cgi_get(c.query));
  std::vector<CgiResult> got = rig.run_cgi_all(runs);
  for (size_t i = 0; i < got.size(); i++) {
    SCOPED_TRACE(cases[i].name);
    EXPECT_EQ(got[i].headers, Vk_header_block);
    EXPECT_EQ(got[i].page, cases[i].page);
    EXPECT_EQ(got[i].status, 0);
    EXPECT_EQ(html_lint(got[i].page), "");
  }
}

} // namespace
