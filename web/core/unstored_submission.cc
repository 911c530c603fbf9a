// The notice of a change that came after its web session ended.
#include "unstored_submission.h"

#include <cstring>

#include "cgi_request.h"
#include "dispatch.h"
#include "page.h"
#include "vk_state.h"

namespace {

const char Heading[] = "Your web session had ended: what you submitted was not stored.";
const char Advice[] = "Your texts are below, so that you can copy them and submit them again.";

bool ends_with(const char *text, const char *tail)
{
  const size_t n = strlen(text), m = strlen(tail);
  return n >= m && strcmp(text + n - m, tail) == 0;
}

bool shown_field(const cgiField *f)
{
  if (f->value == nullptr || f->value[0] == '\0' || ends_with(f->name, "password"))
    return false;
  for (const z_field_t &z : Z_fields)
    if (strcmp(f->name, z.name) == 0)
      return false;
  return strcmp(f->name, "latest_version") != 0 && strcmp(f->name, "apply") != 0;
}

// "~TEXT1~" and "~TEXT2~" under the caption the form gave the pane (its
// TEXT_PANE attribute's label text), the modified issue's name as "Issue",
// any other field under its name.
std::string caption_of(const char *name)
{
  if (strcmp(name, "issue_name") == 0)
    return "Issue";
  for (int pane = 1; pane <= 2; pane++) {
    if (strcmp(name, pane == 1 ? "~TEXT1~" : "~TEXT2~") != 0)
      continue;
    const std::string label = "TEXT" + std::to_string(pane);
    for (int i = 0; i < Attr_count; i++) {
      const attr_desc_t *d = Attr_descs[i];
      if (d != nullptr && d->type == TEXT_PANE && d->label != nullptr && label == d->label &&
          d->lbl_info != nullptr && d->lbl_info->value != nullptr && d->lbl_info->value[0] != '\0')
        return d->lbl_info->value;
    }
  }
  return name;
}

// A browser's CR LF (or a lone CR) as one line end.
std::string plain_lines(const char *text)
{
  std::string out;
  for (const char *p = text; *p != '\0'; p++) {
    if (*p == '\r') {
      out += '\n';
      if (p[1] == '\n')
        p++;
    } else {
      out += *p;
    }
  }
  return out;
}

} // namespace

bool unstored_submission()
{
  const vk_command_t *c = vk_find_command(Zcmd);
  return c != nullptr && c->changes && cgiSameNoCase(cgiRequestMethod, "post");
}

std::string unstored_submission_block()
{
  std::string out = "<H2>";
  html_escape_append(out, Heading);
  out += "</H2>\n<P>";
  html_escape_append(out, Advice);
  out += "</P>\n";
  bool any = false;
  for (const cgiField *f = cgiFields; f != nullptr; f = f->next) {
    if (!shown_field(f))
      continue;
    if (!any)
      out += "<TABLE BORDER>\n";
    any = true;
    out += "<TR><TH ALIGN=left VALIGN=top>";
    html_escape_append(out, caption_of(f->name).c_str());
    out += "</TH><TD><PRE>";
    html_escape_append(out, plain_lines(f->value).c_str());
    out += "</PRE></TD></TR>\n";
  }
  if (any)
    out += "</TABLE>\n";
  out += "<HR>\n";
  return out;
}
