// The process-wide disk shader cache: its lock and its teardown.
#pragma once

#include <mutex>

namespace qa {

/// Creates the process-wide recursive mutex of the disk cache (at load).
void createDiskCacheMutex();

/// The disk cache's mutex; null before createDiskCacheMutex().
std::recursive_mutex* diskCacheMutex();

/// Joins the cache warm-up thread, unmaps and closes the cache files and
/// frees the process-wide cache and its mutex. Called at driver unload.
void destroyShaderCache();

}  // namespace qa
