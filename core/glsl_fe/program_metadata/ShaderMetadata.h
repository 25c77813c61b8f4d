//===- core/glsl_fe/program_metadata/ShaderMetadata.h - A stage's metadata ===//
//
// The metadata of one linked stage (and, during a link, of each attached
// shader: its link record): its layout qualifiers, what the code generator
// and the back end reported, its uniform list and sampler map, its
// interface (attributes, varyings, blocks, outputs), its input and output
// declaration records and its transform-feedback layouts.
//
// The object is a ShaderMetadataImpl; other subsystems hold its public part
// ShaderMetadata and convert back only to release it. It is reference
// counted with a plain integer: references are taken and dropped under the
// process-wide shader mutex. The first reference is the creator's; the last
// release destroys it.
//
// Ownership: the object owns its pool (the arena of its copied symbols),
// the typed-image array, the uniform and sampler entries, the vectors and
// strings, the attribute map and the transform-feedback layouts. It does
// not own the varying lists it points to (the program metadata does).
//
// mPackedFlags: bit 0 variant compiled, bit 5 internal stage, bit 6 from
// packStageFlags; byte 1 bits 0-1 are read by the draw path (storage
// blocks, atomic counters) and set by their owners; byte 1 bit 2 is the
// fragment fog flag the link sets. packStageFlags writes bit 6 only.
//
//===----------------------------------------------------------------------===//
#ifndef QA_CORE_GLSL_FE_PROGRAM_METADATA_SHADERMETADATA_H
#define QA_CORE_GLSL_FE_PROGRAM_METADATA_SHADERMETADATA_H

#include "core/shader_ir/ShaderDeclInfo.h"
#include "core/glsl_fe/program_metadata/AttributeBindings.h"
#include "core/glsl_fe/program_metadata/InterfaceLists.h"
#include "core/glsl_fe/program_metadata/UniformList.h"
#include "core/glsl_fe/program_metadata/VaryingList.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace qa {

class PoolAllocator;
class Symbol;
class VariableSymbol;
struct XfbBufferLayouts;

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

/// A built-in output of the fragment stage that the program interface
/// lists after the user outputs, with the type and array size its queries
/// report.
struct BuiltinFragmentOutput {
  std::string name;
  uint32_t location;
  uint32_t glType;
  uint32_t arraySize;
};

/// The code generator's per-stage results (18 bytes): bytes 0 to 4 the
/// fragment flags, 5 to 7 the tessellation bytes, the u32 at byte 8 and the
/// u32 at byte 12, then bytes 16 and 17.
struct BackEndCodeGenOutput {
  uint8_t bytes[8] = {0, 0, 0, 0, 0, 255, 255, 0};
  uint32_t word8 = 0;
  uint32_t word12 = 0;
  uint8_t byte16 = 0;
  uint8_t byte17 = 0;
};

/// The "BackEndCodeGenOutput" record: the 18 fields in their order. The
/// reader leaves a short record to the stream's error code.
void writeBackEndCodeGenOutput(BackEndCodeGenOutput &out, BinaryWriteStream &stream);
void readBackEndCodeGenOutput(BackEndCodeGenOutput &out, BinaryReadStream &stream);

/// One image's typed-read emulation: set (1) or a gap (0), a flag, the
/// value and the surface index (image index plus the stage's image base).
struct TypedImageReadEmulationMapping {
  uint8_t used = 0;
  uint8_t flag = 0;
  uint32_t value = 0;
  uint32_t surfaceIndex = 0;
};
static_assert(sizeof(TypedImageReadEmulationMapping) == 12, "a mapping entry is 12 bytes");

/// The stage property bytes P0-P3 and words W0, W1 packStageFlags writes.
struct StageProperties {
  uint8_t bytes[4] = {};
  uint32_t words[2] = {};
};

/// Stage codes; kNoStage for a record without one.
constexpr uint8_t kNoStage = 6;

/// The identity component swizzle: component c in bits 4c to 4c + 3.
constexpr uint32_t identitySwizzle() { return 0x3210; }

class ShaderMetadataImpl;

