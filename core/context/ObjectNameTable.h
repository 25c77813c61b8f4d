// Object name tables: the names and objects of one GL namespace.
//
// A table hands out names (glGen*, glCreate*), remembers the names in use as
// a sorted list of disjoint, non-touching ranges, maps a name to its object
// through a power-of-two hash table with chaining, keeps the labels of names
// that have no object yet, and deletes names. Tables shared by several
// contexts are guarded by the process-wide name-table mutex; every operation
// here expects the caller to hold the table's lock (NameTableLock).
#pragma once

#include "core/context/DriverGlobals.h"
#include "core/context/UInt32Map.h"

#include <pthread.h>

#include <atomic>
#include <cstdint>

namespace qa {

struct GlContext;
struct NamedObjectHeader;

/// A namespace's create and destroy operations: the table makes a name's
/// object through them, and every object records the factory that made it,
/// so whoever drops its last reference can end it without knowing its kind.
/// The factories themselves are ObjectFactories.h's.
class ObjectFactoryOps {
public:
  virtual ~ObjectFactoryOps() = default;
  /// A new object with its header filled (name, this factory, reference
  /// count 1, no label, not linked), or null.
  virtual NamedObjectHeader* create(GlContext* ctx, uint32_t name) = 0;
  /// Ends an object whose last reference is gone.
  virtual void destroy(GlContext* ctx, NamedObjectHeader* object) = 0;
};

/// Embedded in every object a table holds.
struct NamedObjectHeader {
  /// Next object of the same bucket chain.
  NamedObjectHeader* next;
  uint32_t name;
  /// The namespace's factory; its destroy operation ends the object.
  ObjectFactoryOps* factory;
  /// 1 at creation: the table's reference. Each binding point, attachment
  /// or container that keeps the object holds one more.
  std::atomic<int32_t> refCount;
  /// The object's KHR_debug label (malloc), or null.
  char* label;
};

/// The names first to end - 1; an end of 0 runs through 4294967295.
struct NameRange {
  NameRange* next;
  uint32_t first;
  uint32_t end;
};

/// The namespace a table serves; it selects the release rule of objects.
enum class NameSpace : uint32_t {
  Sampler,
  Texture,
  DisplayList,
  ArbProgram,
  Buffer,
  VertexArray,
  TransformFeedback,
  Framebuffer,
  Renderbuffer,
  Sync,
  Query,
  PerfQuery,
  Glsl,
  ProgramPipeline,
  ContextIndex,
};

/// One namespace's names and objects.
class ObjectNameTable {
public:
  explicit ObjectNameTable(NameSpace space) : space(space) {}
  /// Frees only the pending labels; objects, ranges and buckets are
  /// released before (destroyNameTable).
  virtual ~ObjectNameTable();
  ObjectNameTable(const ObjectNameTable&) = delete;
  ObjectNameTable& operator=(const ObjectNameTable&) = delete;

