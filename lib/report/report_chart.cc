// The chart page and the chart directory its applets come from.
#include "report_chart.h"

#include <fcntl.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "qn_file.h"
#include "report_state.h"
#include "report_writer.h"

// chart() indexes this with i % 8, so the array must keep eight entries. The value at index 9 gets
// chart_colors[1], yellow.
const char *const chart_colors[8] = {"red", "yellow", "green", "blue", "magenta", "cyan", "orange", "lightGray"};

namespace {

const char Chart_dir_failure[] = "Failure determining Chart dir.";

std::string Chart_dir;
// Kept apart from Chart_dir because a failed lookup counts as tried too. set_vk_chart_dir leaves
// it alone, so a first set_chart_dir call made after that one still replaces the directory.
bool Chart_dir_tried = false;

const char *or_empty(const char *text)
{
  return text != nullptr ? text : "";
}

bool readable(const std::string &path)
{
  int fd = open(path.c_str(), O_RDONLY);
  if (fd < 0)
    return false;
  close(fd);
  return true;
}

// The directory of the program file; false when it cannot be found.
bool program_dir(const std::string &program, std::string &dir)
{
  if (program.empty())
    return false;
  size_t slash = program.rfind('/');
  // A name with a slash is not looked up in the path list. "bin/prog" gives "bin", which realpath
  // makes absolute. In "/prog" the slash is at 0 and substr would give an empty string, so "/" is
  // put in its place.
  if (slash != std::string::npos) {
    std::string part = slash == 0 ? "/" : program.substr(0, slash);
    char resolved[PATH_MAX];
    if (realpath(part.c_str(), resolved) == nullptr)
      return false;
    dir = resolved;
    return true;
  }
  const char *path = getenv("PATH");
  char separator = ':';
  if (path == nullptr || path[0] == '\0') {
    path = getenv("path");
    separator = ' ';
  }
  std::string list = or_empty(path);
  size_t at = 0;
  // After the last entry end is list.size() and at becomes one more, which ends the loop. For
  // "/a:/b", of size 5, at goes 0, 3, 6.
  while (at <= list.size()) {
    size_t end = list.find(separator, at);
    if (end == std::string::npos)
      end = list.size();
    std::string entry = list.substr(at, end - at);
    at = end + 1;
    if (separator == ' ' && entry.empty())
      continue; // runs of blanks
    if (readable(entry + "/" + program)) {
      dir = entry;
      return true;
    }
  }
  return false;
}

// The summary kinds charted, in their order.
std::vector<const char *> chart_kinds()
{
  const rpt_format_t &f = rpt_format_settings;
  std::vector<const char *> kinds;
  if (f.count >= 1)
    kinds.push_back("Count");
  if (f.min)
    kinds.push_back("Min");
  if (f.max)
    kinds.push_back("Max");
  if (f.avg)
    kinds.push_back("Avg");
  if (f.sum)
    kinds.push_back("Sum");
  return kinds;
}

std::string applet_opening(bool bar, const std::string &label)
{
  const rpt_format_t &f = rpt_format_settings;
  // Two ints take at most 11 characters each and the fixed text 20, so 42 characters and the
  // terminator fit. A width or height of 0 means the default, 600 by 500.
  char size[64];
  snprintf(size, sizeof size, "width=\"%d\" height=\"%d\">\n", f.chart_width != 0 ? f.chart_width : 600,
           f.chart_height != 0 ? f.chart_height : 500);
  std::string out = "<BR>\n<APPLET\n";
  out += bar ? "code=\"com.objectplanet.chart.BarChartApplet\"\n" : "code=\"com.objectplanet.chart.PieChartApplet\"\n";
  // For a program in /opt/q/bin, set_chart_dir leaves "/opt/q/bin/.." and the codebase becomes
  // "/opt/q/bin/../Chart". The directory comes from outside the program, so it is escaped like the
  // labels.
  out += "codebase=\"" + rpt_html_escape(Chart_dir) + "/Chart\"\n";
  out += "archive=\"chart.jar\"\n";
  out += size;
  out += "<PARAM name=sampleDecimalCount value=1>\n"
         "<PARAM name=rangeDecimalCount value=1>\n";
  out += "<PARAM name=title value=\"" + rpt_html_escape(label) + "\">\n";
  out += "<PARAM name=titleOn value=true>\n"
         "<PARAM name=legendOn value=true>\n"
         "<PARAM name=legendPosition value=right>\n"
         "<PARAM name=sampleLabelsOn value=true>\n"
         "<PARAM name=valueLabelsOn value=true>\n"
         "<PARAM name=valueLinesOn value=true>\n";
  if (bar)
    out += "<PARAM name=barLabelsOn value=true>\n"
           "<PARAM name=multiColorOn value=true>\n"
           "<PARAM name=barAlignment value=vertical>\n"
           "<PARAM name=3DModeOn value=true>\n"
           "<PARAM name=rangeAdjusterOn value=true>\n"
           "<PARAM name=frameOn value=false>\n"
           "<PARAM name=background value=white>\n"
           "<PARAM name=foreground value=black>\n";
  else
    out += "<PARAM name=angle value=20>\n"
           "<PARAM name=depth value=0.3>\n"
           "<PARAM name=percentLabelsOn value=true>\n"
           "<PARAM name=3DModeOn value=true>\n"
           "<PARAM name=frameOn value=true>\n"
           "<PARAM name=background value=white>\n"
           "<PARAM name=foreground value=black>\n";
  return out;
}

// One chart: the applet with its sample lines and the table inside it.
void chart(std::string &page, bool bar, const std::string &label, const rpt_filter_summary_t *table, int entries,
           const std::vector<const char *> &kinds)
{
  bool numeric = rpt_format_settings.numeric_values != 0;
  page += applet_opening(bar, label);
  // The three lists grow in step, one item each per sample, so that the nth colour, value and
  // label belong together. They are held back until the loops end, while each sampleCount goes to
  // the page at once.
  std::string colours, values, labels;
  std::string rows = "<TABLE BORDER=1>\n<TR><TH>" + rpt_html_escape(label) + "</TH><TH>Count</TH></TR>\n";
  for (const char *kind : kinds) {
    colours += "<PARAM name=sampleColors value=\"";
    values += "<PARAM name=sampleValues value=\"";
    labels += "<PARAM name=sampleLabels value=\"";
    int samples = 0;
    for (int i = 0; strcmp(kind, "Count") == 0 && table != nullptr && i < entries; i++) {
      const rpt_filter_summary_t &e = table[i];
      // Unused entries and those without a count give neither a sample nor a table row.
      if (!e.used || e.count <= 0)
        continue;
      // The comma goes before every sample but the first written, whatever its index, so skipped
      // entries leave no empty items in the lists.
      if (samples++ > 0) {
        colours += ",";
        values += ",";
        labels += ",";
      }
      std::string text = numeric ? std::to_string(e.val1) : or_empty(e.str1);
      // The colour follows the index i and not the running number of samples, so a value keeps its
      // colour when entries before it are skipped.
      colours += chart_colors[i % 8];
      values += std::to_string(e.count);
      // A comma inside a label would split it in the list.
      std::string one = text;
      for (char &c : one)
        if (c == ',')
          c = ' ';
      // The comma is replaced before escaping and only in the applet's label. "red, dark" becomes
      // "red  dark" there, while the table row below still shows the text with its comma.
      labels += rpt_html_escape(one);
      rows += "<TR><TD>" + rpt_html_escape(text) + "</TD><TD>" + std::to_string(e.count) + "</TD></TR>\n";
    }
    colours += "\">\n";
    values += "\">\n";
    labels += "\">\n";
    page += "<PARAM name=sampleCount value=" + std::to_string(samples) + ">\n";
  }
  page += colours + values + labels + rows + "</TABLE>\n</APPLET><BR><BR>\n";
}

} // namespace

