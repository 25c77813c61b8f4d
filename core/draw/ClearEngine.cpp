// The clear engine's colour requests, handed to the installed observer
// until the colour clears exist.
#include "core/draw/ClearEngine.h"

#include <cstring>

namespace qa {
namespace {

ClearEngineObserver gObserver = nullptr;

} // namespace

void setClearEngineObserver(ClearEngineObserver observer) { gObserver = observer; }

void clearColorBuffers(GlContext*, uint32_t bits, int32_t x, int32_t y, int32_t width,
                       int32_t height, uint32_t attachmentMask, const void* value, uint32_t kind) {
  if (!gObserver)
    return;
  ClearEngineCall call = {};
  call.bits = bits;
  call.x = x;
  call.y = y;
  call.width = width;
  call.height = height;
  call.attachmentMask = attachmentMask;
  std::memcpy(call.value, value, sizeof call.value);
  call.kind = kind;
  gObserver(call);
}

} // namespace qa
