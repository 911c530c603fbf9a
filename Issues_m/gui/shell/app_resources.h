#ifndef APP_RESOURCES_H
#define APP_RESOURCES_H

// The Issues program's application resources and its compiled-in fallback
// resource list.

#include <X11/Intrinsic.h>

typedef struct {
  char *state_font;
  char *default_group_string;
  int state_name_len;
  Boolean update_during_mod;
  Boolean hide_toolbar;
  Boolean ignore_esc;
  Boolean enable_copy;
  Boolean enable_dnd;
  Boolean prob_to_bottom;
  Boolean sol_to_bottom;
  Boolean adjust_sb;
  int group_columns;
  int fileAttachFilenameLength;
} resource_t;

extern resource_t App_resource;

// The fallback list, ended by a null; the lines between the two "COLORS"
// lines are the colour block.
extern String Fallback_resources[];

// Reads the application resources from the widget (the main window's
// shell) into App_resource. hideControls names the same flag as
// hideToolbar; unset, it keeps hideToolbar's value.
void read_app_resources(Widget w);
// Brings fileAttachFilenameLength into 8..128 and stateNameLen into 10..128,
// reporting each value it changes.
void clamp_app_resources(resource_t *r);
// The stateNameLen part of it alone.
void clamp_state_name_len(resource_t *r);

#endif