  NameSpace space;
  /// Number of contexts that use the table.
  uint32_t shareCount = 1;
  /// Always a power of two.
  uint32_t bucketCount = 0;
  uint32_t bucketMask = 0;
  /// Number of objects linked in the buckets.
  uint32_t objectCount = 0;
  /// nameTableMutex, or null while the table needs no lock.
  pthread_mutex_t* mutex = nullptr;
  /// The names in use, sorted by first.
  NameRange* usedRanges = nullptr;
  /// bucketCount chain heads.
  NamedObjectHeader** buckets = nullptr;
  /// Labels of names in use that have no object (and of name 0).
  UInt32Map<char*> pendingLabels;
  /// 1 once shared with a second context; never cleared.
  uint8_t shared = 0;
};

/// Holds a table's lock for a scope (nothing when the table has no mutex).
class NameTableLock {
public:
  explicit NameTableLock(const ObjectNameTable* table) : lock(table ? table->mutex : nullptr) {}

private:
  DriverMutexLock lock;
};

/// The bucket count a hint gives: 1 below 2, else the smallest power of two
/// not below the hint (at most 2^31).
uint32_t bucketCountForHint(int32_t bucketHint);

/// A new empty table (share count 1). Its mutex is null when
/// OGL_nameSpaceLocksOpt is set, else nameTableMutex. Null when out
/// of memory; the caller records GL_OUT_OF_MEMORY.
ObjectNameTable* createNameTable(NameSpace space, int32_t bucketHint);

/// Releases every object (by the namespace's rule), the buckets, the ranges
/// and the pending labels, then deletes the table.
void destroyNameTable(GlContext* ctx, ObjectNameTable* table);

/// The object of name, or null.
inline NamedObjectHeader* findObject(const ObjectNameTable* table, uint32_t name) {
  for (NamedObjectHeader* object = table->buckets[name & table->bucketMask]; object;
       object = object->next)
    if (object->name == name)
      return object;
  return nullptr;
}

/// True for name 0 and for every name in use.
bool isNameGenerated(const ObjectNameTable* table, uint32_t name);

/// Marks the lowest run of count free names from 1 as used and returns its
/// first name (glGen*); count is positive. 0 when no such run exists below
/// 2^32 or memory runs out; nothing is marked then.
uint32_t reserveNames(ObjectNameTable* table, uint32_t count);

/// What a glGen* call leaves in its array when no names can be reserved.
enum class FailedGeneration : uint8_t { LeaveNames, WriteZeros };

/// glGen*'s reservation, under the caller's lock of a table that may be
/// null: writes count (positive) new consecutive names to names and answers
/// true; else records GL_OUT_OF_MEMORY, treats names as onFailure says and
/// answers false.
bool generateNames(GlContext* ctx, ObjectNameTable* table, int32_t count, uint32_t* names,
                   FailedGeneration onFailure);

/// Marks the lowest free name used and returns it; 0 when none is left or
/// memory runs out.
uint32_t reserveLowestName(ObjectNameTable* table);

/// Marks one name used; false when it already was (or memory ran out).
bool markNameUsed(ObjectNameTable* table, uint32_t name);

/// Creates the object of a name that has none through factory, marks the
/// name used and links the object; false when the name already has an
/// object or the object cannot be made.
bool insertNewObject(ObjectNameTable* table, GlContext* ctx, ObjectFactoryOps* factory,
                     uint32_t name);

/// Links object (its header filled, not linked) in place of the object of
/// its name and drops the table's reference on that one; nothing is
/// allocated. False, with nothing changed, when the name has no object.
bool replaceObject(ObjectNameTable* table, GlContext* ctx, NamedObjectHeader* object);

/// Takes the object of \p name out of the table and frees the name; the
/// table's reference on the object passes to the caller and the object's
/// name field is left as it was. Null, with nothing changed, when the name
/// has no object or memory runs out.
NamedObjectHeader* takeObjectOut(ObjectNameTable* table, uint32_t name);

/// Links \p object, which no table holds and whose reference the caller
/// gives to the table, under the lowest free name, which it marks used and
/// stores in the object; the buckets double once the objects outnumber
/// them. The name, or 0 with nothing changed when none is left or memory
/// runs out.
uint32_t insertUnderLowestName(ObjectNameTable* table, NamedObjectHeader* object);

/// Frees the names [first, first + count) that are in use (the interval
/// ends at 2^32) and drops the table's reference on their objects.
void deleteObjectNames(ObjectNameTable* table, GlContext* ctx, uint32_t first, uint32_t count);

/// The label of a name: the object's (empty when none), else the pending
/// label of a generated name (empty when none), else null.
const char* getLabel(const ObjectNameTable* table, uint32_t name);

/// Stores a malloc label (null removes it); ownership passes to the table
/// on success. False, with nothing stored, for a name not generated.
bool setLabel(ObjectNameTable* table, uint32_t name, char* text);

/// Takes \p count more references on an object in one step.
inline void retainObject(NamedObjectHeader* object, int32_t count = 1) {
  object->refCount.fetch_add(count, std::memory_order_relaxed);
}

/// Drops \p count references in one step; at 0 the object is ended
/// through its factory.
void releaseObjectReference(GlContext* ctx, NamedObjectHeader* object, int32_t count = 1);

/// Drops the table's reference of an object just unlinked from a table of
/// the given namespace, by that namespace's release rule (renderbuffers
/// and syncs, like most kinds, are ended by their factory at the last
/// reference).
void releaseTableReference(GlContext* ctx, NameSpace space, NamedObjectHeader* object);

} // namespace qa
