// Page files and their tags, escaping, error pages and debug lines.
#include "page.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <vector>

#include "cgi_output.h"
#include "qn_exit_codes.h"
#include "qn_file.h"
#include "qn_time.h"
#include "report_writer.h"
#include "vk_state.h"

// Writes the frame around a page's body and escapes the text that goes into it. page_header and
// page_footer go through pull_in, which finds a file, replaces the tags of each line and writes
// it; the header then releases the blocks held so far. The error pages ask page_begun whether to
// write that frame or only their own block, and page_begun relies on vk_debug counting its output
// in Debug_bytes. put_page_headers has to come before any of this output.
page_tag_values_t Page_tags;

namespace {

// Bytes of the page that debug lines took; the rest is the page itself.
size_t Debug_bytes = 0;

// Markup waiting for the page's header.
std::vector<std::string> Held_blocks;

// A line of a page file longer than this is handed on in parts, each ending
// outside a tag.
const size_t Max_line = 64 * 1024;

// Does nothing, but has to exist: pause() returns only after a signal handler has run, and
// SIGCONT's default action would leave the run waiting.
void on_continue(int) {}

struct file_closer {
  void operator()(FILE *fp) const { qn_fclose(fp, QN_MODE_LOCAL); }
};
using page_file = std::unique_ptr<FILE, file_closer>;

// The file when it opens and is a regular file (a directory opens too).
page_file open_page_file(const std::string &path)
{
  if (path.empty())
    return nullptr;
  page_file fp(qn_fopen(path.c_str(), "r", QN_MODE_LOCAL));
  // The check is made on the open stream, not on the path, so the file tested is the one that gets
  // read.
  struct stat st;
  if (fp && (fstat(fileno(fp.get()), &st) != 0 || !S_ISREG(st.st_mode)))
    fp.reset();
  return fp;
}

// Where a part of an overlong line may end: before a "<<" that has no ">>"
// after it, and never between the two '<' of a "<<".
size_t safe_cut(const std::string &text)
{
  // "ab<<FO" is cut at 2, so the unfinished tag waits for its remaining bytes; "ab<" is also cut
  // at 2, since the next byte may complete a "<<". The tests for open > 0 and size() > 1 keep the
  // cut above 0: a cut of 0 would hand on nothing and the pending text would never get shorter.
  size_t cut = text.size();
  size_t open = text.rfind("<<");
  if (open != std::string::npos && open > 0 && text.find(">>", open + 2) == std::string::npos)
    cut = open;
  else if (text.back() == '<' && text.size() > 1)
    cut = text.size() - 1;
  return cut;
}

// Hands every line of the file (with its line end) to take; NUL bytes are
// left out.
template <typename Take>
void each_line(FILE *fp, Take take)
{
  std::string pending;
  char block[4096];
  size_t n;
  while ((n = qn_fread(block, 1, sizeof block, fp, QN_MODE_LOCAL)) > 0) {
    for (size_t i = 0; i < n; i++) {
      if (block[i] == '\0')
        continue;
      pending += block[i];
      if (block[i] == '\n') {
        take(pending);
        pending.clear();
      } else if (pending.size() >= Max_line) {
        // What lies behind the cut stays at the front of pending and is joined to the next bytes
        // read, so a tag that straddles the limit still reaches take in one piece.
        size_t cut = safe_cut(pending);
        take(pending.substr(0, cut));
        pending.erase(0, cut);
      }
    }
  }
  // The last line of a file may lack its line end and is handed on all the same.
  if (!pending.empty())
    take(pending);
}

// Writes its block directly instead of through error_page, which would call pull_in for its own
// header and could end up here again.
[[noreturn]] void page_file_missing(const char *path, const char *default_name)
{
  page_puts("<H2>Error: pull_in header/footer file\n</H2>\n");
  page_printf("Could not find file <B>%s</B> (default %s)\n", html_escape(path).c_str(),
              html_escape(default_name).c_str());
  if (R_style != nullptr)
    page_printf("with STYLE %s.\n", html_escape(R_style).c_str());
  else
    page_puts("AND no STYLE was defined in the rules file.\n");
  exit(VK_EXIT_FATAL);
}

// The error header when the page has not begun; whether it was written.
bool open_error_frame()
{
  if (page_begun())
    return false;
  page_header(PAGE_ERROR);
  return true;
}

// Takes open_error_frame's answer instead of asking page_begun again: by now the error block
// itself has been written, so the page has begun in either case.
void close_error_frame(bool framed)
{
  if (framed)
    page_footer(PAGE_ERROR);
}

// Building a std::string from a null pointer is undefined, so an unset rule becomes "" here.
std::string rule_text(const char *value)
{
  return value != nullptr ? value : "";
}

} // namespace

