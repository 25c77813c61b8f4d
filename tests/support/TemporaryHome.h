// The password-entry lookup of programs that load the driver, answered with
// a temporary home directory: the driver keeps its disk shader cache under
// the user's home, and no test may touch the real one. Linking
// TemporaryHome.cpp into a loader host interposes getpwuid (loader hosts
// export their symbols), as the simulated kernel interposes its calls.
//
// Every lookup answers a new, empty directory, so each load of the driver
// starts with an empty cache, unless the home is held: then every lookup
// answers the same one, and a reloaded driver or a forked child finds the
// files an earlier load wrote. All of it lies under one directory made for
// the process, removed when the process that made it exits.
#ifndef QA_TESTS_SUPPORT_TEMPORARYHOME_H
#define QA_TESTS_SUPPORT_TEMPORARYHOME_H

#include <string>

namespace qa::test {

/// true: makes a new home now, which every lookup answers from then on;
/// false: each lookup answers a new one (the start).
void holdTemporaryHome(bool hold);

/// The home held or last answered ("" before the first).
std::string currentTemporaryHome();

} // namespace qa::test

#endif // QA_TESTS_SUPPORT_TEMPORARYHOME_H
