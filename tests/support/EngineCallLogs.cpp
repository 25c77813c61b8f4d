// The observers of the clear engine and the image-copy operations, installed
// when the test program starts, and the logs they fill.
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

[[maybe_unused]] const bool gInstalled = [] {
  setClearEngineObserver(noteClear);
  setImageCopyObserver(noteCopy);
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

} // namespace qa
