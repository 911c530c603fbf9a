#ifndef UNSTORED_SUBMISSION_H
#define UNSTORED_SUBMISSION_H

// A form that changes data (an issue, a stored filter, the options),
// submitted after its web session ended: the central server restarted, the
// session timed out or was disconnected. The gate does not carry the change
// out; the page it shows instead (the login page, or the list after an
// automatic login) says so and shows what was submitted, so that the user
// can copy it and submit it again.

#include <string>

// Whether this request is such a submission: a POST of a command that
// changes data (vk_command_t.changes). Asked by the gate once it found no
// valid session.
bool unstored_submission();

// The notice and the submitted texts: every field with a value, in arrival
// order, but the Z fields, the passwords and the form's own bookkeeping
// ("latest_version", the Apply button). A text pane goes under its caption,
// the modified issue's name under "Issue".
// Every name and value is escaped; line ends are kept.
std::string unstored_submission_block();

#endif
