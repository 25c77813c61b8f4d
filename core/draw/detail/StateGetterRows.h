// What the state getter's table shares with its entry points: the answer of
// a lookup, the gates and the writers' stored kinds. The table is one switch
// expanded from one .def file per group of rows; a new group is one more
// file included there.
#pragma once

#include "core/draw/StateValueSink.h"

#include <GL/glcorearb.h>

#include <cstdint>

namespace qa {

struct GlContext;

/// What the table did with a name.
enum class StateRowResult : uint8_t {
  /// Answered (and possibly recorded its own error).
  Answered,
  /// No row has that name.
  NotInGroup,
  /// The row's gate is closed: GL_INVALID_ENUM, nothing written.
  GateClosed,
};

/// The availability tests of the rows (StateGetterGates.def).
enum class StateGate : uint8_t {
#define STATE_GATE(Name, Open) Name,
#include "core/draw/StateGetterGates.def"
};

bool stateGateOpen(const GlContext* ctx, StateGate gate);

/// The stored kind of each writer a table names, with the writer.
struct StateKindInt {
  using Stored = int32_t;
  static void put(const StateValueSink& s, const Stored* v, int32_t i) { putInt(s, v, i); }
};
struct StateKindUnsigned {
  using Stored = uint32_t;
  static void put(const StateValueSink& s, const Stored* v, int32_t i) { putUnsigned(s, v, i); }
};
struct StateKindStencilValue {
  using Stored = uint32_t;
  static void put(const StateValueSink& s, const Stored* v, int32_t i) { putStencilValue(s, v, i); }
};
struct StateKindInt64 {
  using Stored = int64_t;
  static void put(const StateValueSink& s, const Stored* v, int32_t i) { putInt64(s, v, i); }
};
struct StateKindUnsigned64 {
  using Stored = uint64_t;
  static void put(const StateValueSink& s, const Stored* v, int32_t i) { putUnsigned64(s, v, i); }
};
struct StateKindUnsignedByte {
  using Stored = uint8_t;
  static void put(const StateValueSink& s, const Stored* v, int32_t i) { putUnsignedByte(s, v, i); }
};
struct StateKindBoolean {
  using Stored = uint8_t;
  static void put(const StateValueSink& s, const Stored* v, int32_t i) { putBoolean(s, v, i); }
};
struct StateKindFloat {
  using Stored = float;
  static void put(const StateValueSink& s, const Stored* v, int32_t i) { putFloat(s, v, i); }
};
struct StateKindNormalizedDouble {
  using Stored = double;
  static void put(const StateValueSink& s, const Stored* v, int32_t i) { putNormalizedDouble(s, v, i); }
};

/// One value of a row, converted to the writer's stored kind first.
template <typename Kind, typename Value> void putStateValue(const StateValueSink& sink, Value value, int32_t index) {
  const typename Kind::Stored stored = static_cast<typename Kind::Stored>(value);
  Kind::put(sink, &stored, index);
}

/// The current value of immediate-mode attribute \p attribute: (0, 0, 0, 1)
/// with the first components (at most four) the attribute's stream holds
/// at its last-written vertex.
void readCurrentAttribute(GlContext* ctx, uint32_t attribute, float out[4]);

/// The computed rows (StateGetterComputedRows.def).
StateRowResult answerCompressedFormats(GlContext* ctx, GLenum pname, const StateValueSink& sink);
StateRowResult answerProgramBinaryFormats(GlContext* ctx, GLenum pname, const StateValueSink& sink);
StateRowResult answerColorBits(GlContext* ctx, GLenum pname, const StateValueSink& sink);
StateRowResult answerDepthStencilBits(GlContext* ctx, GLenum pname, const StateValueSink& sink);
StateRowResult answerContextInfo(GlContext* ctx, GLenum pname, const StateValueSink& sink);
StateRowResult answerTimestamp(GlContext* ctx, GLenum pname, const StateValueSink& sink);
StateRowResult answerDrawableConfig(GlContext* ctx, GLenum pname, const StateValueSink& sink);
StateRowResult answerIntegerMode(GlContext* ctx, GLenum pname, const StateValueSink& sink);
StateRowResult answerReadFormat(GlContext* ctx, GLenum pname, const StateValueSink& sink);
StateRowResult answerExtendedCounters(GlContext* ctx, GLenum pname, const StateValueSink& sink);

/// A name no row has, looked up as a capability: the core-profile and
/// OpenGL ES lists refuse it (GateClosed), else the bit glIsEnabled reads
/// is written as 1 or 0; NotInGroup when it is no capability.
StateRowResult answerCapability(GlContext* ctx, GLenum pname, const StateValueSink& sink);

/// Answers \p pname from its row; nothing is recorded for a closed gate or
/// an unknown name (the caller records GL_INVALID_ENUM).
StateRowResult answerStateRow(GlContext* ctx, GLenum pname, const StateValueSink& sink);

} // namespace qa
