// The request layer in-process: splitting and decoding form data, bounded
// copies of values, the typed accessors, and which methods and content types
// give fields.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "cgi_request.h"

namespace {

using Fields = std::vector<std::pair<std::string, std::string>>;

// Copies the global list into pairs the test owns, in list order and with repeated names kept, so
// a comparison also checks order and duplicates. The value is taken by value_len and not up to its
// first NUL: "a\0b" comes out as three bytes.
Fields field_list()
{
  Fields out;
  for (const cgiField *f = cgiFields; f != nullptr; f = f->next)
    out.emplace_back(std::string(f->name), std::string(f->value, f->value_len));
  return out;
}

// The request layer keeps its state in globals, among them cgiFields, cgiInput and
// cgiContentLength, so each test has to leave them as the next expects. The helpers free the old
// fields before making new ones.
class Request : public ::testing::Test {
 protected:
  void SetUp() override { cgiInitHexValues(); }
  void TearDown() override
  {
    cgiFreeFields();
    if (cgiInput != nullptr)
      fclose(cgiInput);
    // Cleared because request() and this method close a stream that is not null; a stale pointer
    // would be closed twice.
    cgiInput = nullptr;
  }
  // Splits a form text into cgiFields.
  void form(const std::string &text)
  {
    cgiFreeFields();
    // A failed ASSERT in a helper returns from the helper only; the calling test goes on.
    ASSERT_EQ(cgiSplitFields(text.data(), text.size()), CGI_PARSE_OK);
  }
  // A request as the environment and standard input bring it.
  int request(const char *method, const char *type, const std::string &body, const char *query = "")
  {
    cgiFreeFields();
    setenv("REQUEST_METHOD", method, 1);
    setenv("CONTENT_TYPE", type, 1);
    // The length announced is that of the body. Tests of a wrong length set the variable again
    // afterwards and call cgiReadEnvironment() once more.
    setenv("CONTENT_LENGTH", std::to_string(body.size()).c_str(), 1);
    setenv("QUERY_STRING", query, 1);
    // Has to follow the setenv calls, since it carries the environment over into the layer's
    // globals.
    cgiReadEnvironment();
    if (cgiInput != nullptr)
      fclose(cgiInput);
    // The stream reads straight from this string, so the old stream is closed before the string is
    // replaced.
    body_ = body;
    // The size takes in the terminating NUL, so an empty body still opens a stream of one byte;
    // some C libraries refuse a size of 0. The stream thus holds one byte more than CONTENT_LENGTH
    // announces.
    cgiInput = fmemopen(body_.data(), body_.size() + 1, "r");
    return cgiParseRequest();
  }
  // A member and not a local of request(), because cgiInput goes on reading these bytes after that
  // method has returned.
  std::string body_;
};

TEST_F(Request, FormTextsSplitAndDecode)
{
  // In "Zid=a%2Bb+c" the escape gives a plus and the bare plus a blank, hence "a+b c". A name runs
  // from just after one ampersand to the equals sign, so a second ampersand joins the name "&b".
  // In "%G1" the G counts as 0, which makes 0 * 16 + 1 = 1.
  struct Case {
    const char *name;
    std::string text;
    Fields want;
  } cases[] = {
      {"escape and plus", "Zcmd=list&Zid=a%2Bb+c", {{"Zcmd", "list"}, {"Zid", "a+b c"}}},
      {"empty value, trailing name ignored", "a=1&b=&c", {{"a", "1"}, {"b", ""}}},
      {"double ampersand", "a=1&&b=2", {{"a", "1"}, {"&b", "2"}}},
      {"non-hex digit counts as 0", "x=%G1", {{"x", "\x01"}}},
      {"lone percent writes nothing", "x=a%", {{"x", "a"}}},
      {"cut escape writes nothing", "x=a%4", {{"x", "a"}}},
      {"escaped NUL stays in the value", "x=a%00b", {{"x", std::string("a\0b", 3)}}},
      {"lower-case hex", "x=%7e%7E", {{"x", "~~"}}},
      {"escaped name", "a%20b=c", {{"a b", "c"}}},
      {"empty text", "", {}},
      {"no equals sign at all", "abc", {}},
  };
  for (const Case &c : cases) {
    form(c.text);
    EXPECT_EQ(field_list(), c.want) << c.name;
  }
}

TEST_F(Request, ValuesAreLookedUpByExactName)
{
  form("Zcmd=list&zcmd=other&Zcmd=second");
  char buf[32];
  EXPECT_EQ(cgiFieldLine("Zcmd", buf, sizeof buf), CGI_FIELD_OK);
  EXPECT_STREQ(buf, "list");
  // The buffer still holds "list" from the lookup before, so the empty string checked next shows
  // that a failed lookup clears it.
  EXPECT_EQ(cgiFieldLine("ZCMD", buf, sizeof buf), CGI_FIELD_NOT_FOUND);
  EXPECT_STREQ(buf, "");
  EXPECT_EQ(cgiFieldPresent("zcmd"), CGI_FIELD_OK);
  EXPECT_EQ(cgiFieldPresent("nothing"), CGI_FIELD_NOT_FOUND);
}

TEST_F(Request, CopiesAreBoundedAndLineBreaksFolded)
{
  // The size counts the closing NUL. With size 4, "abc" fills the buffer to the end and is
  // reported as truncated although nothing was lost; only a byte to spare, size 5, gives OK. A
  // non-zero keep turns CR LF, a lone CR or a lone LF into one newline each; with keep 0 the
  // breaks vanish.
  struct Case {
    const char *name;
    const char *value;
    size_t size;
    int keep;
    const char *want;
    int result;
  } cases[] = {
      {"CR LF CR LF gives two newlines", "a\r\n\r\nb", 16, 1, "a\n\nb", CGI_FIELD_OK},
      {"LF LF LF gives three", "a\n\n\nb", 16, 1, "a\n\n\nb", CGI_FIELD_OK},
      {"CR CR LF gives two", "a\r\r\nb", 16, 1, "a\n\nb", CGI_FIELD_OK},
      {"breaks removed run together", "a\r\nb\nc", 16, 0, "abc", CGI_FIELD_OK},
      {"a trailing break is kept", "a\r\n", 16, 1, "a\n", CGI_FIELD_OK},
      {"exact fill reports truncated", "abc", 4, 1, "abc", CGI_FIELD_TRUNCATED},
      {"one more byte of room", "abc", 5, 1, "abc", CGI_FIELD_OK},
      {"longer value is cut", "abcdef", 4, 1, "abc", CGI_FIELD_TRUNCATED},
      {"newlines cut at the buffer's end", "a\n\n\n\nb", 4, 1, "a\n\n", CGI_FIELD_TRUNCATED},
      {"empty value", "", 8, 1, "", CGI_FIELD_EMPTY},
      {"only breaks, removed", "\r\n", 8, 0, "", CGI_FIELD_EMPTY},
      {"no room at all", "a", 1, 1, "", CGI_FIELD_TRUNCATED},
  };
  for (const Case &c : cases) {
    // A field built by hand skips the splitting, so raw line breaks reach the copy. The casts are
    // there because the struct's pointers are not const.
    cgiField f{const_cast<char *>("v"), const_cast<char *>(c.value), strlen(c.value), nullptr};
    // Guard bytes show a write past the buffer.
    char buf[32];
    memset(buf, '#', sizeof buf);
    EXPECT_EQ(cgiCopyValue(&f, buf, c.size, c.keep), c.result) << c.name;
    EXPECT_STREQ(buf, c.want) << c.name;
    // The largest size in the table is 16, so at least 16 of the 32 bytes stand guard in each
    // case.
    for (size_t i = c.size; i < sizeof buf; i++)
      ASSERT_EQ(buf[i], '#') << c.name << ": byte " << i << " written";
  }
}

TEST_F(Request, SizeThenTextCopiesTheWholeValueAndReportsFull)
{
  form("title=Crash+on+start");
  size_t size = 0;
  ASSERT_EQ(cgiFieldSize("title", &size), CGI_FIELD_OK);
  // The plus signs become blanks, giving 14 characters, and the NUL makes the size 15.
  EXPECT_EQ(size, strlen("Crash on start") + 1);
  std::string buf(size, '\0');
  // A buffer of just the size asked for is filled to its last byte, which counts as truncated. A
  // caller that pairs these two calls must not take this result as lost text.
  EXPECT_EQ(cgiFieldText("title", buf.data(), size), CGI_FIELD_TRUNCATED);
  EXPECT_STREQ(buf.c_str(), "Crash on start");
  EXPECT_EQ(cgiFieldSize("missing", &size), CGI_FIELD_NOT_FOUND);
  // A missing field still gives room for an empty string, so a caller may allocate by the size
  // without looking at the result.
  EXPECT_EQ(size, 1u);
}

TEST_F(Request, Numbers)
{
  // The plus in "+42abc" decodes to a blank, so the number is read from " 42abc": leading white
  // space is skipped and the letters after the digits are ignored. A value beyond the range of int
  // stops at 2147483647 and still reports OK.
  form("a=+42abc&b=abc&c=&e=-7&f=99999999999&h=%20%0D%0A%0917");
  struct Case {
    const char *name;
    int result;
    int value;
  } ints[] = {
      {"a", CGI_FIELD_OK, 42}, {"b", CGI_FIELD_BAD_TYPE, -1}, {"c", CGI_FIELD_EMPTY, -1},
      {"missing", CGI_FIELD_NOT_FOUND, -1}, {"e", CGI_FIELD_OK, -7}, {"f", CGI_FIELD_OK, 2147483647},
      {"h", CGI_FIELD_OK, 17},
  };
  for (const Case &c : ints) {
    int v = 0;
    EXPECT_EQ(cgiFieldInt(c.name, &v, -1), c.result) << c.name;
    EXPECT_EQ(v, c.value) << c.name;
  }
  form("a=%2042abc");
  int v = 0;
  EXPECT_EQ(cgiFieldInt("a", &v, -1), CGI_FIELD_OK);
  EXPECT_EQ(v, 42);

  // The range is 1 to 10 with 3 as the default. A number outside it moves to the nearer end, 0 to
  // 1 and 11 to 10, while a field that is missing or no number takes the default.
  form("zero=0&five=5&big=11&bad=x");
  struct Range {
    const char *name;
    int result;
    int value;
  } ranges[] = {
      {"zero", CGI_FIELD_CLAMPED, 1}, {"five", CGI_FIELD_OK, 5}, {"big", CGI_FIELD_CLAMPED, 10},
      {"bad", CGI_FIELD_BAD_TYPE, 3}, {"missing", CGI_FIELD_NOT_FOUND, 3},
  };
  for (const Range &c : ranges) {
    EXPECT_EQ(cgiFieldIntInRange(c.name, &v, 1, 10, 3), c.result) << c.name;
    EXPECT_EQ(v, c.value) << c.name;
  }

  form("r=.5x&s=-2.25&t=x");
  double d = 0;
  EXPECT_EQ(cgiFieldReal("r", &d, 9), CGI_FIELD_OK);
  EXPECT_DOUBLE_EQ(d, 0.5);
  EXPECT_EQ(cgiFieldRealInRange("s", &d, 0, 1, 9), CGI_FIELD_CLAMPED);
  EXPECT_DOUBLE_EQ(d, 0);
  EXPECT_EQ(cgiFieldReal("t", &d, 9), CGI_FIELD_BAD_TYPE);
  EXPECT_DOUBLE_EQ(d, 9);
}

TEST_F(Request, AFieldSentThreeTimes)
{
  form("os=linux&os=beos&os=mac&os=linux");
  char buf[16];
  EXPECT_EQ(cgiFieldLine("os", buf, sizeof buf), CGI_FIELD_OK);
  EXPECT_STREQ(buf, "linux");

  char **list = nullptr;
  ASSERT_EQ(cgiFieldTextList("os", &list), CGI_FIELD_OK);
  std::vector<std::string> got;
  for (char **p = list; *p != nullptr; p++)
    got.emplace_back(*p);
  // Two steps free the list: first the strings, while the array can still be walked, then the
  // array.
  cgiFreeTextList(list);
  free(list);
  EXPECT_EQ(got, (std::vector<std::string>{"linux", "beos", "mac", "linux"}));
  // Even when nothing is found the caller gets an array, holding just the closing null, and has to
  // free it.
  ASSERT_EQ(cgiFieldTextList("none", &list), CGI_FIELD_NOT_FOUND);
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list[0], nullptr);
  free(list);

