//===- core/glsl_fe/types/ExtensionState.cpp - Version, profile and extensions -===//
//
// The version and profile rules of "#version", the behaviour of every GLSL
// extension under "#extension" and the version rules, the predefined
// macros, and the availability checks of keywords, features and built-ins.
//
//===----------------------------------------------------------------------===//
#include "core/glsl_fe/types/ExtensionState.h"

#include "core/glsl_fe/types/GlslType.h"
#include "core/glsl_fe/types/Symbol.h"
#include "core/glsl_fe/types/SymbolTable.h"

#include <cstring>

namespace qa {

namespace {

using E = GlslExtension;

// Spellings in GlslExtension order, so a GLSL extension index is also an index into this array.
// They serve to match driver ids by name and to recognise GL_ARB_shader_texture_lod in a
// directive; getGlslExtensionName takes its text from the driver's table instead.
constexpr const char *kGlslExtensionNames[] = {
#define GLSL_EXTENSION(Name) #Name,
#include "core/glsl_fe/types/GlslExtensions.def"
};

// Indexed by version index: the desktop versions fill positions 0 to 10 (110 to 440) and the ES
// versions 11 to 14 (100 to 320). An index comparison therefore orders versions within one family
// but says nothing across the two, since ES 1.00 sits above 4.40.
constexpr int32_t kVersionNumbers[] = {110, 120, 130, 140, 150, 330, 400, 410, 420, 430, 440, 100, 300, 310, 320};

/// Version index of each API version code from kFirstApiVersionCode.
constexpr int32_t kApiVersionIndices[] = {kGlsl110,   kGlslEs100, kGlsl120,   kGlsl130, kGlslEs300,
                                          kGlsl140,   kGlslEs310, kGlsl150,   kGlslEs320, kGlsl330,
                                          kGlsl400,   kGlsl410,   kGlsl420,   kGlsl430, kGlsl440};

/// The two directions of the GLSL index / driver id mapping, by name.
struct ExtensionIdMaps {
  // Zero doubles as "no driver id", because id 0 is the placeholder row and is left out of the
  // name search below.
  uint32_t driverIdOfGlsl[kGlslExtensionCount] = {};
  uint8_t glslOfDriverId[kDriverExtensionCount] = {};
  ExtensionIdMaps() {
    // Driver ids without a GLSL counterpart, id 0 among them, keep this marker. A zero fill would
    // not do, as 0 is itself a GLSL extension index.
    for (uint32_t id = 0; id < kDriverExtensionCount; ++id)
      glslOfDriverId[id] = kNoGlslIndex;
    for (uint32_t index = 0; index < kGlslExtensionCount; ++index)
      for (uint32_t id = 1; id < kDriverExtensionCount; ++id)
        if (std::strcmp(kGlslExtensionNames[index], getDriverExtensionName(id)) == 0) {
          driverIdOfGlsl[index] = id;
          glslOfDriverId[id] = static_cast<uint8_t>(index);
        }
  }
};

// Built on the first call, since filling the maps compares the GLSL names with the driver names
// pair by pair; later calls reuse the same object.
const ExtensionIdMaps &extensionIdMaps() {
  static const ExtensionIdMaps maps;
  return maps;
}

/// One extension a version turns on: from `minIndex` up within its family.
struct VersionExtension {
  int32_t minIndex;
  E extension;
  uint8_t behaviour;
};

// Rows are cumulative, as applyVersionExtensions takes each one whose minIndex is at or below the
// current version. GLSL 3.30, for example, gets the 3.30, 1.40 and 1.20 rows, four extensions in
// all. A new row can go anywhere, unless it repeats an extension with another behaviour: then the
// later row wins.
constexpr VersionExtension kDesktopVersionExtensions[] = {
    {kGlsl440, E::Ext_GL_ARB_enhanced_layouts, kBehaviourRequire},
    {kGlsl430, E::Ext_GL_ARB_compute_shader, kBehaviourRequire},
    {kGlsl430, E::Ext_GL_ARB_shader_image_size, kBehaviourRequire},
    {kGlsl430, E::Ext_GL_ARB_shader_storage_buffer_object, kBehaviourRequire},
    {kGlsl430, E::Ext_GL_ARB_arrays_of_arrays, kBehaviourRequire},
    {kGlsl430, E::Ext_GL_ARB_texture_query_levels, kBehaviourRequire},
    {kGlsl430, E::Ext_GL_ARB_fragment_layer_viewport, kBehaviourRequire},
    {kGlsl430, E::Ext_GL_ARB_explicit_uniform_location, kBehaviourRequire},
    {kGlsl420, E::Ext_GL_ARB_shading_language_packing, kBehaviourRequire},
    {kGlsl420, E::Ext_GL_ARB_shading_language_420pack, kBehaviourRequire},
    {kGlsl420, E::Ext_GL_ARB_conservative_depth, kBehaviourRequire},
    {kGlsl420, E::Ext_GL_ARB_shader_stencil_export, kBehaviourRequire},
    {kGlsl420, E::Ext_GL_EXT_shader_framebuffer_fetch, kBehaviourRequire},
    {kGlsl420, E::Ext_GL_ARB_shader_image_load_store, kBehaviourRequire},
    {kGlsl420, E::Ext_GL_ZAREL_fragment_shader_ordering, kBehaviourRequire},
    {kGlsl420, E::Ext_GL_ARB_fragment_shader_interlock, kBehaviourRequire},
    {kGlsl420, E::Ext_GL_ARB_shader_atomic_counters, kBehaviourRequire},
    {kGlsl410, E::Ext_GL_ARB_separate_shader_objects, kBehaviourRequire},
    {kGlsl410, E::Ext_GL_ARB_viewport_array, kBehaviourRequire},
    {kGlsl400, E::Ext_GL_ARB_gpu_shader_fp64, kBehaviourRequire},
    {kGlsl400, E::Ext_GL_ARB_gpu_shader5, kBehaviourRequire},
    {kGlsl400, E::Ext_GL_ARB_texture_cube_map_array, kBehaviourRequire},
    {kGlsl400, E::Ext_GL_ARB_sample_shading, kBehaviourRequire},
    {kGlsl400, E::Ext_GL_ARB_shader_subroutine, kBehaviourRequire},
    {kGlsl400, E::Ext_GL_ARB_texture_gather, kBehaviourRequire},
    {kGlsl330, E::Ext_GL_ARB_explicit_attrib_location, kBehaviourRequire},
    {kGlsl140, E::Ext_GL_ARB_texture_multisample, kBehaviourRequire},
    {kGlsl120, E::Ext_GL_3DL_array_objects, kBehaviourRequire},
    {kGlsl120, E::Ext_GL_ARB_texture_rectangle, kBehaviourRequire},
};

// Read the same way for ES indices: ES 3.10 picks up the 3.10, 3.00 and 1.00 rows, five
// extensions. GL_EXT_YUV_target is usable from ES 3.00 on but warns when it is used.
constexpr VersionExtension kEsVersionExtensions[] = {
    {kGlslEs320, E::Ext_GL_KHR_blend_equation_advanced, kBehaviourRequire},
    {kGlslEs320, E::Ext_GL_OES_sample_shading, kBehaviourRequire},
    {kGlslEs320, E::Ext_GL_OES_sample_variables, kBehaviourRequire},
    {kGlslEs320, E::Ext_GL_OES_shader_image_atomic, kBehaviourRequire},
    {kGlslEs320, E::Ext_GL_OES_shader_multisample_interpolation, kBehaviourRequire},
    {kGlslEs320, E::Ext_GL_OES_texture_storage_multisample_2d_array, kBehaviourRequire},
    {kGlslEs320, E::Ext_GL_OES_geometry_shader, kBehaviourRequire},
    {kGlslEs320, E::Ext_GL_OES_gpu_shader5, kBehaviourRequire},
    {kGlslEs320, E::Ext_GL_OES_primitive_bounding_box, kBehaviourRequire},
    {kGlslEs320, E::Ext_GL_OES_shader_io_blocks, kBehaviourRequire},
    {kGlslEs320, E::Ext_GL_OES_tessellation_shader, kBehaviourRequire},
    {kGlslEs320, E::Ext_GL_OES_texture_buffer, kBehaviourRequire},
    {kGlslEs320, E::Ext_GL_OES_texture_cube_map_array, kBehaviourRequire},
    {kGlslEs310, E::Ext_GL_ZAREL_fragment_shader_ordering, kBehaviourRequire},
    {kGlslEs310, E::Ext_GL_EXT_shader_integer_mix, kBehaviourRequire},
    {kGlslEs300, E::Ext_GL_EXT_separate_shader_objects, kBehaviourRequire},
    {kGlslEs300, E::Ext_GL_EXT_YUV_target, kBehaviourVersionWarn},
    {kGlslEs100, E::Ext_GL_3DL_array_objects, kBehaviourRequire},
};

// Without a "#version" under check level 1, these three stay usable, with a warning that the
// current version lacks them.
constexpr E kNoVersionWarnExtensions[] = {E::Ext_GL_ARB_texture_multisample, E::Ext_GL_3DL_array_objects,
                                          E::Ext_GL_ARB_explicit_attrib_location};

constexpr uint32_t idx(E extension) { return static_cast<uint32_t>(extension); }

bool isDesktopIndex(int32_t index) { return index >= kGlsl110 && index <= kGlsl440; }

} // namespace

// Index 0 and indices out of range share the fallback, which is also the right number for index 0.
int32_t getGlslVersionNumber(int32_t versionIndex) {
  return versionIndex >= 1 && versionIndex <= kGlslEs320 ? kVersionNumbers[versionIndex] : 110;
}

// Goes through the driver id, so a GLSL extension that the driver's table lacks maps to id 0 and
// gets the placeholder name rather than its own.
const char *getGlslExtensionName(uint32_t index) {
  if (index >= kGlslExtensionCount)
    return getDriverExtensionName(0);
  return getDriverExtensionName(extensionIdMaps().driverIdOfGlsl[index]);
}

uint32_t getDriverIdOfGlslExtension(uint32_t index) {
  return index < kGlslExtensionCount ? extensionIdMaps().driverIdOfGlsl[index] : 0;
}

uint8_t getGlslIndexOfDriverExtension(uint32_t driverId) {
  return driverId < kDriverExtensionCount ? extensionIdMaps().glslOfDriverId[driverId] : kNoGlslIndex;
}

// Keys and values are GLSL extension indices. setWithImplied looks up one level and does not
// follow the implied extensions further, so an entry has to list all that it brings in.
ImpliedExtensionMap makeImpliedExtensionMap() {
  ImpliedExtensionMap map;
  // The pack brings in twelve extensions. For geometry, tessellation and the like it names the EXT
  // variants, not the OES ones that ES 3.20 turns on.
  map[idx(E::Ext_GL_ANDROID_extension_pack_es31a)] = {
      idx(E::Ext_GL_KHR_blend_equation_advanced),  idx(E::Ext_GL_OES_sample_variables),
      idx(E::Ext_GL_OES_shader_image_atomic),      idx(E::Ext_GL_OES_shader_multisample_interpolation),
      idx(E::Ext_GL_OES_texture_storage_multisample_2d_array), idx(E::Ext_GL_EXT_geometry_shader),
      idx(E::Ext_GL_EXT_gpu_shader5),              idx(E::Ext_GL_EXT_primitive_bounding_box),
      idx(E::Ext_GL_EXT_shader_io_blocks),         idx(E::Ext_GL_EXT_tessellation_shader),
      idx(E::Ext_GL_EXT_texture_buffer),           idx(E::Ext_GL_EXT_texture_cube_map_array)};
  map[idx(E::Ext_GL_ZAREL_tessellation)] = {idx(E::Ext_GL_EXT_tessellation_shader), idx(E::Ext_GL_EXT_tessellation_point_size)};
  map[idx(E::Ext_GL_ZAREL_geometry_shader)] = {idx(E::Ext_GL_EXT_geometry_shader), idx(E::Ext_GL_EXT_geometry_point_size)};
  return map;
}

//===--- Set-up -----------------------------------------------------------===//

void ExtensionState::initialize(int32_t stageCode, SymbolTable *table, const ImpliedExtensionMap *implied,
                                const CompileEnvironmentRecord &environmentRecord,
                                const CapabilityRecord *capabilityRecord, Diagnostics *diagnosticsSink,
                                bool overrideChecks) {
  // With no macro sink the version macros are skipped, so a version can be applied before
  // defineBuiltinMacros supplies one.
  macros = nullptr;
  diagnostics = diagnosticsSink;
  symbolTable = table;
  impliedExtensions = implied;
  stage = stageCode;
  // The environment is assigned by value, whereas the symbol table, implied map, capabilities and
  // diagnostics are kept as pointers and must outlive this state.
  environment = environmentRecord;
  capabilities = capabilityRecord;
  // Forgets all extensions at once: isKnown trusts a position only below knownCount, so the
  // behaviour, position and members arrays need no clearing.
  knownCount = 0;
  versionIndex = kGlsl110;
  profile = kProfileCompatibility;
  versionCheckLevel = 2;
  override = overrideChecks ? 1 : 0;
}

// Membership test of a sparse set. position[index] may be left over from before knownCount was
// reset, so it counts only if it lies below knownCount and members at that position names this
// index again.
bool ExtensionState::isKnown(uint32_t index) const {
  return index < kGlslExtensionCount && position[index] < knownCount && members[position[index]] == index;
}

// Adds an unknown extension to the set before storing its behaviour, so each index appears in
// members at most once. This also makes known an extension that the driver does not advertise,
// which is how the version rules turn on their own.
void ExtensionState::setBehaviour(uint32_t index, uint8_t value) {
  if (index >= kGlslExtensionCount)
    return;
  if (!isKnown(index)) {
    // Positions and members are stored as bytes, so the number of GLSL extensions has to fit in
    // them.
    position[index] = static_cast<uint8_t>(knownCount);
    members[knownCount++] = static_cast<uint8_t>(index);
  }
  behaviour[index] = value;
}

// Makes the driver's supported extensions known but disabled. It empties the set first, so it has
// to run before a version is applied; afterwards it would drop what that version had turned on.
void ExtensionState::initSupportedExtensions(const uint8_t *supported) {
  knownCount = 0;
  if (!supported)
    return;
  for (uint32_t index = 0; index < kGlslExtensionCount; ++index) {
    uint32_t id = getDriverIdOfGlslExtension(index);
    // The supported bytes are indexed by driver id, not by GLSL index. Id 0 means that the
    // driver's table has no such name.
    if (id != 0 && supported[id])
      setBehaviour(index, kBehaviourDisable);
  }
}

//===--- Macros -----------------------------------------------------------===//

bool ExtensionState::defineMacro(const char *name, int32_t value) {
  if (macros->defineIntegerMacro(name, value))
    return true;
  diagnostics->errorAtScannerLocation("cannot define macro", name, "");
  return false;
}

// Reads both versionIndex and profile, so both must be up to date. For version 1.20 in the
// compatibility profile it sets __VERSION__ to 120 and GL_compatibility_profile to 1, then marks
// GL_ES and GL_core_profile undefined.
bool ExtensionState::defineVersionMacros() {
  if (!macros)
    return true;
  static constexpr const char *kProfileMacros[] = {"GL_ES", "GL_core_profile", "GL_compatibility_profile"};
  // The no-version profile has no macro of its own and presents itself as compatibility; its value
  // must not reach the three-entry table.
  uint32_t current = profile == kProfileNoVersion ? kProfileCompatibility : profile;
  bool ok = defineMacro("__VERSION__", getGlslVersionNumber(versionIndex));
  // The call stands before "&& ok" so that it still runs after an earlier failure; the result is
  // false if either definition failed.
  ok = defineMacro(kProfileMacros[current], 1) && ok;
  // Only the macro of the current profile stays defined.
  for (uint32_t other = 0; other < 3; ++other)
    if (other != current)
      macros->markMacroUndefined(kProfileMacros[other]);
  return ok;
}

bool ExtensionState::defineBuiltinMacros(PredefinedMacroSink *sink) {
  // Keeps the sink, because later version changes redefine the version macros through it.
  macros = sink;
  bool ok = true;
  // One macro per advertised extension, set to 1, whether or not GLSL has an index for it. A
  // failure is remembered, but the remaining macros are still defined.
  if (capabilities)
    for (uint32_t i = 0; i < capabilities->advertisedCount; ++i)
      ok = defineMacro(getDriverExtensionName(capabilities->advertised[i]), 1) && ok;
  ok = defineMacro("GL_FRAGMENT_PRECISION_HIGH", 1) && ok;
  return defineVersionMacros() && ok;
}

//===--- Versions ---------------------------------------------------------===//

void ExtensionState::storeVersionIndex(int32_t index) {
  // The symbol table holds its own copy of the index; storing both here keeps them equal.
  versionIndex = index;
  if (symbolTable)
    symbolTable->versionIndex = index;
}

// The single path by which a version takes effect. Callers set profile beforehand, since the
// extension rules and the macros read it, and the index is stored first because all three steps
// below depend on it. With override on, just the index changes.
void ExtensionState::applyVersion(int32_t index) {
  storeVersionIndex(index);
  if (override)
    return;
  applyVersionExtensions();
  defineVersionMacros();
  resetDefaultPrecisions();
}

// Translates the API version code: 12 gives entry 12 - 8 = 4, which is ES 3.00. A code outside 8
// to 22 is taken as GLSL 1.50.
int32_t ExtensionState::getContextVersionIndex() const {
  uint32_t code = environment.apiVersion;
  if (code >= kFirstApiVersionCode && code <= kLastApiVersionCode)
    return kApiVersionIndices[code - kFirstApiVersionCode];
  return kGlsl150;
}

// Picks the version in force until a "#version" is met. At level 0 that is the context's own
// version, and directives are ignored. Otherwise a desktop context starts at 1.10, where level 1
// selects the no-version profile, which turns many availability errors into warnings.
void ExtensionState::setDefaultVersion(int32_t level) {
  versionCheckLevel = static_cast<uint8_t>(level);
  versionDirectiveSeen = 0;
  if (isEsContext()) {
    profile = kProfileEs;
    // Level 0 ignores "#version": ES 1.00 would then refuse every shader of
    // a newer ES context, so such a context compiles at its own ES version.
    int32_t contextIndex = getContextVersionIndex();
    setVersionIndex(level == 0 && !isDesktopIndex(contextIndex) ? contextIndex : kGlslEs100);
    return;
  }
  if (level != 0) {
    profile = level == 1 ? kProfileNoVersion : kProfileCompatibility;
    applyVersion(kGlsl110);
    return;
  }
  profile = environment.isCompatibilityProfile() ? kProfileCompatibility : kProfileCore;
  applyVersion(getContextVersionIndex());
}

// An ES context accepts the ES indices alone, while a desktop context accepts both families. A
// refused index is reported and leaves the version as it was.
void ExtensionState::setVersionIndex(int32_t index) {
  if (!override) {
    bool refused = isEsContext() ? (index < kGlslEs100 || index > kGlslEs320) : (index < 0 || index > kGlslEs320);
    if (refused) {
      diagnostics->errorAtScannerLocation("", "#version", "version number '%d' not supported by current context",
                                          getGlslVersionNumber(index));
      return;
    }
  }
  applyVersion(index);
}

// Turns the number and profile token into an index and a profile, then applies them. Each refusal
// returns before profile is assigned, so the previous version and profile stay in force together.
void ExtensionState::handleVersionDirective(uint32_t number, int32_t profileToken) {
  if (versionCheckLevel == 0)
    return;
  versionDirectiveSeen = 1;
  int32_t index = -1;
  uint32_t newProfile = kProfileCompatibility;
  bool core = profileToken == kProfileTokenCore;
  bool compatibility = profileToken == kProfileTokenCompatibility;
  if (profileToken == kProfileTokenEs) {
    newProfile = kProfileEs;
    // The es token goes with 300, 310 and 320. "#version 100 es" is refused here, because ES 1.00
    // is written without a token.
    index = number == 300 ? kGlslEs300 : number == 310 ? kGlslEs310 : number == 320 ? kGlslEs320 : -1;
    if (index < 0) {
      diagnostics->errorAtScannerLocation("", "", "incorrect GLSL version for token es: %d", number);
      return;
    }
  } else if (number == 100) {
    if (core || compatibility) {
      diagnostics->errorAtScannerLocation("", "", "incorrect profile token for GLSL %d", number);
      return;
    }
    index = kGlslEs100;
    newProfile = kProfileEs;
  } else if (number == 110 || number == 120 || number == 130 || number == 140) {
    index = number == 110 ? kGlsl110 : number == 120 ? kGlsl120 : number == 130 ? kGlsl130 : kGlsl140;
    // These versions default to the compatibility profile, and an explicit core token is accepted.
    newProfile = core ? kProfileCore : kProfileCompatibility;
  } else {
    // Searches the desktop range alone, so "#version 300" without es finds no match and is an
    // error, although 300 is in the table. 330 matches at index 5.
    for (int32_t candidate = kGlsl150; candidate <= kGlsl440; ++candidate)
      if (static_cast<uint32_t>(kVersionNumbers[candidate]) == number)
        index = candidate;
    if (index < 0) {
      diagnostics->errorAtScannerLocation("", "", "incorrect GLSL version: %d", number);
      return;
    }
    // From 1.50 on the default flips to core: "#version 330" is core, and "#version 330
    // compatibility" is not.
    newProfile = compatibility ? kProfileCompatibility : kProfileCore;
  }
  // Stage 5 is the compute stage. Desktop versions that are too old pass here, since an extension
  // may still provide compute shaders; checkComputeVersion judges them.
  if (stage == 5 && (index == kGlslEs100 || index == kGlslEs300)) {
    diagnostics->errorAtScannerLocation("", "", "Compute Shader cannot be compiled in GLSL version %d", number);
    return;
  }
  // A warning and no refusal: the version is still applied.
  if ((number == 110 || number == 120) && environment.forwardCompatible)
    diagnostics->warningAtScannerLocation("", "#version", "%s",
                                          "version number deprecated in OGL 3.0 forward-compatible context driver");
  if (!override && isEsContext() && isDesktopIndex(index)) {
    // The profile stays with the ES version that stays in force.
    diagnostics->errorAtScannerLocation("", "#version", "version number '%d' not supported by current context",
                                        number);
    return;
  }
  // Has to come before applyVersion, which derives the extension behaviours and the profile macro
  // from it.
  profile = newProfile;
  applyVersion(index);
}

// Rebuilds the behaviours from nothing, so that what an earlier version turned on does not carry
// over. Later writes win: on a desktop context GL_ARB_texture_rectangle is first set to enable,
// then raised to require from 1.20 on.
void ExtensionState::applyVersionExtensions() {
  for (uint32_t i = 0; i < knownCount; ++i)
    behaviour[members[i]] = kBehaviourDisable;
  setBehaviour(idx(E::Ext_GL_ARB_fragment_coord_conventions), kBehaviourRequire);
  setBehaviour(idx(E::Ext_GL_ARB_shader_texture_lod), kBehaviourRequire);
  if (!isEsContext())
    setBehaviour(idx(E::Ext_GL_ARB_texture_rectangle), kBehaviourEnable);
  if (isDesktopIndex(versionIndex)) {
    for (const VersionExtension &row : kDesktopVersionExtensions)
      if (versionIndex >= row.minIndex)
        setBehaviour(idx(row.extension), row.behaviour);
  } else {
    for (const VersionExtension &row : kEsVersionExtensions)
      if (versionIndex >= row.minIndex)
        setBehaviour(idx(row.extension), row.behaviour);
  }
  // Comes last so that the warning behaviour overrides whatever the tables set for these
  // extensions.
  if (profile == kProfileNoVersion)
    for (E extension : kNoVersionWarnExtensions)
      setBehaviour(idx(extension), kBehaviourVersionWarn);
}

// Writes the version's default precisions into the outer level and opens a fresh level from them
// for the shader's own declarations.
void ExtensionState::resetDefaultPrecisions() {
  if (!symbolTable)
    return;
  // Drops the level that an earlier call pushed. Without this, each version change would leave one
  // more level on the table, and the defaults would go to the wrong one.
  if (!symbolTable->isGlobal() && symbolTable->getLevelCount() > 1)
    symbolTable->pop();
  SymbolLevel *top = symbolTable->getInnermostLevel();
  if (!top)
    return;
  uint8_t *p = top->defaultPrecisions;
  auto at = [p](BasicType type) -> uint8_t & { return p[static_cast<uint8_t>(type)]; };
  for (BasicType type : {BasicType::Float, BasicType::Double, BasicType::Int, BasicType::Uint, BasicType::Sampler2D,
                         BasicType::SamplerCube})
    at(type) = uint8_t(Precision::None);
  if (isDesktopIndex(versionIndex)) {
    // The entries are single bytes, so memset can fill the whole table with one precision.
    std::memset(p, uint8_t(Precision::High), kPrecisionTableSize);
  } else {
    // At stage 4 float keeps the None set above, so it has no default precision, while int and
    // uint get medium. The other stages from 0 to 5 get high for all three.
    if (stage == 4) {
      at(BasicType::Int) = at(BasicType::Uint) = uint8_t(Precision::Medium);
    } else if (stage >= 0 && stage <= 5) {
      at(BasicType::Float) = at(BasicType::Int) = at(BasicType::Uint) = uint8_t(Precision::High);
    }
    at(BasicType::Sampler2D) = at(BasicType::USampler2D) = at(BasicType::SamplerCube) = uint8_t(Precision::Low);
    at(BasicType::AtomicUint) = at(BasicType::Bool) = uint8_t(Precision::High);
  }
  symbolTable->push(top->defaultPrecisions);
}

//===--- Directives -------------------------------------------------------===//

void ExtensionState::setWithImplied(uint32_t index, uint8_t value) {
  if (impliedExtensions) {
    auto found = impliedExtensions->find(static_cast<uint8_t>(index));
    if (found != impliedExtensions->end())
      for (uint8_t implied : found->second)
        setBehaviour(implied, value);
  }
  setBehaviour(index, value);
}

uint32_t ExtensionState::handleExtensionDirective(const char *name, int32_t value) {
  uint8_t newBehaviour = static_cast<uint8_t>(value);
  if (capabilities && capabilities->advertised) {
    // Binary search over the half-open range from low to high. It relies on the advertised ids
    // being sorted by name in strcmp order; with four ids the first probe is position 2.
    uint32_t low = 0;
    uint32_t high = capabilities->advertisedCount;
    while (low < high) {
      uint32_t middle = (low + high) / 2;
      uint32_t id = capabilities->advertised[middle];
      int comparison = std::strcmp(name, getDriverExtensionName(id));
      if (comparison == 0) {
        uint8_t index = getGlslIndexOfDriverExtension(id);
        // The driver advertises the name but GLSL has no index for it: the directive is accepted
        // without a diagnostic and changes no behaviour.
        if (index == kNoGlslIndex)
          return 0;
        setWithImplied(index, newBehaviour);
        return index;
      }
      if (comparison < 0)
        high = middle;
      else
        low = middle + 1;
    }
  }
  // This extension is turned on by the version rules whether or not the driver advertises it, so
  // it can be absent from the list just searched and still has to be accepted.
  const uint32_t textureLod = idx(E::Ext_GL_ARB_shader_texture_lod);
  if (std::strcmp(name, kGlslExtensionNames[textureLod]) == 0 && (override || enabledWithWarning(textureLod))) {
    setWithImplied(textureLod, newBehaviour);
    return textureLod;
  }
  // An unsupported name is an error under require but a warning under enable or warn, so a shader
  // can ask for an optional extension and still compile.
  if (value == kBehaviourRequire) {
    diagnostics->errorAtScannerLocation("", "#extension", "'%s' is not supported", name);
  } else if (value == kBehaviourEnable || value == kBehaviourWarn) {
    diagnostics->warningAtScannerLocation("", "#extension", "'%s' is not supported", name);
  } else {
    return textureLod;
  }
  return 0;
}

void ExtensionState::handleExtensionAll(int32_t value) {
  if (value == kBehaviourRequire || value == kBehaviourEnable) {
    diagnostics->errorAtScannerLocation("", "#extension", "%s", "'all' cannot have 'require' or 'enable' behavior");
    return;
  }
  // Reaches all known extensions, also those now disabled, so "all : warn" makes them usable with
  // a warning. Unknown ones already count as disabled.
  for (uint32_t i = 0; i < knownCount; ++i)
    behaviour[members[i]] = static_cast<uint8_t>(value);
}

//===--- Checks -----------------------------------------------------------===//

bool ExtensionState::enabledWithWarning(uint32_t index) {
  if (!isKnown(index))
    return false;
  switch (behaviour[index]) {
  case kBehaviourRequire:
  case kBehaviourEnable:
    return true;
  case kBehaviourWarn:
    diagnostics->warningAtScannerLocation("", getGlslExtensionName(index), "%s", "extension used");
    return true;
  case kBehaviourVersionWarn:
    diagnostics->warningAtScannerLocation("", getGlslExtensionName(index), "%s",
                                          "extension is not available in current GLSL version");
    return true;
  default:
    return false;
  }
}

// Does not stop at the first hit: the call stands before "|| enabled", so each listed extension in
// a warning state gets its message. The list ends at the first byte that is not an extension
// index, and a null list enables nothing.
bool ExtensionState::anyEnabled(const uint8_t *extensions) {
  bool enabled = false;
  for (const uint8_t *p = extensions; p && *p < kGlslExtensionCount; ++p)
    enabled = enabledWithWarning(*p) || enabled;
  return enabled;
}

// Override is tested first, so no extension warning is issued while checks are off.
bool ExtensionState::isExtensionEnabled(uint32_t index) { return override || enabledWithWarning(index); }

bool ExtensionState::isAnyExtensionEnabled(const uint8_t *extensions) {
  return override || anyEnabled(extensions);
}

// Takes a count instead of an end marker and, unlike anyEnabled, stops at the first enabled entry,
// so warnings of later entries are not given.
bool ExtensionState::isAnyListedExtensionEnabled(const uint8_t *indices, uint32_t count) {
  if (override)
    return true;
  for (uint32_t i = 0; i < count; ++i)
    if (enabledWithWarning(indices[i]))
      return true;
  return false;
}

// Answers 0 for available, 1 for usable with a warning and 2 for unavailable. Take a token first
// in 1.10, deprecated in 1.30 and removed in 1.40: core 1.30 gives 0 and core 1.40 gives 2, but a
// forward-compatible context gives 2 from 1.30 on.
int32_t ExtensionState::checkTokenAvailability(int32_t desktopFirst, int32_t desktopDeprecated,
                                               int32_t desktopRemoved, int32_t esFirst, int32_t esRemoved,
                                               const uint8_t *extensions) {
  if (override)
    return 0;
  if (profile == kProfileEs) {
    // Once the ES version has reached esFirst the extensions are no longer asked, so they cannot
    // bring back a token that was removed.
    if (versionIndex >= esFirst)
      return versionIndex < esRemoved ? 0 : 2;
    return anyEnabled(extensions) ? 0 : 2;
  }
  // Too old a version: an extension can make up for it, and failing that the no-version profile
  // softens the refusal to a warning.
  if (versionIndex < desktopFirst)
    return anyEnabled(extensions) ? 0 : (profile == kProfileNoVersion ? 1 : 2);
  if (versionIndex < desktopDeprecated)
    return 0;
  if (environment.forwardCompatible)
    return 2;
  // The compatibility profile keeps removed tokens, whereas the other desktop profiles lose them
  // at desktopRemoved.
  if (profile == kProfileCompatibility)
    return 0;
  return versionIndex >= desktopRemoved ? 2 : 0;
}

void ExtensionState::checkComputeVersion() {
  if (override || stage != 5)
    return;
  if (!isDesktopIndex(versionIndex)) {
    // A "#version" below ES 3.10 has been refused already.
    if (!versionDirectiveSeen && versionIndex < kGlslEs310)
      diagnostics->errorAtScannerLocation("", "", "Compute Shader cannot be compiled in GLSL version %d",
                                          getGlslVersionNumber(versionIndex));
    return;
  }
  static constexpr uint8_t kComputeExtension[] = {uint8_t(idx(E::Ext_GL_ARB_compute_shader)), kExtensionListEnd};
  int32_t available = checkVersionOrExtensions(kGlsl430, kGlslNever, kComputeExtension);
  int32_t number = getGlslVersionNumber(versionIndex);
  if (available == 2)
    diagnostics->errorAtScannerLocation("", "", "Compute Shader cannot be compiled in GLSL version %d", number);
  else if (available == 1)
    diagnostics->warningAtScannerLocation("", "", "Compute Shader cannot be compiled in GLSL version %d", number);
}

// Same 0, 1 and 2 answers as checkTokenAvailability, without deprecation or removal. The version
// is compared first, so a version that suffices by itself causes no extension warning.
int32_t ExtensionState::checkVersionOrExtensions(int32_t desktopFirst, int32_t esFirst, const uint8_t *extensions) {
  if (override)
    return 0;
  if (profile == kProfileEs)
    return versionIndex >= esFirst || anyEnabled(extensions) ? 0 : 2;
  if (versionIndex >= desktopFirst || anyEnabled(extensions))
    return 0;
  return profile == kProfileNoVersion ? 1 : 2;
}

bool ExtensionState::checkSymbolAvailability(const SourceLocation &location, const char *name,
                                             const Symbol &symbol) {
  return checkAvailabilityWindows(location, name, symbol.isFunction(), symbol.desktopWindow, symbol.esWindow);
}

// Decides whether a built-in may be used and reports most refusals itself. The desktop branches
// run from the plain case to the special ones: inside the window, deprecated in a
// forward-compatible context, deprecated elsewhere, and finally a version that is too old.
bool ExtensionState::checkAvailabilityWindows(const SourceLocation &location, const char *name, bool isFunction,
                                              const SymbolAvailability &desktop, const SymbolAvailability &es) {
  if (override)
    return true;
  const char *kind = isFunction ? "function" : "variable";
  const char *notAvailable = "is not available in current GLSL version";
  bool available = false;
  if (profile == kProfileEs) {
    if (versionIndex >= es.firstVersion)
      available = versionIndex < es.removedFrom || anyEnabled(es.extensions);
    else
      available = anyEnabled(es.extensions);
  } else if (versionIndex >= desktop.firstVersion && versionIndex < desktop.deprecatedFrom) {
    available = true;
  } else if (versionIndex >= desktop.firstVersion && environment.forwardCompatible) {
    // Forward compatibility takes a built-in away as soon as it is deprecated, without waiting for
    // removedFrom, unless an extension provides it.
    if (anyEnabled(desktop.extensions))
      return true;
    diagnostics->error(location, "is removed in Forward Compatible context", kind, "%s", name);
    return false;
  } else if (versionIndex >= desktop.firstVersion) {
    // The extensions are asked last, so their warnings appear just when neither the profile nor
    // the version allows the name.
    if (profile == kProfileCompatibility || versionIndex < desktop.removedFrom || anyEnabled(desktop.extensions))
      return true;
    diagnostics->error(location, notAvailable, kind, "%s", name);
    return false;
  } else if (anyEnabled(desktop.extensions)) {
    available = true;
  } else if (profile == kProfileNoVersion) {
    // With no version chosen, a built-in newer than 1.10 is let through with a warning.
    diagnostics->warning(location, notAvailable, kind, "%s", name);
    available = true;
  }
  // A function refused at this point yields false without a diagnostic, so the caller has to act
  // on the result; a variable is reported here.
  if (!available && !isFunction)
    diagnostics->error(location, notAvailable, kind, "%s", name);
  return available;
}

} // namespace qa