/// The part of a stage's metadata the rest of the driver holds.
class ShaderMetadata {
public:
  /// Takes a reference.
  static void addRef(ShaderMetadata *m);
  /// Drops a reference, destroying the object with the last one; null is
  /// ignored.
  static void release(ShaderMetadata *m);
  static ShaderDeclInfo *getInputDeclInfo(ShaderMetadata *m);
  static ShaderDeclInfo *getOutputDeclInfo(ShaderMetadata *m);
  /// Whether this stage's output varyings agree with \p other's varying
  /// list in every active varying's name or location, type and qualifiers.
  static bool matchesProgramVaryings(const ShaderMetadata *m, const ShaderMetadata *other);
  /// Whether every active input varying of \p inputs is written by an
  /// output varying of \p outputs (by name or location) of the same type
  /// and qualifiers: the interface of two stages of separate programs.
  static bool interfaceMatches(const ShaderMetadata *outputs, const ShaderMetadata *inputs);

  /// The stage's serialised record. Writing first clears the vertex and
  /// tessellation property bits the record does not carry, in the object
  /// too. Reading fills a fresh object of the record's stage (its varying
  /// lists already wired); the bytes are untrusted: a count the bytes left
  /// cannot hold, a string without its terminator or data that ends early
  /// leave error 2 on the stream, and the caller discards the object.
  static void write(ShaderMetadata *m, BinaryWriteStream &stream);
  static void read(ShaderMetadata *m, BinaryReadStream &stream);
  /// The inputs of a program's first interface stage: for a vertex stage
  /// the attribute table and the built-in attributes, then the input blocks.
  static void writeInputs(ShaderMetadata *m, BinaryWriteStream &stream);
  static void readInputs(ShaderMetadata *m, BinaryReadStream &stream);
  /// The outputs of a program's last interface stage: for a fragment stage
  /// the built-in outputs, then the output blocks.
  static void writeOutputs(ShaderMetadata *m, BinaryWriteStream &stream);
  static void readOutputs(ShaderMetadata *m, BinaryReadStream &stream);

  ShaderMetadataImpl &impl();
  const ShaderMetadataImpl &impl() const;

  /// The declarations-ready flag: the stage's first variant compile has
  /// completed its declarations (or failed), so later variants keep them.
  bool declInfoReady() const { return mDeclInfoReady != 0; }
  /// Stored once: later compiles of other contexts only read it.
  void setDeclInfoReady() {
    if (!mDeclInfoReady)
      mDeclInfoReady = 1;
  }

  /// Entry i describes image i; copied in by the code generator.
  std::unique_ptr<TypedImageReadEmulationMapping[]> typedImageReadEmulationMappings;
  uint32_t typedImageReadEmulationMappingCount = 0;
  ShaderUniformList mUniformList;
  SamplerMap mSamplerMap;
  uint16_t mPackedFlags = 0;
  StageProperties mStageProperties;
  /// The arena of the copied symbols: page 4096, alignment 8; null when it
  /// could not be made.
  PoolAllocator *mPool = nullptr;
  uint8_t mStage = kNoStage;
  uint8_t mDeclInfoReady = 0;
  /// Fragment stage: bit 0 set when the last pre-fragment stage's outputs
  /// line up slot for slot with this stage's inputs (the program-level
  /// stage interface pass writes it).
  uint8_t mInterfaceFlags = 0;

protected:
  ShaderMetadata() = default;
  ~ShaderMetadata() = default;
  ShaderMetadata(const ShaderMetadata &) = delete;
  ShaderMetadata &operator=(const ShaderMetadata &) = delete;
};

namespace PackedFlag {
constexpr uint16_t VariantCompiled = 0x01;
constexpr uint16_t InternalStage = 0x20;
constexpr uint16_t StageFlag = 0x40;
} // namespace PackedFlag

class ShaderMetadataImpl : public ShaderMetadata {
public:
  explicit ShaderMetadataImpl(uint8_t stage = kNoStage);
  virtual ~ShaderMetadataImpl();

