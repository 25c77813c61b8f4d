//===- core/glsl_fe/types/ExtensionState.h - Version, profile and extensions -===//
//
// ExtensionState holds, for one parse, the shader's GLSL version and profile
// and the behaviour of each GLSL extension the front end knows. The
// preprocessor feeds it "#version" and "#extension" and asks it for the
// predefined macros; the scanner, the parser and the checks ask it whether a
// keyword, a built-in or a feature is available. Checks answer 0 available,
// 1 unavailable but tolerated with a warning (a desktop shader without
// "#version"), 2 unavailable.
//
//===----------------------------------------------------------------------===//
#ifndef QA_CORE_GLSL_FE_TYPES_EXTENSIONSTATE_H
#define QA_CORE_GLSL_FE_TYPES_EXTENSIONSTATE_H

#include "core/glsl_fe/base/InfoLog.h"
#include "core/glsl_fe/types/CompileEnvironment.h"

#include <cstdint>
#include <map>
#include <vector>

namespace qa {

class Symbol;
class SymbolTable;
struct SymbolAvailability;

/// The GLSL extensions, in index order; Ext_<name as written in the shader>
/// (the GL headers define most of those names as macros).
enum class GlslExtension : uint8_t {
#define GLSL_EXTENSION(Name) Ext_##Name,
#include "core/glsl_fe/types/GlslExtensions.def"
  Count
};

constexpr uint32_t kGlslExtensionCount = static_cast<uint32_t>(GlslExtension::Count);
static_assert(kGlslExtensionCount == 88, "the GLSL extension table has 88 rows");
/// Ends an extension list (any byte above 87 does; this value is used).
constexpr uint8_t kExtensionListEnd = 88;
/// A driver extension without a GLSL index maps to this value.
constexpr uint8_t kNoGlslIndex = 88;

/// GLSL version indices (15 in availability windows means never).
enum GlslVersionIndex : int32_t {
  kGlsl110 = 0, kGlsl120, kGlsl130, kGlsl140, kGlsl150, kGlsl330, kGlsl400, kGlsl410, kGlsl420,
  kGlsl430, kGlsl440, kGlslEs100, kGlslEs300, kGlslEs310, kGlslEs320, kGlslNever,
};

/// Profiles of ExtensionState::getProfile.
enum GlslProfile : uint32_t {
  kProfileEs = 0,
  kProfileCore = 1,
  kProfileCompatibility = 2,
  kProfileNoVersion = 3, ///< compatibility without "#version": unavailable features warn
};

/// Profile words of "#version".
enum ProfileToken : int32_t { kProfileTokenEs = 0, kProfileTokenCore = 1, kProfileTokenCompatibility = 2,
                              kProfileTokenNone = 3 };

/// Behaviour of one extension.
enum ExtensionBehaviour : uint8_t {
  kBehaviourRequire = 0,
  kBehaviourEnable = 1,
  kBehaviourWarn = 2,
  kBehaviourDisable = 3,
  kBehaviourVersionWarn = 4, ///< enabled by the version rules, with a warning
};

/// The number of a version index ("__VERSION__"); 110 outside 1..14.
int32_t getGlslVersionNumber(int32_t versionIndex);
/// The name of a GLSL extension index (taken from the driver's table).
const char *getGlslExtensionName(uint32_t index);
/// The driver extension id of a GLSL index.
uint32_t getDriverIdOfGlslExtension(uint32_t index);
/// The GLSL index of a driver extension id, kNoGlslIndex when it has none.
uint8_t getGlslIndexOfDriverExtension(uint32_t driverId);

/// Extensions that "#extension" sets together with another one.
using ImpliedExtensionMap = std::map<uint8_t, std::vector<uint8_t>>;
/// The implied-extension map of the front end.
ImpliedExtensionMap makeImpliedExtensionMap();

/// The macro table the version and extension macros go to: the
/// preprocessor's, which implements this so that the version state never
/// depends on the preprocessor.
class PredefinedMacroSink {
public:
  /// Defines (or replaces) an object-like macro whose body is \p value;
  /// false when it could not be added.
  virtual bool defineIntegerMacro(const char *name, int32_t value) = 0;
  /// Marks a defined macro undefined; nothing for an unknown name.
  virtual void markMacroUndefined(const char *name) = 0;

protected:
  ~PredefinedMacroSink() = default;
};

/// The version, profile and extension state of one parse.
class ExtensionState {
public:
  /// No preprocessor, empty set, version index 0, profile 2, check level 2.
  void initialize(int32_t stage, SymbolTable *symbolTable, const ImpliedExtensionMap *implied,
                  const CompileEnvironmentRecord &environment, const CapabilityRecord *capabilities,
                  Diagnostics *diagnostics, bool override);
  /// Empties the set, then adds every supported extension with "disable".
  void initSupportedExtensions(const uint8_t *supported);
  /// Defines the advertised extensions, GL_FRAGMENT_PRECISION_HIGH and the
  /// version macros in \p macros; false when one failed. Later version
  /// changes redefine the version macros there.
  bool defineBuiltinMacros(PredefinedMacroSink *macros);
  /// The version before any "#version": from OGL_glslVersionLevelCheck.
  void setDefaultVersion(int32_t level);
  /// Sets an ES version index (refusing others unless override is set).
  void setVersionIndex(int32_t index);

