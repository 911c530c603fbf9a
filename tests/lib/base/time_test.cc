// Time stamps, time texts and time parsing. Everything that depends on the
// time zone or the locale runs in a child (qn_time_probe) whose TZ and LC_ALL
// the test sets; this process keeps its own.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "qn_test_support.h"
#include "qn_time.h"

using namespace qntest;

namespace {

// A child environment with a time zone and, optionally, a locale loaded from
// a private directory (LOCPATH).
struct Zone {
  // The constructor is left implicit so that a braced zone text, as in probe({Utc}, ...), turns
  // into a Zone with the C locale and no private directory.
  Zone(std::string zone = "") : tz(std::move(zone)) {}
  std::string tz;
  std::string locale = "C";
  std::string locpath;
};

Env zone_env(const Zone &z)
{
  Env env;
  // LC_ALL takes precedence over LANG and the single LC_ variables, so the locale of the
  // surrounding shell can't leak into the child's results.
  env.set("TZ", z.tz).set("LC_ALL", z.locale);
  if (!z.locpath.empty())
    env.set("LOCPATH", z.locpath);
  return env;
}

// A request is one line of fields parted by tabs, so tabs and newlines inside a field have to be
// spelled out. The backslash is escaped too, or a field holding a backslash followed by t would
// read as a tab.
std::string escape(const std::string &field)
{
  std::string out;
  for (char c : field) {
    if (c == '\\')
      out += "\\\\";
    else if (c == '\t')
      out += "\\t";
    else if (c == '\n')
      out += "\\n";
    else
      out += c;
  }
  return out;
}

std::string request(const std::vector<std::string> &fields)
{
  std::string line;
  for (size_t i = 0; i < fields.size(); i++)
    line += (i ? "\t" : "") + escape(fields[i]);
  return line + "\n";
}

// Sends the requests to one probe and returns its answer lines.
std::vector<std::string> probe(const Zone &z, const std::vector<std::vector<std::string>> &requests)
{
  std::string input;
  for (const auto &r : requests)
    input += request(r);
  RunResult r = run({bin("qn_time_probe")}, zone_env(z), 60000, input);
  // A fatal assertion can't be used in a function that returns a value, so failures are recorded
  // here and the function carries on.
  EXPECT_EQ(r.status, 0) << r.err;
  std::vector<std::string> lines;
  size_t start = 0, nl;
  while ((nl = r.out.find('\n', start)) != std::string::npos) {
    lines.push_back(r.out.substr(start, nl - start));
    start = nl + 1;
  }
  EXPECT_EQ(lines.size(), requests.size()) << r.out << r.err;
  // Pads missing answers with empty strings and drops surplus ones, so callers can index the
  // result by request number even after a failed count.
  lines.resize(requests.size());
  return lines;
}

// A locale whose names differ from English: de_DE built into a temporary
// directory when the locale sources are installed, else C.UTF-8 (still not
// the C locale, but with English names).
class OtherLocale {
 public:
  // Tries to build the German locale and falls back to C.UTF-8 if the sources or the built files
  // are missing. Success is judged by the output existing, not by localedef's exit status, which
  // can be nonzero after mere warnings although the locale was written.
  OtherLocale()
  {
    if (file_exists("/usr/share/i18n/locales/de_DE")) {
      RunResult r = run({"localedef", "-i", "de_DE", "-f", "UTF-8", dir_.file("de_DE.UTF-8")}, Env(), 120000);
      if (file_exists(dir_.file("de_DE.UTF-8"))) {
        zone_.locale = "de_DE.UTF-8";
        // LOCPATH names the directory that holds the locale, and the locale's name must equal the
        // entry inside it, here de_DE.UTF-8.
        zone_.locpath = dir_.path();
        german_ = true;
        return;
      }
    }
    zone_.locale = "C.UTF-8";
  }
  Zone zone(const std::string &tz) const
  {
    Zone z = zone_;
    z.tz = tz;
    return z;
  }
  bool german() const { return german_; }
 private:
  // Holds the built locale files that the zones handed out by zone() point to, so an OtherLocale
  // has to stay in scope while probes run with them.
  TempDir dir_{"qnlocale"};
  Zone zone_;
  bool german_ = false;
};

// In a POSIX TZ text the number is what must be added to local time to reach UTC, so places west
// of it are positive and places east negative.
const std::string Utc = "UTC0";
const std::string West = "EST5";           // five hours west, no summer time
const std::string East = "JST-9";          // nine hours east
// Summer time runs from the second Sunday in March to the first Sunday in November. With the rule
// written out, no installed zone files are needed.
const std::string Summer = "EST5EDT,M3.2.0,M11.1.0";

// ---------------------------------------------------------------- parsing

struct ParseCase {
  const char *name;
  std::string text;
  const char *fmt;
  // The fields mirror struct tm, with 1900 added to the year and 1 to the month. What a format
  // doesn't set stays zero, so an untouched struct prints as 1900-01-00 00:00:00 w0 j0, and day 00
  // means that no day was read.
  const char *expect; // "NULL", or the fields and the unread rest
};

// One failing conversion makes the whole parse NULL, even after good fields. A number stops early
// when a further digit can't belong to it, so "123" under %H gives 12 and leaves 3, yet "24" fails
// instead of giving 2. Two-digit years from 50 are in the 1900s and those up to 49 in the 2000s.
// AM or PM may come before or after its hour, but a later %H replaces the 12-hour reading. Names
// match in either case and only as far as their letters go, so "Mayday" leaves "day".
const ParseCase Parse_cases[] = {
  // White space and literal characters
  {"leading blanks of the text are skipped", "  10:20", "%H:%M", "1900-01-00 10:20:00 w0 j0 rest[]"},
  {"format blank matches no blank", "10:20pm", "%I:%M %p", "1900-01-00 22:20:00 w0 j0 rest[]"},
  {"format blank matches many kinds", "1999 /\t\n 12", "%Y / %m", "1999-12-00 00:00:00 w0 j0 rest[]"},
  {"literal must match with case", "t10", "T%H", "NULL"},
  {"literal mismatch", "1999-12", "%Y/%m", "NULL"},
  {"no-break space is not white space", "\xa0" "10", "%H", "NULL"},
  {"text ends inside the format", "12/31", "%m/%d/%y", "NULL"},
  {"rest after the format is returned", "10:20 and more", "%H:%M", "1900-01-00 10:20:00 w0 j0 rest[ and more]"},
  {"percent sign", "10%", "%H%%", "1900-01-00 10:00:00 w0 j0 rest[]"},
  {"percent sign missing", "10x", "%H%%", "NULL"},
  // Twelve-hour clock
  {"pm adds twelve", "10:20 pm", "%I:%M %p", "1900-01-00 22:20:00 w0 j0 rest[]"},
  {"12 AM is hour 0", "12:00 AM", "%I:%M %p", "1900-01-00 00:00:00 w0 j0 rest[]"},
  {"12 PM is noon", "12:00 PM", "%I:%M %p", "1900-01-00 12:00:00 w0 j0 rest[]"},
  {"pm before the hour", "Pm 3", "%p %I", "1900-01-00 15:00:00 w0 j0 rest[]"},
  {"%H forgets the 12-hour reading", "10 PM 11", "%I %p %H", "1900-01-00 11:00:00 w0 j0 rest[]"},
  {"%p needs AM or PM", "10 XM", "%I %p", "NULL"},
  {"%I of 0 is out of range", "0", "%I", "NULL"},
  {"%r", "01:02:03 PM", "%r", "1900-01-00 13:02:03 w0 j0 rest[]"},
  // Names
  {"weekday in capitals", "SUNDAY", "%A", "1900-01-00 00:00:00 w0 j0 rest[]"},
  {"weekday abbreviation in lower case", "sun", "%A", "1900-01-00 00:00:00 w0 j0 rest[]"},
  {"abbreviation leaves the rest", "Sat.", "%a", "1900-01-00 00:00:00 w6 j0 rest[.]"},
  {"Sept reads three letters", "Sept", "%b", "1900-09-00 00:00:00 w0 j0 rest[t]"},
  {"full month name", "december 31", "%B %d", "1900-12-31 00:00:00 w0 j0 rest[]"},
  {"only the matched letters", "Mayday", "%B", "1900-05-00 00:00:00 w0 j0 rest[day]"},
  {"%h is a month", "JUN", "%h", "1900-06-00 00:00:00 w0 j0 rest[]"},
  {"unknown month", "Smarch", "%b", "NULL"},
  {"two letters are not a name", "Fr", "%a", "NULL"},
  // Numbers and their bounds
  {"%H stops before the bound", "123", "%H", "1900-01-00 12:00:00 w0 j0 rest[3]"},
  {"%H of 24", "24", "%H", "NULL"},
  {"%m of 13", "13", "%m", "NULL"},
  {"%d of 0", "0", "%d", "NULL"},
  {"%d of 31", "31", "%e", "1900-01-31 00:00:00 w0 j0 rest[]"},
  {"number must start with a digit", "x1", "%d", "NULL"},
  {"sign is not a digit", "-1", "%M", "NULL"},
  {"%M of 59", "59", "%M", "1900-01-00 00:59:00 w0 j0 rest[]"},
  {"%S of 61", "61", "%S", "1900-01-00 00:00:61 w0 j0 rest[]"},
  {"%S of 62", "62", "%S", "NULL"},
  {"%y 99 is 1999", "99", "%y", "1999-01-00 00:00:00 w0 j0 rest[]"},
  {"%y 50 is 1950", "50", "%y", "1950-01-00 00:00:00 w0 j0 rest[]"},
  {"%y 49 is 2049", "49", "%y", "2049-01-00 00:00:00 w0 j0 rest[]"},
  {"%y 00 is 2000", "00", "%y", "2000-01-00 00:00:00 w0 j0 rest[]"},
  {"%Y takes four digits", "20245", "%Y", "2024-01-00 00:00:00 w0 j0 rest[5]"},
  {"%j is the day of the year less one", "366", "%j", "1900-01-00 00:00:00 w0 j365 rest[]"},
  {"%j of 0", "0", "%j", "NULL"},
  {"%u 7 is Sunday", "7", "%u", "1900-01-00 00:00:00 w0 j0 rest[]"},
  {"%u of 0", "0", "%u", "NULL"},
  {"%w of 6", "6", "%w", "1900-01-00 00:00:00 w6 j0 rest[]"},
  {"%w of 7", "7", "%w", "NULL"},
  {"%C %g %U %V %W set nothing", "19 24 53 1 0", "%C %g %U %V %W", "1900-01-00 00:00:00 w0 j0 rest[]"},
  {"%U of 54", "54", "%U", "NULL"},
  {"%G reads any digits", "123456x", "%G", "1900-01-00 00:00:00 w0 j0 rest[x]"},
  {"%n and %t read white space", "1\t \n2", "%H%n%M%t", "1900-01-00 01:02:00 w0 j0 rest[]"},
  {"%Z reads nothing", "UTC", "%Z", "1900-01-00 00:00:00 w0 j0 rest[UTC]"},
  // Composite conversions
  {"%D", "12/31/99", "%D", "1999-12-31 00:00:00 w0 j0 rest[]"},
  {"%x", "01/02/49", "%x", "2049-01-02 00:00:00 w0 j0 rest[]"},
  {"%c", "Fri Dec 31 13:20:05 1999", "%c", "1999-12-31 13:20:05 w5 j0 rest[]"},
  {"%c with a one-digit day", "Sat Jan  1 00:00:00 2000", "%c", "2000-01-01 00:00:00 w6 j0 rest[]"},
  {"%R", "23:59", "%R", "1900-01-00 23:59:00 w0 j0 rest[]"},
  {"%T", "23:59:60", "%T", "1900-01-00 23:59:60 w0 j0 rest[]"},
  {"%X", "07:08:09", "%X", "1900-01-00 07:08:09 w0 j0 rest[]"},
  {"composite continues after its expansion", "12/31/99,10", "%D,%H", "1999-12-31 10:00:00 w0 j0 rest[]"},
  {"stored date and time", "2024/03/15,13:45:30", "%Y/%m/%d,%H:%M:%S", "2024-03-15 13:45:30 w0 j0 rest[]"},
  // Epoch seconds (the probe runs at UTC)
  {"%s sets every field", "946646400", "%s", "1999-12-31 13:20:00 w5 j364 rest[]"},
  {"%s overflow", "99999999999999999999999", "%s", "NULL"},
  {"%s needs a digit", "x", "%s", "NULL"},
  // Modifiers
  {"%EY", "1999", "%EY", "1999-01-00 00:00:00 w0 j0 rest[]"},
  {"%Ey", "99", "%Ey", "1999-01-00 00:00:00 w0 j0 rest[]"},
  {"%EC", "19", "%EC", "1900-01-00 00:00:00 w0 j0 rest[]"},
  {"%Ex", "12/31/99", "%Ex", "1999-12-31 00:00:00 w0 j0 rest[]"},
  {"%EX", "10:20:30", "%EX", "1900-01-00 10:20:30 w0 j0 rest[]"},
  {"%Ec", "Fri Dec 31 13:20:05 1999", "%Ec", "1999-12-31 13:20:05 w5 j0 rest[]"},
  {"%E before d", "31", "%Ed", "NULL"},
  {"%E before m", "12", "%Em", "NULL"},
  {"%Od %Om %OH %OM %OS", "31 12 23 59 58", "%Od %Om %OH %OM %OS", "1900-12-31 23:59:58 w0 j0 rest[]"},
  {"%Oe %Ow", "5 3", "%Oe %Ow", "1900-01-05 00:00:00 w3 j0 rest[]"},
  {"%OU %OV %OW", "1 2 3", "%OU %OV %OW", "1900-01-00 00:00:00 w0 j0 rest[]"},
  {"%OI reads as %I", "10 PM", "%OI %p", "1900-01-00 22:00:00 w0 j0 rest[]"},
  {"%OI 12 AM", "12 AM", "%OI %p", "1900-01-00 00:00:00 w0 j0 rest[]"},
  {"%Oy reads as %y", "99", "%Oy", "1999-01-00 00:00:00 w0 j0 rest[]"},
  {"%O before Y", "1999", "%OY", "NULL"},
  {"%O before u", "1", "%Ou", "NULL"},
  {"%E at the end of the format", "1", "%E", "NULL"},
  // Conversions the parser does not know
  {"%k", "10", "%k", "NULL"},
  {"%l", "10", "%l", "NULL"},
  {"%k after good fields", "1999 10", "%Y %k", "NULL"},
  {"%F", "1999-12-31", "%F", "NULL"},
  {"% at the end of the format", "10", "%H%", "NULL"},
};

// Takes the zone and locale as a parameter but holds every run to the same expected fields. That
// is how the tests show that parsing uses English names and fixed layouts whatever the locale is.
void check_parse_table(const Zone &z)
{
  std::vector<std::vector<std::string>> requests;
  for (const auto &c : Parse_cases)
    requests.push_back({"parse", c.text, c.fmt});
  std::vector<std::string> got = probe(z, requests);
  for (size_t i = 0; i < std::size(Parse_cases); i++)
    EXPECT_EQ(got[i], Parse_cases[i].expect) << Parse_cases[i].name << " (" << Parse_cases[i].fmt << ")";
}

TEST(TimeParse, FieldsByFormatInCLocale)
{
  check_parse_table({Utc});
}

TEST(TimeParse, FieldsByFormatInOtherLocale)
{
  OtherLocale other;
  Zone z = other.zone(Utc);
  std::vector<std::string> got = probe(z, {{"locale"}, {"fmt", "946646400", "%A"}});
  // If the child had stayed in the C locale, the table would pass without testing anything new, so
  // this is fatal.
  ASSERT_NE(got[0], "C");
  if (other.german()) {
    EXPECT_EQ(got[1], "[Freitag]"); // the locale is live for display
  }
  check_parse_table(z);
}

struct TimevalCase {
  const char *name;
  std::string tz;
  const char *text;
  const char *fmt;
  long long expect;
};

// Parts of a date that the text leaves out become the earliest ones: "10:20" is 1 January 1900,
// -2208988800 plus 37200 seconds, which makes -2208951600. The zone rows show midnight of the same
// date shifted: 946598400 at UTC, 18000 more five hours west, 32400 less nine hours east. In the
// Summer zone noon is 16:00 UTC in July and 17:00 in January, although the text names no offset.
// The rows with -1 are texts that can't be read; the German month is among them because only
// English names count.
const TimevalCase Timeval_cases[] = {
  {"two-digit year 99", Utc, "12/31/99", "%m/%d/%y", 946598400},
  {"two-digit year 49", Utc, "01/02/49", "%m/%d/%y", 2493158400},
  {"a format without a day gives day 1", Utc, "1999/12", "%Y/%m", 944006400},
  {"a year alone is 1 January", Utc, "1999", "%Y", 915148800},
  {"a time alone is in 1900", Utc, "10:20", "%H:%M", -2208951600},
  {"date and time", Utc, "12/31/1999, 23:59:59", "%m/%d/%Y, %T", 946684799},
  {"twelve-hour clock", Utc, "12/31/1999 01:20 PM", "%m/%d/%Y %I:%M %p", 946646400},
  {"epoch seconds", Utc, "946646400", "%s", 946646400},
  {"local time west of UTC", West, "12/31/99", "%m/%d/%y", 946616400},
  {"local time east of UTC", East, "12/31/99", "%m/%d/%y", 946566000},
  {"summer time is found by the date", Summer, "07/04/2021 12:00", "%m/%d/%Y %H:%M", 1625414400},
  {"winter time is found by the date", Summer, "01/04/2021 12:00", "%m/%d/%Y %H:%M", 1609779600},
  {"month out of range", Utc, "13/01/99", "%m/%d/%y", -1},
  {"text ends early", Utc, "12/31", "%m/%d/%y", -1},
  {"words", Utc, "yesterday", "%m/%d/%Y", -1},
  {"empty text", Utc, "", "%Y", -1},
  {"unknown conversion", Utc, "10", "%k", -1},
  {"German month name", Utc, "Dezember 1999", "%B %Y", -1},
};

TEST(TimeParse, TimevalInOtherLocale)
{
  OtherLocale other;
  // A child has one TZ for its whole run, so the cases are grouped and each zone gets a single
  // probe.
  std::vector<std::string> zones;
  for (const auto &c : Timeval_cases)
    if (std::find(zones.begin(), zones.end(), c.tz) == zones.end())
      zones.push_back(c.tz);
  for (const auto &tz : zones) {
    std::vector<std::vector<std::string>> requests;
    // Runs parallel to requests, because an answer's index within one zone no longer matches the
    // index in the table.
    std::vector<const TimevalCase *> cases;
    for (const auto &c : Timeval_cases)
      if (c.tz == tz) {
        requests.push_back({"timeval", c.text, c.fmt});
        cases.push_back(&c);
      }
    std::vector<std::string> got = probe(other.zone(tz), requests);
    for (size_t i = 0; i < cases.size(); i++)
      EXPECT_EQ(got[i], std::to_string(cases[i]->expect)) << cases[i]->name << " (TZ=" << tz << ")";
  }
}

// ---------------------------------------------------------------- formatting

struct FmtCase {
  const char *name;
  std::string tz;
  const char *t;
  std::string fmt;
  std::string expect;
};

// A time whose local year is 1969 gives an empty text, as 0 does five hours west. Negative times
// and 4294967295, which is -1 in 32 unsigned bits, are taken as 0, while 4294967296 counts as
// itself and falls in 2106. The last row is one second past the largest time whose year fits the
// int tm_year, so no calendar date can be made from it.
const FmtCase Fmt_cases[] = {
  {"epoch west of UTC is in 1969", West, "0", "%Y", ""},
  {"epoch at UTC", Utc, "0", "%Y", "1970"},
  {"epoch east of UTC", East, "0", "%Y/%m/%d %H", "1970/01/01 09"},
  {"4294967295 is the epoch, west", West, "4294967295", "%Y", ""},
  {"4294967295 is the epoch, UTC", Utc, "4294967295", "%Y/%m/%d", "1970/01/01"},
  {"negative is the epoch", Utc, "-7", "%Y/%m/%d,%H:%M:%S", "1970/01/01,00:00:00"},
  {"a day after the epoch, west", West, "86400", "%Y/%m/%d %H", "1970/01/01 19"},
  {"4294967296 is a time", Utc, "4294967296", "%Y", "2106"},
  {"empty format", Utc, "946646400", "", ""},
  {"time beyond the calendar", Utc, "67768036191676800", "%Y", ""},
};

TEST(TimeFormat, FmtTimeByZone)
{
  for (const auto &c : Fmt_cases) {
    std::vector<std::string> got = probe({c.tz}, {{"fmt", c.t, c.fmt}});
    EXPECT_EQ(got[0], "[" + c.expect + "]") << c.name << " (TZ=" << c.tz << ")";
  }
}

// The limit is on the result, not on the format: 127 times "%Y" is a format of 254 characters that
// yields 508. Three more make 511, which still fits, while 512 gives an empty text instead of a
// shortened one.
TEST(TimeFormat, FmtTimeLengthLimit)
{
  std::string fits, too_long;
  for (int i = 0; i < 127; i++)
    fits += "%Y";  // 508 characters
  too_long = fits + "%Y"; // 512
  std::vector<std::string> got = probe({Utc}, {{"fmt", "946646400", fits}, {"fmt", "946646400", too_long},
                                               {"fmt", "946646400", fits + "abc"}});
  std::string years;
  for (int i = 0; i < 127; i++)
    years += "1999";
  EXPECT_EQ(got[0], "[" + years + "]");
  EXPECT_EQ(got[1], "[]");
  EXPECT_EQ(got[2], "[" + years + "abc]"); // 511 characters
}

// The labels of the date formats are samples of 31 December 1999, 13:20.
TEST(TimeFormat, DateFormatLabelsAreSamples)
{
  std::vector<std::vector<std::string>> requests;
  // The first two entries are not checked as samples, so the comparison below has to add the same
  // 2 to find the entry behind an answer.
  for (int i = 2; date_format[i].str; i++)
    requests.push_back({"fmt", "946646400", date_format[i].fmt});
  std::vector<std::string> got = probe({Utc}, requests);
  for (size_t i = 0; i < got.size(); i++)
    EXPECT_EQ(got[i], std::string("[") + date_format[i + 2].str + "]") << date_format[i + 2].fmt;
}

// What qn_fmt_time writes, qn_timeval reads back, in a zone with summer time.
TEST(TimeFormat, FormatsReadBack)
{
  // Each format shows the seconds, or the way back could not be exact. "%D" carries a two-digit
  // year and still works for these times, because the latest, 2493158400, falls in 2049, the last
  // year that two digits read as 20xx.
  const char *fmts[] = {"%m/%d/%Y %H:%M:%S", "%Y/%m/%d,%H:%M:%S", "%c", "%A %B %e, %Y %T", "%D %r",
                        "%m/%d/%Y %OI:%M:%S %p"};
  const char *times[] = {"946646400", "1625414405", "1609779601", "946684799", "2493158400"};
  std::vector<std::vector<std::string>> requests;
  for (const char *f : fmts)
    for (const char *t : times)
      requests.push_back({"fmt", t, f});
  std::vector<std::string> texts = probe({Summer}, requests);
  std::vector<std::vector<std::string>> back;
  // Takes off the brackets that the probe puts around a text.
  for (size_t i = 0; i < texts.size(); i++)
    back.push_back({"timeval", texts[i].substr(1, texts[i].size() - 2), requests[i][2]});
  std::vector<std::string> got = probe({Summer}, back);
  for (size_t i = 0; i < got.size(); i++)
    EXPECT_EQ(got[i], requests[i][1]) << texts[i] << " by " << requests[i][2];
}

TEST(TimeFormat, TimestringEpochAndBounds)
{
  std::vector<std::string> utc = probe({Utc}, {{"timestring", "0"}, {"timestring", "946646400"},
                                               {"timestring", "999999999999"}});
  EXPECT_EQ(utc[0], "[1970/01/01,00:00:00]");
  EXPECT_EQ(utc[1], "[1999/12/31,13:20:00]");
  EXPECT_EQ(utc[2], "[33658/09/27,01:46:39]"); // the largest time shown as itself
  std::vector<std::string> west = probe({West}, {{"timestring", "0"}});
  // Unlike qn_fmt_time, which gives an empty text for this time and zone, a time string does show
  // 1969.
  EXPECT_EQ(west[0], "[1969/12/31,19:00:00]");
}

TEST(TimeFormat, TimestringOutOfRangeIsNow)
{
  for (const char *t : {"-1", "1000000000000"}) {
    // The clock may tick between the requests, so the answer may match the time asked for just
    // before it or just after it.
    std::vector<std::string> got = probe({West}, {{"now"}, {"timestring", t}, {"now"}});
    EXPECT_TRUE(got[1] == got[0] || got[1] == got[2]) << t << ": " << got[1] << " not " << got[0];
  }
}

// ---------------------------------------------------------------- in process

// What a report prints with an offered date format reads back, in every
// zone, as the start of the period the format shows, so a printed date can be
// given back as one. The expected times come from UTC arithmetic and each
// zone's known offset, not from the library.
TEST(TimeFormat, OfferedFormatsReadBackAsTheStartOfWhatTheyShow)
{
  enum Shown { YEAR, MONTH, DAY, MINUTE, SECOND };
  // Finds the smallest unit a format shows by testing from the finest upwards, since a format with
  // seconds also has minutes and a day. Only the conversions named here are recognised: an offered
  // format that showed its time with %r or %R would need a branch of its own.
  auto shown = [](const std::string &fmt) {
    auto has = [&](const char *conv) { return fmt.find(conv) != std::string::npos; };
    if (has("%c") || has("%S") || has("%T"))
      return SECOND;
    if (has("%M"))
      return MINUTE;
    if (has("%d") || has("%e"))
      return DAY;
    return has("%m") || has("%B") ? MONTH : YEAR;
  };
  // Formats that name a year name one moment; the others only a part of one.
  std::vector<std::string> fmts;
  // Formats with a two-digit year or none are left out, as their text doesn't settle the century
  // or the year.
  for (const date_format_t *f = get_date_format(); f->str != nullptr; f++)
    if (strstr(f->fmt, "%Y") != nullptr || strstr(f->fmt, "%c") != nullptr)
      fmts.push_back(f->fmt);
  // The default report format is among them and shows the time to the second.
  const std::string dflt = get_rpt_default_format()->fmt;
  ASSERT_NE(std::find(fmts.begin(), fmts.end(), dflt), fmts.end()) << dflt;
  EXPECT_EQ(shown(dflt), SECOND) << dflt;

  struct ZoneRow {
    std::string tz;
    long winter, summer; // seconds east of UTC; summer is April to October
  };
  const ZoneRow zones[] = {
    {Utc, 0, 0},
    {West, -5 * 3600, -5 * 3600},
    {East, 9 * 3600, 9 * 3600},
    {Summer, -5 * 3600, -4 * 3600},
  };
  // 31 Dec 1999 13:20 (1 January 2000 in the east), 4 July 2021 16:00:05 and
  // 4 January 2021 17:00:01, all UTC: none near a change of summer time.
  const long long times[] = {946646400, 1625414405, 1609779601};
  for (const ZoneRow &z : zones) {
    // tm_mon counts from 0, so 3 to 9 are April to October. This shortcut holds only for times
    // well away from the changes in March and November.
    auto offset = [&](const struct tm &local) { return local.tm_mon >= 3 && local.tm_mon <= 9 ? z.summer : z.winter; };
    std::vector<std::vector<std::string>> requests;
    std::vector<long long> expect;
    for (long long t : times) {
      for (const std::string &fmt : fmts) {
        requests.push_back({"fmt", std::to_string(t), fmt});
        // The right offset depends on the local month, which is itself found with an offset. The
        // winter one serves as a first guess, then the time is worked out again from t: 1625414405
        // in the Summer zone becomes 11:00:05 on 4 July, which selects the summer offset and gives
        // 12:00:05.
        time_t shifted = static_cast<time_t>(t + z.winter);
        struct tm local;
        gmtime_r(&shifted, &local);
        shifted = static_cast<time_t>(t + offset(local));
        gmtime_r(&shifted, &local);
        // Each case resets the fields just below its unit and falls through to the finer ones, so
        // a format that shows a year and a month turns 31 December 13:20 into 1 December 00:00:00.
        switch (shown(fmt)) {
        case YEAR:
          local.tm_mon = 0;
          [[fallthrough]];
        case MONTH:
          local.tm_mday = 1;
          [[fallthrough]];
        case DAY:
          local.tm_hour = 0;
          local.tm_min = 0;
          [[fallthrough]];
        case MINUTE:
          local.tm_sec = 0;
          break;
        case SECOND:
          break;
        }
        // timegm reads the local fields as if they were UTC, and taking off the offset gives the
        // true time. The offset is looked up again because the reset may have crossed into winter:
        // July 2021 shown as a year alone becomes 1 January, which is five hours behind UTC, not
        // four.
        expect.push_back(static_cast<long long>(timegm(&local)) - offset(local));
      }
    }
    std::vector<std::string> texts = probe({z.tz}, requests);
    std::vector<std::vector<std::string>> back;
    for (size_t i = 0; i < texts.size(); i++)
      back.push_back({"timeval", texts[i].substr(1, texts[i].size() - 2), requests[i][2]});
    std::vector<std::string> got = probe({z.tz}, back);
    for (size_t i = 0; i < got.size(); i++)
      EXPECT_EQ(got[i], std::to_string(expect[i]))
          << texts[i] << " by " << requests[i][2] << " of " << requests[i][1] << " (TZ=" << z.tz << ")";
  }
}

TEST(TimeFormat, TimeInFmt)
{
  // The rows fix that any clock conversion counts, down to a lone %p, and that letters without a
  // percent sign do not. "%%H" counts as well, although strftime would print it as plain text, and
  // a null format shows no time.
  struct {
    const char *fmt;
    int expect;
  } cases[] = {
    {"%m/%d/%Y %H:%M", 1}, {"%C", 1}, {"%Y/%m/%d", 0}, {"%c", 1}, {"%I", 1}, {"%k", 1},
    {"%l", 1}, {"%M", 1}, {"%p", 1}, {"%r", 1}, {"%R", 1}, {"%S", 1}, {"%T", 1}, {"%X", 1},
    {"%A %B %e, %Y", 0}, {"%U %j %y %x %D", 0}, {"", 0}, {"H:M", 0}, {"%%H", 1}, {nullptr, 0},
  };
  for (const auto &c : cases)
    EXPECT_EQ(time_in_fmt(c.fmt), c.expect) << (c.fmt ? c.fmt : "(null)");
  // An offered date format shows a time exactly when its texts of two times of
  // one day differ.
  std::vector<std::vector<std::string>> requests;
  for (const date_format_t *f = get_date_format(); f->str != nullptr; f++) {
    requests.push_back({"fmt", "946646400", f->fmt});
    // 61 minutes move 13:20 to 14:21 on the same day, so both the hour and the minute change, and
    // a text showing either one differs between the two.
    requests.push_back({"fmt", "946650060", f->fmt}); // 61 minutes later
  }
  std::vector<std::string> got = probe({Utc}, requests);
  for (size_t i = 0; i < got.size(); i += 2)
    EXPECT_EQ(time_in_fmt(requests[i][2].c_str()), got[i] != got[i + 1] ? 1 : 0)
        << requests[i][2] << ": " << got[i] << " " << got[i + 1];
}

// Waits for the clock to pass into a new second and returns the stamp made there.
qn_time_t stamp_in_new_second()
{
  qn_time_t first, next;
  qn_time(&first);
  // The stamps taken while waiting use up counts of the old second only. The one that ends the
  // loop is the first in its second, so its count starts afresh.
  do {
    struct timespec pause = {0, 5 * 1000 * 1000};
    nanosleep(&pause, nullptr);
    qn_time(&next);
  } while (next.sec == first.sec);
  return next;
}

TEST(TimeStamp, CountsWithinASecondAndRestarts)
{
  // The three stamps have to fall in one second for their counts to be comparable. A tick in
  // between voids the attempt, and five tries make a false alarm unlikely.
  for (int attempt = 0; attempt < 5; attempt++) {
    qn_time_t a = stamp_in_new_second(), b, c;
    qn_time(&b);
    qn_time(&c);
    if (c.sec != a.sec)
      continue; // the clock moved on between the calls
    EXPECT_EQ(a.inc, 0);
    EXPECT_EQ(b.sec, a.sec);
    EXPECT_EQ(b.inc, 1);
    EXPECT_EQ(c.inc, 2);
    return;
  }
  FAIL() << "three stamps never fell in one second";
}

TEST(TimeStamp, StampsNeverRepeat)
{
  qn_time_t prev;
  qn_time(&prev);
  for (int i = 0; i < 10000; i++) {
    qn_time_t cur;
    qn_time(&cur);
    ASSERT_TRUE(cur.sec > prev.sec || (cur.sec == prev.sec && cur.inc > prev.inc))
        << prev.sec << "." << prev.inc << " then " << cur.sec << "." << cur.inc;
    prev = cur;
  }
}

bool newer(const qn_time_t &a, const qn_time_t &b)
{
  return a.sec > b.sec || (a.sec == b.sec && a.inc > b.inc);
}

// The newest second read back from stored records, which keep no count: an
// earlier run may have given that second's stamps any count, so the next
// stamp falls in the second after it; an older second changes nothing.
TEST(TimeStamp, StampsGoOnInTheSecondAfterAStoredOne)
{
  qn_time_t now;
  qn_time(&now);
  struct Row {
    const char *what;
    long ahead; // the stored second, from the last stamp's
  };
  // The last row leaves this process's stamps an hour ahead of the clock. A test that waits for a
  // new second, as stamp_in_new_second does, would then wait that long, so such tests are declared
  // before this one; gtest runs them in that order by default.
  const Row rows[] = {
      {"this second", 0},
      {"a second ahead", 1},
      {"an hour ahead", 3600},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.what);
    qn_time_t last;
    qn_time(&last);
    qn_time_after_second(static_cast<time_t>(last.sec + row.ahead));
    qn_time_t a, b;
    qn_time(&a);
    qn_time(&b);
    // With a last stamp in second 100, a stored second of 100 gives 101 and a stored 101 gives
    // 102, each starting again at count 0.
    EXPECT_EQ(a.sec, last.sec + row.ahead + 1);
    EXPECT_EQ(a.inc, 0);
    // Only the order is checked, because the clock may catch up with a stamp that is just a second
    // or two ahead and move b into a new second.
    EXPECT_TRUE(newer(b, a)) << a.sec << "." << a.inc << " then " << b.sec << "." << b.inc;
  }
  qn_time_t last;
  qn_time(&last);
  // now was taken before the rows, so it lies more than an hour behind the last stamp. The exact
  // checks below hold because a tick of the real clock can't overtake stamps that are that far
  // ahead.
  qn_time_after_second(static_cast<time_t>(now.sec));
  qn_time_t next;
  qn_time(&next);
  EXPECT_EQ(next.sec, last.sec);
  EXPECT_EQ(next.inc, last.inc + 1);
}

} // namespace
