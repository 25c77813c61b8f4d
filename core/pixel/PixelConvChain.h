// Conversion chains: a conversion between two FormatIds as up to ten
// kernel stages, built by walking a route table (with byte swapping and the
// pixel-transfer stages on the RGBA-float layout 79 and the index layout
// 5) and run over bands of rows through the two halves of the context's
// scratch, so consecutive stages never read and write the same half.
//
// A chain never encodes sRGB twice: only the stage that writes the
// caller's destination encodes, and only when that destination is sRGB.
#pragma once

#include "core/pixel/PixelConvImage.h"
#include "core/pixel/RouteTables.h"

#include <cstdint>

namespace qa::pixel {

constexpr int32_t kMaxChainStages = 10;

struct PixelConvChain {
  /// What the run entry calls for this chain.
  PixelConvKernel runner;
  int32_t count;
  /// The stage whose output, and every later intermediate, takes the
  /// destination's width; -1 when no stage changes the width.
  int32_t mark;
  /// Set when a builder asked for an eleventh stage: the chain converts
  /// nothing.
  bool overflowed;
  PixelConvKernel kernels[kMaxChainStages];
  const void* descriptors[kMaxChainStages];
  FormatId formats[kMaxChainStages + 2];
  PixelConvImage images[kMaxChainStages + 1];
  /// The block that holds the zoom maps; 32-bit entries, so a zoomed-out
  /// draw spanning more than 65,535 source columns maps every one.
  void* mapBlock;
  uint32_t* columnMap;
  uint32_t* rowMap;
  /// maxTextureSize × 128 bytes, two halves; made on first use.
  void* scratch;
  /// The depth scale four times, then the depth bias four times: the
  /// scale-and-bias stage's parameter on one float per texel, stored by
  /// the depth builder that appends it.
  float depthScaleBias[8];
};

/// The context's chain, made (empty) on first use; null when it cannot be
/// allocated (GL_OUT_OF_MEMORY recorded).
PixelConvChain* contextChain(GlContext* context);

/// Starts an empty chain.
void resetChain(PixelConvChain& chain);

/// Appends a stage producing \p produced. An eleventh stage is refused:
/// the chain is marked overflowed and runs unsupportedConversionKernel.
void appendStage(PixelConvChain& chain, PixelConvKernel kernel, const void* descriptor, FormatId produced);

/// Appends the stages of an unpack route from client layout \p source to
/// surface \p destination, with byte swapping and pixel transfer.
void walkUnpackRoute(GlContext* context, PixelConvChain& chain, FormatId source, FormatId destination);

/// Appends the stages of a pack route from surface \p source to client
/// layout \p destination; nothing for a source outside 306..399. Returns
/// the new count.
int32_t walkPackRoute(GlContext* context, PixelConvChain& chain, FormatId source, FormatId destination);

/// Appends the cells of the unpack route from client layout \p source to
/// surface \p destination alone: no byte swap and no pixel transfer.
void appendUnpackCells(PixelConvChain& chain, FormatId source, FormatId destination);

/// The same walks over given tables.
void walkUnpackRouteIn(const RouteTable& table, GlContext* context, PixelConvChain& chain, FormatId source,
                       FormatId destination);
int32_t walkPackRouteIn(const RouteTable& table, PixelConvChain& chain, FormatId source, FormatId destination);

/// Fills images 0 to count of the chain for a run from \p source to
/// \p destination, making the scratch when needed; the caller's records
/// are not changed. False, GL_OUT_OF_MEMORY recorded, when the scratch
/// cannot be made.
bool setupChainImages(GlContext* context, PixelConvChain& chain, const PixelConvImage& source,
                      const PixelConvImage& destination);

/// Runs the context's chain over bands of rows through the scratch.
void convertImage(GlContext* context, const PixelConvImage& source, PixelConvImage& destination,
                  const void* descriptor, uint8_t clamp);

/// Runs the context's chain once per destination row, the source row taken
/// from the row map; frees the maps afterwards.
void convertImageRowMapped(GlContext* context, const PixelConvImage& source, PixelConvImage& destination,
                           const void* descriptor, uint8_t clamp);

/// One block copy of source.height × source.width × source.pixelStride
/// bytes.
void copyWholeImage(GlContext* context, const PixelConvImage& source, PixelConvImage& destination,
                    const void* descriptor, uint8_t clamp);

/// Points the chain's runner at what runs it: nothing for an overflowed or
/// empty chain, the only stage's kernel, or convertImage.
void finishChain(PixelConvChain& chain);

/// Runs the chain's runner from \p source to \p destination.
void runChain(GlContext* context, PixelConvChain& chain, const PixelConvImage& source,
              PixelConvImage& destination, uint8_t clamp);

} // namespace qa::pixel