  const char *const choices[] = {"linux", "mac", "bsd"};
  // The 7s are neither of the results 0 and 1, so a flag left unwritten would show.
  int flags[3] = {7, 7, 7}, invalid = -1;
  EXPECT_EQ(cgiFieldChoiceSet("os", choices, 3, flags, &invalid), CGI_FIELD_OK);
  EXPECT_EQ(std::vector<int>(flags, flags + 3), (std::vector<int>{1, 1, 0}));
  // "beos" is not among the choices. That raises invalid but does not change the result from OK or
  // stop "mac" after it from being flagged.
  EXPECT_EQ(invalid, 1);
  EXPECT_EQ(cgiFieldCheckSet("none", choices, 3, flags, &invalid), CGI_FIELD_NOT_FOUND);
  EXPECT_EQ(std::vector<int>(flags, flags + 3), (std::vector<int>{0, 0, 0}));

  int index = -1;
  EXPECT_EQ(cgiFieldChoice("os", choices, 3, &index, 2), CGI_FIELD_OK);
  EXPECT_EQ(index, 0);
  form("os=beos");
  // A value outside the choices gives the default index, here 2, with a result that differs from
  // that of a missing field.
  EXPECT_EQ(cgiFieldRadioChoice("os", choices, 3, &index, 2), CGI_FIELD_NO_SUCH_CHOICE);
  EXPECT_EQ(index, 2);
  EXPECT_EQ(cgiFieldChoice("none", choices, 3, &index, 1), CGI_FIELD_NOT_FOUND);
  EXPECT_EQ(index, 1);
}

