// The recorded application context.
#include "app_context.h"

namespace {

XtAppContext App = nullptr;

} // namespace

void set_app_context(XtAppContext ctx)
{
  App = ctx;
}

XtAppContext get_app_context()
{
  return App;
}
