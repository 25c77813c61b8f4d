// The texture driver uniforms: what each kind of key takes from a texture
// and the two compare-first setters.
#include "core/glsl/StageResourceBinding.h"

#include "core/context/GlContext.h"
#include "core/context/ObjectKinds.h"
#include "core/glsl/HardwareProgram.h"
#include "core/glsl/ProgramManager.h"
#include "core/glsl/ProgramObject.h"
#include "core/glsl/ProgramUniformStorage.h"
#include "core/glsl/UniformSetterPath.h"
#include "core/glsl/VariantSelection.h"
#include "core/resources/BufferObject.h"
#include "core/resources/PixelFormatTable.h"
#include "core/resources/TextureObject.h"
#include "hw/GpuContextState.h"

#include <algorithm>
#include <cstring>

namespace qa {
namespace {

/// The program whose listed keys the setters honour.
const ProgramObject* driverUniformReader(const GlContext* ctx) {
  // Without a program manager there is no reader, and the setters then write nothing.
  return ctx->programManager ? ctx->programManager->currentProgram : nullptr;
}

// Having a compute stage decides the word: such a program marks the compute constants dirty, any
// other program the render constants.
uint32_t* driverUniformDirtyWord(GlContext* ctx, const ProgramObject& program) {
  return program.stages[kVariantStageCompute] ? &ctx->computeConstantDirtyWord : &ctx->renderConstantDirtyWord;
}

/// The common steps of the setters: \p words words of \p source into the
/// first value slot of the record at \p key + \p element.
void writeDriverUniform(ProgramUniformStorage& store, GlContext* ctx, uint32_t key, uint32_t element,
                        const uint32_t* source, uint32_t words) {
  const ProgramObject* program = driverUniformReader(ctx);
  // The gate looks up the bare key in the current program's own storage, while the write below
  // goes to the store passed in; the element offset is added only for the entry lookup.
  if (!program || !program->uniformStorage || program->uniformStorage->builtInUniformIds.count(key) == 0)
    return;
  UniformLocationEntry* entry = store.entryAt(key + element);
  if (!entry || entry->valueSlotIndex >= store.valueSlots.size())
    return;
  entry->setState = UniformSetState::SetByApplication;
  UniformValueSlot& slot = store.valueSlots[entry->valueSlotIndex];
  // The slot must hold the new words before either upload path below runs. The length is not
  // checked here, so callers must keep it within the slot; the two setters pass 4 and 1.
  std::memcpy(slot.value, source, words * sizeof(uint32_t));
  uint32_t& dirtyWord = *driverUniformDirtyWord(ctx, *program);
  if (entry->singleSlot)
    writeUniformSlotDirect(ctx, *entry, slot, words, dirtyWord);
  else
    uploadUniformToStages(store, ctx, *entry, dirtyWord, true);
}

uint32_t texelBytesOf(const TextureObject& texture) {
  // Integer division: 32 bits give 4 bytes, and a format under 8 bits gives 0, as does a texture
  // without a format.
  return texture.format ? uint32_t(texture.format->bitsPerPixel) / 8 : 0;
}

} // namespace

uint32_t bufferTextureElementCount(const TextureBufferRange* range, uint32_t texelBytes) {
  if (!range || !range->buffer)
    return 0;
  return bufferTextureTexels(range->buffer->size, range->offset, range->size, texelBytes);
}

void updateSamplerDriverUniforms(GlContext* ctx, const StageSamplerEntry& entry, const TextureObject& texture) {
  ProgramUniformStorage* store = gpuStateOf(ctx).hardware.builtInUniforms;
  if (!store || entry.correlatedUniformIds.empty())
    return;
  // The unit is taken from the first key alone, so all keys of one entry must belong to the same
  // unit. With a first key of kRectangleSizeKeyBase + 3 and a span above 3, the unit is 3, and a
  // later kBufferTextureSizeKeyBase + 3 matches the second case below.
  const uint32_t unit = (entry.correlatedUniformIds.front() - kRectangleSizeKeyBase) % kDriverUniformUnitSpan;
  for (uint32_t key : entry.correlatedUniformIds) {
    if (key - unit == kRectangleSizeKeyBase) {
      // A 256 by 128 texture gives 0.00390625, 0.0078125, 1, 1, the factors that scale texel
      // coordinates to the 0 to 1 range.
      const float size[4] = {1.0f / float(texture.width), 1.0f / float(texture.height), 1.0f, 1.0f};
      setDriverUniformVec4(*store, ctx, key, 0, size);
    } else if (key - unit == kBufferTextureSizeKeyBase) {
      const auto* range = static_cast<const TextureBufferRange*>(texture.bufferBinding);
      setDriverUniformInt(*store, ctx, key, 0, int32_t(bufferTextureElementCount(range, texelBytesOf(texture))));
    }
  }
}

void setDriverUniformVec4(ProgramUniformStorage& store, GlContext* ctx, uint32_t key, uint32_t element,
                          const float* values) {
  uint32_t words[4];
  // The bits are copied, not converted: 1.0f travels as 0x3F800000.
  std::memcpy(words, values, sizeof words);
  writeDriverUniform(store, ctx, key, element, words, 4);
}

void setDriverUniformInt(ProgramUniformStorage& store, GlContext* ctx, uint32_t key, uint32_t element,
                         int32_t value) {
  // The cast keeps the bit pattern, so -1 is stored as 0xFFFFFFFF.
  const uint32_t word = uint32_t(value);
  writeDriverUniform(store, ctx, key, element, &word, 1);
}

} // namespace qa
