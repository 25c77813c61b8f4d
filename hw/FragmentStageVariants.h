//===- hw/FragmentStageVariants.h - The fragment block of the validators --===//
//
// Every draw validator makes sure the bound fragment program has a
// compiled variant for the draw state, in the vertex block's three tiers:
// while the fragment key is unchanged (bit 14 clear) it only fetches the
// variant the context chose last; when the key changed the stage cache
// compares it with the last one, looks it up in the context's own keys and
// in its shared map, and compiles only a key it has never seen.
//
// At every selection the variant's push-constant figures are rewritten;
// a variant whose kernel description is not the one published last is
// published: the three pixel-stage commands are marked dirty, its 32
// attribute component formats go into the attribute-setup image, which is
// marked dirty too, and its flat-input mask is kept for the attribute
// routing. The cache and its variants belong to the shader
// compiler, a layer above: its operations are installed at driver load.
//
//===----------------------------------------------------------------------===//
#pragma once

#include "hw/ShaderStageState.h"

#include <cstdint>

namespace qa {

struct GpuContextState;
struct HardwareContext;

/// The attribute component formats of a fragment variant.
constexpr uint32_t kFragmentAttributeFormatCount = 32;

/// A fragment variant as the block reads it: the stage view (its stage
/// command is the pixel-shader image), its 32 attribute component formats
/// (low 2 bits used; null with a null kernel description), the value the
/// empty-entry rule tests and the pixel-stage figures.
struct FragmentVariantView {
  StageVariantView variant;
  const uint32_t* attributeFormats;
  /// The inputs the kernel reads flat (constant across the primitive), a
  /// bit per attribute: the attribute-setup command's constant
  /// interpolation enables.
  uint32_t flatInputMask;
  /// The attributes the variant reads through the attribute routing: the
  /// attribute-setup command's attribute count.
  uint32_t attributeCount;
  uint32_t workaroundTest;
  /// What the pixel-stage commands read, and the variant's own two words
  /// of the pixel-shader extra command, filled when the variant was made
  /// from its template and the back end's record (null: the load-time
  /// template is sent).
  PixelStageOutputs pixel;
  const uint32_t* extraWords;
  /// The binding slots every variant compiled for the cache gathers from.
  uint32_t gatheredBindingMask;
};

/// The shader compiler's side of the block. \p drawContext is the GL
/// context being drawn with, \p cache the bound fragment stage cache.
struct FragmentStageOps {
  /// The variant the context chose last in \p cache, written whole into
  /// \p out, or left as it is when out.variant.buildStamp already names
  /// it: a variant's description never changes after its build. False
  /// (nothing written) when there is none or it is not a usable fragment
  /// variant.
  bool (*fetchLast)(void* drawContext, const void* cache, FragmentVariantView& out);
  /// The variant of the hardware context's current fragment key (its
  /// extra-attribute bytes refreshed first), compiled and uploaded when the
  /// cache has never seen the key, written whole into \p out. False when
  /// there is no usable variant: the key's compile or upload failed, now
  /// or in an earlier draw, or the context has no record in a per-context
  /// cache.
  bool (*select)(void* drawContext, const void* cache, FragmentVariantView& out);
};

/// Writes the 32 attribute component formats \p formats (low 2 bits used)
/// into dwords 4 and 5 of the attribute-setup image, format i at bits
/// 2(i mod 16) + 1 : 2(i mod 16) of dword 4 + i / 16. The selection does
/// this when it publishes a variant, the fragment bind for the context's
/// variant of the incoming program.
void writeFragmentAttributeFormats(HardwareContext& hw, const uint32_t* formats);

/// Installs the operations every later fragment block uses.
void setFragmentStageOps(const FragmentStageOps& ops);

/// The fragment block: false when the bound fragment program has no usable
/// variant for the draw, and the validation ends with 0 (nothing is
/// published and no dirty bit cleared). Without a bound fragment program,
/// or before the operations are installed, there is nothing to select.
bool selectFragmentVariant(GpuContextState& gpu);

} // namespace qa
