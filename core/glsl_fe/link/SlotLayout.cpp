//===- core/glsl_fe/link/SlotLayout.cpp - Shared parts of slot records ---===//
//
// The layouts and double-half maps of SlotLayout.h.
//
//===----------------------------------------------------------------------===//
#include "core/glsl_fe/link/SlotLayout.h"

#include <new>

namespace qa {

namespace {

/// The words each layout kind carries after its two heads; the
/// sampler-style kinds 2 to 4 carry theirs in SamplerLayoutWords.
constexpr uint8_t kLayoutWords[] = {
    0, // 0 plain temporary
    2, // 1 indexable temporary: 0, component count
    0, // 2 constant-buffer uniform
    0, // 3 sampler or register uniform
    0, // 4 image or atomic counter
    0, // 5 buffer variable
    5, // 6 inputs: 0, IR usage, components, first slot, component mask
    3, // 7 outputs: IR usage, vector size, component mask
    4, // 8 indexed fragment output: 0, elements, IR usage, component mask
    0, // 9 shared variable
    3, // 10 stencil-reference output, as 7
    0, // 11 fragment intermediate
};

bool isSamplerStyle(uint8_t kind) { return kind >= 2 && kind <= 4; }

} // namespace

uint32_t SlotLayout::wordCount(uint8_t kind) { return kind < sizeof(kLayoutWords) ? kLayoutWords[kind] : 0; }

SlotLayout *SlotLayout::create(uint8_t kind, std::initializer_list<uint32_t> values) {
  if (kind >= sizeof(kLayoutWords) || isSamplerStyle(kind) || values.size() != kLayoutWords[kind])
    return nullptr;
  auto *layout = new (std::nothrow) SlotLayout(kind);
  if (!layout)
    return nullptr;
  uint32_t i = 0;
  for (uint32_t value : values)
    layout->words[i++] = value;
  return layout;
}

SlotLayout *SlotLayout::createSampler(uint8_t kind, int16_t baseTypeCode, bool hasUnits, bool hasDriverUniforms,
                                      uint32_t elements, uint32_t perElementWord) {
  if (!isSamplerStyle(kind))
    return nullptr;
  auto *layout = new (std::nothrow) SlotLayout(kind);
  if (!layout)
    return nullptr;
  auto *words = new (std::nothrow) SamplerLayoutWords;
  layout->samplerWords = words;
  if (!words) {
    release(layout);
    return nullptr;
  }
  words->baseTypeCode = uint16_t(baseTypeCode);
  words->hasUnits = hasUnits;
  words->hasDriverUniforms = hasDriverUniforms;
  words->elementCount = elements;
  words->locationListLength = elements;
  words->perElementWord = perElementWord;
  words->locations = new (std::nothrow) uint32_t[elements]();
  words->secondLocations = words->locations ? new (std::nothrow) uint32_t[elements]() : nullptr;
  words->units = words->secondLocations ? new (std::nothrow) int32_t[elements] : nullptr;
  words->driverUniformLocations = words->units ? new (std::nothrow) std::vector<uint32_t>[elements] : nullptr;
  words->driverUniformIds =
      words->driverUniformLocations ? new (std::nothrow) std::vector<uint32_t>[elements] : nullptr;
  if (!words->driverUniformIds) {
    release(layout);
    return nullptr;
  }
  for (uint32_t e = 0; e < elements; ++e)
    words->units[e] = -1;
  return layout;
}

SlotLayout::~SlotLayout() {
  if (!samplerWords)
    return;
  delete[] samplerWords->locations;
  delete[] samplerWords->secondLocations;
  delete[] samplerWords->units;
  delete[] samplerWords->driverUniformLocations;
  delete[] samplerWords->driverUniformIds;
  delete samplerWords;
}

void SlotLayout::release(SlotLayout *&layout) {
  if (layout && --layout->references == 0)
    delete layout;
  layout = nullptr;
}

DoubleComponentMap *DoubleComponentMap::create(StageRegisterAllocator &allocator, const RegisterSlotRecord &owner) {
  return new (std::nothrow) DoubleComponentMap(allocator, owner);
}

void DoubleComponentMap::release(DoubleComponentMap *&map) {
  if (map && --map->references == 0)
    delete map;
  map = nullptr;
}

} // namespace qa
