// One performance query's measurement on the GPU: the commands its begin
// and end append to the context's batch, the GPU buffer they fill, and the
// result it turns that buffer into when the application asks for data.
//
// Three kinds share the frame: pipeline statistics (eleven counter
// registers stored at begin and end), metric sets (counter reports and
// registers the metrics side programs and reads), and register-programming
// queries (registers written at begin and undone at end). The process-wide
// counts of live and active queries, which decide the instance limits, the
// begin test of counter classes and when metrics collection is on, change
// under one process-wide mutex.
#pragma once

#include <cstdint>

namespace qa {

class GpuResource;
struct GlContext;
struct MetricsLibraryDevice;
struct OaReportReader;

/// The kinds of performance query.
enum PerfQueryKind : uint32_t {
  kPerfQueryKindPipelineStatistics = 1,
  kPerfQueryKindMetricSet = 2,
  kPerfQueryKindRegisterProgramming = 3,
};

/// The counter class of a query that needs no counter configuration, and
/// of a query not yet initialised.
constexpr uint32_t kPerfQueryClassFree = 5;
constexpr uint32_t kPerfQueryClassNone = 6;
constexpr uint32_t kPerfQueryClassCount = 6;

constexpr uint32_t kPerfQueryConfigBytes = 21656;
constexpr uint32_t kPerfQueryResultBytes = 672;

/// The flags of glGetPerfQueryDataZAREL that flush or wait.
constexpr uint32_t kPerfQueryFlush = 0x83FA;
constexpr uint32_t kPerfQueryWait = 0x83FB;

class PerfQuery {
public:
  PerfQuery();
  PerfQuery(const PerfQuery&) = delete;
  PerfQuery& operator=(const PerfQuery&) = delete;

  /// Validates the id, counts the instance (enabling metrics collection
  /// for the process's first), creates and fills the GPU buffer and the
  /// configuration; false with the GL error recorded, nothing counted.
  bool init(GlContext* ctx, uint32_t queryId);
  /// Write the kind's commands and keep the active counts; false with the
  /// GL error recorded.
  bool begin(GlContext* ctx);
  bool end(GlContext* ctx);
  /// Writes the result into \p data (never past \p dataSize) and its size
  /// to \p bytesWritten once the measurement has landed; 0 bytes and no
  /// error while it has not.
  void getData(GlContext* ctx, uint32_t flags, int32_t dataSize, void* data, uint32_t* bytesWritten);
  /// Returns the GPU buffer and the instance; collection goes off with the
  /// process's last live query.
  void release(GlContext* ctx);
  /// Leaves a running measurement unfinished: its active counts fall, and
  /// a frequency override is asked off once more. Nothing is written.
  void abandon();

  uint32_t queryId() const { return id; }
  /// Begun and not ended.
  bool running() const { return begun && !ended; }

private:
  bool emitBeginOrEnd(GlContext* ctx, bool isBegin);
  bool emitPipelineStatisticsSnapshot(GlContext* ctx, bool isBegin);
  bool emitRegisterWrites(GlContext* ctx, bool isBegin);
  bool emitMetricSetSnapshot(GlContext* ctx, bool isBegin);
  bool hasRoomForMetricSnapshot(GlContext* ctx, bool isBegin) const;
  void emitReportPerfCount(GlContext* ctx, uint32_t offset);
  bool configurationEmpty() const;
  void emitMarker(GlContext* ctx, uint32_t offset);
  bool available(GlContext* ctx) const;
  void computeResult(GlContext* ctx);
  void writeOutput(int32_t dataSize, void* data, uint32_t* bytesWritten) const;
  void writeLibraryValues(MetricsLibraryDevice& library, int32_t dataSize, void* data, uint32_t* bytesWritten) const;
  void releaseBuffer(GlContext* ctx);
  void changeActiveCounts(int32_t delta) const;

  uint32_t id = 0;
  uint32_t kind = 0;
  uint8_t ended = 0;
  uint8_t resultReady = 0;
  uint8_t begun = 0;
  /// The last end wrote a completion marker; without one the measurement
  /// is complete once ended.
  uint8_t markerWritten = 0;
  uint64_t sequence = 0;
  GpuResource* buffer = nullptr;
  uint32_t counterClass = kPerfQueryClassNone;
  uint8_t* mapping = nullptr;
  /// The metric-set query's reader of the OA buffer (none on platforms
  /// that evaluate the two samples alone).
  OaReportReader* reportReader = nullptr;
  alignas(8) uint8_t config[kPerfQueryConfigBytes];
  alignas(8) uint8_t result[kPerfQueryResultBytes];
};

/// The data size of a query id; 0 for an id without one.
uint32_t getQueryDataSize(uint32_t queryId);
/// The most live queries of the id's counter class.
uint32_t getPerfQueryInstanceLimit(uint32_t queryId);
/// The id's counter class; for the metric-set query that of the catalogue
/// query its library set names (false when none, or the set names it).
bool getPerfQueryCounterClass(GlContext* ctx, uint32_t queryId, uint32_t& counterClass);

/// The process-wide counts, read under their mutex (tests).
struct PerfQueryCountsSnapshot {
  uint32_t live;
  uint32_t liveByClass[kPerfQueryClassCount];
  uint32_t activeByKind[4];
  uint32_t activeByClass[kPerfQueryClassCount];
  uint32_t enableGeneration;
};
PerfQueryCountsSnapshot perfQueryCounts();

} // namespace qa
