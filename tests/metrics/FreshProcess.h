//===- tests/metrics/FreshProcess.h - A check in a child process ----------===//
//
// The timestamp frequency is decided once per process by its first
// caller: tests that ask for it run their check in a child, so that
// neither the order of tests nor one another decides it for them.
//
//===----------------------------------------------------------------------===//

#ifndef QA_TESTS_METRICS_FRESHPROCESS_H
#define QA_TESTS_METRICS_FRESHPROCESS_H

#include <functional>
#include <sys/wait.h>
#include <unistd.h>

namespace qa::test {

/// Runs Check in a forked child; true when it returned true there.
inline bool inFreshProcess(const std::function<bool()> &Check) {
  const pid_t Child = fork();
  if (Child == 0)
    _exit(Check() ? 0 : 1);
  int Status = 0;
  return Child > 0 && waitpid(Child, &Status, 0) == Child && WIFEXITED(Status) && WEXITSTATUS(Status) == 0;
}

} // namespace qa::test

#endif // QA_TESTS_METRICS_FRESHPROCESS_H
