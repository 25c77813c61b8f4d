// glReadPixels and glReadnPixels: a rectangle of the read framebuffer
// read into client memory or into the buffer bound to GL_PIXEL_PACK_BUFFER.
//
// The core validates the call in GL's order, lays the client image out
// under the pack record (held as the active record, with its image skip
// zeroed, for the whole read and restored on every exit) and reads the
// framebuffer on the CPU: the read surface is mapped through its
// framebuffer's CPU access, its rows walked in GL order (the
// window-system framebuffer's memory rows run top-down, so its rows are
// walked towards lower addresses) and converted into the client layout.
// Pixels of the rectangle outside the framebuffer are left untouched in
// client memory.
#pragma once

#include "core/pixel/SoftwareConverter.h"

#include <GL/glcorearb.h>

#include <cstdint>

namespace qa {

struct GlContext;
struct RenderSurface;
struct SurfacePlace;

struct Framebuffer;

/// Brings the read framebuffer up to date and checks it: false, with the
/// error recorded, when nothing may be read from it.
bool readFramebufferUsable(GlContext* ctx);

/// The surface of \p framebuffer a read of \p formatClass reads (depth,
/// stencil, or the read buffer's colour slot) and its slot; null when a
/// slot it needs is empty or the read buffer is unset.
RenderSurface* readSurfaceFor(const GlContext* ctx, const Framebuffer* framebuffer, uint32_t formatClass,
                              int32_t& slot);

/// The layout a surface's texels are read in.
FormatId surfaceFormatId(const RenderSurface* surface);

/// Whether a surface holds integer components.
bool isIntegerSurface(const RenderSurface* surface);

/// The software read of \p client's rectangle at (x, y) of the read
/// framebuffer as readPixelsCpu does it, without the pack record's byte
/// swap and the pixel-transfer chains: for reads that stage texels for the
/// driver's own use. False when
/// nothing was read (the client memory then holds what it held).
bool readFramebufferRegion(GlContext* ctx, PixelConvImage& client, int32_t x, int32_t y);

/// Receives \p count rows of a one-pass read from row \p firstRow on (0
/// the rectangle's bottom row), row k at \p texels + k * \p pitch.
using ReadRowSink = void (*)(void* sinkData, int32_t firstRow, int32_t count, uint8_t* texels, int64_t pitch);

/// The one-pass read of a copy whose destination stores the read
/// surface's own bytes: each row of the width x height colour rectangle
/// at (x, y), which lies inside the read framebuffer, goes from the mapped
/// read surface to the destination in GL order, bottom row first. Where
/// \p into is given and the read surface can be copied into it straight
/// (copyBetweenSurfaces), the rows go into the rectangle it places, GL row
/// k into its row into->row + k, and \p sink is never called; otherwise
/// they are copied into a buffer of a band of rows and handed to \p sink
/// band by band. False, before any row is written, when
/// the surface's layout is not \p layout, the colour clamp could change a
/// texel, the surface is multisampled or the rectangle or the row buffer
/// cannot be had.
bool readFramebufferRowsVerbatim(GlContext* ctx, int32_t x, int32_t y, int32_t width, int32_t height,
                                 FormatId layout, const SurfacePlace* into, ReadRowSink sink, void* sinkData);

/// glReadnPixels' core (glReadPixels passes bufSize 2^31 - 1): every check,
/// the set-up and the read. Returns nothing; failures are recorded GL
/// errors or reads of nothing.
void readPixelsCore(GlContext* ctx, GLint x, GLint y, GLsizei width, GLsizei height, GLenum format, GLenum type,
                    GLsizei bufSize, void* pixels);

/// The client image of a read of width × height pixels of the client
/// layout (formatClass, typeCode) at \p data under the active record (the
/// pack record when none is active): the row stride padded to the
/// alignment (negated for a record with invertRows) and data advanced by
/// the skips. \p skipBytes receives the skip offset. False for a pair
/// without a client layout.
bool describeReadClientImage(const GlContext* ctx, int32_t width, int32_t height, uint32_t formatClass,
                             uint32_t typeCode, uint8_t* data, PixelConvImage& out, int64_t& skipBytes);

/// The software read of \p client's rectangle at (x, y) of the read
/// framebuffer, clipped to it, with the pixel-transfer operations that act
/// on colour, depth or stencil indices applied (to multisampled colour as
/// its samples resolve, too). A depth-stencil client image is read in two
/// halves, depth first, each into its own bytes of every client texel and
/// each with the operations of its own kind; only a depth-stencil texture
/// read in its own word type with no transfer operation on depth or
/// stencil is read whole.
void readPixelsCpu(GlContext* ctx, PixelConvImage& client, int32_t x, int32_t y);

/// Where the rows of a read come from: the source image (one row at a
/// time once staged), the first memory row and the direction rows advance
/// in memory (-1 for the window-system framebuffer, whose memory rows run
/// top-down), and the row's first byte within a memory row.
struct ReadSource {
  PixelConvImage image;
  int64_t firstRow;
  int64_t rowStep;
  int64_t byteX;
  /// Where the converted element sits in a staged pixel (the stencil byte
  /// of a packed depth-stencil texel).
  int64_t elementOffset;
};

/// Clips {x, y, x + width, y + height} of the client image to the read
/// framebuffer and describes the clipped rectangle of the mapped
/// \p surface in \p source, advancing the client to match. 0 nothing
/// clipped, 1 clipped, 2 nothing left.
uint32_t setUpReadSource(GlContext* ctx, const RenderSurface* surface, ReadSource& source, PixelConvImage& client,
                         int32_t x, int32_t y);

/// Copies \p bytes of memory row \p row of a mapped surface from byte
/// \p byteX on into \p out, following the mapping's tiling.
void copyMappedSurfaceRow(const RenderSurface* surface, int64_t byteX, int64_t row, int64_t bytes, uint8_t* out);

} // namespace qa
