//===- core/glsl_fe/link/MemberRegisterMap.cpp - Member register maps ----===//
#include "core/glsl_fe/link/inc/MemberRegisterMap.h"

#include <algorithm>
#include <iterator>
#include <map>
#include <new>

namespace qa {

namespace {

MemberRegisterMap *structMemberMap = nullptr;
MemberRegisterMap *blockMemberMap = nullptr;

// Takes the pointer by reference so that the new map is stored in the global. If allocation fails
// it returns null, and the next call tries again.
MemberRegisterMap *getOrCreate(MemberRegisterMap *&map) {
  if (!map)
    map = new (std::nothrow) MemberRegisterMap;
  return map;
}

/// No code files range entries; the multimap stays empty.
std::multimap<uint32_t, const RegisterRangeEntry *> &rangeEntries() {
  static std::multimap<uint32_t, const RegisterRangeEntry *> entries;
  return entries;
}

} // namespace

// Appends the aggregate's slots to one flat list shared by all aggregates. Counts of 3 and then 2
// give the ranges 0 to 2 and 3 to 4, with total 5. The total must stay equal to the list's size,
// as it supplies the next start.
void MemberRegisterMap::addAggregate(uint32_t aggregateId, uint32_t count) {
  ranges.emplace(aggregateId, Range{total, count});
  entries.resize(entries.size() + count);
  total += count;
}

const MemberRegisterMap::Range *MemberRegisterMap::findRange(uint32_t aggregateId) const {
  auto found = ranges.lower_bound(aggregateId);
  return found != ranges.end() && found->first == aggregateId ? &found->second : nullptr;
}

// An index past the end is clamped, not refused: with 5 entries, index 9 yields entry 4. Null
// means that there are no entries at all.
MemberEntry *MemberRegisterMap::entryAt(uint32_t linearIndex) {
  if (entries.empty())
    return nullptr;
  return &entries[std::min<size_t>(linearIndex, entries.size() - 1)];
}

// Needs an earlier addAggregate for the id, otherwise the call does nothing. The index must be
// below that aggregate's count, since the bound tested is the end of the whole list.
void MemberRegisterMap::setMember(uint32_t aggregateId, uint32_t index, uint32_t registerId, const GlslType *type,
                                  const std::string &name) {
  const Range *range = findRange(aggregateId);
  if (!range || range->start + index >= entries.size())
    return;
  MemberEntry &entry = entries[range->start + index];
  entry.registerId = registerId;
  entry.type = type;
  entry.name = name;
}

uint32_t MemberRegisterMap::getMemberCount(uint32_t aggregateId) const {
  const Range *range = findRange(aggregateId);
  return range ? range->count : 0;
}

MemberEntry *MemberRegisterMap::getMember(uint32_t aggregateId, uint32_t index) {
  const Range *range = findRange(aggregateId);
  return range ? entryAt(range->start + index) : nullptr;
}

// Elements follow one another, each as wide as the member count. With start 3 and count 2, member
// 1 of element 2 is at 3 + 1 + 2 * 2 = 8, subject to the clamp in entryAt.
MemberEntry *MemberRegisterMap::getArrayMember(uint32_t aggregateId, uint32_t member, uint32_t element) {
  const Range *range = findRange(aggregateId);
  return range ? entryAt(range->start + member + element * range->count) : nullptr;
}

void MemberRegisterMap::clear() {
  ranges.clear();
  entries.clear();
  total = 0;
}

MemberRegisterMap *getStructMemberMap() { return getOrCreate(structMemberMap); }

MemberRegisterMap *getBlockMemberMap() { return getOrCreate(blockMemberMap); }

// Pointers handed out by the two getters die here. Resetting the globals lets a later getter start
// again with an empty map.
void destroyMemberRegisterMaps() {
  delete structMemberMap;
  structMemberMap = nullptr;
  delete blockMemberMap;
  blockMemberMap = nullptr;
}

// Equal keys keep their insertion order, so the last of the range is the newest entry. The range
// must be known to be non-empty before stepping back from its end.
const RegisterRangeEntry *findRangeEntryForId(uint32_t id) {
  auto &entries = rangeEntries();
  auto range = entries.equal_range(id);
  if (range.first == range.second)
    return nullptr;
  return std::prev(range.second)->second;
}

} // namespace qa
