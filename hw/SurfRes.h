//===- hw/SurfRes.h - The surface resource record of a split storage ------===//
//
// A SurfRes stands for one plane of a texture storage that is split into a
// colour-or-depth plane and a stencil plane. Its binding holds the GPU
// resources the plane is backed by: the primary one it was created with and
// an alternate one that replaces it for sampling and CPU access while set.
// The surface's compression tracking is told of every CPU access.
//
//===----------------------------------------------------------------------===//
#pragma once

namespace qa {

class GpuResource;

struct SurfResBinding {
  GpuResource* primary = nullptr;
  GpuResource* alternate = nullptr;

  /// The resource accesses of the plane go to.
  GpuResource* altResource() const { return alternate ? alternate : primary; }
};

struct SurfRes {
  SurfResBinding binding;
  /// The CPU accesses the surface's tracking has been told of.
  uint32_t readEvents = 0;
  uint32_t readWriteEvents = 0;

  /// A CPU read, and a CPU write, of the surface's contents.
  void notifyRead() { ++readEvents; }
  void notifyReadWrite() { ++readWriteEvents; }
};

} // namespace qa
