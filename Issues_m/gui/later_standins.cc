// Stand-ins for the windows and operations start-up calls before their own
// units exist: each keeps start-up going with the least it can do.
#include "later_standins.h"

#include <Xm/Xm.h>
#include <Xm/Form.h>
#include <Xm/Label.h>
#include <Xm/Text.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "issues_startup.h"
#include "issue_form.h"

#include "qn_diag.h"
#include "toolkit_later.h"
#include "win_toolbox.h"

// ---- the Issues program (later_standins.h): every window it opens has
// its own unit now.
