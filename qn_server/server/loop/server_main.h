#ifndef QN_SERVER_MAIN_H
#define QN_SERVER_MAIN_H

// Start-up and exit of the central server.

// Asks the login manager whether it lists this universe as served already
// (*served). 0, or SERVER_EXIT_FAILURE when it cannot be asked.
int check_universe(bool *served);
// 1 start-up may go on, 0 the universe is served (or the check failed).
int check_server_file(const char *universe_dir);
int make_conn(const char *host, const char *port_text);
// The value part of a Server_status line.
char *remove_spaces(char *line);
void send_heartbeat_isr(int sig);
int check_db_compatibility();
void cleanup();
void remove_tmp();
int do_sys_cmd(const char *cmd_line);

#endif
