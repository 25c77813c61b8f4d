// KHR_debug state of a context and the machinery that filters and delivers
// debug messages: message filters per debug group, the group stack, the
// message log, the application callback and the driver's own messages.
//
// All output is synchronous: a message is filtered and delivered to the
// callback or the log inside the GL call that produced it.
#pragma once

#include "core/context/UInt32Map.h"

#include <GL/glcorearb.h>

#include <cstdarg>
#include <cstddef>
#include <cstdint>

namespace qa {

struct GlContext;

/// Internal source indexes, in the order of kDebugSourceEnums.
enum DebugSourceIndex : uint32_t {
  kDebugSourceApi = 0,
  kDebugSourceWindowSystem = 1,
  kDebugSourceShaderCompiler = 2,
  kDebugSourceThirdParty = 3,
  kDebugSourceApplication = 4,
  kDebugSourceOther = 5,
};

/// Internal type indexes, in the order of kDebugTypeEnums.
enum DebugTypeIndex : uint32_t {
  kDebugTypeError = 0,
  kDebugTypeDeprecatedBehavior = 1,
  kDebugTypeUndefinedBehavior = 2,
  kDebugTypePortability = 3,
  kDebugTypePerformance = 4,
  kDebugTypeOther = 5,
  kDebugTypeMarker = 6,
  kDebugTypePushGroup = 7,
  kDebugTypePopGroup = 8,
};

/// Internal severity indexes, in the order of kDebugSeverityEnums.
enum DebugSeverityIndex : uint32_t {
  kDebugSeverityHigh = 0,
  kDebugSeverityMedium = 1,
  kDebugSeverityLow = 2,
  kDebugSeverityNotification = 3,
};

constexpr uint32_t kDebugSourceCount = 6;
constexpr uint32_t kDebugTypeCount = 9;
constexpr uint32_t kDebugSeverityCount = 4;

constexpr GLenum kDebugSourceEnums[kDebugSourceCount] = {
    GL_DEBUG_SOURCE_API,         GL_DEBUG_SOURCE_WINDOW_SYSTEM, GL_DEBUG_SOURCE_SHADER_COMPILER,
    GL_DEBUG_SOURCE_THIRD_PARTY, GL_DEBUG_SOURCE_APPLICATION,   GL_DEBUG_SOURCE_OTHER};
constexpr GLenum kDebugTypeEnums[kDebugTypeCount] = {
    GL_DEBUG_TYPE_ERROR,       GL_DEBUG_TYPE_DEPRECATED_BEHAVIOR, GL_DEBUG_TYPE_UNDEFINED_BEHAVIOR,
    GL_DEBUG_TYPE_PORTABILITY, GL_DEBUG_TYPE_PERFORMANCE,         GL_DEBUG_TYPE_OTHER,
    GL_DEBUG_TYPE_MARKER,      GL_DEBUG_TYPE_PUSH_GROUP,          GL_DEBUG_TYPE_POP_GROUP};
constexpr GLenum kDebugSeverityEnums[kDebugSeverityCount] = {
    GL_DEBUG_SEVERITY_HIGH, GL_DEBUG_SEVERITY_MEDIUM, GL_DEBUG_SEVERITY_LOW,
    GL_DEBUG_SEVERITY_NOTIFICATION};

/// Limits, also reported by the state queries.
constexpr uint32_t kMaxDebugMessageLength = 4096;
constexpr uint32_t kMaxDebugLoggedMessages = 128;
constexpr uint32_t kMaxDebugGroupStackDepth = 64;
constexpr uint32_t kMaxLabelLength = 256;

/// A per-id override of the cell filter, written by glDebugMessageControl.
struct DebugIdRule {
  uint8_t enabled;
  uint32_t serial;
};

/// One level of the debug group stack.
struct DebugGroup {
  /// 1 = messages of the (source, type, severity) cell are delivered.
  uint8_t cellEnabled[kDebugSourceCount][kDebugTypeCount][kDebugSeverityCount];
  /// The controlSerial of the call that last wrote each cell (0 = default).
  uint32_t cellSerial[kDebugSourceCount][kDebugTypeCount][kDebugSeverityCount];
  /// One map per (source, type) at index source * 9 + type.
  UInt32Map<DebugIdRule> idRules[kDebugSourceCount * kDebugTypeCount];
  /// The push arguments, kept for the matching pop message.
  uint32_t sourceIndex;
  uint32_t id;
  int32_t length;
  char* message;
};

/// One message kept in the log. The text is owned and has length
/// characters; a copied text carries no terminator.
struct DebugLogEntry {
  GLenum source;
  GLenum type;
  GLuint id;
  GLenum severity;
  int32_t length;
  char* text;
};

/// A context's KHR_debug state, embedded in GlContext.
class DebugOutputState {
public:
  DebugOutputState();
  virtual ~DebugOutputState();
  DebugOutputState(const DebugOutputState&) = delete;
  DebugOutputState& operator=(const DebugOutputState&) = delete;