TEST_F(Request, MethodsAndContentTypes)
{
  const char form_type[] = "application/x-www-form-urlencoded";
  // A POST takes its fields from the body alone, even with a query string present. The media type
  // is compared without regard to case and must end there or be followed by a blank or semicolon,
  // so "urlencodedX" gives no fields. An unread method or type is no error: the result is OK with
  // an empty list.
  struct Case {
    const char *name;
    const char *method;
    const char *type;
    std::string body;
    const char *query;
    Fields want;
  } cases[] = {
      {"POST", "POST", form_type, "a=1", "q=2", {{"a", "1"}}},
      {"Post", "Post", form_type, "a=1", "", {{"a", "1"}}},
      {"post", "post", form_type, "a=1", "", {{"a", "1"}}},
      {"a character set after the type", "POST", "application/x-www-form-urlencoded; charset=UTF-8", "a=1", "",
       {{"a", "1"}}},
      {"the media type in capitals", "POST", "Application/X-WWW-Form-Urlencoded ;charset=x", "a=1", "", {{"a", "1"}}},
      {"another content type", "POST", "multipart/form-data; boundary=x", "a=1", "", {}},
      {"a longer type that begins alike", "POST", "application/x-www-form-urlencodedX", "a=1", "", {}},
      {"GET reads the query", "GET", "", "", "q=2&r=3", {{"q", "2"}, {"r", "3"}}},
      {"get", "get", "", "", "q=2", {{"q", "2"}}},
      {"HEAD", "HEAD", form_type, "a=1", "q=2", {}},
      {"no method", "", form_type, "a=1", "q=2", {}},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(request(c.method, c.type, c.body, c.query), CGI_PARSE_OK) << c.name;
    EXPECT_EQ(field_list(), c.want) << c.name;
  }
  // GET counts the query string's length as the content length.
  request("GET", "", "", "q=22");
  // "q=22" has four characters; the CONTENT_LENGTH that request() set for the empty body was 0.
  EXPECT_EQ(cgiContentLength, 4);
}

