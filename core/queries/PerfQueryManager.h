// The context's performance-query manager: the map from handle to object
// that delete and teardown walk, the handle on the metrics library that
// describes the metric-set query, and the discovery answers built on the
// catalogue and the counter tables.
#pragma once

#include "core/context/ObjectNameTable.h"
#include "metrics/MetricsLibraryDevice.h"
#include "core/resources/i_res.h"

#include <cstdint>

namespace qa {

class PerfQuery;
struct GlContext;

/// One performance-query handle: the GL name in the context's
/// performance-query namespace and the measurement behind it.
struct PerfQueryObject {
  NamedObjectHeader header;
  /// Owned; null when its creation failed.
  PerfQuery* query;
  /// From a successful begin until a successful end; the begin holds one
  /// reference meanwhile.
  uint8_t active;
  uint32_t queryId;
};

/// The handle map's bucket count.
constexpr uint32_t kPerfQueryHandleBuckets = 769;

/// The factory of the performance-query namespace, one per context.
class PerfQueryManager : public ObjectFactoryOps {
public:
  /// Makes the object of \p name for pendingQueryId, with its measurement
  /// initialised; an object whose measurement could not be made (its
  /// error recorded) keeps none.
  NamedObjectHeader* create(GlContext* ctx, uint32_t name) override;
  /// Releases the measurement, the label and the object.
  void destroy(GlContext* ctx, NamedObjectHeader* object) override;

  /// The cores of the object entry points, under the table's lock.
  void createObject(GlContext* ctx, uint32_t queryId, uint32_t* handle);
  void deleteObject(GlContext* ctx, uint32_t handle);
  void beginObject(GlContext* ctx, uint32_t handle);
  void endObject(GlContext* ctx, uint32_t handle);
  void getObjectData(GlContext* ctx, uint32_t handle, uint32_t flags, int32_t dataSize, void* data,
                     uint32_t* bytesWritten);

  /// The object of an object call's handle; GL_INVALID_VALUE and null for
  /// 0 or a handle that names none.
  PerfQueryObject* objectOfHandle(GlContext* ctx, uint32_t handle);
  /// Ends an active object's measurement unfinished: it leaves the active
  /// state, the counts fall and the begin's reference goes.
  void abandonObject(GlContext* ctx, PerfQueryObject* object);

  /// glGetPerfCounterInfoZAREL after its query-id check: the counter's
  /// record from the query's table, or from the metrics library for the
  /// metric-set query; GL_INVALID_VALUE (nothing written) for a counter
  /// that is not described or a name or description buffer too short.
  void getCounterInfo(GlContext* ctx, uint32_t queryId, uint32_t counterId, uint32_t nameLength, char* name,
                      uint32_t descriptionLength, char* description, uint32_t* offset, uint32_t* dataSize,
                      uint32_t* counterType, uint32_t* dataType, uint64_t* rawMax);

  /// The catalogue query id of the object the name table is creating.
  uint32_t pendingQueryId = 0;
  MetricsLibraryDevice metricsDevice{};
  ObjectNameTable* nameTable = nullptr;
  ResMap handles;
  /// The objects of this context between a successful begin and end.
  uint32_t activeQueries = 0;
};

/// Makes the context's manager; GL_OUT_OF_MEMORY (no manager) when it
/// cannot be allocated, which every later object call reports again.
void setupPerfQueries(GlContext* ctx);

/// Abandons every active query, destroys the manager and drops the
/// context's hold on the name table.
void teardownPerfQueries(GlContext* ctx);

/// What glGetPerfQueryInfoZAREL reports of a query of the catalogue.
struct PerfQueryShape {
  uint32_t dataSize;
  uint32_t counters;
  uint32_t instances;
};
PerfQueryShape perfQueryShapeOf(PerfQueryManager& manager, uint32_t queryId);

} // namespace qa
