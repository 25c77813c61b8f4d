// KHR_debug filtering and delivery.
#include "core/context/DebugOutput.h"

#include "core/context/GlContext.h"
#include "core/context/GlError.h"
#include "core/context/SupportRoutines.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace qa {

namespace {

/// The names of the driver's message ids, per source; each ends with a blank.
constexpr const char* kApiIdNames[] = {
    "API_ID_NULL_TEXSUBIMAGE ",          "API_ID_RECOMPILE_VERTEX_SHADER ",
    "API_ID_RECOMPILE_FRAGMENT_SHADER ", "API_ID_RECOMPILE_GEOMETRY_SHADER ",
    "API_ID_RECOMPILE_DOMAIN_SHADER ",   "API_ID_RECOMPILE_HULL_SHADER ",
    "API_ID_RECOMPILE_COMPUTE_SHADER ",  "API_ID_LINE_WIDTH ",
    "API_ID_REDUNDANT_FBO ",             "API_ID_REDUNDANT_RBO ",
    "API_ID_TEXTURE_INCONSISTENT ",      "API_ID_SYNC_FLUSH ",
    "API_ID_CAVEAT_SUPPORT ",            "API_ID_DEPRECATED_TARGET ",
    "API_ID_DEPRECATED_HINT "};
// A source's table is indexed directly by message id, so the position of a name in its array is
// the id it belongs to. Inserting a name in the middle renumbers the ids after it.
constexpr const char* kWindowIdNames[] = {"WINDOW_ID_DEBUG "};
constexpr const char* kShaderIdNames[] = {"SHADER_ID_COMPILE ", "SHADER_ID_LINK "};
constexpr const char* kOtherIdNames[] = {"OTHER_ID_STRIDE "};

// One source's id names together with the number of valid ids, which debugIdName uses as its
// bounds check.
struct IdNameTable {
  const char* const* names;
  uint32_t count;
};

// Rows follow the DebugSourceIndex order. The third-party and application rows have a count of 0,
// so debugIdName rejects every id for them before it would touch the null names pointer.
constexpr IdNameTable kIdNameTables[kDebugSourceCount] = {
    {kApiIdNames, 15}, {kWindowIdNames, 1}, {kShaderIdNames, 2},
    {nullptr, 0},      {nullptr, 0},        {kOtherIdNames, 1}};

// Ties the API array to the count written by hand in kIdNameTables. The shorter tables have no
// such check, so their counts must be updated together with their arrays.
static_assert(sizeof(kApiIdNames) / sizeof(kApiIdNames[0]) == 15, "API id names");

// Indexed by DebugTypeIndex. Marker, push-group and pop-group messages have an empty text, so
// nothing is put in front of their message on account of the type.
constexpr const char* kTypeTexts[kDebugTypeCount] = {
    "error has been generated. ",
    "deprecated behavior warning has been generated. ",
    "undefined behavior warning has been generated. ",
    "portability warning has been generated. ",
    "performance warning has been generated. ",
    "other warning has been generated. ",
    "",
    "",
    ""};

// Expands the same list that generates the DriverMessage enumerators, so the row number equals the
// enumerator's value. driverMessageInfo relies on this when it indexes without a search.
constexpr DriverMessageInfo kDriverMessages[] = {
#define DRIVER_MESSAGE(name, format, source, type, id, severity) \
  {format, source, type, id, severity},
#include "core/context/DriverMessages.def"
#undef DRIVER_MESSAGE
};

constexpr uint32_t kMaxMessageCharacters = kMaxDebugMessageLength - 1;

/// Appends text to a NUL-terminated string in a buffer of capacity bytes,
/// cutting it so that the terminator fits; returns the new length.
size_t appendBounded(char* buffer, size_t used, size_t capacity, const char* text) {
  // One byte is set aside for the terminator, so used must be at most capacity - 1 or the
  // subtraction wraps. With capacity 4096 and used 4090 the room is 5: a text of 20 characters is
  // cut to 5, and the terminator lands at index 4095.
  size_t room = capacity - 1 - used;
  size_t length = std::strlen(text);
  if (length > room)
    length = room;
  std::memcpy(buffer + used, text, length);
  used += length;
  buffer[used] = 0;
  return used;
}

/// The first index of a GL_DONT_CARE-or-enum argument and one past the last.
struct IndexRange {
  uint32_t begin;
  uint32_t end;
};

// Turns a filter argument into loop bounds for setMessageControl. GL_DONT_CARE spans the whole
// table; GL_DEBUG_TYPE_PERFORMANCE, at index 4, gives {4, 5}. An enum that is not in the table
// gives an empty range, so the loops over it do nothing.
IndexRange indexRangeOf(GLenum value, const GLenum* enums, uint32_t count) {
  if (value == GL_DONT_CARE)
    return {0, count};
  for (uint32_t i = 0; i < count; ++i)
    if (enums[i] == value)
      return {i, i + 1};
  return {0, 0};
}

// Counterpart of the allocations in pushGroup: the message came from malloc and the group from
// new. It must not be given defaultGroup, which is a member of DebugOutputState.
void releaseGroup(DebugGroup* group) {
  std::free(group->message);
  delete group;
}

} // namespace

