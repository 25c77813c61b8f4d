/*
 * Compresses a mapped image into blocks in another mapped image, as one executor of a pixel
 * operation. The constructor attaches the two operands and the source's dimensions, and run() does
 * the work later from that state. It describes both operands as PixelConvImage values, then
 * chooses a block kernel by the source's format id. A packed source also needs a channel layout,
 * which selectChannelMaskRecord derives from its format class and component type.
 */
#include "core/pixel/BlockCompressExecutor.h"

#include "core/pixel/PixelConvImage.h"
#include "core/pixel/codecs/BlockImageKernels.h"
#include "core/resources/PixelFormatTable.h"

namespace qa {
namespace {

// The source format ids that run() handles; with any other id it writes nothing.
constexpr int32_t kPackedBlockSource = 322;
constexpr int32_t kFloatBlockSource = 343;

pixel::PixelConvImage imageOf(const PixelOpOperand& operand, int32_t width, int32_t height, int32_t rowStride,
                              uint8_t colourSpace) {
  const int32_t layout = operand.getFormatId();
  // A negative format id has no table entry, so the lookup is skipped and the image gets 0 bytes
  // per pixel.
  const FormatInfo* info = layout >= 0 ? lookupFormatInfo(uint32_t(layout)) : nullptr;
  return {int16_t(layout), width, height, rowStride, info ? int32_t(info->bytesPerPixel) : 0, colourSpace,
          operand.getMappedPointer()};
}

} // namespace

BlockCompressExecutor::BlockCompressExecutor(PixelOp& op, PixelOpOperand& source, PixelOpOperand& destination,
                                             int32_t destinationRowPitch, int32_t sourceRowPitch, int32_t sourceWidth,
                                             int32_t sourceHeight)
    : PixelOpExecutor(op, destinationRowPitch), sourceRowPitch(sourceRowPitch), sourceWidth(sourceWidth),
      sourceHeight(sourceHeight) {
  // The operands are kept by address and must outlive the executor's last run(). The parameters
  // hide the members of the same name, hence this->.
  this->source = &source;
  this->destination = &destination;
  code = 1;
}

const pixel::ChannelExtractLayout* selectChannelMaskRecord(uint32_t formatClass, uint32_t componentType) {
  // Four bytes in memory order: 8888_REV and plain bytes keep the class's
  // order, 8888 reverses it.
  const bool memoryOrder = componentType == TypeUnsignedByte || componentType == TypeUnsignedInt8888Rev;
  if (!memoryOrder && componentType != TypeUnsignedInt8888)
    return nullptr;
  // For example, the BGRA class with 8888 is read as ARGB. Null tells run() that no layout fits,
  // and it then compresses nothing.
  switch (formatClass) {
  case FormatClassRgba: return memoryOrder ? &pixel::kExtractRgba : &pixel::kExtractAbgr;
  case FormatClassBgra: return memoryOrder ? &pixel::kExtractBgra : &pixel::kExtractArgb;
  case FormatClassAbgr: return memoryOrder ? &pixel::kExtractAbgr : &pixel::kExtractRgba;
  default: return nullptr;
  }
}

void BlockCompressExecutor::run() {
  if (!source->getMappedPointer() || !destination->getMappedPointer())
    return;
  const int32_t sourceLayout = source->getFormatId();
  // Both images are taken in one colour space: the texels the transfer
  // hands over are stored as given, an sRGB level included.
  const pixel::PixelConvImage from = imageOf(*source, sourceWidth, sourceHeight, sourceRowPitch, 0);
  // The destination takes its size from the operation while the source keeps its own, so the two
  // may differ.
  pixel::PixelConvImage into = imageOf(*destination, op.width, op.height, value, 0);
  if (sourceLayout == kPackedBlockSource) {
    const FormatInfo* info = lookupFormatInfo(uint32_t(sourceLayout));
    const pixel::ChannelExtractLayout* channels = selectChannelMaskRecord(info->formatClass, info->typeCode);
    if (channels)
      pixel::compressPacked32ToBlocks(op.context, from, into, channels, 0);
  } else if (sourceLayout == kFloatBlockSource) {
    // The float source passes no channel layout.
    pixel::compressImageToBlocks(op.context, from, into, nullptr, 0);
  }
}

} // namespace qa
