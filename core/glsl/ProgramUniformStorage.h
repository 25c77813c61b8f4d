// The run-time uniform storage of a program object, and of a context's
// built-in (GL state) uniforms: the location table the uniform setters
// index, the value slots that hold the current values, and the per-stage
// tables (subroutines, atomic-counter buffers, images, blocks) the draw path
// walks. It is built from the link-time store (UniformStore.h) after every
// successful link or program-binary load; the link-time store itself keeps
// no current values, only the initializers, which the build writes into
// the value slots.
//
// A program's storage starts empty with uniformIndexBase 2029; a built-in
// storage made by initUniformStore has base 0 and a location table of 2029
// null entries, one per built-in uniform id.
//
// Owners: a ProgramObject holds its storage by pointer
// (createProgramUniformStorage / destroyProgramUniformStorage), since the
// object kinds of the context layer cannot see this header; the hardware
// context holds the built-in storage (builtInUniformStorage below).
//
// Entries and blocks are allocated without throwing. A build that cannot
// allocate one records GL_OUT_OF_MEMORY, leaves the storage empty and
// answers false: the caller must then leave the program unlinked.
#pragma once

#include "core/glsl/UniformStore.h"
#include "core/glsl/UniformValueKinds.h"

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace qa {

struct GlContext;
class HardwareProgram;
struct UniformSlot;

/// UniformLocationEntry::setState.
namespace UniformSetState {
/// Initial values written, or cleared by the storage's readiness step.
constexpr uint8_t Initialised = 0;
/// Some setter wrote the uniform; initial values no longer apply.
constexpr uint8_t SetByApplication = 1;
/// Created from the link products, nothing written yet.
constexpr uint8_t NeverSet = 0xFF;
} // namespace UniformSetState

constexpr uint32_t kBooleanTrue = 0xFFFFFFFFu;

/// One column (one row for a row-major matrix, half a column for doubles)
/// of one uniform element: 16 bytes of value.
struct UniformValueSlot {
  uint8_t kind = UniformValueKind::Float;
  /// Kinds 4 and 5: the uniform holds a bindless handle, not a unit.
  uint8_t isHandle = 0;
  /// What describes the handle; cleared by a non-handle setter.
  uint8_t handleState[2] = {};
  uint32_t handleWord = 0;
  /// Four 32-bit components, or two doubles (little-endian bits).
  uint32_t value[4] = {};
  /// The initializer's values, written with value by the initial-value
  /// appliers and left alone by the setters.
  uint32_t initialValue[4] = {};
  /// The stage slot of the last binding (used when the entry has one).
  UniformSlot *stageSlot = nullptr;
  uint32_t dirtyMask = 0;
};

/// Double component \p d (0 or 1) of a slot's value.
double slotDouble(const UniformValueSlot &slot, uint32_t d);

/// One stage that holds an entry: hardware stage index and program.
struct UniformStageEntry {
  uint8_t stage = 0;
  HardwareProgram *program = nullptr;
};

/// One location: one element of an active uniform.
struct UniformLocationEntry {
  UniformLocationEntry() = default;
  ~UniformLocationEntry() { freeDimensionList(arrayDims); }
  UniformLocationEntry(const UniformLocationEntry &) = delete;
  UniformLocationEntry &operator=(const UniformLocationEntry &) = delete;

  uint8_t setState = UniformSetState::NeverSet;
  /// Stages the sampler propagation visits.
  uint8_t stageEntryCount = 0;
  /// Exactly one stage holds the entry: setters write through the value
  /// slot's own stage slot.
  uint8_t singleSlot = 0;
  /// The current-program setters whose one-element call needs no check of
  /// the entry beyond its value slots: one bit per component count and
  /// component type, set where that setter stores a float or integer value
  /// into the entry. Found when the entry is bound to its stages.
  uint16_t shortcutSetters = 0;
  UniformStageEntry stageEntries[kUniformStageCount];
  /// The entry's first slot in the storage's value array, re-pointed
  /// whenever the array grows.
  UniformValueSlot *valueSlots = nullptr;
  /// Location of element 0.
  uint32_t firstLocation = 0;
  uint32_t valueSlotIndex = 0;
  /// The value slots this entry owns from valueSlotIndex on.
  uint32_t valueSlotCount = 0;
  std::string name;
  uint32_t arraySize = 1;
  uint32_t arrayElement = 0;
  /// Components per column, 1-4.
  uint32_t rows = 1;
  /// 1 for scalars and vectors, 2-4 for matrices.
  uint32_t columns = 1;
  uint8_t rowMajor = 0;
  /// GL base type the setters check (GL_FLOAT, GL_INT, GL_BOOL, ...).
  uint32_t baseType = 0;
  /// The uniform's array dimensions; owned.
  ArrayDimensions arrayDims = kEmptyDimensionList;
  /// Bytes of one element in the stages' constant layout, 0 when the
  /// uniform is not an array (built-ins registered one by one).
  uint32_t elementByteSize = 0;
};

/// A uniform block (or the default block) as the stages see it.
struct RuntimeUniformBlock {
  RuntimeUniformBlock() {
    for (int32_t &slot : stageSlots)
      slot = -1;
  }

  uint8_t sealed = 0;
  uint32_t binding = 0;
  /// Constant-buffer slot per stage; -1 where the stage does not use it.
  int32_t stageSlots[kUniformStageCount];
  int32_t arrayIndex = -1;
};

/// An image uniform: its entry, its index in each stage's image list
/// (-1 unused), and what the draw-time image binding reads of its
/// declaration: the GL type, the memory qualifiers (MemoryQualifierBits)
/// and the image-format code of its layout qualifier (0 none).
struct RuntimeImageUniform {
  UniformLocationEntry *entry = nullptr;
  int32_t stageIndices[kUniformStageCount] = {-1, -1, -1, -1, -1, -1};
  uint32_t glType = 0;
  uint8_t memoryQualifiers = 0;
  uint8_t imageFormat = 0;
};

class ProgramUniformStorage {
public:
  static constexpr uint32_t kStageCount = kUniformStageCount;

  /// An empty storage with \p indexBase (2029 for a program).
  explicit ProgramUniformStorage(uint32_t indexBase = kUniformIndexBase);
  ~ProgramUniformStorage();
  ProgramUniformStorage(const ProgramUniformStorage &) = delete;
  ProgramUniformStorage &operator=(const ProgramUniformStorage &) = delete;

  /// Empties the storage for a rebuild: every entry and block freed, every
  /// table, list and subroutine table emptied, counts and flags 0, the
  /// default block's stage slots and arrayIndex -1, uniformIndexBase 2029.
  /// The context pointer and the built-in state mask stay.
  void reset();

  /// The entry at location-table index \p index, null past the end.
  UniformLocationEntry *entryAt(uint32_t index) const;

  /// Points every entry's valueSlots at its first slot in the value array;
  /// run again whenever the array has grown.
  void pointEntriesAtValueSlots();

  //===------------------------------------------------------------------===//
  // Initial values
  //===------------------------------------------------------------------===//
  //
  // Each writes one initializer run: \p key is uniformIndexBase plus the
  // uniform's firstLocation, \p values holds \p count components (at most
  // 4 are read) of the applier's type, \p firstComponent is the flat
  // component index within the whole uniform. The run lands in the element
  // and slot the component falls in, converted to that slot's kind, in
  // both value sets; components past the end of that slot (for doubles,
  // past the entry's last slot) are dropped. An entry set by the
  // application is left as it is; any other target entry is marked
  // Initialised. A run that falls outside its uniform's elements or slots,
  // or meets a slot kind it cannot be converted to, writes nothing.

  void applyInitialFloats(uint32_t key, const uint8_t *values, uint32_t count, uint32_t firstComponent);
  void applyInitialInts(uint32_t key, const uint8_t *values, uint32_t count, uint32_t firstComponent);
  void applyInitialUints(uint32_t key, const uint8_t *values, uint32_t count, uint32_t firstComponent);
  /// One byte per value; nonzero is true.
  void applyInitialBools(uint32_t key, const uint8_t *values, uint32_t count, uint32_t firstComponent);
  void applyInitialDoubles(uint32_t key, const uint8_t *values, uint32_t count, uint32_t firstComponent);

  /// ORs \p bits into the built-in state mask.
  void addBuiltInStateBits(uint32_t bits) { builtInStateMask |= bits; }

  //===------------------------------------------------------------------===//
  // Members, in the order the build fills them
  //===------------------------------------------------------------------===//

  /// Buffer index -> binding, per stage.
  std::map<uint32_t, uint8_t> stageAtomicBufferSets[kStageCount];
  std::vector<AtomicCounterBuffer> atomicCounterBuffers;
  std::vector<uint32_t> stageAtomicBufferLists[kStageCount];
  uint8_t hasAtomicCounters = 0;
  __GLshaderSymbolMap uniformNames;
  /// By location; a null entry is a location no active element holds.
  std::vector<std::unique_ptr<UniformLocationEntry>> locations;
  /// Entries of the location table (not owned).
  std::vector<UniformLocationEntry *> samplerEntries;
  std::vector<UniformLocationEntry *> handleEntries;
  std::vector<RuntimeImageUniform> imageUniforms;
  std::vector<UniformValueSlot> valueSlots;
  std::vector<uint32_t> activeUniforms;
  uint32_t uniformBlockCount = 0;
  RuntimeUniformBlock defaultBlock;
  RuntimeUniformBlock *defaultBlockPointer = &defaultBlock;
  uint32_t uniformIndexBase;
  std::set<uint32_t> builtInUniformIds;
  std::unique_ptr<RuntimeUniformBlock> uniformBlocks[kMaxUniformBlocks];
  StageSubroutineTable stageSubroutines[kStageCount];
  uint32_t stageBindingSlotCounts[kStageCount] = {};
  GlContext *context = nullptr;
  /// The state groups the registered built-in uniforms read (built-in
  /// storage only).
  uint32_t builtInStateMask = 0;

private:
  struct Target;
  /// Where component \p firstComponent of the uniform at \p key lands: the
  /// entry, its slot and the component in it; false when it lands nowhere
  /// or the entry was set by the application.
  bool findInitialTarget(uint32_t key, uint32_t firstComponent, Target &target);
  /// Writes a decoded 32-bit run by the target slot's kind.
  void applyWordRun(uint32_t key, uint32_t firstComponent, const uint32_t *words, const bool *truths,
                    uint32_t count);
  void writeWords(const Target &target, const uint32_t *words, uint32_t count);
  void writeBooleans(const Target &target, const bool *truths, uint32_t count);
};

/// A program's fresh storage bound to \p ctx; null when it cannot be
/// allocated.
ProgramUniformStorage *createProgramUniformStorage(GlContext *ctx);
void destroyProgramUniformStorage(ProgramUniformStorage *storage);

/// Makes \p store empty and bound to \p ctx: uniformIndexBase 0 and 2029
/// null location entries, one per built-in uniform id.
void initUniformStore(ProgramUniformStorage &store, GlContext *ctx);

/// Replaces \p store's contents with those derived from the link-time store
/// \p linkStore: entries and value slots for every location, the initial
/// values, the sampler, handle and image lists, blocks, subroutine tables
/// and atomic-counter tables. On an allocation failure records
/// GL_OUT_OF_MEMORY on \p ctx (when not null), leaves \p store empty (as
/// reset() does) and answers false.
bool buildProgramUniformStore(GlContext *ctx, ProgramUniformStorage &store, const ProgramUniformsImpl &linkStore);

/// Deep assignment of one stage's subroutine table: \p destination shares
/// no entry with \p source afterwards. Answers \p destination, or null when
/// an entry cannot be duplicated (the destination is then empty).
StageSubroutineTable *copyStageSubroutineTable(StageSubroutineTable &destination, const StageSubroutineTable &source);

/// Registers in the built-in storage \p builtIns every built-in uniform of
/// \p linkStore whose name it does not hold yet, and ORs the link-time
/// store's built-in state bits into its mask. On an allocation failure
/// records GL_OUT_OF_MEMORY on \p ctx (when not null) and answers false;
/// the uniforms registered before stay.
bool registerBuiltInUniforms(GlContext *ctx, ProgramUniformStorage &builtIns, const ProgramUniformsImpl &linkStore);

/// Registers one built-in uniform \p name at location-table index
/// \p index with the shape of \p type, unless the name is registered.
/// False when an entry cannot be allocated (nothing of it stays).
bool registerBuiltInUniform(ProgramUniformStorage &store, const std::string &name, uint32_t index,
                            const __GLSLvariableType &type);

/// The hardware context's built-in storage of \p ctx, made by
/// initUniformStore on first use and released with the hardware context;
/// null when it cannot be allocated.
ProgramUniformStorage *builtInUniformStorage(GlContext *ctx);

} // namespace qa
