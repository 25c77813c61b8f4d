// Query objects: the context's query manager with its active slots, the
// query objects its name table holds, and the GPU side of each object (the
// 24-byte record the GPU fills and the CPU reads).
//
// A begin puts the object into the slot of its target and appends the
// target's counter write at byte 0 of the record; the end writes the
// counter at byte 8 and then the completion word at byte 16, which carries
// the object's completion sequence. The CPU reads the completion word
// first and the end word second: a record is complete when the completion
// word is the object's sequence and the end word is no longer all ones.
//
// Every wait for a record is bounded by the kernel layer's wait on the
// record's buffer: when the GPU never completes the record (a hang), the
// context is lost and the reader gets 0.
#pragma once

#include "core/context/ObjectNameTable.h"

#include <atomic>
#include <cstdint>

namespace qa {

class GpuResource;
struct GlContext;

/// The record's words: begin counter, end counter, completion word.
constexpr uint32_t kQueryBeginWord = 0;
constexpr uint32_t kQueryEndWord = 1;
constexpr uint32_t kQueryCompletionWord = 2;
constexpr uint64_t kQueryRecordBytes = 24;
constexpr uint64_t kQueryWordUnwritten = ~uint64_t(0);

/// The primitive targets have one slot per stream.
constexpr uint32_t kQueryStreamCount = 4;

/// QueryHwState::state.
enum QueryRunState : int32_t { kQueryNeverBegun = 0, kQueryBegun = 1, kQueryEnded = 2 };

/// The clock of the busy-poll detector, in nanoseconds.
using QueryClock = uint64_t (*)();

/// The GPU side of one query object.
struct QueryHwState {
  uint32_t target;
  int32_t streamIndex;
  /// The busy-poll detector: the time of the last availability poll, and
  /// the polls that came within a nanosecond of the one before.
  uint64_t lastPollTime;
  uint64_t fastPollTotal;
  uint64_t fastPollCount;
  /// The record's CPU mapping; null until the first begin.
  uint64_t* resultWords;
  int32_t state;
  /// 1 once the record has been seen complete; cleared by every begin.
  std::atomic<int32_t> available;
  /// Raised at every end; the completion word the GPU writes after it.
  uint64_t completionSequence;
  GpuResource* resultBuffer;

  /// Zeroes every field and keeps the target and stream.
  void init(uint32_t queryTarget, int32_t stream);
  /// Makes the record on first use and appends the begin commands; false
  /// when the record cannot be made or a late previous result never came.
  bool begin(GlContext* ctx);
  /// Appends the end commands and the completion write.
  bool end(GlContext* ctx);
  /// The result; waits for the record (bounded, see above).
  uint64_t waitResult(GlContext* ctx);
  /// Whether the result is there; a fourth poll within a nanosecond of the
  /// one before turns into a wait.
  bool pollAvailable(GlContext* ctx);
  /// Writes the result (4 or 8 bytes) when the record is complete; writes
  /// nothing and answers false otherwise. Neither flushes nor waits.
  bool copyResultNoWait(GlContext* ctx, void* destination, bool narrow) const;
  /// Has the GPU write the result (\p availability false) or the
  /// availability into the buffer bound to GL_QUERY_BUFFER at \p offset, as
  /// a 4-byte (\p narrow) or 8-byte value, signed or not; the write follows
  /// the commands that fill the record, so nothing is waited for. False
  /// when no write was recorded.
  bool writeToQueryBuffer(GlContext* ctx, uint32_t offset, bool availability, bool narrow, bool isSigned);
  /// Frees the record.
  void release(GlContext* ctx);
  /// Loads the record's end and begin words into the GPU predicate's
  /// sources and sets the predicate to "they differ", so that predicated
  /// draws run only when the query counted something.
  void loadPredicate(GlContext* ctx);

  /// Appends the commands of a begin (\p isEnd false) or an end. The
  /// caller says which: a begin whose wait for the previous result fails
  /// leaves the state as it was, so the matching end writes nothing.
  bool emitBeginOrEnd(GlContext* ctx, bool isEnd);
  /// The record is complete (completion word first, end word second).
  bool recordComplete() const;
  /// The result of the target from the record's words.
  uint64_t resultFromRecord(GlContext* ctx) const;
  /// Waits (bounded) until the record is complete; false on a hang, with
  /// the context lost.
  bool waitForRecord(GlContext* ctx);
};

/// One query name's object, made at the name's first begin.
struct QueryObject : NamedObjectHeader {
  /// From a begin to its end; the object then holds a reference on itself.
  bool active;
  uint32_t target;
  QueryHwState hw;
};

/// QueryManager::conditionalRenderState.
enum ConditionalRenderState : uint32_t {
  kConditionalRender = 0,
  kConditionalSkip = 1,
  /// Undecided on the CPU: the GPU predicate decides.
  kConditionalLeftToGpu = 2,
};

/// The context's query namespace factory and its active slots.
class QueryManager final : public ObjectFactoryOps {
public:
  NamedObjectHeader* create(GlContext* ctx, uint32_t name) override;
  void destroy(GlContext* ctx, NamedObjectHeader* object) override;

