// The internal rectangle operation as the resources folder asks for it: a
// source and a destination GPU resource viewed as linear surfaces, a
// rectangle and an internal blit shader. The engine that draws it through
// the 3D pipeline belongs to the internal-blit subsystem, which installs
// itself here; without it no operation runs and callers take their other
// road.
#pragma once

#include <cstdint>

namespace qa {

class GpuResource;
struct GlContext;

struct InternalBlitRequest {
  GpuResource* source;
  GpuResource* destination;
  /// Both resources are viewed as linear surfaces of this shape.
  uint32_t surfaceWidth;
  uint32_t surfaceHeight;
  uint32_t texelBytes;
  uint32_t pitch;
  /// x0, y0, x1, y1 (exclusive).
  uint32_t rectangle[4];
  /// The blit kind: the shader of the internal blit shader table.
  uint32_t shader;
};

/// The engine's entry; true when the operation was written into the batch.
using InternalBlitEngine = bool (*)(GlContext* ctx, const InternalBlitRequest& request);

/// Installs the engine (null removes it).
void setInternalBlitEngine(InternalBlitEngine engine);

/// Runs one internal rectangle operation; false when it could not run.
bool executeInternalBlitSimple(GlContext* ctx, const InternalBlitRequest& request);

} // namespace qa
