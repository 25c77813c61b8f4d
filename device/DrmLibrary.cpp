//===- device/DrmLibrary.cpp - Loading the DRM library table ---------------===//

#include "device/DrmLibrary.h"

#include <cerrno>
#include <cstddef>
#include <dlfcn.h>
#include <syslog.h>

namespace qa {

// Fills a process-wide table of function pointers from two shared libraries at load and closes
// both libraries at unload. The rows searched here and the slots they fill expand from the same
// entry list, so names and offsets stay in step. A load clears the slots, resolves them in list
// order and then records the first required one still null; checkRequiredDrmEntries only reports
// that record.
DrmLibrary Drm;

namespace {

enum class Library { Bufmgr, Drm };
// Only Required is tested here. A missing entry of the other kinds just leaves its slot null.
enum class Use { Required, Optional, ResolvedOnly };

/// One row per entry point: where it lives, how it is used and where its
/// slot is in the table.
struct EntryInfo {
  const char *Name;
  Library Lib;
  Use Kind;
  size_t Offset;
};

const EntryInfo Entries[] = {
#define DRM_ENTRY(Name, Lib, Kind, Return, Params)                             \
  {#Name, Library::Lib, Use::Kind, offsetof(DrmLibrary, Name)},
#include "device/DrmEntries.def"
};

// Goes by byte offset so that one loop can fill slots of different function types. It relies on
// function pointers having the size of void *, as dlsym does.
void *&slot(DrmLibrary &Table, const EntryInfo &E) {
  return *reinterpret_cast<void **>(reinterpret_cast<char *>(&Table) + E.Offset);
}

void *slot(const DrmLibrary &Table, const EntryInfo &E) {
  return *reinterpret_cast<void *const *>(reinterpret_cast<const char *>(&Table) + E.Offset);
}

void lookUp(const EntryInfo &E, void *Handle) { slot(Drm, E) = dlsym(Handle, E.Name); }

__attribute__((constructor)) void loadAtStart() { loadDrmLibraries(); }
__attribute__((destructor)) void unloadAtExit() { unloadDrmLibraries(); }

} // namespace

void loadDrmLibraries() {
  for (const EntryInfo &E : Entries)
    slot(Drm, E) = nullptr;
  Drm.BufmgrHandle = dlopen("libdrm_zarel.so.1", RTLD_LAZY);
  Drm.DrmHandle = nullptr;
  // The entries after the first libdrm.so.2 one (the user-data trio among
  // them) are looked up only when libdrm.so.2 opens too.
  if (Drm.BufmgrHandle) {
    bool PastDrm = false;
    for (const EntryInfo &E : Entries) {
      if (E.Lib == Library::Drm) {
        if (!PastDrm) {
          PastDrm = true;
          Drm.DrmHandle = dlopen("libdrm.so.2", RTLD_LAZY);
        }
        if (!Drm.DrmHandle)
          break;
        lookUp(E, Drm.DrmHandle);
        continue;
      }
      lookUp(E, Drm.BufmgrHandle);
    }
  }
  Drm.MissingRequired = findMissingRequiredDrmEntry(Drm);
}

const char *findMissingRequiredDrmEntry(const DrmLibrary &Table) {
  for (const EntryInfo &E : Entries)
    if (E.Kind == Use::Required && !slot(Table, E))
      return E.Name;
  return nullptr;
}

// Function slots keep their old addresses, so nothing may be called through the table until
// loadDrmLibraries refills it. The nulled handles make a second unload close nothing.
void unloadDrmLibraries() {
  if (Drm.BufmgrHandle)
    dlclose(Drm.BufmgrHandle);
  if (Drm.DrmHandle)
    dlclose(Drm.DrmHandle);
  Drm.BufmgrHandle = nullptr;
  Drm.DrmHandle = nullptr;
}

// TimeoutNs has no effect on the fallback path.
int waitForBufferObject(DrmBo *Bo, int64_t TimeoutNs) {
  if (Drm.drm_zarel_gem_bo_wait)
    return Drm.drm_zarel_gem_bo_wait(Bo, TimeoutNs);
  Drm.drm_zarel_bo_wait_rendering(Bo);
  return Drm.drm_zarel_bo_busy(Bo) ? -ETIME : 0;
}

bool checkRequiredDrmEntries() {
  if (!Drm.MissingRequired)
    return true;
  syslog(LOG_USER | LOG_DEBUG, "Required function %s not available", Drm.MissingRequired);
  return false;
}

} // namespace qa
