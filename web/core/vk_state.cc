// The state every page of a run shares.
#include "vk_state.h"

#include <cstdlib>
#include <string>

#include "cgi_request.h"

// Defines the globals that a run's pages share, with the code that fills the request fields and
// builds the documents path. Z_fields ties each field name to its buffer and size, and
// read_z_fields walks that table, so the table decides what is read. The connection and descriptor
// values start empty and are set during start-up.
char Zcmd[20];
char Zrules[4096];
char Zcs[10];
char Zcn[10];
char Zf[1024];
char Zs[1024];
char Zpw[20];
char Zmode[20];
char Zv[10];
char Zdate_mod[5];
char Zdays[5];
char Zid[1024];

const z_field_t Z_fields[Z_FIELD_COUNT] = {
    {"Zcmd", Zcmd, sizeof Zcmd},       {"Zrules", Zrules, sizeof Zrules},
    {"Zcs", Zcs, sizeof Zcs},          {"Zcn", Zcn, sizeof Zcn},
    {"Zf", Zf, sizeof Zf},             {"Zs", Zs, sizeof Zs},
    {"Zpw", Zpw, sizeof Zpw},          {"Zmode", Zmode, sizeof Zmode},
    {"Zv", Zv, sizeof Zv},             {"Zdate_mod", Zdate_mod, sizeof Zdate_mod},
    {"Zdays", Zdays, sizeof Zdays},    {"Zid", Zid, sizeof Zid},
};

char *My_prog_name = nullptr;
char *Server_hostname = nullptr;
char *Server_ip = nullptr;
char *Quarn_universe_dir = nullptr;
int Server_port = 0;
int Server_kid_port = 0;
int Server_inode = 0;

attr_desc_t **Attr_descs = nullptr;
int Attr_count = 0;
char **State_choices = nullptr;
int State_count = 0;

int Password_mode = 0;
int No_password_file = 0;

sort_option_t Sort_options[SORT_OPTION_COUNT] = {
    {"Invert sort order", "Invert", 0},
    {"Sort by modification date", "Mod_date", 0},
    {"Case insensitive matching", "Case", 0},
};

void read_z_fields()
{
  for (const z_field_t &z : Z_fields)
    cgiFieldLine(z.name, z.buffer, z.size);
}

const char *vk_docs_dir()
{
  // Static, so the returned text outlives the call; the next call rebuilds it, so don't keep the
  // pointer across calls.
  static std::string dir;
  const char *root = getenv("DOCUMENT_ROOT");
  dir = std::string(root != nullptr ? root : "") + "/" + VK_DOCS_NAME;
  return dir.c_str();
}
