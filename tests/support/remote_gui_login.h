#ifndef REMOTE_GUI_LOGIN_H
#define REMOTE_GUI_LOGIN_H

// A GUI program in remote mode logged in through its two dialogs as a
// user does, up to its main window: the connection dialog filled with the
// remote universe's directory, server address and login manager port, then
// the user login with id and password. Header only, for the tests that use
// RemoteUniverse under a display of their own.

#include <gtest/gtest.h>

#include <string>

#include "gui_harness.h"
#include "remote_universe.h"

namespace qntest {

// Clears the named text field by keys and types the text into it.
inline void remote_gui_retype(GuiDisplay &x, GuiApp &app, const std::string &field, const std::string &text)
{
  ProbeDump d;
  ASSERT_TRUE(app.dump(&d));
  const ProbeWidget *w = d.named(field);
  ASSERT_NE(w, nullptr) << d.text();
  x.click(w->center());
  x.key("End");
  for (size_t i = 0; i < w->get("value").size(); i++)
    x.key("BackSpace");
  x.type(text);
  ASSERT_TRUE(app.wait_for([&](const ProbeDump &p) {
    const ProbeWidget *f = p.named(field);
    return f != nullptr && f->get("value") == text;
  }, &d)) << d.text();
}

// Starts the program and logs it in; d holds the last dump.
inline void remote_gui_login(GuiDisplay &x, GuiApp &app, RemoteUniverse &remote, const std::string &user,
                             const std::string &password, ProbeDump *d)
{
  ASSERT_TRUE(app.start());
  ASSERT_TRUE(app.wait_for([](const ProbeDump &p) { return p.viewable("LmLoginForm") && p.viewable("t_udir"); }, d,
                           60000))
      << app.err() << d->text();
  ASSERT_NO_FATAL_FAILURE(remote_gui_retype(x, app, "t_udir", remote.rig.universe));
  ASSERT_NO_FATAL_FAILURE(remote_gui_retype(x, app, "t_hostname", RemoteUniverse::Server_address));
  ASSERT_NO_FATAL_FAILURE(remote_gui_retype(x, app, "t_lm_port", std::to_string(remote.lm_port())));
  x.key("Return");
  ASSERT_TRUE(app.wait_for([](const ProbeDump &p) { return p.viewable("LoginForm") && p.viewable("t_user_id"); }, d,
                           60000))
      << app.err() << d->text();
  ASSERT_NO_FATAL_FAILURE(remote_gui_retype(x, app, "t_user_id", user));
  x.click(d->named("t_user_password")->center());
  x.type(password);
  ASSERT_TRUE(app.wait_for([&](const ProbeDump &p) {
    const ProbeWidget *f = p.named("t_user_password");
    return f != nullptr && f->get("value") == std::string(password.size(), '*');
  }, d));
  x.key("Return");
  ASSERT_TRUE(app.wait_for([](const ProbeDump &p) {
    const ProbeWidget *form = p.named("MainWindow");
    return p.named("LoginForm") == nullptr && form != nullptr && form->viewable();
  }, d, 90000)) << app.err() << remote.rig.server().err() << d->text();
}

} // namespace qntest

#endif
