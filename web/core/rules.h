#ifndef RULES_H
#define RULES_H

// The site's rules file in the documents directory: the universe and issues
// group the pages serve, how users log in, the page files, button labels,
// the page mode, the attributes the pages show and their glyph images, and
// META values. get_rules reads it once per run and sets the run's
// environment; settle_up turns it into the page settings the pages use.
//
// A line is a keyword and up to three values separated by tabs; '#' starts
// a comment line. Unknown keywords are reported and skipped.

#include <string>
#include <vector>

// ---- rule values: one text each, NULL until a line (or a default) sets it

extern char *R_universe, *R_group;
extern char *R_begin_scroller, *R_prior_scroller, *R_next_scroller, *R_end_scroller;
extern char *R_new_button, *R_fs_button, *R_select_button, *R_tmatch_button, *R_date_mod_button, *R_days_button,
    *R_report_button, *R_options_button, *R_disconnect_button;
extern char *R_left_button_params, *R_middle_button_params, *R_right_button_params;
extern char *R_main_header, *R_main_footer, *R_form_header, *R_form_footer, *R_error_header, *R_error_footer,
    *R_fs_header, *R_fs_footer, *R_tmatch_header, *R_tmatch_footer, *R_iselect_header, *R_iselect_footer,
    *R_login_header, *R_login_footer, *R_rpt_sel_header, *R_rpt_sel_footer, *R_rpt_results_header,
    *R_rpt_results_footer, *R_options_header, *R_options_footer;
extern char *R_vk_debug, *R_vk_log, *R_access, *R_verify_user, *R_verify_password, *R_force_login, *R_default_user,
    *R_activity_timeout, *R_cluster_size, *R_filter, *R_sort, *R_mode, *R_form_readonly, *R_text_width,
    *R_text_height, *R_style, *R_font, *R_help_dir, *R_body, *R_header, *R_footer;

// Every keyword with the name the diagnostic page shows (NULL: not shown)
// and its value, in the file format's order.
struct rule_t {
  const char *keyword;
  const char *shown;
  char **value;
};
enum { RULE_COUNT = 59 };
extern const rule_t Rule_table[RULE_COUNT];

// ---- lists, in file order

struct attribute_rule_t {
  std::string label, setting;
};
struct glyph_entry_t {
  std::string value, image;
};
struct glyph_rule_t {
  std::string label;
  std::vector<glyph_entry_t> entries;
};
struct meta_rule_t {
  std::string name, content;
};
// A second line for a label keeps its place and replaces the setting.
extern std::vector<attribute_rule_t> Attribute_rules;
// Labels in order of first appearance; later lines append entries.
extern std::vector<glyph_rule_t> Glyph_rules;
// A second line for a name replaces its content.
extern std::vector<meta_rule_t> Meta_rules;

// ---- page mode and cells

// 'E' Enhanced, 'G' Generic, '\0' unset (pages treat it as Generic).
extern char Page_mode;
// Cell openers: in the Enhanced mode the table cells and the FONT rule.
extern std::string Value_cell, Label_cell, Label_cell2, Wide_label_cell;
// What ends a value cell and a label cell in the Enhanced mode ("</TD>",
// "</TH>"), after the end tags of what the FONT rule opened; empty otherwise.
extern std::string Value_cell_end, Label_cell_end;

// Sets the page mode and makes the cell openers and ends for it.
void set_page_mode(char mode);

// ---- page settings (settle_up)

enum page_kind_t {
  PAGE_MAIN,
  PAGE_FORM,
  PAGE_ERROR,
  PAGE_FS,
  PAGE_TMATCH,
  PAGE_ISELECT,
  PAGE_LOGIN,
  PAGE_REPORT_SEL,
  PAGE_REPORT_RESULTS,
  PAGE_OPTIONS,
  PAGE_KINDS,
};
// "main", "form", ... as the default page files name them.
extern const char *const Page_kind_names[PAGE_KINDS];

struct page_settings_t {
  std::string header[PAGE_KINDS];
  std::string footer[PAGE_KINDS];
  std::string begin_scroller, prior_scroller, next_scroller, end_scroller;
  std::string new_button, fs_button, select_button, tmatch_button, date_mod_button, days_button, report_button,
      options_button, disconnect_button;
  std::string left_button_params, middle_button_params, right_button_params;
  int cluster_size = 20;
  int cluster_pos = 0;
  bool debug = false;
  bool log = false;
  // The ACTION of every form and the base of every link.
  std::string url;
};
extern page_settings_t Settings;

// Reads the rules file (Zrules, else rules or default/rules in the documents
// directory), applies the defaults and sets the run's environment. A missing
// or refused file and a file without UNIVERSE end the process (-1). 0.
int get_rules();
// Builds Settings from the rules and the request; a session's Zmode
// beginning with "E" or "G" sets the page mode over the rules' MODE. 0.
int settle_up();
// The glyph image of an attribute's value: NULL when the label has no GLYPH
// line, "glyphs/empty.gif" when the value has none.
const char *lookup(const char *label, const char *value);

#endif
