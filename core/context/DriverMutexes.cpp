// The process-wide mutex pointers and the scoped lock.
#include "core/context/DriverMutexes.h"

#include <cstdlib>

namespace qa {

// Defines the shared mutex pointers, null until initDriverGlobals fills them, and a scoped lock
// that skips a null mutex and aborts when locking fails, so guarded code does not run unlocked
// after an error.
pthread_mutex_t* nameTableMutex;
pthread_mutex_t* SurfResMutex;
pthread_mutex_t* surfaceLinkMutex;
pthread_mutex_t* globalShaderMutex;
pthread_mutex_t* contextCountMutex;
pthread_mutex_t* resetRegistryMutex;
pthread_mutex_t* perfQueryCountMutex;

DriverMutexLock::DriverMutexLock(pthread_mutex_t* mutex) : mutex(mutex) {
  if (mutex != nullptr && pthread_mutex_lock(mutex) != 0)
    std::abort();
}

DriverMutexLock::~DriverMutexLock() {
  if (mutex != nullptr)
    pthread_mutex_unlock(mutex);
}

} // namespace qa
