#ifndef NO_DAC_OVERRIDE_H
#define NO_DAC_OVERRIDE_H

// Root reads and searches every file and directory; without these two
// capabilities the mode bits hold for it as well. Only the calling
// thread's effective set changes, and it comes back at the end of the
// scope. Outside root nothing changes.

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace qntest {

class NoDacOverride {
 public:
  NoDacOverride()
  {
    if (geteuid() != 0)
      return;
    hdr_.version = _LINUX_CAPABILITY_VERSION_3;
    if (syscall(SYS_capget, &hdr_, saved_) != 0)
      return;
    __user_cap_data_struct less[2] = {saved_[0], saved_[1]};
    less[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
    active_ = syscall(SYS_capset, &hdr_, less) == 0;
  }
  ~NoDacOverride()
  {
    if (active_)
      syscall(SYS_capset, &hdr_, saved_);
  }
  NoDacOverride(const NoDacOverride &) = delete;
  NoDacOverride &operator=(const NoDacOverride &) = delete;

  // Whether the mode bits now hold for this thread.
  bool holds() const { return active_ || geteuid() != 0; }

 private:
  __user_cap_header_struct hdr_{};
  __user_cap_data_struct saved_[2]{};
  bool active_ = false;
};

} // namespace qntest

#endif
