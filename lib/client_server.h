#ifndef CLIENT_SERVER_H
#define CLIENT_SERVER_H

// The request/answer protocol every program speaks: request codes, item
// kinds, the two item headers, the version-command record, and the senders
// and receivers of every typed item. Integers cross in network order; a time
// occupies an 8-byte slot (low 32 bits in network order, then 4 zero bytes).

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <functional>

#include "qn_attr_types.h"

// Request codes. The enumeration has a fixed width so that any code a peer
// sends can be held and reported.
enum request_type_t : int32_t {
  NOTHING = 999,

  // Session and control.
  HOW_MANY_CHANGED = 1100,
  HOW_MANY_OTHER_CLIENTS = 1101,
  SERVER_TIME = 1102,
  SUBSCRIBE = 1103,
  HOW_MANY_MAX_CLIENTS = 1109,
  RE_READ_UNIVERSE = 1113,
  QUARN_SERVER_DOWN = 1114,
  QUARN_TOGGLE_DEBUG = 1115,
  IDENTIFY = 1116,
  EVERYBODY_OOB = 1117,
  GIMME_CLIENTS = 1118,
  QUARN_LM_DOWN = 1119,
  DE_REGISTER = 1120,
  HEARTBEAT = 1121,
  CHECK_CONNECTIONS = 1125,
  GET_ERROR_STRINGS = 1142,
  SERVER_INSTANCE = 1179,
  REMOTE_DISCONNECT = 1199,
  GET_PID = 1296,
  STARTING_EXT_APP_EXE = 1408,
  STOPPING_EXT_APP_EXE = 1409,
  GET_LM_INFO = 1410,

  // Items, groups and notices.
  INTRODUCTION_REQUEST = 1104,
  INTRODUCTION_COMPLETE = 1105,
  MOD_REQUEST = 1106,
  MOD_UPDATE = 1107,
  MOD_COMPLETE = 1108,
  GIMME_SINCE = 1110,
  GIMME_GROUPS = 1111,
  GIMME_ATTR_DESC_ARRAY = 1112,
  POPUP_ISSUE = 1122,
  GIMME_ISSUE_NUM = 1123,
  NEW_ISSUE = 1124,
  MOD_RELEASE_LOCK = 1126,
  GIMME_ITEM = 1130,
  GET_ID_INFO = 1132,
  RENAME_ID_INFO = 1133,
  NEW_FOLDER = 1134,
  DELETE_FILE = 1135,
  COPY_FILE = 1140,
  RENAME_FILE = 1141,
  GET_HIGHEST_ISSUE_NUM = 1182,
  GET_ID_TABLE = 1184,
  GIMME_THREADS = 1209,
  NEW_DIR = 1289,

  // Database files.
  PUT_DB_FILE = 1127,
  GET_DB_FILE = 1128,
  GET_FILE = 1212,
  UPLOAD_DB_FILE = 1294,
  DOWNLOAD_DB_FILE = 1295,

  // Agents, remote file layer and connection settings.
  SPAWN_REMOTE_KID = 1136,
  GET_ENVIRONMENT = 1137,
  HANDLE_QN_REQUEST_FMT = 1143,
  FOPEN_FILE = 1144,
  FCLOSE_FILE = 1145,
  TEMPNAM_REQ = 1153,
  REMOVE_REQ = 1156,
  STAT_REQ = 1158,
  SYSTEM_REQ = 1159,
  BUFFER_DATA_REQ = 1177,
  BUFFER_DATA_OFF_REQ = 1178,
  POPEN_FILE = 1180,
  INIT_STAT_REQ = 1193,
  CHMOD_REQ = 1194,
  KID_PUTENV = 1200,
  ENCRYPT_DATA_REQ = 1201,
  ENCRYPT_DATA_OFF_REQ = 1202,
  GET_FILE_REMOTE = 1207,
  PUT_FILE_REMOTE = 1208,
  COMPRESS_DATA_REQ = 1215,
  COMPRESS_DATA_OFF_REQ = 1216,

