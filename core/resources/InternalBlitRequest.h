// The internal rectangle operation as the resources folder asks for it: a
// source and a destination allocation, each viewed through a surface
// description, a list of rectangles, flags, a filter, an internal blit
// shader and an operation mode.
//
// The engine that binds the shader and the surfaces and draws the
// rectangles through the 3D pipeline belongs to the internal-blit
// subsystem, which installs itself here. Until it does, the least form
// runs: it writes the operation's frame into the context's batch (a stall,
// so that the rectangles see what the commands before them stored, then the
// rectangle-list topology and one three-vertex rectangle primitive per
// rectangle, from the hardware context's prebuilt images) and binds neither
// shader nor surfaces, so nothing is computed yet.
#pragma once

#include <cstdint>

namespace qa {

class GpuResource;
struct GlContext;

/// How an internal operation views an allocation: a linear surface of
/// width x height texels of texelBytes bytes, rows pitch bytes apart.
struct InternalBlitSurface {
  uint32_t width;
  uint32_t height;
  uint32_t texelBytes;
  uint32_t pitch;
};

/// One rectangle, x1 and y1 exclusive.
struct InternalBlitRect {
  uint32_t x0;
  uint32_t y0;
  uint32_t x1;
  uint32_t y1;
};

/// Filter and operation mode of a 1:1 copy through a shader.
constexpr uint32_t kInternalBlitFilterNearest = 0;
constexpr uint32_t kInternalBlitModeCopy = 0;

/// The arguments of one operation, as handed to the engine.
struct InternalBlitRequest {
  GpuResource* source;
  InternalBlitSurface sourceSurface;
  GpuResource* destination;
  InternalBlitSurface destinationSurface;
  const InternalBlitRect* rectangles;
  uint32_t rectangleCount;
  uint32_t flags;
  uint32_t filter;
  /// The blit kind: the shader of the internal blit shader table.
  uint32_t shader;
  uint32_t mode;
};

/// The engine's entry; true when the operation was written into the batch.
using InternalBlitEngine = bool (*)(GlContext* ctx, const InternalBlitRequest& request);

/// Installs the engine (null goes back to the least form).
void setInternalBlitEngine(InternalBlitEngine engine);

/// Draws one internal rectangle operation; false when it could not be
/// written (no hardware context, no rectangle, or the engine refused it).
bool executeInternalBlitSimple(GlContext* ctx, GpuResource* source, const InternalBlitSurface& sourceSurface,
                               GpuResource* destination, const InternalBlitSurface& destinationSurface,
                               const InternalBlitRect* rectangles, uint32_t rectangleCount, uint32_t flags,
                               uint32_t filter, uint32_t shader, uint32_t mode);

} // namespace qa