void put_page_headers()
{
  cgiPutContentType("text/html");
  cgiHeaderLine("Cache-Control: no-store");
  cgiHeaderLine("Referrer-Policy: no-referrer");
  cgiHeaderLine("X-Content-Type-Options: nosniff");
  cgiHeaderLine("X-Frame-Options: DENY");
}

void replace_page_tags(std::string &line)
{
  if (line.find("<<") == std::string::npos)
    return;
  std::string today;
  if (line.find("<<TODAY>>") != std::string::npos) {
    // The formatted time is an allocated string that this function has to free; it is made only
    // when the line holds the tag.
    char *t = qn_fmt_time(time(nullptr), "%m/%d/%Y");
    today = t;
    free(t);
  }
  const struct {
    const char *tag;
    std::string text;
  } fixed[] = {
      {"<<STYLE_DIR>>", R_style != nullptr ? std::string("style_") + R_style : ""},
      {"<<STYLE>>", rule_text(R_style)},
      {"<<FONT>>", R_font != nullptr ? R_font : "<FONT>"},
      {"<<QUARN_USER>>", html_escape(Page_tags.user)},
      {"<<QUARN_ISSUE_NUMBER>>", html_escape(Page_tags.issue_number)},
      {"<<QUARN_ISSUE_VERSION>>", html_escape(Page_tags.issue_version)},
      {"<<QUARN_ISSUE_GROUP>>", rule_text(R_group)},
      {"<<QUARN_UNIVERSE>>", rule_text(R_universe)},
      {"<<TODAY>>", today},
  };
  // The tags are replaced one after the other, so a value may itself hold a tag that comes later
  // in the table: a FONT rule containing <<QUARN_USER>> gets the user's name. The user and issue
  // values cannot bring in tags, because escaping has already turned their '<' into entities.
  for (const auto &f : fixed)
    line = rpt_strrep(line, f.tag, f.text);
  // Runs after the fixed tags, so a fixed tag wins over a META rule of the same name.
  for (const meta_rule_t &m : Meta_rules)
    line = rpt_strrep(line, "<<" + m.name + ">>", m.content);

  // Builds the result in out, so inserted text is not scanned again. In "a<<X>>b" open is 1 and
  // close is 4: "a" is copied, the name "X" gives the META element, and at moves to 6, from where
  // "b" is copied as the rest.
  std::string out;
  size_t at = 0;
  for (;;) {
    size_t open = line.find("<<", at);
    size_t close = open == std::string::npos ? open : line.find(">>", open + 2);
    if (close == std::string::npos) {
      out.append(line, at, std::string::npos);
      break;
    }
    out.append(line, at, open - at);
    const std::string name = line.substr(open + 2, close - open - 2);
    // rfind with position 0 tests for a prefix only; such a tag is copied with its brackets.
    if (name.rfind("QUARN_", 0) == 0)
      out.append(line, open, close + 2 - open);
    else
      out += "<META NAME=\"" + html_escape(name) + "\" CONTENT=\"Undefined\">";
    at = close + 2;
  }
  line = std::move(out);
}

int pull_in(const char *path, const char *default_name)
{
  if (path == nullptr)
    path = "";
  vk_debug("pull_in[%s, %s]", path, default_name);
  const char *generic = strstr(default_name, "header") != nullptr ? "header.html" : "footer.html";
  const std::string docs = vk_docs_dir();

  // An empty path finds nothing here, and the attempt below then names the documents directory
  // itself, which is no regular file. An unset header or footer therefore falls through to the
  // defaults.
  page_file fp = open_page_file(path);
  if (!fp)
    fp = open_page_file(docs + "/" + path);
  // Does nothing once a file is open, so the calls below can follow each other and the first file
  // found is kept.
  const auto try_dir = [&](const std::string &dir) {
    if (!fp)
      fp = open_page_file(dir + "/" + default_name);
    if (!fp) {
      const std::string second = dir + "/" + generic;
      vk_debug("    try: %s", second.c_str());
      fp = open_page_file(second);
    }
  };
  if (R_style != nullptr)
    try_dir(docs + "/style_" + R_style + "/default");
  try_dir(docs + "/default");
  if (!fp)
    page_file_missing(path, default_name);

  // Takes the line by value: the replacement may change and lengthen it, while each_line still
  // owns its buffer.
  each_line(fp.get(), [](std::string line) {
    replace_page_tags(line);
    page_write(line.data(), line.size());
  });
  return 0;
}

