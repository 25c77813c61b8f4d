// Object name tables: name ranges, lookup, insertion, deletion and labels.
//
// Range ends are worked out in 64 bits: a stored end of 0 stands for 2^32,
// so no reservation, deletion or growth ever wraps around and hands out or
// frees names it should not.
#include "core/context/ObjectNameTable.h"

#include "core/context/GlContext.h"
#include "core/context/GlError.h"
#include "core/context/GlslObjects.h"
#include "core/context/ObjectKinds.h"
#include "core/context/Settings.h"

#include <algorithm>
#include <cstdlib>
#include <new>

namespace qa {

namespace {

constexpr uint64_t kNameLimit = uint64_t(1) << 32;

uint64_t rangeEnd(const NameRange* range) { return range->end == 0 ? kNameLimit : range->end; }

void setRangeEnd(NameRange* range, uint64_t end) {
  range->end = end == kNameLimit ? 0 : uint32_t(end);
}

NameRange* newRange(uint64_t first, uint64_t end, NameRange* next) {
  NameRange* range = static_cast<NameRange*>(std::malloc(sizeof(NameRange)));
  if (!range)
    return nullptr;
  range->next = next;
  range->first = uint32_t(first);
  setRangeEnd(range, end);
  return range;
}

/// Removes the successor of range (which must exist) into range.
void absorbSuccessor(NameRange* range) {
  NameRange* successor = range->next;
  range->end = successor->end;
  range->next = successor->next;
  std::free(successor);
}

enum class MarkResult { Added, AlreadyUsed, OutOfMemory };

MarkResult markName(ObjectNameTable* table, uint32_t name) {
  uint64_t value = name;
  NameRange** link = &table->usedRanges;
  for (NameRange* range = *link; range; link = &range->next, range = *link) {
    if (value + 1 < range->first) {
      NameRange* inserted = newRange(value, value + 1, range);
      if (!inserted)
        return MarkResult::OutOfMemory;
      *link = inserted;
      return MarkResult::Added;
    }
    if (value + 1 == range->first) {
      range->first = name;
      return MarkResult::Added;
    }
    uint64_t end = rangeEnd(range);
    if (value < end)
      return MarkResult::AlreadyUsed;
    if (value == end) {
      setRangeEnd(range, end + 1);
      if (range->next && rangeEnd(range) == range->next->first)
        absorbSuccessor(range);
      return MarkResult::Added;
    }
  }
  NameRange* appended = newRange(value, value + 1, nullptr);
  if (!appended)
    return MarkResult::OutOfMemory;
  *link = appended;
  return MarkResult::Added;
}

void linkObject(ObjectNameTable* table, NamedObjectHeader* object) {
  NamedObjectHeader*& head = table->buckets[object->name & table->bucketMask];
  object->next = head;
  head = object;
  ++table->objectCount;
}

/// Doubles the bucket array; a failed allocation keeps the old one.
void growBuckets(ObjectNameTable* table) {
  uint64_t newCount = uint64_t(table->bucketCount) * 2;
  if (newCount > (uint64_t(1) << 31))
    return;
  NamedObjectHeader** fresh =
      static_cast<NamedObjectHeader**>(std::calloc(size_t(newCount), sizeof(NamedObjectHeader*)));
  if (!fresh)
    return;
  uint32_t newMask = uint32_t(newCount - 1);
  for (uint32_t i = 0; i < table->bucketCount; ++i) {
    NamedObjectHeader* object = table->buckets[i];
    while (object) {
      NamedObjectHeader* next = object->next;
      NamedObjectHeader*& head = fresh[object->name & newMask];
      object->next = head;
      head = object;
      object = next;
    }
  }
  std::free(table->buckets);
  table->buckets = fresh;
  table->bucketCount = uint32_t(newCount);
  table->bucketMask = newMask;
}

/// Unlinks the object of name from its chain; null when there is none.
NamedObjectHeader* unlinkObject(ObjectNameTable* table, uint32_t name) {
  NamedObjectHeader** link = &table->buckets[name & table->bucketMask];
  for (NamedObjectHeader* object = *link; object; link = &object->next, object = *link) {
    if (object->name == name) {
      *link = object->next;
      object->next = nullptr;
      --table->objectCount;
      return object;
    }
  }
  return nullptr;
}

void dropPendingLabel(ObjectNameTable* table, uint32_t name) {
  char* label = nullptr;
  if (table->pendingLabels.erase(name, &label))
    std::free(label);
}

/// Cuts [first, end) out of the used ranges. False, with nothing changed,
/// when the range that a split needs cannot be allocated.
bool cutRanges(ObjectNameTable* table, uint64_t first, uint64_t end) {
  NameRange** link = &table->usedRanges;
  while (NameRange* range = *link) {
    if (range->first >= end)
      break;
    uint64_t rangeLast = rangeEnd(range);
    if (rangeLast <= first) {
      link = &range->next;
      continue;
    }
    if (range->first >= first) {
      if (rangeLast <= end) {
        *link = range->next;
        std::free(range);
        continue;
      }
      range->first = uint32_t(end);
      break;
    }
    if (rangeLast > end) {
      NameRange* tail = newRange(end, rangeLast, range->next);
      if (!tail)
        return false;
      range->next = tail;
    }
    setRangeEnd(range, first);
    link = &range->next;
  }
  return true;
}

/// Releases the objects and pending labels of the names [first, end), name
/// by name in ascending order.
void releaseNamesInOrder(ObjectNameTable* table, GlContext* ctx, uint64_t first, uint64_t end,
                         bool keepLabelOfZero) {
  for (uint64_t value = first; value < end; ++value) {
    uint32_t name = uint32_t(value);
    if (name != 0 || !keepLabelOfZero)
      dropPendingLabel(table, name);
    if (NamedObjectHeader* object = unlinkObject(table, name))
      releaseTableReference(ctx, table->space, object);
  }
}

/// The same for an interval much longer than the table's contents: walks
/// the objects and labels instead of the names.
void releaseNamesByScan(ObjectNameTable* table, GlContext* ctx, uint64_t first, uint64_t end,
                        bool keepLabelOfZero) {
  auto inside = [&](uint32_t name) {
    return name >= first && name < end && (name != 0 || !keepLabelOfZero);
  };
  // Labels go in batches: the map cannot be changed while it is walked.
  constexpr uint32_t kBatch = 64;
  uint32_t batch[kBatch];
  uint32_t found;
  do {
    found = 0;
    table->pendingLabels.forEach([&](uint32_t name, char*) {
      if (found < kBatch && inside(name))
        batch[found++] = name;
    });
    for (uint32_t i = 0; i < found; ++i)
      dropPendingLabel(table, batch[i]);
  } while (found == kBatch);

  // A release can delete further names of this table (a program dropping
  // its shaders), so each chain is walked again from its head.
  for (uint32_t bucket = 0; bucket < table->bucketCount; ++bucket) {
    NamedObjectHeader* object = table->buckets[bucket];
    while (object) {
      if (object->name >= first && object->name < end) {
        unlinkObject(table, object->name);
        releaseTableReference(ctx, table->space, object);
        object = table->buckets[bucket];
        continue;
      }
      object = object->next;
    }
  }
}

} // namespace

ObjectNameTable::~ObjectNameTable() {
  pendingLabels.forEach([](uint32_t, char* label) { std::free(label); });
}

uint32_t bucketCountForHint(int32_t bucketHint) {
  if (bucketHint < 2)
    return 1;
  uint32_t count = 2;
  while (count < uint32_t(bucketHint))
    count *= 2;
  return count;
}

ObjectNameTable* createNameTable(NameSpace space, int32_t bucketHint) {
  ObjectNameTable* table = new (std::nothrow) ObjectNameTable(space);
  if (!table)
    return nullptr;
  table->bucketCount = bucketCountForHint(bucketHint);
  table->bucketMask = table->bucketCount - 1;
  table->buckets = static_cast<NamedObjectHeader**>(
      std::calloc(table->bucketCount, sizeof(NamedObjectHeader*)));
  if (!table->buckets) {
    delete table;
    return nullptr;
  }
  table->mutex = settings().OGL_nameSpaceLocksOpt ? nullptr : nameTableMutex;
  return table;
}

void destroyNameTable(GlContext* ctx, ObjectNameTable* table) {
  if (!table)
    return;
  for (uint32_t bucket = 0; bucket < table->bucketCount; ++bucket) {
    while (NamedObjectHeader* object = table->buckets[bucket]) {
      table->buckets[bucket] = object->next;
      object->next = nullptr;
      --table->objectCount;
      releaseTableReference(ctx, table->space, object);
    }
  }
  std::free(table->buckets);
  table->buckets = nullptr;
  while (NameRange* range = table->usedRanges) {
    table->usedRanges = range->next;
    std::free(range);
  }
  delete table;
}

bool isNameGenerated(const ObjectNameTable* table, uint32_t name) {
  if (name == 0)
    return true;
  for (const NameRange* range = table->usedRanges; range && range->first <= name;
       range = range->next)
    if (name < rangeEnd(range))
      return true;
  return false;
}

uint32_t reserveNames(ObjectNameTable* table, uint32_t count) {
  if (count == 0)
    return 0;
  uint64_t n = count;
  NameRange* head = table->usedRanges;
  if (!head || n + 1 < head->first) {
    NameRange* range = newRange(1, n + 1, head);
    if (!range)
      return 0;
    table->usedRanges = range;
    return 1;
  }
  if (n + 1 == head->first) {
    head->first = 1;
    return 1;
  }
  for (NameRange* range = head; range; range = range->next) {
    uint64_t start = rangeEnd(range);
    uint64_t end = start + n;
    if (end > kNameLimit)
      return 0;
    NameRange* successor = range->next;
    if (!successor || end < successor->first) {
      setRangeEnd(range, end);
      return uint32_t(start);
    }
    if (end == successor->first) {
      absorbSuccessor(range);
      return uint32_t(start);
    }
  }
  return 0;
}

bool generateNames(GlContext* ctx, ObjectNameTable* table, int32_t count, uint32_t* names,
                   FailedGeneration onFailure) {
  const uint32_t first = table ? reserveNames(table, uint32_t(count)) : 0;
  if (first == 0) {
    if (onFailure == FailedGeneration::WriteZeros)
      std::fill(names, names + count, 0u);
    recordGlError(ctx, GL_OUT_OF_MEMORY);
    return false;
  }
  for (int32_t i = 0; i < count; ++i)
    names[i] = first + uint32_t(i);
  return true;
}

uint32_t reserveLowestName(ObjectNameTable* table) {
  NameRange* head = table->usedRanges;
  if (!head || head->first > 2) {
    NameRange* range = newRange(1, 2, head);
    if (!range)
      return 0;
    table->usedRanges = range;
    return 1;
  }
  if (head->first == 2) {
    head->first = 1;
    return 1;
  }
  uint64_t name = rangeEnd(head);
  if (name >= 0xffffffffull)
    return 0;
  setRangeEnd(head, name + 1);
  if (head->next && rangeEnd(head) == head->next->first)
    absorbSuccessor(head);
  return uint32_t(name);
}

bool markNameUsed(ObjectNameTable* table, uint32_t name) {
  return markName(table, name) == MarkResult::Added;
}

bool insertNewObject(ObjectNameTable* table, GlContext* ctx, ObjectFactoryOps* factory,
                     uint32_t name) {
  if (findObject(table, name))
    return false;
  NamedObjectHeader* object = factory->create(ctx, name);
  if (!object)
    return false;
  // An object whose name cannot be marked used would break the rule that
  // every object's name is in use, so it is not kept. It is let go by its
  // namespace's release rule: some kinds are not ended by their factory.
  if (markName(table, name) == MarkResult::OutOfMemory) {
    releaseTableReference(ctx, table->space, object);
    recordGlError(ctx, GL_OUT_OF_MEMORY);
    return false;
  }
  linkObject(table, object);
  if (table->objectCount > table->bucketCount)
    growBuckets(table);
  char* label = nullptr;
  if (table->pendingLabels.erase(name, &label)) {
    std::free(object->label);
    object->label = label;
  }
  return true;
}

bool replaceObject(ObjectNameTable* table, GlContext* ctx, NamedObjectHeader* object) {
  NamedObjectHeader* old = unlinkObject(table, object->name);
  if (!old)
    return false;
  linkObject(table, object);
  releaseTableReference(ctx, table->space, old);
  return true;
}

NamedObjectHeader* takeObjectOut(ObjectNameTable* table, uint32_t name) {
  if (!findObject(table, name) || !cutRanges(table, name, uint64_t(name) + 1))
    return nullptr;
  return unlinkObject(table, name);
}

uint32_t insertUnderLowestName(ObjectNameTable* table, NamedObjectHeader* object) {
  const uint32_t name = reserveLowestName(table);
  if (name == 0)
    return 0;
  object->name = name;
  linkObject(table, object);
  if (table->objectCount > table->bucketCount)
    growBuckets(table);
  return name;
}

void deleteObjectNames(ObjectNameTable* table, GlContext* ctx, uint32_t first, uint32_t count) {
  if (count == 0)
    return;
  uint64_t start = first;
  uint64_t end = start + count;
  if (end > kNameLimit)
    end = kNameLimit;
  // The label of name 0 may exist without 0 being in use; it is only
  // dropped when 0 itself is freed.
  bool keepLabelOfZero = first == 0 && !(table->usedRanges && table->usedRanges->first == 0);
  if (!cutRanges(table, start, end)) {
    recordGlError(ctx, GL_OUT_OF_MEMORY);
    return;
  }
  uint64_t contents =
      uint64_t(table->bucketCount) + table->objectCount + table->pendingLabels.size();
  if (end - start <= contents)
    releaseNamesInOrder(table, ctx, start, end, keepLabelOfZero);
  else
    releaseNamesByScan(table, ctx, start, end, keepLabelOfZero);
}

const char* getLabel(const ObjectNameTable* table, uint32_t name) {
  if (const NamedObjectHeader* object = findObject(table, name))
    return object->label ? object->label : "";
  if (!isNameGenerated(table, name))
    return nullptr;
  char* const* label = table->pendingLabels.find(name);
  return label ? *label : "";
}

bool setLabel(ObjectNameTable* table, uint32_t name, char* text) {
  if (NamedObjectHeader* object = findObject(table, name)) {
    std::free(object->label);
    object->label = text;
    return true;
  }
  if (!isNameGenerated(table, name))
    return false;
  if (!text) {
    dropPendingLabel(table, name);
    return true;
  }
  char** slot = table->pendingLabels.findOrInsert(name);
  if (!slot)
    return false;
  std::free(*slot);
  *slot = text;
  return true;
}

void releaseObjectReference(GlContext* ctx, NamedObjectHeader* object, int32_t count) {
  if (object->refCount.fetch_sub(count, std::memory_order_acq_rel) == count)
    object->factory->destroy(ctx, object);
}

void releaseTableReference(GlContext* ctx, NameSpace space, NamedObjectHeader* object) {
  switch (space) {
  case NameSpace::Glsl:
    releaseShaderProgramObject(static_cast<GlslObject*>(object), ctx);
    return;
  case NameSpace::TransformFeedback:
    releaseTransformFeedbackObject(ctx, static_cast<TransformFeedbackObject*>(object));
    return;
  case NameSpace::Texture:
    // A view's table reference came with one on its storage's owner.
    static_cast<TextureObject*>(object)->releaseTextureReference(ctx);
    return;
  case NameSpace::Framebuffer:
    if (object->refCount.fetch_sub(1, std::memory_order_acq_rel) != 1)
      return;
    if (object->name != 0)
      static_cast<Framebuffer*>(object)->detachAllSlots(ctx);
    object->factory->destroy(ctx, object);
    return;
  case NameSpace::ProgramPipeline:
    // Pipelines have no owner: their manager ends them after the release
    // of their name.
    return;
  default:
    releaseObjectReference(ctx, object);
    return;
  }
}

} // namespace qa