  /// Packs the code generator's results and the layouts into mPackedFlags
  /// bit 6 and mStageProperties for \p stage.
  void packStageFlags(uint8_t stage);
  /// Bit l of mVertexInputMask for every location l an attribute covers
  /// (modulo 32).
  void computeVertexInputMask();
  /// Vertex stage, once: keeps of the attribute map what the input record
  /// uses.
  void refreshAttributeMap();
  /// Vertex stage: gives each of \p inputs' first usedCount positions its
  /// attribute location (its format byte) and property bits 0-1 from the
  /// attribute map's per-slot tables (location, split marker equal to 1,
  /// 64-bit flag equal to 1; 0 past the tables), and a system-value
  /// position (property byte 1 bit 3, no binding) location 255 with both
  /// bits clear; marks the formats filled (flags0 bit 0).
  void resolveInputDeclLocations(ShaderDeclInfo &inputs) const;
  /// Copies the variable symbols of \p list into the pool and appends
  /// them; false when memory runs out. The set forms empty the list first.
  bool appendOutputSymbols(const std::vector<const Symbol *> &list);
  bool appendInputSymbols(const std::vector<const Symbol *> &list);
  bool setOutputSymbols(const std::vector<const Symbol *> &list);
  bool setInputSymbols(const std::vector<const Symbol *> &list);
  /// The interface block the varying's stored name names, among the input
  /// or the output blocks; null when none.
  const ShaderInOutBlock *findInterfaceBlock(const __GLshaderVarying &varying, bool input) const;

  /// The uniform list and sampler map from the register manager's linked
  /// uniforms: 0, or 5 when memory runs out.
  uint32_t buildUniformList(const std::vector<LinkedUniform> &linkedUniforms);
  uint32_t addUniformEntries(const LinkedUniform &uniform, const UniformRegisterRecord &record);
  uint32_t addSamplerEntries(const UniformRegisterRecord &record, std::vector<SamplerMap::Entry *> &slots);
  /// Moves the user entries and the sampler entries to the program's final
  /// indices: 0, or 5 when memory runs out.
  uint32_t applyUniformRemap(const UniformLocationRemap &remap);

  void setXfbLayouts(XfbBufferLayouts *layouts) { mXfbLayouts = layouts; }
  XfbBufferLayouts *getXfbLayouts() const { return mXfbLayouts; }
  /// Forgets the layouts without freeing them.
  void detachXfbLayouts() { mXfbLayouts = nullptr; }
  void destroyXfbLayouts();
  void setLegacyFlags(uint32_t flags) { mLegacyFlags = flags; }

  bool variantCompiled() const { return (mPackedFlags & PackedFlag::VariantCompiled) != 0; }
  void setVariantCompiled(uint32_t value);
  bool usesFragCoord() const { return (mStageProperties.bytes[0] >> 5 & 1u) != 0; }
  uint8_t getCodeGenByte(uint32_t i) const { return codeGenOutput.bytes[i]; }
  uint32_t getCodeGenWord8() const { return codeGenOutput.word8; }
  uint32_t getCodeGenWord12() const { return codeGenOutput.word12; }
  uint8_t getCodeGenByte16() const { return codeGenOutput.byte16; }
  uint8_t getCodeGenByte17() const { return codeGenOutput.byte17; }
  uint8_t getFragmentByteA() const { return mFragmentByteA; }
  uint8_t getFragDepthLayout() const { return fragmentLayout.depthLayout; }
  uint8_t getCodeGeneratorByte() const { return codeGeneratorByte; }
  uint8_t getCoverageLayout() const { return fragmentLayout.coverageLayout; }
  uint8_t getPointMode() const { return tessEvalLayout.pointMode; }
  uint8_t getPrimitiveMode() const { return tessEvalLayout.primitiveMode; }
  bool hasFragmentUniform() const { return !mFragmentUniformName.empty() && mEligibilityFlag; }
  bool hasDrawParameters() const;
  bool hasSixtyFourBitAttributes() const { return attributeLocations.hasSixtyFourBit == 1; }
  /// Max vertices in the high 32 bits over the output and input primitive
  /// bytes (input in the low byte); invocations, 1 when not declared.
  uint64_t getGeometryPrimitives() const;
  uint32_t getGeometryInvocations() const;

  int32_t mRefCount = 1;

