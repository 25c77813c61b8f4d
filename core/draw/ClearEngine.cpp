// The clear engine's requests, handed to the installed observer until the
// engine itself exists.
#include "core/draw/ClearEngine.h"

#include <cstring>

namespace qa {
namespace {

ClearEngineObserver gObserver = nullptr;

void note(const ClearEngineCall& call) {
  if (gObserver)
    gObserver(call);
}

} // namespace

void setClearEngineObserver(ClearEngineObserver observer) { gObserver = observer; }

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

} // namespace qa
