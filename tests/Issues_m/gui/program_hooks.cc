// For test and benchmark programs that run the Issues program's units in
// their own process: the program's hooks are installed before their main
// runs, as the program's own main installs them first.
#include "issues_startup.h"

namespace {

const bool Installed = (install_issues_hooks(), true);

} // namespace
