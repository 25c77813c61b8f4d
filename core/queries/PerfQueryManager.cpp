// The manager's life, its objects and the counter-info core.
#include "core/queries/PerfQueryManager.h"

#include "core/context/ContextSharing.h"
#include "core/context/CurrentContext.h"
#include "core/context/GlContext.h"
#include "core/context/GlError.h"
#include "core/queries/PerfQuery.h"
#include "core/queries/PerfCounterDescriptors.h"
#include "core/queries/PerfQueryCatalogue.h"

#include <GL/glcorearb.h>

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <new>

namespace qa {
namespace {

/// Copies \p text into the first \p length bytes of \p out, zero-filled.
void copyPadded(char* out, uint32_t length, const char* text) {
  // The caller must ensure that the text is shorter than the buffer: with a longer text the
  // unsigned length - size would wrap to a huge count. For a length of 8 and "abc", 3 bytes are
  // copied and 5 are zeroed, so a terminator always follows.
  const size_t size = std::strlen(text);
  std::memcpy(out, text, size);
  std::memset(out + size, 0, length - size);
}

// The cast holds only while the header is the first member, which the assertion below enforces.
PerfQueryObject* objectOf(NamedObjectHeader* header) {
  return reinterpret_cast<PerfQueryObject*>(header);
}

void releaseQuery(GlContext* ctx, PerfQuery*& query) {
  query->release(ctx);
  delete query;
  query = nullptr;
}

} // namespace

static_assert(offsetof(PerfQueryObject, header) == 0, "the header leads the object");

// Called through the name table while createObject inserts a name. The signature carries no query
// id, so it arrives in pendingQueryId. A failed measurement still yields an object, with a null
// query that createObject looks for; null is returned only when the object itself cannot be
// allocated.
NamedObjectHeader* PerfQueryManager::create(GlContext* ctx, uint32_t name) {
  PerfQueryObject* object = new (std::nothrow) PerfQueryObject();
  if (!object)
    return nullptr;
  object->header.name = name;
  object->header.factory = this;
  // This first reference belongs to the creation; a running measurement adds its own in
  // beginObject.
  object->header.refCount.store(1, std::memory_order_relaxed);
  object->queryId = pendingQueryId;
  object->query = new (std::nothrow) PerfQuery();
  if (!object->query) {
    recordGlError(ctx, GL_OUT_OF_MEMORY);
  } else if (!object->query->init(ctx, pendingQueryId)) {
    releaseQuery(ctx, object->query);
  }
  return &object->header;
}

void PerfQueryManager::destroy(GlContext* ctx, NamedObjectHeader* header) {
  PerfQueryObject* object = objectOf(header);
  if (object->query)
    releaseQuery(ctx, object->query);
  // The label is released with free, unlike the object and its query, which come from new.
  std::free(object->header.label);
  delete object;
}

void PerfQueryManager::createObject(GlContext* ctx, uint32_t queryId, uint32_t* handle) {
  // Name 0 is no handle: with every name taken nothing is made.
  const uint32_t name = reserveLowestName(nameTable);
  *handle = name;
  if (name == 0) {
    recordGlError(ctx, GL_OUT_OF_MEMORY);
    return;
  }
  // A member shared by all creations of this manager, so it must be set before the insertion and
  // under the table's lock, which glCreatePerfQueryZAREL holds.
  pendingQueryId = queryId;
  insertNewObject(nameTable, ctx, this, name);
  NamedObjectHeader* header = findObject(nameTable, name);
  // No object means that create returned null without recording an error, so it is recorded here
  // and the reserved name is given back.
  if (!header) {
    deleteObjectNames(nameTable, ctx, name, 1);
    *handle = 0;
    recordGlError(ctx, GL_OUT_OF_MEMORY);
    return;
  }
  // The object exists without its measurement. Its error belongs to the failed creation, so none
  // is added; deleting the name disposes of the object.
  if (!objectOf(header)->query) {
    deleteObjectNames(nameTable, ctx, name, 1);
    *handle = 0;
    return;
  }
  // Entered last, so the map that teardown walks never sees a failed creation.
  handles.insert(ResKey(name, name), header);
}

PerfQueryObject* PerfQueryManager::objectOfHandle(GlContext* ctx, uint32_t handle) {
  NamedObjectHeader* header = handle ? findObject(nameTable, handle) : nullptr;
  if (!header)
    recordGlError(ctx, GL_INVALID_VALUE);
  return header ? objectOf(header) : nullptr;
}

// The caller must pass an active object: the count and the begin's reference are dropped
// unconditionally. The handle map is left alone, which lets teardown call this while walking it.
void PerfQueryManager::abandonObject(GlContext* ctx, PerfQueryObject* object) {
  object->active = 0;
  --activeQueries;
  if (object->query)
    object->query->abandon();
  releaseObjectReference(ctx, &object->header);
}

// The object stays reachable after its measurement ends because the creation's reference is still
// held; the name is deleted last.
void PerfQueryManager::deleteObject(GlContext* ctx, uint32_t handle) {
  PerfQueryObject* object = objectOfHandle(ctx, handle);
  if (!object)
    return;
  if (object->active) {
    endObject(ctx, handle);
    // A measurement that cannot be ended is abandoned: nothing of it may
    // outlive its name.
    if (object->active)
      abandonObject(ctx, object);
  }
  handles.remove(handle);
  deleteObjectNames(nameTable, ctx, handle, 1);
}

void PerfQueryManager::beginObject(GlContext* ctx, uint32_t handle) {
  PerfQueryObject* object = objectOfHandle(ctx, handle);
  if (!object)
    return;
  if (object->active) {
    recordGlError(ctx, GL_INVALID_OPERATION);
    return;
  }
  // Taken before the measurement starts and kept on success until endObject or abandonObject drops
  // it. A failed begin drops it at once, leaving the object inactive and the count unchanged.
  retainObject(&object->header);
  if (object->query && object->query->begin(ctx)) {
    object->active = 1;
    ++activeQueries;
    return;
  }
  releaseObjectReference(ctx, &object->header);
}

void PerfQueryManager::endObject(GlContext* ctx, uint32_t handle) {
  PerfQueryObject* object = objectOfHandle(ctx, handle);
  if (!object)
    return;
  if (!object->active) {
    recordGlError(ctx, GL_INVALID_OPERATION);
    return;
  }
  // The query needs no null check, since only a successful begin on a query sets active. When the
  // end fails, the state, count and reference all stay, so the call can be repeated, and
  // deleteObject sees that it must abandon.
  if (!object->query->end(ctx))
    return;
  object->active = 0;
  --activeQueries;
  releaseObjectReference(ctx, &object->header);
}

void PerfQueryManager::getObjectData(GlContext* ctx, uint32_t handle, uint32_t flags, int32_t dataSize, void* data,
                                     uint32_t* bytesWritten) {
  PerfQueryObject* object = objectOfHandle(ctx, handle);
  if (!object)
    return;
  // Data can be read only outside a measurement, so the caller has to end the query first.
  if (object->active) {
    recordGlError(ctx, GL_INVALID_OPERATION);
    return;
  }
  object->query->getData(ctx, flags, dataSize, data, bytesWritten);
}

void PerfQueryManager::getCounterInfo(GlContext* ctx, uint32_t queryId, uint32_t counterId, uint32_t nameLength,
                                      char* name, uint32_t descriptionLength, char* description, uint32_t* offset,
                                      uint32_t* dataSize, uint32_t* counterType, uint32_t* dataType,
                                      uint64_t* rawMax) {
  // A query with neither a table nor the metrics library behind it leaves this record untouched
  // and is refused by the valid test.
  PerfCounterDescriptor record{};
  if (const PerfCounterTable* table = perfCounterTableOf(queryId))
    record = perfCounterOf(*table, counterId);
  else if (queryId == kPerfQueryRenderBasic)
    record = getMetricsCounterDescriptor(metricsDevice, counterId);
  if (!record.valid) {
    recordGlError(ctx, GL_INVALID_VALUE);
    return;
  }
  // A library record may lack its texts: they read as empty.
  const char* recordName = record.name ? record.name : "";
  const char* recordDescription = record.description ? record.description : "";
  // Both lengths are tested before either copy, so a refusal writes nothing. The comparison leaves
  // room for the terminator: a 5-character name needs a buffer of at least 6.
  if (std::strlen(recordName) >= nameLength || std::strlen(recordDescription) >= descriptionLength) {
    recordGlError(ctx, GL_INVALID_VALUE);
    return;
  }
  copyPadded(name, nameLength, recordName);
  copyPadded(description, descriptionLength, recordDescription);
  *offset = record.offset;
  *dataSize = record.dataSize;
  *counterType = record.counterType;
  *dataType = record.dataType;
  *rawMax = record.rawMax;
}

// The braces follow the member order of PerfQueryShape: data size, counters, instances. An id with
// no description gets zero for the first two but still its instance limit.
PerfQueryShape perfQueryShapeOf(PerfQueryManager& manager, uint32_t queryId) {
  if (const PerfCounterTable* table = perfCounterTableOf(queryId)) {
    return {table->dataSize, table->count, getPerfQueryInstanceLimit(queryId)};
  }
  if (queryId == kPerfQueryRenderBasic)
    return {getMetricsDataSize(manager.metricsDevice), getMetricsCounterCount(manager.metricsDevice),
            getPerfQueryInstanceLimit(queryId)};
  return {0, 0, getPerfQueryInstanceLimit(queryId)};
}

namespace {

/// A lost current context loads no metrics library.
bool refuseMetricsLibraryWhenLost() {
  // True means refuse. With no current context there is nothing to be lost, so loading may
  // proceed.
  GlContext* ctx = getCurrentGlContext();
  if (!ctx || !__atomic_load_n(&ctx->contextLost, __ATOMIC_ACQUIRE))
    return false;
  recordGlError(ctx, GL_CONTEXT_LOST);
  return true;
}

/// The one metrics library the driver loads.
constexpr MetricsLibrarySource kDriverMetricsLibrary{"libqx.so", refuseMetricsLibraryWhenLost};

} // namespace

void setupPerfQueries(GlContext* ctx) {
  PerfQueryManager* manager = new (std::nothrow) PerfQueryManager();
  // Stored before the null test, so that after a failed allocation the entry points find null and
  // report it.
  ctx->perfQueryManager = manager;
  if (!manager) {
    recordGlError(ctx, GL_OUT_OF_MEMORY);
    return;
  }
  initMetricsLibraryDevice(manager->metricsDevice, kDriverMetricsLibrary);
  // Borrowed: the context holds the table, and teardown releases it through the context.
  manager->nameTable = ctx->perfQueryTable;
  manager->handles.buckets.setSize(kPerfQueryHandleBuckets);
  // Without its buckets the map could take no handle.
  if (manager->handles.buckets.size != kPerfQueryHandleBuckets)
    recordGlError(ctx, GL_OUT_OF_MEMORY);
}

void teardownPerfQueries(GlContext* ctx) {
  PerfQueryManager* manager = ctx->perfQueryManager;
  // No count and no frequency override outlives the context.
  if (manager && manager->activeQueries != 0) {
    // Abandoning drops only the begin's reference; the creation's reference keeps each object
    // alive until the table is released.
    manager->handles.forEach([&](void* value) {
      PerfQueryObject* object = static_cast<PerfQueryObject*>(value);
      if (object->active)
        manager->abandonObject(ctx, object);
    });
  }
  // The table's objects end through their factory, the manager: the
  // table goes first.
  releaseNameTable(ctx, ctx->perfQueryTable);
  if (manager) {
    releaseMetricsLibraryDevice(manager->metricsDevice);
    delete manager;
    ctx->perfQueryManager = nullptr;
  }
}

} // namespace qa