  // Login manager directory and users.
  SET_DB_SERVER_INFO = 1172,
  GET_DB_SERVER_INFO = 1173,
  // A central server's proof of installation, right after its SET_DB_SERVER_INFO.
  DB_SERVER_PROOF = 1174,
  VALIDATE_USER = 1210,
  GET_USER_GROUP = 1211,
  SET_USER_PW_INFO = 1213,
  PASSWD_FILE_EXISTS = 1214,
  GET_PWD_MODE = 1217,
  QUARN_USER_LIST = 1228,
  QUARN_GET_AUTOLOGIN = 1282,
  SET_USER_INFO = 1288,

  // Version-control daemons.
  EXEC_REMOTE_CMD = 1185,
  VCS_COMMAND = 1203,
  SET_VCS_DAEMON_INFO = 1204,
  // The server to one of its daemons, on the daemon's own server connection:
  // lent (the addresses its borrower may connect from, a string array) and
  // taken back. No answer; a client never sends them.
  VCSD_LEND = 1297,
  VCSD_RETURN = 1298,
  REQ_VCS_DAEMON = 1205,
  REL_VCS_DAEMON = 1206,
  WWW_EXEC_REMOTE_SCRIPT = 1407,

  // Web interface and metrics client.
  Z_IDENTIFY = 1186,
  Z_VERIFY_ZID = 1187,
  Z_CONNECTION = 1188,
  Z_STORE_FILE = 1190,
  Z_DISCONNECT = 1196,
  TALLY_PORT = 1283,
  WWW_OOB_UPDATE = 1400,
  WWW_IDENTIFY = 1401,
  WWW_TEMPNAM_REQ = 1402,
  WWW_MAKE_REMOTE_DIR = 1405,
  WWW_REMOVE_REMOTE_DIR = 1406,

  // Administration.
  QUARN_LM_STATUS_REQ = 1219,
  QUARN_VERSION_REQ = 1221,
  QUARN_LM_UP_REQ = 1222,
  QUARN_LM_INFO_REQ = 1223,
  ADMIN_SHUTDOWN = 1227,
  QUARN_ADD_USER = 1229,
  QUARN_MOD_USER = 1230,
  QUARN_REMOVE_USER = 1231,
  QUARN_DB_SELECT = 1232,
  QUARN_DB_STATUS_REQ = 1233,
  QUARN_DB_UP_REQ = 1234,
  QUARN_ADD_GROUP = 1235,
  QUARN_ADD_ISSUES_GROUP = 1236,
  QUARN_NEW_DB = 1237,
  QUARN_CHECK_DIR = 1238,
  QUARN_CHECK_GROUP = 1239,
  QUARN_CHECK_PREFIX = 1240,
  QUARN_CREATE_DIR = 1241,
  ADMIN_SUBSCRIBE = 1243,
  ADMIN_HEARTBEAT = 1244,
  QUARN_DB_COUNTS = 1245,
  QUARN_DB_WHO = 1246,
  ADMIN_MODE_ON = 1247,
  ADMIN_MODE_OFF = 1248,
  GIMME_ADMIN_MODE = 1249,
  VERIFY_VERSION = 1250,
  GET_VERSION = 1251,
  GET_ADMIN_ROLE = 1252,
  GET_DOWN_ROLES = 1253,
  GET_USER_ROLES = 1254,
  CHECK_NT_SERVICE = 1255,
  GIVE_WIZARD_GROUPS = 1256,
  QUARN_GET_ATTRVALFILE_INFO = 1257,
  QUARN_PUT_ATTRVALFILE_INFO = 1258,
  ADMIN_GIMME_GROUPS = 1259,
  ADMIN_GET_ATTR_INFO = 1260,
  ADMIN_PUT_ATTR_INFO = 1261,
  ADMIN_BITMAP_LIST = 1262,
  CHECK_ROLE_FILE = 1263,
  CHECK_ACCESS_LIST_FILE = 1264,
  CHECK_ATTRIBUTE_FILES = 1265,
  ADMIN_GET_ROLES = 1266,
  ADMIN_PUT_ROLES = 1267,
  ADMIN_GET_ACCESS_LIST = 1268,
  ADMIN_PUT_ACCESS_LIST = 1269,
  ADMIN_GET_TABLE_FILE = 1270,
  ADMIN_SYSLOG_SERVICE = 1271,
  ADMIN_CLEAR_SYSLOG = 1272,
  ADMIN_EMAIL_SYSLOG = 1273,
  CHECK_ACTION_FILE = 1274,
  ADMIN_GET_ACTIONS = 1275,
  ADMIN_PUT_ACTIONS = 1276,
  ADMIN_CHECK_EXECUTE = 1277,
  ADMIN_CHECK_LM_CONF = 1278,
  ADMIN_GET_LM_CONF = 1279,
  ADMIN_PUT_LM_CONF = 1280,
  ADMIN_GET_DIR_LIST = 1281,
  ADMIN_RPT_DEFS_LIST = 1285,
  ADMIN_RPT_DEF_READ = 1286,
  ADMIN_RPT_DEF_WRITE = 1287,

