// A bare GPU allocation as one side of a pixel transfer: the scratch
// surfaces that stand between the CPU and a GPU blit. The operand does not
// own the resource; whoever created it destroys it.
#pragma once

#include "core/pixel/PixelOp.h"

#include <cstdint>

namespace qa {

class GpuResource;
struct PixelFormatDescriptor;

class PixelResourceOperand final : public PixelOpOperand {
public:
  /// \p formatRecord is the layout the allocation was made with.
  PixelResourceOperand(PixelOp& owner, const PixelFormatDescriptor* formatRecord, GpuResource* resource)
      : owner_(owner), formatRecord_(formatRecord), resource_(resource) {}

  bool isSystemMemory() const override { return false; }

  /// Locks the resource for the CPU, for either access. \p inOut, when
  /// given, holds an offset into the allocation on entry and the mapped
  /// address of that offset on success. A lock that gives no address is
  /// tried once more; false when that fails too (nothing is then held).
  bool map(PixelOp& op, void** inOut, uint32_t access) override;
  /// Unlocks the resource; the unlock's answer.
  bool unmap(PixelOp& op, bool wasSource) override;
  /// The allocation's row pitch in bytes; 0 without an allocation.
  int32_t getRowPitch() const override;
  /// The whole allocation as a linear two-dimensional view in the
  /// hardware format of its layout, alpha read as one after
  /// readAlphaAsOne.
  bool describeForBlit(PixelOp& op, bool asDestination, SurfaceState& state, BlitResources& resources) override;
  /// Blits read one for alpha: the texels hold a layout without alpha
  /// whose fourth byte is padding.
  void readAlphaAsOne() { alphaOne_ = true; }

  PixelOp& owner() const { return owner_; }
  const PixelFormatDescriptor* formatRecord() const { return formatRecord_; }
  GpuResource* resource() const { return resource_; }

private:
  PixelOp& owner_;
  const PixelFormatDescriptor* formatRecord_;
  GpuResource* resource_;
  bool alphaOne_ = false;
};

} // namespace qa
