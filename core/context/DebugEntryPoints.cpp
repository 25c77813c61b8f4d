// The KHR_debug entry points (message control, insertion, the log and debug
// groups) and the EXT_debug_marker ones, over the context's debug output
// state. Each validates its arguments in a fixed order and records the
// first failure; a failed call changes nothing.
#include "core/context/DebugOutput.h"
#include "core/context/GlContext.h"
#include "core/context/GlError.h"
#include "core/dispatch/Implementations.h"

#include <cstdlib>
#include <cstring>

namespace qa {

namespace {

/// A message holds at most this many characters.
constexpr GLsizei kMaxMessageCharacters = GLsizei(kMaxDebugMessageLength) - 1;

/// The index of value among count enums; count when it is none of them.
uint32_t enumIndex(GLenum value, const GLenum* enums, uint32_t count) {
  uint32_t index = 0;
  while (index < count && enums[index] != value)
    ++index;
  return index;
}

bool isDontCareOr(GLenum value, const GLenum* enums, uint32_t count) {
  return value == GL_DONT_CARE || enumIndex(value, enums, count) < count;
}

/// The source index of the two sources an application may name, or
/// kDebugSourceCount for any other source.
uint32_t applicationSourceIndex(GLenum source) {
  if (source == GL_DEBUG_SOURCE_THIRD_PARTY)
    return kDebugSourceThirdParty;
  if (source == GL_DEBUG_SOURCE_APPLICATION)
    return kDebugSourceApplication;
  return kDebugSourceCount;
}

/// The length of an application text, which must stay within the message
/// limit (GL_INVALID_VALUE): a negative length stands for the length of the
/// NUL-terminated text, counted up to one past the limit. A null text
/// cannot be measured: GL_INVALID_VALUE.
bool messageLengthFits(GlContext* ctx, const GLchar* text, GLsizei& length) {
  if (length < 0 && text)
    length = GLsizei(strnlen(text, kMaxDebugMessageLength));
  if (length < 0 || length > kMaxMessageCharacters) {
    recordGlError(ctx, GL_INVALID_VALUE);
    return false;
  }
  return true;
}

/// The text an application hands on: a null text is empty when its length
/// is 0, and GL_INVALID_VALUE when characters would be read from it.
bool readableText(GlContext* ctx, const GLchar*& text, GLsizei length) {
  if (text)
    return true;
  if (length > 0) {
    recordGlError(ctx, GL_INVALID_VALUE);
    return false;
  }
  text = "";
  return true;
}

/// Marks an EXT_debug_marker call for its whole duration: group stack
/// overflow and underflow are silent meanwhile.
class MarkerCallScope {
public:
  explicit MarkerCallScope(DebugOutputState& state) : state(state) { state.markerCallActive = 1; }
  ~MarkerCallScope() { state.markerCallActive = 0; }
  MarkerCallScope(const MarkerCallScope&) = delete;
  MarkerCallScope& operator=(const MarkerCallScope&) = delete;

private:
  DebugOutputState& state;
};

/// A marker and its length: a null marker is empty; a length of 0 or less
/// stands for the NUL-terminated marker's length; longer markers are cut to
/// the message limit without an error.
GLsizei markerLength(const GLchar*& marker, GLsizei length) {
  if (!marker) {
    marker = "";
    return 0;
  }
  if (length <= 0)
    length = GLsizei(strnlen(marker, kMaxDebugMessageLength));
  return length > kMaxMessageCharacters ? kMaxMessageCharacters : length;
}

/// Removes the oldest log entry and releases its text.
void dropOldestLogEntry(DebugOutputState& state) {
  DebugLogEntry& entry = state.log[state.logHead];
  std::free(entry.text);
  entry.text = nullptr;
  --state.logCount;
  state.logHead = (state.logHead + 1) % kMaxDebugLoggedMessages;
}

} // namespace

void APIENTRY glDebugMessageCallback(GLDEBUGPROC callback, const void* userParam) {
  GlContext* ctx = getLiveCurrentContext();
  if (!ctx)
    return;
  ctx->debugOutput.callback = callback;
  ctx->debugOutput.userParam = userParam;
}

void APIENTRY glDebugMessageControl(GLenum source, GLenum type, GLenum severity, GLsizei count,
                                    const GLuint* ids, GLboolean enabled) {
  GlContext* ctx = getLiveCurrentContext();
  if (!ctx)
    return;
  if (count < 0) {
    recordGlError(ctx, GL_INVALID_VALUE);
    return;
  }
  if (count > 0 && (source == GL_DONT_CARE || type == GL_DONT_CARE || severity != GL_DONT_CARE)) {
    recordGlError(ctx, GL_INVALID_OPERATION);
    return;
  }
  if (!isDontCareOr(source, kDebugSourceEnums, kDebugSourceCount) ||
      !isDontCareOr(type, kDebugTypeEnums, kDebugTypeCount) ||
      !isDontCareOr(severity, kDebugSeverityEnums, kDebugSeverityCount)) {
    recordGlError(ctx, GL_INVALID_ENUM);
    return;
  }
  if (count > 0 && !ids) {
    recordGlError(ctx, GL_INVALID_VALUE);
    return;
  }
  setMessageControl(ctx, source, type, severity, count, ids, (enabled & 0xff) != 0);
}

void APIENTRY glDebugMessageInsert(GLenum source, GLenum type, GLuint id, GLenum severity,
                                   GLsizei length, const GLchar* buf) {
  GlContext* ctx = getLiveCurrentContext();
  if (!ctx || !messageLengthFits(ctx, buf, length))
    return;
  uint32_t sourceIndex = applicationSourceIndex(source);
  uint32_t typeIndex = enumIndex(type, kDebugTypeEnums, kDebugTypeCount);
  uint32_t severityIndex = enumIndex(severity, kDebugSeverityEnums, kDebugSeverityCount);
  if (sourceIndex == kDebugSourceCount || typeIndex == kDebugTypeCount ||
      severityIndex == kDebugSeverityCount) {
    recordGlError(ctx, GL_INVALID_ENUM);
    return;
  }
  if (!readableText(ctx, buf, length))
    return;
  if (ctx->debugOutput.debugOutputEnabled)
    emitMessage(ctx, false, sourceIndex, typeIndex, id, severityIndex, length, buf);
}

GLuint APIENTRY glGetDebugMessageLog(GLuint count, GLsizei bufSize, GLenum* sources,
                                     GLenum* types, GLuint* ids, GLenum* severities,
                                     GLsizei* lengths, GLchar* messageLog) {
  GlContext* ctx = getLiveCurrentContext();
  if (!ctx)
    return 0;
  if (messageLog && bufSize < 0) {
    recordGlError(ctx, GL_INVALID_VALUE);
    return 0;
  }
  DebugOutputState& state = ctx->debugOutput;
  uint64_t position = 0;
  GLuint i = 0;
  for (; i < count && state.logCount > 0; ++i) {
    const DebugLogEntry& entry = state.log[state.logHead];
    uint64_t length = uint64_t(entry.length);
    if (messageLog) {
      // The text and its terminator must fit; a message that does not stays
      // for the next call.
      if (position + length >= uint64_t(bufSize))
        break;
      std::memcpy(messageLog + position, entry.text, length);
      messageLog[position + length] = '\0';
      position += length + 1;
    }
    if (lengths)
      lengths[i] = GLsizei(length + 1);
    if (sources)
      sources[i] = entry.source;
    if (types)
      types[i] = entry.type;
    if (ids)
      ids[i] = entry.id;
    if (severities)
      severities[i] = entry.severity;
    dropOldestLogEntry(state);
  }
  return i;
}

void APIENTRY glPushDebugGroup(GLenum source, GLuint id, GLsizei length, const GLchar* message) {
  GlContext* ctx = getLiveCurrentContext();
  if (!ctx || !messageLengthFits(ctx, message, length))
    return;
  uint32_t sourceIndex = applicationSourceIndex(source);
  if (sourceIndex == kDebugSourceCount) {
    recordGlError(ctx, GL_INVALID_ENUM);
    return;
  }
  DebugOutputState& state = ctx->debugOutput;
  if (state.groupTop >= kMaxDebugGroupStackDepth) {
    if (!state.markerCallActive)
      recordGlError(ctx, GL_STACK_OVERFLOW);
    return;
  }
  if (!readableText(ctx, message, length))
    return;
  pushGroup(ctx, sourceIndex, id, length, message);
}

void APIENTRY glPopDebugGroup() {
  GlContext* ctx = getLiveCurrentContext();
  if (ctx)
    popGroup(ctx);
}

void APIENTRY glInsertEventMarkerEXT(GLsizei length, const GLchar* marker) {
  GlContext* ctx = getLiveCurrentContext();
  if (!ctx)
    return;
  MarkerCallScope scope(ctx->debugOutput);
  length = markerLength(marker, length);
  if (ctx->debugOutput.debugOutputEnabled)
    emitMessage(ctx, false, kDebugSourceApplication, kDebugTypeMarker, 0,
                kDebugSeverityNotification, length, marker);
}

void APIENTRY glPushGroupMarkerEXT(GLsizei length, const GLchar* marker) {
  GlContext* ctx = getLiveCurrentContext();
  if (!ctx)
    return;
  MarkerCallScope scope(ctx->debugOutput);
  length = markerLength(marker, length);
  if (ctx->debugOutput.groupTop < kMaxDebugGroupStackDepth)
    pushGroup(ctx, kDebugSourceApplication, 0, length, marker);
}

void APIENTRY glPopGroupMarkerEXT() {
  GlContext* ctx = getLiveCurrentContext();
  if (!ctx)
    return;
  MarkerCallScope scope(ctx->debugOutput);
  popGroup(ctx);
}

} // namespace qa