  /// GLSL version code 0 to 14 (11 to 14 are GLSL ES).
  int32_t versionCode = 0;
  /// Variables and functions in declaration order.
  std::vector<const Symbol *> globalSymbols;
  /// Built-in variables the stage references.
  std::vector<const VariableSymbol *> mReferencedBuiltIns;
  /// Vertex: bit l for every input location l in use.
  uint32_t mVertexInputMask = 0;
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
  std::vector<ShaderInOutBlock> mInputBlocks;
  std::vector<ShaderInOutBlock> mOutputBlocks;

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

  /// The compile results' precise flag (OR over the shaders), handed to the
  /// code generator before generation.
  uint8_t mPreciseFlag = 0;
  /// Fragment: the first non-zero value among the shaders, and the value
  /// the shaders must agree on (0 counts as 1).
  uint8_t mFragmentByteA = 0;
  uint8_t mFragmentByteB = 0;
  /// A compile-result flag, OR over the shaders.
  uint8_t mCompileFlag = 0;
  /// Serialised; 1 at construction.
  uint8_t mCarriedByte = 1;
  /// Bits 0-4 from the compile results; 0x20, 0x40, 0x80 from the uniform
  /// list build.
  uint32_t mLegacyFlags = 0;
  /// Read with mFragmentUniformName and the draw-parameter names.
  uint8_t mEligibilityFlag = 0;
  /// Vertex: the bounding-box draw optimisation may be used.
  uint8_t mBboxEligible = 0;
  /// Vertex: a uniform whose location the program object looks up when
  /// mBboxEligible is set, and a second name carried with it.
  std::string mDriverUniformName;
  std::string mSecondDriverUniformName;
  /// Vertex: the attribute index the bounding-box optimisation reads.
  int32_t mPositionAttribIndex = -1;
  /// The uniform list build's running counters: kind-2 records, the rest.
  uint32_t mPhysicalLocationCounts[2] = {};
  /// Serialised; not read here.
  uint8_t mSerialisedByte = 0;
  /// Fragment: the stage reads the secondary colour.
  uint8_t mFragmentModeByte = 0;
  /// Fragment: byte i is 1 when the stage reads texture coordinate set i.
  uint8_t mTexUnitUsage[8] = {};
  /// refreshAttributeMap has run.
  uint8_t mAttributeMapRefreshed = 0;
  uint8_t mUnserialisedByte = 0;
  ShaderDeclInfo mInputDeclInfo;
  ShaderDeclInfo mOutputDeclInfo;
  /// Owned.
  XfbBufferLayouts *mXfbLayouts = nullptr;
  std::vector<uint32_t> mUavImageUniformSlot;
  uint32_t mSerialisedWord = 0;
  /// Vertex: uniform names whose locations the program object collects, and
  /// attribute names whose first one's location it looks up.
  std::vector<std::string> mDrawParamUniformNames;
  std::vector<std::string> mDrawParamAttribNames;
  /// Fragment: a uniform whose location the program object looks up.
  std::string mFragmentUniformName;
  /// Changed after the program's serialised stream was cached.
  uint8_t mDirty = 0;

  // Filled by the code generator when the stage is generated.
  BackEndCodeGenOutput codeGenOutput;
  /// Tessellation control: the stage uses barrier(), so the link and draw
  /// paths build the driver's helper kernel.
  uint8_t needsHelperKernel = 0;
  /// Compute: the shared-variable size in bytes.
  uint32_t computeWord = 0;

private:
  bool appendSymbolCopies(const std::vector<const Symbol *> &list, std::vector<const Symbol *> &into);
  uint32_t remapSamplers(const UniformLocationRemap &remap);
};

/// Reads a u32 count and that many strings into \p strings (emptied
/// first); a count the bytes left cannot hold is error 2.
void readStringVector(BinaryReadStream &stream, std::vector<std::string> &strings);

/// A new metadata object for \p stage holding one reference; null when
/// memory runs out or its pool cannot be made.
ShaderMetadata *createShaderMetadata(uint8_t stage);

inline ShaderMetadataImpl &ShaderMetadata::impl() { return static_cast<ShaderMetadataImpl &>(*this); }
inline const ShaderMetadataImpl &ShaderMetadata::impl() const {
  return static_cast<const ShaderMetadataImpl &>(*this);
}

} // namespace qa

#endif // QA_CORE_GLSL_FE_PROGRAM_METADATA_SHADERMETADATA_H
