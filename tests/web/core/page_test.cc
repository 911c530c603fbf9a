// The page unit in-process: page tags, page files with long lines and odd
// bytes, escaping, links and hidden fields, error pages and their framing,
// notice pages, debug lines, body-template lines and attribute values. Each
// page is written by a child process of its own, so that every page starts
// empty, and runs that end (exit) end only the child. Whole pages framed by
// the shipped documents tree are checked with xmllint.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "cgi_output.h"
#include "cgi_request.h"
#include "page.h"
#include "page_body.h"
#include "page_links.h"
#include "qn_dirs.h"
#include "qn_exit_codes.h"
#include "qn_time.h"
#include "report_writer.h"
#include "rules.h"
#include "vk_startup.h"
#include "web_rig.h"

using namespace qntest;

namespace {

// The status stays -1 unless the child ended by itself, so a child killed by a signal matches
// neither the 0 nor the 255 that the tests expect.
struct PageRun {
  std::string page;
  int status = -1;
};

size_t count(const std::string &text, const std::string &what)
{
  // The search moves on by one character, not by the length of the match, so overlapping matches
  // count: "---" holds "--" twice. The debug test relies on this to notice a run of dashes that
  // was not split.
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
    n++;
  return n;
}

// An attribute value as a browser reads it.
std::string unescape(std::string text)
{
  // The ampersand must come last. The text "&amp;lt;" stands for "&lt;"; were "&amp;" replaced
  // first, the result would be taken for an entity again and end up as "<".
  for (const auto &[entity, ch] : std::vector<std::pair<std::string, std::string>>{
           {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&#39;", "'"}, {"&amp;", "&"}})
    text = rpt_strrep(text, entity, ch);
  return text;
}

// This has the same form as the TODAY tag. The string from qn_fmt_time belongs to the caller, so
// it is copied and freed here.
std::string date_text(time_t t)
{
  char *d = qn_fmt_time(t, "%m/%d/%Y");
  std::string s = d;
  free(d);
  return s;
}

// A documents directory with the shipped tree, a universe directory, and
// the request's fields.
class Page : public ::testing::Test {
 protected:
  void SetUp() override
  {
    // The directories and the environment have to be in place before cgiReadEnvironment reads the
    // variables. Page_tags is a global of the process, so it is cleared here; otherwise the user
    // set by one test would show in the pages of the next.
    install_docs(docs());
    make_dirs(universe() + "/Vantik");
    setenv("DOCUMENT_ROOT", dir_.path().c_str(), 1);
    setenv("SCRIPT_NAME", "/cgi-bin/IssueVantik", 1);
    cgiInitHexValues();
    cgiReadEnvironment();
    Page_tags = {};
  }
  void TearDown() override { cgiFreeFields(); }
  std::string docs() const { return dir_.path() + "/Quarn_vk_lib"; }
  std::string universe() const { return dir_.path() + "/universe"; }

  // Reads the rules (with the universe's line first) and the request.
  void rules(const std::string &text, const std::string &query = "")
  {
    write_file(docs() + "/rules", "UNIVERSE\t" + universe() + "\n" + text);
    cgiFreeFields();
    ASSERT_EQ(cgiSplitFields(query.data(), query.size()), CGI_PARSE_OK);
    read_z_fields();
    ASSERT_EQ(get_rules(), 0);
    ASSERT_EQ(settle_up(), 0);
  }
  // The page the body writes in a child process, and how the child ended.
  PageRun write_page(const std::function<void()> &body)
  {
    // Each page gets a file of its own number, so a second page of a test cannot be mixed up with
    // the first.
    const std::string out = dir_.file("page." + std::to_string(++pages_));
    // Whatever the parent still holds in its stdio buffers would be copied by fork and written a
    // second time when the child flushes, so the buffers are emptied first.
    fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
      // Only the child opens cgiOutput. What the body changes in globals stays in the child too,
      // so each body starts from the state that rules() and the test left in the parent.
      cgiOutput = fopen(out.c_str(), "w");
      body();
      fflush(cgiOutput);
      // A body that returns leaves through _exit, which skips the exit handlers and static
      // destructors copied from the test program but does not flush stdio either, hence the fflush
      // before it. A body that calls exit never gets here; exit flushes the page for it.
      _exit(0);
    }
    int status = 0;
    // The page is read only after the child has ended, when all of it is in the file.
    waitpid(pid, &status, 0);
    PageRun r;
    r.page = read_file(out);
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
  }
  // What the shipped files frame a page with, tags replaced.
  static std::string shipped(const std::string &name)
  {
    // The text comes from the source tree, not from the copy in docs(), so a test may change its
    // copy. The tags are replaced with the values now in force, so call rules() first. Only lines
    // that end in a line end are taken; the shipped files must therefore end in one.
    std::string text = read_file(source_dir() + "/web/docs/Quarn_vk_lib/default/" + name);
    std::string out;
    size_t at = 0;
    for (size_t nl = text.find('\n'); nl != std::string::npos; at = nl + 1, nl = text.find('\n', at)) {
      std::string line = text.substr(at, nl + 1 - at);
      replace_page_tags(line);
      out += line;
    }
    return out;
  }
  TempDir dir_{"qnpage"};
  int pages_ = 0;
};

// ---------------------------------------------------------------- tags

TEST_F(Page, TagsOfPageFiles)
{
  // HELLO is defined before NEST because the content of a META rule has its tags replaced when its
  // line is read.
  rules("GROUP\tBugs\nSTYLE\tblue\nFONT\t<FONT SIZE=2>\nMETA\tHELLO\tworld\n"
        "META\tNEST\t<<HELLO>>, <<QUARN_USER>> and <<GONE>>\n");
  // The user is set only after the rules were read, so NEST was built with an empty one: "world, "
  // and " and " meet with two blanks between them. The QUARN_USER case, replaced later, does see
  // the name.
  Page_tags.user = "<b>ob's";
  const time_t before = time(nullptr);
  // A name without a value turns into a META element that shows the name, escaped, with the
  // content "Undefined". A QUARN_ATTR_VALUE_ tag stays as it is, because put_body_line fills it
  // later. Without a closing ">>" the rest of the line is left untouched, even after a tag that
  // was replaced.
  struct Case {
    const char *name;
    std::string line;
    std::string want;
  } cases[] = {
      {"the user, escaped", "<<QUARN_USER>>", "&lt;b&gt;ob&#39;s"},
      {"universe and group", "<<QUARN_UNIVERSE>>|<<QUARN_ISSUE_GROUP>>", universe() + "|++ISSUES++.Bugs"},
      {"style", "<<STYLE_DIR>>/<<STYLE>>", "style_blue/blue"},
      {"font", "<<FONT>>x", "<FONT SIZE=2>x"},
      {"every occurrence", "<<HELLO>> <<HELLO>>!", "world world!"},
      {"a META rule's tag", "<<HELLO>>", "world"},
      {"no META rule", "<<BYE>>", "<META NAME=\"BYE\" CONTENT=\"Undefined\">"},
      {"tags in a META content were replaced as the rules were read", "<<NEST>>",
       "world,  and <META NAME=\"GONE\" CONTENT=\"Undefined\">"},
      {"kept for the body", "<<QUARN_ATTR_VALUE_Title>>", "<<QUARN_ATTR_VALUE_Title>>"},
      {"no end", "a <<HELLO", "a <<HELLO"},
      {"no end after a tag", "<<HELLO>> <<open\n", "world <<open\n"},
      {"a name is escaped", "<<a\"b>>", "<META NAME=\"a&quot;b\" CONTENT=\"Undefined\">"},
      {"an empty name", "<<>>", "<META NAME=\"\" CONTENT=\"Undefined\">"},
      {"no tag at all", "plain < text >> here", "plain < text >> here"},
  };
  for (const Case &c : cases) {
    std::string line = c.line;
    replace_page_tags(line);
    EXPECT_EQ(line, c.want) << c.name;
  }
  // The day may change between the two readings of the clock, so the date of either is accepted.
  std::string today = "<<TODAY>>";
  replace_page_tags(today);
  EXPECT_TRUE(today == date_text(before) || today == date_text(time(nullptr))) << today;

  // Unset STYLE and FONT.
  rules("");
  // The second call of rules() must not keep anything of the first: STYLE is empty again, FONT
  // falls back to a plain <FONT>, and the group is ++ISSUES++ without the ".Bugs".
  std::string line = "[<<STYLE_DIR>>][<<STYLE>>][<<FONT>>][<<QUARN_ISSUE_GROUP>>]";
  replace_page_tags(line);
  EXPECT_EQ(line, "[][][<FONT>][++ISSUES++]");
}

TEST_F(Page, TagsOfRulesLinesUseWhatEarlierLinesSet)
{
  // HEADER and SITE use what the lines above them set, and DEFAULT_USER goes through SITE to the
  // universe. BODY names LATER one line too early and keeps the "Undefined" element, although the
  // META rule follows.
  rules("STYLE\tblue\nMETA\tSITE\tat <<QUARN_UNIVERSE>>\nHEADER\t<<STYLE_DIR>>/frame.html\n"
        "DEFAULT_USER\t<<SITE>>\nBODY\t<<LATER>>\nMETA\tLATER\tx\n");
  EXPECT_STREQ(R_header, "style_blue/frame.html");
  EXPECT_EQ(std::string(R_default_user), "at " + universe());
  EXPECT_STREQ(R_body, "<META NAME=\"LATER\" CONTENT=\"Undefined\">");
}

TEST_F(Page, PageFileLinesAreWrittenWholeWithTheirTags)
{
  rules("META\tHELLO\t" + std::string(100, 'w') + "\n");
  const std::string w(100, 'w');
  // Grows from 180 to 2,000 characters.
  std::string grown, grown_want;
  for (int i = 0; i < 20; i++) {
    grown += "<<HELLO>>";
    grown_want += w;
  }
  // 5,000 characters with tags across the reader's old 1,023-character
  // pieces and its blocks.
  std::string wide, wide_want;
  for (size_t at : {1018u, 1020u, 1022u, 4090u, 4094u}) {
    // A tag is put at its position, or straight after the last one if that already reaches
    // further. The first covers 1018 to 1026, so those for 1020 and 1022 follow without padding at
    // 1027 and 1036. The next gets 3,045 letters of padding and covers 4090 to 4098, and the last
    // starts at 4099.
    const size_t pad = at > wide.size() ? at - wide.size() : 0;
    wide += std::string(pad, 'a') + "<<HELLO>>";
    wide_want += std::string(pad, 'a') + w;
  }
  // The expected line is filled up first because both lines need the size wide has now, 4,108
  // characters, which gives 892 letters each. With the two lines swapped, the expected text would
  // get none.
  wide_want += std::string(5000 - wide.size(), 'b');
  wide += std::string(5000 - wide.size(), 'b');
  // 200,000 characters, a tag every 997.
  std::string huge, huge_want;
  while (huge.size() < 200000) {
    // 988 letters and the 9 characters of the tag make 997. The loop stops after 201 rounds, at
    // 200,397 characters.
    huge += std::string(988, 'h') + "<<HELLO>>";
    huge_want += std::string(988, 'h') + w;
  }
  // The NUL byte is added as a std::string, since a literal with a NUL inside would be cut off
  // there. One of them splits the tag HELLO in two; with the byte left out, the tag is whole again
  // and must be replaced.
  const std::string nul(1, '\0');
  const std::string file = grown + "\n" + wide + "\n" + "x<<HEL" + nul + "LO>>y" + nul + "z\n" + "open <<HELLO\n" +
                           huge + "\n" + "last <<HELLO>>";
  write_file(docs() + "/long_header.html", file);
  PageRun r = write_page([] { pull_in("long_header.html", "issues_main_header.html"); });
  EXPECT_EQ(r.status, 0);
  std::vector<std::string> lines;
  // A last line without a line end is kept as well. It matters here, because the file ends in
  // "last <<HELLO>>" and the tag in that rest must be replaced too.
  for (size_t at = 0, nl; at < r.page.size(); at = nl + 1) {
    nl = r.page.find('\n', at);
    if (nl == std::string::npos)
      nl = r.page.size();
    lines.push_back(r.page.substr(at, nl - at));
  }
  ASSERT_EQ(lines.size(), 6u);
  EXPECT_EQ(lines[0], grown_want);
  EXPECT_EQ(lines[1], wide_want);
  EXPECT_EQ(lines[2], "x" + w + "yz") << "NUL bytes are left out";
  EXPECT_EQ(lines[3], "open <<HELLO");
  EXPECT_EQ(lines[4], huge_want);
  EXPECT_EQ(lines[5], "last " + w);
}

// ---------------------------------------------------------------- escaping

TEST_F(Page, Escaping)
{
  EXPECT_EQ(html_escape("<b>&\"x\"'"), "&lt;b&gt;&amp;&quot;x&quot;&#39;");
  // A null text becomes one blank in HTML, while js_escape turns null into an empty string.
  EXPECT_EQ(html_escape(static_cast<const char *>(nullptr)), " ");
  EXPECT_EQ(html_escape(""), "");
  EXPECT_EQ(html_escape("\xe9t\xe9\t\n"), "\xe9t\xe9\t\n") << "other bytes stay";
  // Only the "<" of the closing tag is changed, to \x3C. That is enough to keep a browser from
  // ending the script element inside the string, and the script still reads the same character.
  EXPECT_EQ(js_escape("a\"b\\c'd\ne\rf</script>"), "a\\\"b\\\\c\\'d\\ne\\rf\\x3C/script>");
  EXPECT_EQ(js_escape(nullptr), "");
}

// Every byte through both appenders, after what the page already holds: the
// five HTML entities and nothing else for a text, and for a script string
// in an attribute the HTML escape of its script escape.
TEST_F(Page, AppendedEscapesOfEveryByte)
{
  const std::map<char, std::string> entities = {
      {'&', "&amp;"}, {'<', "&lt;"}, {'>', "&gt;"}, {'"', "&quot;"}, {'\'', "&#39;"}};
  std::string every, want;
  // Byte 0 is left out because both appenders take C strings, which end there.
  for (int b = 1; b < 256; b++) {
    const char c = static_cast<char>(b);
    every += c;
    const auto entity = entities.find(c);
    want += entity != entities.end() ? entity->second : std::string(1, c);
  }
  // The text already in out shows that the appenders add to it and do not start over.
  std::string out = "so far ";
  html_escape_append(out, every.c_str());
  EXPECT_EQ(out, "so far " + want);
  out = "so far ";
  js_escape_in_html_append(out, every.c_str());
  // The order is script first, HTML second, since a browser undoes them the other way round: a
  // double quote becomes \" and then \&quot;.
  EXPECT_EQ(out, "so far " + html_escape(js_escape(every.c_str())));
  out = "so far ";
  js_escape_in_html_append(out, nullptr);
  EXPECT_EQ(out, "so far ");
}

// ---------------------------------------------------------------- links

const char Links_query[] = "Zcmd=list&Zcn=20&Zdays=YES&Zf=a%20b%26c&Zid=ann*%3D*%3D3&Zpw=pw";

TEST_F(Page, QueryStrings)
{
  // Zf comes before Zdays although the request had them the other way round, so the order is that
  // of the fields and not of the request. The blank and the ampersand in Zf are encoded again, or
  // the "&" would begin a new field.
  rules("", Links_query);
  EXPECT_STREQ(z_query_string(), "?Zcmd=list&Zcn=20&Zf=a%20b%26c&Zdays=YES")
      << "in the fields' order, without Zid and Zpw";
  rules("", "Zcmd=list&Zcn=20&Zdays=YES");
  EXPECT_STREQ(z_query_string(), "?Zcmd=list&Zcn=20&Zdays=YES");
  // The value is decoded on reading and encoded anew: %7E comes back as a plain "~", as do "-",
  // "." and "_", while "/", "?", "%" and "+" are encoded.
  rules("", "Zs=%7E-._%2F%3F%25%2B");
  EXPECT_STREQ(z_query_string(), "?Zs=~-._%2F%3F%25%2B");
  // With no field left to carry, there is not even a question mark.
  rules("", "Zid=x");
  EXPECT_STREQ(z_query_string(), "");
}

TEST_F(Page, LinksInTheEnhancedMode)
{
  rules("MODE\tEnhanced\n", Links_query);
  // The last argument is the command of the link alone. The page_printf after the first link shows
  // that Zcmd still is "list", although that link carries fs_form.
  PageRun r = write_page([] {
    put_image_link("/glyphs/x.gif", "Go <now>", "WIDTH=16", "Filter \"it\" it's", "fs_form");
    page_printf("|%s|", Zcmd);
    put_image_link("glyphs/y.gif", nullptr, nullptr, nullptr, "list");
    page_puts("|");
    put_text_link("Next <5>", "Next", "list");
  });
  // Both %s marks below are filled in by the lambdas: here with the status text as the page holds
  // it, in the query with the command of the link.
  const std::string status_attrs = "\n    TARGET=\"_top\"\n"
                                   "    ONMOUSEOVER=\"window.status='%s';return true\"\n"
                                   "    ONMOUSEOUT=\"window.status='';return true\"";
  auto status = [&](const std::string &text) {
    std::string s = status_attrs;
    return s.replace(s.find("%s"), 2, text);
  };
  // This is the query of z_query_string with "&amp;" between the fields, as an attribute value
  // needs it.
  const std::string query = "?Zcmd=%s&amp;Zcn=20&amp;Zf=a%20b%26c&amp;Zdays=YES";
  auto href = [&](const std::string &cmd) {
    std::string q = query;
    return "/cgi-bin/IssueVantik" + q.replace(q.find("%s"), 2, cmd);
  };
  // The two images show that a path with and without its leading slash leads to the same documents
  // directory. A null ALT text leaves the attribute out, and a null status text still gives both
  // mouse handlers, with an empty string. The quotes of the first status text are escaped for the
  // script and then for the attribute.
  EXPECT_EQ(r.page, "<A\n HREF=\"" + href("fs_form") + "\"" + status("Filter \\&quot;it\\&quot; it\\&#39;s") +
                        "\n><IMG SRC=\"/Quarn_vk_lib/glyphs/x.gif\" border=0 ALT=\"Go &lt;now&gt;\"  WIDTH=16 ></A>"
                        "|list|"
                        "<A\n HREF=\"" + href("list") + "\"" + status("") +
                        "\n><IMG SRC=\"/Quarn_vk_lib/glyphs/y.gif\" border=0 ></A>|"
                        "<A\n HREF=\"" + href("list") + "\"" + status("Next") + "\n>Next &lt;5&gt;</A>");
}

TEST_F(Page, LinksInTheGenericModeHaveNoStatusTexts)
{
  rules("", "Zcmd=list");
  // Null as the command keeps the Zcmd of the request in the link. The empty ALT text, unlike the
  // null one in the Enhanced mode, writes ALT="", and the status texts given here must not appear.
  PageRun r = write_page([] {
    put_text_link("Begin", "first cluster", "list");
    put_image_link("b.gif", "", "", "first cluster", nullptr);
  });
  EXPECT_EQ(r.page, "<A\n HREF=\"/cgi-bin/IssueVantik?Zcmd=list\"\n>Begin</A>"
                    "<A\n HREF=\"/cgi-bin/IssueVantik?Zcmd=list\"\n><IMG SRC=\"/Quarn_vk_lib/b.gif\" border=0"
                    " ALT=\"\"   ></A>");
}

TEST_F(Page, HiddenFieldsAndTheCancelForm)
{
  rules("", std::string(Links_query) + "&Zs=a%22b%3Cc%3E");
  PageRun r = write_page([] {
    put_hidden_fields();
    page_puts("--\n");
    put_cancel_form();
    page_printf("%s", Zcmd);
  });
  // The hidden fields include Zpw and Zid, which z_query_string leaves out of links. They are held
  // decoded, so Zid shows "=" where the request had %3D, and then escaped for the attribute. The
  // cancel form carries the same set, and its ACTION has no query.
  const std::string fields = "<INPUT TYPE=hidden NAME=\"Zcn\" VALUE=\"20\">\n"
                             "<INPUT TYPE=hidden NAME=\"Zf\" VALUE=\"a b&amp;c\">\n"
                             "<INPUT TYPE=hidden NAME=\"Zs\" VALUE=\"a&quot;b&lt;c&gt;\">\n"
                             "<INPUT TYPE=hidden NAME=\"Zpw\" VALUE=\"pw\">\n"
                             "<INPUT TYPE=hidden NAME=\"Zdays\" VALUE=\"YES\">\n"
                             "<INPUT TYPE=hidden NAME=\"Zid\" VALUE=\"ann*=*=3\">\n";
  EXPECT_EQ(r.page, "<INPUT TYPE=hidden NAME=\"Zcmd\" VALUE=\"list\">\n" + fields + "--\n" +
                        "<FORM METHOD=\"POST\" ACTION=\"/cgi-bin/IssueVantik\">\n"
                        "<INPUT TYPE=hidden NAME=\"Zcmd\" VALUE=\"list\">\n" +
                        fields +
                        "<CENTER>\n<INPUT TYPE=\"Submit\" VALUE=\"Cancel\">\n</CENTER>\n</FORM>\n\nlist");
}

// Command values of every byte but NUL come back from a link and from a
// hidden field as they went out, and the page stays valid HTML.
TEST_F(Page, EveryByteOfACommandComesBack)
{
  const std::string query_hex = "0123456789ABCDEF";
  // The bytes go in groups of 19, which makes 14 requests: 1 to 19, 20 to 38, and so on to 248 to
  // 255.
  for (int first = 1; first < 256; first += 19) {
    std::string value, query = "Zcmd=";
    for (int b = first; b < first + 19 && b < 256; b++) {
      // Carriage return and line feed are sent like the others but are not expected back, since
      // read_z_fields drops them. Both fall into the first group, whose value is thus 17 bytes
      // long.
      if (b != '\r' && b != '\n')
        value += static_cast<char>(b);
      query += std::string("%") + query_hex[b >> 4] + query_hex[b & 15];
    }
    SCOPED_TRACE("from byte " + std::to_string(first));
    rules("", query);
    ASSERT_EQ(std::string(Zcmd), value);
    // The link's query decodes to the value.
    const std::string link = z_query_string();
    ASSERT_EQ(link.rfind("?Zcmd=", 0), 0u);
    size_t len = 0;
    // The 6 skipped characters are "?Zcmd=". Zcmd is the only field of the request, so the rest of
    // the link is its value. The decoded text belongs to the caller.
    char *back = cgiDecodeText(link.data() + 6, link.size() - 6, &len);
    EXPECT_EQ(std::string(back, len), value);
    free(back);
    // Nothing but letters, digits, "-._~" and the marks of a query itself may stand in the link,
    // whatever the bytes were.
    EXPECT_EQ(link.find_first_not_of("?=&%ABCDEFZabcdefghijklmnopqrstuvwxyz0123456789-._~GHIJKLMNOPQRSTUVWXY"),
              std::string::npos);
    PageRun r = write_page([] {
      page_header(PAGE_MAIN);
      page_puts("<FORM METHOD=\"POST\" ACTION=\"/x\">\n");
      put_hidden_fields();
      page_puts("</FORM>\n");
      put_text_link("again", "again", nullptr);
      page_footer(PAGE_MAIN);
    });
    EXPECT_EQ(html_lint(r.page), "");
    const std::string start = "<INPUT TYPE=hidden NAME=\"Zcmd\" VALUE=\"";
    size_t at = r.page.find(start);
    ASSERT_NE(at, std::string::npos);
    at += start.size();
    // The first double quote ends the value, because one that belongs to the value is written as
    // &quot;. The entities are then undone as a browser would.
    std::string shown = r.page.substr(at, r.page.find('"', at) - at);
    EXPECT_EQ(unescape(shown), value);
  }
}

// ---------------------------------------------------------------- errors

TEST_F(Page, ErrorPagesAreWholeDocumentsUntilThePageHasBegun)
{
  rules("");
  // rules() has run before this, since shipped() replaces the tags with the values in force.
  const std::string header = shipped("issues_error_header.html");
  const std::string footer = shipped("issues_error_footer.html");
  // The first four start with no page, so each error brings header and footer. The form and info
  // errors end the run with 255 but still write the footer. Once page_header has run, only the
  // block is written, and error_page and page_error let the page go on. A form error then ends the
  // run at once, so that page has no footer.
  struct Case {
    const char *name;
    std::function<void()> body;
    std::string page;
    int status;
  } cases[] = {
      {"an error page", [] { error_page("a <b> & \"c\""); },
       header + "<H2>Error: a &lt;b&gt; &amp; &quot;c&quot;</H2>\n" + footer, 0},
      {"a page error in the Generic mode", [] { page_error("it's <wrong>"); },
       header + "<H2>Error: it&#39;s &lt;wrong&gt;</H2>\n" + footer, 0},
      {"a form error ends the run", [] { form_error_page("Ti<t>le"); },
       header + "<H2>Problems receiving info from form [Ti&lt;t&gt;le]</H2>\n" + footer, 255},
      {"an info error ends the run", [] { info_error_page("I...-<1>"); },
       header + "<H2>Problems getting info on I...-&lt;1&gt;</H2>\n" + footer, 255},
      {"once the page has begun, the block alone",
       [] {
         page_header(PAGE_MAIN);
         page_puts("<P>the list</P>\n");
         error_page("late");
         page_error("later");
         page_footer(PAGE_MAIN);
       },
       shipped("issues_main_header.html") + "<P>the list</P>\n<H2>Error: late</H2>\n<H2>Error: later</H2>\n" +
           shipped("issues_main_footer.html"),
       0},
      {"the form error too",
       [] {
         page_header(PAGE_FORM);
         form_error_page("x");
       },
       shipped("issues_form_header.html") + "<H2>Problems receiving info from form [x]</H2>\n", 255},
  };
  for (const Case &c : cases) {
    PageRun r = write_page(c.body);
    EXPECT_EQ(r.page, c.page) << c.name;
    EXPECT_EQ(r.status, c.status) << c.name;
    // A single <HTML> shows that an error within a page did not bring a second header.
    EXPECT_EQ(count(r.page, "<HTML>"), 1u) << c.name;
    EXPECT_EQ(html_lint(r.page), "") << c.name;
  }
}

TEST_F(Page, PageErrorsInTheEnhancedModeAreAlerts)
{
  rules("MODE\tEnhanced\n");
  // With no page begun, the alert is written alone, without header or footer. The backslash is
  // doubled, the line end becomes \n within the string, and each "<" becomes \x3C.
  PageRun r = write_page([] { page_error("say \"no\"\\\n</script><b>"); });
  EXPECT_EQ(r.page, "<SCRIPT LANGUAGE=\"JavaScript\">\nalert(\"say \\\"no\\\"\\\\\\n\\x3C/script>\\x3Cb>\");\n"
                    "</SCRIPT>\n");
  r = write_page([] {
    page_header(PAGE_MAIN);
    page_error("x");
    page_footer(PAGE_MAIN);
  });
  EXPECT_EQ(html_lint(r.page), "");
}

TEST_F(Page, NoPageFileAnywhere)
{
  std::filesystem::remove_all(docs() + "/default");
  rules("ERROR_HEADER\tmine/<err>.html\n");
  // Nothing can frame the page, so the report about the missing file replaces the error "x", and
  // the run ends with 255. The path of the rule is shown escaped, as it may hold any characters.
  PageRun r = write_page([] { error_page("x"); });
  EXPECT_EQ(r.page, "<H2>Error: pull_in header/footer file\n</H2>\n"
                    "Could not find file <B>mine/&lt;err&gt;.html</B> (default issues_error_header.html)\n"
                    "AND no STYLE was defined in the rules file.\n");
  EXPECT_EQ(r.status, 255);
  EXPECT_EQ(html_lint(r.page), "");
  rules("STYLE\tblue\n");
  // The footer's search ends the run in the same way. Without a rule of its own, the path asked
  // for is built from the style.
  r = write_page([] { page_footer(PAGE_OPTIONS); });
  EXPECT_EQ(r.page, "<H2>Error: pull_in header/footer file\n</H2>\n"
                    "Could not find file <B>./style_blue/default/issues_options_footer.html</B> "
                    "(default issues_options_footer.html)\nwith STYLE blue.\n");
  EXPECT_EQ(r.status, 255);
  // A directory is no page file.
  make_dirs(docs() + "/default/issues_main_header.html");
  // The rule is given with an empty value, so the path in the report is empty too. The search then
  // meets the directory that carries the default file's name and must not take it for a page file.
  rules("MAIN_HEADER\t\n");
  r = write_page([] { page_header(PAGE_MAIN); });
  EXPECT_EQ(r.status, 255);
  EXPECT_NE(r.page.find("Could not find file <B></B> (default issues_main_header.html)"), std::string::npos);
}

// ---------------------------------------------------------------- notices

TEST_F(Page, NoticeErrorPages)
{
  rules("");
  const std::string header = shipped("issues_error_header.html");
  const std::string footer = shipped("issues_error_footer.html");
  const std::string vantik = universe() + "/Vantik";

  // No notice was left, so the heading takes the text of the code from the table and puts the
  // number, 123, behind it.
  PageRun r = write_page([] { notice_error_page("Modify issue", QN_ISSUE_LOCKED); });
  EXPECT_EQ(r.page, header + "<H2>Error: Modify issue - Issue is locked by another user [123]\n</H2>\n" + footer);
  EXPECT_EQ(html_lint(r.page), "");

  // The notice the step left, shown and removed.
  r = write_page([&] {
    // The file's name holds a process id and the code. It is written inside the body because
    // getpid() there is the id of the child, which is the process that looks for it. With a notice
    // present the heading has only the code, and the text follows in PRE, escaped.
    write_file(vantik + "/Quarn_notice." + std::to_string(getpid()) + ".123", "<b>\nthe issue is held\n");
    notice_error_page("Modify <issue>", 123);
  });
  EXPECT_EQ(r.page, header + "<H2>Error: Modify &lt;issue&gt; [123]\n</H2>\n<PRE>\n&lt;b&gt;\nthe issue is held\n"
                             "</PRE>\n" + footer);
  EXPECT_EQ(html_lint(r.page), "");
  EXPECT_FALSE(file_exists(vantik + "/Quarn_notice." + std::to_string(getpid()) + ".123"));

  // A notice of 1 MB, its lines longer than 1,023 characters.
  std::string big, big_shown;
  // Each line has 1,504 bytes, so 700 of them make 1,052,800 bytes, and each grows by 10 through
  // its three entities.
  for (int i = 0; i < 700; i++) {
    big += std::string(1500, 'n') + "<&>\n";
    big_shown += std::string(1500, 'n') + "&lt;&amp;&gt;\n";
  }
  r = write_page([&] {
    write_file(vantik + "/Quarn_notice." + std::to_string(getpid()) + ".255", big);
    notice_error_page("Submit", 255);
  });
  EXPECT_EQ(r.page, header + "<H2>Error: Submit [255]\n</H2>\n<PRE>\n" + big_shown + "</PRE>\n" + footer);
  EXPECT_EQ(count(r.page, "Quarn_notice"), 0u);

  // The texts of the tools' codes.
  struct Code {
    // A code without a text of its own still makes the lookup return 0 and gives the general text.
    // The text of 255 is spelt "Unkown", which tells it apart from that fallback; the comparison
    // is exact, so the spelling counts.
    int code;
    const char *text;
  } codes[] = {
      {101, "Invalid command line"},
      {105, "Unable to open log file."},
      {123, "Issue is locked by another user"},
      {126, "USER not defined"},
      {255, "Unkown error has occurred"},
      {100, "Unknown error has occurred"},
      {127, "Unknown error has occurred"},
      {0, "Unknown error has occurred"},
      {-1, "Unknown error has occurred"},
  };
  for (const Code &c : codes) {
    const char *text = nullptr;
    EXPECT_EQ(html_error_lookup(c.code, &text), 0);
    EXPECT_STREQ(text, c.text) << c.code;
  }
  // The whole range from 101 to 126 must have texts, so a code added there without one fails here.
  for (int code = 101; code <= 126; code++)
    EXPECT_STRNE(qn_exit_code_text(code), "Unknown error has occurred") << code;
}

// ---------------------------------------------------------------- debug

TEST_F(Page, DebugLinesAreCommentsThatHoldNoPassword)
{
  rules("VK_DEBUG\tYES\n", "userid=ann&password=s3cret1&new_password=s3cret2&ver_password=s3cret3&"
                           "mod_password=s3cret4&note=a--%3Eb%3C%21--c---d-");
  // The debug lines come out before any header. The error page must nevertheless get its frame, so
  // they may not count as a begun page.
  PageRun r = write_page([] {
    vk_debug("before the page");
    error_page("a page that still gets its frame");
  });
  EXPECT_EQ(r.page.rfind("<!-- before the page -->\n<!-- pull_in[", 0), 0u) << r.page;
  EXPECT_NE(r.page.find("<!DOCTYPE"), std::string::npos) << "debug lines do not begin the page";

  r = write_page([] {
    page_header(PAGE_LOGIN);
    // The result and whether a text was set are printed, never the text. A field that is not there
    // gives 4 and leaves the pointer null, which free accepts; the other texts belong to the
    // caller.
    for (const char *name : {"userid", "password", "new_password", "ver_password", "mod_password", "note", "gone"}) {
      char *text = nullptr;
      int result = get_form_field(name, &text);
      page_printf("<P>%s %d %s</P>\n", name, result, text != nullptr ? "set" : "null");
      free(text);
    }
    page_footer(PAGE_LOGIN);
  });
  EXPECT_EQ(r.page.find("s3cret"), std::string::npos);
  EXPECT_NE(r.page.find("<!-- field userid: [ann] [4] [0] -->\n"), std::string::npos);
  // The value is "a-->b<!--c---d-", and a blank is put between neighbouring dashes so that the
  // comment cannot end early. The number in brackets is the size before that, with the closing
  // NUL: 15 characters give 16, as "ann" gives 4.
  EXPECT_NE(r.page.find("<!-- field note: [a- ->b<!- -c- - -d-] [16] [0] -->\n"), std::string::npos) << r.page;
  // Only the debug line is withheld for a password field; the caller still gets the value.
  EXPECT_NE(r.page.find("<P>password 0 set</P>"), std::string::npos);
  EXPECT_NE(r.page.find("<P>gone 4 null</P>"), std::string::npos);
  EXPECT_EQ(r.page.find("field gone"), std::string::npos);
  // Every comment ends where it should: "--" only in its brackets.
  EXPECT_EQ(count(r.page, "--"), count(r.page, "<!--") + count(r.page, "-->"));
  EXPECT_EQ(html_lint(r.page), "");

  rules("VK_DEBUG\tno\n");
  r = write_page([] { vk_debug("hidden"); });
  EXPECT_EQ(r.page, "");
}

// ---------------------------------------------------------------- cells

TEST_F(Page, CellsCloseTheirFont)
{
  // The end tags close what the FONT rule opened, in reverse order, and BR gets none since it has
  // no end tag. In the Generic mode both ends are empty even when there is a FONT rule.
  struct Case {
    const char *name;
    std::string rules;
    std::string value_end, label_end;
  } cases[] = {
      {"a FONT rule", "MODE\tEnhanced\nFONT\t<FONT COLOR=\"red\">\n", "</FONT></TD>", "</FONT></TH>"},
      {"nested", "MODE\tEnhanced\nFONT\t<font size=2><B><BR>\n", "</B></FONT></TD>", "</B></FONT></TH>"},
      {"no FONT rule", "MODE\tEnhanced\n", "</TD>", "</TH>"},
      {"the Generic mode", "FONT\t<FONT SIZE=2>\n", "", ""},
  };
  for (const Case &c : cases) {
    rules(c.rules);
    EXPECT_EQ(Value_cell_end, c.value_end) << c.name;
    EXPECT_EQ(Label_cell_end, c.label_end) << c.name;
    // The wide label cell shares Label_cell_end with the plain one, so both must open the same
    // tags.
    PageRun r = write_page([] {
      page_header(PAGE_FORM);
      page_printf("<TABLE>\n<TR>%sTitle:%s%sA title%s</TR>\n<TR>%sWide%s</TR>\n</TABLE>\n", Label_cell.c_str(),
                  Label_cell_end.c_str(), Value_cell.c_str(), Value_cell_end.c_str(), Wide_label_cell.c_str(),
                  Label_cell_end.c_str());
      page_footer(PAGE_FORM);
    });
    EXPECT_EQ(html_lint(r.page), "") << c.name;
  }
}

// ---------------------------------------------------------------- body

// A group's attributes and an issue of it, made here.
class Body : public Page {
 protected:
  void SetUp() override
  {
    // The base class makes the universe directory, which has to exist, with the variables below
    // set, before qn_dir_prep runs. The group is chosen after that.
    Page::SetUp();
    setenv("QUARN_UNIVERSE_DIR", universe().c_str(), 1);
    setenv("QUARN_HOME", dir_.path().c_str(), 1);
    setenv("QUARN_LICENSE_DIR", dir_.path().c_str(), 1);
    ASSERT_EQ(qn_dir_prep(), 0);
    ASSERT_EQ(qn_set_group("++ISSUES++"), 0);
    // The order of these calls fixes the index of each attribute, from 0 for Title to 9 for
    // Approval. The entries of values_ below go by the same index, so a new attribute in between
    // shifts them all.
    add(TEXT_FIELD, "Title");
    add(ONE_OF_MANY, "Severity", {"Low", "High", "<Crit>"});
    add(X_OF_MANY, "Platforms", {"Linux", "BSD", "Mac"});
    add(ONE_OF_MANY_LIST, "Area", {"Core", "Web"});
    add(CHECK_BOX, "Urgent");
    add(STATE, "State", {"Open", "Fixed", "Closed"});
    add(LABEL, "Note");
    add(TIME_STAMP, "Due");
    add(TEXT_PANE, "TEXT1");
    add(STATE_TEXT, "Approval");
    // The array ends in a null pointer, which Attr_count leaves out: 11 entries, count 10.
    // Attr_descs points into the vector, so nothing may be added afterwards, as the vector could
    // move.
    descs_.push_back(nullptr);
    Attr_descs = descs_.data();
    Attr_count = static_cast<int>(descs_.size()) - 1;
    label_.value = const_cast<char *>("<I>read me</I>");
    time_.fmt = const_cast<char *>("%Y-%m-%d");
    time_.inc = 7;

    item_.filename = const_cast<char *>("I...-..1");
    // The state shown is the choice at num_states minus one: 2 gives "Fixed", and 1 gives "Open"
    // further below.
    item_.num_states = 2;
    // Entries that are not set below are zero. The item keeps a pointer to this storage, so the
    // vector must keep its size from here on.
    values_.resize(Attr_count);
    values_[0].text_string = const_cast<char *>("a <b> & c");
    values_[1].oom_index = 2;
    values_[2].xom_selected = platforms_;
    values_[3].oom_index = 1;
    values_[4].checked = 1;
    values_[7].time_stamp = 1700000000;
    item_.attr_val = values_.data();
  }
  void TearDown() override
  {
    // The globals point into this object's vector, so they are reset before it goes away.
    Attr_descs = nullptr;
    Attr_count = 0;
    Page::TearDown();
  }
  void add(attr_type_t type, const char *label, std::vector<const char *> choices = {})
  {
    auto d = std::make_unique<attr_desc_t>();
    d->type = type;
    d->label = const_cast<char *>(label);
    if (!choices.empty()) {
      // The descriptors hold plain pointers to the list and its strings. Both are allocated on
      // their own and kept in unique_ptrs, so their addresses stay the same when the outer vectors
      // grow.
      auto l = std::make_unique<list_attr_desc_t>();
      auto strings = std::make_unique<std::vector<char *>>();
      for (const char *c : choices)
        strings->push_back(const_cast<char *>(c));
      l->num_choices = static_cast<int>(choices.size());
      l->choice_string = strings->data();
      d->l_info = l.get();
      lists_.push_back(std::move(l));
      strings_.push_back(std::move(strings));
    }
    if (type == LABEL)
      d->lbl_info = &label_;
    if (type == TIME_STAMP)
      d->time_info = &time_;
    descs_.push_back(d.get());
    owned_.push_back(std::move(d));
  }
  std::string value_of(const char *label, file_summary_t *item)
  {
    // The value is written by a child, which works on its own copy of the item, so changes made
    // there do not reach the test.
    attribute_rule_t entry{label, ""};
    return write_page([&] { put_attr_value(entry, item); }).page;
  }

  std::vector<std::unique_ptr<attr_desc_t>> owned_;
  std::vector<std::unique_ptr<list_attr_desc_t>> lists_;
  std::vector<std::unique_ptr<std::vector<char *>>> strings_;
  std::vector<attr_desc_t *> descs_;
  label_attr_desc_t label_{};
  time_attr_desc_t time_{};
  qn_boolean_t platforms_[3] = {1, 0, 1};
  std::vector<attr_val_t> values_;
  file_summary_t item_{};
};

TEST_F(Body, AttributeValues)
{
  rules("");
  char *due = qn_fmt_time(1700000000, "%Y-%m-%d");
  // The text of a LABEL attribute is the one value that passes as HTML; titles, choices and
  // unknown names are escaped. The set flags 1, 0, 1 of Platforms give "Linux,Mac".
  struct Case {
    const char *label;
    std::string want;
  } cases[] = {
      {"Title", "a &lt;b&gt; &amp; c"},
      {"Severity", "&lt;Crit&gt;"},
      {"Platforms", "Linux,Mac"},
      {"Area", "Web"},
      {"Urgent", "YES"},
      {"State", "Fixed"},
      {"Note", "<I>read me</I>"},
      {"Due", due},
      {"TEXT1", ""},
      {"Approval", ""},
      {"~ALL~", ""},
      {"Nope", "Nope Not found"},
      {"<x>", "&lt;x&gt; Not found"},
  };
  // The table has copied the date into a std::string, so it can be freed before the loop.
  free(due);
  for (const Case &c : cases)
    EXPECT_EQ(value_of(c.label, &item_), c.want) << c.label;

  // Values out of range, unset, and a new issue.
  values_[1].oom_index = 7;
  // Besides the index 7, which is past the three choices, an unchecked box gives "NO" and a time
  // of 0 gives nothing, not a date in 1970.
  values_[4].checked = 0;
  values_[7].time_stamp = 0;
  EXPECT_EQ(value_of("Severity", &item_), "");
  EXPECT_EQ(value_of("Urgent", &item_), "NO");
  EXPECT_EQ(value_of("Due", &item_), "");
  // With preload set, the Due date of a new issue is today plus inc, here 7 days. The clock is
  // read before and after, so that a change of day in between does no harm.
  item_.filename = const_cast<char *>("NADA");
  item_.num_states = 1;
  time_.preload = 1;
  const time_t before = time(nullptr);
  const std::string week = value_of("Due", &item_);
  auto ahead = [&](time_t t) {
    char *d = qn_fmt_time(t + 7 * 86400, "%Y-%m-%d");
    std::string s = d;
    free(d);
    return s;
  };
  EXPECT_TRUE(week == ahead(before) || week == ahead(time(nullptr))) << week;
  EXPECT_EQ(value_of("State", &item_), "Open");
}

TEST_F(Body, TextPanesAreReflowedAndEscaped)
{
  rules("");
  const std::string words = "one two three four five six seven eight nine ten eleven twelve thirteen fourteen <x>";
  // The pane's file is the issue's file name with ".1" for TEXT1, in the latest directory. Its
  // second line has 84 characters and is broken after "fourteen", at 80; the short first line is
  // not joined with it.
  write_file(std::string(qn_latest_dir()) + "/I...-..1.1", "a <b> & \"c\"\n" + words + "\n");
  EXPECT_EQ(value_of("~TEXT1~", &item_),
            "a &lt;b&gt; &amp; &quot;c&quot;\n"
            "one two three four five six seven eight nine ten eleven twelve thirteen fourteen\n"
            "&lt;x&gt;\n");
  EXPECT_EQ(value_of("~TEXT2~", &item_), "") << "no pane file";
}

// The counters are raised in the child only. The test's own copies stay at 0 and -1, so every case
// starts afresh.
int Renders = 0;
int Render_inline = -1;

// This renderer stands in for the one that draws labels and fields. It leaves traces the test can
// read: the kind and the name in brackets, the number of calls, the inline flag it was given, and
// table_open set through the pointer, which must not be null when this function is passed.
int render(const attribute_rule_t &entry, file_summary_t *, int *table_open, int inline_flag, int label_flag)
{
  Renders++;
  Render_inline = inline_flag;
  *table_open = 1;
  page_printf("[%s:%s]", label_flag ? "L" : "F", entry.label.c_str());
  return 1;
}

TEST_F(Body, TemplateLines)
{
  // Urgent is an attribute of the group but has no ATTRIBUTE rule, and that makes it unknown to a
  // template line.
  rules("ATTRIBUTE\tTitle\nATTRIBUTE\tSeverity\nATTRIBUTE\t~TEXT1~\n");
  // The first name that is not in the list, or is of an unknown kind, ends the search. The tags
  // behind it get the "Undefined" element too, even Severity and Title, which are in the list. The
  // percent signs show that the line is never used as a format.
  struct Case {
    const char *name;
    std::string line;
    std::string want;
  } cases[] = {
      {"labels, fields and values",
       "<P><<QUARN_ATTR_LABEL_Title>>: <<QUARN_ATTR_FIELD_Title>> (<<QUARN_ATTR_VALUE_Severity>>)</P>\n",
       "<P>[L:Title]: [F:Title] (&lt;Crit&gt;)</P>\n"},
      {"a name not in the list ends the search",
       "<<QUARN_ATTR_VALUE_Title>>|<<QUARN_ATTR_VALUE_Urgent>>|<<QUARN_ATTR_VALUE_Severity>>",
       "a &lt;b&gt; &amp; c|<META NAME=\"QUARN_ATTR_VALUE_Urgent\" CONTENT=\"Undefined\">|"
       "<META NAME=\"QUARN_ATTR_VALUE_Severity\" CONTENT=\"Undefined\">"},
      {"another kind ends it", "<<QUARN_ATTR_WIDGET_Title>> <<QUARN_ATTR_VALUE_Title>>",
       "<META NAME=\"QUARN_ATTR_WIDGET_Title\" CONTENT=\"Undefined\"> "
       "<META NAME=\"QUARN_ATTR_VALUE_Title\" CONTENT=\"Undefined\">"},
      {"a tag without its end", "<<QUARN_ATTR_VALUE_Title", "<<QUARN_ATTR_VALUE_Title"},
      {"page tags first", "<<QUARN_ISSUE_GROUP>> <<QUARN_ATTR_VALUE_Title>>", "++ISSUES++ a &lt;b&gt; &amp; c"},
      {"text, never a format", "100% %s %n <<QUARN_ATTR_LABEL_Title>>", "100% %s %n [L:Title]"},
  };
  for (const Case &c : cases) {
    PageRun r = write_page([&] {
      int table_open = 0;
      // The 1 is the inline flag, which must arrive at the renderer unchanged.
      put_body_line(c.line.c_str(), &item_, &table_open, 1, render);
      page_printf("|%d %d %d", Renders, Render_inline, table_open);
    });
    // The last bar is the one written before the counters; a template line may hold bars of its
    // own.
    const size_t bar = r.page.rfind('|');
    EXPECT_EQ(r.page.substr(0, bar), c.want) << c.name;
    const int renders = count(c.want, "[L:") + count(c.want, "[F:");
    // Values do not go through the renderer. The first case has a label and a field and must end
    // in "|2 1 1"; a line with values only keeps the starting numbers, "|0 -1 0".
    EXPECT_EQ(r.page.substr(bar), renders > 0 ? "|" + std::to_string(renders) + " 1 1" : "|0 -1 0") << c.name;
  }
  // The tag itself disappears and the text after it is kept. With no renderer, table_open may be
  // null.
  PageRun r = write_page([&] { put_body_line("<<QUARN_ATTR_FIELD_Title>>!", &item_, nullptr, 1, nullptr); });
  EXPECT_EQ(r.page, "!") << "without a renderer labels and fields write nothing";
}

} // namespace
