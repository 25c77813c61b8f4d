//===- hw/ImageUnitSurfaceState.cpp - Surface states of bound image units -===//
#include "hw/ImageUnitSurfaceState.h"

#include "hw/BufferSurfaceStates.h"
#include "hw/SurfRes.h"

#include <GL/glcorearb.h>

namespace qa {
namespace {

using F = SurfaceField;

struct ImageFormatRow {
  uint32_t glFormat;
  uint32_t surfaceFormat;
};

/// The formats a shader image can be bound with.
constexpr ImageFormatRow kImageFormats[] = {
    {GL_RGBA32F, 0x000},        {GL_RGBA16F, 0x084},      {GL_RG32F, 0x085},        {GL_RG16F, 0x0D0},
    {GL_R11F_G11F_B10F, 0x0D3}, {GL_R32F, 0x0D8},         {GL_R16F, 0x10E},         {GL_RGBA32UI, 0x002},
    {GL_RGBA16UI, 0x083},       {GL_RGB10_A2UI, 0x0C4},   {GL_RGBA8UI, 0x0CB},      {GL_RG32UI, 0x087},
    {GL_RG16UI, 0x0CF},         {GL_RG8UI, 0x109},        {GL_R32UI, 0x0D7},        {GL_R16UI, 0x10D},
    {GL_R8UI, 0x143},           {GL_RGBA32I, 0x001},      {GL_RGBA16I, 0x082},      {GL_RGBA8I, 0x0CA},
    {GL_RG32I, 0x086},          {GL_RG16I, 0x0CE},        {GL_RG8I, 0x108},         {GL_R32I, 0x0D6},
    {GL_R16I, 0x10C},           {GL_R8I, 0x142},          {GL_RGBA16, 0x080},       {GL_RGB10_A2, 0x0C2},
    {GL_RGBA8, 0x0C7},          {GL_RG16, 0x0CC},         {GL_RG8, 0x106},          {GL_R16, 0x10A},
    {GL_R8, 0x140},             {GL_RGBA16_SNORM, 0x081}, {GL_RGBA8_SNORM, 0x0C9},  {GL_RG16_SNORM, 0x0CD},
    {GL_RG8_SNORM, 0x107},      {GL_R16_SNORM, 0x10B},    {GL_R8_SNORM, 0x141},     {GL_RGBA4, 0x104},
    {GL_RGB5_A1, 0x102},        {GL_RGB565, 0x100},
};

constexpr uint32_t kFacesPerCube = 6;

/// Identity channel selects: red, green, blue, alpha.
constexpr uint32_t kSelectRed = 4, kSelectGreen = 5, kSelectBlue = 6, kSelectAlpha = 7;

/// The sample-position palette of a sample count.
uint32_t samplePaletteOf(uint32_t samples) {
  switch (samples) {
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

bool multisampled(const ImageUnitTexture& texture) { return texture.samples > 1; }

/// Compressed data of an imported resource cannot be written around by a
/// shader: it is resolved into the resource and its record dropped.
bool dropImportedColorAux(const ImageUnitTexture& texture) {
  const ImageUnitTextureHooks* hooks = texture.hooks;
  if (!multisampled(texture)) {
    if (hooks && hooks->drainImportedPendingResolves)
      hooks->drainImportedPendingResolves(texture.texture);
  } else if (hooks && hooks->resolveImportedMultisample &&
             !hooks->resolveImportedMultisample(texture.texture, *texture.mainState)) {
    return false;
  }
  if (hooks && hooks->releaseImportedColorAux)
    hooks->releaseImportedColorAux(texture.texture);
  clearSurfaceStateAux(*texture.mainState);
  return true;
}

/// A tracked plane learns how the image will be accessed: read-only images
/// are sampled (in the image format's half of a format pair), read-write
/// ones are an access the tracking cannot follow.
void announceAccess(const SurfaceAccessContext& ctx, const ImageUnitTexture& texture, uint32_t imageFormat,
                    bool readOnly) {
  SurfRes& tracker = *texture.tracker;
  const ImageUnitTextureHooks* hooks = texture.hooks;
  if (readOnly) {
    if (imageFormat != texture.reinterpretFormat && tracker.path == 3 && tracker.accessMode != 2)
      tracker.switchAccessMode(ctx, 3, texture.surfaceFields);
    if (hooks && hooks->notifySampled)
      hooks->notifySampled(texture.texture);
    return;
  }
  tracker.notifyExternalAccessWhole(&ctx, texture.surfaceFields);
  if (hooks && hooks->refreshAfterExternalAccess)
    hooks->refreshAfterExternalAccess(texture.texture);
}

/// The resource, offset and aux surface the binding table names; false
/// when the texture has no resource.
bool gatherResources(const ImageUnitTexture& texture, ImageUnitBinding& unit) {
  unit.bufferOffset = 0;
  unit.resource = nullptr;
  unit.auxResource = nullptr;
  unit.auxMode = 0;
  if (texture.isBuffer) {
    unit.resource = texture.bufferResource;
    unit.bufferOffset = texture.bufferOffset + (texture.bufferHasAllocation ? texture.bufferAddress : 0);
    return unit.resource != nullptr;
  }
  const SurfRes* tracker = texture.tracker;
  if (texture.importedResource)
    unit.resource = texture.importedResource;
  else if (tracker)
    unit.resource = tracker->binding.allocation();
  else
    unit.resource = texture.resource;
  if (!unit.resource)
    return false;
  // An imported colour-compression record was dropped before: the image
  // reads and writes the resolved data without an aux surface.
  if (texture.importedResource && texture.hasImportedHiZ) {
    unit.auxResource = texture.importedHiZResource;
    unit.auxMode = 3;
  } else if (tracker) {
    unit.auxResource = tracker->auxDisabled ? nullptr : tracker->auxAllocation;
    unit.auxMode = tracker->layoutKind == 4 || tracker->layoutKind == 5 ? uint32_t(tracker->auxKind) : 0;
  }
  return true;
}

/// The layers the image addresses, by the texture's surface type.
void selectLayers(const ImageUnitBinding& unit, SurfaceState& state) {
  switch (state.get(F::SurfaceType)) {
  case kSurfaceType3D:
    if (!unit.layered) {
      state.set(F::MinArrayElement, unit.layer);
      state.set(F::ViewExtentMinusOne, unit.layer);
    }
    return;
  case kSurfaceTypeCube: {
    // Images address the faces of a cube as the layers of a 2D array. The
    // array holds every face also when one face is bound: a face's layer
    // past the cube count must still lie inside the surface.
    state.set(F::CubeFaceEnables, 0);
    state.set(F::SurfaceType, kSurfaceType2D);
    state.set(F::SurfaceArray, 1);
    const uint32_t faces = (state.get(F::DepthMinusOne) + 1) * kFacesPerCube;
    state.set(F::DepthMinusOne, faces - 1);
    state.set(F::ViewExtentMinusOne, faces - 1);
    if (!unit.layered)
      state.set(F::MinArrayElement, unit.layer);
    return;
  }
  case kSurfaceType1D:
  case kSurfaceType2D:
    if (!unit.layered && state.get(F::SurfaceArray))
      state.set(F::MinArrayElement, unit.layer);
    return;
  default:
    return;
  }
}

/// Loads and stores address each sample of a multisampled texture as a
/// layer of its own.
void viewSamplesAsLayers(uint32_t samples, SurfaceState& state) {
  const uint32_t layers = state.get(F::DepthMinusOne) + 1;
  state.set(F::SurfaceType, kSurfaceType2D);
  state.set(F::SurfaceArray, 1);
  state.set(F::DepthMinusOne, layers * samples - 1);
  state.set(F::ViewExtentMinusOne, layers * samples - 1);
  state.set(F::SampleCountCode, 0);
  state.set(F::SamplePositionPalette, samplePaletteOf(samples));
}

void setIdentitySelects(SurfaceState& state) {
  state.set(F::RedSelect, kSelectRed);
  state.set(F::GreenSelect, kSelectGreen);
  state.set(F::BlueSelect, kSelectBlue);
  state.set(F::AlphaSelect, kSelectAlpha);
}

void deriveImageStates(const ImageUnitTexture& texture, ImageUnitBinding& unit) {
  SurfaceState state = *texture.mainState;
  state.setFormat(imageSurfaceFormat(unit.imageFormat));
  state.set(F::MinLod, unit.level);
  state.set(F::MipCountOrLod, 0);
  state.set(F::ViewExtentMinusOne, state.get(F::DepthMinusOne));
  selectLayers(unit, state);
  unit.secondState = state;
  if (multisampled(texture))
    viewSamplesAsLayers(texture.samples, state);
  unit.state = state;
  setIdentitySelects(unit.state);
  setIdentitySelects(unit.secondState);
}

} // namespace

uint32_t imageSurfaceFormat(uint32_t glFormat) {
  for (const ImageFormatRow& row : kImageFormats)
    if (row.glFormat == glFormat)
      return row.surfaceFormat;
  return kNoImageSurfaceFormat;
}

void buildImageUnitSurfaceState(const SurfaceAccessContext& ctx, ImageUnitBinding& unit, bool incompatible,
                                bool readOnly) {
  unit.valid = 0;
  const ImageUnitTexture* texture = unit.texture;
  if (incompatible || !texture || !texture->mainState)
    return;
  const ImageUnitTextureHooks* hooks = texture->hooks;
  if (hooks && hooks->ensureSurfaceState && !hooks->ensureSurfaceState(texture->texture))
    return;
  if (texture->importedResource && texture->hasImportedColorAux) {
    if (!dropImportedColorAux(*texture))
      return;
  } else if (texture->tracker) {
    announceAccess(ctx, *texture, unit.imageFormat, readOnly);
  }
  if (!gatherResources(*texture, unit))
    return;
  deriveImageStates(*texture, unit);
  unit.valid = 1;
}

} // namespace qa
