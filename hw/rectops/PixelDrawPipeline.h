//===- hw/rectops/PixelDrawPipeline.h - The frame of a pixel-draw rectangle ===//
//
// A pixel draw writes a whole pipeline into the open batch for one
// rectangle, so it makes room for all of it before its first command and
// checks nothing later; afterwards the state it overwrote is marked for
// the next ordinary draw to send again. In between it replaces scissor
// rectangle 0 by the context's scissor box, because its positions are
// window coordinates and no viewport transform runs.
//
//===----------------------------------------------------------------------===//
#pragma once

#include "hw/blit/BlitEngine.h"
#include "hw/rectops/PixelDrawInput.h"
#include "hw/rectops/PixelDrawRouting.h"

#include <cstdint>

namespace qa {

struct GpuContextState;
struct KernelBuffer;

/// What the bound fragment program's textures, planes, resources and draw
/// buffers need of one rectangle pipeline beyond its fixed commands.
struct PixelDrawNeeds {
  uint32_t relocations;
  uint32_t surfaceStateBytes;
};

/// Fixed room of one rectangle pipeline.
constexpr uint32_t kPixelDrawDynamicStateBytes = 10240;
constexpr uint32_t kPixelDrawBindingTableBytes = 4096;
constexpr uint32_t kPixelDrawSurfaceStateBytes = 4096;
constexpr uint32_t kPixelDrawRelocations = 48;
constexpr uint32_t kPixelDrawBatchBytes = 4096;
constexpr uint32_t kPixelDrawVertexBytes = 720;

/// True when the open batch cannot take the rectangle: the dynamic-state,
/// binding-table or surface-state heap, the relocation list, the batch or
/// the internal vertex buffer would reach its end, or the working set is
/// full once the batch holds GPU work. A program whose bindings need more
/// relocations or surface-state bytes than the fixed room is checked
/// against its own need: nothing is checked again later. Each heap's and
/// the batch's nearly-full flag is set to its own test's result.
bool pixelDrawRoomShort(GpuContextState& gpu, const PixelDrawNeeds& needs);

/// The context's scissor box of viewport 0 (x, y, width, height), as the
/// two dwords of a scissor rectangle: x0 | y0 << 16, x1 - 1 | y1 - 1 << 16,
/// within 0 to 16,383. Without the test the rectangle is the whole range;
/// on a vertically flipped framebuffer of height \p height the box is
/// mirrored first. An empty box gives a rectangle that covers no pixel.
void pixelDrawScissor(bool scissorTest, const int32_t (&box)[4], bool flipped, uint32_t height,
                      uint32_t (&rectangle)[2]);

/// The cache work before the rectangle: when the open batch sampled one
/// of the \p drawBufferCount colour draw buffers (null entries skipped),
/// the read-cache invalidation sequence, once however many were sampled;
/// when it wrote \p image (null: none, or the glBitmap stipple), a
/// serial-writing cache flush, so that the draw samples the finished
/// image.
void emitPixelDrawHazardFlushes(GpuContextState& gpu, const KernelBuffer* const* drawBuffers,
                                uint32_t drawBufferCount, const KernelBuffer* image);

/// One rectangle after the draw validation has sent the fragment stage,
/// the output merger and the depth and stencil buffers of the GL state.
struct PixelDrawRectangle {
  const PixelDrawRect* vertices;
  /// The bound fragment program's inputs; the kernel's flat mask and
  /// component formats are the ones the validation published.
  PixelDrawInputDecl inputs;
  bool forImage;
  /// The chosen fragment variant fogs: the rectangle's fog coordinate is
  /// routed to the input it fogs by.
  bool fogEnabled;
  uint32_t framebufferWidth, framebufferHeight;
  /// Scissor rectangle 0 (pixelDrawScissor).
  uint32_t scissor[2];
  /// glBitmap: the tile's polygon-stipple pattern (33 dwords) and offset
  /// (2 dwords) commands, which the windower enables; null for the image
  /// draws, which keep the GL stipple.
  const uint32_t* stipplePattern;
  const uint32_t* stippleOffset;
  /// What the last draw left on in vertex fetch.
  BlitVertexFetchRecord lastDraw;
};

/// Writes the rest of the rectangle's pipeline: the vertex stages off (an
/// image's with the topology filter after the hull command), its
/// vertex input, fixed clip, set-up and raster state, scissor rectangle 0
/// and the window-coordinate viewport, the attribute routing, the stipple
/// of a bitmap tile, the four-vertex strip, then the closing flush and the
/// dirty marks. The room was made before the validation.
void emitPixelDrawRectangle(GpuContextState& gpu, const PixelDrawRectangle& rect);

/// emitPixelDrawHazardFlushes over the context's colour draw buffers (the
/// hardware context's draw-buffer map into the draw framebuffer's
/// attachments) and \p image.
void emitPixelDrawHazardFlushesForDrawBuffers(GpuContextState& gpu, const KernelBuffer* image);

/// The cache work before a rectangle samples a surface the batch may have
/// rendered (a copy drawn straight from the read surface): the platform's
/// flush sequence before a depth-state change up to and including its
/// read-cache invalidation, whatever the depth-stencil optimisation and
/// the batch's pending flag say (the flag is left as it is): the serial
/// cache flush, the platform's serial and plain flushes, its scoreboard
/// stall, and the state, constant, vertex-fetch, texture and instruction
/// cache invalidation.
void emitPixelCopyCacheFlushes(GpuContextState& gpu);

/// Takes the state the rectangle sends of its own (vertex input, the
/// vertex-processing stages and stream output, the topology, and unless
/// \p forImage the polygon stipple) out of the dirty words, so that the
/// draw validation before it does not send it too; the rectangle marks it
/// dirty again for the next ordinary draw.
void setAsidePixelDrawOwnState(GpuContextState& gpu, bool forImage);

/// Marks the hardware state the rectangle pipeline overwrote dirty:
/// every pipeline bit but the variant keys (10-14), every fixed-function
/// group, the stream-output bits with the first kept, and the stages'
/// cached binding-table and sampler markers. After an image (\p forImage),
/// whose temporary sat in the fragment binding table, the tables are
/// rebuilt whole by the next draw; a bitmap tile leaves them as the
/// validation wrote them.
void leavePixelDrawStateDirty(GpuContextState& gpu, bool forImage);

} // namespace qa
