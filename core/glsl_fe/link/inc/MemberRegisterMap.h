//===- core/glsl_fe/link/inc/MemberRegisterMap.h - Member register maps --===//
//
// A structure or interface-block variable owns one register id and one per
// member. A MemberRegisterMap gives, for such an aggregate id, the register
// ids, types and names of its members, kept contiguous per aggregate. Two
// process-wide maps exist, one for structures and one for blocks: the
// allocation pass creates and fills them, the varying remap rewrites member
// ids in them, and IR generation reads them; they live for one stage's
// link passes. They rely on the process-wide shader mutex: two links never
// run at once.
//
//===----------------------------------------------------------------------===//
#ifndef QA_CORE_GLSL_FE_LINK_INC_MEMBERREGISTERMAP_H
#define QA_CORE_GLSL_FE_LINK_INC_MEMBERREGISTERMAP_H

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace qa {

class GlslType;

/// One member's register.
struct MemberEntry {
  /// 0 until set.
  uint32_t registerId = 0;
  const GlslType *type = nullptr;
  std::string name;
};

class MemberRegisterMap {
public:
  /// Reserves \p count entries for \p aggregateId. An id already present
  /// keeps its first reservation; the new entries are still appended.
  void addAggregate(uint32_t aggregateId, uint32_t count);
  /// Writes entry \p index of \p aggregateId. The caller writes only
  /// indexes below the reserved count; an id never added is ignored.
  void setMember(uint32_t aggregateId, uint32_t index, uint32_t registerId, const GlslType *type,
                 const std::string &name);
  /// The reserved count of \p aggregateId; 0 for an id never added.
  uint32_t getMemberCount(uint32_t aggregateId) const;
  /// Entry start + \p index, clamped to the last entry of the whole map;
  /// null for an id never added or a map without entries.
  MemberEntry *getMember(uint32_t aggregateId, uint32_t index);
  /// Entry start + \p member + \p element x count, clamped the same way.
  MemberEntry *getArrayMember(uint32_t aggregateId, uint32_t member, uint32_t element);
  bool contains(uint32_t aggregateId) const { return ranges.count(aggregateId) != 0; }
  /// Removes every aggregate and entry.
  void clear();

  uint32_t entryCount() const { return total; }

private:
  struct Range {
    uint32_t start;
    uint32_t count;
  };

  const Range *findRange(uint32_t aggregateId) const;
  MemberEntry *entryAt(uint32_t linearIndex);

  std::map<uint32_t, Range> ranges;
  std::vector<MemberEntry> entries;
  uint32_t total = 0;
};

/// The structure member map; created empty when there is none. Null when
/// it cannot be created.
MemberRegisterMap *getStructMemberMap();
/// The interface-block member map, as getStructMemberMap.
MemberRegisterMap *getBlockMemberMap();
/// Destroys both maps; the next get creates an empty one.
void destroyMemberRegisterMaps();

/// A record kept by register-range id. Nothing ever files one, so the
/// lookup answers null for every id; IR generation takes its null branch.
struct RegisterRangeEntry;
const RegisterRangeEntry *findRangeEntryForId(uint32_t id);

} // namespace qa

#endif // QA_CORE_GLSL_FE_LINK_INC_MEMBERREGISTERMAP_H
