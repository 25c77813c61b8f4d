//===- tests/support/EngineCallLogs.h - What the engine stand-ins were asked ===//
//
// The clear engine, the image-copy operations and the surface-storage
// hooks keep nothing of their calls: they hand each to an observer. A test
// program that links EngineCallLogs.cpp installs observers (when the
// program starts) that keep them: the clear requests in one process-wide
// record, the copy and hook calls in logs of the calling thread.
//
//===----------------------------------------------------------------------===//

#ifndef QA_TESTS_SUPPORT_ENGINECALLLOGS_H
#define QA_TESTS_SUPPORT_ENGINECALLLOGS_H

#include "core/draw/ClearEngine.h"
#include "core/resources/ImageCopyOperations.h"
#include "core/resources/SurfaceStorageHooks.h"

#include <cstdint>
#include <vector>

namespace qa {

/// The clear requests received since the last take, oldest first; taking
/// them empties the record.
std::vector<ClearEngineCall> takeClearEngineCalls();

/// The copy calls of this thread since the last clear, oldest first; the
/// log keeps the first kImageCopyLogCapacity.
constexpr uint32_t kImageCopyLogCapacity = 64;
uint32_t imageCopyCallCount();
const ImageCopyRecord& imageCopyCall(uint32_t index);
void clearImageCopyLog();

/// The surface-storage hook calls of this thread since the last clear,
/// oldest first; the log keeps (and counts) the first
/// kSurfaceHookLogCapacity.
constexpr uint32_t kSurfaceHookLogCapacity = 64;
uint32_t surfaceHookCallCount();
const SurfaceHookRecord& surfaceHookCall(uint32_t index);
void clearSurfaceHookLog();

} // namespace qa

#endif // QA_TESTS_SUPPORT_ENGINECALLLOGS_H