// Touches the cells only; id rules stay as they are. Serial 0 is lower than any serial
// setMessageControl writes before its counter wraps, so an id rule beats a default cell.
void setDefaultGroupFilters(DebugGroup& group) {
  for (uint32_t source = 0; source < kDebugSourceCount; ++source)
    for (uint32_t type = 0; type < kDebugTypeCount; ++type)
      for (uint32_t severity = 0; severity < kDebugSeverityCount; ++severity) {
        group.cellEnabled[source][type][severity] = severity != kDebugSeverityLow;
        group.cellSerial[source][type][severity] = 0;
      }
}

DebugOutputState::DebugOutputState() {
  markerCallActive = 0;
  debugOutputEnabled = 1;
  debugOutputSynchronous = 0;
  controlSerial = 0;
  callback = nullptr;
  userParam = nullptr;
  groupTop = 1;
  setDefaultGroupFilters(defaultGroup);
  defaultGroup.sourceIndex = 0;
  defaultGroup.id = 0;
  defaultGroup.length = 0;
  defaultGroup.message = nullptr;
  for (DebugGroup*& group : groups)
    group = nullptr;
  // The stack starts at index 1, which lets emitMessage walk an unsigned level down to 1 and stop
  // at 0 without wrapping.
  groups[1] = &defaultGroup;
  std::memset(log, 0, sizeof(log));
  logHead = 0;
  logTail = 0;
  logCount = 0;
  currentApiName = nullptr;
  std::memset(messageBuffer, 0, sizeof(messageBuffer));
  std::memset(patternBuffer, 0, sizeof(patternBuffer));
}

DebugOutputState::~DebugOutputState() {
  // Level 1 is the embedded defaultGroup and must not be deleted, so the release starts with the
  // first pushed group.
  for (uint32_t level = 2; level <= groupTop && level <= kMaxDebugGroupStackDepth; ++level)
    releaseGroup(groups[level]);
  // Only the logCount slots from logHead on own a text. The walk wraps at the end of the ring:
  // with head 126 and count 4 it frees slots 126, 127, 0 and 1.
  for (uint32_t i = 0, slot = logHead; i < logCount; ++i, slot = (slot + 1) % kMaxDebugLoggedMessages)
    std::free(log[slot].text);
}

const DriverMessageInfo& driverMessageInfo(DriverMessage message) {
  return kDriverMessages[static_cast<uint32_t>(message)];
}

const char* debugIdName(uint32_t sourceIndex, uint32_t id) {
  if (sourceIndex >= kDebugSourceCount || id >= kIdNameTables[sourceIndex].count)
    return nullptr;
  return kIdNameTables[sourceIndex].names[id];
}

const char* debugTypeText(uint32_t typeIndex) {
  return typeIndex < kDebugTypeCount ? kTypeTexts[typeIndex] : "";
}

// For source 2, type 0 and id 1 the result starts with "SHADER_ID_LINK error has been generated.
// "; a source without a name for the id gives "Error has been generated. ". The caller owns the
// buffer and releases it with free, unless emitMessage takes it over.
char* buildDebugMessageText(GlContext* ctx, uint32_t sourceIndex, uint32_t typeIndex, uint32_t id,
                            const char* text) {
  char* buffer = static_cast<char*>(std::malloc(kMaxDebugMessageLength));
  if (!buffer) {
    storeGlError(ctx, GL_OUT_OF_MEMORY);
    return nullptr;
  }
  buffer[0] = 0;
  size_t used = 0;
  if (const char* name = debugIdName(sourceIndex, id)) {
    used = appendBounded(buffer, used, kMaxDebugMessageLength, name);
    used = appendBounded(buffer, used, kMaxDebugMessageLength, debugTypeText(typeIndex));
  } else {
    used = appendBounded(buffer, used, kMaxDebugMessageLength, debugTypeText(typeIndex));
    // Only the first letter of an unnamed message is raised. An empty type text leaves a NUL here,
    // which the range test skips.
    if (buffer[0] >= 'a' && buffer[0] <= 'z')
      buffer[0] = static_cast<char>(buffer[0] - 'a' + 'A');
  }
  appendBounded(buffer, used, kMaxDebugMessageLength, text);
  return buffer;
}

