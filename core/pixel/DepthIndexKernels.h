// The converter's small kernels outside the generated families: client
// types to and from the depth surfaces, the byte swaps of the swap-bytes
// pixel-store flag, the depth-stencil word rotations, and colour indices
// and stencil values between client types, bitmaps, the 32-bit index
// layout 5 and the index surfaces 329 (8-bit) and 330 (32-bit).
//
// Every member has the kernel call of PixelConvImage.h and, unless its
// comment says otherwise, ignores the descriptor, the clamp flag, the
// colour space and the context.
//
// A 24-bit depth surface texel (432, 433) holds the depth in bits 0 to 23
// and the stencil in bits 24 to 31; members writing it keep bits 24 to
// 31. A GL_UNSIGNED_INT_24_8 client word holds the depth in bits 8 to 31
// and the stencil in bits 0 to 7.
#pragma once

#include "core/pixel/PixelConvImage.h"

#include <array>

namespace qa::pixel {

#define DEPTH_INDEX_KERNEL(Name)                                                                                   \
  void Name(GlContext* context, const PixelConvImage& source, PixelConvImage& destination, const void* descriptor, \
            uint8_t clamp);
#include "core/pixel/DepthIndexKernels.def"
#undef DEPTH_INDEX_KERNEL

/// One kernel per component-type code 0..26; null where the type has
/// none.
constexpr uint32_t kComponentTypeCount = 27;
using KernelsByType = std::array<PixelConvKernel, kComponentTypeCount>;

/// The swap stage of a client component type: swapBytes16 for the 16-bit
/// types, swapBytes32 for the 32-bit ones, swapBytes32x2 for
/// GL_FLOAT_32_UNSIGNED_INT_24_8_REV; null for the byte-sized types.
extern const KernelsByType byteSwapKernels;

/// The depth steps by client component type: from the 24-bit, 16-bit,
/// float and float-with-stencil depth surfaces into client types, and
/// back. Types 0 to 7 have a member in every table; the depth-stencil
/// types 23 and 24 and the depth word 25 where the surface can hold them.
extern const KernelsByType depth24ToClientKernels;
extern const KernelsByType clientToDepth24Kernels;
extern const KernelsByType depth16ToClientKernels;
extern const KernelsByType clientToDepth16Kernels;
extern const KernelsByType depthF32ToClientKernels;
extern const KernelsByType clientToDepthF32Kernels;
extern const KernelsByType depthF32S8ToClientKernels;
extern const KernelsByType clientToDepthF32S8Kernels;

/// The depth step of \p table for component type \p type;
/// unsupportedConversionKernel for an empty slot or a type out of range.
PixelConvKernel depthKernelOf(const KernelsByType& table, uint32_t type);

} // namespace qa::pixel
