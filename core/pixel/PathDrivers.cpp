// The drivers of the pixel paths: the executors each path needs, built on
// the driver's stack and run in order, with the linear temporaries that
// stand between the CPU and the GPU.
#include "core/pixel/BlockCompressExecutor.h"
#include "core/pixel/CpuMemcpyExecutor.h"
#include "core/pixel/GpuBlitExecutor.h"
#include "core/pixel/PixelOp.h"
#include "core/pixel/detail/LevelTransfer.h"

#include "core/context/GlContext.h"
#include "core/resources/FormatInfo.h"
#include "core/resources/PixelFormatTable.h"
#include "core/resources/TextureObject.h"
#include "hw/BatchProgram.h"
#include "hw/GpuContextState.h"

#include <new>
#include <optional>

namespace qa {
namespace {

const FormatInfo& driverInfo(int32_t id) {
  const FormatInfo* info = id >= 0 ? lookupFormatInfo(uint32_t(id)) : nullptr;
  return info ? *info : *lookupFormatInfo(kFormatIdCount - 1);
}

/// The shape of a temporary of the operation's rectangle in the GPU's read
/// view of its source layout, or in its write view of its destination
/// layout (three single components a pixel where the view has them).
struct TemporaryShape {
  int32_t width, height;
  const PixelFormatDescriptor* record;
  int32_t layout;
};

TemporaryShape readSide(const PixelOp& op) {
  const FormatView& view = driverInfo(op.srcFormat).unpackView;
  return {op.width * int32_t(view.widthScale), op.height, view.descriptor, op.srcFormat};
}

TemporaryShape writeSide(const PixelOp& op) {
  const FormatView& view = driverInfo(op.dstFormat).packView;
  return {op.width * int32_t(view.widthScale), op.height, view.descriptor, op.dstFormat};
}

/// A temporary of \p shape, mapped for the CPU on request.
class DriverTemporary {
public:
  DriverTemporary(PixelOp& op, const TemporaryShape& shape)
      : op_(op), temporary_(op, shape.width, shape.height, shape.record, shape.layout) {}
  bool made() const { return temporary_.made(); }
  PixelResourceOperand& operand() { return temporary_.operand(); }
  /// Maps the temporary for the CPU; false when it cannot be.
  bool map() { return operand().map(op_, nullptr, PixelOpOperand::kMapWrite); }
  void unmap() { operand().unmap(op_, false); }

private:
  PixelOp& op_;
  PixelPassTemporary temporary_;
};

/// The hardware context's caches flushed before the GPU reads what a
/// read is about to take (or the batch, when little room is left).
void flushBeforeRead(PixelOp& op) {
  if (op.kind != PixelOp::KindReadPixels || !op.context || !op.context->commandBuffer)
    return;
  flushCachesOrBatch(*std::launder(reinterpret_cast<GpuContextState*>(op.context->hardwareContextRegion)));
}

/// The CPU copy of one side through a temporary mapped at its pitch.
void copyThroughCpu(PixelOp& op, PixelOpOperand& source, PixelOpOperand& destination, int32_t mode, int32_t pitch,
                    PackRowCopier* packSink = nullptr) {
  CpuMemcpyExecutor copy(op, mode, pitch, false, packSink);
  copy.source = &source;
  copy.destination = &destination;
  copy.run();
}

void transferBlit(PixelOp& op, PixelOpOperand& source, PixelOpOperand& destination, int32_t passKind) {
  GpuBlitExecutor blit(op, source, destination, passKind);
  blit.initForTransfer();
  blit.run();
}

/// The destination's bytes swapped in place after a blit into it; the
/// operation's formats come back with the executor.
void swapDestinationInPlace(PixelOp& op) {
  GpuBlitExecutor swap(op, *op.dstOperand, *op.dstOperand, 1);
  swap.initByteSwap();
  swap.run();
}


/// A temporary holding a level's texels as the level stores them reads
/// the way the level does: a level without alpha reads alpha one, not
/// the padding byte beside its components.
void readAsTheLevel(const PixelOp& op, PixelResourceOperand& staged) {
  const TextureImage* image = op.texture ? textureImage(op.texture, op.face, uint32_t(op.level)) : nullptr;
  if (image && image->format && image->format->alphaBits == 0)
    staged.readAlphaAsOne();
}

} // namespace

void PixelOp::runCpuMemcpy(int32_t surfacePitch, bool clipToReadFramebuffer) {
  CpuMemcpyExecutor(*this, residencyPair, surfacePitch, clipToReadFramebuffer).run();
}

void PixelOp::runGpuSimple() {
  DriverTemporary staged(*this, readSide(*this));
  if (!staged.made() || !staged.map())
    return;
  copyThroughCpu(*this, *srcOperand, staged.operand(), CpuMemcpyUnpackAlso, staged.operand().getRowPitch());
  staged.unmap();
  if (misalignedOffset)
    blitWithRawDestinationStage(*this, staged.operand(), *dstOperand);
  else
    transferBlit(*this, staged.operand(), *dstOperand, 1);
  if (dstNeedsSwap)
    swapDestinationInPlace(*this);
}

void PixelOp::runGpuUberShader() {
  // A framebuffer read first places its client rows and clips its
  // rectangle to the framebuffer: the temporary and the blit then cover
  // only what is copied, and client bytes of pixels outside stay as they
  // were (nothing at all is read when nothing is inside).
  std::optional<PackRowCopier> clippedClient;
  if (kind == KindReadPixels) {
    const FormatView& view = driverInfo(dstFormat).packView;
    const bool widened = view.widthScale != 1 && view.descriptor;
    clippedClient.emplace(context);
    if (clippedClient->describeClippedClientDestination(
            *this, widened ? FormatId(view.descriptor->formatId) : FormatId(dstFormat), int32_t(view.widthScale)) == 2)
      return;
  }
  flushBeforeRead(*this);
  DriverTemporary staged(*this, writeSide(*this));
  if (!staged.made())
    return;
  if (srcNeedsSwap)
    blitWithGpuByteSwap(*this, *srcOperand, staged.operand());
  else if (misalignedOffset)
    blitWithRawSourceStage(*this, *srcOperand, staged.operand());
  else
    transferBlit(*this, *srcOperand, staged.operand(), 2);
  if (!staged.map())
    return;
  copyThroughCpu(*this, staged.operand(), *dstOperand, CpuMemcpyPack, staged.operand().getRowPitch(),
                 clippedClient ? &*clippedClient : nullptr);
  staged.unmap();
}

void PixelOp::runGpuPbo() {
  flushBeforeRead(*this);
  if (srcNeedsSwap) {
    blitWithGpuByteSwap(*this, *srcOperand, *dstOperand);
    return;
  }
  if (misalignedOffset) {
    if (kind == KindDrawPixels || kind == KindTexImage)
      blitWithRawSourceStage(*this, *srcOperand, *dstOperand);
    else if (kind == KindReadPixels || kind == KindGetTexImage)
      blitWithRawDestinationStage(*this, *srcOperand, *dstOperand);
  } else {
    transferBlit(*this, *srcOperand, *dstOperand, 3);
  }
  if (dstNeedsSwap)
    swapDestinationInPlace(*this);
}

void PixelOp::runThroughTempSurfaces() {
  // A level in system memory is copied at its own pitch; client memory is
  // placed by the pixel-store state.
  DriverTemporary from(*this, readSide(*this));
  if (!from.made() || !from.map())
    return;
  copyThroughCpu(*this, *srcOperand, from.operand(),
                 srcOperand->isSystemMemoryTexture() ? CpuMemcpyOperandToOperand : CpuMemcpyUnpackAlso,
                 from.operand().getRowPitch());
  from.unmap();
  if (srcOperand->isSystemMemoryTexture())
    readAsTheLevel(*this, from.operand());
  DriverTemporary to(*this, writeSide(*this));
  if (!to.made())
    return;
  {
    PixelOpRegionHold region(*this);
    x = y = 0;
    transferBlit(*this, from.operand(), to.operand(), 1);
  }
  if (!to.map())
    return;
  copyThroughCpu(*this, to.operand(), *dstOperand,
                 dstOperand->isSystemMemoryTexture() ? CpuMemcpyOperandToOperand : CpuMemcpyPack,
                 to.operand().getRowPitch());
  to.unmap();
}

void PixelOp::runBlockCompression(int32_t rowPitch, const PixelFormatDescriptor* compressed) {
  if (!compressed || compressed->blockWidth == 0 || compressed->blockHeight == 0)
    return;
  PixelOpRegionHold region(*this);
  x = y = z = 0;
  // The source side: client texels first copied into a temporary in the
  // GPU's read view of their layout.
  const bool sourceInMemory = residencyPair == MemoryToMemory || residencyPair == MemoryToGpu;
  std::optional<DriverTemporary> staged;
  PixelOpOperand* sourceSide = srcOperand.get();
  if (sourceInMemory) {
    staged.emplace(*this, readSide(*this));
    if (!staged->made() || !staged->map())
      return;
    copyThroughCpu(*this, *srcOperand, staged->operand(), CpuMemcpyUnpackAlso, staged->operand().getRowPitch());
    staged->unmap();
    sourceSide = &staged->operand();
  }
  // The uncompressed image the blocks are encoded from, converted on the
  // GPU.
  const int32_t layout = pixel::blockSourceLayout(srcFormat);
  PixelPassTemporary plain(*this, width, height, driverInfo(layout).unpackView.descriptor, layout);
  const bool destinationOnGpu = residencyPair == MemoryToGpu || residencyPair == GpuToGpu;
  if (plain.made()) {
    const int32_t savedShader = conversionShader;
    if (conversionClass == ConversionShader && transferShader != 24 && conversionShader == 26)
      conversionShader = 27;
    if (srcNeedsSwap)
      blitWithGpuByteSwap(*this, *sourceSide, plain.operand());
    else if (misalignedOffset)
      blitWithRawSourceStage(*this, *sourceSide, plain.operand());
    else
      transferBlit(*this, *sourceSide, plain.operand(), 1);
    conversionShader = savedShader;

    const pixel::BlockSpan columns = pixel::blockSpan(region.x(), region.width(), compressed->blockWidth);
    const pixel::BlockSpan rows = pixel::blockSpan(region.y(), region.height(), compressed->blockHeight);
    x = columns.first;
    width = columns.count;
    y = rows.first;
    height = rows.count;
    // The blocks go into a temporary of their own when the destination is
    // on the GPU (one texel of the write view a block), straight into the
    // mapped destination otherwise. Either pitch is one row of blocks.
    const FormatView& blocksView = driverInfo(dstFormat).packView;
    PixelPassTemporary blocks(*this, destinationOnGpu ? width : 0, height, blocksView.descriptor, dstFormat);
    PixelOpOperand* destinationSide = destinationOnGpu ? &blocks.operand() : dstOperand.get();
    const bool ready = (!destinationOnGpu || blocks.made()) &&
                       plain.operand().map(*this, nullptr, PixelOpOperand::kMapWrite) &&
                       (!destinationOnGpu || blocks.operand().map(*this, nullptr, PixelOpOperand::kMapWrite));
    if (ready) {
      // The encoder and the block copy give the operation's destination a
      // layout for the step; it keeps its own afterwards.
      const int32_t destinationLayout = dstOperand->getFormatId();
      if (destinationSide->getFormatId() < 0)
        destinationSide->setFormatId(dstFormat);
      BlockCompressExecutor(*this, plain.operand(), *destinationSide,
                            destinationOnGpu ? blocks.operand().getRowPitch() : rowPitch,
                            plain.operand().getRowPitch(), region.width(), region.height())
          .run();
      plain.operand().unmap(*this, false);
      if (destinationOnGpu) {
        blocks.operand().unmap(*this, false);
        z = region.z();
        GpuBlitExecutor copy(*this, blocks.operand(), *dstOperand, 3);
        copy.initWithFormat(false, compressed);
        copy.run();
      }
      dstOperand->setFormatId(destinationLayout);
    }
  }
}

} // namespace qa