  // Defined, neither sent nor served.
  FILE_STAT = 1129,
  GET_GROUP_NUM = 1138,
  MAKE_DIR = 1139,
  RENAME_REQ = 1157,
  GETEGID_REQ = 1168,
  PCLOSE_FILE = 1181,
  ADMIN_GET_DB_LIST = 1290,
  ADMIN_GET_LOG_FILE = 1291,
  ADMIN_CHECK_NTFS = 1292,
  ADMIN_GET_HELP_FILE = 1293,
};

// Results of the web session requests (Z_IDENTIFY, Z_VERIFY_ZID), shared by
// the web program and the central server. The login page shows the ones
// from 3 on as its titles.
enum {
  Z_SUCCESS = 0,
  Z_LOGIN_REQUIRED = 1,
  Z_IDENTIFY_REQUIRED = 2,
  Z_INVALID_USER = 3,
  Z_INVALID_PWD = 4,
  Z_NO_SLOT = 5, // every session slot in use
  Z_LOCKED = 6,
  Z_VERIFY_PWD = 7,
  Z_SAME_PASS = 8,
  Z_PWD_CHG_FAIL = 9,
  Z_NO_PWD_FILE = 10,
  Z_MUST_CHG_PWD = 11,
};
// Kinds of Z_STORE_FILE: the user's startup filter, the session's current
// filter, the user's web options.
enum {
  DEFAULT_FS_FILE = 0,
  CURRENT_FS_FILE = 1,
  VK_OPTIONS_FILE = 2,
};

// Kinds of argument and answer items.
enum info_type_t : int32_t {
  SERVER_FULL = 300,
  WELCOME_ABOARD = 301,
  NUMERIC_RESPONSE = 302,
  SUCCESS_RESPONSE = 303,
  STRING_RESPONSE = 304,
  DATA_RESPONSE = 305,
  WWW_OOB_RESPONSE = 306,
};

// Request header: 24 bytes on the wire, the same layout in memory.
struct request_t {
  request_type_t nature;
  int32_t num;
  time_t time_stamp_sec;
  time_t time_stamp_inc;
};
static_assert(sizeof(time_t) == 8, "time slots hold a 64-bit time");
static_assert(sizeof(request_t) == 24);
static_assert(offsetof(request_t, nature) == 0 && offsetof(request_t, num) == 4);
static_assert(offsetof(request_t, time_stamp_sec) == 8 && offsetof(request_t, time_stamp_inc) == 16);

// Item header: 16 bytes on the wire, the same layout in memory.
struct info_t {
  info_type_t nature;
  int32_t num;
  time_t time_stamp;
};
static_assert(sizeof(info_t) == 16);
static_assert(offsetof(info_t, nature) == 0 && offsetof(info_t, num) == 4 && offsetof(info_t, time_stamp) == 8);

enum { REQUEST_WIRE_SIZE = 24, INFO_WIRE_SIZE = 16 };
static_assert(sizeof(request_t) == REQUEST_WIRE_SIZE && sizeof(info_t) == INFO_WIRE_SIZE);

