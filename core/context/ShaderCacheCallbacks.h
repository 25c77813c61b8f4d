// The screen's blob-cache callbacks as a context sees them: the compile
// and link caches store and load their records through them, keyed by a
// few bytes. The screen device owns the callbacks; each context copies
// them at creation.
#pragma once

#include <cstdint>

namespace qa {

/// Answers the value's length, 0 for a miss; with a buffer of at least that
/// capacity it also copies the value.
using ShaderCacheLoadFn = int64_t (*)(const void* key, int64_t keyLength, void* value,
                                      int64_t capacity);
using ShaderCacheStoreFn = void (*)(const void* key, int64_t keyLength, const void* value,
                                    int64_t valueLength);

/// Either may be null: the screen has no cache then.
struct ShaderCacheCallbacks {
  ShaderCacheLoadFn load;
  ShaderCacheStoreFn store;
};

} // namespace qa