bool emitMessage(GlContext* ctx, bool owned, uint32_t sourceIndex, uint32_t typeIndex, uint32_t id,
                 uint32_t severityIndex, int32_t length, const char* text) {
  DebugOutputState& state = ctx->debugOutput;
  DebugGroup& top = state.topGroup();
  bool enabled = top.cellEnabled[sourceIndex][typeIndex][severityIndex] != 0;
  uint32_t cellSerial = top.cellSerial[sourceIndex][typeIndex][severityIndex];
  uint32_t ruleIndex = sourceIndex * kDebugTypeCount + typeIndex;
  // Pushed groups copy the cells of the group below but not its id rules, so the rules are looked
  // up from the top group downwards. The nearest rule for the id ends the search, even when its
  // serial turns out to be too old.
  for (uint32_t level = state.groupTop; level >= 1; --level) {
    if (const DebugIdRule* rule = state.groups[level]->idRules[ruleIndex].find(id)) {
      // The later glDebugMessageControl wins. If an id was disabled with serial 3 and its cell
      // enabled with serial 5, the cell decides; if the id came last with serial 6, the rule does.
      if (cellSerial < rule->serial)
        enabled = rule->enabled != 0;
      break;
    }
  }
  if (!enabled)
    return false;

  if (state.callback) {
    state.callback(kDebugSourceEnums[sourceIndex], kDebugTypeEnums[typeIndex], id,
                   kDebugSeverityEnums[severityIndex], length, text, state.userParam);
    // The callback only borrows the text, so false is returned after a delivery too and an owning
    // caller still frees its buffer. Nothing reaches the log while a callback is set.
    return false;
  }
  // A full log drops the new message and keeps the older ones, until glGetDebugMessageLog makes
  // room.
  if (state.logCount == kMaxDebugLoggedMessages)
    return false;

  int32_t kept = length < 0 ? 0 : length;
  if (kept > int32_t(kMaxMessageCharacters))
    kept = int32_t(kMaxMessageCharacters);
  char* stored = const_cast<char*>(text);
  if (!owned) {
    // At least one byte is requested, so a null result means out of memory even for an empty text.
    // No terminator is stored; readers go by entry.length.
    stored = static_cast<char*>(std::malloc(kept > 0 ? size_t(kept) : 1));
    if (!stored) {
      storeGlError(ctx, GL_OUT_OF_MEMORY);
      return false;
    }
    std::memcpy(stored, text, size_t(kept));
  }
  DebugLogEntry& entry = state.log[state.logTail];
  entry.source = kDebugSourceEnums[sourceIndex];
  entry.type = kDebugTypeEnums[typeIndex];
  entry.id = id;
  entry.severity = kDebugSeverityEnums[severityIndex];
  entry.length = kept;
  entry.text = stored;
  ++state.logCount;
  state.logTail = (state.logTail + 1) % kMaxDebugLoggedMessages;
  return true;
}

void postDebugMessageV(GlContext* ctx, uint32_t sourceIndex, uint32_t typeIndex, uint32_t id,
                       uint32_t severityIndex, const char* format, va_list args) {
  DebugOutputState& state = ctx->debugOutput;
  formatDebugTextV(state.messageBuffer, sizeof(state.messageBuffer), format, args);
  char* text = buildDebugMessageText(ctx, sourceIndex, typeIndex, id, state.messageBuffer);
  if (!text)
    return;
  int32_t length = int32_t(std::strlen(text));
  // False covers filtered, delivered to the callback and log full alike; in each case the buffer
  // is still owned here.
  if (!emitMessage(ctx, true, sourceIndex, typeIndex, id, severityIndex, length, text))
    std::free(text);
}

void postDebugMessage(GlContext* ctx, uint32_t sourceIndex, uint32_t typeIndex, uint32_t id,
                      uint32_t severityIndex, const char* format, ...) {
  va_list args;
  va_start(args, format);
  postDebugMessageV(ctx, sourceIndex, typeIndex, id, severityIndex, format, args);
  va_end(args);
}

