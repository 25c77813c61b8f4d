//===- device/DrmLibrary.h - The buffer-manager and DRM library table -----===//
//
// The driver reaches the kernel graphics driver through two shared
// libraries that it opens itself at load: the buffer-manager library
// (libdrm_zarel.so.1) and libdrm.so.2. Every entry point is looked up once
// into one process-wide table; all other code calls through it and never
// links against the buffer-manager library by name.
//
//===----------------------------------------------------------------------===//

#ifndef QA_DEVICE_DRMLIBRARY_H
#define QA_DEVICE_DRMLIBRARY_H

#include <cstdint>

namespace qa {

struct DrmBufmgr;
struct DrmContext;

/// The fields of a buffer-manager buffer object the driver reads directly.
struct DrmBo {
  uint64_t Size;
  uint64_t Reserved;
  /// The GPU address the kernel last gave the object.
  uint64_t Offset;
  /// The CPU mapping, null while unmapped.
  void *Virtual;
  DrmBufmgr *Bufmgr;
  uint32_t Handle;
};
static_assert(sizeof(void *) == 8 && __builtin_offsetof(DrmBo, Handle) == 40,
              "buffer object layout of the buffer-manager library");

/// The address a relocation presumes for \p Bo. The library stores a new
/// one after any context's submission moved the object, while contexts on
/// other threads write relocations: the field is read atomically (a stale
/// value is only a presumption the kernel corrects).
inline uint64_t presumedOffset(const DrmBo &Bo) { return __atomic_load_n(&Bo.Offset, __ATOMIC_RELAXED); }

/// One function pointer per entry point (null when its library failed to
/// open or the symbol is missing), then the two library handles.
struct DrmLibrary {
#define DRM_ENTRY(Name, Library, Use, Return, Params) Return(*Name) Params;
#include "device/DrmEntries.def"
  void *BufmgrHandle;
  void *DrmHandle;
  /// The first required entry point found missing when the table was
  /// filled, null when all are present.
  const char *MissingRequired;
};

/// The process-wide table, filled by loadDrmLibraries.
extern DrmLibrary Drm;

/// Opens both libraries and fills the table. Run by a static constructor
/// when the driver is loaded; running it again after unloadDrmLibraries
/// refills the table.
void loadDrmLibraries();

/// Closes both libraries (static destructor at unload).
void unloadDrmLibraries();

/// Waits for the GPU to finish with Bo within TimeoutNs through the wait
/// entry the library has (or a busy poll after an unbounded wait without
/// it): 0, -ETIME, or another negative errno when the work was lost.
int waitForBufferObject(DrmBo *Bo, int64_t TimeoutNs);

/// The first required entry point missing from Table, or null.
const char *findMissingRequiredDrmEntry(const DrmLibrary &Table);

/// True when every required entry point is present. Otherwise sends
/// "Required function <name> not available" to the system log and returns
/// false, so that screen creation can fail cleanly.
bool checkRequiredDrmEntries();

} // namespace qa

#endif // QA_DEVICE_DRMLIBRARY_H
