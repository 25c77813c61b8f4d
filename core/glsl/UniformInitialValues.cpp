// The initial-value appliers: each writes one initializer run of a uniform
// into the value slots of the element and column its first component falls
// in, converted to the slot's kind. A run is at most four components, and
// nothing is written past the target entry's own slots.
#include "core/glsl/ProgramUniformStorage.h"

#include "core/context/BitCast.h"

#include <algorithm>
#include <cstring>

namespace qa {
namespace {

constexpr uint32_t kGlDouble = 0x140A;
constexpr uint32_t kMaxRunComponents = 4;

template <class T> T readValue(const uint8_t *values, uint32_t i) {
  T value;
  std::memcpy(&value, values + i * sizeof(T), sizeof(T));
  return value;
}

template <class T> uint32_t bitsOf(T value) { return bitCast<uint32_t>(value); }

/// A run of 32-bit values: each value's bits and its truth.
struct WordRun {
  uint32_t words[kMaxRunComponents] = {};
  bool truths[kMaxRunComponents] = {};
  uint32_t count = 0;
};

template <class T, class IsTrue> WordRun decodeWordRun(const uint8_t *values, uint32_t count, IsTrue isTrue) {
  WordRun run;
  run.count = std::min(count, kMaxRunComponents);
  for (uint32_t i = 0; i < run.count; ++i) {
    T value = readValue<T>(values, i);
    run.words[i] = bitsOf(value);
    run.truths[i] = isTrue(value);
  }
  return run;
}

void writeComponent(UniformValueSlot &slot, uint32_t component, uint32_t word) {
  slot.value[component] = word;
  slot.initialValue[component] = word;
}

void writeDoubleComponent(UniformValueSlot &slot, uint32_t d, double value) {
  std::memcpy(&slot.value[2 * d], &value, sizeof value);
  std::memcpy(&slot.initialValue[2 * d], &value, sizeof value);
}

} // namespace

struct ProgramUniformStorage::Target {
  UniformLocationEntry *entry = nullptr;
  /// Index in the value array of the slot the run starts in.
  uint32_t slot = 0;
  /// One past the entry's last slot.
  uint32_t slotEnd = 0;
  /// Component of the slot the run starts at.
  uint32_t component = 0;
};

bool ProgramUniformStorage::findInitialTarget(uint32_t key, uint32_t firstComponent, Target &target) {
  if (key < uniformIndexBase)
    return false;
  const uint32_t head = key - uniformIndexBase;
  const UniformLocationEntry *first = entryAt(head);
  if (!first)
    return false;
  const uint32_t perElement = first->rows * first->columns;
  if (perElement == 0)
    return false;
  const uint32_t element = firstComponent / perElement;
  // Past the last element the next location belongs to another uniform.
  if (element >= first->arraySize || uint64_t(head) + element > UINT32_MAX)
    return false;
  UniformLocationEntry *entry = entryAt(head + element);
  if (!entry || entry->firstLocation != first->firstLocation)
    return false;
  const uint32_t c = firstComponent - element * perElement;
  uint32_t offset = 0;
  uint32_t component = c;
  if (entry->columns >= 2 && entry->rows != 0) {
    const uint32_t column = c / entry->rows;
    const uint32_t row = c % entry->rows;
    if (entry->baseType == kGlDouble) {
      offset = 2 * column + (row > 1 ? 1 : 0);
      component = row < 2 ? row : row - 2;
    } else {
      offset = column;
      component = row;
    }
  }
  if (offset >= entry->valueSlotCount)
    return false;
  const uint64_t slotEnd = uint64_t(entry->valueSlotIndex) + entry->valueSlotCount;
  if (slotEnd > valueSlots.size())
    return false;
  if (entry->setState == UniformSetState::SetByApplication)
    return false;
  target.entry = entry;
  target.slot = entry->valueSlotIndex + offset;
  target.slotEnd = uint32_t(slotEnd);
  target.component = component;
  return true;
}

void ProgramUniformStorage::writeWords(const Target &target, const uint32_t *words, uint32_t count) {
  UniformValueSlot &slot = valueSlots[target.slot];
  for (uint32_t i = 0; i < count && target.component + i < 4; ++i)
    writeComponent(slot, target.component + i, words[i]);
}

void ProgramUniformStorage::writeBooleans(const Target &target, const bool *truths, uint32_t count) {
  UniformValueSlot &slot = valueSlots[target.slot];
  for (uint32_t i = 0; i < count && target.component + i < 4; ++i)
    writeComponent(slot, target.component + i, truths[i] ? kBooleanTrue : 0u);
}

// The three 32-bit variants: booleans by the variant's truth rule, double
// slots left alone, every other kind the value's own bits.
void ProgramUniformStorage::applyWordRun(uint32_t key, uint32_t firstComponent, const uint32_t *words,
                                         const bool *truths, uint32_t count) {
  Target target;
  if (!findInitialTarget(key, firstComponent, target))
    return;
  const uint8_t kind = valueSlots[target.slot].kind;
  if (kind == UniformValueKind::Boolean)
    writeBooleans(target, truths, count);
  else if (kind != UniformValueKind::Double)
    writeWords(target, words, count);
  target.entry->setState = UniformSetState::Initialised;
}

void ProgramUniformStorage::applyInitialFloats(uint32_t key, const uint8_t *values, uint32_t count,
                                               uint32_t firstComponent) {
  WordRun run = decodeWordRun<float>(values, count, [](float value) { return value > 0.0f; });
  applyWordRun(key, firstComponent, run.words, run.truths, run.count);
}

void ProgramUniformStorage::applyInitialInts(uint32_t key, const uint8_t *values, uint32_t count,
                                             uint32_t firstComponent) {
  WordRun run = decodeWordRun<int32_t>(values, count, [](int32_t value) { return value > 0; });
  applyWordRun(key, firstComponent, run.words, run.truths, run.count);
}

void ProgramUniformStorage::applyInitialUints(uint32_t key, const uint8_t *values, uint32_t count,
                                              uint32_t firstComponent) {
  WordRun run = decodeWordRun<uint32_t>(values, count, [](uint32_t value) { return value != 0; });
  applyWordRun(key, firstComponent, run.words, run.truths, run.count);
}

void ProgramUniformStorage::applyInitialBools(uint32_t key, const uint8_t *values, uint32_t count,
                                              uint32_t firstComponent) {
  Target target;
  if (!findInitialTarget(key, firstComponent, target))
    return;
  count = std::min(count, kMaxRunComponents);
  bool truths[kMaxRunComponents];
  for (uint32_t i = 0; i < count; ++i)
    truths[i] = values[i] != 0;
  // A boolean run fits only a boolean slot.
  if (valueSlots[target.slot].kind == UniformValueKind::Boolean)
    writeBooleans(target, truths, count);
  target.entry->setState = UniformSetState::Initialised;
}

void ProgramUniformStorage::applyInitialDoubles(uint32_t key, const uint8_t *values, uint32_t count,
                                                uint32_t firstComponent) {
  Target target;
  if (!findInitialTarget(key, firstComponent, target))
    return;
  count = std::min(count, kMaxRunComponents);
  const uint8_t kind = valueSlots[target.slot].kind;
  if (kind == UniformValueKind::Boolean) {
    bool truths[kMaxRunComponents];
    for (uint32_t i = 0; i < count; ++i)
      truths[i] = readValue<double>(values, i) > 0.0;
    writeBooleans(target, truths, count);
  } else if (kind == UniformValueKind::Double) {
    // Double components 0 and 1 are this slot's, 2 and 3 the next slot's;
    // a run writes at most two.
    for (uint32_t i = 0; i < std::min(count, 2u); ++i) {
      const uint32_t d = target.component + i;
      const uint32_t slot = target.slot + d / 2;
      if (d >= 4 || slot >= target.slotEnd)
        break;
      writeDoubleComponent(valueSlots[slot], d % 2, readValue<double>(values, i));
    }
  }
  target.entry->setState = UniformSetState::Initialised;
}

} // namespace qa
