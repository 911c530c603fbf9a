#ifndef GREETER_H
#define GREETER_H

// A listening peer that greets connections as the test asks
// (tests/progs/qn_greeter.cc): started, waited for, stopped by pid.

#include <memory>
#include <string>
#include <vector>

#include "qn_test_support.h"

namespace qntest {

class Greeter {
 public:
  explicit Greeter(std::vector<std::string> args)
  {
    args.insert(args.begin(), bin("qn_greeter"));
    p_ = std::make_unique<Process>(args, Env());
  }
  bool start() { return p_->start() && p_->wait_for_out("listening\n"); }
  std::string out() const { return p_->out(); }

 private:
  std::unique_ptr<Process> p_;
};

} // namespace qntest

#endif
