// The uniform setter path: the shared sequence of the glUniform* and
// glProgramUniform* setters, the writes into the stages' constant storage
// and the binding of the storage's entries to the stage slots.
#include "core/glsl/UniformSetterPath.h"

#include "core/context/ContextFlush.h"
#include "core/context/CurrentContext.h"
#include "core/context/GlContext.h"
#include "core/context/GlError.h"
#include "core/context/GlslObjectTable.h"
#include "core/context/ObjectKinds.h"
#include "core/glsl/HardwareProgram.h"
#include "core/glsl/ProgramEntryChecks.h"
#include "core/glsl/ProgramManager.h"
#include "core/glsl/ProgramPipeline.h"
#include "core/glsl/ProgramObject.h"
#include "core/glsl/ProgramUniformStorage.h"
#include "core/glsl/ShaderLookup.h"
#include "core/glsl/VariantSelection.h"
#include "hw/GpuContextState.h"

#include <GL/glcorearb.h>
#include <GL/glext.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

namespace qa {
namespace {

constexpr uint32_t kMaxSamplerUnit = 191;
constexpr uint32_t kMaxImageUnit = 7;
/// Attached shaders the mismatch message lists, and the bytes of the list.
constexpr int32_t kMaxListedShaders = 15;
constexpr size_t kShaderListBytes = 4096;

bool holdsUnitOrHandle(const UniformValueSlot& slot) {
  return slot.kind == UniformValueKind::Sampler || slot.kind == UniformValueKind::Image;
}

/// A sampler or image set by unit number, not by bindless handle.
bool holdsUnit(const UniformValueSlot& slot) { return holdsUnitOrHandle(slot) && !slot.isHandle; }

bool holdsHandle(const UniformValueSlot& slot) { return holdsUnitOrHandle(slot) && slot.isHandle; }

bool isIntegerType(UniformComponentType type) {
  return type == UniformComponentType::Int || type == UniformComponentType::Uint;
}

constexpr bool isNamedForm(UniformSetterForm form) {
  return form == UniformSetterForm::ProgramScalar || form == UniformSetterForm::ProgramVector;
}

constexpr bool isVectorForm(UniformSetterForm form) {
  return form == UniformSetterForm::ProgramVector || form == UniformSetterForm::CurrentVector;
}

/// The context's constant-register words, indexed as the stage slots count
/// them (from the vertex stage's area); empty without a staging region.
struct ConstantRegisters {
  uint32_t* words = nullptr;
  uint64_t count = 0;