  void handleVersionDirective(uint32_t number, int32_t profileToken);
  /// The index whose behaviour was set; 0 when nothing was set, 28 when a
  /// disable of an unknown extension was ignored.
  uint32_t handleExtensionDirective(const char *name, int32_t behaviour);
  void handleExtensionAll(int32_t behaviour);
  /// Refuses a compute shader whose version has no compute stage: desktop
  /// below 4.30 without GL_ARB_compute_shader (tolerated with a warning when
  /// there is no "#version"), and ES 1.00 by default (an ES "#version" below
  /// 3.10 is refused by the directive). Called when the parse ends, once
  /// every "#extension" has been seen.
  void checkComputeVersion();

  int32_t checkTokenAvailability(int32_t desktopFirst, int32_t desktopDeprecated, int32_t desktopRemoved,
                                 int32_t esFirst, int32_t esRemoved, const uint8_t *extensions);
  int32_t checkVersionOrExtensions(int32_t desktopFirst, int32_t esFirst, const uint8_t *extensions);
  /// True when the built-in symbol may be used; reports the error itself.
  bool checkSymbolAvailability(const SourceLocation &location, const char *name, const Symbol &symbol);
  /// The same check on explicit availability windows.
  bool checkAvailabilityWindows(const SourceLocation &location, const char *name, bool isFunction,
                                const SymbolAvailability &desktop, const SymbolAvailability &es);
  bool isExtensionEnabled(uint32_t index);
  bool isAnyExtensionEnabled(const uint8_t *extensions);
  bool isAnyListedExtensionEnabled(const uint8_t *indices, uint32_t count);

  int32_t getVersionIndex() const { return versionIndex; }
  uint32_t getProfile() const { return profile; }
  bool isEsProfile() const { return profile == kProfileEs; }
  int32_t getStage() const { return stage; }
  bool isOverride() const { return override != 0; }
  const CompileEnvironmentRecord &getEnvironment() const { return environment; }
  /// True when the index is in the set of extensions this context knows.
  bool isKnown(uint32_t index) const;
  /// The behaviour of a known index (meaningless for unknown ones).
  uint8_t getBehaviour(uint32_t index) const { return behaviour[index]; }
  /// Forgets the macro table, whose preprocessor is about to be destroyed:
  /// version calls made outside a parse then define no macros.
  void detachPreprocessor() { macros = nullptr; }

private:
  void setBehaviour(uint32_t index, uint8_t value);
  /// Whether a listed extension counts as enabled, with its warning.
  bool enabledWithWarning(uint32_t index);
  bool anyEnabled(const uint8_t *extensions);
  void setWithImplied(uint32_t index, uint8_t value);
  void storeVersionIndex(int32_t index);
  /// The version index of the context's API version (1.50 for an unknown code).
  int32_t getContextVersionIndex() const;
  /// Stores the index and, unless override, applies the version rules,
  /// defines the version macros and resets the default precisions.
  void applyVersion(int32_t index);
  void applyVersionExtensions();
  bool defineVersionMacros();
  void resetDefaultPrecisions();
  bool defineMacro(const char *name, int32_t value);
  bool isEsContext() const { return environment.isEs != 0; }

  PredefinedMacroSink *macros = nullptr;
  Diagnostics *diagnostics = nullptr;
  SymbolTable *symbolTable = nullptr;
  const ImpliedExtensionMap *impliedExtensions = nullptr;
  int32_t stage = 0;
  CompileEnvironmentRecord environment;
  const CapabilityRecord *capabilities = nullptr;
  uint32_t knownCount = 0;
  uint8_t behaviour[kGlslExtensionCount] = {};
  uint8_t members[kGlslExtensionCount] = {};
  uint8_t position[kGlslExtensionCount] = {};
  int32_t versionIndex = 0;
  uint32_t profile = kProfileCompatibility;
  uint8_t versionCheckLevel = 2;
  uint8_t override = 0;
  /// Set by a "#version" directive of this parse.
  uint8_t versionDirectiveSeen = 0;
};

} // namespace qa

#endif // QA_CORE_GLSL_FE_TYPES_EXTENSIONSTATE_H
