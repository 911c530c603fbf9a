#ifndef VK_STATE_H
#define VK_STATE_H

// The state every page of a run of the web interface shares: the request's
// control fields (the Z fields), the connection, the issues group, the
// password mode and the sort options.

#include <cstddef>

#include "qn_attr_types.h"
#include "qn_sum_types.h"

// Exit statuses of a run.
enum {
  VK_EXIT_OK = 0,
  VK_EXIT_FAILURE = 1,
  VK_EXIT_FATAL = -1,
};

// The program's name in identities, and its version in page texts.
#define VK_PROGRAM_NAME "IssueVantik"
#define VK_SUBLEVEL "01"
// The documents directory's name in DOCUMENT_ROOT; pages name it so.
#define VK_DOCS_NAME "Quarn_vk_lib"

// ---- the Z fields: control fields every page carries on

extern char Zcmd[20];
extern char Zrules[4096];
extern char Zcs[10];
extern char Zcn[10];
extern char Zf[1024];
extern char Zs[1024];
extern char Zpw[20];
extern char Zmode[20];
extern char Zv[10];
extern char Zdate_mod[5];
extern char Zdays[5];
extern char Zid[1024];

struct z_field_t {
  const char *name;
  char *buffer;
  size_t size;
};
enum { Z_FIELD_COUNT = 12 };
// The twelve in the order pages write them back.
extern const z_field_t Z_fields[Z_FIELD_COUNT];
// Reads every Z field of the request into its buffer (a longer value is cut).
void read_z_fields();

// ---- the connection and the issues group

extern char *My_prog_name;
extern char *Server_hostname;
extern char *Server_ip;
extern char *Quarn_universe_dir;
extern int Server_port;
extern int Server_kid_port;
extern int Server_inode;

// The subscribed issues group's descriptors and the state names of its first
// STATE attribute (NULL and 0 without one).
extern attr_desc_t **Attr_descs;
extern int Attr_count;
extern char **State_choices;
extern int State_count;

// The password mode in force, and whether that mode is the system's own
// password file while no such file exists (users then log in by name only).
extern int Password_mode;
extern int No_password_file;

// The sort options of the filter engine, 0 at start.
struct sort_option_t {
  const char *label;
  const char *word;
  int value;
};
enum { SORT_OPTION_COUNT = 3 };
extern sort_option_t Sort_options[SORT_OPTION_COUNT];

// The documents directory: Quarn_vk_lib in DOCUMENT_ROOT.
const char *vk_docs_dir();

#endif