int page_header(page_kind_t kind)
{
  const std::string name = std::string("issues_") + Page_kind_names[kind] + "_header.html";
  pull_in(Settings.header[kind].c_str(), name.c_str());
  put_held_blocks();
  return 0;
}

int page_footer(page_kind_t kind)
{
  const std::string name = std::string("issues_") + Page_kind_names[kind] + "_footer.html";
  return pull_in(Settings.footer[kind].c_str(), name.c_str());
}

std::string html_escape(const char *text)
{
  if (text == nullptr)
    return " ";
  std::string out;
  html_escape_append(out, text);
  return out;
}

namespace {

// What a byte becomes in a page's text and in a script string inside an
// attribute (js_escape's replacement, then HTML-escaped): its replacement,
// or nullptr where it stays as it is.
struct escape_t {
  char c;
  const char *html, *js_in_html;
};
// js_in_html has to stay equal to js_escape's result after HTML escaping. A double quote first
// becomes backslash and quote, then the quote becomes an entity; the browser decodes the entity
// before the script is read, so the script sees the escaped quote. A change in js_escape's switch
// needs the same change here.
constexpr escape_t Escape_table[] = {
    {'&', "&amp;", "&amp;"},
    {'<', "&lt;", "\\x3C"},
    {'>', "&gt;", "&gt;"},
    {'"', "&quot;", "\\&quot;"},
    {'\'', "&#39;", "\\&#39;"},
    {'\\', nullptr, "\\\\"},
    {'\n', nullptr, "\\n"},
    {'\r', nullptr, "\\r"},
};

struct escapes_t {
  const char *html[256] = {};
  const char *js_in_html[256] = {};

  // Spreads the rows over tables indexed by byte value. The cast to unsigned char keeps bytes from
  // 0x80 up from becoming negative indexes where char is signed.
  constexpr escapes_t()
  {
    for (const escape_t &e : Escape_table) {
      html[static_cast<unsigned char>(e.c)] = e.html;
      js_in_html[static_cast<unsigned char>(e.c)] = e.js_in_html;
    }
  }
};

constexpr escapes_t Escapes;
// The bytes that have a replacement in each.
const char Html_special[] = "&<>\"'";
// Has to list exactly the bytes that have a js_in_html entry: a listed byte without one would
// append a null pointer, and an unlisted one would go out unescaped.
const char Js_in_html_special[] = "\\\"'\n\r<&>";

// The text with each byte of special replaced as replace gives it,
// appended to out in runs between them (the C library finds the runs).
void append_replaced(std::string &out, const char *text, const char *special, const char *const (&replace)[256])
{
  for (const char *p = text;;) {
    // The run ends at the next special byte or at the closing NUL. "a<b" copies "a", appends the
    // entity for '<', copies "b" and stops at the NUL.
    const size_t run = strcspn(p, special);
    out.append(p, run);
    p += run;
    if (*p == '\0')
      return;
    out += replace[static_cast<unsigned char>(*p)];
    p++;
  }
}

} // namespace

void html_escape_append(std::string &out, const char *text)
{
  if (text == nullptr) {
    out += ' ';
    return;
  }
  // One pass: long pages escape every name, title and link of the list.
  append_replaced(out, text, Html_special, Escapes.html);
}

void js_escape_in_html_append(std::string &out, const char *text)
{
  append_replaced(out, text != nullptr ? text : "", Js_in_html_special, Escapes.js_in_html);
}

std::string js_escape(const char *text)
{
  std::string out;
  for (const char *p = text != nullptr ? text : ""; *p != '\0'; p++) {
    // Each source byte is looked at once, so the backslashes added here are not escaped again.
    switch (*p) {
    case '\\':
      out += "\\\\";
      break;
    case '"':
      out += "\\\"";
      break;
    case '\'':
      out += "\\'";
      break;
    case '\n':
      out += "\\n";
      break;
    case '\r':
      out += "\\r";
      break;
    case '<':
      out += "\\x3C";
      break;
    default:
      out += *p;
    }
  }
  return out;
}

bool page_begun()
{
  // With 120 bytes written, all of them debug lines, 120 > 120 is false and an error page still
  // gets its header.
  return cgiPageBytes() > Debug_bytes;
}

