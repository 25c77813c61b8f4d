// The process-wide mutexes and their scoped lock. A leaf every layer may
// read: the hardware layer locks them too, while the context layer creates
// them at load (initDriverGlobals) and destroys them at unload.
#pragma once

#include <pthread.h>

namespace qa {

/// Recursive: shared object name tables, object labels, drawable binding
/// and window-system buffer updates.
extern pthread_mutex_t* nameTableMutex;
/// Plain: event dispatch, pending callbacks and release of the
/// auxiliary-surface trackers.
extern pthread_mutex_t* SurfResMutex;
/// Plain: linking render surfaces to and from texture-storage planes.
extern pthread_mutex_t* surfaceLinkMutex;
/// Recursive: shader compile, program link, program binaries, variant
/// caches, and the whole of a context's destruction.
extern pthread_mutex_t* globalShaderMutex;
/// Recursive: the count of live GL contexts and the back end's process-wide
/// system kernel.
extern pthread_mutex_t* contextCountMutex;
/// Plain: the reset groups of robust contexts.
extern pthread_mutex_t* resetRegistryMutex;
/// Recursive: the process-wide counts of performance queries and what
/// they decide (instance limits, metrics collection on and off).
extern pthread_mutex_t* perfQueryCountMutex;

/// Holds one of the process-wide mutexes for a scope. A mutex that was never
/// created is not locked; a lock that fails ends the process.
class DriverMutexLock {
public:
  explicit DriverMutexLock(pthread_mutex_t* mutex);
  ~DriverMutexLock();
  DriverMutexLock(const DriverMutexLock&) = delete;
  DriverMutexLock& operator=(const DriverMutexLock&) = delete;

private:
  pthread_mutex_t* mutex;
};

} // namespace qa