TEST_F(Request, BodiesThatCannotBeRead)
{
  const char form_type[] = "application/x-www-form-urlencoded";
  ASSERT_EQ(request("POST", form_type, "a=1&b=2"), CGI_PARSE_OK);

  setenv("CONTENT_LENGTH", "20", 1);
  cgiReadEnvironment();
  // The good request above has consumed the body. From the start again the stream has 8 bytes, the
  // NUL included, against the 20 announced.
  rewind(cgiInput);
  cgiFreeFields();
  EXPECT_EQ(cgiReadPostForm(), CGI_PARSE_IO) << "shorter than announced";

  struct Case {
    const char *length;
    int result;
  } cases[] = {
      {"-1", CGI_PARSE_NO_MEMORY},
      {"16777217", CGI_PARSE_TOO_LARGE},
      {"99999999999999", CGI_PARSE_TOO_LARGE},
      {"0", CGI_PARSE_OK},
      {"", CGI_PARSE_OK},
  };
  for (const Case &c : cases) {
    setenv("CONTENT_LENGTH", c.length, 1);
    cgiReadEnvironment();
    cgiFreeFields();
    EXPECT_EQ(cgiReadPostForm(), c.result) << c.length;
    EXPECT_EQ(cgiFields, nullptr) << c.length;
  }
}

