// syslog and dlclose as the test program defines them: recorded, then (for
// dlclose) passed on.
#include "tests/platform/BackendTestSupport.h"

#include <cstdarg>
#include <cstdio>
#include <dlfcn.h>
#include <mutex>

namespace qa::test {
namespace {
// Replaces syslog and dlclose for the whole test program and records their calls in two
// function-local statics. gRecordMutex is held while the replacements record; the accessors return
// plain references without it.
std::mutex gRecordMutex;
} // namespace

std::vector<std::string> &syslogLines() {
  static std::vector<std::string> lines;
  return lines;
}

int &dlcloseCalls() {
  static int calls = 0;
  return calls;
}

} // namespace qa::test

extern "C" void syslog(int priority, const char *format, ...) {
  char text[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  std::lock_guard<std::mutex> lock(qa::test::gRecordMutex);
  qa::test::syslogLines().push_back(std::to_string(priority) + ":" + text);
}

extern "C" int dlclose(void *handle) {
  using Close = int (*)(void *);
  // RTLD_NEXT looks past this definition; calling dlclose by name would recurse.
  static Close next = reinterpret_cast<Close>(dlsym(RTLD_NEXT, "dlclose"));
  {
    std::lock_guard<std::mutex> lock(qa::test::gRecordMutex);
    ++qa::test::dlcloseCalls();
  }
  // The lock is released by now, so a library destructor that calls syslog cannot deadlock.
  return next(handle);
}
