#ifndef OPTIONS_TABLE_H
#define OPTIONS_TABLE_H

// Named switches and short settings of a universe and of a group. Every
// program carries the table of options with their fields and defaults; the
// universe's Tables/Options file and then the group's Options file override
// the defaults field by field.

#define QN_OPTION_FIELDS 8
#define QN_OPTION_CHOICES 16
// Slots of a vector from get_option: 0 to 7 hold texts, 8 is NULL.
#define QN_OPTION_SLOTS 9

// Who may change an option in the administration tool.
typedef enum { ANYONE = 0, ADMIN_ONLY = 1 } who_t;

typedef enum { PICK_ONE = 0, PICK_ANY = 1, CHAR_FIELD = 2, NUMERIC_FIELD = 3, TOGGLE = 4 } option_type_t;

// One field of an option. choice holds the allowed values (PICK_ONE,
// PICK_ANY); for CHAR_FIELD its first entry is the longest length allowed,
// for NUMERIC_FIELD the longest length, the least and the greatest value.
typedef struct {
  option_type_t type;
  int val_index; // the slot of a get_option vector that takes the value
  const char *label;
  const char *choice[QN_OPTION_CHOICES];
  const char *dflt;
} option_field_t;

// One built-in option; the first field without a label ends its fields.
typedef struct {
  const char *option_name;
  const char *program;
  who_t who;
  option_field_t field[QN_OPTION_FIELDS];
} option_info_t;

// The built-in options, ended by a row without a name.
extern const option_info_t OptionDef[];

// A loaded option: the current value of each field, NULL past the last.
typedef struct {
  char *option_name;
  char *field_val[QN_OPTION_FIELDS];
} option_t;

// One entry per built-in option in table order, NULL-terminated; NULL until
// LoadOptionsDB.
extern option_t **Option_list;

// Rebuilds the list from the defaults, then applies the universe's and the
// current group's Options files.
void LoadOptionsDB();
// Rebuilds the list from the defaults alone.
void load_default_options();
// Applies one Options file read in the process's client mode; a missing file
// changes nothing.
void include_options(const char *filename);
// 1 with the option's row in *row when the line names an option and its
// values fit the fields, else 0 after a message on the error output.
int validate_option_item(const char *line, int line_num, const char *filename, int *row);
// Stores the values of a valid line in the loaded option of that row.
void set_option_item(int row, const char *line);
// 0 and a new vector of QN_OPTION_SLOTS (each field's value in its slot, the
// other slots empty), or 1 and *vals untouched when no options are loaded or
// the name is unknown. Release the vector with free_option_vals.
int get_option(const char *name, char ***vals);
void free_option_vals(char ***vals);
void free_option_list();
void free_option_item(option_t *item);

#endif
