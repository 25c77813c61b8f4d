//===- core/glsl_fe/program_metadata/ShaderMetadata.h - A stage's metadata ===//
//
// The metadata of one linked stage: its version, its symbol lists, the
// interface lists it reads and provides, its layout values and its usage
// flags. During a link each attached shader has one too, its link record.
// This is the least form the stage merges, the register-manager factory and
// the stage layout hand-over use; reference counting, the remaining fields
// and the serialised form come with the program metadata.
//
//===----------------------------------------------------------------------===//
#ifndef QA_CORE_GLSL_FE_PROGRAM_METADATA_SHADERMETADATA_H
#define QA_CORE_GLSL_FE_PROGRAM_METADATA_SHADERMETADATA_H

#include "core/glsl_fe/program_metadata/InterfaceLists.h"

#include <cstdint>
#include <vector>

namespace qa {

class Symbol;

/// Input and output primitive (GL primitive modes), vertices out and
/// invocations of a geometry stage.
struct GeometryLayoutValues {
  uint32_t inputPrimitive = 0xffffffffu;
  uint32_t outputPrimitive = 0xffffffffu;
  int32_t verticesOut = -1;
  int32_t invocations = -1;
};

/// Input patch size and output vertex count of a tessellation-control stage.
struct TessControlPair {
  int32_t inputPatchSize = -1;
  int32_t outputVertexCount = -1;
};

/// Primitive mode, spacing, vertex order and point mode of a tessellation
/// evaluation stage.
struct TessEvalLayoutValues {
  uint8_t primitiveMode = 255;
  uint8_t spacing = 255;
  uint8_t vertexOrder = 255;
  uint8_t pointMode = 0;
};

struct ComputeLocalSize {
  int32_t x = -1;
  int32_t y = -1;
  int32_t z = -1;
};

/// The fragment layout values: how gl_FragCoord is declared and read, the
/// depth and coverage layout codes (0 = none), early fragment tests, the
/// interlock code (0 = none) and the advanced-blend support mask.
struct FragmentLayoutValues {
  uint8_t fragCoordRedeclared = 0;
  uint8_t fragCoordUsed = 0;
  uint8_t depthLayout = 0;
  uint8_t coverageLayout = 0;
  uint8_t earlyFragmentTests = 0;
  uint8_t interlockMode = 0;
  uint16_t blendSupportMask = 0;
};

/// Bits of ShaderMetadataImpl::resourceUsageFlags.
namespace ResourceUsage {
constexpr uint8_t BufferVariables = 0x01;
constexpr uint8_t AtomicCounters = 0x02;
constexpr uint8_t Images = 0x04;
constexpr uint8_t Samplers = 0x08;
constexpr uint8_t SubroutineUniforms = 0x10;
} // namespace ResourceUsage

/// Bits of ShaderMetadataImpl::outputUsageFlags.
namespace OutputUsage {
constexpr uint8_t PointSizeWritten = 0x80;
} // namespace OutputUsage

/// Bits of ShaderMetadataImpl::invarianceBits.
namespace InvariantBuiltin {
constexpr uint8_t Position = 0x01;
constexpr uint8_t PointSize = 0x02;
constexpr uint8_t FragCoord = 0x04;
constexpr uint8_t PointCoord = 0x08;
constexpr uint8_t FrontFacing = 0x10;
} // namespace InvariantBuiltin

/// A built-in input of the vertex stage that the program interface lists
/// as an attribute, after the stage's input attributes.
struct BuiltinAttributeEntry {
  const char *name;
  uint32_t location;
};

/// A built-in output of the fragment stage that the program interface
/// lists after the user outputs, with the type and array size its queries
/// report.
struct BuiltinFragmentOutput {
  const char *name;
  uint32_t location;
  uint32_t glType;
  uint32_t arraySize;
};

class ShaderMetadataImpl {
public:
  /// GLSL version code 0 to 14 (11 to 14 are GLSL ES).
  int32_t versionCode = 0;
  /// Variables and functions in declaration order.
  std::vector<const Symbol *> globalSymbols;
  std::vector<const Symbol *> inputSymbols;
  std::vector<const Symbol *> outputSymbols;

  /// The list the previous stage publishes its outputs in.
  __GLshaderVaryingList *inputVaryingList = nullptr;
  /// What the stage provides.
  __GLshaderVaryingList *varyingList = nullptr;
  /// Tessellation evaluation only.
  __GLshaderVaryingList *patchInputList = nullptr;
  /// Tessellation control only.
  __GLshaderVaryingList *patchOutputList = nullptr;
  /// The vertex stage's attribute table.
  LocationBindingMap attributeLocations;
  /// The vertex stage's built-in inputs, in their fixed order, and whether
  /// gl_InstanceID is among them.
  std::vector<BuiltinAttributeEntry> builtinAttributes;
  uint8_t readsInstanceId = 0;
  /// The fragment stage's built-in outputs, in their fixed order.
  std::vector<BuiltinFragmentOutput> builtinFragmentOutputs;
  /// The compute stage declares gl_NumWorkGroups.
  uint8_t declaresNumWorkGroups = 0;

  GeometryLayoutValues geometryLayout;
  TessControlPair tessControlPair;
  TessEvalLayoutValues tessEvalLayout;
  ComputeLocalSize localSize;
  /// The gl_FragCoord layout pair: origin_upper_left, pixel_center_integer.
  uint8_t fragCoordLayout[2] = {255, 255};
  FragmentLayoutValues fragmentLayout;
  uint8_t codeGeneratorByte = 0;
  /// Set when a shader of the stage declared a uniform with an explicit
  /// location.
  uint8_t explicitUniformLocationByte = 0;
  /// Built-ins declared invariant in GLSL ES 1.00 (InvariantBuiltin bits).
  uint8_t invarianceBits = 0;
  /// What the stage's outputs write (OutputUsage bits), and which resource
  /// kinds its symbols use (ResourceUsage bits).
  uint8_t outputUsageFlags = 0;
  uint8_t resourceUsageFlags = 0;
};

} // namespace qa

#endif // QA_CORE_GLSL_FE_PROGRAM_METADATA_SHADERMETADATA_H