TEST_F(Request, VariablesAreNeverNull)
{
  unsetenv("HTTP_USER_AGENT");
  setenv("REMOTE_ADDR", "127.0.0.1", 1);
  setenv("CONTENT_LENGTH", "12abc", 1);
  cgiReadEnvironment();
  ASSERT_NE(cgiUserAgent, nullptr);
  // An unset variable becomes an empty string, so code may use these globals without a null check.
  EXPECT_STREQ(cgiUserAgent, "");
  EXPECT_STREQ(cgiRemoteAddr, "127.0.0.1");
  EXPECT_EQ(cgiContentLength, 12);
}

// The session cookie among others: the first of the name wins, blanks and
// quotes around a value go, escapes are decoded, and a value is cut to the
// buffer as a field's is.
TEST_F(Request, CookiesByName)
{
  const std::string long_id(5000, 'z');
  struct Case {
    const char *name;
    std::string header;
    int result;
    std::string value;
  } cases[] = {
      {"alone", "Zid=abc", CGI_FIELD_OK, "abc"},
      {"among others", "lang=en; Zid=a*=*=1; theme=dark", CGI_FIELD_OK, "a*=*=1"},
      {"the first of two", "Zid=first; Zid=second", CGI_FIELD_OK, "first"},
      {"blanks and a quoted value", "  x=1 ;  Zid = \"q v\" ; y=2", CGI_FIELD_OK, "q v"},
      {"escapes", "Zid=a%3Bb%25c%2B", CGI_FIELD_OK, "a;b%c+"},
      {"a name that only ends in it", "XZid=no; Zidx=no", CGI_FIELD_NOT_FOUND, ""},
      {"another name's value holds it", "a=Zid=no", CGI_FIELD_NOT_FOUND, ""},
      {"empty", "Zid=; b=1", CGI_FIELD_EMPTY, ""},
      {"no value part", "Zid; b=1", CGI_FIELD_NOT_FOUND, ""},
      {"none at all", "", CGI_FIELD_NOT_FOUND, ""},
      {"5,000 characters are cut", "Zid=" + long_id, CGI_FIELD_TRUNCATED, std::string(1023, 'z')},
      {"a line break is no part of it", "Zid=a%0Ab", CGI_FIELD_OK, "ab"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    setenv("HTTP_COOKIE", c.header.c_str(), 1);
    cgiReadEnvironment();
    char buffer[1024];
    memset(buffer, '#', sizeof buffer);
    EXPECT_EQ(cgiCookieText("Zid", buffer, sizeof buffer), c.result);
    EXPECT_EQ(std::string(buffer), c.value);
  }
  unsetenv("HTTP_COOKIE");
}

TEST_F(Request, HttpsIsTheServersWord)
{
  struct Case {
    const char *https, *scheme;
    int secure;
  } cases[] = {
      {"on", nullptr, 1}, {"ON", nullptr, 1}, {nullptr, "https", 1}, {nullptr, "HTTPS", 1},
      {"off", "http", 0}, {"", nullptr, 0},   {nullptr, nullptr, 0},
  };
  for (const Case &c : cases) {
    // An unset variable and an empty one are separate cases, and setenv cannot take a null value.
    // Setting or unsetting both each time keeps one case from reaching into the next.
    c.https != nullptr ? setenv("HTTPS", c.https, 1) : unsetenv("HTTPS");
    c.scheme != nullptr ? setenv("REQUEST_SCHEME", c.scheme, 1) : unsetenv("REQUEST_SCHEME");
    EXPECT_EQ(cgiRequestIsHttps(), c.secure) << (c.https ? c.https : "-") << " " << (c.scheme ? c.scheme : "-");
  }
  unsetenv("HTTPS");
  unsetenv("REQUEST_SCHEME");
}

} // namespace
