// Assembly program objects: the GL object behind an ARB vertex or fragment
// program name, with its source, the products of its last parse, its local
// parameters, the cached values of its state-bound parameters, its
// compiler with the compiled stage program and its own constant buffer;
// and the context's assembly-program state set up and torn down with the
// context.
//
// Objects are allocated zero-filled with the C allocator and freed with it
// (their deleting destructor); the name table, bindings and the context's
// defaults hold the reference counts of the header.
#pragma once

#include "core/arb/ArbContextState.h"
#include "core/arb/ArbParseState.h"
#include "core/arb/ArbProgramCompiler.h"
#include "core/context/ObjectNameTable.h"
#include "hw/BufferSurfaceStates.h"

#include <cstdint>
#include <vector>

namespace qa {

class ArbInstruction;
class ArbParseState;
class ArbProgramCompiler;
class ArbSymbol;
class GpuResource;
class ObjectFactoryOps;
struct GlContext;

/// What the binder and the compiler keep in the program's slot words.
enum ArbSlotWord : uint32_t {
  /// Words 0-7: the parameter slot of user clip plane 0-7 (vertex).
  kArbSlotClipPlane0 = 0,
  kArbSlotPointSize = 8,
  kArbSlotAttribCount = 9,
  kArbSlotOutputCount = 10,
  /// The state-bound parameter slot count.
  kArbSlotParameterCount = 11,
  /// Vertex: slots of the position-invariant rows and clip planes;
  /// fragment: texture-rectangle scale slots.
  kArbSlotSecondCount = 12,
  kArbSlotThirteen = 13,
  kArbSlotInstructionCount = 14,
  kArbSlotWordCount = 15,
};

/// What a successful load counted in the program's text, as the program
/// queries report it. The translation keeps one instruction, temporary,
/// parameter and attribute per one of the text, so each native count is
/// the count itself.
struct ArbProgramCounts {
  uint32_t instructions;
  uint32_t nativeInstructions;
  uint32_t temporaries;
  uint32_t nativeTemporaries;
  uint32_t parameters;
  uint32_t nativeParameters;
  uint32_t attribs;
  uint32_t nativeAttribs;
  /// Vertex programs only.
  uint32_t addressRegisters;
  uint32_t nativeAddressRegisters;
  /// Fragment programs only.
  uint32_t aluInstructions;
  uint32_t nativeAluInstructions;
  uint32_t texInstructions;
  uint32_t nativeTexInstructions;
  uint32_t texIndirections;
  uint32_t nativeTexIndirections;
  /// 1 while every native count is within the kind's native limit.
  uint8_t underNativeLimits;
};

/// The cached value of one parameter slot.
struct ArbParameterCacheEntry {
  float value[4];
  uint8_t valid;
  uint8_t changed;
  /// The state groups (of the program state-change masks) the value reads.
  uint32_t dependencyMask;
};

struct ArbProgram : NamedObjectHeader {
  explicit ArbProgram(uint32_t kind);
  /// Frees the source, the local parameters, the token stream and the
  /// parameter cache, drops the parse product and the constant buffer and
  /// destroys what every list holds.
  virtual ~ArbProgram();
  ArbProgram(const ArbProgram&) = delete;
  ArbProgram& operator=(const ArbProgram&) = delete;
  /// The allocation is the C allocator's, zero-filled (allocateArbObject).
  static void operator delete(void* memory);

  /// Empties the lists and the counts the binder fills.
  virtual void resetBindings();
  /// Re-evaluates every state-bound parameter into the cache, in slot
  /// order, and makes the dependency mask their groups' union.
  void evaluateStateParameters(GlContext* ctx);
  /// Re-reads, into the cache, the state-bound parameters whose groups
  /// meet \p changedGroups and marks them changed.
  void refreshStateParameters(GlContext* ctx, uint32_t changedGroups);
  /// Evaluates, makes a fresh compiler when the last one compiled a stage
  /// program, and has it translate and compile; 7 without a compiler.
  uint32_t compile(GlContext* ctx);
  /// The compiler of the kind, or none.
  ArbProgramCompiler*& compiler();

