// The observers of the clear engine, the image-copy operations and the
// surface-storage hooks, installed when the test program starts, and the
// logs they fill.
#include "tests/support/EngineCallLogs.h"

#include <mutex>

namespace qa {
namespace {

struct ClearEngineRecord {
  std::mutex mutex;
  std::vector<ClearEngineCall> calls;
};

ClearEngineRecord& clearRecord() {
  static ClearEngineRecord instance;
  return instance;
}

void noteClear(const ClearEngineCall& call) {
  ClearEngineRecord& r = clearRecord();
  std::lock_guard<std::mutex> lock(r.mutex);
  r.calls.push_back(call);
}

struct ImageCopyLog {
  ImageCopyRecord records[kImageCopyLogCapacity];
  uint32_t count = 0;
};

thread_local ImageCopyLog copyLog;

void noteCopy(const ImageCopyRecord& entry) {
  if (copyLog.count < kImageCopyLogCapacity)
    copyLog.records[copyLog.count] = entry;
  ++copyLog.count;
}

struct SurfaceHookLog {
  SurfaceHookRecord records[kSurfaceHookLogCapacity];
  uint32_t count = 0;
};

thread_local SurfaceHookLog hookLog;

void noteHook(const SurfaceHookRecord& entry) {
  if (hookLog.count < kSurfaceHookLogCapacity)
    hookLog.records[hookLog.count++] = entry;
}

[[maybe_unused]] const bool gInstalled = [] {
  setClearEngineObserver(noteClear);
  setImageCopyObserver(noteCopy);
  setSurfaceHookObserver(noteHook);
  return true;
}();

} // namespace

std::vector<ClearEngineCall> takeClearEngineCalls() {
  ClearEngineRecord& r = clearRecord();
  std::lock_guard<std::mutex> lock(r.mutex);
  std::vector<ClearEngineCall> taken;
  taken.swap(r.calls);
  return taken;
}

uint32_t imageCopyCallCount() { return copyLog.count; }

const ImageCopyRecord& imageCopyCall(uint32_t index) {
  static const ImageCopyRecord none{};
  return index < copyLog.count && index < kImageCopyLogCapacity ? copyLog.records[index] : none;
}

void clearImageCopyLog() { copyLog.count = 0; }

uint32_t surfaceHookCallCount() { return hookLog.count; }

const SurfaceHookRecord& surfaceHookCall(uint32_t index) {
  static const SurfaceHookRecord none{};
  return index < hookLog.count ? hookLog.records[index] : none;
}

void clearSurfaceHookLog() { hookLog.count = 0; }

} // namespace qa
