// Context versions: the API, version, profile and flags a context was asked
// for, resolved against the driver's table of supported versions, with the
// derived flags the rest of the driver tests instead of recomputing them,
// the GL_VERSION and GL_SHADING_LANGUAGE_VERSION strings, and the removal
// of the entry points core and forward-compatible contexts do not offer.
#pragma once

#include <cstdint>

namespace qa {

struct DispatchTable;

/// The profile of a context.
enum ContextProfile : int32_t {
  ProfileCore = 0,
  ProfileCompatibility = 1,
  ProfileGles1 = 2,
  /// OpenGL ES 2.0 and later.
  ProfileGles2 = 3,
};

/// Number of rows of the version table; row 22 is GL 4.4.
constexpr uint32_t kVersionRowCount = 23;
/// Number of GLSL version strings.
constexpr uint32_t kGlslVersionCount = 15;

/// Results of resolveContextVersion.
enum VersionResolveResult : int32_t {
  VersionResolved = 0,
  VersionBadApi = 1,
  VersionBadVersion = 2,
};

/// A request, and the resolved record each context embeds.
struct ContextVersion {
  /// Row of the version table.
  int32_t versionIndex;
  /// What the application asked for, before any promotion.
  int32_t requestedMajor;
  int32_t requestedMinor;
  uint8_t forwardCompatible;
  /// The context was created for debugging (the debug wrapper table).
  uint8_t debug;
  int32_t profile;
  // Derived by deriveContextVersionFlags, in this order.
  uint8_t core32;
  uint8_t core33;
  uint8_t compat32;
  uint8_t forwardCompat30;
  uint8_t forwardCompat31;
  uint8_t deprecatedRemoved;
  uint8_t gles1;
  uint8_t gles;
  uint8_t gles20;
  uint8_t gles2OrLater;
  uint8_t gles30;
  uint8_t gles3x;
  uint8_t requestedGles3;
  uint8_t gles31;
  uint8_t gles31OrLater;
  uint8_t requestedGles31;
  uint8_t gles32;
  uint8_t gles32OrLater;
  uint8_t requestedGles32;
  /// Robust buffer access was requested.
  uint8_t robustAccess;
  /// The reset strategy that loses the context on a GPU reset.
  uint8_t loseContextOnReset;
  /// Mixed into shader and program cache keys: never crosses builds or
  /// context versions.
  uint64_t versionHash;
};

/// Resolves a request: 0 success, 1 bad API (profile above 3), 2 bad
/// version (no row for it, non-positive major, negative minor, or forward
/// compatible below 3.0). ES 2.0 and 3.0 requests resolve to ES 3.1; core
/// requests below 3.2 become compatibility contexts.
int32_t resolveContextVersion(ContextVersion& record, int32_t major, int32_t minor,
                              int32_t profile, bool forwardCompatible, bool debug);

/// The default record: GL 4.4 compatibility, no flags but compat32. The
/// requested version is left alone.
void initDefaultContextVersion(ContextVersion& record);

void setContextRobustnessFlags(ContextVersion& record, bool robustAccess,
                               bool loseContextOnReset);

/// Clears the nineteen derived flags and sets them from the record.
void deriveContextVersionFlags(ContextVersion& record);

/// True for ES records and for rows up to 22.
bool isUsableVersion(const ContextVersion& record);

/// Stores the hash of the record's version string (0 when out of memory).
void computeVersionHash(ContextVersion& record);

/// The hash of one version string, as computeVersionHash mixes it; 0 when
/// its working copy cannot be allocated.
uint64_t hashVersionString(const char* text);

/// GL_MAJOR_VERSION and GL_MINOR_VERSION.
int32_t getContextMajorVersion(const ContextVersion& record);
int32_t getContextMinorVersion(const ContextVersion& record);

/// GL_VERSION: the row's text followed by the build string.
const char* getVersionString(const ContextVersion& record);

/// GL_SHADING_LANGUAGE_VERSION of the record.
const char* getShadingLanguageVersionString(const ContextVersion& record);

/// GL_NUM_SHADING_LANGUAGE_VERSIONS: the list runs from "1.10" to the
/// context's own GLSL version.
int32_t getShadingLanguageVersionCount(const ContextVersion& record);

/// The GLSL string of index 0 to 14; "" for any other index.
const char* getShadingLanguageVersionStringAt(uint32_t index);

/// In core and forward-compatible GL 3.0+ records, replaces the 334
/// entry points such contexts do not offer by stubs that record
/// GL_INVALID_OPERATION (those that return a value return 0).
void installVersionStubs(const ContextVersion& record, DispatchTable& table);

/// Debug aid; does nothing.
void dumpContextVersion(const ContextVersion& record);

} // namespace qa