  /// The draw-time upload of the parameters the compiled program reads
  /// (core/arb/ArbConstantUpload.cpp): in push-constant mode the changed
  /// cache entries go to the stage's push constants; in constant-buffer
  /// mode every read slot is written into the next block of the program's
  /// ring, which becomes the stage's constant buffer 0. 0, or 7 when the
  /// constant buffer could not be provided.
  uint32_t uploadFragmentConstants(GlContext* ctx);
  /// As for fragments, with the position-invariant matrix rows, the
  /// enabled clip planes and the derived point size besides.
  uint32_t uploadVertexConstants(GlContext* ctx);

  /// The draw-time binding (core/arb/ArbDrawBinding.cpp): the texture units
  /// the fragment program samples get their rectangle scales and sampler
  /// states, then the compiled stage program (or the default one) takes
  /// the fragment slot. 0; 7 when a texture's storage failed (the program
  /// becomes invalid); 8 when a texture is known to fail, with the default
  /// programs bound.
  uint32_t bindFragmentProgramForDraw(GlContext* ctx);
  /// The compiled stage program (or the default one) takes the vertex slot.
  void bindVertexProgramForDraw(GlContext* ctx);
  /// Drops the compiled fragment stage program and the constant buffer;
  /// the compiler stays.
  void releaseCompiledFragmentProgram(GlContext* ctx);

  /// 0 vertex, 1 fragment.
  uint32_t kind;
  /// The last successfully loaded string, NUL-terminated, or none.
  char* sourceText = nullptr;
  int32_t sourceLength = 0;
  uint32_t format;
  /// The kind's local-parameter limit of four-float vectors, never resized.
  float (*localParameters)[4] = nullptr;
  uint8_t valid = 0;
  /// Goes up at every compile, which replaces the compiled stages: a
  /// context that drew with the program binds it again when the count it
  /// drew with is behind (a context sharing the program may have compiled
  /// it meanwhile).
  uint32_t compileCount = 0;
  /// All zero until text loads.
  ArbProgramCounts counts = {};
  uint32_t* tokenStream = nullptr;
  uint8_t deleted = 0;
  /// What the binder fills, each list owning its elements: attributes,
  /// outputs, state-bound parameters in slot order (element i feeds slot
  /// i), temporaries, constants, relative references and instructions.
  std::vector<ArbSymbol*> attributes;
  std::vector<ArbSymbol*> outputs;
  std::vector<ArbSymbol*> parameters;
  std::vector<ArbSymbol*> temporaries;
  std::vector<ArbSymbol*> constants;
  std::vector<ArbSymbol*> relativeReferences;
  std::vector<ArbInstruction*> instructions;
  /// One entry per parameter slot.
  ArbParameterCacheEntry* parameterCache = nullptr;
  uint32_t dependencyMask = 0;
  /// Vertex: bit 0 position invariant. Fragment: fog bits 1 linear, 2
  /// exponential, 4 squared exponential.
  uint32_t optionWord = 0;
  uint32_t slotWords[kArbSlotWordCount] = {};
  /// Written by the compiler: inputs declared, outputs written (vertex),
  /// the constant-table size, 0 and the instruction count.
  uint8_t compiled = 0;
  uint32_t compilerWords[5] = {};
  /// The parser state whose hand-over filled the program (a reference).
  ArbParseState* parseProduct = nullptr;
  GpuResource* constantBuffer = nullptr;
  /// The uniform-buffer surface template at creation; refilled by the
  /// constant upload whenever it allocates a new buffer.
  uint32_t constantBufferSurface[kSurfaceStateDwords] = {};
  uint32_t surfaceArgument = 0;
  uint32_t bufferSize = 0;
  uint32_t blockOffset = 0;
  uint32_t nextOffset = 0;
  uint8_t mapped = 0;
  uint32_t constantMode = kArbPushConstants;
  /// 64 once the compiler has asked for the constant mode.
  uint32_t pushLimit = 0;
  /// The context whose state the parameter cache holds.
  GlContext* validatedContext = nullptr;

protected:
  /// Releases what a list holds and empties it.
  static void destroySymbols(std::vector<ArbSymbol*>& list);
};

/// A texture unit a fragment program samples, with the target numbering of
/// the fragment grammar (2 rectangle).
struct ArbTextureUnitRecord {
  uint32_t targetIndex;
  uint8_t used;
  uint8_t shadow;
  uint32_t rectangleScaleSlot;
};

constexpr uint32_t kArbVertexInterfaceWords = 24;
constexpr uint32_t kArbFragmentTextureCoordSets = 8;
constexpr uint32_t kArbFragmentTextureUnits = 32;

struct ArbVertexProgram final : ArbProgram {
  ArbVertexProgram() : ArbProgram(kArbVertexKind) {}
  ~ArbVertexProgram() override;
  void resetBindings() override;

