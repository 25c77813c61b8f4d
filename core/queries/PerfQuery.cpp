// The measurement of one performance query: its table of ids, the
// process-wide counts, and the writers and readers of each kind.
#include "core/queries/PerfQuery.h"

#include "core/context/DriverMutexes.h"
#include "core/context/CurrentContext.h"
#include "core/context/GlContext.h"
#include "core/context/GlError.h"
#include "core/context/HardwareContextServices.h"
#include "core/context/Settings.h"
#include "core/draw/DrawGpuState.h"
#include "core/draw/RegisterCommands.h"
#include "core/queries/PerfQueryManager.h"
#include "core/queries/QueryWorkarounds.h"
#include "device/CommandBuffer.h"
#include "device/KernelBuffer.h"
#include "hw/BatchProgram.h"
#include "hw/GpuContextState.h"
#include "hw/GpuResource.h"
#include "hw/KernelPort.h"
#include "hw/PipeControl.h"
#include "memory/GlobalContext.h"
#include "metrics/MetricsClientOperations.h"
#include "metrics/OaReportReader.h"
#include "metrics/PerfQueryResult.h"
#include "metrics/QueryRegisterProgramming.h"

#include <GL/glcorearb.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

namespace qa {

namespace {

// One measurable id. bufferBytes is the size of the mapped snapshot buffer that init creates;
// dataSize is the smallest output buffer getData accepts, apart from the short raw size and the
// library's own size for 0x20E.
struct PerfQueryRow {
  uint32_t id;
  uint32_t counterClass;
  uint32_t bufferBytes;
  uint32_t dataSize;
};

/// Every id a query can measure; the kind is the id without bit 31,
/// shifted down by 8. The metric-set query's class is that of the query
/// its library set names, and its data size the library's.
constexpr PerfQueryRow kPerfQueryRows[] = {
    {0x102, 5, 184, 56},         {0x204, 1, 1216, 240},        {0x205, 1, 1216, 224},
    {0x206, 3, 1216, 192},       {0x207, 4, 1216, 240},        {0x208, 1, 1216, 256},
    {0x209, 3, 1216, 256},       {0x20E, 5, 1216, 0},          {0x302, 5, 8, 0},
    {0x303, 5, 8, 0},
    {0x80000106, 5, 184, 64},    {0x80000203, 0, 1216, 672},   {0x80000204, 1, 1216, 672},
    {0x80000205, 2, 1216, 672},  {0x80000301, 5, 8, 264},
};

constexpr uint32_t kNullHardwareQuery = 0x302;
// This query has no registers to program: its configuration stays zero, so begin and end just
// request or drop the frequency override and no marker is written.
constexpr uint32_t kFrequencyOverrideQuery = 0x303;
constexpr uint32_t kPipelineQuery = 0x102;
constexpr uint32_t kRawPipelineQuery = 0x80000106;

/// The eleven pipeline-statistics registers in snapshot order; the
/// eighth (0x2348) is the pixel-shader count, whose end value is the
/// kind's test word.
constexpr uint32_t kPipelineRegisters[] = {0x2310, 0x2318, 0x2320, 0x2328, 0x2330, 0x2338,
                                           0x2340, 0x2348, 0x2300, 0x2308, 0x2290};
constexpr uint32_t kPipelineRegisterCount = 11;
// The end snapshot follows the eleven begin values (11 * 8 = 88) and the marker follows both (2 *
// 88 = 176), which with its 8 bytes gives the 184-byte buffer of the table.
constexpr uint32_t kPipelineEndOffset = 88;
constexpr uint32_t kPipelineMarkerOffset = 176;
constexpr uint32_t kPixelShaderCounter = 7;
/// The six counters query 258 reports, by register index.
constexpr uint32_t kPipelineReported[] = {0, 1, 2, 5, 6, 7};
constexpr uint32_t kRawPipelineBytes = kPipelineRegisterCount * 8;

// The room tests ask for these bytes on top of what the commands themselves need.
constexpr uint32_t kBatchReserveBytes = 4096;
/// MI_STORE_DATA_IMM of a qword: 5 dwords, the global-address bit at 22.
constexpr uint32_t kStoreDataImmQwordHeader = 0x10000000 | 1u << 21 | 3;
constexpr uint32_t kStoreDataGlobalShift = 22;
constexpr int32_t kUsageMarkerStore = 12;

/// The metric-set snapshot buffer: reports at 0 and 448, the general
/// counters at 256 and 704, the read registers at 292 and 740, the marker
/// at 1152, and the CPU's and the registers' words from 1160 on.
constexpr uint32_t kBeginReportOffset = 0, kEndReportOffset = 448;
// Each end block lies 448 bytes after its begin block: 256 to 704 here, 292 to 740 for the read
// registers. The begin read registers must end before the end report at 448.
constexpr uint32_t kBeginGeneralOffset = 256, kEndGeneralOffset = 704;
constexpr uint32_t kBeginReadRegsOffset = 292, kEndReadRegsOffset = 740;
constexpr uint32_t kMetricMarkerOffset = 1152;
constexpr uint32_t kBeginSubmissionsOffset = 1160, kEndSubmissionsOffset = 1164;
constexpr uint32_t kOaStatusOffset = 1168;
constexpr uint32_t kBeginFrequencyOffset = 1192, kEndFrequencyOffset = 1196;
constexpr uint32_t kGeneralCounters[] = {0x91B8, 0x91C0};
constexpr uint32_t kOaStatusRegisters[] = {0x2B08, 0x2B0C, 0x2B10};
constexpr uint32_t kFrequencyRegister = 0xA01C;
/// MI_REPORT_PERF_COUNT: 4 dwords; the address's bit 0 the global bit.
constexpr uint32_t kReportPerfCountHeader = 0x14000002;
constexpr int32_t kUsageReportDestination = 8;
/// The raw counter sets, and the metric sets of the catalogue without a
/// result layout of their own.
constexpr uint32_t kFirstRawCounterSet = 0x80000203, kLastRawCounterSet = 0x80000205;
constexpr uint32_t kRawCounterSet1 = 0x80000204, kRawCounterSet2 = 0x80000205;
constexpr uint32_t kFirstCounterSet = 0x204, kLastCounterSet = 0x209;
constexpr uint32_t kRenderBasicQuery = 0x20E;
/// The data size a raw counter set accepts on render cores 11 and 12.
constexpr int32_t kShortRawDataSize = 536;
// A byte offset into the result block, not a counter index; computeResult corrects the qword
// there.
constexpr uint32_t kRawValueDividedBySixteen = 504;

// 8,191 instances for the two pipeline queries and 28,672 for every other id, each compared with
// the live count of the query's class.
constexpr uint32_t kPipelineQueryInstances = 0x1FFF;
constexpr uint32_t kQueryInstances = 0x7000;

/// The process-wide counts; perfQueryCountMutex guards every field.
struct PerfQueryCounts {
  // Metrics are enabled when this leaves 0 in init and disabled when release brings it back to 0.
  uint32_t live;
  uint32_t liveByClass[kPerfQueryClassCount];
  // Indexed by kind, which is 1 to 3 for every id of the table; slot 0 stays unused.
  uint32_t activeByKind[4];
  uint32_t activeByClass[kPerfQueryClassCount];
  // Grows each time init enables the metrics, and goes with every configuration load, so that a
  // load can be told apart from one made before the metrics were last switched off.
  uint32_t enableGeneration;
  /// Grows at every report command requested.
  uint32_t reportSequence;
};
PerfQueryCounts gCounts;

const PerfQueryRow* rowOf(uint32_t id) {
  for (const PerfQueryRow& row : kPerfQueryRows)
    if (row.id == id)
      return &row;
  return nullptr;
}

// For 0x80000204, dropping bit 31 gives 0x204 and the shift gives kind 2.
uint32_t kindOf(uint32_t id) { return (id & 0x7FFFFFFF) >> 8; }

CommandBuffer& commandsOf(GpuContextState& gpu) { return gpu.commandBuffer->commandBuffer(); }

// The cache-usage lookup runs once per process; the static local keeps the answer for every later
// marker.
uint32_t markerStoreBit() {
  static const uint32_t bit = computeUsageCacheBit(1, kUsageMarkerStore, nullptr) ? 1 : 0;
  return bit;
}

uint64_t loadQword(const uint8_t* mapping, uint32_t offset) {
  uint64_t value;
  std::memcpy(&value, mapping + offset, 8);
  return value;
}

/// The batch's room for \p bytes and \p relocations of commands: false (the
/// nearly-full flag set when it is bytes) when either is short, or when the
/// context has GPU work and its batch's memory reached the budget.
bool batchHasRoom(GpuContextState& gpu, uint32_t bytes, uint32_t relocations) {
  IndirectStateManager& ism = gpu.indirectState;
  const CommandBuffer& commands = commandsOf(gpu);
  // The sum is taken in 64 bits so that it cannot wrap. A pipeline begin, which asks for 280
  // bytes, passes with at least 4,376 bytes free.
  if (uint64_t(ism.segment.len) + bytes + kBatchReserveBytes > ism.segment.capacity) {
    ism.segment.nearlyFull = true;
    return false;
  }
  if (commands.relocationCapacity - commands.relocationCount < relocations)
    return false;
  // The memory budget counts against a batch that already holds GPU work; one without any passes
  // even at the limit.
  return !(ism.gpuWorkStarted && commands.batchApertureBytes >= commands.batchApertureLimit);
}

/// The third metrics-device value of the device's type code.
uint32_t typeClassOf(uint32_t code) {
  switch (code) {
  case 3:
  case 16:
    return 3;
  case 4:
  case 12:
  case 18:
    return 2;
  case 8:
  case 9:
    return 15;
  case 10:
    return 5;
  default:
    return 1;
  }
}

void fillDeviceValues(GlContext* ctx) {
  PerfQueryDeviceValues& values = ctx->perfQueryDeviceValues;
  // Filled once per context; a value that is still 0 makes the next successful init ask again.
  if (values.first != 0 && values.second != 0 && values.typeClass != 0)
    return;
  // 255 matches no case of typeClassOf, so a type code left unset ends as class 1.
  uint32_t code = 255;
  getDeviceConfigInfo(&values.first, &values.second, &code);
  values.typeClass = typeClassOf(code);
}

// The config bytes hold one of two records, chosen by the kind: this one for register programming,
// a PmRegsCfg for metric sets. Reading the wrong one would misinterpret the bytes.
const RegisterProgrammingRecord& programmingOf(const uint8_t* config) {
  return *reinterpret_cast<const RegisterProgrammingRecord*>(config);
}

PmRegsCfg& registersOf(uint8_t* config) { return *reinterpret_cast<PmRegsCfg*>(config); }
const PmRegsCfg& registersOf(const uint8_t* config) { return *reinterpret_cast<const PmRegsCfg*>(config); }

uint32_t reportDestinationBit() {
  static const uint32_t bit = computeUsageCacheBit(1, kUsageReportDestination, nullptr) ? 1 : 0;
  return bit;
}

/// Loads the configuration into the metrics device when it differs from
/// the one the command buffer's hardware context has.
bool preparePerfmonConfiguration(CommandBuffer& commands, void* reader, void* configuration) {
  // Called back by loadPerfmonConfig with the reader and configuration that emitMetricSetSnapshot
  // passed as untyped pointers, so the casts here must match that call.
  PmRegsCfg& registers = *static_cast<PmRegsCfg*>(configuration);
  if (!checkPmConfigChange(registers, &commands.perfmonState, static_cast<OaReportReader*>(reader)))
    return true;
  return loadPmRegsConfig(registers);
}

void storeWord(uint8_t* mapping, uint32_t offset, uint32_t value) { std::memcpy(mapping + offset, &value, 4); }

} // namespace

// Both records are placed in the config bytes by cast, so each must fit there; the next two checks
// guard the casts of the result block and of the mapped buffer in the same way.
static_assert(sizeof(RegisterProgrammingRecord) <= kPerfQueryConfigBytes, "the record fits the configuration");
static_assert(sizeof(PmRegsCfg) <= kPerfQueryConfigBytes, "the register configuration fits");
static_assert(sizeof(PerfQueryResult) == kPerfQueryResultBytes, "the result block is a query result");
static_assert(sizeof(QuerySampleBuffer) == 1216, "the metric-set buffer is the sample buffer");

// 0 stands both for an unknown id and for ids whose row holds 0, so it cannot be used to test
// whether an id exists.
uint32_t getQueryDataSize(uint32_t queryId) {
  const PerfQueryRow* row = rowOf(queryId);
  return row ? row->dataSize : 0;
}

// Every id but 0x20E takes the class of its own row. For 0x20E the library's set name is looked up
// in the context's catalogue, and the row of the id found there decides: a name listed for 0x207
// gives class 4. counterClass is written on success only.
bool getPerfQueryCounterClass(GlContext* ctx, uint32_t queryId, uint32_t& counterClass) {
  uint32_t measured = queryId;
  if (queryId == kRenderBasicQuery) {
    // The library's set names the catalogue query it stands for.
    const char* name = ctx->perfQueryManager ? getMetricSetName(ctx->perfQueryManager->metricsDevice) : nullptr;
    if (!name)
      return false;
    // 0 now means not found; the loop stops at the first catalogue slot whose name matches,
    // skipping empty slots.
    measured = 0;
    const PerfQueryCatalogue& catalogue = ctx->perfQueryCatalogue;
    for (uint32_t slot = 0; slot < kPerfQueryCatalogueSlots && measured == 0; ++slot)
      if (catalogue.queryIds[slot] != 0 && std::strcmp(catalogue.queryNames[slot], name) == 0)
        measured = uint32_t(catalogue.queryIds[slot]);
    // A name that leads back to 0x20E itself is refused, since its row does not tell the class of
    // the set.
    if (measured == 0 || measured == kRenderBasicQuery)
      return false;
  }
  const PerfQueryRow* row = rowOf(measured);
  if (!row)
    return false;
  counterClass = row->counterClass;
  return true;
}

uint32_t getPerfQueryInstanceLimit(uint32_t queryId) {
  return queryId == kPipelineQuery || queryId == kRawPipelineQuery ? kPipelineQueryInstances : kQueryInstances;
}

// Copies under the lock, so the counts agree with one another; a live total read apart from the
// class counts might not be their sum. The report sequence is left out.
PerfQueryCountsSnapshot perfQueryCounts() {
  DriverMutexLock lock(perfQueryCountMutex);
  PerfQueryCountsSnapshot snapshot{};
  snapshot.live = gCounts.live;
  std::copy(std::begin(gCounts.liveByClass), std::end(gCounts.liveByClass), snapshot.liveByClass);
  std::copy(std::begin(gCounts.activeByKind), std::end(gCounts.activeByKind), snapshot.activeByKind);
  std::copy(std::begin(gCounts.activeByClass), std::end(gCounts.activeByClass), snapshot.activeByClass);
  snapshot.enableGeneration = gCounts.enableGeneration;
  return snapshot;
}

// The zeros matter: an all-zero configuration is what configurationEmpty and the record id test in
// emitRegisterWrites take as nothing to program.
PerfQuery::PerfQuery() {
  std::memset(config, 0, sizeof(config));
  std::memset(result, 0, sizeof(result));
}

// Checks the id and the GPU state first, then under the count mutex tests the instance limit,
// enables metrics for the first live query, creates the buffer and fetches the configuration for
// the kind. The counts rise only after all of it succeeded; each failure undoes what was done
// before it and records a GL error.
bool PerfQuery::init(GlContext* ctx, uint32_t queryId) {
  id = queryId;
  const PerfQueryRow* row = rowOf(queryId);
  uint32_t queryClass = 0;
  if (!row || !getPerfQueryCounterClass(ctx, queryId, queryClass)) {
    recordGlError(ctx, GL_INVALID_VALUE);
    return false;
  }
  GpuContextState* gpu = draw::gpuState(ctx);
  kind = kindOf(queryId);
  if (!gpu) {
    recordGlError(ctx, GL_INVALID_OPERATION);
    return false;
  }
  // The manager cannot be null here: for 0x20E, getPerfQueryCounterClass has already failed
  // without one.
  MetricsLibraryDevice* library = queryId == kRenderBasicQuery ? &ctx->perfQueryManager->metricsDevice : nullptr;
  // The instance test, the first query's enable and the count that both
  // depend on are one step for the whole process.
  DriverMutexLock lock(perfQueryCountMutex);
  // The count is the class's but the limit is the id's: with 8,191 live queries of class 5,
  // another 0x102 is refused while a 0x302 is still accepted.
  if (gCounts.liveByClass[queryClass] >= getPerfQueryInstanceLimit(queryId)) {
    recordGlError(ctx, GL_OUT_OF_MEMORY);
    return false;
  }
  // Remembers that this call switched the metrics on, so that a failure below switches them off
  // again and leaves another query's enable alone.
  bool enabledHere = false;
  if (gCounts.live == 0) {
    if (!setMetricsEnabled(1)) {
      recordGlError(ctx, GL_INVALID_OPERATION);
      return false;
    }
    ++gCounts.enableGeneration;
    enabledHere = true;
  }
  std::memset(result, 0, sizeof(result));
  GLenum error = GL_NO_ERROR;
  // The library's set is active just while the configuration is fetched; both the error path and
  // the success path deactivate it.
  if (library && !activateMetricSet(*library)) {
    if (enabledHere)
      setMetricsEnabled(0);
    recordGlError(ctx, GL_INVALID_OPERATION);
    return false;
  }
  if (!buffer) {
    mapping = static_cast<uint8_t*>(createLinearBufferResource(*gpu, buffer, row->bufferBytes));
    if (!mapping)
      error = GL_OUT_OF_MEMORY;
  }
  if (error == GL_NO_ERROR) {
    // All ones marks words the GPU has not written yet; available tests the end snapshot for this
    // pattern.
    std::memset(mapping, 0xFF, row->bufferBytes);
    if (kind == kPerfQueryKindMetricSet) {
      if (!getPmRegsConfig(queryClass, registersOf(config)) || !createOaReportReader(reportReader))
        error = GL_INVALID_OPERATION;
    } else if (queryId == kNullHardwareQuery) {
      if (!programNullHardwareQuery(result, reinterpret_cast<RegisterProgrammingRecord*>(config)))
        error = GL_INVALID_OPERATION;
    } else if (kind == kPerfQueryKindRegisterProgramming && queryId != kFrequencyOverrideQuery) {
      // Reached by 0x80000301, which has a row in the table but neither a programming record nor
      // the frequency override.
      error = GL_INVALID_OPERATION;
    }
  }
  if (error != GL_NO_ERROR) {
    // releaseBuffer and not release: the counts have not been raised yet, and release would lower
    // them.
    releaseBuffer(ctx);
    if (library)
      deactivateMetricSet(*library);
    if (enabledHere)
      setMetricsEnabled(0);
    recordGlError(ctx, error);
    return false;
  }
  counterClass = queryClass;
  ++gCounts.liveByClass[counterClass];
  ++gCounts.live;
  fillDeviceValues(ctx);
  if (library)
    deactivateMetricSet(*library);
  return true;
}

// The caller holds the count mutex. A delta of -1 becomes 4294967295, and the unsigned addition
// wraps to one less: 3 becomes 2.
void PerfQuery::changeActiveCounts(int32_t delta) const {
  gCounts.activeByClass[counterClass] += uint32_t(delta);
  gCounts.activeByKind[kind] += uint32_t(delta);
}

bool PerfQuery::begin(GlContext* ctx) {
  DriverMutexLock lock(perfQueryCountMutex);
  // Queries of one kind may run together when they share a counter class. With two class 1 metric
  // sets active, the kind count and the class 1 count are both 2, so a third of class 1 may begin;
  // class 3 has count 0, differs from 2 and is refused. The free class skips this test.
  if (running() ||
      (counterClass != kPerfQueryClassFree && gCounts.activeByKind[kind] != gCounts.activeByClass[counterClass])) {
    recordGlError(ctx, GL_INVALID_OPERATION);
    return false;
  }
  if (ended) {
    ended = resultReady = 0;
    const PerfQueryRow* row = rowOf(id);
    if (!row || !mapping) {
      recordGlError(ctx, GL_INVALID_OPERATION);
      return false;
    }
    // A repeated measurement starts from all ones again, or the end values of the previous one
    // would pass for new ones.
    std::memset(mapping, 0xFF, row->bufferBytes);
  }
  // The query counts as active only once its begin commands are recorded, so a failed emission
  // leaves the active counts as they were.
  if (!emitBeginOrEnd(ctx, true))
    return false;
  begun = 1;
  ended = resultReady = 0;
  changeActiveCounts(1);
  return true;
}

// Records the end snapshot under the same mutex as begin. When the emission fails, ended and the
// active counts keep their values.
bool PerfQuery::end(GlContext* ctx) {
  DriverMutexLock lock(perfQueryCountMutex);
  if (!running()) {
    recordGlError(ctx, GL_INVALID_OPERATION);
    return false;
  }
  if (!emitBeginOrEnd(ctx, false))
    return false;
  ended = 1;
  changeActiveCounts(-1);
  return true;
}

// Stops a running query without recording an end snapshot. The active counts must still drop, or
// queries of other classes of this kind would stay locked out.
void PerfQuery::abandon() {
  DriverMutexLock lock(perfQueryCountMutex);
  if (!running())
    return;
  // Normally the end call drops the override; here no end will follow, so it is dropped directly.
  if (id == kFrequencyOverrideQuery)
    requestFrequencyOverride(false);
  begun = 0;
  changeActiveCounts(-1);
}

// Runs with the count mutex held by begin or end, and picks the writer by kind. An emitter may
// return true without writing a command, as for an empty configuration, and the batch is then
// still noted as holding GPU work.
bool PerfQuery::emitBeginOrEnd(GlContext* ctx, bool isBegin) {
  GpuContextState* gpu = draw::gpuState(ctx);
  if (!gpu) {
    recordGlError(ctx, GL_INVALID_OPERATION);
    return false;
  }
  bool emitted = false;
  switch (kind) {
  case kPerfQueryKindPipelineStatistics:
    emitted = emitPipelineStatisticsSnapshot(ctx, isBegin);
    break;
  case kPerfQueryKindMetricSet:
    emitted = emitMetricSetSnapshot(ctx, isBegin);
    break;
  default:
    emitted = emitRegisterWrites(ctx, isBegin);
    break;
  }
  if (!emitted)
    return false;
  noteGpuWork(*gpu);
  commandsOf(*gpu).BatchSerial += 1;
  return true;
}

void PerfQuery::emitMarker(GlContext* ctx, uint32_t offset) {
  GpuContextState& gpu = *draw::gpuState(ctx);
  // Each marker carries a new number, so one left in the buffer by an earlier measurement does not
  // match.
  ++sequence;
  markerWritten = 1;
  uint32_t* command = gpu.indirectState.reserveDwords(5);
  if (!command)
    return;
  // The low bits of the header hold the length less two, so 3 for five dwords. Dwords 1 and 2 are
  // the address, handed to referenceBuffer below; dwords 3 and 4 are the value.
  command[0] = kStoreDataImmQwordHeader | markerStoreBit() << kStoreDataGlobalShift;
  command[1] = command[2] = 0;
  command[3] = uint32_t(sequence) & 0x7FFFFFFF;
  command[4] = uint32_t(sequence >> 32);
  referenceBuffer(gpu, command + 1, buffer->kernelBuffer, offset, true);
}

bool PerfQuery::emitPipelineStatisticsSnapshot(GlContext* ctx, bool isBegin) {
  GpuContextState& gpu = *draw::gpuState(ctx);
  // The end needs 20 bytes and one relocation more than the begin, for the five dwords of the
  // marker.
  if (!batchHasRoom(gpu, isBegin ? 280 : 300, isBegin ? 33 : 34))
    hardwareContextOps().submitBatch(ctx, kFlushInternal);
  emitCacheFlushWithSerial(gpu);
  const uint32_t base = isBegin ? 0 : kPipelineEndOffset;
  // Register 7, the pixel-shader count, thus goes to byte 56 at the begin and to 88 + 56 = 144 at
  // the end.
  for (uint32_t i = 0; i < kPipelineRegisterCount; ++i)
    draw::emitStoreRegister64ToBuffer(gpu, buffer, kPipelineRegisters[i], base + 8 * i);
  // The marker comes after the register stores, so seeing it suggests the values before it have
  // been written; available relies on this order.
  if (!isBegin)
    emitMarker(ctx, kPipelineMarkerOffset);
  return true;
}

bool PerfQuery::emitRegisterWrites(GlContext* ctx, bool isBegin) {
  // The override is requested from the CPU at once, on at begin and off at end, and not through
  // the batch.
  if (id == kFrequencyOverrideQuery && !requestFrequencyOverride(isBegin)) {
    recordGlError(ctx, GL_INVALID_VALUE);
    return false;
  }
  // An end without registers to write emits no marker; with the flag cleared, available then
  // reports the result ready without reading the buffer.
  if (!isBegin)
    markerWritten = 0;
  const RegisterProgrammingRecord& record = programmingOf(config);
  const uint32_t count = isBegin ? record.beginCount : record.endCount;
  if (record.id == 0 || count == 0)
    return true;
  GpuContextState& gpu = *draw::gpuState(ctx);
  // Each register load takes three dwords, so an end with ten registers asks for 10 * 12 + 20 =
  // 140 bytes.
  if (!batchHasRoom(gpu, 12 * count + (isBegin ? 0 : 20), isBegin ? 16 : 17))
    flushBatch(gpu);
  const PmRegEntry* entries = isBegin ? record.beginEntries : record.endEntries;
  // The mask clears the two low bits of the offset, leaving a dword-aligned register address.
  for (uint32_t i = 0; i < count; ++i)
    draw::emitLoadRegisterImm(gpu, entries[i].offset & ~3u, entries[i].value);
  // Buffers of this kind are 8 bytes long: the marker at 0 is all they hold.
  if (!isBegin)
    emitMarker(ctx, 0);
  return true;
}

// With no register set selected there is nothing to sample: the snapshots emit nothing, and
// getData computes the result without waiting.
bool PerfQuery::configurationEmpty() const {
  const PmRegsCfg& registers = registersOf(config);
  return registers.readRegsId == 0 && registers.oaConfigId == 0 && registers.gpConfigId == 0;
}

// Estimates the commands of one snapshot from the configuration and the hardware's workarounds, so
// that the caller can submit first and keep the snapshot in one batch. The terms must follow
// emitMetricSetSnapshot: a command added there needs its bytes and relocations here.
bool PerfQuery::hasRoomForMetricSnapshot(GlContext* ctx, bool isBegin) const {
  GpuContextState& gpu = *draw::gpuState(ctx);
  IndirectStateManager& ism = gpu.indirectState;
  if (configurationEmpty()) {
    if (ism.segment.len + kBatchReserveBytes < ism.segment.capacity)
      return true;
    ism.segment.nearlyFull = true;
    return false;
  }
  const PmRegsCfg& registers = registersOf(config);
  const bool reports = !hasQueryWorkaround(gpu, QueryWorkaround::NoReportPerfCount);
  const bool general = !hasQueryWorkaround(gpu, QueryWorkaround::NoGeneralPerfCounterSnapshot);
  const uint32_t s = registers.readRegDwords;
  uint64_t bytes = 0;
  uint32_t relocations = 0;
  if (isBegin) {
    // With 10 OA and 2 general registers, 4 read dwords, and both general counters and reports,
    // this is 120 + 24 + 64 + 56 + 64 + 16 + 16 = 360 bytes, and 4 + 7 + 1 + 1 = 13 relocations.
    bytes = 12ull * registers.oaCount + 12ull * registers.gpCount + 16ull * s + 56 + (general ? 64 : 0) +
            (reports ? 16 : 0) + 16;
    relocations = s + (general ? 7 : 3) + (reports ? 1 : 0) + 1;
  } else {
    uint64_t fixedBytes = reportReader ? 92 : 44;
    uint32_t fixedRelocations = reportReader ? 5 : 2;
    if (reports) {
      fixedBytes += 16;
      fixedRelocations += 1;
    }
    fixedBytes += general ? 80 : 16;
    fixedRelocations += general ? 5 : 1;
    // The same 4 read dwords with a reader, reports and general counters give 64 + 188 + 32 = 284
    // bytes and 17 relocations.
    bytes = 16ull * s + fixedBytes + 32;
    relocations = s + fixedRelocations + 2;
  }
  const CommandBuffer& commands = commandsOf(gpu);
  // Sixteen relocations are kept spare. A shortage of them does not set the nearly-full flag,
  // which speaks of bytes.
  if (commands.relocationCapacity - commands.relocationCount < relocations + 16)
    return false;
  if (ism.segment.len + bytes + kBatchReserveBytes >= ism.segment.capacity) {
    ism.segment.nearlyFull = true;
    return false;
  }
  return commands.batchApertureBytes < commands.batchApertureLimit || !ism.gpuWorkStarted;
}

void PerfQuery::emitReportPerfCount(GlContext* ctx, uint32_t offset) {
  GpuContextState& gpu = *draw::gpuState(ctx);
  const uint32_t contextId = getPerfmonHwContextId(commandsOf(gpu));
  // No lock is taken here because begin and end hold the count mutex throughout the emission. The
  // number grows even where the workaround then suppresses the command.
  const uint32_t reportSequence = ++gCounts.reportSequence;
  if (hasQueryWorkaround(gpu, QueryWorkaround::NoReportPerfCount))
    return;
  uint32_t* command = gpu.indirectState.reserveDwords(4);
  if (!command)
    return;
  command[0] = kReportPerfCountHeader;
  command[1] = reportDestinationBit();
  command[2] = 0;
  // The report's tag: the low 12 bits of the sequence with the context id above them. Context 5
  // and sequence 0x1003 give 0x5003.
  command[3] = (reportSequence & 0xFFF) | contextId << 12;
  referenceBuffer(gpu, command + 1, buffer->kernelBuffer, offset, true);
}

// Begin loads the register configuration and samples every counter; end samples them again and
// writes the marker. Both return true without a command when the configuration is empty.
bool PerfQuery::emitMetricSetSnapshot(GlContext* ctx, bool isBegin) {
  if (configurationEmpty())
    return true;
  GpuContextState& gpu = *draw::gpuState(ctx);
  CommandBuffer& commands = commandsOf(gpu);
  const PmRegsCfg& registers = registersOf(config);
  const bool general = !hasQueryWorkaround(gpu, QueryWorkaround::NoGeneralPerfCounterSnapshot);
  // Capped at the size of the readRegs array, which the loops below index.
  const uint32_t readCount = std::min(registers.readRegCount, PmMaxReadRegs);
  KernelBuffer* target = buffer->kernelBuffer;
  if (isBegin) {
    // A batch that already has a configuration loaded is submitted before another is loaded, as is
    // one without room; the loaded mark is then cleared for the new batch.
    if (isPerfmonLoaded(commands) || !hasRoomForMetricSnapshot(ctx, true)) {
      hardwareContextOps().submitBatch(ctx, kFlushInternal);
      clearPerfmonLoaded(commands);
    }
    if (loadPerfmonConfig(commands, reportReader, config, gCounts.enableGeneration, registers.oaConfigId,
                          registers.gpConfigId, preparePerfmonConfiguration) != 1) {
      recordGlError(ctx, GL_INVALID_OPERATION);
      return false;
    }
    draw::emitPipeControlStall(gpu);
    // Written by the CPU while recording, unlike the register values, which the GPU stores when it
    // runs the batch. It must follow the possible submit above so that it names the batch holding
    // this snapshot.
    storeWord(mapping, kBeginSubmissionsOffset, uint32_t(commands.submitSerial));
    draw::emitStoreRegisterToBuffer(gpu, target, kFrequencyRegister, kBeginFrequencyOffset);
    for (uint32_t i = 0; i < readCount; ++i)
      draw::emitStoreRegister64ToBuffer(gpu, buffer, registers.readRegs[i].offset, kBeginReadRegsOffset + 8 * i);
    if (general)
      for (uint32_t i = 0; i < 2; ++i)
        draw::emitStoreRegister64ToBuffer(gpu, buffer, kGeneralCounters[i], kBeginGeneralOffset + 8 * i);
    emitReportPerfCount(ctx, kBeginReportOffset);
    return true;
  }
  // Unlike begin, a loaded configuration is no reason to submit here: it is the one being
  // measured.
  if (!hasRoomForMetricSnapshot(ctx, false))
    hardwareContextOps().submitBatch(ctx, kFlushInternal);
  draw::emitPipeControlStall(gpu);
  if (reportReader)
    for (uint32_t i = 0; i < 3; ++i)
      draw::emitStoreRegisterToBuffer(gpu, target, kOaStatusRegisters[i], kOaStatusOffset + 4 * i);
  // The end samples in the reverse order of begin, report first and frequency last, so the two
  // reports lie innermost and the other samples enclose them.
  emitReportPerfCount(ctx, kEndReportOffset);
  if (general)
    for (uint32_t i = 0; i < 2; ++i)
      draw::emitStoreRegister64ToBuffer(gpu, buffer, kGeneralCounters[i], kEndGeneralOffset + 8 * i);
  for (uint32_t i = 0; i < readCount; ++i)
    draw::emitStoreRegister64ToBuffer(gpu, buffer, registers.readRegs[i].offset, kEndReadRegsOffset + 8 * i);
  storeWord(mapping, kEndSubmissionsOffset, uint32_t(commands.submitSerial));
  draw::emitStoreRegisterToBuffer(gpu, target, kFrequencyRegister, kEndFrequencyOffset);
  // Last of all, after every store of the snapshot, as the sign that the rest has been written.
  emitMarker(ctx, kMetricMarkerOffset);
  return true;
}

// Ready takes three agreeing signs: the marker equals the latest sequence, the test word is no
// longer all ones, and the GPU has completed the last batch of this context that used the buffer.
// Where the completed serial cannot be read, the first two decide.
bool PerfQuery::available(GlContext* ctx) const {
  if (!markerWritten)
    return true;
  const uint32_t markerOffset = kind == kPerfQueryKindPipelineStatistics ? kPipelineMarkerOffset
                                : kind == kPerfQueryKindMetricSet          ? kMetricMarkerOffset
                                                                           : 0;
  // The acquire load keeps the later reads of the snapshot from being moved ahead of the marker
  // read.
  const uint64_t marker = __atomic_load_n(reinterpret_cast<const uint64_t*>(mapping + markerOffset), __ATOMIC_ACQUIRE);
  if (marker != sequence)
    return false;
  // The pixel-shader end value at byte 144 for pipeline statistics, or the first qword of the end
  // report at 448 for metric sets.
  const uint32_t testWord = kind == kPerfQueryKindPipelineStatistics ? kPipelineEndOffset + 8 * kPixelShaderCounter
                                                                      : kEndReportOffset;
  if (kind != kPerfQueryKindRegisterProgramming && loadQword(mapping, testWord) == ~uint64_t(0))
    return false;
  GpuContextState* gpu = draw::gpuState(ctx);
  uint64_t completed = 0;
  if (!gpu || !buffer->kernelBuffer || !completedSerial(*gpu, completed))
    return true;
  const ContextSlot* use = findContextSlot(*buffer->kernelBuffer, gpu->indirectState.hardwareContextIndex);
  // A buffer without a slot for this context has no batch to wait for.
  return !use || use->lastBatchSerial <= completed;
}

// Turns the raw snapshots into the result block once; resultReady keeps later getData calls from
// repeating it. Register programming queries have no values to compute.
void PerfQuery::computeResult(GlContext* ctx) {
  resultReady = 1;
  GpuContextState* gpu = draw::gpuState(ctx);
  if (kind == kPerfQueryKindMetricSet) {
    const bool reportsWritten = !gpu || !hasQueryWorkaround(*gpu, QueryWorkaround::NoReportPerfCount);
    PerfQueryResult& block = *reinterpret_cast<PerfQueryResult*>(result);
    processPerfQueryResult(block, *reinterpret_cast<QuerySampleBuffer*>(mapping), reportReader, &registersOf(config),
                           reportsWritten, false, nullptr);
    if ((id == kRawCounterSet1 || id == kRawCounterSet2) && gpu &&
        hasQueryWorkaround(*gpu, QueryWorkaround::RawCounterValueTimesSixteen)) {
      uint64_t value;
      std::memcpy(&value, result + kRawValueDividedBySixteen, 8);
      // The hardware value is sixteen times too large, so 160 becomes 10. This changes the result
      // block in place, which is correct just because it runs once per measurement.
      value >>= 4;
      std::memcpy(result + kRawValueDividedBySixteen, &value, 8);
    }
    return;
  }
  if (kind != kPerfQueryKindPipelineStatistics)
    return;
  uint64_t values[kPipelineRegisterCount];
  // Unsigned subtraction stays right when a counter wraps between the snapshots: a begin of 2^64 -
  // 2 and an end of 3 give 5.
  for (uint32_t i = 0; i < kPipelineRegisterCount; ++i)
    values[i] = loadQword(mapping, kPipelineEndOffset + 8 * i) - loadQword(mapping, 8 * i);
  // On this hardware the count is four times too large: 400 becomes 100.
  if (gpu && hasQueryWorkaround(*gpu, QueryWorkaround::PipelineStatsPsCountTimesFour))
    values[kPixelShaderCounter] >>= 2;
  std::memcpy(result, values, sizeof(values));
}

void PerfQuery::writeOutput(int32_t dataSize, void* data, uint32_t* bytesWritten) const {
  const uint64_t* values = reinterpret_cast<const uint64_t*>(result);
  uint8_t* out = static_cast<uint8_t*>(data);
  // A negative size becomes 0 rather than a huge unsigned one.
  const uint32_t size = uint32_t(std::max(dataSize, 0));
  switch (id) {
  case kPipelineQuery: {
    // Six counters, then a seventh u64 the layout describes and no
    // counter fills: written 0, so every byte reported is defined.
    uint64_t block[7] = {};
    // Gathers the reported registers without gaps: the fourth output is values[5], since registers
    // 3 and 4 are not reported.
    for (uint32_t i = 0; i < 6; ++i)
      block[i] = values[kPipelineReported[i]];
    // getData has already refused a buffer under 56 bytes for this query, so the whole block is
    // copied and the size reported matches.
    std::memcpy(out, block, std::min<uint32_t>(size, sizeof(block)));
    *bytesWritten = sizeof(block);
    return;
  }
  case kRawPipelineQuery: {
    // Eleven counters where the data size is 64 bytes: a smaller buffer
    // gets as many bytes as it holds, never more.
    const uint32_t copied = std::min(size, kRawPipelineBytes);
    std::memcpy(out, values, copied);
    *bytesWritten = copied;
    return;
  }
  default:
    if (id >= kFirstRawCounterSet && id <= kLastRawCounterSet) {
      // A 536-byte request, accepted on render cores 11 and 12, gets the start of the same result
      // block.
      const uint32_t copied = std::min(size, kPerfQueryResultBytes);
      std::memcpy(out, result, copied);
      *bytesWritten = copied;
    }
    // Other ids leave the count at the 0 getData stored.
    return;
  }
}

// Checks the size and that the query ended, makes the result ready if the flags and the GPU allow,
// then hands out the values by id. A result that is not ready is no error: the call returns with 0
// bytes written, and the caller may ask again.
void PerfQuery::getData(GlContext* ctx, uint32_t flags, int32_t dataSize, void* data, uint32_t* bytesWritten) {
  *bytesWritten = 0;
  // Without hardware the caller's buffer is zeroed before any check, and the byte count stays 0.
  if (settings().OGL_nullHardware) {
    resultReady = 1;
    if (dataSize > 0)
      std::memset(data, 0, size_t(dataSize));
    return;
  }
  GpuContextState* gpu = draw::gpuState(ctx);
  // Lets the raw sets through with 536 bytes, where their table size of 672 would otherwise refuse
  // them.
  const bool shortRawSize = dataSize == kShortRawDataSize && id >= kFirstRawCounterSet && id <= kLastRawCounterSet &&
                            gpu && (gpu->hardware.platform.eRenderCoreFamily == 11 || gpu->hardware.platform.eRenderCoreFamily == 12);
  MetricsLibraryDevice* library =
      id == kRenderBasicQuery && ctx->perfQueryManager ? &ctx->perfQueryManager->metricsDevice : nullptr;
  const uint32_t requiredSize = library ? getMetricsDataSize(*library) : getQueryDataSize(id);
  if ((uint32_t(std::max(dataSize, 0)) < requiredSize && !shortRawSize) || !ended) {
    recordGlError(ctx, GL_INVALID_OPERATION);
    return;
  }
  if (kind < 1 || kind > 3) {
    recordGlError(ctx, GL_INVALID_VALUE);
    return;
  }
  // Such a query emitted no marker and no snapshot, so there is nothing to wait for.
  if (kind == kPerfQueryKindMetricSet && configurationEmpty() && !resultReady)
    computeResult(ctx);
  if (!resultReady) {
    if (!available(ctx)) {
      // The end commands may still sit in an unsubmitted batch; without this submit, a wait or
      // repeated polling might never see the marker. Any other flag value just polls.
      if (gpu && (flags == kPerfQueryFlush || flags == kPerfQueryWait))
        hardwareContextOps().submitBatch(ctx, kFlushInternal);
      // The kernel layer's wait for the buffer is bounded: after a hang
      // the GPU is reset, and a marker still missing will never come.
      if (gpu && flags == kPerfQueryWait && buffer)
        buffer->lock(*gpu, kMapAccessReadWrite, nullptr);
      // Tested again because a flush does not wait and the bounded wait may give up.
      if (!available(ctx))
        return;
    }
    computeResult(ctx);
  }
  // The counter sets' result layouts are not the result block's: once
  // ready, they are refused rather than read as never available.
  if (id >= kFirstCounterSet && id <= kLastCounterSet) {
    recordGlError(ctx, GL_INVALID_OPERATION);
    return;
  }
  if (library) {
    writeLibraryValues(*library, dataSize, data, bytesWritten);
    return;
  }
  writeOutput(dataSize, data, bytesWritten);
}

void PerfQuery::writeLibraryValues(MetricsLibraryDevice& library, int32_t dataSize, void* data,
                                   uint32_t* bytesWritten) const {
  // The values are written into a block of the set's data size, and the
  // caller gets only what its buffer holds.
  const uint32_t size = uint32_t(std::max(dataSize, 0));
  // At least one byte, because calloc may return null for a size of 0, which would then be
  // reported as out of memory.
  const size_t blockBytes = std::max<size_t>(std::max<uint32_t>(size, getMetricsDataSize(library)), 1);
  uint8_t* block = static_cast<uint8_t*>(std::calloc(1, blockBytes));
  if (!block) {
    recordGlError(getCurrentGlContext(), GL_OUT_OF_MEMORY);
    return;
  }
  uint32_t produced = 0;
  readMetricsCounterValues(library, block, result, &produced);
  // Never more than the caller's buffer holds, nor more than the library produced.
  const uint32_t copied = std::min(size, produced);
  std::memcpy(data, block, copied);
  *bytesWritten = copied;
  std::free(block);
}

// Frees the reader and the buffer but leaves the counts alone, so init can use it to undo a
// partial set-up. A second call finds both pointers null and does nothing.
void PerfQuery::releaseBuffer(GlContext* ctx) {
  if (reportReader) {
    destroyOaReportReader(reportReader);
    reportReader = nullptr;
  }
  if (!buffer)
    return;
  GpuContextState* gpu = draw::gpuState(ctx);
  KernelPort* port = gpu ? gpu->commandBuffer : nullptr;
  // The mapping ends before the buffer is disposed of. Without GPU state the port passed to both
  // calls is null.
  buffer->unlock(port);
  buffer->dispose(port, buffer);
  buffer = nullptr;
  mapping = nullptr;
}

void PerfQuery::release(GlContext* ctx) {
  // A buffer means init succeeded and raised the counts. A failed init has none, so its query does
  // not lower counts it never raised, and a repeated release does nothing.
  if (!buffer)
    return;
  releaseBuffer(ctx);
  DriverMutexLock lock(perfQueryCountMutex);
  // Lowers the live counts only; the active counts of a running query are the business of end or
  // abandon.
  --gCounts.liveByClass[counterClass];
  if (--gCounts.live == 0)
    setMetricsEnabled(0);
}

} // namespace qa
