//===- core/glsl_fe/program_metadata/UniformList.h - Stage uniforms -------===//
//
// Each stage's ShaderUniformList tells the draw path and the hardware
// program, for every uniform location id the stage uses, which physical
// constant locations the back end sees for it; its SamplerMap gives, for
// each sampler location, the sampler's unit, value, type and the ids of
// uniforms correlated with it. The code generator builds both from the
// stage's linked uniform records right after generation; the linker then
// moves the entries to the program's final indices.
//
// Location ids below BuiltInUniformLocationBase (2029) index the user list,
// ids from 2029 the built-in list at id - 2029; sampler ids index the
// sampler map from 2029 as well.
//
// The lists own their entries (null slots allowed). The serialised forms
// come from program binaries and the link cache and are read as untrusted
// input: every count is checked against the bytes left before anything is
// sized by it.
//
//===----------------------------------------------------------------------===//
#ifndef QA_CORE_GLSL_FE_PROGRAM_METADATA_UNIFORMLIST_H
#define QA_CORE_GLSL_FE_PROGRAM_METADATA_UNIFORMLIST_H

#include "core/glsl_fe/base/PoolContainers.h"

#include <cstdint>
#include <map>
#include <vector>

namespace qa {

class BinaryReadStream;
class BinaryWriteStream;

constexpr uint32_t BuiltInUniformLocationBase = 2029;

/// The register record of a linked uniform, as far as the lists read it.
struct UniformRegisterRecord {
  /// 2 selects the first running counter.
  uint8_t kind = 0;
  uint32_t elementCount = 0;
  uint32_t slotsPerEntry = 0;
  std::vector<uint32_t> locationIds;
  uint8_t unit = 0;
  /// Per element.
  std::vector<uint32_t> elementValues;
  uint32_t typeValue = 0;
  /// Per element, when the record carries correlated uniform ids.
  std::vector<std::vector<uint32_t>> correlatedIds;
};

/// One entry of the register manager's list of linked uniforms.
struct LinkedUniform {
  /// 4 sampler; 6 and 7 legacy kinds; the lists skip other kinds.
  uint8_t kind = 0;
  uint8_t flag = 0;
  const UniformRegisterRecord *record = nullptr;
};

namespace UniformKind {
constexpr uint8_t Sampler = 4;
constexpr uint8_t LegacySix = 6;
constexpr uint8_t LegacySeven = 7;
} // namespace UniformKind

/// One entry of a UniformLocationRemap.
struct UniformLocationMove {
  uint32_t from = 0;
  uint32_t to = 0;
};

/// The program uniform store's map from a uniform's index in a stage to its
/// final index: entries ascending by `from`, each `from` once. It lives in
/// the pool its owner binds and never throws: an entry that cannot be had
/// leaves the map as it was and answers false.
class UniformLocationRemap {
public:
  void bindAllocator(PoolAllocator *pool) { mEntries.bindAllocator(pool); }
  /// Enters (from, to), replacing the target \p from had.
  bool assign(uint32_t from, uint32_t to);
  /// Enters (from, to) unless \p from is present (its target stays).
  bool insert(uint32_t from, uint32_t to);
  /// The entry of \p from, null when absent.
  const UniformLocationMove *find(uint32_t from) const;
  /// The entry with the greatest `from` not above \p index, null when none.
  const UniformLocationMove *floor(uint32_t index) const;
  void clear() { mEntries.clear(); }

  uint32_t size() const { return mEntries.size(); }
  bool empty() const { return mEntries.empty(); }
  const UniformLocationMove *begin() const { return mEntries.begin(); }
  const UniformLocationMove *end() const { return mEntries.end(); }

private:
  /// The position of the first entry whose `from` is not below \p from.
  uint32_t lowerBound(uint32_t from) const;

  PoolVector<UniformLocationMove> mEntries;
};

struct PhysicalLocation {
  /// 1 for a kind-2 register record, else 0.
  uint32_t kind = 0;
  uint32_t runningIndex = 0;
};

struct ShaderUniformEntry {
  void write(BinaryWriteStream &stream) const;
  void read(BinaryReadStream &stream);

  std::vector<PhysicalLocation> physicalLocations;
  uint32_t slotsPerEntry = 0;
  /// 0 in a record's first entry, slotsPerEntry in each later one.
  uint32_t continuationSlots = 0;
  uint8_t isSampler = 0;
};

class ShaderUniformList {
public:
  ShaderUniformList() = default;
  ~ShaderUniformList();
  ShaderUniformList(const ShaderUniformList &) = delete;
  ShaderUniformList &operator=(const ShaderUniformList &) = delete;

  ShaderUniformEntry *getUserUniform(uint32_t i) const { return i < mUserUniforms.size() ? mUserUniforms[i] : nullptr; }
  ShaderUniformEntry *getBuiltInUniform(uint32_t i) const {
    return i < mBuiltInUniforms.size() ? mBuiltInUniforms[i] : nullptr;
  }
  uint32_t getUserUniformCount() const { return uint32_t(mUserUniforms.size()); }
  uint32_t getBuiltInUniformCount() const { return uint32_t(mBuiltInUniforms.size()); }

  /// Stores \p entry (owned from now on) for location id \p id, growing the
  /// list it selects with nulls; the entry it replaces is freed.
  void store(uint32_t id, ShaderUniformEntry *entry);
  /// Moves each user entry from its old index to its new one, in key order.
  void remapUserUniforms(const UniformLocationRemap &remap);

  void write(BinaryWriteStream &stream) const;
  /// Frees the entries held, then reads both lists.
  void readEntries(BinaryReadStream &stream);

  std::vector<ShaderUniformEntry *> mUserUniforms;
  std::vector<ShaderUniformEntry *> mBuiltInUniforms;
};

class SamplerMap {
public:
  struct Entry {
    void write(BinaryWriteStream &stream) const;
    /// Reads into an entry made by the caller; false on a stream error.
    bool read(BinaryReadStream &stream);

    /// 16 and 50 (carried unchanged), the unit, bit 0 of byte 3: the entry
    /// has correlated ids.
    uint8_t bytes[4] = {16, 50, 0, 0};
    uint32_t value = 0;
    uint32_t type = 0;
    std::vector<uint32_t> correlatedUniformIds;
  };

  SamplerMap() = default;
  ~SamplerMap() { freeEntries(); }
  SamplerMap(const SamplerMap &) = delete;
  SamplerMap &operator=(const SamplerMap &) = delete;

  uint32_t getCount() const { return uint32_t(entries.size()); }
  /// Replaces the entries by \p slots (owned from now on) up to the last
  /// non-null one.
  void adopt(std::vector<Entry *> &slots);
  void freeEntries();

  void write(BinaryWriteStream &stream) const;
  /// Frees the entries, then reads; on a stream error the entries read so
  /// far stay and the stream holds the error.
  void read(BinaryReadStream &stream);

  uint32_t base = BuiltInUniformLocationBase;
  std::vector<Entry *> entries;
};

} // namespace qa

#endif // QA_CORE_GLSL_FE_PROGRAM_METADATA_UNIFORMLIST_H
