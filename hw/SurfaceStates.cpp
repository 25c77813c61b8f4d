//===- hw/SurfaceStates.cpp - Encoding of SurfaceStates -------------------===//
#include "hw/SurfaceStates.h"

#include "hw/CommandTemplates.h"
#include "hw/GpuResource.h"
#include "hw/HardwareFormatTable.h"
#include "hw/IndirectStateManager.h"
#include "hw/KernelPort.h"
#include "hw/SurfaceOperations.h"
#include "hw/Workarounds.h"
#include "hw/blit/CopyFormats.h"
#include "core/context/Settings.h"
#include "memory/ResourceInfoAccessors.h"

#include <GL/glcorearb.h>

#include <algorithm>
#include <cstring>
#include <iterator>

namespace qa {
namespace {

using F = SurfaceField;

// encodeSurfaceState replaces format 275 with 266 when the select kind is kAlphaToRedKind, whose
// row takes alpha from the red channel and zero for the rest.
constexpr uint32_t kAlpha16Format = 275;
constexpr uint32_t kAlpha16RedFormat = 266;
constexpr uint32_t kSecondPlaneFormat = 262;
// A kind of kChannelSelectRows. The rows start at kind -1, so kind 4 is the sixth row, {Z, Z, Z,
// R}.
constexpr int32_t kAlphaToRedKind = 4;
constexpr uint32_t kCubeFaces = 6;
constexpr uint32_t kAllCubeFaces = 0x3F;
// setAuxAndClear writes this mode for surfResPath 3, and isPresentCompressible and
// isCompressionHazardSurfaceState test for it, so the three must agree on the value.
constexpr uint32_t kDirectAuxMode = 5;

/// Formats that need the sampler bit under the workaround.
constexpr uint32_t kSamplerBitFormats[] = {391, 392, 394, 410, 418};

/// FormatIds whose layout has no alpha channel.
constexpr uint32_t kFormatIdsWithoutAlpha[] = {319, 324, 333, 362, 363, 372, 373, 382, 383, 396, 402};

/// Channel-select codes.
enum Select : uint8_t {
  Z = 0,
  O = 1,
  R = 4,
  G = 5,
  B = 6,
  A = 7,
  /// The alpha select of the format when sampling, alpha when rendering.
  AlphaOrOne = 8,
};

struct ChannelSelectRow {
  // When set, writeSelects returns early and the selects already in the state stand; the row's own
  // selects are then not used.
  bool keep;
  uint8_t selects[4];
};

/// Red, green, blue and alpha selects by channel-select kind, from -1.
constexpr ChannelSelectRow kChannelSelectRows[] = {
    {false, {R, G, B, AlphaOrOne}}, // -1
    {false, {R, G, B, AlphaOrOne}}, // 0
    {false, {R, Z, Z, O}},          // 1
    {false, {Z, R, Z, O}},          // 2
    {false, {Z, Z, R, O}},          // 3
    {false, {Z, Z, Z, R}},          // 4
    {false, {B, G, R, O}},          // 5
    {false, {B, G, R, AlphaOrOne}}, // 6
    {false, {AlphaOrOne, B, G, R}}, // 7
    {false, {AlphaOrOne, R, G, B}}, // 8
    {false, {G, R, AlphaOrOne, B}}, // 9
    {true, {}},                     // 10
    {false, {R, G, B, A}},          // 11
    {false, {R, R, R, R}},          // 12
    {false, {G, G, G, G}},          // 13
};

template <size_t N> bool listed(const uint32_t (&list)[N], uint32_t value) {
  for (uint32_t entry : list)
    if (entry == value)
      return true;
  return false;
}

bool hasFlag(const HvqResourceInfo& info, HvqFlagBit bit) {
  HvqResourceFlags flags;
  getResourceFlags(flags, info);
  return flags.has(bit);
}

bool isDepthOrStencilLayout(const HvqResourceFlags& flags) {
  return flags.has(HvqFlag::depthSurface) || flags.has(HvqFlag::separateStencil);
}

/// The view of a caller that gives none.
constexpr SurfaceViewParams kDefaultView{};

void copyTemplate(TemplateId id, SurfaceState& out) {
  // Overwrites the whole state, so it has to come before any field is set. The template must
  // supply the full 16 dwords.
  std::memcpy(out.dwords, commandTemplate(id), sizeof(out.dwords));
}

/// Writes fields that share one dword in one read-modify-write; the
/// dword's other bits keep their value.
template <SurfaceField First, SurfaceField... Rest, typename... Values>
void setFields(SurfaceState& state, Values... values) {
  static_assert(sizeof...(Rest) + 1 == sizeof...(Values), "one value per field");
  constexpr uint32_t dword = kSurfaceFieldSpecs[uint32_t(First)].dword;
  static_assert(((kSurfaceFieldSpecs[uint32_t(Rest)].dword == dword) && ...), "the fields share one dword");
  constexpr BitFieldSpec specs[] = {kSurfaceFieldSpecs[uint32_t(First)], kSurfaceFieldSpecs[uint32_t(Rest)]...};
  const uint32_t raw[] = {uint32_t(values)...};
  uint32_t mask = 0, bits = 0;
  for (size_t i = 0; i < std::size(specs); ++i) {
    const uint32_t fieldBits = fieldMask(specs[i].width) << specs[i].low;
    mask |= fieldBits;
    // Each value is masked to its field, so an oversized one loses its high bits and cannot spill
    // into a neighbouring field.
    bits |= (raw[i] << specs[i].low) & fieldBits;
  }
  state.dwords[dword] = (state.dwords[dword] & ~mask) | bits;
}

// Every multiple of 16 (and 0) codes as 16 does; written as selects rather
// than switches, which every encode would branch through twice.

/// 4 → 1, 8 → 2, 16 → 3; any other multiple of 16 → 3, the rest → 1.
uint32_t horizontalAlignmentCode(uint32_t alignment) {
  return alignment % 16 == 0 ? 3 : alignment == 8 ? 2 : 1;
}

/// 2 → 0, 4 → 1, 8 → 2, 16 → 3; any other multiple of 16 → 3, the rest → 0.
uint32_t verticalAlignmentCode(uint32_t alignment) {
  return alignment % 16 == 0 ? 3 : alignment == 8 ? 2 : alignment == 4 ? 1 : 0;
}

// Inline: every encode codes two alignments.
inline void setAlignmentCodes(SurfaceState& state, uint32_t horizontal, uint32_t vertical) {
  setFields<F::HorizontalAlignment, F::VerticalAlignment>(state, horizontalAlignmentCode(horizontal),
                                                         verticalAlignmentCode(vertical));
}

// The code is the base-2 logarithm of the count: 8 samples give 3. One sample and unlisted counts
// give 0. isPresentCompressible relies on code 4 meaning 16 samples.
uint32_t sampleCountCode(uint32_t samples) {
  switch (samples) {
  case 2:
    return 1;
  case 4:
    return 2;
  case 8:
    return 3;
  case 16:
    return 4;
  default:
    return 0;
  }
}

bool is16BitAlpha(const PixelFormatFields* format) {
  return format && format->baseFormat == GL_ALPHA && format->alphaBits == 16;
}

bool isArrayType(uint32_t type) { return type == kSurfaceType1D || type == kSurfaceType2D; }

/// The array bit and view extent of a 1D or 2D state from its depth field
/// and minimum array element.
void setArrayBitAndExtent(SurfaceState& state) {
  // Reads back fields written earlier, so DepthMinusOne and MinArrayElement must be final by now.
  // A single layer at element 3 has depth field 0 but still sets the array bit, as the element is
  // not zero.
  const uint32_t depth = state.get(F::DepthMinusOne);
  state.set(F::SurfaceArray, depth != 0 || state.get(F::MinArrayElement) != 0);
  state.set(F::ViewExtentMinusOne, depth);
}

/// The array fields of a render or write state.
void setRenderArrayFields(const SurfaceSubresource* sub, SurfaceState& state) {
  // The type comes from the state and not from a descriptor, so it must be set first. A cube drawn
  // as a target has already become a 2D type in encodeSurfaceState.
  const uint32_t type = state.get(F::SurfaceType);
  if (!sub) {
    if (isArrayType(type)) {
      setArrayBitAndExtent(state);
    } else if (type == kSurfaceType3D) {
      state.set(F::SurfaceArray, 0);
      state.set(F::MinLod, 0);
    }
    return;
  }
  state.set(F::MipCountOrLod, uint32_t(sub->level));
  // With a nonzero base address the element already in the state is kept; encodeSurfaceState puts
  // the view's firstLayer there when it is given a view.
  if (state.baseAddress() == 0)
    state.set(F::MinArrayElement, sub->firstLayer);
  if (isArrayType(type)) {
    // The depth counts the layers from the allocation's first, so that the
    // view's layers lie within it; the extent limits rendering to the view.
    state.set(F::DepthMinusOne, state.get(F::MinArrayElement) + sub->layerCountMinusOne);
    // This call sets the extent equal to the depth field, so the view's extent must be written
    // after it. With first element 2 and four layers, the depth field is 2 + 3 = 5, and the extent
    // ends up as 3.
    setArrayBitAndExtent(state);
    state.set(F::ViewExtentMinusOne, sub->layerCountMinusOne);
  } else if (type == kSurfaceType3D) {
    state.set(F::SurfaceArray, 0);
    // For 3D the depth field holds the depth of the subresource, while the extent below holds the
    // layers of the view.
    state.set(F::DepthMinusOne, uint32_t(sub->depth) - 1);
    state.set(F::ViewExtentMinusOne, sub->layerCountMinusOne);
    state.set(F::MinLod, 0);
  }
}

/// Width and height as counts, from their minus-one fields.
uint32_t widthOf(const SurfaceState& state) { return state.get(F::WidthMinusOne) + 1; }
uint32_t heightOf(const SurfaceState& state) { return state.get(F::HeightMinusOne) + 1; }

// Both sizes must be at least 1: a zero would wrap to the largest value the field can hold.
// Callers that shift or halve sizes replace 0 with 1 first.
void setSize(SurfaceState& state, uint32_t width, uint32_t height) {
  setFields<F::WidthMinusOne, F::HeightMinusOne>(state, width - 1, height - 1);
}

// Rounds up: 10 over 4 is (10 + 3) / 4 = 3. The divisor must not be zero, so the callers use 1 for
// a format that gives no block size.
uint32_t ceilDiv(uint32_t value, uint32_t divisor) { return (value + divisor - 1) / divisor; }

/// Addresses one image by its byte offset and an x, y offset from it: the
/// array, depth, mip and layer fields are cleared, the offsets go in units
/// of 4 and what is left of them widens the surface. Returns the
/// remainders.
void addressImage(SurfaceState& state, uint64_t byteOffset, uint32_t x, uint32_t y, uint32_t& remainderX,
                  uint32_t& remainderY) {
  // The base address now selects the image by itself, so the layer and level fields below must be
  // zero or they would select a second time.
  state.setBaseAddress(byteOffset);
  state.set(F::SurfaceArray, 0);
  state.set(F::DepthMinusOne, 0);
  state.set(F::MipCountOrLod, 0);
  state.set(F::MinLod, 0);
  state.set(F::ViewExtentMinusOne, 0);
  state.set(F::MinArrayElement, 0);
  state.set(F::XOffsetDiv4, x / 4);
  state.set(F::YOffsetDiv4, y / 4);
  // An x of 10 gives an offset field of 2 and a remainder of 2. The caller has to shift its
  // coordinates by that remainder to land on the image.
  remainderX = x % 4;
  remainderY = y % 4;
  // The surface now begins up to 3 elements before the image, so it grows by the same amount to
  // keep the image's far edge inside. It reads the size from the state, which must therefore be
  // final.
  if (remainderX || remainderY)
    setSize(state, widthOf(state) + remainderX, heightOf(state) + remainderY);
}

/// The image-offset addressing of encodeSurfaceState.
void addressSubresourceImage(uint32_t mode, const HvqResourceInfo& info, const SurfaceSubresource& sub,
                             const SurfaceViewParams& view, SurfaceState& state) {
  const TextureSurfaceFields& texture = *sub.texture;
  // A missing record is replaced by a zero one, which addresses the start of the allocation.
  const ImageOffsetRecord* record = textureLayerRecord(texture, sub.face, sub.level, sub.layer);
  const ImageOffsetRecord none{};
  if (!record)
    record = &none;
  uint32_t x = record->x;
  // For a block view the x offset is divided by the bytes per element; y is used as it is. Formats
  // below 8 bits per pixel would give a divisor of 0, hence the fallback to 1.
  if (view.blockView) {
    const uint32_t bytes = uint32_t(getBitsPerPixel(info)) / 8;
    x /= bytes ? bytes : 1;
  }
  uint32_t remainderX = 0, remainderY = 0;
  addressImage(state, record->byteOffset, x, record->y, remainderX, remainderY);
  // Without a remainder the coordinates already fit the image, and without a coordinate table
  // there is nothing to shift.
  if ((!remainderX && !remainderY) || !texture.blitCoordinates)
    return;
  for (uint32_t i = 0; i < kBlitCoordinateEntries; ++i) {
    // Render mode shifts the first pair of each entry and other modes the second. The remainders
    // are added in place, so encoding twice with the same table shifts the coordinates twice.
    float* pair = mode == kSurfaceModeRender ? texture.blitCoordinates[i].first : texture.blitCoordinates[i].second;
    pair[0] += float(remainderX);
    pair[1] += float(remainderY);
  }
}

/// The choices encodeSurfaceState makes from the view and the description
/// before it writes; the view's other fields are read as they stand.
struct ViewChoices {
  // These start as copies of the view's fields. startState may replace the rotation, its direction
  // and cubeAsArray; encodeSurfaceState itself may replace the other two.
  int32_t rotation;
  uint8_t inverseRotation;
  uint8_t cubeAsArray;
  uint8_t imageOffsetAddressing;
  int32_t channelSelectKind;
};

/// Steps of encodeSurfaceState that copy the template and decide the null
/// surface; the edit-only modes keep the caller's state.
void startState(uint32_t mode, const AuxSurfaceDesc& desc, const HvqResourceFlags& flags,
                const SurfaceViewParams& view, ViewChoices& choices, SurfaceState& out, bool& nullSurface) {
  // The decision is only recorded here. makeNull applies it at the very end, since setTypeAndFaces
  // would overwrite a null type written now.
  nullSurface = false;
  switch (mode) {
  case kSurfaceModePlain:
    copyTemplate(TemplateId::SurfaceStateSampling, out);
    return;
  case kSurfaceModeSampling:
    copyTemplate(TemplateId::SurfaceStateSampling, out);
    // A direct surface takes its rotation from the descriptor instead of the view, and has it
    // coded in the inverse direction.
    if (desc.directSurface) {
      choices.rotation = desc.rotation;
      choices.inverseRotation = 1;
    }
    return;
  case kSurfaceModeRender:
  case kSurfaceModeRenderSecond:
    copyTemplate(desc.directSurface ? TemplateId::SurfaceStateDirectRender : TemplateId::SurfaceStateRender, out);
    if (desc.directSurface) {
      choices.inverseRotation = 1;
      // The second render mode keeps the view's rotation, although it also uses the inverse codes.
      if (mode == kSurfaceModeRender)
        choices.rotation = desc.rotation;
    }
    // Depth and separate stencil resources become null targets unless the view permits them. The
    // depth flag is tested first, so a resource with both flags is judged by
    // allowDepthStencilTarget.
    if (flags.has(HvqFlag::depthSurface))
      nullSurface = !view.allowDepthStencilTarget;
    else if (flags.has(HvqFlag::separateStencil))
      nullSurface = !view.allowSeparateStencilTarget;
    // Targets address cube faces as layers of a 2D array.
    choices.cubeAsArray = 1;
    return;
  default:
    return;
  }
}

void setTypeAndFaces(uint32_t mode, const AuxSurfaceDesc& desc, bool cubeAsArray, SurfaceState& out) {
  const bool cube = desc.surfaceType == kSurfaceTypeCube;
  out.set(F::SurfaceType, cube && cubeAsArray ? kSurfaceType2D : uint32_t(desc.surfaceType));
  // The face enables follow the descriptor's type, so they are written even if cubeAsArray has
  // turned the sampled cube into a 2D type.
  if (mode == kSurfaceModeSampling && cube)
    out.set(F::CubeFaceEnables, kAllCubeFaces);
}

void setOffsetRecord(const AuxSurfaceDesc& desc, SurfaceState& out) {
  // Without an offset record the address fields are zeroed, so that no value from the template or
  // an earlier encode remains.
  if (!desc.offset) {
    out.setBaseAddress(0);
    setFields<F::XOffsetDiv4, F::YOffsetDiv4>(out, 0, 0);
    return;
  }
  out.setBaseAddress(desc.offset->byteOffset);
  setFields<F::XOffsetDiv4, F::YOffsetDiv4>(out, desc.offset->x / 4, desc.offset->y / 4);
}

/// Base or level-0 size of the resource, as the view asks for.
void baseSize(const HvqResourceInfo& info, const HvqSurfaceStateLayout& layout, bool level0Geometry,
              uint32_t& width, uint32_t& height) {
  // The level-0 size applies to separate stencil resources alone; others use the layout's base
  // size even when the view asks for level-0 geometry.
  if (level0Geometry && layout.flags.has(HvqFlag::separateStencil)) {
    width = getMipWidth(info, 0);
    height = getMipHeight(info, 0);
    return;
  }
  width = uint32_t(layout.baseWidth);
  height = layout.baseHeight;
}

/// The null surface of a state whose resource may not be bound.
void makeNull(const IndirectStateManager& manager, SurfaceState& out) {
  // Overwrites the type and, under the workaround, the tile mode. setSurfaceStateType restores
  // that tile mode when the state gets a real type again.
  out.set(F::SurfaceType, kSurfaceTypeNull);
  if (hasWorkaround(manager.waTable, Workaround::NullSurfaceTileMode))
    out.set(F::TileMode, 3);
}

/// Element format, element count and channel mask of a raw view whose row
/// pitch is \p pitch.
void setRawElement(SurfaceState& out, uint64_t pitch, uint32_t& channelMask) {
  struct Element {
    uint32_t bytes, format, mask;
  };
  // Tried from the widest element down, so the row has as few elements as possible. A pitch of
  // 4104 is no multiple of 16 but is one of 8, giving format 135, 513 elements and mask 3. The
  // last entry divides every pitch, so a format is always found.
  static constexpr Element kElements[] = {{16, 2, 15}, {8, 135, 3}, {4, 215, 1}, {1, 323, 1}};
  for (const Element& e : kElements) {
    if (pitch % e.bytes != 0)
      continue;
    out.setFormat(e.format);
    out.set(F::WidthMinusOne, uint32_t(pitch / e.bytes - 1));
    channelMask = e.mask;
    return;
  }
}

/// The common part of the raw views: rows [firstRow, firstRow + rows) of a
/// surface of pitch bytes per row and size bytes. A surface without pitch
/// or without rows from firstRow on is a null surface.
void buildRawView(uint64_t pitch, uint64_t size, uint64_t baseOffset, uint64_t firstRow, uint64_t rowCount,
                  SurfaceState& out, uint32_t& channelMask) {
  copyTemplate(TemplateId::SurfaceStateRender, out);
  channelMask = 0;
  // The division drops a partial last row, and a pitch of 0 counts as no rows instead of dividing
  // by zero.
  const uint64_t rows = pitch ? size / pitch : 0;
  if (rows <= firstRow) {
    out.set(F::SurfaceType, kSurfaceTypeNull);
    return;
  }
  out.set(F::SurfaceType, kSurfaceType2D);
  out.set(F::PitchMinusOne, uint32_t(pitch - 1));
  setRawElement(out, pitch, channelMask);
  const uint64_t available = rows - firstRow;
  // A rowCount of 0 means all rows from firstRow on, and a larger count than remains is cut. With
  // size 1000, pitch 256, firstRow 1 and rowCount 0 there are 3 rows, so the height is 2 and the
  // base moves by 256 bytes.
  const uint64_t height = rowCount != 0 && rowCount < available ? rowCount : available;
  out.set(F::HeightMinusOne, uint32_t(height - 1));
  // The product in 64 bits: rows past 4 GiB lie past 4 GiB.
  out.setBaseAddress(baseOffset + firstRow * pitch);
  out.set(F::QPitch, 0);
}

} // namespace

// Gives null when any link of the chain is missing, so callers must test the result. The pointer
// still belongs to the kernel buffer.
HvqResourceInfo* resourceInfoOf(const GpuResource* resource) {
  return resource && resource->kernelBuffer ? resource->kernelBuffer->resourceInfo : nullptr;
}

uint32_t channelSelectForSwizzle(uint32_t formatId, uint32_t swizzle) {
  switch (swizzle) {
  case GL_RED:
    return R;
  case GL_GREEN:
    return G;
  case GL_BLUE:
    return B;
  case GL_ONE:
    return O;
  case GL_ALPHA:
    // A format without alpha must sample as opaque, so alpha becomes the constant one.
    // samplingAlphaSelect uses this case to decide what AlphaOrOne means.
    return listed(kFormatIdsWithoutAlpha, formatId) ? O : A;
  default:
    return Z;
  }
}

// The steps below are each built once, inside the anonymous namespace,
// where encodeSurfaceState inlines them; the exported names call them.
namespace {

void selectFormat(const IndirectStateManager& manager, bool colourPath, uint32_t mode, const AuxSurfaceDesc& desc,
                  const SurfaceViewParams* view, SurfaceState& state) {
  // An override wins in every mode, including the edit-only ones, and is written without the
  // formatForWrite check. Without one, the edit-only modes keep the format already in the state.
  if (view && view->formatOverride != kNoFormatOverride) {
    state.setFormat(view->formatOverride);
  } else if (mode <= kSurfaceModeRenderSecond) {
    const PixelFormatFields* format = desc.format;
    const bool primary = colourPath || (view && view->preferPrimaryFormat);
    // The colour path, or a view that prefers it, takes the primary member of the format pair, and
    // the rest take the linear one. A missing format gives the null surface format.
    const uint32_t candidate = !format ? kNullSurfaceFormat : primary ? format->primaryFormat : format->linearFormat;
    // The comparison relies on the order of the mode values: plain and sampling come first, then
    // the two render modes.
    if (mode <= kSurfaceModeSampling) {
      state.setFormat(candidate);
    } else {
      uint32_t writeFormat = kNullSurfaceFormat;
      // A candidate the table refuses is written as a format-less target.
      if (!format || format->formatId == kNoLayoutFormatId || !formatForWrite(candidate, writeFormat))
        writeFormat = kNullSurfaceFormat;
      state.setFormat(writeFormat);
    }
  }
  // Tests the format read back from the state, so an override or a format kept by an edit-only
  // mode is covered as well. The bit is set but not cleared here.
  if (hasWorkaround(manager.waTable, Workaround::SurfaceSamplerBitFormats) &&
      listed(kSamplerBitFormats, state.get(F::SurfaceFormat)))
    state.set(F::AuxSamplingBit, 1);
}

} // namespace

void selectSurfaceStateFormat(const IndirectStateManager& manager, bool colourPath, uint32_t mode,
                              const AuxSurfaceDesc& desc, const SurfaceViewParams* view, SurfaceState& state) {
  selectFormat(manager, colourPath, mode, desc, view, state);
}

namespace {

void setSamplingArrays(const AuxSurfaceDesc& desc, const SurfaceSubresource* sub, SurfaceState& state) {
  // The type is read from the state, so it has to be set before. encodeSurfaceState also writes
  // the view's minLod and firstLayer first, because the steps below add to them.
  const uint32_t type = state.get(F::SurfaceType);
  if (type == kSurfaceType3D) {
    if (sub) {
      // The level adds to the view's own minimum: minLod 1 and level 2 give 3. Running this twice
      // on one state would add the level twice.
      state.set(F::MinLod, state.get(F::MinLod) + uint32_t(sub->level));
      state.set(F::MinArrayElement, 0);
    }
    // The whole depth applies only when the state starts at the allocation's base; with an offset
    // address the depth and extent already in the state are kept.
    if (state.baseAddress() == 0) {
      state.set(F::DepthMinusOne, desc.depth - 1);
      state.set(F::ViewExtentMinusOne, 0);
    }
    state.set(F::SurfaceArray, 0);
  } else if (type == kSurfaceTypeCube) {
    if (sub && sub->layered) {
      state.set(F::MinArrayElement, state.get(F::MinArrayElement) + sub->firstLayer);
      state.set(F::DepthMinusOne, sub->layerCountMinusOne);
    } else {
      state.set(F::MinArrayElement, 0);
      // The depth of a cube counts whole cubes and not faces: an array size of 12 gives 12 / 6 - 1
      // = 1. Sizes up to 6 give 0, which also avoids wrapping below zero.
      state.set(F::DepthMinusOne, desc.arraySize > kCubeFaces ? desc.arraySize / kCubeFaces - 1 : 0);
    }
    if (sub)
      state.set(F::MinLod, state.get(F::MinLod) + uint32_t(sub->level));
    // For cubes the extent stays equal to the depth field, as nothing overwrites it afterwards.
    setArrayBitAndExtent(state);
  } else if (isArrayType(type)) {
    if (sub) {
      state.set(F::MinLod, state.get(F::MinLod) + uint32_t(sub->level));
      state.set(F::MinArrayElement, state.get(F::MinArrayElement) + sub->firstLayer);
      // As for rendering: the depth counts the layers from the
      // allocation's first, so that the view's layers lie within it; the
      // extent is the view's.
      state.set(F::DepthMinusOne, state.get(F::MinArrayElement) + sub->layerCountMinusOne);
      setArrayBitAndExtent(state);
      // Replaces the extent that setArrayBitAndExtent has just set to the full depth, so the order
      // of the two matters.
      state.set(F::ViewExtentMinusOne, sub->layerCountMinusOne);
    } else {
      state.set(F::MinArrayElement, 0);
      state.set(F::DepthMinusOne, desc.arraySize - 1);
      setArrayBitAndExtent(state);
    }
  }
  // When sampling, this field holds the number of levels after the first visible one: last level
  // 10 and MinLod 3 give 7. It comes last because the branches above change MinLod.
  state.set(F::MipCountOrLod, uint32_t(desc.lastLevel) - state.get(F::MinLod));
}

} // namespace

void setSamplingArrayAndMipFields(const AuxSurfaceDesc& desc, const SurfaceSubresource* sub, SurfaceState& state) {
  setSamplingArrays(desc, sub, state);
}

namespace {

/// The red, green, blue and alpha select fields, which share one dword.
constexpr SurfaceField kSelectFields[4] = {F::RedSelect, F::GreenSelect, F::BlueSelect, F::AlphaSelect};
constexpr uint32_t kSelectDword = kSurfaceFieldSpecs[uint32_t(F::RedSelect)].dword;
static_assert(kSurfaceFieldSpecs[uint32_t(F::GreenSelect)].dword == kSelectDword &&
                  kSurfaceFieldSpecs[uint32_t(F::BlueSelect)].dword == kSelectDword &&
                  kSurfaceFieldSpecs[uint32_t(F::AlphaSelect)].dword == kSelectDword,
              "the four selects are written in one read-modify-write");

/// The select dword's bits of a row once its AlphaOrOne select reads
/// \p alphaOrOne.
constexpr uint32_t selectBits(const ChannelSelectRow& row, uint8_t alphaOrOne) {
  uint32_t value = 0;
  for (uint32_t i = 0; i < 4; ++i) {
    const BitFieldSpec spec = kSurfaceFieldSpecs[uint32_t(kSelectFields[i])];
    // Only the placeholder is replaced; the channel and constant selects are already hardware
    // codes.
    const uint32_t select = row.selects[i] == AlphaOrOne ? alphaOrOne : row.selects[i];
    value |= (select << spec.low) & (fieldMask(spec.width) << spec.low);
  }
  return value;
}

// Covers the four select fields together, so writeSelects can clear them at once and leave the
// other bits of the dword alone.
constexpr uint32_t selectMask() {
  uint32_t mask = 0;
  for (SurfaceField f : kSelectFields)
    mask |= fieldMask(kSurfaceFieldSpecs[uint32_t(f)].width) << kSurfaceFieldSpecs[uint32_t(f)].low;
  return mask;
}

/// Each row's select bits with AlphaOrOne read as alpha and as one: every
/// encode writes the dword in one step.
struct SelectDwords {
  uint32_t alpha[std::size(kChannelSelectRows)];
  uint32_t one[std::size(kChannelSelectRows)];
};

constexpr SelectDwords selectDwords() {
  // Evaluated at compile time. A keep row also gets an entry so that the indexes match
  // kChannelSelectRows, but writeSelects returns before using it.
  SelectDwords d{};
  for (size_t k = 0; k < std::size(kChannelSelectRows); ++k) {
    d.alpha[k] = selectBits(kChannelSelectRows[k], A);
    d.one[k] = selectBits(kChannelSelectRows[k], O);
  }
  return d;
}

constexpr uint32_t kSelectMask = selectMask();
constexpr SelectDwords kSelectDwords = selectDwords();

/// Writes the selects of \p row, a row of kChannelSelectRows; \p alphaOrOne
/// is A or O.
void writeSelects(SurfaceState& state, const ChannelSelectRow* row, uint32_t alphaOrOne) {
  // An unknown kind or a keep row leaves the selects in the state untouched.
  if (!row || row->keep)
    return;
  // The index comes from pointer arithmetic, so the row must lie inside kChannelSelectRows; a copy
  // of a row would give a wrong index.
  const size_t index = size_t(row - kChannelSelectRows);
  const uint32_t value = alphaOrOne == O ? kSelectDwords.one[index] : kSelectDwords.alpha[index];
  state.dwords[kSelectDword] = (state.dwords[kSelectDword] & ~kSelectMask) | value;
}

const ChannelSelectRow* channelSelectRowOfKind(int32_t kind) {
  // Kinds -1 to 13 map to indexes 0 to 14. When a row is added, this bound has to move with the
  // table.
  if (kind < -1 || kind > 13)
    return nullptr;
  return &kChannelSelectRows[kind + 1];
}

const ChannelSelectRow* channelSelectRow(const SurfaceViewParams* view) {
  // No view counts as kind -1, the plain red, green, blue and alpha order.
  return channelSelectRowOfKind(view ? view->channelSelectKind : -1);
}

/// The select AlphaOrOne stands for when sampling a surface of \p desc.
uint32_t samplingAlphaSelect(const AuxSurfaceDesc& desc) {
  return channelSelectForSwizzle(desc.format ? desc.format->formatId : kNoLayoutFormatId, GL_ALPHA);
}

} // namespace

void setSamplingChannelSelects(const SurfaceViewParams* view, const AuxSurfaceDesc& desc, SurfaceState& state) {
  writeSelects(state, channelSelectRow(view), samplingAlphaSelect(desc));
}

void setTargetChannelSelects(const SurfaceViewParams* view, SurfaceState& state) {
  // Unlike sampling, a target reads AlphaOrOne as alpha whatever its format.
  writeSelects(state, channelSelectRow(view), A);
}

namespace {

inline void setAuxAndClear(uint32_t mode, const AuxSurfaceDesc& desc, const SurfaceViewParams* view,
                           SurfaceState& state) {
  // Without aux, the aux fields and the clear colour in dwords 12-15 are zeroed, so nothing from
  // the template or an earlier encode is left behind.
  if (!desc.hasAux || (view && view->ignoreAux)) {
    state.setAuxBaseAddress(0);
    setFields<F::AuxMode, F::AuxPitchMinusOne, F::AuxQPitch>(state, 0, 0, 0);
    std::memset(&state.dwords[12], 0, 4 * sizeof(uint32_t));
    return;
  }
  if (desc.auxKind == 1 || desc.auxKind == 2) {
    // Paths 2 and 4 share aux mode 1. A path not listed keeps the mode already in the state, which
    // is why the mode is read back further down.
    switch (desc.surfResPath) {
    case 0:
      state.set(F::AuxMode, 0);
      break;
    case 2:
    case 4:
      state.set(F::AuxMode, 1);
      break;
    case 3:
      state.set(F::AuxMode, kDirectAuxMode);
      break;
    default:
      break;
    }
    // The colour is written whatever aux mode was chosen, even mode 0.
    if (desc.clearValue) {
      const PixelFormatFields* pair = desc.clearFormat ? desc.clearFormat : desc.format;
      // The relation compares the clear colour's format with the state's current format, so the
      // final format must already be in place. A separate clearFormat takes precedence over the
      // surface's own format.
      const uint32_t relation = clearFormatRelation(state, *desc.clearValue, pair);
      // Applies to the first render mode only, so the second render mode and sampling keep the
      // alpha given.
      const bool forceAlphaOne =
          mode == kSurfaceModeRender && settings().OGL_auxForceFastClearColorFloatAlphaTo1ForRender != 0;
      state.setClearColor(*desc.clearValue, forceAlphaOne, relation);
    }
  } else if (desc.auxKind == int32_t(kAuxKindDepth)) {
    // Depth aux is used for sampling alone: the clear depth goes into dword 12 as a float, or 0.0
    // if none is known. Other modes switch aux off, which also clears a sampling bit that
    // selectFormat may have set.
    if (mode <= kSurfaceModeSampling) {
      state.set(F::AuxMode, 3);
      const float clear = desc.clearValue ? float(desc.clearValue->depth) : 0.0f;
      std::memcpy(&state.dwords[12], &clear, sizeof(clear));
      state.set(F::AuxSamplingBit, 1);
    } else {
      state.set(F::AuxMode, 0);
      state.set(F::AuxSamplingBit, 0);
    }
  }
  const HvqResourceInfo* aux = resourceInfoOf(desc.auxAllocation);
  // With aux mode 0 or no aux resource, the aux address and pitch fields keep what they held.
  if (state.get(F::AuxMode) == 0 || !aux)
    return;
  HvqAuxStateLayout layout;
  getAuxStateLayout(*aux, layout);
  state.setAuxBaseAddress(layout.auxOffset);
  // The pitch is stored in tiles minus one and the array pitch in units of 4: 8 tiles and an array
  // pitch of 1024 give 7 and 256.
  setFields<F::AuxPitchMinusOne, F::AuxQPitch>(state, layout.auxAwarePitchInTiles - 1, layout.auxAwareArrayPitch / 4);
}

} // namespace

void setSurfaceStateAuxAndClear(uint32_t mode, const AuxSurfaceDesc& desc, const SurfaceViewParams* view,
                                SurfaceState& state) {
  setAuxAndClear(mode, desc, view, state);
}

namespace {

void setRotationAndSize(SurfaceState& state, int32_t rotation, bool inverse, uint32_t width, uint32_t height) {
  int32_t encoded = rotation & 3;
  // The inverse direction swaps codes 1 and 3 and codes the rest, 2 included, as 0.
  if (inverse)
    encoded = rotation == 1 ? 3 : rotation == 3 ? 1 : 0;
  state.set(F::Rotation, uint32_t(encoded));
  // A quarter turn swaps the sides, judged by the rotation passed in and not by the code written.
  // With rotation 1 a 1920 x 1080 surface is stored as 1080 x 1920.
  if (rotation == 1 || rotation == 3)
    setSize(state, height, width);
  else
    setSize(state, width, height);
}

} // namespace

void setSurfaceStateRotation(SurfaceState& state, int32_t rotation, bool inverse, uint32_t width, uint32_t height) {
  setRotationAndSize(state, rotation, inverse, width, height);
}

namespace {

/// setSurfaceStateAlignment with the resource's alignments read.
void setStateAlignment(uint32_t horizontal, uint32_t vertical, SurfaceState& state) {
  // A 1D state keeps the alignment codes it has. The type must already be set for this test to
  // work.
  if (state.get(F::SurfaceType) == kSurfaceType1D)
    return;
  setAlignmentCodes(state, horizontal, vertical);
}

} // namespace

void setSurfaceStateAlignment(const PixelFormatFields*, const HvqResourceInfo& info, SurfaceState& state) {
  setStateAlignment(getHorizontalAlignment(info), getVerticalAlignment(info), state);
}

void encodeSurfaceState(const IndirectStateManager& manager, bool colourPath, uint32_t mode,
                        const AuxSurfaceDesc& desc, const SurfaceSubresource* sub, const SurfaceViewParams* view,
                        SurfaceState& out) {
  // params is never null, so later steps can read it directly. The original view pointer is still
  // tested where a caller without a view must be treated differently.
  const SurfaceViewParams& params = view ? *view : kDefaultView;
  // An override replaces the resource whose layout is read; format, type, offset and aux still
  // come from desc.
  const HvqResourceInfo* found = resourceInfoOf(params.resourceOverride ? params.resourceOverride : desc.mainResource);
  if (!found) {
    // Nothing to describe: the binding reads as unbound.
    if (mode <= kSurfaceModeRenderSecond)
      copyTemplate(TemplateId::SurfaceStateRender, out);
    out.set(F::SurfaceType, kSurfaceTypeNull);
    return;
  }
  const HvqResourceInfo& info = *found;
  ViewChoices choices{params.rotation, params.inverseRotation, params.cubeAsArray, params.imageOffsetAddressing,
                      params.channelSelectKind};
  // A block view of anything but the first image is addressed by that image's own offset instead
  // of by level and layer fields.
  if (sub && sub->texture && params.blockView && (sub->level != 0 || sub->face != 0 || sub->layer > 0))
    choices.imageOffsetAddressing = 1;
  // Needs a view from the caller; without one the default select kind stays.
  if (view && is16BitAlpha(desc.format))
    choices.channelSelectKind = kAlphaToRedKind;

  // Everything read of the resource, in one query.
  HvqSurfaceStateLayout layout;
  getSurfaceStateLayout(info, layout);
  const HvqResourceFlags& flags = layout.flags;
  bool nullSurface = false;
  // Runs before the field writes, because the modes that copy a template overwrite the whole
  // state. Format and type follow at once, as later steps read both back from the state.
  startState(mode, desc, flags, params, choices, out, nullSurface);
  selectFormat(manager, colourPath, mode, desc, &params, out);
  if (choices.channelSelectKind == kAlphaToRedKind && out.get(F::SurfaceFormat) == kAlpha16Format)
    out.setFormat(kAlpha16RedFormat);
  setTypeAndFaces(mode, desc, choices.cubeAsArray, out);
  setOffsetRecord(desc, out);

  uint32_t width = 0, height = 0;
  baseSize(info, layout, params.level0Geometry, width, height);
  setRotationAndSize(out, choices.rotation, choices.inverseRotation, width, height);
  const bool oneDimensional = out.get(F::SurfaceType) == kSurfaceType1D;
  if (!oneDimensional)
    out.set(F::PitchMinusOne, uint32_t(layout.pitch - 1));
  // These are starting values for setSamplingArrays, which adds the subresource's level and first
  // layer to them. Without a view the values already in the state are used.
  if (view) {
    out.set(F::MinLod, params.minLod);
    out.set(F::MinArrayElement, params.firstLayer);
  }
  const uint32_t samples = layout.numSamples;
  // singleSample clears the sample code alone. Four samples give code 2 and palette index 1; with
  // singleSample the code is 0 while the index stays 1.
  setFields<F::SampleCountCode, F::SamplePaletteIndex, F::DepthStencilLayout>(
      out, params.singleSample ? 0 : sampleCountCode(samples), samples > 1 ? 1 : 0, isDepthOrStencilLayout(flags));
  setStateAlignment(layout.horizontalAlignment, layout.verticalAlignment, out);

  // The plain and edit-only modes take neither branch, so their array fields and channel selects
  // stay as they are in the state.
  if (mode == kSurfaceModeSampling) {
    setSamplingArrays(desc, sub, out);
    writeSelects(out, channelSelectRowOfKind(choices.channelSelectKind), samplingAlphaSelect(desc));
  } else if (mode == kSurfaceModeRender || mode == kSurfaceModeRenderSecond) {
    setRenderArrayFields(sub, out);
    writeSelects(out, channelSelectRowOfKind(choices.channelSelectKind), A);
  }

  uint32_t tileMode = resourceTileModeOfFlags(flags) & 3;
  // Level-0 geometry turns tile mode 1 into 3, as setSurfaceStateBaseSize does for a state already
  // encoded.
  if (params.level0Geometry && tileMode == 1)
    tileMode = 3;
  out.set(F::TileMode, tileMode);
  out.set(F::QPitch, layout.arrayPitch / 4);

  // Image addressing needs the texture's records, so the request is ignored without a subresource
  // that carries a texture.
  const bool imageOffset = choices.imageOffsetAddressing && sub && sub->texture;
  if (imageOffset) {
    // Sizes are below 2^14: from level 14 on every image is 1 x 1.
    const uint32_t level = sub->level < 0 || sub->level > 14 ? 14 : uint32_t(sub->level);
    // The level is applied in pixels, before the division into blocks below. A width of 100 at
    // level 2 is 25, which makes 7 blocks of 4; dividing first would give 25 blocks and then 6,
    // losing the partial one.
    const uint32_t w = widthOf(out) >> level, h = heightOf(out) >> level;
    setSize(out, w ? w : 1, h ? h : 1);
  }
  // From here the size is in blocks, rounded up so that a partial edge block is still covered.
  if (params.blockView && desc.format) {
    const uint32_t bw = desc.format->blockWidth ? desc.format->blockWidth : 1;
    const uint32_t bh = desc.format->blockHeight ? desc.format->blockHeight : 1;
    setSize(out, ceilDiv(widthOf(out), bw), ceilDiv(heightOf(out), bh));
  }
  // Comes after the size steps, because it widens the surface by remainders that must not be
  // shifted or divided.
  if (imageOffset)
    addressSubresourceImage(mode, info, *sub, params, out);

  // Placed after the last format change, since the clear colour's class and conversion depend on
  // the format in the state.
  setAuxAndClear(mode, desc, &params, out);
  // Last, so that no later step replaces the null type or its tile mode.
  if (nullSurface)
    makeNull(manager, out);
}

void setSurfaceStateType(const IndirectStateManager& manager, uint32_t mode, const AuxSurfaceDesc& desc,
                         SurfaceState& state) {
  const HvqResourceInfo* info = resourceInfoOf(desc.mainResource);
  // Undoes the tile mode makeNull wrote when a null state gets a real type. The test needs the old
  // type, so it comes before the type is written.
  if (hasWorkaround(manager.waTable, Workaround::NullSurfaceTileMode) && info &&
      state.get(F::SurfaceType) == kSurfaceTypeNull && desc.surfaceType != int32_t(kSurfaceTypeNull))
    state.set(F::TileMode, getResourceTileMode(*info) & 3);
  const bool cube = desc.surfaceType == int32_t(kSurfaceTypeCube);
  // Only the first render mode turns a cube into a 2D type here.
  state.set(F::SurfaceType, cube && mode == kSurfaceModeRender ? kSurfaceType2D : uint32_t(desc.surfaceType));
}

void setSurfaceStateBaseSize(const AuxSurfaceDesc& desc, SurfaceState& state) {
  const HvqResourceInfo* info = resourceInfoOf(desc.mainResource);
  if (!info)
    return;
  // Uses the size of level 0 for any resource that is present, without the separate stencil
  // condition of baseSize.
  setSize(state, getMipWidth(*info, 0), getMipHeight(*info, 0));
  if (state.get(F::TileMode) == 1)
    state.set(F::TileMode, 3);
}

// Edits a state that is already encoded: the result depends on its type, base address and first
// element. The view is not used.
void applySubresourceToTargetState(const SurfaceSubresource* sub, const SurfaceViewParams*, SurfaceState& state) {
  setRenderArrayFields(sub, state);
}

void buildRawBufferSurfaceState(const HvqResourceInfo& info, uint64_t firstRow, uint64_t rowCount, SurfaceState& out,
                                uint32_t& channelMask) {
  buildRawView(getPitch(info), getMainSurfaceSize(info), 0, firstRow, rowCount, out, channelMask);
  // A null view needs no alignment or tile mode, so the template's values stay.
  if (out.get(F::SurfaceType) == kSurfaceTypeNull)
    return;
  setAlignmentCodes(out, getHorizontalAlignment(info), getVerticalAlignment(info));
  out.set(F::TileMode, getResourceTileMode(info) & 3);
}

namespace {

/// The surface type of each resource type 1-8 (others: null).
constexpr uint32_t kRawTextureSurfaceTypes[8] = {kSurfaceType1D,   kSurfaceType2D,    kSurfaceType2D,
                                                 kSurfaceType2D,   kSurfaceTypeNull,  kSurfaceTypeBuffer,
                                                 kSurfaceTypeNull, kSurfaceType2D};

/// Texture target indices as the raw texture view reads them.
enum RawTextureTarget : uint32_t {
  kRawTarget3D = 3,
  kRawTargetExternal = 5,
  kRawTargetBuffer = 8,
  kRawTargetLast = 11,
};
constexpr uint32_t kRawArrayTargets[] = {4, 6, 7, 10, 11};

} // namespace

bool buildRawTextureSurfaceState(const HvqResourceInfo& info, uint32_t targetIndex, uint32_t face, uint32_t level,
                                 uint32_t layer, uint32_t hwFormat, SurfaceState& out) {
  copyTemplate(TemplateId::SurfaceStateSampling, out);
  const int32_t type = int32_t(getResourceType(info));
  // The table starts at resource type 1, so type 4 reads index 3. The range test keeps other
  // values from reading outside it.
  const uint32_t surfaceType = type >= 1 && type <= 8 ? kRawTextureSurfaceTypes[type - 1] : kSurfaceTypeNull;
  out.set(F::SurfaceType, surfaceType);
  setSize(out, uint32_t(getBaseWidth(info)), getBaseHeight(info));
  if (surfaceType != kSurfaceType1D) {
    out.set(F::PitchMinusOne, uint32_t(getPitch(info) - 1));
    setAlignmentCodes(out, getHorizontalAlignment(info), getVerticalAlignment(info));
  }
  out.set(F::TileMode, getResourceTileMode(info) & 3);
  out.set(F::QPitch, (getArrayPitch(info) / 4) & 0x7FFF);
  const uint32_t samples = getNumSamples(info);
  out.set(F::SampleCountCode, sampleCountCode(samples));
  out.set(F::SamplePaletteIndex, samples > 1 ? 1 : 0);
  out.clearAuxMode();
  // A 3D allocation viewed as 2D keeps its slices as layers: each one is
  // reachable only within the view's depth.
  const uint32_t layers = type == Resource3D ? getDepth(info) : getArraySize(info) * (type == ResourceCube ? 6 : 1);
  // A cube counts six layers per array element: an array size of 2 gives 12 layers and a field of
  // 11. Zero layers are stored as 0 instead of wrapping.
  out.set(F::DepthMinusOne, (layers > 0 ? layers - 1 : 0) & 0x7FF);
  // For the 3D target the layer alone picks the slice; elsewhere face and layer add up, so face 2
  // with layer 6 selects element 8.
  out.set(F::MinArrayElement, (targetIndex == kRawTarget3D ? layer : face + layer) & 0x7FF);
  out.set(F::MipCountOrLod, level & 0xF);
  out.setFormat(hwFormat);
  // The state is filled in by now, so a false result tells the caller that the target has no raw
  // view, not that out is untouched.
  if (targetIndex == kRawTargetExternal || targetIndex == kRawTargetBuffer || targetIndex > kRawTargetLast)
    return false;
  if (std::find(std::begin(kRawArrayTargets), std::end(kRawArrayTargets), targetIndex) != std::end(kRawArrayTargets))
    out.set(F::SurfaceArray, 1);
  return true;
}

void buildRawAuxSurfaceState(const HvqResourceInfo& info, SurfaceState& out, uint32_t& channelMask) {
  // Both row arguments are 0, which selects the whole aux surface. Its offset becomes the base
  // address, so the view reads aux data as ordinary elements. Without an aux pitch or size the
  // result is a null surface.
  buildRawView(getAuxSurfaceInfoValue(info), getAuxSize(info, 0), getAuxOffset(info, 0), 0, 0, out, channelMask);
  if (out.get(F::SurfaceType) == kSurfaceTypeNull)
    return;
  setAlignmentCodes(out, getAuxAwareHorizontalAlignment(info), getAuxAwareVerticalAlignment(info));
  out.set(F::TileMode, getResourceTileMode(info) & 3);
}

void setSurfaceStateToTextureSlice(const TextureSurfaceFields& texture, int32_t face, int32_t layer, int32_t level,
                                   SurfaceState& state, int32_t (*coordinates)[2]) {
  const ImageOffsetRecord* record = textureLayerRecord(texture, face, level, layer);
  const ImageOffsetRecord none{};
  if (!record)
    record = &none;
  // The record's x is divided by the bytes per pixel. A missing format, or one below 8 bits,
  // counts as one byte.
  const uint32_t bytes = texture.format ? texture.format->bitsPerPixel / 8u : 1u;
  uint32_t remainderX = 0, remainderY = 0;
  addressImage(state, record->byteOffset, record->x / (bytes ? bytes : 1), record->y, remainderX, remainderY);
  // The coordinates are optional. When given, the remainders are added in place, so a second call
  // with the same array shifts it again.
  if (!coordinates)
    return;
  for (uint32_t i = 0; i < kBlitCoordinateEntries; ++i) {
    coordinates[i][0] += int32_t(remainderX);
    coordinates[i][1] += int32_t(remainderY);
  }
}

void deriveSurfaceStateView(HvqResourceInfo& info, const SurfaceState& source, SurfaceState& out) {
  // Starts from the source state, so fields not rewritten below, such as tile mode and aux, carry
  // over.
  out = source;
  out.setFormat(kSecondPlaneFormat);
  HvqOffsetRequest request{};
  request.requestFlags = HvqWantRenderOffset | HvqWantLockOffset;
  request.cubeFace = 7;
  request.plane = 2;
  // A nonzero result means the offset query failed, so the request's output fields are not read.
  if (getSubresourceOffset(info, request) != 0) {
    // A resource without a second plane has nothing to show.
    out.set(F::SurfaceType, kSurfaceTypeNull);
    return;
  }
  out.setBaseAddress(request.renderOffset);
  out.set(F::XOffsetDiv4, request.renderX / 4);
  out.set(F::YOffsetDiv4, request.renderY / 4);
  HvqSurfaceStateLayout layout;
  getSurfaceStateLayout(info, layout);
  uint32_t width = 0, height = 0;
  baseSize(info, layout, kDefaultView.level0Geometry, width, height);
  // The second plane is half as large both ways: 1920 x 1080 becomes 960 x 540. A side of 1 would
  // become 0, hence the minimum of 1 below.
  width /= 2;
  height /= 2;
  // Clears a rotation copied from the source and stores the sides unswapped.
  setSurfaceStateRotation(out, 0, false, width ? width : 1, height ? height : 1);
  if (out.get(F::SurfaceType) != kSurfaceType1D)
    out.set(F::PitchMinusOne, uint32_t(getPitch(info) - 1));
}

bool setBlockCopySurfaceStates(const TextureSurfaceFields& texture, const PixelFormatFields& format, uint32_t& width,
                               uint32_t& height, SurfaceState& destination, SurfaceState& source) {
  const SurfRes* plane = currentPlaneSurfRes(texture);
  // The allocation of the current plane takes precedence; the first plane surface is used when
  // there is no current plane.
  const GpuResource* resource = plane ? plane->binding.allocation() : texture.planeSurfaces[0];
  const HvqResourceInfo* info = resourceInfoOf(resource);
  // Returns before anything is changed, so on false the size and both states are as the caller
  // passed them.
  if (!info)
    return false;
  const uint32_t bw = format.blockWidth ? format.blockWidth : 1;
  const uint32_t bh = format.blockHeight ? format.blockHeight : 1;
  // The size passed in is converted from pixels to blocks in place: 130 x 64 with 4 x 4 blocks
  // becomes 33 x 16.
  width = ceilDiv(width, bw);
  height = ceilDiv(height, bh);
  const uint32_t blocksWide = ceilDiv(uint32_t(getBaseWidth(*info)), bw);
  const uint32_t blocksHigh = ceilDiv(getBaseHeight(*info), bh);
  const uint32_t copyFormat = copyFormatForBppWide(uint32_t(getBitsPerPixel(*info)));
  // Both states get the same size and raw format, so a copy moves whole blocks unconverted. The
  // size is that of the whole resource, not of the copied region.
  for (SurfaceState* state : {&destination, &source}) {
    setSize(*state, blocksWide, blocksHigh);
    state->setFormat(copyFormat);
  }
  return true;
}

bool buildBlockTexelImageState(const HvqResourceInfo& info, const BlockImagePlace& place, uint32_t hwFormat,
                               SurfaceState& out) {
  copyTemplate(TemplateId::SurfaceStateSampling, out);
  const uint32_t blockBytes = uint32_t(getBitsPerPixel(info)) / 8;
  // Blocks must be 8 or 16 bytes and the image must not be empty. A refusal leaves out holding the
  // bare template, as the copy has already been made.
  if ((blockBytes != 8 && blockBytes != 16) || place.blocksWide == 0 || place.blocksHigh == 0)
    return false;
  if (place.renderX % blockBytes != 0)
    return false;
  const uint32_t x = place.renderX / blockBytes;
  // The offset fields count in units of 4 and no remainder is handed back, so other positions are
  // refused. With 16-byte blocks a renderX of 64 is block 4 and gives offset 1, while 32 is block
  // 2 and fails.
  if (x % 4 != 0 || place.renderY % 4 != 0)
    return false;
  out.set(F::SurfaceType, kSurfaceType2D);
  setSize(out, place.blocksWide, place.blocksHigh);
  out.set(F::PitchMinusOne, uint32_t(getPitch(info) - 1));
  out.set(F::TileMode, getResourceTileMode(info) & 3);
  setAlignmentCodes(out, 4, 4);
  // The base address and offsets select the image, so the layer, level and sample fields are set
  // to zero to leave one plain 2D image.
  out.set(F::QPitch, 0);
  out.set(F::SampleCountCode, 0);
  out.set(F::SamplePaletteIndex, 0);
  out.clearAuxMode();
  out.setBaseAddress(place.renderOffset);
  out.set(F::SurfaceArray, 0);
  out.set(F::DepthMinusOne, 0);
  out.set(F::MipCountOrLod, 0);
  out.set(F::MinLod, 0);
  out.set(F::ViewExtentMinusOne, 0);
  out.set(F::MinArrayElement, 0);
  out.set(F::XOffsetDiv4, x / 4);
  out.set(F::YOffsetDiv4, place.renderY / 4);
  out.setFormat(hwFormat);
  return true;
}

// Grades how far two allocations match: 0 for different shapes or a missing resource, 1 for a
// different last level, 2 for the same shape laid out differently, 3 for a matching layout. The
// tests run from coarse to fine, so the first mismatch decides.
uint32_t compareAllocationLayouts(const GpuResource& first, const GpuResource& second) {
  const HvqResourceInfo* a = resourceInfoOf(&first);
  const HvqResourceInfo* b = resourceInfoOf(&second);
  if (!a || !b)
    return 0;
  if (getResourceType(*a) != getResourceType(*b) || getBaseWidth(*a) != getBaseWidth(*b) ||
      getBaseHeight(*a) != getBaseHeight(*b) || getDepth(*a) != getDepth(*b) ||
      getBitsPerPixel(*a) != getBitsPerPixel(*b) || getArraySize(*a) != getArraySize(*b) ||
      getNumSamples(*a) != getNumSamples(*b))
    return 0;
  if (getMaxLod(*a) != getMaxLod(*b))
    return 1;
  if (getAllocationSize(*a) != getAllocationSize(*b) || getBaseAlignment(*a) != getBaseAlignment(*b) ||
      getTilingMode(*a) != getTilingMode(*b) || getLaidOutAlt(*a) != getLaidOutAlt(*b))
    return 2;
  // Tile pitch is compared only if neither resource is linear.
  const bool linear = hasFlag(*a, HvqFlag::linear) || hasFlag(*b, HvqFlag::linear);
  if (!linear && getPitchInTiles(*a) != getPitchInTiles(*b))
    return 2;
  // Grade 3 needs equal, nonzero pitches and equal array pitches. Two zero pitches prove nothing
  // and fall through to 2.
  if (getPitch(*a) != 0 && getPitch(*a) == getPitch(*b))
    return getArrayPitch(*a) == getArrayPitch(*b) ? 3 : 2;
  return 2;
}

bool isPresentCompressible(const PixelFormatFields& format, const SurfaceState& state) {
  const uint32_t tileMode = state.get(F::TileMode);
  // Every condition must hold. Sample code 4 stands for 16 samples and is excluded, as are 64-bit
  // formats and formats without a pixel size.
  return state.get(F::AuxMode) == kDirectAuxMode && state.get(F::SurfaceType) == kSurfaceType2D &&
         state.get(F::MinLod) <= 1 && state.get(F::MipCountOrLod) <= 1 && state.get(F::SampleCountCode) != 4 &&
         format.bitsPerPixel != 0 && format.bitsPerPixel != 64 && (tileMode == 2 || tileMode == 3) &&
         state.get(F::Rotation) == 0 && state.get(F::XOffsetDiv4) == 0;
}

bool isCompressionHazardSurfaceState(const SurfaceAccessContext&, const PixelFormatFields*, const SurfaceState& state) {
  // The aux mode alone decides; context and format are ignored.
  return state.get(F::AuxMode) == kDirectAuxMode;
}

} // namespace qa
