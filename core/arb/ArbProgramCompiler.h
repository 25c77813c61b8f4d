// The translation of one assembly program's instruction token stream
// (core/arb/ArbInstructions.h gives the word formats) into the LLVM module
// the back end compiles: a single function "entry" that calls the GPU's
// intrinsics and four draw-state placeholders the back end replaces per
// variant. Every register component lives in its own alloca at the head of
// the function, so that the walk needs no value numbering; the back end
// promotes them.
//
// The translation reads nothing of the program object: what it needs of
// the program and of the context at compile time travels in
// ArbCompileInput, and what the program records afterwards is read back
// from the compiler (its counters, constant table and module). A program
// owns one compiler of its kind; a compile that replaces the stage program
// starts from a fresh compiler.
//
// The header names no LLVM type beyond forward declarations, so that only
// the compiler's own sources parse LLVM's headers.
#pragma once

#include "core/arb/ArbParseState.h"

#include <cstddef>
#include <cstdint>
#include <memory>

namespace llvm {
class LLVMContext;
} // namespace llvm

namespace qa {

class IntermediateShader;
class ShaderVariantCache;
struct ArbProgram;
struct GlContext;
struct ShaderIrHandle;
struct VxcInterface;

/// Program kinds.
enum class ArbProgramKind : uint32_t { Vertex = 0, Fragment = 1 };

/// Compile results.
enum ArbCompileResult : uint32_t {
  kArbCompileOk = 0,
  /// An instruction the program kind does not accept.
  kArbCompileBadOpcode = 2,
  /// An extended-swizzle selector outside -5 .. 5.
  kArbCompileBadSwizzleSelector = 6,
  kArbCompileOutOfMemory = 7,
  /// No token stream, or no module could be made.
  kArbCompileNotMade = 8,
};

/// Constant modes: where the program's parameters live on the GPU.
enum ArbConstantMode : uint32_t {
  kArbConstantBuffer = 6,
  kArbPushConstants = 7,
};

/// What a fragment program records of one texture unit.
struct ArbCompileTextureUnit {
  uint32_t target = 0;
  uint8_t used = 0;
  /// Samples with a depth comparison.
  uint8_t shadow = 0;
  /// Which rectangle-scale pair of the program's second slots the unit
  /// reads: slot (state-bound slot count + slot / 2), xy when even, zw
  /// when odd.
  uint32_t rectangleScaleSlot = 0;
};

/// Where a user clip plane's distance goes: a clip-distance output (15 or
/// 16) and its component.
struct ArbClipDistanceSlot {
  uint32_t outputIndex = 15;
  uint32_t component = 0;
};

constexpr uint32_t kArbClipPlaneCount = 8;
/// The vertex program option that derives result.position from the
/// fixed-function transform.
constexpr uint32_t kArbPositionInvariantOption = 0x1;

/// What the compiler needs of a program and its context.
struct ArbCompileInput {
  ArbProgramKind kind = ArbProgramKind::Vertex;
  /// The instruction token stream: 0xFFFF0000, the instructions, 0x0000FFFF.
  const uint32_t *tokens = nullptr;
  size_t tokenCount = 0;

  uint32_t constantMode = kArbPushConstants;
  /// Entries of the constant table.
  uint32_t maxConstantCount = 0;
  /// Parameter slots bound to GL state, env, local and literal values.
  uint32_t stateBoundSlotCount = 0;
  /// Slots appended after those: the position-invariant matrix rows and
  /// clip planes (vertex), the rectangle scales (fragment).
  uint32_t secondSlotCount = 0;

  // Vertex programs.
  uint32_t options = 0;
  /// The context's enabled user clip planes.
  uint32_t clipPlaneMask = 0;
  /// The parameter slot holding each clip plane's equation.
  uint32_t clipPlaneSlots[kArbClipPlaneCount] = {};
  /// The context's clip-plane table: where each plane's distance goes.
  ArbClipDistanceSlot clipDistances[kArbClipPlaneCount] = {};