  /// The group on top of the stack.
  DebugGroup& topGroup() { return *groups[groupTop]; }

  /// 1 while an EXT_debug_marker entry point runs: group stack overflow and
  /// underflow are then silent.
  uint8_t markerCallActive;
  /// GL_DEBUG_OUTPUT.
  uint8_t debugOutputEnabled;
  /// GL_DEBUG_OUTPUT_SYNCHRONOUS (changes nothing: output is synchronous).
  uint8_t debugOutputSynchronous;
  /// Incremented by every glDebugMessageControl.
  uint32_t controlSerial;
  GLDEBUGPROC callback;
  const void* userParam;
  /// Index of the top group in groups; 1 when only the default group exists.
  uint32_t groupTop;
  DebugGroup defaultGroup;
  /// Entry 1 is defaultGroup, entries 2 to 64 pushed groups; entry 0 unused.
  DebugGroup* groups[kMaxDebugGroupStackDepth + 1];
  DebugLogEntry log[kMaxDebugLoggedMessages];
  /// The oldest entry.
  uint32_t logHead;
  /// The next slot to fill.
  uint32_t logTail;
  uint32_t logCount;
  /// The entry point being executed, without "gl"; a static string.
  const char* currentApiName;
  /// Where driver and error messages are formatted.
  char messageBuffer[kMaxDebugMessageLength];
  /// Where the GL error message pattern is built.
  char patternBuffer[kMaxDebugMessageLength];
};

/// Resets a group's cells to the defaults: HIGH, MEDIUM and NOTIFICATION on,
/// LOW off, all serials 0.
void setDefaultGroupFilters(DebugGroup& group);

/// Posts a driver message; format and arguments as printf. Callers test
/// debugOutputEnabled before gathering the arguments.
void postDebugMessage(GlContext* ctx, uint32_t sourceIndex, uint32_t typeIndex, uint32_t id,
                      uint32_t severityIndex, const char* format, ...)
    __attribute__((format(printf, 6, 7)));

/// The va_list form of postDebugMessage().
void postDebugMessageV(GlContext* ctx, uint32_t sourceIndex, uint32_t typeIndex, uint32_t id,
                       uint32_t severityIndex, const char* format, va_list args);

/// The driver's own messages, by what they report.
enum class DriverMessage : uint32_t {
#define DRIVER_MESSAGE(name, format, source, type, id, severity) name,
#include "core/context/DriverMessages.def"
#undef DRIVER_MESSAGE
};

/// One row of the driver message table.
struct DriverMessageInfo {
  const char* format;
  uint32_t sourceIndex;
  uint32_t typeIndex;
  uint32_t id;
  uint32_t severityIndex;
};

/// The row of a driver message.
const DriverMessageInfo& driverMessageInfo(DriverMessage message);

/// postDebugMessage() with the format, source, type, id and severity of a
/// driver message; the arguments are those its format expects.
void postDriverMessage(GlContext* ctx, DriverMessage message, ...);

/// The name of a driver message id (with its trailing blank), or null when
/// the source has no name for the id.
const char* debugIdName(uint32_t sourceIndex, uint32_t id);

/// The type text of a type index (each non-empty one ends with a blank).
const char* debugTypeText(uint32_t typeIndex);

/// A new 4096-byte heap buffer with the final message text: the id's name
/// and the type text, or the capitalised type text, then text. Null (with
/// GL_OUT_OF_MEMORY recorded, no message posted) when out of memory.
char* buildDebugMessageText(GlContext* ctx, uint32_t sourceIndex, uint32_t typeIndex, uint32_t id,
                            const char* text);

/// Filters and delivers one message. With owned set, text is a malloc
/// buffer of the caller's: true means the log kept it, false leaves it to
/// the caller. With owned clear the text is borrowed and never kept.
bool emitMessage(GlContext* ctx, bool owned, uint32_t sourceIndex, uint32_t typeIndex, uint32_t id,
                 uint32_t severityIndex, int32_t length, const char* text);

/// Pushes a debug group; the caller has checked the depth limit.
void pushGroup(GlContext* ctx, uint32_t sourceIndex, uint32_t id, int32_t length,
               const char* message);

/// Pops the top debug group (GL_STACK_UNDERFLOW when there is none).
void popGroup(GlContext* ctx);

/// The filter update of glDebugMessageControl: source, type and severity
/// are GL enums or GL_DONT_CARE, already validated.
void setMessageControl(GlContext* ctx, GLenum source, GLenum type, GLenum severity, int32_t count,
                       const GLuint* ids, bool enabled);

} // namespace qa
