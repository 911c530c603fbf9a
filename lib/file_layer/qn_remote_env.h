#ifndef QN_REMOTE_ENV_H
#define QN_REMOTE_ENV_H

// The installation variables a GUI in remote mode takes from its agent's
// host, so that the paths it builds name places there, while it remembers
// its own values for what stays on this host.

// One synced variable.
struct env_table_t {
  const char *env_param;    // the name
  char *env_setting;        // "NAME=value" of the agent's host, in the environment; NULL until fetched
  char *local_env_setting;  // this host's value from before ("" when unset); NULL until saved
};

// Saves this host's values and fetches the agent's into the environment
// (GET_ENVIRONMENT on the agent socket). A second call fetches only what
// failed before. 0, or the bitwise OR of the transfer codes of failed fetches.
int qn_sync_remote_env();
// This host's saved value of a synced variable (possibly ""), or NULL when
// the name is not one of them or nothing was saved yet.
char *qn_get_local_env(const char *env_param);
// One GET_ENVIRONMENT exchange for one entry: 0 or a transfer code.
int retrieve_env(env_table_t *env_info);

#endif
