// getpwuid answering a temporary home directory (see TemporaryHome.h).
#include "tests/support/TemporaryHome.h"

#include <ftw.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace qa::test {
namespace {

// Guards the globals below. The entry points that change or read them take it once; the helpers in
// this namespace take no lock themselves, and since it is not recursive they must not.
std::mutex gHomeMutex;
std::string gRoot;
std::string gHome;
// A forked child inherits gRoot and the exit handler; comparing its pid with this one keeps it
// from deleting the directory its parent still uses.
pid_t gRootOwner = 0;
unsigned gHomeCount = 0;
bool gHeld = false;
passwd gEntry = {};

// Works on directories because the walk is depth-first (FTW_DEPTH), so each is empty when its turn
// comes.
int removeEntry(const char* path, const struct stat*, int, FTW*) { return std::remove(path); }

void removeRoot() {
  if (!gRoot.empty() && getpid() == gRootOwner)
    nftw(gRoot.c_str(), removeEntry, 16, FTW_DEPTH | FTW_PHYS);
}

bool makeRoot() {
  if (!gRoot.empty())
    return true;
  const char* temporary = std::getenv("TMPDIR");
  std::string pattern = std::string(temporary && *temporary ? temporary : "/tmp") + "/qa-home-XXXXXX";
  if (!mkdtemp(pattern.data()))
    return false;
  // Set only after mkdtemp has filled in the X's in place; after a failure it stays empty and the
  // next call tries again.
  gRoot = pattern;
  gRootOwner = getpid();
  std::atexit(removeRoot);
  return true;
}

const char* newHome() {
  if (!makeRoot())
    return nullptr;
  std::string home = gRoot + "/home" + std::to_string(++gHomeCount);
  if (mkdir(home.c_str(), 0700) != 0)
    return nullptr;
  gHome = home;
  return gHome.c_str();
}

/// A new empty home under the root, or the held one.
const char* homeForLookup() { return gHeld && !gHome.empty() ? gHome.c_str() : newHome(); }

} // namespace

void holdTemporaryHome(bool hold) {
  std::lock_guard<std::mutex> lock(gHomeMutex);
  // With hold false, newHome is not called and gHome keeps its last value; if making the home
  // fails, nothing is held.
  gHeld = hold && newHome();
}

std::string currentTemporaryHome() {
  std::lock_guard<std::mutex> lock(gHomeMutex);
  return gHome;
}

} // namespace qa::test

extern "C" passwd* getpwuid(uid_t uid) {
  std::lock_guard<std::mutex> lock(qa::test::gHomeMutex);
  const char* home = qa::test::homeForLookup();
  if (!home)
    return nullptr;
  static char name[] = "qa";
  static char shell[] = "/bin/sh";
  qa::test::gEntry = {};
  qa::test::gEntry.pw_name = name;
  qa::test::gEntry.pw_uid = uid;
  qa::test::gEntry.pw_gid = getgid();
  qa::test::gEntry.pw_dir = const_cast<char*>(home);
  qa::test::gEntry.pw_shell = shell;
  return &qa::test::gEntry;
}