void set_chart_dir(const char *program)
{
  if (Chart_dir_tried)
    return;
  Chart_dir_tried = true;
  std::string dir;
  Chart_dir = program_dir(or_empty(program), dir) ? dir + "/.." : Chart_dir_failure;
}

void set_vk_chart_dir()
{
  Chart_dir = or_empty(getenv("QUARN_HOME"));
}

const char *rpt_chart_dir()
{
  return Chart_dir.c_str();
}

// The caller's tables must hold a pointer for each column charted, and table s at least
// Rpt_output[s].max_values entries. A null table is allowed and gives a chart without samples. The
// page is built whole in memory before the file is opened for writing.
int generate_chart(int records, int num_sets, const char *report_file_name, rpt_filter_summary_t **tables,
                   const char *chart_type)
{
  const rpt_format_t &f = rpt_format_settings;
  std::vector<const char *> kinds = chart_kinds();
  if (kinds.empty()) {
    snprintf(Rpt_error_msg, sizeof Rpt_error_msg, "Nothing to chart!");
    return 0;
  }
  if (records <= 0 || tables == nullptr) {
    snprintf(Rpt_error_msg, sizeof Rpt_error_msg, "No data to chart!");
    return 0;
  }
  bool bar = chart_type != nullptr && strcmp(chart_type, "Bar") == 0;
  std::string page;
  // A title takes the place of the default opening tags and, further down, a footer that of the
  // closing ones. A header is only added.
  if (f.title != nullptr && f.title[0] != '\0')
    page += rpt_meta_tags(f.title, true) + "\n";
  else
    page += "<HTML><BODY bgcolor=\"#ffffff\"><CENTER>\n";
  if (f.header != nullptr && f.header[0] != '\0')
    page += rpt_meta_tags(f.header, true) + "\n";
  // num_sets is also held to Rpt_output_size, since each chart takes its label and entry count
  // from the Rpt_output row with the same index.
  for (int s = 0; s < num_sets && s < Rpt_output_size; s++)
    chart(page, bar, or_empty(Rpt_output[s].label), tables[s], Rpt_output[s].max_values, kinds);
  if (f.footer != nullptr && f.footer[0] != '\0')
    page += rpt_meta_tags(f.footer, true) + "\n";
  else
    page += "</CENTER></BODY></HTML>\n";

  const char *name = or_empty(report_file_name);
  // A null file name is not opened and ends in the same error as a failed open, with an empty name
  // in the message.
  FILE *fp = report_file_name != nullptr ? qn_fopen(report_file_name, "w", QN_MODE_LOCAL) : nullptr;
  if (fp == nullptr) {
    snprintf(Rpt_error_msg, sizeof Rpt_error_msg, "Could not create '%s'", name);
    return -1;
  }
  bool ok = fwrite(page.data(), 1, page.size(), fp) == page.size();
  // The close stands before "&& ok" so that it runs even after a short write. Buffered data may
  // reach the disk only now, so its result counts as well.
  ok = qn_fclose(fp, QN_MODE_LOCAL) == 0 && ok;
  if (!ok) {
    snprintf(Rpt_error_msg, sizeof Rpt_error_msg, "Could not write '%s'", name);
    return -1;
  }
  return 1;
}