// Version command for a version-control daemon, 1476 bytes. The five
// integers cross in network order, the texts byte for byte.
struct vcs_request_t {
  int32_t vcs_cmd;
  int32_t expand_keywords;
  int32_t is_binary;
  int32_t operation;
  int32_t pid;
  char group_name[65];
  char rev[21];
  char rev2[21];
  char title[257];
  char filename[1025];
  char user_name[65];
  char pad[2];
};
static_assert(sizeof(vcs_request_t) == 1476);
static_assert(offsetof(vcs_request_t, group_name) == 20 && offsetof(vcs_request_t, rev) == 85);
static_assert(offsetof(vcs_request_t, rev2) == 106 && offsetof(vcs_request_t, title) == 127);
static_assert(offsetof(vcs_request_t, filename) == 384 && offsetof(vcs_request_t, user_name) == 1409);
static_assert(offsetof(vcs_request_t, pad) == 1474);

// Directions of swap_enum.
enum { SWAP_TO_NETWORK = 904, SWAP_TO_HOST = 905 };

// Limits on what a peer may announce; a larger string or array is refused
// before anything is allocated for it.
enum {
  QN_MAX_WIRE_STRING = 256 * 1024 * 1024,
  QN_MAX_WIRE_ARRAY = 16 * 1024 * 1024,
};

// The two headers' bytes, and back. They touch nothing but their arguments
// (no allocation, no stdio, errno left alone), so a signal handler may call
// them. A time keeps its low 32 bits on the wire and widens without sign.
void encode_request(const request_t *request, unsigned char wire[REQUEST_WIRE_SIZE]);
void decode_request(const unsigned char wire[REQUEST_WIRE_SIZE], request_t *request);
void encode_info(const info_t *info, unsigned char wire[INFO_WIRE_SIZE]);
void decode_info(const unsigned char wire[INFO_WIRE_SIZE], info_t *info);

// Every operation returns 0, a transfer code (800, 801, 804-808) or a
// receiver's check (802 wrong kind, 803 wrong size).
int send_request(int sock, request_t request);
// A peer that closed before the first byte of a header gives 804 without
// a report: that is the normal end of a connection.
int recv_request(int sock, request_t *request);
int send_response(int sock, info_t info);
int recv_response(int sock, info_t *info);

int qn_send_num(int sock, info_type_t nature, int32_t num);
int qn_recv_num(int sock, info_type_t *nature, int32_t *num);

int qn_send_string(int sock, const char *text);
// The string receivers free *text first and set it only on success; a
// failed receive leaves it NULL, like the array receivers.
int qn_recv_string(int sock, char **text);
int qn_send_null_string(int sock, const char *text);
int qn_recv_null_string(int sock, char **text);

int qn_send_data(int sock, int32_t size, const void *bytes);
int qn_recv_data(int sock, int32_t size, void *buffer);
// The same block with its bytes passed piece by piece (in order, at most
// QN_DATA_PIECE bytes each), so that a large block never has to sit whole
// in memory; the bytes on the wire are those of qn_send_data and
// qn_recv_data. next(len) gives the next len bytes of the block (kept until
// its next call); take receives each piece as it arrives. A compressed
// block is still packed and unpacked whole.
enum { QN_DATA_PIECE = 128 * 1024 };
int qn_send_data_pieces(int sock, int32_t size, const std::function<const char *(int32_t len)> &next);
int qn_recv_data_pieces(int sock, int32_t size, const std::function<void(const char *bytes, int32_t len)> &take);

int qn_send_string_array(int sock, const char *const *array);
int qn_send_null_string_array(int sock, const char *const *array);
int qn_recv_string_array(int sock, char ***array, int32_t *count);
int qn_recv_null_string_array(int sock, char ***array, int32_t *count);
void qn_free_string_array(char **array);

// Attribute descriptors: a count, then each descriptor's type, label and
// the items of its kind. The receiver releases the caller's array first and
// leaves it NULL on failure.
int qn_send_attr_desc_array(int sock, const attr_desc_t *const *array);
int qn_recv_attr_desc_array(int sock, attr_desc_t ***array, int *num);

// The record is followed by the sender's QUARN_ISSUES as a null string;
// user_name travels as the sender's USER. The receiver puts QUARN_ISSUES
// into its own environment.
int send_vcs_request(int sock, const vcs_request_t *request);
int recv_vcs_request(int sock, vcs_request_t *request);

void swap_enum(int direction, int32_t *value, int size);

void oob_set();
void oob_clear();
int oob_occurred();

#endif
