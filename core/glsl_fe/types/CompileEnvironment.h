//===- core/glsl_fe/types/CompileEnvironment.h - What a GL context tells GLSL -===//
//
// The records a GL context hands to its shader compiler: its API version
// (CompileEnvironmentRecord), its advertised extensions (CapabilityRecord)
// and the driver's extension-name table by which extension ids are named.
// The front end copies the environment into each ExtensionState and reads
// the capability record in place.
//
//===----------------------------------------------------------------------===//
#ifndef QA_CORE_GLSL_FE_TYPES_COMPILEENVIRONMENT_H
#define QA_CORE_GLSL_FE_TYPES_COMPILEENVIRONMENT_H

#include <cstdint>

namespace qa {

/// Driver extension ids: the GL context's extension indices, one per row
/// of the context's extension table (id 0 is the placeholder "GL_dummy").
/// The front end maps them to GLSL extension indices by name. The GL
/// headers define most extension names as macros, so each enumerator is
/// the name behind a prefix (pasting keeps the name from being expanded).
enum class DriverExtensionId : uint16_t {
#define EXTENSION(Name, Desktop, Gles1, Gles2) Ext_##Name,
#include "core/context/ExtensionTable.def"
  Count
};

/// Number of driver extension ids.
constexpr uint32_t kDriverExtensionCount = static_cast<uint32_t>(DriverExtensionId::Count);

/// The name of a driver extension id; "GL_dummy" for an id out of range.
const char *getDriverExtensionName(uint32_t id);

/// API version codes of CompileEnvironmentRecord::apiVersion: 8 to 22 stand
/// for GLSL 1.10, ES 1.00, 1.20, 1.30, ES 3.00, 1.40, ES 3.10, 1.50, ES 3.20,
/// 3.30, 4.00, 4.10, 4.20, 4.30 and 4.40.
constexpr uint32_t kFirstApiVersionCode = 8;
constexpr uint32_t kLastApiVersionCode = 22;

/// API kinds of CompileEnvironmentRecord::apiKind.
enum class ApiKind : uint8_t { CoreDesktop = 0, CompatibilityDesktop = 1, Es1 = 2, Es = 3 };

/// One per GL context: its API version.
struct CompileEnvironmentRecord {
  uint32_t apiVersion = kFirstApiVersionCode;
  /// The GL context's row of the driver's version table (which decides,
  /// among others, whether transform-feedback streams are offered); 0 for
  /// a compile without a GL context.
  int32_t versionRow = 0;
  uint8_t forwardCompatible = 0;
  ApiKind apiKind = ApiKind::CompatibilityDesktop;
  uint8_t isEs = 0;
  uint8_t isEs1 = 0;         ///< API kind 2
  uint8_t isEs2 = 0;         ///< ES API of major version 2
  uint8_t isEs3 = 0;         ///< ES API of major version 3 or more
  uint8_t isEs31OrLater = 0; ///< ES 3.1 or a later ES version
  /// The GL context's resolved "OGL_support_GL_EXT_shader_image_load_store"
  /// decision (1 on, 0 off); -1 for a compile without a GL context, which
  /// follows the process setting.
  int8_t imageLoadStoreFormats = -1;

  /// True for a compatibility-profile desktop context.
  bool isCompatibilityProfile() const { return apiKind == ApiKind::CompatibilityDesktop; }
};

/// One per GL context: the advertised driver extension ids, sorted by
/// extension name, and one "supported" byte per driver extension id.
struct CapabilityRecord {
  const uint16_t *advertised = nullptr;
  uint32_t advertisedCount = 0;
  const uint8_t *supported = nullptr; ///< kDriverExtensionCount bytes
  /// Non-zero: transform-feedback streams are offered whatever the version.
  uint8_t xfbStreamsOverride = 0;
};

} // namespace qa

#endif // QA_CORE_GLSL_FE_TYPES_COMPILEENVIRONMENT_H
