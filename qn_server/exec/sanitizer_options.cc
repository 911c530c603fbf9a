// Built into qn_exec in sanitizer builds only. A set-id process cannot be
// stopped and examined by the leak checker (the kernel refuses to let it
// trace such a process), and it does not read ASAN_OPTIONS from the
// environment either, so leak checking is switched off here.
extern "C" const char *__asan_default_options();

extern "C" const char *__asan_default_options()
{
  return "detect_leaks=0";
}
