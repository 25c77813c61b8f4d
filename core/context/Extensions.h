// Extensions: which of the driver's known extensions a context offers, and
// the GL_EXTENSIONS text, count and indexed names.
//
// Three process-wide sets (desktop, ES 1, ES 2 and later) start from the
// static table, are trimmed once per screen for the hardware and by the
// OGL_support_ switches, and are copied into each new context with a few
// per-context adjustments. A context keeps its copy in an ExtensionTable,
// which builds its sorted list and its text lazily, under its own mutex.
#pragma once

#include <pthread.h>

#include <cstdint>

namespace qa {

struct ContextVersion;

/// Index of each known extension (the order of ExtensionTable.def).
enum ExtensionIndex : uint16_t {
#define EXTENSION(Name, Desktop, Gles1, Gles2) Ext_##Name,
#include "core/context/ExtensionTable.def"
  kExtensionCount
};

static_assert(kExtensionCount == 336, "the extension table has 336 entries");

/// The name of an extension index.
const char* extensionName(uint32_t index);

/// The API family of a process-wide extension set.
enum class ExtensionFamily : uint32_t { Desktop, Gles1, Gles2 };

/// The facts of a screen's GPU that trim the extension sets.
struct ExtensionHardwareInfo {
  /// Product family code of the platform description.
  uint32_t productFamily;
  /// Render core family code of the platform description.
  uint32_t renderCoreFamily;
  uint8_t astcLdr;
  uint8_t astcHdr;
  uint8_t astcFull;
  uint8_t sparseTexture;
};

/// The process-wide set of a family: kExtensionCount flags.
const uint8_t* extensionSet(ExtensionFamily family);

/// Clears the entries of one set the hardware does not support.
void disableUnsupportedExtensions(const ExtensionHardwareInfo& hardware, uint8_t* set);

/// Trims the three process-wide sets for a new screen: hardware first, then
/// the OGL_support_ switches, then GL_ARB_texture_rgb10_a2ui follows
/// GL_EXT_texture_integer. Repeating it has no further effect.
void prepareExtensionSets(const ExtensionHardwareInfo& hardware);

/// Restores the three sets to the static table (tests; screens never
/// restore them).
void resetExtensionSets();

/// The extensions of one context.
struct ExtensionTable {
  /// The first enabledCount entries: the enabled indices sorted by name.
  uint16_t sortedIndices[kExtensionCount];
  /// GL_EXTENSIONS; null until built; the static "" when none is enabled.
  char* extensionsString;
  /// Number of enabled extensions; -1 until counted.
  int32_t enabledCount;
  /// Sum of (name length + 1) over the enabled extensions; 0 until the
  /// sorted list is built (1 when it was built empty).
  uint32_t stringSize;
  uint8_t enabled[kExtensionCount];
  /// Owned by the table; null only when it could not be allocated.
  pthread_mutex_t* mutex;
};

/// The empty state of a new table with its mutex; false when the mutex
/// cannot be allocated.
bool initExtensionTable(ExtensionTable& table);

/// Copies the set the context's version selects and adjusts it.
void buildContextExtensionTable(const ContextVersion& version, ExtensionTable& table);

/// Makes sure enabledCount is known (GL_NUM_EXTENSIONS).
void countEnabledExtensions(ExtensionTable& table);

/// Makes sure the count and the sorted list exist (glGetStringi).
void ensureExtensionList(ExtensionTable& table);

/// Makes sure the GL_EXTENSIONS text exists; it stays null when it cannot
/// be allocated (the query then answers "").
void getExtensionsString(ExtensionTable& table);

/// The name of sorted entry i (ensureExtensionList first); null beyond.
const char* getEnabledExtensionName(ExtensionTable& table, uint32_t i);

/// Frees the mutex and the text (never the static empty text).
void destroyExtensionTable(ExtensionTable& table);

struct GlContext;

/// How many extension names ctx announces beyond its built-in table; the
/// indexed queries count them after the enabled built-in ones. None.
uint32_t getExtraExtensionCount(const GlContext* ctx);

/// The name of extra extension index of ctx; null when there is none.
const char* getExtraExtensionName(const GlContext* ctx, uint32_t index);

} // namespace qa
