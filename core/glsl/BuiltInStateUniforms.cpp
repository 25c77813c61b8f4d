/*
 * Copies fixed-function state held in the context (matrices, lights, materials, fog, planes and
 * the like) into the uniform slots that the current program reads. refreshBuiltInStateUniforms
 * hands the context's draw record to updateBuiltInStateUniforms, which first raises the change
 * bits if the program is new to the values and then goes through the groups in order. A group is
 * generally written when its change bit is set and the storage's mask asks for it. Change bits are
 * split between the context's builtInSources and the draw record, and some groups need a bit in
 * both. The matrix step must run before the depth range step, because it raises the flag tested
 * there.
 */
#include "core/glsl/BuiltInStateUniforms.h"

#include "core/context/ContextDefaults.h"
#include "core/context/FixedFunctionUniformSources.h"
#include "core/context/GlContext.h"
#include "core/context/ObjectKinds.h"
#include "core/glsl/ProgramManager.h"
#include "core/glsl/ProgramUniformStorage.h"
#include "core/glsl/UniformSetterPath.h"
#include "core/glsl/VariantSelection.h"
#include "hw/GpuContextState.h"

#include <cstring>

namespace qa {
namespace {

/// Words per value slot of each writer.
constexpr uint32_t kScalarWords = 1;
constexpr uint32_t kVector3Words = 3;
constexpr uint32_t kVector4Words = 4;

// Copies the float's bits without converting the number, so 1.0f becomes 0x3F800000. Going through
// memcpy avoids reading a float through an integer pointer, which the language does not allow.
uint32_t wordOf(float value) {
  uint32_t word;
  std::memcpy(&word, &value, sizeof word);
  return word;
}

const ProgramObject* currentBuiltInReader(const GlContext* ctx) {
  return ctx->programManager ? ctx->programManager->currentProgram : nullptr;
}

// The list of ids comes from the current program's own storage, while the values are written into
// the storage the caller passes. With no current program, or one without uniform storage, the
// answer is false and the write is dropped.
bool currentProgramLists(const GlContext* ctx, uint32_t id) {
  const ProgramObject* program = currentBuiltInReader(ctx);
  return program && program->uniformStorage && program->uniformStorage->builtInUniformIds.count(id) != 0;
}

/// The common steps of the writers: \p fill(c, words) writes value slot
/// c's \p words words; \p slots slots are written.
template <typename Fill>
void writeBuiltIn(ProgramUniformStorage& storage, GlContext* ctx, uint32_t id, uint32_t element, uint32_t slots,
                  uint32_t words, Fill fill) {
  // The test uses the id without the element, so a program that lists the texture matrix id has it
  // pass for all units. The members of a light have an id each and are therefore tested one by
  // one.
  if (!currentProgramLists(ctx, id))
    return;
  UniformLocationEntry* entry = storage.entryAt(id + element);
  if (!entry)
    return;
  entry->setState = UniformSetState::SetByApplication;
  uint32_t& dirtyWord = ctx->renderConstantDirtyWord;
  for (uint32_t c = 0; c < slots; ++c) {
    // The sum is made in 64 bits so that it cannot wrap past the range check: index 0xFFFFFFFF
    // plus 1 gives 0x100000000, not slot 0.
    const uint64_t index = uint64_t(entry->valueSlotIndex) + c;
    if (index >= storage.valueSlots.size())
      return;
    UniformValueSlot& slot = storage.valueSlots[size_t(index)];
    fill(c, slot.value);
    // A single-slot entry is sent as soon as its slot is filled. Other entries wait until the loop
    // is done.
    if (entry->singleSlot)
      writeUniformSlotDirect(ctx, *entry, slot, words, dirtyWord);
  }
  // Runs after the loop so that a matrix is uploaded with all its columns in place, not once per
  // column.
  if (!entry->singleSlot)
    uploadUniformToStages(storage, ctx, *entry, dirtyWord, true);
}

void writeFloats(uint32_t* words, const float* values, uint32_t count) {
  for (uint32_t i = 0; i < count; ++i)
    words[i] = wordOf(values[i]);
}

void setScalar(ProgramUniformStorage& s, GlContext* ctx, uint32_t id, float value) {
  setBuiltInScalar(s, ctx, id, 0, &value);
}

/// A matrix set's four forms at \p element of the four ids of \p first
/// (matrix), and its inverse, transpose and inverse-transpose ids.
void writeMatrixSet(ProgramUniformStorage& s, GlContext* ctx, uint32_t first, uint32_t element,
                    const BuiltInMatrixSet& set) {
  setBuiltInMatrix4(s, ctx, first, element, set.matrix);
  // The form is chosen by adding a fixed offset to first, so the ids of the four forms must keep
  // the same order of matrices. That lets this one function serve modelview, projection, their
  // product and the texture matrices.
  setBuiltInMatrix4(s, ctx, BuiltInId::InverseFirst + first, element, set.inverse);
  setBuiltInMatrix4(s, ctx, BuiltInId::TransposeFirst + first, element, set.transpose);
  setBuiltInMatrix4(s, ctx, BuiltInId::InverseTransposeFirst + first, element, set.inverseTranspose);
}

/// Both the context's dirty word and the mask hold \p bit.
bool groupDue(const FixedFunctionUniformSources& sources, uint32_t mask, uint32_t bit) {
  // Dirty word and mask use the same bit positions for these groups. When only the mask lacks the
  // bit, callers leave the dirty bit set, so the change stays pending for a storage whose mask has
  // it.
  return (sources.dirtyWord & bit) && (mask & bit);
}

// Writes the values of light i, whose ids start at LightSource plus i strides. Offsets 0 to 11
// hold the light's own parameters, 12 to 14 its front products and 15 to 17 its back products. Bit
// i of the draw record's words tells which of the costlier parts changed for this light.
void updateLight(ProgramUniformStorage& s, GlContext* ctx, uint32_t mask, DrawDirtyRecord& draw, uint32_t i) {
  const FixedFunctionUniformSources& sources = ctx->builtInSources;
  const BuiltInLightSource& light = sources.lights[i];
  const float(*products)[4] = ctx->lighting.lights[i].lightProducts;
  const uint32_t bit = 1u << i;
  const uint32_t base = BuiltInId::LightSource + BuiltInId::LightStride * i;
  // Only read here. The caller clears these bits after the last light, since clearing them now
  // would make the remaining lights skip their writes.
  const uint8_t lighting = sources.lightingDirty;
  if ((lighting & LightingDirty::LightProducts) && (mask & LightingDirty::LightProducts)) {
    if (draw.frontProducts & bit) {
      // Relies on the three front products being consecutive rows in the same order as their ids:
      // p = 1 copies row FrontAmbientProduct + 1 to offset 13. The back products follow the same
      // pattern from offset 15.
      for (uint32_t p = 0; p < 3; ++p)
        setBuiltInVector4(s, ctx, base + 12 + p, 0, products[FrontAmbientProduct + p]);
      draw.frontProducts &= ~bit;
    }
    if (draw.backProducts & bit) {
      for (uint32_t p = 0; p < 3; ++p)
        setBuiltInVector4(s, ctx, base + 15 + p, 0, products[BackAmbientProduct + p]);
      draw.backProducts &= ~bit;
    }
  }
  // Ends the light before its position and spot bits are touched, so they stay set in the draw
  // record.
  if (!(lighting & LightingDirty::LightSources) || !(mask & LightingDirty::LightSources))
    return;
  setBuiltInVector4(s, ctx, base, 0, light.ambient);
  setBuiltInVector4(s, ctx, base + 1, 0, light.diffuse);
  setBuiltInVector4(s, ctx, base + 2, 0, light.specular);
  // Position and half vector share one bit per light. The colours, spot direction and attenuation
  // have no such bit and are rewritten for all lights whenever the light sources are due.
  if (draw.lightPositions & bit) {
    setBuiltInVector4(s, ctx, base + 3, 0, light.position);
    setBuiltInVector4(s, ctx, base + 4, 0, light.halfVector);
    draw.lightPositions &= ~bit;
  }
  setBuiltInVector3(s, ctx, base + 5, 0, light.spotDirection);
  if (draw.spotParameters & bit) {
    setScalar(s, ctx, base + 6, light.spotExponent);
    setScalar(s, ctx, base + 7, light.spotCutoff);
    setScalar(s, ctx, base + 8, light.spotCosCutoff);
    draw.spotParameters &= ~bit;
  }
  setScalar(s, ctx, base + 9, light.constantAttenuation);
  setScalar(s, ctx, base + 10, light.linearAttenuation);
  setScalar(s, ctx, base + 11, light.quadraticAttenuation);
}

// Front and back materials have the same layout from their first id: 0 emission, 1 ambient, 2
// diffuse, 3 specular, 4 shininess. Emission and ambient share a change bit, and shininess has its
// own.
void updateMaterials(ProgramUniformStorage& s, GlContext* ctx, DrawDirtyRecord& draw) {
  FixedFunctionUniformSources& sources = ctx->builtInSources;
  const BuiltInMaterial& front = sources.frontMaterial;
  const BuiltInMaterial& back = sources.backMaterial;
  if (sources.materialState & MaterialChange::EmissionAndAmbient) {
    setBuiltInVector4(s, ctx, BuiltInId::FrontMaterial, 0, front.emission);
    setBuiltInVector4(s, ctx, BuiltInId::FrontMaterial + 1, 0, front.ambient);
    setBuiltInVector4(s, ctx, BuiltInId::BackMaterial, 0, back.emission);
    setBuiltInVector4(s, ctx, BuiltInId::BackMaterial + 1, 0, back.ambient);
  }
  constexpr uint32_t kLightBits = 0xFFFF;
  if (draw.frontProducts & kLightBits) {
    setBuiltInVector4(s, ctx, BuiltInId::FrontMaterial + 2, 0, front.diffuse);
    setBuiltInVector4(s, ctx, BuiltInId::FrontMaterial + 3, 0, front.specular);
    draw.frontProducts &= ~kLightBits;
  }
  if (draw.backProducts & kLightBits) {
    setBuiltInVector4(s, ctx, BuiltInId::BackMaterial + 2, 0, back.diffuse);
    setBuiltInVector4(s, ctx, BuiltInId::BackMaterial + 3, 0, back.specular);
    draw.backProducts &= ~kLightBits;
  }
  if (sources.materialState & MaterialChange::Shininess) {
    setScalar(s, ctx, BuiltInId::FrontMaterial + 4, front.shininess);
    setScalar(s, ctx, BuiltInId::BackMaterial + 4, back.shininess);
    sources.materialState &= ~MaterialChange::Shininess;
  }
}

/// Every trigger the update consumes, raised for a reader new to it.
void raiseEveryGroup(FixedFunctionUniformSources& sources, DrawDirtyRecord& draw) {
  using namespace FixedFunctionDirty;
  // Bits are added with OR, so changes already pending are kept. The context's words and the draw
  // record must both be raised, because many writes test both: a front product needs LightProducts
  // in lightingDirty and its light's bit in frontProducts.
  sources.dirtyWord |= Modelview | Projection | ModelviewProjection | TextureMatrices | EyePlanes | ObjectPlanes |
                       ClipPlanes | PointSize | PointAttenuation;
  sources.lightingDirty |= LightingDirty::Materials | LightingDirty::LightSources | LightingDirty::LightModel |
                           LightingDirty::LightProducts;
  sources.materialState |= MaterialChange::EmissionAndAmbient | MaterialChange::Shininess;
  sources.textureStateByte |= kTextureEnvColorChanged;
  // One bit for each light from bit 0 up; a count of 8, for example, would give 0xFF.
  constexpr uint32_t kEveryLight = (1u << kBuiltInLightCount) - 1;
  draw.flags |= DrawDirtyFlag::MatricesAndLighting | DrawDirtyFlag::NormalScale | DrawDirtyFlag::Fog |
                DrawDirtyFlag::DepthRange | DrawDirtyFlag::SampleCount | DrawDirtyFlag::PointParameters;
  // The scene colour's bit shares this word with the lights' bits, but is consumed with the light
  // model and not with a light.
  draw.frontProducts |= kEveryLight | kSceneColorBit;
  draw.backProducts |= kEveryLight | kSceneColorBit;
  draw.spotParameters |= kEveryLight;
  draw.lightPositions |= kEveryLight;
}

/// Raises every group once for a program or pipeline the built-in values
/// were not last refreshed for.
void noteReader(GlContext* ctx, DrawDirtyRecord& draw) {
  const ProgramObject* program = currentBuiltInReader(ctx);
  FixedFunctionUniformSources& sources = ctx->builtInSources;
  // Both pointer and serial are compared: the pointer alone would miss a changed linkSerial on the
  // same object, and the serial alone could match a different program.
  if (!program || (sources.refreshedFor == program && sources.refreshedForSerial == program->linkSerial))
    return;
  // Only the latest reader is remembered, so switching between two programs A, B, A raises all
  // groups again at each switch.
  sources.refreshedFor = program;
  sources.refreshedForSerial = program->linkSerial;
  raiseEveryGroup(sources, draw);
}

// Each plane direction d has its own id, and the texture unit is the element within it. Plane 1 of
// unit 2 therefore goes to id first + PlaneStride, element 2.
void updatePlanes(ProgramUniformStorage& s, GlContext* ctx, uint32_t first, const float (*planes)[4][4]) {
  for (uint32_t unit = 0; unit < kBuiltInTextureUnitCount; ++unit)
    for (uint32_t d = 0; d < 4; ++d)
      setBuiltInVector4(s, ctx, first + BuiltInId::PlaneStride * d, unit, planes[unit][d]);
}

} // namespace

void setBuiltInScalar(ProgramUniformStorage& storage, GlContext* ctx, uint32_t id, uint32_t element,
                      const float* value) {
  writeBuiltIn(storage, ctx, id, element, 1, kScalarWords,
               [&](uint32_t, uint32_t* words) { words[0] = wordOf(*value); });
}

// Stores the word unchanged, for integer uniforms. Sending a count of 4 through the float setter
// would store 0x40800000 instead of 4.
void setBuiltInWord(ProgramUniformStorage& storage, GlContext* ctx, uint32_t id, uint32_t element, uint32_t word) {
  writeBuiltIn(storage, ctx, id, element, 1, kScalarWords, [&](uint32_t, uint32_t* words) { words[0] = word; });
}

void setBuiltInVector3(ProgramUniformStorage& storage, GlContext* ctx, uint32_t id, uint32_t element,
                       const float* value) {
  writeBuiltIn(storage, ctx, id, element, 1, kVector3Words,
               [&](uint32_t, uint32_t* words) { writeFloats(words, value, kVector3Words); });
}

void setBuiltInVector4(ProgramUniformStorage& storage, GlContext* ctx, uint32_t id, uint32_t element,
                       const float* value) {
  writeBuiltIn(storage, ctx, id, element, 1, kVector4Words,
               [&](uint32_t, uint32_t* words) { writeFloats(words, value, kVector4Words); });
}

// Each slot takes one column of an array indexed as 4 * row + column: slot 1 receives values 1, 5,
// 9 and 13. Callers must pass matrices in that layout, or the result is transposed.
void setBuiltInMatrix4(ProgramUniformStorage& storage, GlContext* ctx, uint32_t id, uint32_t element,
                       const float* value) {
  writeBuiltIn(storage, ctx, id, element, 4, 4, [&](uint32_t c, uint32_t* words) {
    for (uint32_t r = 0; r < 4; ++r)
      words[r] = wordOf(value[4 * r + c]);
  });
}

// The same column order for nine tightly packed values: slot 2 receives values 2, 5 and 8.
void setBuiltInMatrix3(ProgramUniformStorage& storage, GlContext* ctx, uint32_t id, uint32_t element,
                       const float* value) {
  writeBuiltIn(storage, ctx, id, element, 3, 3, [&](uint32_t c, uint32_t* words) {
    for (uint32_t r = 0; r < 3; ++r)
      words[r] = wordOf(value[3 * r + c]);
  });
}

void updateBuiltInMatrixUniforms(ProgramUniformStorage& storage, GlContext* ctx, uint32_t mask,
                                 DrawDirtyRecord& draw) {
  FixedFunctionUniformSources& sources = ctx->builtInSources;
  if (groupDue(sources, mask, FixedFunctionDirty::Modelview)) {
    writeMatrixSet(storage, ctx, BuiltInId::ModelviewMatrix, 0, sources.modelview);
    const float* it = sources.modelview.inverseTranspose;
    // Takes the upper-left 3x3 part of the 4x4 inverse transpose, skipping the fourth column (3,
    // 7, 11) and the fourth row (12 to 15), and packs it for setBuiltInMatrix3.
    const float normal[9] = {it[0], it[1], it[2], it[4], it[5], it[6], it[8], it[9], it[10]};
    setBuiltInMatrix3(storage, ctx, BuiltInId::NormalMatrix, 0, normal);
    // Makes the depth range values due as well. The flag is tested after the matrix step, so they
    // can be written in the same update.
    draw.flags |= DrawDirtyFlag::DepthRange;
    sources.dirtyWord &= ~FixedFunctionDirty::Modelview;
  }
  if (groupDue(sources, mask, FixedFunctionDirty::Projection)) {
    writeMatrixSet(storage, ctx, BuiltInId::ProjectionMatrix, 0, sources.projection);
    draw.flags |= DrawDirtyFlag::DepthRange;
    sources.dirtyWord &= ~FixedFunctionDirty::Projection;
  }
  // The product is taken ready-made from the sources and has its own dirty bit. A set Modelview or
  // Projection bit alone does not rewrite it.
  if (groupDue(sources, mask, FixedFunctionDirty::ModelviewProjection)) {
    writeMatrixSet(storage, ctx, BuiltInId::ModelviewProjectionMatrix, 0, sources.modelviewProjection);
    draw.flags |= DrawDirtyFlag::DepthRange;
    sources.dirtyWord &= ~FixedFunctionDirty::ModelviewProjection;
  }
  // One bit stands for the matrices of all units, so each unit is rewritten even if a single one
  // changed.
  if (groupDue(sources, mask, FixedFunctionDirty::TextureMatrices)) {
    for (uint32_t unit = 0; unit < kBuiltInTextureUnitCount; ++unit)
      writeMatrixSet(storage, ctx, BuiltInId::TextureMatrix, unit, sources.textureMatrices[unit]);
    sources.dirtyWord &= ~FixedFunctionDirty::TextureMatrices;
  }
}

void updateBuiltInLightingUniforms(ProgramUniformStorage& storage, GlContext* ctx, uint32_t mask,
                                   DrawDirtyRecord& draw) {
  FixedFunctionUniformSources& sources = ctx->builtInSources;
  for (uint32_t i = 0; i < kBuiltInLightCount; ++i)
    updateLight(storage, ctx, mask, draw, i);
  // Cleared only now because each updateLight call above tests these two bits.
  sources.lightingDirty &= uint8_t(~(LightingDirty::LightSources | LightingDirty::LightProducts));
  // When rescaling is off the uniform is set to 1, which leaves normals unscaled, and does not
  // keep an older factor. No mask is tested here; a program that does not list the id is filtered
  // out by writeBuiltIn.
  if (draw.flags & DrawDirtyFlag::NormalScale)
    setScalar(storage, ctx, BuiltInId::NormalScale, sources.rescaleNormal ? sources.normalScale : 1.0f);
  if ((sources.lightingDirty & LightingDirty::LightModel) && (mask & LightingDirty::LightModel)) {
    setBuiltInVector4(storage, ctx, BuiltInId::LightModelAmbient, 0, sources.lightModelAmbient);
    // Material 0 supplies the front scene colour and material 1 the back one. Each is written only
    // if its own bit is set, and that bit stays pending while the light model is not due.
    if (draw.frontProducts & kSceneColorBit) {
      setBuiltInVector4(storage, ctx, BuiltInId::FrontSceneColor, 0, ctx->raster.materials[0].sceneColor);
      draw.frontProducts &= ~kSceneColorBit;
    }
    if (draw.backProducts & kSceneColorBit) {
      setBuiltInVector4(storage, ctx, BuiltInId::BackSceneColor, 0, ctx->raster.materials[1].sceneColor);
      draw.backProducts &= ~kSceneColorBit;
    }
    sources.lightingDirty &= uint8_t(~LightingDirty::LightModel);
  }
  if ((sources.lightingDirty & LightingDirty::Materials) && (mask & LightingDirty::Materials)) {
    updateMaterials(storage, ctx, draw);
    sources.lightingDirty &= uint8_t(~LightingDirty::Materials);
  }
}

void updateBuiltInStateUniforms(ProgramUniformStorage& storage, GlContext* ctx, DrawDirtyRecord& draw) {
  // Must come before the tests below, so that the bits it raises for a new program are consumed in
  // this same call.
  noteReader(ctx, draw);
  FixedFunctionUniformSources& sources = ctx->builtInSources;
  const uint32_t mask = storage.builtInStateMask;
  // The draw record's matrix and lighting bits are consumed here, the
  // groups' own bits staying with the groups not refreshed.
  constexpr uint32_t kMatrixAndLightingFlags = DrawDirtyFlag::MatricesAndLighting | DrawDirtyFlag::NormalScale;
  if (draw.flags & kMatrixAndLightingFlags) {
    updateBuiltInMatrixUniforms(storage, ctx, mask, draw);
    updateBuiltInLightingUniforms(storage, ctx, mask, draw);
    draw.flags &= ~kMatrixAndLightingFlags;
  }
  if (draw.flags & DrawDirtyFlag::PointParameters) {
    if (groupDue(sources, mask, FixedFunctionDirty::PointSize)) {
      setScalar(storage, ctx, BuiltInId::PointSize, sources.pointSize);
      setScalar(storage, ctx, BuiltInId::PointSize + 1, sources.pointSizeMin);
      setScalar(storage, ctx, BuiltInId::PointSize + 2, sources.pointSizeMax);
      setScalar(storage, ctx, BuiltInId::PointSize + 3, sources.pointFadeThreshold);
      sources.dirtyWord &= ~FixedFunctionDirty::PointSize;
    }
    if (groupDue(sources, mask, FixedFunctionDirty::PointAttenuation)) {
      for (uint32_t k = 0; k < 3; ++k)
        setScalar(storage, ctx, BuiltInId::PointDistanceConstant + k, sources.pointAttenuation[k]);
      sources.dirtyWord &= ~FixedFunctionDirty::PointAttenuation;
    }
    // Dropped even if neither group was due. A skipped group keeps its bit in dirtyWord and is
    // looked at again once this flag is raised.
    draw.flags &= ~DrawDirtyFlag::PointParameters;
  }
  // Here the flag itself is the group's change bit, so it is cleared only when the mask lets the
  // values be written. Otherwise it stays set; fog below works the same way.
  if ((draw.flags & DrawDirtyFlag::DepthRange) && (mask & BuiltInMask::DepthRange)) {
    setScalar(storage, ctx, BuiltInId::DepthRangeNear, sources.depthNear);
    setScalar(storage, ctx, BuiltInId::DepthRangeNear + 1, sources.depthFar);
    setScalar(storage, ctx, BuiltInId::DepthRangeNear + 2, sources.depthDiff);
    draw.flags &= ~DrawDirtyFlag::DepthRange;
  }
  if ((draw.flags & DrawDirtyFlag::Fog) && (mask & BuiltInMask::Fog)) {
    setBuiltInVector4(storage, ctx, BuiltInId::FogColor, 0, sources.fogColor);
    // The order must match the four consecutive ids from FogDensity on.
    const float scalars[4] = {sources.fogDensity, sources.fogStart, sources.fogEnd, sources.fogScale};
    for (uint32_t k = 0; k < 4; ++k)
      setScalar(storage, ctx, BuiltInId::FogDensity + k, scalars[k]);
    draw.flags &= ~DrawDirtyFlag::Fog;
  }
  // Depends on no draw flag. Only enabled planes are written: an enable mask of binary 101 writes
  // elements 0 and 2, and the others keep their earlier values.
  if (groupDue(sources, mask, FixedFunctionDirty::ClipPlanes)) {
    for (uint32_t i = 0; i < kBuiltInClipPlaneCount; ++i)
      if (sources.clipPlaneEnableMask & (1u << i))
        setBuiltInVector4(storage, ctx, BuiltInId::ClipPlane, i, sources.clipPlanes[i]);
    sources.dirtyWord &= ~FixedFunctionDirty::ClipPlanes;
  }
  if (groupDue(sources, mask, FixedFunctionDirty::EyePlanes)) {
    updatePlanes(storage, ctx, BuiltInId::EyePlaneS, sources.eyePlanes);
    sources.dirtyWord &= ~FixedFunctionDirty::EyePlanes;
  }
  if (groupDue(sources, mask, FixedFunctionDirty::ObjectPlanes)) {
    updatePlanes(storage, ctx, BuiltInId::ObjectPlaneS, sources.objectPlanes);
    sources.dirtyWord &= ~FixedFunctionDirty::ObjectPlanes;
  }
  if ((sources.textureStateByte & kTextureEnvColorChanged) && (mask & BuiltInMask::TextureEnvColors)) {
    // Takes the smaller of the two counts, so the loop never goes past the built-in units even if
    // the context has more.
    const uint32_t units = sources.textureUnitCount < kBuiltInTextureUnitCount ? sources.textureUnitCount
                                                                                : kBuiltInTextureUnitCount;
    for (uint32_t i = 0; i < units; ++i)
      setBuiltInVector4(storage, ctx, BuiltInId::TextureEnvColor, i, sources.textureEnvColors[i]);
  }
  if ((draw.flags & DrawDirtyFlag::SampleCount) && (mask & BuiltInMask::SampleCount))
    setBuiltInWord(storage, ctx, BuiltInId::NumSamples, 0, sources.sampleCount);
}

// Does nothing without a storage or a current program, which leaves the change bits pending.
// Running the update without a program would drop the writes in writeBuiltIn and still clear bits,
// so those changes would be lost.
void refreshBuiltInStateUniforms(GlContext* ctx) {
  ProgramUniformStorage* builtIns = gpuStateOf(ctx).hardware.builtInUniforms;
  if (builtIns && currentBuiltInReader(ctx))
    updateBuiltInStateUniforms(*builtIns, ctx, ctx->drawDirty);
}

} // namespace qa