void postDriverMessage(GlContext* ctx, DriverMessage message, ...) {
  const DriverMessageInfo& info = driverMessageInfo(message);
  va_list args;
  va_start(args, message);
  postDebugMessageV(ctx, info.sourceIndex, info.typeIndex, info.id, info.severityIndex,
                    info.format, args);
  va_end(args);
}

void pushGroup(GlContext* ctx, uint32_t sourceIndex, uint32_t id, int32_t length,
               const char* message) {
  DebugOutputState& state = ctx->debugOutput;
  if (state.groupTop >= kMaxDebugGroupStackDepth)
    return;
  DebugGroup* group = new (std::nothrow) DebugGroup();
  if (!group) {
    recordGlError(ctx, GL_OUT_OF_MEMORY);
    return;
  }
  // The length is that of the text without its terminator; a negative one is treated as empty. The
  // copy gets its own terminator because the caller's text need not have one at that position.
  size_t copied = length > 0 ? size_t(length) : 0;
  group->message = static_cast<char*>(std::malloc(copied + 1));
  if (!group->message) {
    delete group;
    recordGlError(ctx, GL_OUT_OF_MEMORY);
    return;
  }
  std::memcpy(group->message, message, copied);
  group->message[copied] = 0;
  group->sourceIndex = sourceIndex;
  group->id = id;
  group->length = int32_t(copied);
  DebugGroup& below = state.topGroup();
  // The serials are copied along with the cells, so the new group's cells still compare correctly
  // with id rules in the groups below.
  std::memcpy(group->cellEnabled, below.cellEnabled, sizeof(group->cellEnabled));
  std::memcpy(group->cellSerial, below.cellSerial, sizeof(group->cellSerial));
  // The group goes on the stack before its message is emitted, so that message is filtered through
  // the new group.
  state.groups[++state.groupTop] = group;
  if (state.debugOutputEnabled)
    emitMessage(ctx, false, sourceIndex, kDebugTypePushGroup, id, kDebugSeverityNotification,
                group->length, group->message);
}

void popGroup(GlContext* ctx) {
  DebugOutputState& state = ctx->debugOutput;
  if (state.groupTop <= 1) {
    if (!state.markerCallActive)
      recordGlError(ctx, GL_STACK_UNDERFLOW);
    return;
  }
  DebugGroup* group = state.groups[state.groupTop];
  // Emitted while the group is still on the stack: its own filters apply, and its message text is
  // released only afterwards.
  if (state.debugOutputEnabled)
    emitMessage(ctx, false, group->sourceIndex, kDebugTypePopGroup, group->id,
                kDebugSeverityNotification, group->length, group->message);
  state.groups[state.groupTop--] = nullptr;
  releaseGroup(group);
}

void setMessageControl(GlContext* ctx, GLenum source, GLenum type, GLenum severity, int32_t count,
                       const GLuint* ids, bool enabled) {
  DebugOutputState& state = ctx->debugOutput;
  // One serial marks everything a call writes. It is counted per context, not per group, so cells
  // and rules from different groups can be compared by age.
  uint32_t serial = ++state.controlSerial;
  IndexRange sources = indexRangeOf(source, kDebugSourceEnums, kDebugSourceCount);
  IndexRange types = indexRangeOf(type, kDebugTypeEnums, kDebugTypeCount);
  IndexRange severities = indexRangeOf(severity, kDebugSeverityEnums, kDebugSeverityCount);
  DebugGroup& top = state.topGroup();
  for (uint32_t s = sources.begin; s < sources.end; ++s) {
    for (uint32_t t = types.begin; t < types.end; ++t) {
      // With ids given, only id rules are written and severity plays no part;
      // glDebugMessageControl has already insisted on GL_DONT_CARE for it. An id listed twice
      // finds its existing rule and rewrites it with the same values.
      if (count > 0) {
        UInt32Map<DebugIdRule>& rules = top.idRules[s * kDebugTypeCount + t];
        for (int32_t i = 0; i < count; ++i) {
          DebugIdRule* rule = rules.findOrInsert(ids[i]);
          if (!rule) {
            recordGlError(ctx, GL_OUT_OF_MEMORY);
            return;
          }
          rule->enabled = enabled;
          rule->serial = serial;
        }
        continue;
      }
      for (uint32_t v = severities.begin; v < severities.end; ++v) {
        top.cellEnabled[s][t][v] = enabled;
        top.cellSerial[s][t][v] = serial;
      }
    }
  }
}

} // namespace qa
