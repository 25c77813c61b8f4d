// The system log of a test program that links this file is its standard
// error, one "syslog: " line per call, so that tests can capture and read
// the lines the driver logs.
#include <cstdarg>
#include <cstdio>

extern "C" __attribute__((visibility("default"))) void syslog(int, const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::fputs("syslog: ", stderr);
  std::vfprintf(stderr, format, args);
  std::fputs("\n", stderr);
  va_end(args);
}