int error_page(const char *message)
{
  const bool framed = open_error_frame();
  page_printf("<H2>Error: %s</H2>\n", html_escape(message).c_str());
  close_error_frame(framed);
  return 0;
}

int heading_error_page(const char *heading)
{
  const bool framed = open_error_frame();
  page_printf("<H2>%s</H2>\n", html_escape(heading).c_str());
  close_error_frame(framed);
  return 0;
}

void form_error_page(const char *text)
{
  const bool framed = open_error_frame();
  page_printf("<H2>Problems receiving info from form [%s]</H2>\n", html_escape(text).c_str());
  close_error_frame(framed);
  exit(VK_EXIT_FATAL);
}

void info_error_page(const char *name)
{
  const bool framed = open_error_frame();
  page_printf("<H2>Problems getting info on %s</H2>\n", html_escape(name).c_str());
  close_error_frame(framed);
  exit(VK_EXIT_FATAL);
}

int notice_error_page(const char *message, int code)
{
  const bool framed = open_error_frame();
  const char *dir = getenv("QN_VK_TMP");
  const std::string notice =
      std::string(dir != nullptr ? dir : "") + "/Quarn_notice." + std::to_string(getpid()) + "." + std::to_string(code);
  vk_debug("error file %s\n", notice.c_str());
  // Opened before the heading is built, because whether the file exists decides which heading is
  // used.
  page_file fp = open_page_file(notice);

  std::string heading;
  if (fp) {
    heading = std::string(message != nullptr ? message : "") + " [" + std::to_string(code) + "]\n";
  } else {
    const char *text = nullptr;
    html_error_lookup(code, &text);
    heading = std::string(message != nullptr ? message : "") + " - " + text + " [" + std::to_string(code) + "]\n";
  }
  page_printf("<H2>Error: %s</H2>\n", html_escape(heading).c_str());
  if (fp) {
    page_puts("<PRE>\n");
    // each_line may split an overlong line, which does no harm here because escaping works byte by
    // byte.
    each_line(fp.get(), [](const std::string &line) {
      const std::string text = html_escape(line);
      page_write(text.data(), text.size());
    });
    page_puts("</PRE>\n");
    // Closes the file before it is removed.
    fp.reset();
    qn_remove(notice.c_str(), QN_MODE_LOCAL);
  }
  close_error_frame(framed);
  return 0;
}

void page_error(const char *message)
{
  if (Page_mode != 'E') {
    error_page(message);
    return;
  }
  const std::string block = page_error_block(message);
  page_write(block.data(), block.size());
}

std::string page_error_block(const char *message)
{
  // page_error goes to error_page in this case, so this branch serves direct calls.
  if (Page_mode != 'E')
    return "<H2>Error: " + html_escape(message) + "</H2>\n";
  return "<SCRIPT LANGUAGE=\"JavaScript\">\nalert(\"" + js_escape(message) + "\");\n</SCRIPT>\n";
}

void hold_for_page(const std::string &markup)
{
  Held_blocks.push_back(markup);
}

void put_held_blocks()
{
  std::vector<std::string> blocks;
  // The list is emptied before anything is written, so a second call finds nothing and no block
  // appears twice.
  blocks.swap(Held_blocks);
  for (const std::string &b : blocks)
    page_write(b.data(), b.size());
}

void drop_held_blocks()
{
  Held_blocks.clear();
}

int html_error_lookup(int code, const char **text)
{
  *text = qn_exit_code_text(code);
  return 0;
}

void vk_debug(const char *format, ...)
{
  if (!Settings.debug)
    return;
  va_list ap;
  va_start(ap, format);
  char *text = nullptr;
  int n = vasprintf(&text, format, ap);
  va_end(ap);
  // After a failed vasprintf the pointer is not defined, so it is neither read nor freed.
  if (n < 0)
    return;
  std::string line = "<!-- ";
  for (const char *p = text; *p != '\0'; p++) {
    // Compares with the last byte written, so "---" becomes "- - -". The blank after the opening
    // mark and the one before the closing mark keep dashes at either end of the text apart from
    // the marks.
    if (*p == '-' && line.back() == '-')
      line += ' ';
    line += *p;
  }
  free(text);
  line += " -->\n";
  page_write(line.data(), line.size());
  Debug_bytes += line.size();
}

void vk_pause_hook()
{
  const char *wanted = getenv("QUARN_VK_PAUSE");
  if (wanted == nullptr || *wanted == '\0')
    return;
  struct sigaction sa = {};
  sa.sa_handler = on_continue;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGCONT, &sa, nullptr);
  pause();
}
