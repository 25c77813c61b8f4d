// The clear engine's requests, recorded until the engine itself exists.
#include "core/draw/ClearEngine.h"

#include <cstring>
#include <mutex>

namespace qa {
namespace {

struct ClearEngineRecord {
  std::mutex mutex;
  std::vector<ClearEngineCall> calls;
};

ClearEngineRecord& record() {
  static ClearEngineRecord instance;
  return instance;
}

void note(const ClearEngineCall& call) {
  ClearEngineRecord& r = record();
  std::lock_guard<std::mutex> lock(r.mutex);
  r.calls.push_back(call);
}

} // namespace

void clearColorBuffers(GlContext*, uint32_t bits, int32_t x, int32_t y, int32_t width,
                       int32_t height, uint32_t attachmentMask, const void* value, uint32_t kind) {
  ClearEngineCall call = {};
  call.color = true;
  call.bits = bits;
  call.x = x;
  call.y = y;
  call.width = width;
  call.height = height;
  call.attachmentMask = attachmentMask;
  std::memcpy(call.value, value, sizeof call.value);
  call.kind = kind;
  note(call);
}

void clearDepthStencilBuffers(GlContext*, uint32_t bits, int32_t x, int32_t y, int32_t width,
                              int32_t height, double depth, int32_t stencil) {
  ClearEngineCall call = {};
  call.bits = bits;
  call.x = x;
  call.y = y;
  call.width = width;
  call.height = height;
  call.depth = depth;
  call.stencil = stencil;
  note(call);
}

std::vector<ClearEngineCall> takeClearEngineCalls() {
  ClearEngineRecord& r = record();
  std::lock_guard<std::mutex> lock(r.mutex);
  std::vector<ClearEngineCall> taken;
  taken.swap(r.calls);
  return taken;
}

} // namespace qa