  /// The address registers.
  std::vector<ArbSymbol*> addressRegisters;
  uint32_t addressRegisterCount = 0;
  uint32_t addressSecondCount = 0;
  uint8_t forceConstantBuffer = 0;
  /// While set, the constant upload writes the derived point size.
  uint8_t pointSizeFlag = 0;
  uint32_t interfaceWords[kArbVertexInterfaceWords] = {};
  /// The enabled user clip planes at the last compile.
  uint32_t recordedClipPlaneMask = 0;
  /// What the last compile's stage program reads: input location k is
  /// input slot inputSlotsByLocation[k], for k below inputSlotCount. The
  /// vertex fetch feeds element k from that slot's array or current value.
  uint8_t inputSlotsByLocation[kArbVertexInputSlots] = {};
  uint32_t inputSlotCount = 0;
  /// The parse's input masks: bit n for an attribute (a material
  /// attribute) of input slot n read.
  uint32_t attribMask = 0;
  uint32_t materialMask = 0;
  /// By output index: the most components any instruction wrote to it.
  uint32_t outputComponents[kArbOutputCount] = {};
  ArbProgramCompiler* vertexCompiler = nullptr;
};

struct ArbFragmentProgram final : ArbProgram {
  ArbFragmentProgram() : ArbProgram(kArbFragmentKind) {}
  ~ArbFragmentProgram() override;
  void resetBindings() override;

  uint32_t aluInstructionCount = 0;
  uint32_t textureInstructionCount = 0;
  uint32_t compiledCounters[4] = {};
  /// Bit c for component s, t, r, q of each coordinate set.
  uint32_t textureCoordComponentMasks[kArbFragmentTextureCoordSets] = {};
  ArbTextureUnitRecord textureUnits[kArbFragmentTextureUnits] = {};
  uint8_t fogEnabled = 0;
  int32_t fogMode = 1;
  uint8_t fogCoordRead = 0;
  uint8_t secondaryColorRead = 0;
  uint8_t thirdReadByte = 0;
  /// The active colour draw buffers at the last compile.
  uint32_t recordedDrawBufferCount = 0;
  ArbProgramCompiler* fragmentCompiler = nullptr;
};

/// A program of kind (0 or 1; none for another kind, without an error)
/// with its header, a zeroed local-parameter array of the kind's limit and
/// a compiler of the kind; GL_OUT_OF_MEMORY and none when the object, the
/// array or the compiler cannot be allocated.
ArbProgram* createArbProgram(GlContext* ctx, uint32_t kind, uint32_t name, ObjectFactoryOps* factory);
/// The kind the program factory makes next.
uint32_t currentArbProgramKind(GlContext* ctx);
/// Releases the compiled stage program and the constant buffer and
/// destroys the program whatever its reference count; a program of
/// another kind is left alone.
void destroyArbProgram(GlContext* ctx, ArbProgram* program);
/// The compiled stage program leaves the hardware slot of its kind and is
/// destroyed; the parameter cache no longer matches a compiled program and
/// the constant buffer goes with it. The compiler stays, without a stage
/// program.
void releaseCompiledStageProgram(GlContext* ctx, ArbProgram* program);
/// The name table's callback for a program whose last reference went.
void releaseArbProgram(GlContext* ctx, ArbProgram* program);

/// The context's default programs (none with
/// OGL_disableCreatingArbProgramsWA), bindings, error record and parser
/// state with its binding namespace, at context creation.
void initArbProgramState(GlContext* ctx);
/// Drops the references the bindings hold on named programs, then
/// destroys the default programs whatever their reference counts.
void destroyDefaultArbPrograms(GlContext* ctx);

/// Whether the draw-time use of the kind's effective program must hold the
/// program table's mutex: whenever the table is shared with another
/// context, which may rewrite the program by name without binding it.
bool arbProgramUseNeedsLock(const GlContext* ctx, uint32_t kind);

} // namespace qa
