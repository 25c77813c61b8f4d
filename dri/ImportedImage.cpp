// The resource description of a buffer imported as a DRI image.
#include "dri/DriScreen.h"

#include "memory/ResourceInfo.h"

namespace qa::dri {

bool describeImportedImage(int width, int height, const int* offsets, const int* strides,
                           uint32_t resourceFormat, HvqResourceDesc& desc) {
  const bool twoPlanes = resourceFormat == kResourceFormatNv12;
  // The loader's sizes are signed; the memory library reads them unsigned.
  if (width <= 0 || height <= 0) return false;
  if (strides[0] <= 0 || offsets[0] < 0 || (twoPlanes && offsets[1] <= 0)) return false;
  desc = {};
  desc.type = Resource2D;
  desc.format = HvqFormat(resourceFormat);
  desc.width = uint64_t(width);
  // The first plane's rows: the second plane starts right after them.
  desc.height = twoPlanes ? uint32_t(offsets[1] / strides[0]) : uint32_t(height);
  desc.depth = 1;
  desc.maxLod = 0;
  desc.arraySize = 1;
  desc.samples = 1;
  desc.overridePitch = uint32_t(strides[0]);
  desc.flags.set(HvqFlag::useOverridePitch);
  desc.flags.set(HvqFlag::linear);
  desc.flags.set(HvqFlag::overrideAlignment);
  return true;
}

}  // namespace qa::dri