  /// The object of a name, or null.
  QueryObject* findQuery(uint32_t name) const;
  /// The caller holds the table's lock and has checked the arguments.
  /// \p object is the name's object as the caller found it under that
  /// lock, null when the name has none yet.
  void beginQuery(GlContext* ctx, uint32_t target, uint32_t index, uint32_t name, QueryObject* object);
  /// \p object is activeQuery(target, index), not null, as the caller
  /// found it under the table's lock.
  void endQuery(GlContext* ctx, QueryObject* object, uint32_t target, uint32_t index);
  /// The slot of a target and stream index; null for GL_TIMESTAMP.
  QueryObject** slotOf(uint32_t target, uint32_t index);
  /// The query active for a target and index: the occlusion slot only when
  /// its query has that very target.
  QueryObject* activeQuery(uint32_t target, uint32_t index);
  /// Any slot but the time-elapsed one holds a query (the draw paths ask).
  bool countingQueryActive() const {
    if (occlusionSlot)
      return true;
    for (const QueryObject* slot : streamSlots)
      if (slot)
        return true;
    return false;
  }
  /// Any slot holds a query.
  bool anyQueryActive() const { return timeElapsedSlot || countingQueryActive(); }

  uint32_t pendingTarget = 0;
  uint32_t pendingIndex = 0;
  ObjectNameTable* nameTable = nullptr;
  QueryObject* occlusionSlot = nullptr;
  QueryObject* timeElapsedSlot = nullptr;
  /// 0-3: primitives generated of streams 0-3; 4-7: primitives written.
  QueryObject* streamSlots[2 * kQueryStreamCount] = {};
  /// Conditional rendering: the mode of its begin, the query it follows
  /// (holding one reference from begin to end, so a deleted name's object
  /// lives on) and what the CPU knows of it (ConditionalRenderState).
  uint32_t conditionalRenderMode = 0;
  QueryObject* conditionalRenderQuery = nullptr;
  uint32_t conditionalRenderState = 0;

  /// glBeginConditionalRender's core: 0 or the GL error, the state left
  /// unchanged on an error.
  uint32_t beginConditionalRender(GlContext* ctx, uint32_t name, uint32_t mode);
  /// glEndConditionalRender's core: GL_INVALID_OPERATION without a begin.
  uint32_t endConditionalRender(GlContext* ctx);
  /// The busy-poll detector's clock; the monotonic clock unless a test
  /// sets another.
  QueryClock clock = nullptr;
};

/// Makes the context's manager over its query table; GL_OUT_OF_MEMORY and
/// no manager when it cannot be allocated.
void createQueryManager(GlContext* ctx);
/// Drops the slots' references, frees the manager and lets go of the query
/// table. GPU work is not ended.
void destroyQueryManager(GlContext* ctx);
/// Drops one reference; the last frees the record and the object.
void releaseQueryObject(GlContext* ctx, QueryObject* object);

/// The CPU test of conditional rendering: whether the caller is to render.
/// A no-wait mode answers true while the result is not there; otherwise the
/// result is waited for (bounded) and decides. The caller has set the state
/// to kConditionalLeftToGpu and conditional rendering is active.
bool isConditionalRenderPassing(GlContext* ctx);
/// What the work GL tests on the CPU (clears, blits) asks first: true
/// without conditional rendering, else the CPU test.
bool conditionalRenderAllows(GlContext* ctx);
/// The immediate-mode store drops its vertices: the last CPU test failed.
bool conditionalRenderSkips(const GlContext* ctx);

/// The flag word of the query-result shader for a result of \p target
/// (\p availability false) or its availability, in a 32-bit (\p narrow)
/// or 64-bit, signed or unsigned value.
uint32_t queryResultFlags(uint32_t target, bool availability, bool narrow, bool isSigned);

/// The raw GPU timestamp now; 0 when the register cannot be read.
uint64_t readContextGpuTimestamp(GlContext* ctx);
/// Nanoseconds of \p raw timestamp units: "OGL_timestampMultiplier" when
/// it is 0 or more, else the hardware context's tick period.
uint64_t scaleGpuTimestamp(GlContext* ctx, uint64_t raw);

} // namespace qa