  /// Whether \p n words from \p index lie inside the registers.
  bool holds(uint64_t index, uint64_t n) const { return words && index <= count && n <= count - index; }
};

ConstantRegisters constantRegisters(GlContext* ctx) {
  const HardwareContext& hw = std::launder(reinterpret_cast<GpuContextState*>(ctx->hardwareContextRegion))->hardware;
  ConstantRegisters registers;
  if (!hw.constantStagingRegion)
    return registers;
  uint8_t* base = hw.constantStaging[kVariantStageVertex];
  const uint8_t* end = hw.constantStagingRegion + size_t(kConstantStagingBytes) * kConstantStagingCount;
  registers.words = reinterpret_cast<uint32_t*>(base);
  registers.count = uint64_t(end - base) / sizeof(uint32_t);
  return registers;
}

uint32_t* memoryWords(uint64_t address) { return reinterpret_cast<uint32_t*>(uintptr_t(address)); }

/// Copies \p copy words of \p source over \p target when the first
/// \p compare words differ (always when \p compare is 0); whether it did.
bool copyWhenChanged(uint32_t* target, const uint32_t* source, uint32_t compare, uint32_t copy) {
  bool differs = compare == 0;
  for (uint32_t i = 0; i < compare && !differs; ++i)
    differs = target[i] != source[i];
  if (!differs)
    return false;
  for (uint32_t i = 0; i < copy; ++i)
    target[i] = source[i];
  return true;
}

/// The entry at \p location of \p store's table; null past its end.
UniformLocationEntry* entryOf(const ProgramUniformStorage& store, uint32_t location) {
  return location < store.locations.size() ? store.locations[location].get() : nullptr;
}

/// The register words from the slot's destination: compared on
/// \p compare words, \p copy words written on a change.
void writeContiguousRegisters(const ConstantRegisters& registers, const UniformSlot& slot, const uint32_t* words,
                              uint32_t compare, uint32_t copy, uint32_t& dirtyWord) {
  if (!registers.holds(slot.destination, std::max(compare, copy)))
    return;
  if (copyWhenChanged(registers.words + slot.destination, words, compare, copy))
    dirtyWord |= slot.dirtyMask;
}

/// Each of the first \p rows words at its own register, where the slot
/// names one.
void writeComponentRegisters(const ConstantRegisters& registers, const UniformSlot& slot, const uint32_t* words,
                             uint32_t rows, uint32_t& dirtyWord) {
  for (uint32_t i = 0; i < std::min(rows, 4u); ++i) {
    const int32_t index = slot.componentIndex[i];
    if (index < 0 || !registers.holds(uint64_t(index), 1))
      continue;
    uint32_t& word = registers.words[index];
    if (word == words[i])
      continue;
    word = words[i];
    dirtyWord |= slot.dirtyMask;
  }
}

/// Whole doubles (two words each) at the registers of components 0 and 2.
void writeDoubleComponentRegisters(const ConstantRegisters& registers, const UniformSlot& slot,
                                   const uint32_t* words, uint32_t doubles, uint32_t& dirtyWord) {
  for (uint32_t d = 0; d < std::min(doubles, 2u); ++d) {
    const int32_t index = slot.componentIndex[2 * d];
    if (index < 0 || !registers.holds(uint64_t(index), 2))
      continue;
    if (copyWhenChanged(registers.words + index, words + 2 * d, 2, 2))
      dirtyWord |= slot.dirtyMask;
  }
}

void markDataCopyChanged(GlContext* ctx, HardwareProgram* stage) {
  if (stage)
    stage->defaultBlockDirty = 1;
  ctx->flags |= kUniformDataChangedFlags;
}

/// The data copy of a memory-resident slot: compared on \p compare words,
/// \p copy words written on a change, which marks the stage.
void writeDataCopy(GlContext* ctx, HardwareProgram* stage, uint64_t address, const uint32_t* words,
                   uint32_t compare, uint32_t copy) {
  uint32_t* target = memoryWords(address);
  if (target && copyWhenChanged(target, words, compare, copy))
    markDataCopyChanged(ctx, stage);
}

HardwareProgram* firstStageProgram(const UniformLocationEntry& entry) { return entry.stageEntries[0].program; }

/// The dirty word of live writes to \p program.
uint32_t* constantDirtyWord(GlContext* ctx, const ProgramObject& program) {
  return program.stages[kVariantStageCompute] ? &ctx->computeConstantDirtyWord : &ctx->renderConstantDirtyWord;
}

//===----------------------------------------------------------------------===//
// The sequence's steps
//===----------------------------------------------------------------------===//

/// The count checks of the vector forms; false when the call ends.
bool acceptVectorCount(GlContext* ctx, const UniformLocationEntry& entry, int32_t count) {
  if (count < 0) {
    recordGlError(ctx, GL_INVALID_VALUE);
    return false;
  }
  if (count == 0)
    return false;
  if (count > 1 && entry.arraySize == 1) {
    recordGlError(ctx, GL_INVALID_OPERATION);
    return false;
  }
  return true;
}

/// The elements a call writes: the scalar forms one (none for an entry of
/// no elements), the vector forms up to the end of the array.
uint32_t elementsWritten(const UniformLocationEntry& entry, int32_t count, bool vector) {
  if (!vector)
    return std::min(entry.arraySize, 1u);
  const uint32_t remaining = entry.arraySize > entry.arrayElement ? entry.arraySize - entry.arrayElement : 0;
  return std::min(uint32_t(count), remaining);
}

/// The unit checks of the integer setters over every value written;
/// false (with the error recorded) when one fails.
bool acceptUnitValues(GlContext* ctx, const UniformValueSlot& first, const uint32_t* words, uint32_t wordCount) {
  if (first.kind == UniformValueKind::Image) {
    if (ctx->version.gles) {
      recordGlError(ctx, GL_INVALID_OPERATION);
      return false;
    }
    if (first.isHandle)
      return true;
    for (uint32_t i = 0; i < wordCount; ++i)
      if (words[i] > kMaxImageUnit) {
        recordGlError(ctx, GL_INVALID_VALUE);
        return false;
      }
    return true;
  }
  if (first.kind != UniformValueKind::Sampler || first.isHandle)
    return true;
  // As unsigned numbers, so negative units fail too.
  for (uint32_t i = 0; i < wordCount; ++i)
    if (words[i] > kMaxSamplerUnit) {
      recordGlError(ctx, GL_INVALID_VALUE);
      return false;
    }
  return true;
}

/// Whether a setter of \p type stores into a slot of \p kind; the other
/// combinations that pass the checks mark the entry set and change nothing.
bool storesInto(uint8_t kind, UniformComponentType type) {
  switch (kind) {
  case UniformValueKind::Float:
    return type == UniformComponentType::Float;
  case UniformValueKind::Integer:
  case UniformValueKind::Sampler:
  case UniformValueKind::Image:
    return isIntegerType(type);
  case UniformValueKind::Boolean:
    return true;
  case UniformValueKind::Double:
    return type == UniformComponentType::Double;
  default:
    return false;
  }
}

uint32_t booleanWord(bool value) { return value ? kBooleanTrue : 0u; }

/// Component \p i of the caller's element as a boolean word.
uint32_t booleanOf(const void* values, UniformComponentType type, uint64_t i) {
  switch (type) {
  case UniformComponentType::Float:
    // Compared as a float: NaN is true, -0.0 false.
    return booleanWord(static_cast<const float*>(values)[i] != 0.0f);
  case UniformComponentType::Double:
    return booleanWord(static_cast<const double*>(values)[i] != 0.0);
  default:
    return booleanWord(static_cast<const uint32_t*>(values)[i] != 0u);
  }
}

/// Converts element \p element of the caller's values into its value
/// slot(s) from \p slots.
void storeElement(UniformValueSlot* slots, const void* values, UniformComponentType type, uint32_t components,
                  uint32_t element) {
  const uint64_t first = uint64_t(element) * components;
  if (slots[0].kind == UniformValueKind::Boolean) {
    UniformValueSlot& slot = slots[element];
    for (uint32_t c = 0; c < components; ++c)
      slot.value[c] = booleanOf(values, type, first + c);
    return;
  }
  if (slots[0].kind == UniformValueKind::Double) {
    const double* doubles = static_cast<const double*>(values) + first;
    for (uint32_t c = 0; c < components; ++c)
      std::memcpy(&slots[2 * element + c / 2].value[2 * (c % 2)], &doubles[c], sizeof(double));
    return;
  }
  // Word by word: a setter stores at most four, and a call of the library
  // copy costs more than the copy.
  const uint32_t* words = static_cast<const uint32_t*>(values) + first;
  for (uint32_t c = 0; c < components; ++c)
    slots[element].value[c] = words[c];
}

/// The two words from \p words as one 64-bit number.
uint64_t wordPair(const uint32_t* words) {
  uint64_t pair;
  std::memcpy(&pair, words, sizeof pair);
  return pair;
}

/// Whether the \p N words of \p a equal those of \p b, bit for bit:
/// eight bytes at a time.
template <uint32_t N>
bool sameWords(const uint32_t* a, const uint32_t* b) {
  static_assert(N >= 1 && N <= 4, "one to four words");
  if constexpr (N == 1)
    return a[0] == b[0];
  uint64_t differs = wordPair(a) ^ wordPair(b);
  if constexpr (N == 3)
    differs |= a[2] ^ b[2];
  if constexpr (N == 4)
    differs |= wordPair(a + 2) ^ wordPair(b + 2);
  return differs == 0;
}

/// Whether \p slot is read by its stage from contiguous registers inside
/// \p registers.
bool inContiguousRegisters(const UniformSlot* slot, const ConstantRegisters& registers) {
  return slot && slot->present && slot->residence == kSlotInRegister && slot->single &&
         registers.holds(slot->destination, 4);
}

/// The registers a one-element live write reaches through the stages'
/// own slots (an entry more than one stage holds): per stage its first
/// word and the mask a change ORs into the dirty word.
struct StageRegisterTargets {
  uint32_t* words[kUniformStageCount];
  uint32_t masks[kUniformStageCount];
  uint32_t count = 0;
};

/// The stage registers of element 0 of \p entry, one column: each stage's
/// slot for the element (stages that do not read it skipped). False when a
/// stage keeps it anywhere but in contiguous registers, which the general
/// upload then takes.
bool findStageRegisterTargets(GlContext* ctx, const ProgramUniformStorage& store, const UniformLocationEntry& entry,
                              const ConstantRegisters& registers, StageRegisterTargets& targets) {
  const uint32_t key = store.uniformIndexBase + entry.firstLocation;
  for (const UniformStageEntry& stageEntry : entry.stageEntries) {
    HardwareProgram* stage = stageEntry.program;
    if (!stage)
      break;
    const UniformSlot* slot = stage->uniformForLocation(ctx, key, entry.arrayElement);
    if (!slot || !slot->present)
      continue;
    if (!inContiguousRegisters(slot, registers))
      return false;
    targets.words[targets.count] = registers.words + slot->destination;
    targets.masks[targets.count] = slot->dirtyMask;
    ++targets.count;
  }
  return true;
}

/// The caller's \p N words into \p slot, compared first and written only
/// where they differ.
template <uint32_t N>
void storeWords(UniformValueSlot& slot, const uint32_t* words) {
  if (!sameWords<N>(slot.value, words))
    std::memcpy(slot.value, words, sizeof(uint32_t) * N);
}

/// The registers from \p registerWords compared with the first \p N words
/// of \p value; on a difference \p Copy words are written. Whether they
/// were.
template <uint32_t N, uint32_t Copy>
bool writeRegisters(uint32_t* registerWords, const uint32_t* value) {
  if (sameWords<N>(registerWords, value))
    return false;
  std::memcpy(registerWords, value, sizeof(uint32_t) * Copy);
  return true;
}

/// Marks \p entry set by the application, writing only when that changes
/// it: a program's entries are shared by the contexts of its share group.
void markSetByApplication(UniformLocationEntry& entry) {
  if (entry.setState != UniformSetState::SetByApplication)
    entry.setState = UniformSetState::SetByApplication;
}

/// Everything after the checks: store element by element, each uploaded
/// at once when live, then the image flag and the sampler propagation.
void storeAndUpload(GlContext* ctx, ProgramObject& program, UniformLocationEntry& entry, UniformComponentType type,
                    uint32_t components, uint32_t elements, const void* values, const UniformWriteTarget& target) {
  ProgramUniformStorage& store = *program.uniformStorage;
  UniformValueSlot* slots = entry.valueSlots;
  const UniformValueSlot& first = slots[0];
  markSetByApplication(entry);
  if (elements == 0 || !storesInto(first.kind, type))
    return;
  const uint32_t location = entry.firstLocation + entry.arrayElement;
  if (first.kind == UniformValueKind::Image &&
      uniformValuesUnchanged(store, location, static_cast<const uint32_t*>(values), elements, components))
    return;
  for (uint32_t i = 0; i < elements; ++i) {
    storeElement(slots, values, type, components, i);
    if (target.live && !holdsUnit(first))
      uploadUniformElement(store, ctx, entry, i, components, *target.dirtyWord, &target.stages);
  }
  if (first.kind == UniformValueKind::Image)
    ctx->flags |= kImageUnitsChangedFlags;
  if (holdsUnit(first))
    propagateSamplerUnits(ctx, program, entry);
}

/// The rows of the half \p half (0 or 1) of a double column.
uint32_t doublesInHalf(uint32_t rows, uint32_t half) {
  if (half == 0)
    return std::min(rows, 2u);
  return rows > 2 ? rows - 2 : 0;
}

/// One double half through its slot, as uploadDoubleUniformToStages
/// writes it.
void uploadDoubleHalf(GlContext* ctx, const ConstantRegisters& registers, HardwareProgram* stage,
                      const UniformSlot& slot, const UniformValueSlot& source, uint32_t doubles, uint32_t& dirtyWord) {
  const uint32_t* words = source.value;
  switch (slot.residence) {
  case kSlotInRegister:
    if (slot.single)
      writeContiguousRegisters(registers, slot, words, 2 * doubles, 4, dirtyWord);
    else
      writeDoubleComponentRegisters(registers, slot, words, doubles, dirtyWord);
    return;
  case kSlotInMemory:
    // The data copy is written whole each time: only its stage's mark
    // says it changed.
    if (uint32_t* target = memoryWords(slot.destination)) {
      std::memcpy(target, words, sizeof(uint32_t) * 2 * doubles);
      markDataCopyChanged(ctx, stage);
    }
    return;
  default:
    writeDoubleComponentRegisters(registers, slot, words, doubles, dirtyWord);
    for (uint32_t d = 0; d < doubles; ++d) {
      uint32_t* target = memoryWords(slot.memoryDestinations[0]);
      if (target && copyWhenChanged(target + 2 * d, words + 2 * d, 2, 2))
        dirtyWord |= slot.dirtyMask;
    }
    return;
  }
}

/// One column of a 32-bit entry through one stage's slot: all four words
/// written when the first \p rows differ (rows outside 1-4 compare
/// nothing and always write).
void uploadColumn(GlContext* ctx, const ConstantRegisters& registers, HardwareProgram* stage, const UniformSlot& slot,
                  const uint32_t* words, uint32_t rows, uint32_t& dirtyWord) {
  const uint32_t compare = rows >= 1 && rows <= 4 ? rows : 0;
  switch (slot.residence) {
  case kSlotInRegister:
    if (!slot.single) {
      writeComponentRegisters(registers, slot, words, rows, dirtyWord);
      return;
    }
    writeContiguousRegisters(registers, slot, words, compare, 4, dirtyWord);
    return;
  case kSlotInMemory:
    writeDataCopy(ctx, stage, slot.destination, words, compare, 4);
    return;
  default:
    if (rows != 0)
      writeComponentRegisters(registers, slot, words, rows, dirtyWord);
    writeDataCopy(ctx, stage, slot.memoryDestinations[0], words, compare, 4);
    return;
  }
}

/// Appends ", name, \"label\"" for each listed shader while it fits.
void appendShaderList(GlContext* ctx, const ProgramObject& program, char (&list)[kShaderListBytes]) {
  uint32_t names[kMaxListedShaders] = {};
  int32_t count = 0;
  getAttachedShaderNames(ctx->glslTableCell, ctx, program.name, kMaxListedShaders, &count, names);
  size_t used = 0;
  for (int32_t i = 0; i < count && used + 1 < sizeof list; ++i) {
    const char* label = getObjectLabel(ctx->glslTableCell, names[i]);
    const int written =
        std::snprintf(list + used, sizeof list - used, ", %u, \"%s\"", names[i], label ? label : "");
    if (written < 0)
      break;
    used = std::min(sizeof list - 1, used + size_t(written));
  }
}

const char* labelOf(GlContext* ctx, uint32_t name) {
  const char* label = getObjectLabel(ctx->glslTableCell, name);
  return label ? label : "";
}

/// The sequence from the location on, once the call's program is known:
/// \p named for the glProgramUniform forms, \p vector for the forms with
/// a count.
void setValuesOfTarget(GlContext* ctx, ProgramObject& target, int32_t location, int32_t count,
                       UniformComponentType type, uint32_t components, const void* values, bool named, bool vector) {
  UniformLocationEntry* entry = findUniformSetterEntry(ctx, target, location, named);
  if (!entry || (vector && !acceptVectorCount(ctx, *entry, count)))
    return;
  if (!uniformShapeAccepts(*entry, components)) {
    recordGlError(ctx, GL_INVALID_OPERATION);
    return;
  }
  if (!uniformTypeAccepts(*entry, type)) {
    reportUniformTypeMismatch(target, ctx, *entry);
    return;
  }
  const uint32_t elements = elementsWritten(*entry, count, vector);
  UniformValueSlot& first = entry->valueSlots[0];
  // A named setter clears a handle before its unit checks, so a refused
  // handle image stays cleared; the current-program setters change nothing
  // on a refusal.
  if (named && holdsHandle(first))
    clearUniformHandleState(first);
  if (isIntegerType(type) &&
      !acceptUnitValues(ctx, first, static_cast<const uint32_t*>(values), elements * components))
    return;
  if (!named && holdsHandle(first))
    clearUniformHandleState(first);
  const UniformWriteTarget writeTarget =
      named ? namedProgramWriteTarget(ctx, target) : currentProgramWriteTarget(ctx, target);
  storeAndUpload(ctx, target, *entry, type, components, elements, values, writeTarget);
}

/// The whole sequence of the Current forms once the context is known.
void setCurrentProgramValues(GlContext* ctx, int32_t location, int32_t count, UniformComponentType type,
                             uint32_t components, const void* values, bool vector) {
  // The context's uniform program is held by its binding; no lookup.
  ProgramObject* current = ctx->uniformProgram;
  if (!current) {
    recordGlError(ctx, GL_INVALID_OPERATION);
    return;
  }
  setValuesOfTarget(ctx, *current, location, count, type, components, values, false, vector);
}

/// The setters' first step: getLiveCurrentContext with a live current
/// context read in place. A thread without a context, or a lost context,
/// takes the full step (the dummy context installed, GL_CONTEXT_LOST
/// recorded).
GlContext* liveSetterContext() {
  GlContext* ctx = getCurrentGlContext();
  if (ctx && !__atomic_load_n(&ctx->contextLost, __ATOMIC_ACQUIRE))
    return ctx;
  return getLiveCurrentContext();
}

/// A Current-form setter from its first step on, for every call the
/// one-element shortcut leaves. Kept out of line: the shortcut then needs
/// no frame of its own.
[[gnu::noinline]] void setCurrentValuesInFull(int32_t location, int32_t count, UniformComponentType type,
                                              uint32_t components, const void* values, bool vector) {
  GlContext* ctx = liveSetterContext();
  if (ctx)
    setCurrentProgramValues(ctx, location, vector ? count : 1, type, components, values, vector);
}

/// The bit of the setter of \p N (1-4) components of \p type (not Double)
/// in UniformLocationEntry::shortcutSetters.
constexpr uint16_t shortcutSetterBit(uint32_t N, UniformComponentType type) {
  return uint16_t(1u << ((N - 1) * 3 + uint32_t(type)));
}

/// Whether a one-element call of the setter of \p components values of
/// \p type on \p entry passes every check and stores a float or integer
/// value: what the bit of shortcutSetters says.
bool takesShortcut(const UniformLocationEntry& entry, uint32_t components, UniformComponentType type) {
  if (!entry.valueSlots || entry.arrayElement >= entry.arraySize)
    return false;
  const UniformValueSlot& slot = entry.valueSlots[0];
  return (slot.kind == UniformValueKind::Float || slot.kind == UniformValueKind::Integer) &&
         storesInto(slot.kind, type) && uniformShapeAccepts(entry, components) && uniformTypeAccepts(entry, type);
}

/// The shortcutSetters of \p entry, from its value slots and declaration.
uint16_t shortcutSettersOf(const UniformLocationEntry& entry) {
  constexpr UniformComponentType kTypes[] = {UniformComponentType::Int, UniformComponentType::Uint,
                                             UniformComponentType::Float};
  uint16_t setters = 0;
  for (uint32_t n = 1; n <= 4; ++n)
    for (UniformComponentType type : kTypes)
      if (takesShortcut(entry, n, type))
        setters |= shortcutSetterBit(n, type);
  return setters;
}

/// The entry a one-element call of a current-program setter of \p N
/// components of \p Type may set with nothing but a value coming of it:
/// a live context with a uniform program, no glBegin, no pending vertices,
/// and an element the checks accept (as the entry's binding found), of a
/// float or integer uniform. Null for any other call (one that would
/// record an error, flush, or reach another kind of slot), with nothing
/// done.
template <uint32_t N, UniformComponentType Type>
inline UniformLocationEntry* shortcutEntry(GlContext* ctx, int32_t location) {
  if (!ctx || __atomic_load_n(&ctx->contextLost, __ATOMIC_ACQUIRE))
    return nullptr;
  const ProgramObject* program = ctx->uniformProgram;
  if (!program || (ctx->flags & (kFlagWordInsideBeginEnd | kFlagWordVerticesPending)))
    return nullptr;
  // A pipeline's active program may give the pipeline only some of its
  // stages: the whole sequence picks those.
  if (ctx->programManager && ctx->programManager->currentProgram != program)
    return nullptr;
  const ProgramUniformStorage* store = program->uniformStorage;
  // -1 and the other negative locations fall past the table.
  UniformLocationEntry* entry = store ? entryOf(*store, uint32_t(location)) : nullptr;
  if (!entry || !entry->valueSlots || !(entry->shortcutSetters & shortcutSetterBit(N, Type)))
    return nullptr;
  return entry;
}

/// The shortcut on an entry more than one stage reads: the upload, through
/// each stage's slot, the whole slot, its own mask; the whole sequence when
/// a stage keeps the element anywhere but in contiguous registers. Out of
/// line, as the whole sequence.
template <uint32_t N, UniformComponentType Type, UniformSetterForm Form>
[[gnu::noinline]] void setElementAcrossStages(GlContext* ctx, UniformLocationEntry& entry, int32_t location,
                                              int32_t count, const uint32_t* words) {
  const ProgramObject& program = *ctx->uniformProgram;
  const ConstantRegisters registers = constantRegisters(ctx);
  StageRegisterTargets targets;
  if (!findStageRegisterTargets(ctx, *program.uniformStorage, entry, registers, targets)) {
    setCurrentValuesInFull(location, count, Type, N, words, isVectorForm(Form));
    return;
  }
  UniformValueSlot& slot = entry.valueSlots[0];
  markSetByApplication(entry);
  storeWords<N>(slot, words);
  uint32_t changed = 0;
  for (uint32_t t = 0; t < targets.count; ++t)
    if (writeRegisters<N, 4>(targets.words[t], slot.value))
      changed |= targets.masks[t];
  if (changed)
    *constantDirtyWord(ctx, program) |= changed;
}

} // namespace

//===----------------------------------------------------------------------===//
// The whole sequence
//===----------------------------------------------------------------------===//

void setUniformValues(uint32_t program, int32_t location, int32_t count, UniformComponentType type,
                      uint32_t components, const void* values, UniformSetterForm form) {
  GlContext* ctx = getLiveCurrentContext();
  if (!ctx)
    return;
  const bool vector = isVectorForm(form);
  if (isNamedForm(form)) {
    // Held for the call: another thread of the share group may delete it.
    HeldProgram target = findProgramUniformTarget(ctx, program, form == UniformSetterForm::ProgramScalar);
    if (target)
      setValuesOfTarget(ctx, *target, location, count, type, components, values, true, vector);
    return;
  }
  setCurrentProgramValues(ctx, location, count, type, components, values, vector);
}

template <uint32_t N, UniformComponentType Type, UniformSetterForm Form>
void setCurrentUniformValues(int32_t location, int32_t count, const void* values) {
  static_assert(Type != UniformComponentType::Double && !isNamedForm(Form), "the current-program setters");
  // A one-element call whose value every stage reading it keeps in
  // contiguous registers compares the caller's words with the stored value
  // and the registers before anything is written, and writes only what
  // differs. Every other call takes the whole sequence.
  const uint32_t* words = static_cast<const uint32_t*>(values);
  GlContext* ctx = getCurrentGlContext();
  UniformLocationEntry* entry =
      !isVectorForm(Form) || count == 1 ? shortcutEntry<N, Type>(ctx, location) : nullptr;
  if (!entry) {
    setCurrentValuesInFull(location, count, Type, N, values, isVectorForm(Form));
    return;
  }
  if (!entry->singleSlot) {
    setElementAcrossStages<N, Type, Form>(ctx, *entry, location, count, words);
    return;
  }
  // The direct write: through the value slot's own stage slot, the
  // setter's words, the value slot's mask.
  UniformValueSlot& slot = entry->valueSlots[0];
  const UniformSlot* stageSlot = slot.stageSlot;
  const ConstantRegisters registers = constantRegisters(ctx);
  if (!inContiguousRegisters(stageSlot, registers)) {
    setCurrentValuesInFull(location, count, Type, N, values, isVectorForm(Form));
    return;
  }
  markSetByApplication(*entry);
  storeWords<N>(slot, words);
  if (writeRegisters<N, N>(registers.words + stageSlot->destination, slot.value))
    *constantDirtyWord(ctx, *ctx->uniformProgram) |= slot.dirtyMask;
}

#define QA_INSTANTIATE_CURRENT_SETTERS(N, Type)                                                                     \
  template void setCurrentUniformValues<N, UniformComponentType::Type, UniformSetterForm::CurrentScalar>(          \
      int32_t, int32_t, const void*);                                                                              \
  template void setCurrentUniformValues<N, UniformComponentType::Type, UniformSetterForm::CurrentVector>(          \
      int32_t, int32_t, const void*);
#define QA_INSTANTIATE_CURRENT_SETTERS_OF_TYPE(Type)                                                                \
  QA_INSTANTIATE_CURRENT_SETTERS(1, Type)                                                                           \
  QA_INSTANTIATE_CURRENT_SETTERS(2, Type)                                                                           \
  QA_INSTANTIATE_CURRENT_SETTERS(3, Type)                                                                           \
  QA_INSTANTIATE_CURRENT_SETTERS(4, Type)
QA_INSTANTIATE_CURRENT_SETTERS_OF_TYPE(Int)
QA_INSTANTIATE_CURRENT_SETTERS_OF_TYPE(Uint)
QA_INSTANTIATE_CURRENT_SETTERS_OF_TYPE(Float)
#undef QA_INSTANTIATE_CURRENT_SETTERS_OF_TYPE
#undef QA_INSTANTIATE_CURRENT_SETTERS

//===----------------------------------------------------------------------===//
// Shared pieces
//===----------------------------------------------------------------------===//

HeldProgram findProgramUniformTarget(GlContext* ctx, uint32_t program, bool missingIsInvalidValue) {
  if (missingIsInvalidValue && !findGlslObject(ctx, program)) {
    recordGlErrorWithMessage(ctx, GL_INVALID_VALUE, "glProgramUniform - program %u does not exist", program);
    return HeldProgram();
  }
  HeldProgram found = findProgramSilently(ctx, program);
  if (!found || !found->linked || !found->uniformStorage) {
    recordGlErrorWithMessage(ctx, GL_INVALID_OPERATION, "glProgramUniform - program %u, \"%s\" is not linked",
                             program, labelOf(ctx, program));
    return HeldProgram();
  }
  return found;
}

UniformLocationEntry* findUniformSetterEntry(GlContext* ctx, ProgramObject& program, int32_t location,
                                             bool ensureStorage) {
  if (location == -1)
    return nullptr;
  if (ctx->flags & kFlagWordInsideBeginEnd) {
    recordGlError(ctx, GL_INVALID_OPERATION);
    return nullptr;
  }
  if (ctx->flags & kFlagWordVerticesPending)
    flushPendingPrimitives(ctx);
  if (ensureStorage && !program.uniformStorageReady)
    ensureUniformStorage(program, ctx);
  // Negative locations other than -1 fall past the table as unsigned.
  UniformLocationEntry* entry = program.uniformStorage ? entryOf(*program.uniformStorage, uint32_t(location)) : nullptr;
  if (!entry || !entry->valueSlots) {
    recordGlError(ctx, GL_INVALID_OPERATION);
    return nullptr;
  }
  return entry;
}

bool uniformShapeAccepts(const UniformLocationEntry& entry, uint32_t components) {
  const UniformValueSlot& first = entry.valueSlots[0];
  if (holdsUnitOrHandle(first)) {
    if (components == 1)
      return !first.isHandle || entry.rows >= 1;
    return first.isHandle && entry.rows >= components;
  }
  return entry.rows == components && entry.columns <= 1;
}

bool uniformTypeAccepts(const UniformLocationEntry& entry, UniformComponentType type) {
  if (holdsHandle(entry.valueSlots[0]))
    return true;
  switch (type) {
  case UniformComponentType::Int:
    return entry.baseType == GL_BOOL || entry.baseType == GL_INT;
  case UniformComponentType::Uint:
    return entry.baseType == GL_BOOL || entry.baseType == GL_UNSIGNED_INT;
  case UniformComponentType::Float:
    return entry.baseType == GL_BOOL || entry.baseType == GL_FLOAT;
  case UniformComponentType::Double:
    return entry.baseType == GL_DOUBLE;
  }
  return false;
}

void reportUniformTypeMismatch(ProgramObject& program, GlContext* ctx, const UniformLocationEntry& entry) {
  if (!ctx->debugOutput.debugOutputEnabled) {
    recordGlError(ctx, GL_INVALID_OPERATION);
    return;
  }
  char list[kShaderListBytes] = {};
  appendShaderList(ctx, program, list);
  recordGlErrorWithMessage(ctx, GL_INVALID_OPERATION,
                           "GL error GL_INVALID_OPERATION: mismatched type setting uniform \"%s\" in program %u, "
                           "\"%s\" using shaders%s",
                           entry.name.c_str(), program.name, labelOf(ctx, program.name), list);
}

UniformWriteTarget namedProgramWriteTarget(GlContext* ctx, const ProgramObject& program) {
  UniformWriteTarget target;
  target.dirtyWord = constantDirtyWord(ctx, program);
  const ProgramManager* manager = ctx->programManager;
  if (!manager)
    return target;
  // A current pipeline makes its stage programs live: the registers of its
  // stages are theirs, and no other program's to write.
  const bool nothingCurrent = !manager->currentProgram && !manager->currentPipeline;
  const bool inCurrentPipeline =
      !manager->currentProgram && manager->currentPipeline && manager->currentPipeline->isUsingProgram(&program);
  target.live = manager->currentProgram == &program || nothingCurrent || inCurrentPipeline;
  if (inCurrentPipeline)
    target.stages = UniformStageFilter{manager->currentPipeline->stagePrograms, &program};
  return target;
}

UniformWriteTarget currentProgramWriteTarget(GlContext* ctx, const ProgramObject& program) {
  UniformWriteTarget target;
  target.live = true;
  target.dirtyWord = constantDirtyWord(ctx, program);
  // Through a current pipeline, the active program's values reach only
  // the stages the pipeline takes from it: the other stages' registers are
  // their own programs'.
  const ProgramManager* manager = ctx->programManager;
  if (manager && !manager->currentProgram && manager->currentPipeline)
    target.stages = UniformStageFilter{manager->currentPipeline->stagePrograms, &program};
  return target;
}

bool writeReachesStage(const UniformStageEntry& stageEntry, const UniformStageFilter* stages) {
  return !stages || !stages->stagePrograms || (stageEntry.stage < kProgramStages && stages->stagePrograms[stageEntry.stage] == stages->program);
}

void clearUniformHandleState(UniformValueSlot& slot) {
  slot.handleState[0] = 0;
  slot.handleState[1] = 0;
  slot.handleWord = 0;
}

void writeUniformSlotDirect(GlContext* ctx, const UniformLocationEntry& entry, UniformValueSlot& slot,
                            uint32_t components, uint32_t& dirtyWord) {
  const UniformSlot* target = slot.stageSlot;
  if (!target || !target->present)
    return;
  const uint32_t n = std::min(components, 4u);
  switch (target->residence) {
  case kSlotInMemory:
    writeDataCopy(ctx, firstStageProgram(entry), target->destination, slot.value, n, n);
    return;
  case kSlotInBoth:
    writeDataCopy(ctx, firstStageProgram(entry), target->memoryDestinations[0], slot.value, n, n);
    return;
  default:
    break;
  }
  const ConstantRegisters registers = constantRegisters(ctx);
  uint32_t changed = 0;
  if (target->single)
    writeContiguousRegisters(registers, *target, slot.value, n, n, changed);
  else
    writeComponentRegisters(registers, *target, slot.value, entry.rows, changed);
  // The value slot's own mask: the binding recorded it with the slot.
  if (changed)
    dirtyWord |= slot.dirtyMask;
}

void writeDoubleUniformSlotDirect(GlContext* ctx, const UniformLocationEntry& entry, UniformValueSlot& slot,
                                  uint32_t doubles, uint32_t& dirtyWord) {
  const UniformSlot* target = slot.stageSlot;
  const uint32_t n = std::min(doubles, 2u);
  if (!target || !target->present || n == 0)
    return;
  switch (target->residence) {
  case kSlotInMemory:
    writeDataCopy(ctx, firstStageProgram(entry), target->destination, slot.value, 2 * n, 4);
    return;
  case kSlotInBoth:
    writeDataCopy(ctx, firstStageProgram(entry), target->memoryDestinations[0], slot.value, 2 * n, 4);
    return;
  default:
    break;
  }
  const ConstantRegisters registers = constantRegisters(ctx);
  uint32_t changed = 0;
  if (target->single)
    writeContiguousRegisters(registers, *target, slot.value, 2 * n, 4, changed);
  else
    writeDoubleComponentRegisters(registers, *target, slot.value, n, changed);
  if (changed)
    dirtyWord |= slot.dirtyMask;
}

void uploadUniformToStages(ProgramUniformStorage& store, GlContext* ctx, const UniformLocationEntry& entry,
                           uint32_t& dirtyWord, bool builtIn) {
  uploadUniformToBoundStages(store, ctx, entry, dirtyWord, builtIn, nullptr);
}

void uploadUniformToBoundStages(ProgramUniformStorage& store, GlContext* ctx, const UniformLocationEntry& entry,
                                uint32_t& dirtyWord, bool builtIn, const UniformStageFilter* stages) {
  const ProgramUniformStorage* builtIns = builtIn ? builtInUniformStorage(ctx) : nullptr;
  if (builtIn && !builtIns)
    return;
  const ConstantRegisters registers = constantRegisters(ctx);
  const uint32_t key = store.uniformIndexBase + entry.firstLocation;
  for (const UniformStageEntry& stageEntry : entry.stageEntries) {
    HardwareProgram* stage = stageEntry.program;
    if (!stage)
      return;
    if (!writeReachesStage(stageEntry, stages))
      continue;
    for (uint32_t c = 0; c < entry.columns; ++c) {
      UniformSlot* slot = stage->uniformForLocation(ctx, key, c + entry.columns * entry.arrayElement);
      if (!slot || !slot->present)
        continue;
      const UniformValueSlot* source = nullptr;
      if (builtIn) {
        const uint64_t index = uint64_t(entry.valueSlotIndex) + c;
        source = index < builtIns->valueSlots.size() ? &builtIns->valueSlots[size_t(index)] : nullptr;
      } else if (entry.valueSlots && c < std::max(entry.valueSlotCount, 1u)) {
        source = &entry.valueSlots[c];
      }
      if (!source)
        continue;
      uploadColumn(ctx, registers, stage, *slot, source->value, entry.rows, dirtyWord);
    }
  }
}

void uploadDoubleUniformToStages(ProgramUniformStorage& store, GlContext* ctx, const UniformLocationEntry& entry,
                                 uint32_t& dirtyWord) {
  uploadDoubleUniformToBoundStages(store, ctx, entry, dirtyWord, nullptr);
}

void uploadDoubleUniformToBoundStages(ProgramUniformStorage& store, GlContext* ctx, const UniformLocationEntry& entry,
                                      uint32_t& dirtyWord, const UniformStageFilter* stages) {
  if (!entry.valueSlots)
    return;
  const ConstantRegisters registers = constantRegisters(ctx);
  const uint32_t key = store.uniformIndexBase + entry.firstLocation;
  const uint32_t halves = 2 * entry.columns;
  for (const UniformStageEntry& stageEntry : entry.stageEntries) {
    HardwareProgram* stage = stageEntry.program;
    if (!stage)
      return;
    if (!writeReachesStage(stageEntry, stages))
      continue;
    for (uint32_t h = 0; h < halves && h < entry.valueSlotCount; ++h) {
      const uint32_t doubles = doublesInHalf(entry.rows, h % 2);
      if (doubles == 0)
        continue;
      UniformSlot* slot = stage->uniformForLocation(ctx, key, halves * entry.arrayElement + h);
      if (slot && slot->present)
        uploadDoubleHalf(ctx, registers, stage, *slot, entry.valueSlots[h], doubles, dirtyWord);
    }
  }
}

void uploadUniformElement(ProgramUniformStorage& store, GlContext* ctx, const UniformLocationEntry& entry,
                          uint32_t element, uint32_t components, uint32_t& dirtyWord,
                          const UniformStageFilter* stages) {
  if (!entry.valueSlots || holdsUnit(entry.valueSlots[0]))
    return;
  // Element 0 is the addressed entry itself; the others are looked up.
  const UniformLocationEntry* target =
      element == 0 ? &entry : entryOf(store, entry.firstLocation + entry.arrayElement + element);
  if (!target || !target->valueSlots)
    return;
  const bool isDouble = entry.valueSlots[0].kind == UniformValueKind::Double;
  if (!target->singleSlot) {
    if (isDouble)
      uploadDoubleUniformToBoundStages(store, ctx, *target, dirtyWord, stages);
    else
      uploadUniformToBoundStages(store, ctx, *target, dirtyWord, false, stages);
    return;
  }
  if (!writeReachesStage(target->stageEntries[0], stages))
    return;
  if (!isDouble) {
    writeUniformSlotDirect(ctx, *target, target->valueSlots[0], components, dirtyWord);
    return;
  }
  writeDoubleUniformSlotDirect(ctx, *target, target->valueSlots[0], doublesInHalf(components, 0), dirtyWord);
  if (components > 2 && target->valueSlotCount > 1)
    writeDoubleUniformSlotDirect(ctx, *target, target->valueSlots[1], doublesInHalf(components, 1), dirtyWord);
}

void propagateSamplerUnits(GlContext* ctx, const ProgramObject& program, const UniformLocationEntry& entry) {
  const ProgramUniformStorage& store = *program.uniformStorage;
  bool changed = false;
  for (uint32_t i = entry.arrayElement; i < entry.arraySize; ++i) {
    const uint32_t location = entry.firstLocation + i;
    const UniformLocationEntry* element = entryOf(store, location);
    if (!element || !element->valueSlots)
      continue;
    const uint32_t unit = element->valueSlots[0].value[0];
    const uint32_t stages = std::min<uint32_t>(element->stageEntryCount, kUniformStageCount);
    for (uint32_t s = 0; s < stages; ++s) {
      HardwareProgram* stage = element->stageEntries[s].program;
      StageSamplerEntry* sampler = stage ? stage->samplers.entry(location) : nullptr;
      if (!sampler || (sampler->unit == unit && sampler->previousUnit == unit))
        continue;
      sampler->unit = sampler->previousUnit = unit;
      changed = true;
    }
  }
  if (!changed || ctx->uniformProgram != &program)
    return;
  ctx->flags |= kSamplerUnitsChangedFlags;
  // Samplers of different types may now share a unit: the program in use
  // is validated again.
  currentProgramForCall(ctx->programManager, 1);
}

bool uniformValuesUnchanged(const ProgramUniformStorage& store, uint32_t location, const uint32_t* values,
                            uint32_t count, uint32_t components) {
  const UniformLocationEntry* entry = entryOf(store, location);
  if (!entry || !entry->valueSlots)
    return count == 0;
  for (uint32_t i = 0; i < count; ++i)
    if (std::memcmp(entry->valueSlots[i].value, values + uint64_t(i) * components, sizeof(uint32_t) * components) !=
        0)
      return false;
  return true;
}

//===----------------------------------------------------------------------===//
// Slot binding
//===----------------------------------------------------------------------===//

void uploadAllUniforms(ProgramUniformStorage& store, GlContext* ctx, HardwareProgram* const* stages) {
  for (std::unique_ptr<UniformLocationEntry>& entry : store.locations)
    if (entry)
      bindUniformEntryToStages(store, ctx, *entry, stages);
}

void bindUniformEntryToStages(ProgramUniformStorage& store, GlContext* ctx, UniformLocationEntry& entry,
                              HardwareProgram* const* stages) {
  for (UniformStageEntry& stageEntry : entry.stageEntries)
    stageEntry = UniformStageEntry();
  const bool isDouble = entry.baseType == GL_DOUBLE;
  uint32_t n = entry.rowMajor ? entry.rows : entry.columns;
  uint32_t base = n * entry.arrayElement;
  if (isDouble) {
    n *= 2;
    base *= 2;
  }
  entry.valueSlots = entry.valueSlotIndex < store.valueSlots.size() ? &store.valueSlots[entry.valueSlotIndex] : nullptr;
  entry.shortcutSetters = shortcutSettersOf(entry);
  if (!entry.valueSlots)
    return;
  // Never past the slots the entry owns.
  n = std::min(n, std::max(entry.valueSlotCount, 1u));
  const uint32_t key = store.uniformIndexBase + entry.firstLocation;
  bool single = true;
  for (uint32_t i = 0; i < n; ++i) {
    UniformValueSlot& valueSlot = entry.valueSlots[i];
    valueSlot.stageSlot = nullptr;
    valueSlot.dirtyMask = 0;
    uint32_t found = 0;
    for (uint32_t j = 0; j < kUniformStageCount; ++j) {
      HardwareProgram* stage = stages[j];
      UniformSlot* slot = stage ? stage->uniformForLocation(ctx, key, base + i) : nullptr;
      if (!slot)
        continue;
      slot->sourceValue = &valueSlot;
      // Constant gathering may move the slot into registers or drop it;
      // the value slot records what it ends as.
      if (!holdsUnit(valueSlot))
        stage->fitUniformSlot(ctx, stage->cache(), *slot, 1);
      entry.stageEntries[found].stage = uint8_t(j);
      entry.stageEntries[found].program = stage;
      ++found;
      valueSlot.stageSlot = slot;
      valueSlot.dirtyMask = slot->dirtyMask;
      if (slot->residence == kSlotInBoth)
        single = false;
    }
    if (found > 1)
      single = false;
  }
  if (holdsUnit(entry.valueSlots[0]))
    return;
  entry.singleSlot = single ? 1 : 0;
}

void clearUnsetUniformValues(ProgramUniformStorage& store) {
  for (std::unique_ptr<UniformLocationEntry>& entry : store.locations) {
    if (!entry || entry->setState != UniformSetState::NeverSet)
      continue;
    for (uint32_t c = 0; c < entry->columns; ++c) {
      const uint64_t index = uint64_t(entry->valueSlotIndex) + c;
      if (index < store.valueSlots.size())
        std::memset(store.valueSlots[size_t(index)].value, 0, sizeof store.valueSlots[0].value);
    }
    entry->setState = UniformSetState::Initialised;
  }
}

void bindBuiltInUniformsToProgram(ProgramUniformStorage& builtIns, GlContext* ctx, const ProgramObject& program) {
  if (!program.uniformStorage)
    return;
  for (uint32_t k : program.uniformStorage->builtInUniformIds) {
    const UniformLocationEntry* head = entryOf(builtIns, k);
    if (!head)
      continue;
    for (uint32_t i = 0; i < head->arraySize; ++i) {
      UniformLocationEntry* entry = entryOf(builtIns, k + i);
      if (!entry)
        continue;
      for (UniformStageEntry& stageEntry : entry->stageEntries)
        stageEntry = UniformStageEntry();
      const uint32_t key = builtIns.uniformIndexBase + entry->firstLocation;
      bool single = true;
      for (uint32_t c = 0; c < entry->columns; ++c) {
        uint32_t found = 0;
        for (uint32_t j = 0; j < kProgramStages; ++j) {
          HardwareProgram* stage = program.stages[j];
          UniformSlot* slot = stage ? stage->uniformForLocation(ctx, key, entry->columns * entry->arrayElement + c)
                                    : nullptr;
          if (!slot)
            continue;
          entry->stageEntries[found].stage = uint8_t(j);
          entry->stageEntries[found].program = stage;
          ++found;
          const uint64_t index = uint64_t(entry->valueSlotIndex) + c;
          if (index < builtIns.valueSlots.size()) {
            builtIns.valueSlots[size_t(index)].stageSlot = slot;
            builtIns.valueSlots[size_t(index)].dirtyMask = slot->dirtyMask;
          }
          if (slot->residence == kSlotInBoth)
            single = false;
        }
        if (found != 1)
          single = false;
      }
      entry->singleSlot = single ? 1 : 0;
    }
  }
}

} // namespace qa
