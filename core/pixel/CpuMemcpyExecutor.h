// The CPU copy path of pixel transfers: rows moved between client memory
// and a mapped image of the same layout, the bytes of 16- or 32-bit units
// reversed when the transfer's pixel-store record asks for it and nothing
// else changed.
//
// A row copier describes its two images and copies rows between them. The
// client side is addressed by the context's active pixel-store record,
// which must be set while a copier is described. The other side is a
// mapped image: linear rows at a pitch, or a mapped surface in its tiling
// (the copier then walks the tiles itself). Reads from the mapped image go
// through streaming loads, since it is usually a write-combined mapping.
//
// CpuMemcpyExecutor runs one copy of a PixelOp between its operands, whose
// users have mapped them (PixelOpOperand::setMapping) before run and unmap
// them after. Copiers and executors live on the caller's stack.
#pragma once

#include "core/pixel/PixelOp.h"
#include "core/pixel/PixelStore.h"
#include "core/pixel/RowCopy.h"

#include <cstdint>

namespace qa {

struct GlContext;
struct RenderSurface;

class RowCopier {
public:
  explicit RowCopier(GlContext* ctx) : context(ctx) {}
  virtual ~RowCopier() = default;
  RowCopier(const RowCopier&) = delete;
  RowCopier& operator=(const RowCopier&) = delete;

  /// Sets width, height, swapUnit and the client image (imageIndex of a
  /// transfer of width x height texels of \p format at \p base) under the
  /// active pixel-store record; a null \p base leaves the client image
  /// without data. False, nothing set, for a layout without a record.
  bool describeClientImage(int32_t width, int32_t height, int32_t imageIndex, FormatId format, int32_t multiplier,
                           uint8_t* base);
  /// Sets the mapped image: linear rows of \p format from \p data on,
  /// \p pitch apart (in bits for one-bit layouts).
  void describeSurfaceImage(FormatId format, int32_t pitch, uint8_t* data);
  /// Makes the mapped image a surface in \p tiling (a SurfaceTiling): the
  /// rows start at row \p firstRow, byte \p byteX of the memory that
  /// describeSurfaceImage gave, whose rows are its pitch apart.
  void placeInTiledSurface(uint8_t tiling, int64_t firstRow, int64_t byteX);

  /// Copies height rows of the client row length from source to
  /// destination; nothing when either has no data.
  virtual void copyRows() = 0;

  GlContext* context;
  int32_t width = 0;
  int32_t height = 0;
  uint32_t swapUnit = 0;
  RowCopyImage source{};
  RowCopyImage destination{};

protected:
  virtual bool clientIsSource() const = 0;
  RowCopyImage& clientImage() { return clientIsSource() ? source : destination; }
  RowCopyImage& mappedImage() { return clientIsSource() ? destination : source; }
  /// The bytes of one client row.
  uint64_t rowBytes() const;
  /// The copy for a tiled mapped image.
  void copyTiledRows(bool toSurface);

  uint8_t tiling_ = SurfaceLinear;
  int64_t firstRow_ = 0;
  int64_t byteX_ = 0;
};

/// Client memory is the source.
class UnpackRowCopier final : public RowCopier {
public:
  using RowCopier::RowCopier;
  void copyRows() override;

private:
  bool clientIsSource() const override { return true; }
};

/// Client memory is the destination.
class PackRowCopier final : public RowCopier {
public:
  using RowCopier::RowCopier;
  void copyRows() override;

  /// A read of width x height texels at (x, y) of the context's read
  /// framebuffer from its mapped \p surface: describes the client
  /// destination (image 0 of \p format at \p base), clips the rectangle
  /// to the framebuffer, moving the client start by what was cut off,
  /// and points the source at the clipped rectangle's first row. The
  /// window-system image is stored bottom-up, so its rows are walked
  /// upwards. 2 when nothing is left to copy (copyRows must not run),
  /// else 1 when clipped, 0 when the rectangle was inside.
  int32_t setUpFramebufferRead(int32_t x, int32_t y, int32_t width, int32_t height, FormatId format,
                               int32_t multiplier, uint8_t* base, const RenderSurface* surface);
  /// The client destination of \p op's read (its image of \p format at
  /// the mapped pointer of the op's destination operand, widths times
  /// \p multiplier);
  /// then the op's rectangle is clipped to the read framebuffer, the client
  /// start moved by what was cut off. The op keeps the clipped rectangle
  /// for the rest of its read, so a blit covers only what is copied. The
  /// source side is described later (CpuMemcpyExecutor's pack sink). 2
  /// when nothing is left to copy (copyRows must not run), else 1 when
  /// clipped, 0 when the rectangle was inside.
  int32_t describeClippedClientDestination(PixelOp& op, FormatId format, int32_t multiplier);

private:
  bool clientIsSource() const override { return false; }
};

/// What CpuMemcpyExecutor copies.
enum CpuMemcpyMode : int32_t {
  CpuMemcpyUnpack = 0,
  CpuMemcpyUnpackAlso = 1,
  CpuMemcpyPack = 2,
  CpuMemcpyOperandToOperand = 3,
};

class CpuMemcpyExecutor final : public PixelOpExecutor {
public:
  /// \p surfacePitch is the row pitch of the operand that is not client
  /// memory (bits for one-bit layouts). \p clipToReadFramebuffer, pack
  /// only: the source is the op's surface, the context's mapped read
  /// surface, read clipped to the read framebuffer (the source operand is
  /// then not read). \p packSink, pack only, is a copier whose client side
  /// its caller has described.
  CpuMemcpyExecutor(PixelOp& op, int32_t mode, int32_t surfacePitch, bool clipToReadFramebuffer = false,
                    PackRowCopier* packSink = nullptr)
      : PixelOpExecutor(op, surfacePitch), mode(mode), surfacePitch(surfacePitch),
        clipToReadFramebuffer(clipToReadFramebuffer), packSink(packSink) {}

  /// The mapped operand is a surface in \p tiling: its data is the
  /// surface's memory and the image starts at \p firstRow, byte \p byteX.
  void placeInTiledSurface(uint8_t tiling, int64_t firstRow, int64_t byteX) {
    tiling_ = tiling;
    firstRow_ = firstRow;
    byteX_ = byteX;
  }

  /// Modes 0 and 1 copy the source operand's client image into the
  /// destination's mapped image, mode 2 the reverse; mode 3 copies the
  /// op's width x height texels of the source operand's layout (the op's
  /// source layout unless the operand holds one of its own) between two mapped
  /// linear images at their operands' row pitches, bytes unchanged and no
  /// pixel-store state read; any other mode copies nothing.
  void run() override;

  int32_t mode;
  int32_t surfacePitch;
  bool clipToReadFramebuffer;
  PackRowCopier* packSink;

private:
  /// The image index of the client side: the op's, unless the operand's
  /// address already is the image's.
  int32_t clientImageIndex(const PixelOpOperand& client) const;
  void placeMapped(RowCopier& copier) const;
  void copyOperandToOperand() const;

  uint8_t tiling_ = SurfaceLinear;
  int64_t firstRow_ = 0;
  int64_t byteX_ = 0;
};

} // namespace qa