  // Fragment programs.
  /// The context's active colour draw buffers, the outputs result.color
  /// without an index fans out to.
  uint32_t drawBufferCount = 0;
  ArbCompileTextureUnit textureUnits[kArbTextureUnitCount] = {};
};

/// Constant slot j of the compiled program takes parameter slot
/// parameterSlot when present.
struct ConstantTableEntry {
  /// 3 parameter, 0 free.
  uint32_t sourceKind = 0;
  int32_t parameterSlot = -1;
  uint8_t present = 0;
};

constexpr uint32_t kConstantSourceParameter = 3;

/// The input slots a vertex program can declare: 0 to 26.
constexpr uint32_t kArbVertexInputSlots = 27;

/// What a translation found, for the program's compiled fields.
struct ArbCompileCounters {
  uint32_t inputsDeclared = 0;
  /// Vertex: the input slot declared at each location, in location order
  /// (locations are given in order of first use).
  uint8_t inputSlotsByLocation[kArbVertexInputSlots] = {};
  uint32_t outputsWritten = 0;
  /// Constant-table entries claimed.
  uint32_t constantTableSize = 0;
  uint32_t textureInstructions = 0;
  /// Fragment: per texture coordinate set, 15 when the set is read.
  uint32_t texCoordComponentMasks[8] = {};
  uint8_t secondaryColorRead = 0;
  uint8_t fogCoordinateRead = 0;
};

class ArbTranslation;

/// Translates one program; made fresh for every compile that replaces a
/// stage program. Its LLVM context is made by the first translation, so a
/// program that is never compiled costs no LLVM state.
class ArbProgramCompiler {
public:
  /// A compiler of \p kind creating its modules with \p platform; none
  /// when memory is short.
  static std::unique_ptr<ArbProgramCompiler> create(ArbProgramKind kind, VxcInterface *platform);
  virtual ~ArbProgramCompiler();
  ArbProgramCompiler(const ArbProgramCompiler &) = delete;
  ArbProgramCompiler &operator=(const ArbProgramCompiler &) = delete;

  /// The translation's first steps in their order: the constant table
  /// (7 when it cannot be allocated), the module (8 when it cannot be
  /// made), the function skeleton, the walk of the token stream (0, 2, 6
  /// or 8) and the constant masks. On success the module is the
  /// compiler's until takeModule; on failure none is kept.
  uint32_t buildModule(const ArbCompileInput &input);

  /// Hands the module over (none when there is none).
  ShaderIrHandle *takeModule();
  /// The module still held, or none.
  ShaderIrHandle *module() const { return handle; }

  /// Entry j names the parameter slot constant slot j takes (the program
  /// keeps its size in compilerWords[2]); none before a translation.
  virtual const ConstantTableEntry *constantTable() const { return table.get(); }
  uint32_t constantTableLength() const { return tableLength; }
  const ArbCompileCounters &counters() const { return found; }
  ArbProgramKind kind() const { return programKind; }

  /// Translates \p program and compiles its first variant: 0, or the
  /// failure code of the compile results.
  virtual uint32_t translateAndCompile(GlContext *ctx, ArbProgram *program);
  /// The stage program to bind, or none. The program releases it (and then
  /// deletes the compiler) before it compiles again or goes.
  virtual ShaderVariantCache *compiledStageProgram() const;
  /// After the program destroyed the stage program.
  void forgetStageProgram() { stageProgram = nullptr; }

protected:
  ArbProgramCompiler(ArbProgramKind kind, VxcInterface *platform);

private:
  bool allocateConstantTable(uint32_t length);
  void releaseModule();
  uint32_t compileFragment(GlContext *ctx, ArbProgram *program);
  uint32_t compileVertex(GlContext *ctx, ArbProgram *program);
  /// An intermediate shader of \p stage owning the module; none (and no
  /// module) when it cannot be allocated.
  IntermediateShader *adoptModule(uint8_t stage);
  /// Gives every state-bound slot below \p stateBound that no entry names
  /// an entry of its own, so that the constant upload writes it too.
  void claimUnreadStateSlots(uint32_t stateBound);

  friend class ArbTranslation;

  ArbProgramKind programKind;
  VxcInterface *platform;
  std::unique_ptr<llvm::LLVMContext> context;
  ShaderIrHandle *handle = nullptr;
  std::unique_ptr<ConstantTableEntry[]> table;
  uint32_t tableLength = 0;
  ArbCompileCounters found;
  /// Made by translateAndCompile; the program destroys it.
  ShaderVariantCache *stageProgram = nullptr;
};

/// A compiler of \p kind (0 vertex, 1 fragment) for the back end described
/// by \p platform; none when it cannot be allocated.
ArbProgramCompiler *createArbProgramCompiler(uint32_t kind, VxcInterface *platform);

} // namespace qa
