// The clear engine's interface: the clear entry points decide what is
// cleared and where, the engine does it (fast clears or drawn rectangles).
//
// Until the engine exists these calls only hand what they were asked to an
// observer a test installs, so the decisions of the entry points can be
// seen; without one they keep nothing. Nothing is written to any surface
// and no command reaches a batch.
#pragma once

#include <cstdint>

namespace qa {

struct GlContext;

/// Kinds of a colour clear value.
enum ClearValueKind : uint32_t {
  ClearValueSignedInteger = 4,
  ClearValueUnsignedInteger = 5,
  ClearValueFloat = 7,
};

/// One request the engine received.
struct ClearEngineCall {
  /// Colour request (clearColorBuffers) or depth-stencil request.
  bool color;
  /// The GL clear bits of the request.
  uint32_t bits;
  int32_t x, y, width, height;
  /// Colour: the attachment slots to clear, the 16 value bytes and their kind.
  uint32_t attachmentMask;
  uint8_t value[16];
  uint32_t kind;
  /// Depth-stencil: the values as given, unclamped and unmasked.
  double depth;
  int32_t stencil;
};

void clearColorBuffers(GlContext* ctx, uint32_t bits, int32_t x, int32_t y, int32_t width,
                       int32_t height, uint32_t attachmentMask, const void* value, uint32_t kind);

void clearDepthStencilBuffers(GlContext* ctx, uint32_t bits, int32_t x, int32_t y, int32_t width,
                              int32_t height, double depth, int32_t stencil);

/// Receives every request the engine gets, on the requesting thread.
using ClearEngineObserver = void (*)(const ClearEngineCall& call);

/// Installs the observer of the engine's requests (null for none, the
/// default). Installed before any context exists: it is read unlocked.
void setClearEngineObserver(ClearEngineObserver observer);

} // namespace qa
