//===- core/glsl_fe/link/SlotLayout.h - Shared parts of slot records -----===//
//
// The two parts of a slot record that its copies share rather than copy.
//
// A SlotLayout is the placement form of a register: its layout kind and the
// words that kind carries after the kind and the reference count. Inputs
// and outputs carry their IR usage, vector size and component mask;
// uniforms a sampler-style layout with per-element lists (texture units,
// driver-internal uniform locations and ids). A DoubleComponentMap belongs
// to the record of a register kept in 32-bit double halves.
//
// Both are reference counted: the allocator's record holds one reference
// and every copy handed to the IR generator another; the last release
// frees the object and everything it owns. Every allocation is
// non-throwing: a maker answers null when memory runs out.
//
//===----------------------------------------------------------------------===//
#ifndef QA_CORE_GLSL_FE_LINK_SLOTLAYOUT_H
#define QA_CORE_GLSL_FE_LINK_SLOTLAYOUT_H

#include <cstdint>
#include <initializer_list>
#include <map>
#include <vector>

namespace qa {

class StageRegisterAllocator;
struct RegisterSlotRecord;

/// The sampler-style words of the uniform layouts (kinds 2 to 4).
struct SamplerLayoutWords {
  /// The dimension class of a layout not given one yet.
  static constexpr int32_t kUnsetDimensionClass = 999;
  /// The identity component order, one nibble per component.
  static constexpr uint32_t kIdentityComponentOrder = 0x3210;

  uint16_t baseTypeCode = 0;
  uint8_t hasUnits = 0;
  uint8_t hasDriverUniforms = 0;
  /// Set when a texture gather reads the sampler.
  uint8_t gatherUsage = 0;
  /// The sampler's dimension class; -1 for none.
  int32_t dimensionClass = kUnsetDimensionClass;
  uint32_t elementCount = 0;
  uint32_t locationListLength = 0;
  /// Major dimension times element count.
  uint32_t perElementWord = 0;
  uint32_t componentOrder = kIdentityComponentOrder;
  /// Two location lists of locationListLength entries, zeroed.
  uint32_t *locations = nullptr;
  uint32_t *secondLocations = nullptr;
  /// The texture unit of each element; -1 until given.
  int32_t *units = nullptr;
  /// Per element: the locations and the ids of its driver-internal
  /// uniforms. A driver uniform's location is its driver-uniform id (300 +
  /// unit for the rectangle factors, 1836 + unit for the buffer size), its
  /// id the register id of the uniform.
  std::vector<uint32_t> *driverUniformLocations = nullptr;
  std::vector<uint32_t> *driverUniformIds = nullptr;
};

class SlotLayout {
public:
  /// The most words a kind without the sampler-style form carries.
  static constexpr uint32_t kMaxWords = 5;

  /// A layout of \p kind (0, 1 or 5 to 11) with \p words, which must be
  /// as many as the kind carries; null when memory runs out or the count
  /// does not fit the kind.
  static SlotLayout *create(uint8_t kind, std::initializer_list<uint32_t> words);
  /// A sampler-style layout of \p kind (2 to 4) for \p elements elements,
  /// its units all -1 and its lists empty; null when memory runs out.
  static SlotLayout *createSampler(uint8_t kind, int16_t baseTypeCode, bool hasUnits, bool hasDriverUniforms,
                                   uint32_t elements, uint32_t perElementWord);
  /// The words kind \p kind carries after the two heads; 0 for the
  /// sampler-style kinds and for kinds above 11.
  static uint32_t wordCount(uint8_t kind);

  SlotLayout(const SlotLayout &) = delete;
  SlotLayout &operator=(const SlotLayout &) = delete;

  void retain() { ++references; }
  /// Drops one reference of \p layout and nulls it; the last frees the
  /// layout and its arrays. Null does nothing.
  static void release(SlotLayout *&layout);

  uint32_t kind() const { return layoutKind; }
  uint32_t referenceCount() const { return references; }
  uint32_t word(uint32_t i) const { return i < kMaxWords ? words[i] : 0; }
  /// The sampler-style words; null for the other kinds.
  SamplerLayoutWords *sampler() const { return samplerWords; }

private:
  explicit SlotLayout(uint8_t kind) : layoutKind(kind) {}
  ~SlotLayout();

  uint32_t layoutKind;
  uint32_t references = 1;
  uint32_t words[kMaxWords] = {};
  SamplerLayoutWords *samplerWords = nullptr;
};

/// The component map of a register kept in 32-bit double halves: an
/// ordered map from a component of the register to the half that holds
/// it, made empty with the register's slot record.
class DoubleComponentMap {
public:
  /// A map with one reference for \p owner of \p allocator; null when
  /// memory runs out.
  static DoubleComponentMap *create(StageRegisterAllocator &allocator, const RegisterSlotRecord &owner);
  DoubleComponentMap(const DoubleComponentMap &) = delete;
  DoubleComponentMap &operator=(const DoubleComponentMap &) = delete;
  virtual ~DoubleComponentMap() = default;

  void retain() { ++references; }
  /// Drops one reference of \p map and nulls it; the last frees the map.
  static void release(DoubleComponentMap *&map);

  uint32_t referenceCount() const { return references; }
  StageRegisterAllocator &allocator() const { return owningAllocator; }
  /// The allocator's record the map was made for.
  const RegisterSlotRecord &owner() const { return owningRecord; }

  std::map<uint32_t, uint32_t> components;

private:
  DoubleComponentMap(StageRegisterAllocator &allocator, const RegisterSlotRecord &owner)
      : owningAllocator(allocator), owningRecord(owner) {}

  StageRegisterAllocator &owningAllocator;
  const RegisterSlotRecord &owningRecord;
  uint32_t references = 1;
};

} // namespace qa

#endif // QA_CORE_GLSL_FE_LINK_SLOTLAYOUT_H
