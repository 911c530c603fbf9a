#ifndef CLIENT_ENTRIES_H
#define CLIENT_ENTRIES_H

// Client descriptions as the central server and the login manager list
// them: blank- or tab-separated host, user, program path and process id;
// the host "NADA" marks an empty slot.

#include <string>
#include <vector>

// The fields of an entry (NULL: none).
std::vector<std::string> entry_fields(const char *entry);
// The last component of a program path.
std::string program_base(const std::string &path);

// Whether an entry's fields describe this very process: its process id,
// its host name as it identifies itself, and the base name of prog.
class ThisProcess {
 public:
  explicit ThisProcess(const char *prog);
  bool is(const std::vector<std::string> &fields) const;

 private:
  std::string host_;
  std::string pid_;
  std::string prog_;
};

#endif
