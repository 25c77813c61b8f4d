// The uniform setter path on a bare context over a hand-laid storage and
// hand-made stage programs: the binding of entries to stage slots, the
// compare-first writes into registers and data copies (bit patterns, so
// -0.0 and INT_MIN are changes), the value conversions, the live decision
// and its dirty words, image and sampler marks, the check order, and the
// slot-binding helpers (unset values cleared, built-ins bound).
#include "core/glsl/UniformSetterPath.h"

#include "core/context/CurrentContext.h"
#include "core/context/GlContext.h"
#include "core/context/GlError.h"
#include "core/context/GlslObjectTable.h"
#include "core/context/ObjectKinds.h"
#include "core/context/ObjectNameTable.h"
#include "core/glsl/HardwareProgram.h"
#include "core/glsl/ProgramManager.h"
#include "core/glsl/ProgramPipeline.h"
#include "core/glsl/ProgramUniformStorage.h"
#include "core/glsl/VariantSelection.h"
#include "hw/GpuContextState.h"
#include "tests/core/glsl/HandLaidProgramFixture.h"

#include <GL/glcorearb.h>
#include <GL/glext.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

namespace qa {
namespace {

// Each of the three flag masks has more than one bit, so a raised mark is checked by comparing the
// masked flags with the whole mask. Testing for non-zero would let a setter pass that raised just
// part of it.
constexpr uint64_t kDataChanged = 0x20080000000000ull;
constexpr uint64_t kUniformSetterPathImageChanged = 0x100400000000000ull;
constexpr uint64_t kSamplerChanged = 0x6018000000000ull;
constexpr uint32_t kTrue = 0xFFFFFFFFu;

// Copies the representation instead of converting, so expectations can tell apart values that
// compare equal as floats: 0.0f gives 0 and -0.0f gives 0x80000000.
uint32_t uniformSetterPathBitsOf(float value) {
  uint32_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

/// Where the fixture puts a uniform's slots in a stage.
enum class Placement { Registers, Components, Memory, Both };

/// The hand-laid program with the constant staging blocks out of order in
/// the region.
class SetterPath : public test::HandLaidProgram {
protected:
  void SetUp() override {
    HandLaidProgram::SetUp();
    // A fatal assertion in the base SetUp returns from that function alone, so the failure has to
    // be checked here before the half-built fixture is used.
    if (HasFatalFailure())
      return;
    stageConstantsInRegion({0, 3, 4, 1, 2, 5});
  }

  void TearDown() override {
    HardwareContext& hw = gpuStateOf(ctx).hardware;
    if (hw.builtInUniforms)
      hw.releaseBuiltInUniforms(hw.builtInUniforms);
    hw.builtInUniforms = nullptr;
    // Some tests point the manager at a pipeline object on their own stack. It is already
    // destroyed when TearDown runs, so the pointer is dropped before the base class tears down the
    // context.
    ctx->programManager->currentPipeline = nullptr;
    HandLaidProgram::TearDown();
  }

  /// Appends a uniform of \p elements elements as the storage build lays
  /// it; its first location.
  GLint add(const char* uniformName, uint8_t kind, uint32_t baseType, uint32_t rows, uint32_t elements = 1,
            uint8_t isHandle = 0) {
    // A double vector can need 32 bytes and a slot holds 16, so each double element gets two
    // slots. A dvec3[2] thus takes four: element 0 has slots 0 and 1, element 1 has slots 2 and 3.
    const uint32_t slotsPerElement = kind == UniformValueKind::Double ? 2 : 1;
    return appendUniform(uniformName, baseType, rows, 1, elements, slotsPerElement, [&](uint32_t s) {
      UniformValueSlot slot;
      slot.kind = kind;
      // The mark goes on slot 0 alone, which is enough because the handle uniforms in these tests
      // have a single element.
      slot.isHandle = s == 0 ? isHandle : 0;
      return slot;
    });
  }

  /// Gives \p stage slots for every element (and double half) of the
  /// uniform at \p first: registers from \p word on (four words a slot),
  /// or 16 bytes each of \p memory.
  void place(HardwareProgram& stage, GLint first, Placement placement, uint32_t word, uint32_t dirtyMask,
             uint32_t* memory = nullptr) {
    const UniformLocationEntry& head = *store->entryAt(uint32_t(first));
    const uint32_t slots = head.arraySize * head.valueSlotCount;
    // The table is indexed by location, so it must reach past first. Locations skipped on the way
    // get kNoFirstSlot, which says that this stage does not use them.
    if (stage.userFirstSlot.size() <= size_t(first))
      stage.userFirstSlot.resize(size_t(first) + 1, kNoFirstSlot);
    // The start of this uniform's run in userSlots. The slots pushed below must follow one another
    // without a gap, as element and double half are found by their offset from this index.
    stage.userFirstSlot[size_t(first)] = uint32_t(stage.userSlots.size());
    for (uint32_t i = 0; i < slots; ++i) {
      UniformSlot slot;
      slot.dirtyMask = dirtyMask;
      const uint32_t base = word + 4 * i;
      switch (placement) {
      case Placement::Registers:
        slot.destination = base;
        break;
      case Placement::Components:
        slot.single = 0;
        // Components scattered in reverse order.
        for (int32_t c = 0; c < 4; ++c)
          slot.componentIndex[c] = int32_t(base + 3 - uint32_t(c));
        break;
      case Placement::Memory:
        slot.residence = kSlotInMemory;
        // A slot held just in memory has no register to upload, so it carries no dirty bit. Its
        // change is seen through defaultBlockDirty and the context flags instead.
        slot.dirtyMask = 0;
        slot.destination = reinterpret_cast<uintptr_t>(memory + 4 * i);
        break;
      case Placement::Both:
        slot.residence = kSlotInBoth;
        slot.destination = 0;
        slot.single = 0;
        for (int32_t c = 0; c < 4; ++c)
          slot.componentIndex[c] = int32_t(base + uint32_t(c));
        // A slot in both places keeps its data address here, while the registers are reached
        // through componentIndex. The plain destination stays 0 and is not the address to read for
        // this residence.
        slot.memoryDestinations[0] = reinterpret_cast<uintptr_t>(memory + 4 * i);
        break;
      }
      // Growing the vector can move the slots already in it, and binding stores their addresses in
      // the value slots. All place calls for a stage therefore have to come before bind().
      stage.userSlots.push_back(slot);
    }
  }

  void makeCurrent() { HandLaidProgram::makeCurrent(program); }

  /// Forgets every uniform, slot and value a case laid out, for the next.
  void startOver() {
    store->reset();
    for (HardwareProgram* stage : {&vertex, &fragment}) {
      stage->userFirstSlot.clear();
      stage->userSlots.clear();
      stage->defaultBlockDirty = 0;
    }
    // The writes compare before they store, so a value left over from the last case could equal
    // the new one. The first write would then look like no change and raise no mark.
    std::fill(region.begin(), region.end(), 0);
    std::memset(memory, 0, sizeof memory);
  }


  void programUniform4f(GLint location, float x, float y, float z, float w) {
    const float values[4] = {x, y, z, w};
    setUniformValues(name, location, 1, UniformComponentType::Float, 4, values, UniformSetterForm::ProgramScalar);
  }
  void programUniform1f(GLint location, float x) {
    setUniformValues(name, location, 1, UniformComponentType::Float, 1, &x, UniformSetterForm::ProgramScalar);
  }
  void programUniform1i(GLint location, int32_t x) {
    setUniformValues(name, location, 1, UniformComponentType::Int, 1, &x, UniformSetterForm::ProgramScalar);
  }
  void programUniform1iv(GLint location, const std::vector<int32_t>& values) {
    setUniformValues(name, location, int32_t(values.size()), UniformComponentType::Int, 1, values.data(),
                     UniformSetterForm::ProgramVector);
  }

  // Backing for the data copies. place hands out four words a slot from here as raw addresses, so
  // the array holds up to 16 slots and must live as long as the stage programs' slots are in use.
  uint32_t memory[64] = {};
};

//===----------------------------------------------------------------------===//
// Binding entries to stage slots
//===----------------------------------------------------------------------===//

TEST_F(SetterPath, BindingRecordsTheSlotsAndWhetherOneStageHoldsTheEntry) {
  struct Case {
    const char* what;
    bool inVertex;
    Placement fragmentPlacement;
    // 1 when the entry can be written through one slot with one destination. A second stage makes
    // it 0, and so does a single stage whose slot has both registers and a data copy, since either
    // way there is more than one place to write.
    uint8_t singleSlot;
    // Hardware stage index, 0 for vertex and 4 for fragment. Entries are recorded in stage order,
    // so with both stages in use the vertex stage comes first and the fragment stage second.
    uint8_t firstStage;
  };
  const Case cases[] = {
      {"fragment registers only", false, Placement::Registers, 1, 4},
      {"fragment data copy only", false, Placement::Memory, 1, 4},
      {"registers and data copy in one slot", false, Placement::Both, 0, 4},
      {"both stages", true, Placement::Registers, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    store->reset();
    vertex.userFirstSlot.clear();
    vertex.userSlots.clear();
    fragment.userFirstSlot.clear();
    fragment.userSlots.clear();
    const GLint v = add("v", UniformValueKind::Float, GL_FLOAT, 4);
    if (c.inVertex)
      place(vertex, v, Placement::Registers, 0, 1);
    place(fragment, v, c.fragmentPlacement, 0, 16, memory);
    // Runs after every place call of the case, because the checks below compare slot addresses
    // taken at this point.
    bind();
    const UniformLocationEntry& entry = *store->entryAt(uint32_t(v));
    EXPECT_EQ(entry.singleSlot, c.singleSlot);
    EXPECT_EQ(entry.stageEntries[0].stage, c.firstStage);
    EXPECT_EQ(entry.stageEntries[0].program, c.inVertex ? &vertex : &fragment);
    EXPECT_EQ(entry.stageEntries[1].program, c.inVertex ? &fragment : nullptr);
    // The value slot keeps the last slot found, and that slot points back.
    EXPECT_EQ(slotAt(v).stageSlot, &fragment.userSlots[0]);
    EXPECT_EQ(fragment.userSlots[0].sourceValue, &slotAt(v));
  }
}

TEST_F(SetterPath, ASamplerKeepsItsSingleSlotMark) {
  const GLint s = add("s", UniformValueKind::Sampler, GL_INT, 1);
  place(vertex, s, Placement::Registers, 0, 1);
  place(fragment, s, Placement::Registers, 8, 16);
  // Set by hand before binding. Two stages would give 0 for a plain uniform, as the "both stages"
  // case shows, so a mark still at 1 afterwards proves that binding left the sampler's alone while
  // it recorded both stages.
  store->entryAt(uint32_t(s))->singleSlot = 1;
  bind();
  EXPECT_EQ(store->entryAt(uint32_t(s))->singleSlot, 1);
  EXPECT_EQ(store->entryAt(uint32_t(s))->stageEntries[1].program, &fragment);
}

//===----------------------------------------------------------------------===//
// Which setters a uniform accepts
//===----------------------------------------------------------------------===//

enum class Outcome { Accepted, Mismatch, Shape };

// Shape is asked before type, so a call that fails both counts as Shape. That is why a sampler set
// with two floats is S in the matrix although its type does not fit either.
Outcome outcomeOf(const UniformLocationEntry& entry, UniformComponentType type, uint32_t components) {
  if (!uniformShapeAccepts(entry, components))
    return Outcome::Shape;
  return uniformTypeAccepts(entry, type) ? Outcome::Accepted : Outcome::Mismatch;
}

// Category x family x N, for uniforms whose rows equal N (samplers and
// images have one row, handles two).
TEST_F(SetterPath, TheAcceptanceMatrix) {
  // One-letter names keep the table below readable as a grid; the columns follow the order of the
  // families array.
  constexpr Outcome A = Outcome::Accepted;
  constexpr Outcome M = Outcome::Mismatch;
  constexpr Outcome S = Outcome::Shape;
  struct Case {
    const char* what;
    uint8_t kind;
    uint32_t baseType;
    uint8_t isHandle;
    /// 0: rows follow N.
    uint32_t rows;
    /// f, i, ui, d for N = 1, then for N = 2 to 4.
    Outcome one[4];
    Outcome more[4];
  };
  const Case cases[] = {
      {"float", UniformValueKind::Float, GL_FLOAT, 0, 0, {A, M, M, M}, {A, M, M, M}},
      {"int", UniformValueKind::Integer, GL_INT, 0, 0, {M, A, M, M}, {M, A, M, M}},
      {"uint", UniformValueKind::Integer, GL_UNSIGNED_INT, 0, 0, {M, M, A, M}, {M, M, A, M}},
      {"bool", UniformValueKind::Boolean, GL_BOOL, 0, 0, {A, A, A, M}, {A, A, A, M}},
      {"double", UniformValueKind::Double, GL_DOUBLE, 0, 0, {M, M, M, A}, {M, M, M, A}},
      {"sampler", UniformValueKind::Sampler, GL_INT, 0, 1, {M, A, M, M}, {S, S, S, S}},
      {"image", UniformValueKind::Image, GL_INT, 0, 1, {M, A, M, M}, {S, S, S, S}},
      {"atomic counter", UniformValueKind::AtomicCounter, GL_INT, 0, 1, {M, A, M, M}, {S, S, S, S}},
  };
  const UniformComponentType families[4] = {UniformComponentType::Float, UniformComponentType::Int,
                                            UniformComponentType::Uint, UniformComponentType::Double};
  for (const Case& c : cases) {
    for (uint32_t n = 1; n <= 4; ++n) {
      store->reset();
      // Categories with rows 0 are laid out again for each N, so their shape fits and the type
      // alone decides. Samplers, images and counters stay at one row, which makes N = 2 to 4 fail
      // on shape whatever the family.
      const GLint at = add(c.what, c.kind, c.baseType, c.rows ? c.rows : n, 1, c.isHandle);
      const UniformLocationEntry& entry = *store->entryAt(uint32_t(at));
      for (uint32_t f = 0; f < 4; ++f) {
        SCOPED_TRACE(std::string(c.what) + " N=" + std::to_string(n) + " family " + std::to_string(f));
        EXPECT_EQ(outcomeOf(entry, families[f], n), n == 1 ? c.one[f] : c.more[f]);
      }
    }
  }
  // Handles of two rows take every family up to two components.
  for (uint8_t kind : {UniformValueKind::Sampler, UniformValueKind::Image}) {
    store->reset();
    const GLint at = add("h", kind, GL_UNSIGNED_INT64_ARB, 2, 1, 1);
    for (uint32_t n = 1; n <= 4; ++n)
      for (UniformComponentType family : families) {
        SCOPED_TRACE(std::to_string(kind) + " N=" + std::to_string(n));
        // The two rows hold the halves of a 64-bit handle, yet one component is accepted as well
        // as two, which leaves room for a plain unit. Three and four are refused on shape.
        EXPECT_EQ(outcomeOf(*store->entryAt(uint32_t(at)), family, n), n <= 2 ? A : S);
      }
  }
  store->reset();
  const GLint matrix = add("m", UniformValueKind::Float, GL_FLOAT, 2);
  // Two rows would accept N = 2, as for a vec2. The second column is the sole difference, so the
  // refusal comes from the uniform being a matrix.
  store->entryAt(uint32_t(matrix))->columns = 2;
  EXPECT_EQ(outcomeOf(*store->entryAt(uint32_t(matrix)), UniformComponentType::Float, 2), S) << "a matrix";
}

//===----------------------------------------------------------------------===//
// Compare-first writes
//===----------------------------------------------------------------------===//

// A live float set twice, then to -0.0: each placement writes where the
// slot says, marks only a change, and counts -0.0 as one.
TEST_F(SetterPath, WritesCompareBitPatternsInEveryPlacement) {
  struct Case {
    const char* what;
    Placement placement;
    bool twoStages;
  };
  const Case cases[] = {
      {"contiguous registers, direct", Placement::Registers, false},
      {"scattered registers, direct", Placement::Components, false},
      {"data copy, direct", Placement::Memory, false},
      {"registers and data copy, through the upload", Placement::Both, false},
      {"two stages, through the upload", Placement::Registers, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    startOver();
    const GLint f = add("f", UniformValueKind::Float, GL_FLOAT, 1);
    place(fragment, f, c.placement, 8, 16, memory);
    // The second stage reads from word 40 with dirty bit 1, clear of the fragment stage's words
    // from 8 on with bit 16. A write to both therefore marks 1 + 16 = 17.
    if (c.twoStages)
      place(vertex, f, Placement::Registers, 40, 1);
    bind();
    makeCurrent();
    const bool inRegisters = c.placement != Placement::Memory;
    const bool inMemory = c.placement == Placement::Memory || c.placement == Placement::Both;
    // Where component 0 lands in the registers.
    const uint32_t word = c.placement == Placement::Components ? 11 : 8;
    const uint32_t marks = c.twoStages ? 17u : 16u;

    // From zeroed places, 1.5 is a change, the repeated 1.5 is not, 0.0 is a change, and -0.0 is
    // one again because 0x80000000 differs from 0. A comparison as floats would miss that last
    // step.
    for (float value : {1.5f, 1.5f, 0.0f, -0.0f}) {
      SCOPED_TRACE(value);
      ctx->renderConstantDirtyWord = 0;
      ctx->flags = 0;
      fragment.defaultBlockDirty = 0;
      // Worked out before the call, since the setter overwrites the very word that decides whether
      // a mark is expected.
      const bool changed = inRegisters ? registers()[word] != uniformSetterPathBitsOf(value) : memory[0] != uniformSetterPathBitsOf(value);
      programUniform1f(f, value);
      EXPECT_EQ(takeGlError(ctx), GLenum(GL_NO_ERROR));
      EXPECT_EQ(slotAt(f).value[0], uniformSetterPathBitsOf(value));
      if (inRegisters) {
        EXPECT_EQ(registers()[word], uniformSetterPathBitsOf(value));
        EXPECT_EQ(ctx->renderConstantDirtyWord, changed ? marks : 0u);
      }
      if (c.twoStages) {
        EXPECT_EQ(registers()[40], uniformSetterPathBitsOf(value));
      }
      if (inMemory) {
        // Both ways of telling that a data copy changed are checked: the stage's own
        // defaultBlockDirty and the context's flags. A repeated value must raise neither.
        EXPECT_EQ(memory[0], uniformSetterPathBitsOf(value));
        EXPECT_EQ(fragment.defaultBlockDirty, changed ? 1 : 0);
        EXPECT_EQ(ctx->flags & kDataChanged, changed ? kDataChanged : 0u);
      }
    }
  }
}

// The current-program setters compare a value with the stored one and with
// every place a stage reads it before they write anything; the registers
// are the calling context's, so a stored value that is already equal does
// not spare them: a stage's registers that another context's copy or a
// program switch left different are written again and marked.
TEST_F(SetterPath, ACurrentSetterWritesEveryPlaceThatDiffersFromTheValue) {
  struct Case {
    const char* what;
    Placement fragmentPlacement;
    bool vertexToo;
    Placement vertexPlacement;
  };
  const Case cases[] = {
      {"contiguous registers, one stage", Placement::Registers, false, Placement::Registers},
      {"scattered registers, one stage", Placement::Components, false, Placement::Registers},
      {"a data copy, one stage", Placement::Memory, false, Placement::Registers},
      {"contiguous registers, two stages", Placement::Registers, true, Placement::Registers},
      {"registers and a data copy, two stages", Placement::Registers, true, Placement::Memory},
  };
  const float value[4] = {1.5f, -0.0f, 3.0f, 4.0f};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    startOver();
    const GLint v = add("v", UniformValueKind::Float, GL_FLOAT, 4);
    place(fragment, v, c.fragmentPlacement, 8, 16, memory);
    if (c.vertexToo)
      place(vertex, v, c.vertexPlacement, 40, 1, memory);
    bind();
    makeCurrent();
    // Where each stage reads component i of the value.
    auto readWord = [&](bool fragmentStage, uint32_t i) -> uint32_t& {
      const Placement placement = fragmentStage ? c.fragmentPlacement : c.vertexPlacement;
      if (placement == Placement::Memory)
        return memory[i];
      if (!fragmentStage)
        return registers()[40 + i];
      return registers()[placement == Placement::Components ? 11 - i : 8 + i];
    };
    auto registerMarks = [&]() {
      // The bits of the stages that read from registers: 16 for fragment, 1 for vertex, 17 for
      // both. A stage that reads from memory adds none, so the mixed case expects 16 along with
      // the data copy flag.
      uint32_t marks = c.fragmentPlacement == Placement::Memory ? 0u : 16u;
      if (c.vertexToo && c.vertexPlacement != Placement::Memory)
        marks |= 1u;
      return marks;
    };
    const bool dataCopy = c.fragmentPlacement == Placement::Memory || c.vertexPlacement == Placement::Memory;
    auto setAndCheck = [&](const char* step, uint32_t expectedMarks, bool expectDataCopyMark) {
      SCOPED_TRACE(step);
      ctx->renderConstantDirtyWord = 0;
      ctx->flags = 0;
      vertex.defaultBlockDirty = fragment.defaultBlockDirty = 0;
      // Called without a program name, so the target is the current program and makeCurrent must
      // have run. The values include -0.0, which has to arrive with its sign bit.
      setCurrentUniformValues<4, UniformComponentType::Float, UniformSetterForm::CurrentVector>(v, 1, value);
      EXPECT_EQ(takeGlError(ctx), GLenum(GL_NO_ERROR));
      for (uint32_t i = 0; i < 4; ++i) {
        EXPECT_EQ(slotAt(v).value[i], uniformSetterPathBitsOf(value[i])) << i;
        EXPECT_EQ(readWord(true, i), uniformSetterPathBitsOf(value[i])) << i;
        if (c.vertexToo) {
          EXPECT_EQ(readWord(false, i), uniformSetterPathBitsOf(value[i])) << i;
        }
      }
      EXPECT_EQ(ctx->renderConstantDirtyWord, expectedMarks);
      EXPECT_EQ(ctx->flags & kDataChanged, expectDataCopyMark && dataCopy ? kDataChanged : 0u);
    };
    setAndCheck("first", registerMarks(), true);
    setAndCheck("again", 0, false);
    // Every place a stage reads the value changed behind the setter: each
    // is written again, with its mark.
    for (uint32_t i = 0; i < 4; ++i) {
      // Zero differs from 1.5, 3.0 and 4.0, and also from the bits of -0.0, so all four words of
      // every copy are stale while the stored value still matches.
      readWord(true, i) = 0;
      if (c.vertexToo)
        readWord(false, i) = 0;
    }
    setAndCheck("the stages' copies changed", registerMarks(), true);
    // Only the stored value changed: it is stored again, no stage marked.
    slotAt(v).value[1] = uniformSetterPathBitsOf(7.0f);
    setAndCheck("the stored value changed", 0, false);
  }
}

TEST_F(SetterPath, AnIntFromZeroToIntMinIsRewritten) {
  const GLint i = add("i", UniformValueKind::Integer, GL_INT, 1);
  place(fragment, i, Placement::Registers, 4, 16);
  bind();
  makeCurrent();
  programUniform1i(i, 0);
  // The register already held 0, so this leaves a clean word. INT_MIN has the bits 0x80000000, the
  // same as -0.0f; compared as floats it would equal the old 0 and the write would be skipped.
  ctx->renderConstantDirtyWord = 0;
  programUniform1i(i, std::numeric_limits<int32_t>::min());
  EXPECT_EQ(registers()[4], 0x80000000u);
  EXPECT_EQ(ctx->renderConstantDirtyWord, 16u);
}

TEST_F(SetterPath, AVec3WritesItsThreeWordsOnly) {
  const GLint v = add("v", UniformValueKind::Float, GL_FLOAT, 3);
  place(fragment, v, Placement::Registers, 0, 16);
  bind();
  makeCurrent();
  // The slot spans words 0 to 3, but a vec3 fills three of them. The pattern in the fourth shows
  // whether the write ran on to the full slot width, where a neighbouring value might be packed.
  registers()[3] = 0xABCDu;
  const float values[3] = {1, 2, 3};
  setUniformValues(name, v, 1, UniformComponentType::Float, 3, values, UniformSetterForm::ProgramScalar);
  EXPECT_EQ(registers()[0], uniformSetterPathBitsOf(1));
  EXPECT_EQ(registers()[2], uniformSetterPathBitsOf(3));
  EXPECT_EQ(registers()[3], 0xABCDu) << "the direct write copies N words";
}

// The one-element calls of the current-program setters on a uniform held
// in contiguous registers of one stage, every component count and type:
// only the setter of the uniform's own type and size stores and writes;
// every other records GL_INVALID_OPERATION and changes neither the stored
// value nor the registers nor the dirty word.
TEST_F(SetterPath, AOneElementCurrentSetterStoresOnlyWhatItsTypeAndSizeFit) {
  using Set = void (*)(int32_t, int32_t, const void*);
  struct Setter {
    uint32_t n;
    UniformComponentType type;
    Set set;
  };
  using T = UniformComponentType;
  using F = UniformSetterForm;
  // All twelve pairs of component count and type, with the scalar and vector forms alternating so
  // that both are run for each type. Each row is a separate template instance, so n and type must
  // repeat the template arguments for the expectations to hold.
  const Setter setters[] = {
      {1, T::Float, &setCurrentUniformValues<1, T::Float, F::CurrentScalar>},
      {2, T::Float, &setCurrentUniformValues<2, T::Float, F::CurrentVector>},
      {3, T::Float, &setCurrentUniformValues<3, T::Float, F::CurrentScalar>},
      {4, T::Float, &setCurrentUniformValues<4, T::Float, F::CurrentVector>},
      {1, T::Int, &setCurrentUniformValues<1, T::Int, F::CurrentVector>},
      {2, T::Int, &setCurrentUniformValues<2, T::Int, F::CurrentScalar>},
      {3, T::Int, &setCurrentUniformValues<3, T::Int, F::CurrentVector>},
      {4, T::Int, &setCurrentUniformValues<4, T::Int, F::CurrentScalar>},
      {1, T::Uint, &setCurrentUniformValues<1, T::Uint, F::CurrentScalar>},
      {2, T::Uint, &setCurrentUniformValues<2, T::Uint, F::CurrentVector>},
      {3, T::Uint, &setCurrentUniformValues<3, T::Uint, F::CurrentScalar>},
      {4, T::Uint, &setCurrentUniformValues<4, T::Uint, F::CurrentVector>},
  };
  struct Uniform {
    const char* what;
    uint8_t kind;
    uint32_t baseType;
    uint32_t rows;
    T fits;
  };
  const Uniform uniforms[] = {
      {"vec4", UniformValueKind::Float, GL_FLOAT, 4, T::Float},
      {"float", UniformValueKind::Float, GL_FLOAT, 1, T::Float},
      {"ivec2", UniformValueKind::Integer, GL_INT, 2, T::Int},
      {"uvec3", UniformValueKind::Integer, GL_UNSIGNED_INT, 3, T::Uint},
  };
  // Handed to every setter as raw bits, which is possible because a setter that fits stores them
  // without conversion. As floats they include 1.0, -0.0 and a NaN, so a check by float comparison
  // would not do.
  const uint32_t words[4] = {0x3F800000u, 0x80000000u, 7u, 0xFFFFFFFFu};
  constexpr uint32_t kUntouched = 0x5A5A5A5Au;
  for (const Uniform& u : uniforms) {
    for (const Setter& setter : setters) {
      SCOPED_TRACE(std::string(u.what) + " from N=" + std::to_string(setter.n) + " type " +
                   std::to_string(int(setter.type)));
      store->reset();
      fragment.userFirstSlot.clear();
      fragment.userSlots.clear();
      const GLint at = add(u.what, u.kind, u.baseType, u.rows);
      place(fragment, at, Placement::Registers, 8, 16);
      bind();
      makeCurrent();
      // Stored value and registers start from the same pattern, which none of the words equals.
      // Any write shows up, including one past the uniform's own components.
      for (uint32_t i = 0; i < 4; ++i)
        slotAt(at).value[i] = registers()[8 + i] = kUntouched;
      ctx->renderConstantDirtyWord = 0;
      setter.set(at, 1, words);
      const bool fits = setter.type == u.fits && setter.n == u.rows;
      EXPECT_EQ(takeGlError(ctx), fits ? GLenum(GL_NO_ERROR) : GLenum(GL_INVALID_OPERATION));
      for (uint32_t i = 0; i < 4; ++i) {
        // A float uniform of one row takes words[0] and must keep the pattern in components 1 to
        // 3. When type or count does not fit, all four keep it.
        const uint32_t expected = fits && i < u.rows ? words[i] : kUntouched;
        EXPECT_EQ(slotAt(at).value[i], expected) << i;
        EXPECT_EQ(registers()[8 + i], expected) << i;
      }
      EXPECT_EQ(ctx->renderConstantDirtyWord, fits ? 16u : 0u);
    }
  }
}

TEST_F(SetterPath, AProgramWithAComputeStageMarksTheComputeWord) {
  HardwareProgram compute;
  compute.hardwareStage = 5;
  // The vertex and fragment entries are cleared so that the compute stage is the sole one the
  // binding finds.
  stages[0] = stages[4] = nullptr;
  stages[5] = &compute;
  const GLint v = add("v", UniformValueKind::Float, GL_FLOAT, 1);
  place(compute, v, Placement::Registers, 0, 1);
  bind();
  // The program has to list the stage as well as the fixture's table, as this is what tells the
  // setter which dirty word to use. The pointer is taken back below because compute is a local of
  // this test.
  program->stages[5] = &compute;
  makeCurrent();
  programUniform1f(v, 2.0f);
  program->stages[5] = nullptr;
  EXPECT_EQ(ctx->computeConstantDirtyWord, 1u);
  EXPECT_EQ(ctx->renderConstantDirtyWord, 0u);
}

TEST_F(SetterPath, DoublesSplitOverTwoSlotsAndUploadBothHalves) {
  const GLint d = add("d", UniformValueKind::Double, GL_DOUBLE, 3, 2);
  place(fragment, d, Placement::Registers, 0, 16);
  bind();
  makeCurrent();
  const double values[3] = {1.5, -0.0, 3.25};
  // Location d + 1 is element 1, so its slots are 2 and 3 of the uniform. A slot holds two
  // doubles: x and y go to slot 2, and z goes to the first half of slot 3.
  setUniformValues(name, d + 1, 1, UniformComponentType::Double, 3, values, UniformSetterForm::ProgramScalar);
  EXPECT_EQ(takeGlError(ctx), GLenum(GL_NO_ERROR));
  // Element 1's slots are the third and fourth of the uniform.
  EXPECT_EQ(slotDouble(slotAt(d, 2), 0), 1.5);
  // -0.0 == 0.0, so an equality check would pass even if the sign were lost. signbit sees it.
  EXPECT_TRUE(std::signbit(slotDouble(slotAt(d, 2), 1)));
  EXPECT_EQ(slotDouble(slotAt(d, 3), 0), 3.25);
  EXPECT_EQ(slotDouble(slotAt(d, 0), 0), 0.0) << "element 0 untouched";
  double third = 0;
  // Slot 3 starts at word 4 * 3 = 12 of the registers, and a double spans two words, hence the
  // copy of eight bytes.
  std::memcpy(&third, &registers()[12], sizeof third);
  EXPECT_EQ(third, 3.25) << "the second half reaches its own slot";
  EXPECT_EQ(ctx->renderConstantDirtyWord, 16u);
}

//===----------------------------------------------------------------------===//
// Conversions
//===----------------------------------------------------------------------===//

TEST_F(SetterPath, BooleansStoreAllBitsOrNone) {
  const GLint b = add("b", UniformValueKind::Boolean, GL_BOOL, 1);
  bind();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    const char* what;
    UniformComponentType type;
    // Read by the setter according to type, so one field serves floats and integers. The
    // conversion tests the value and not the bits: -0.0 has a bit set and still stores 0, while
    // NaN, which equals nothing, stores all bits.
    uint32_t bits;
    uint32_t stored;
  };
  const Case cases[] = {
      {"float 0.5", UniformComponentType::Float, uniformSetterPathBitsOf(0.5f), kTrue},
      {"float -0.0", UniformComponentType::Float, uniformSetterPathBitsOf(-0.0f), 0},
      {"float NaN", UniformComponentType::Float, uniformSetterPathBitsOf(nan), kTrue},
      {"int 5", UniformComponentType::Int, 5, kTrue},
      {"int 0", UniformComponentType::Int, 0, 0},
      {"uint 0x80000000", UniformComponentType::Uint, 0x80000000u, kTrue},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    setUniformValues(name, b, 1, c.type, 1, &c.bits, UniformSetterForm::ProgramScalar);
    EXPECT_EQ(takeGlError(ctx), GLenum(GL_NO_ERROR));
    EXPECT_EQ(slotAt(b).value[0], c.stored);
  }
}

TEST_F(SetterPath, AFloatOnAHandleSamplerClearsItsHandleAndStoresNothing) {
  const GLint h = add("h", UniformValueKind::Sampler, GL_UNSIGNED_INT64_ARB, 2, 1, 1);
  bind();
  // Taken after bind() and read again after the call, so the checks look at the same slot the
  // setter works on.
  UniformValueSlot& slot = store->entryAt(uint32_t(h))->valueSlots[0];
  slot.handleState[0] = 1;
  slot.handleWord = 9;
  slot.value[0] = 77;
  // The acceptance rules let every family through for a two-row handle, so this call raises no
  // error. It drops the handle, leaves the value at 77, and still counts as a set by the
  // application.
  programUniform1f(h, 5.0f);
  EXPECT_EQ(takeGlError(ctx), GLenum(GL_NO_ERROR));
  EXPECT_EQ(slot.handleState[0], 0);
  EXPECT_EQ(slot.handleWord, 0u);
  EXPECT_EQ(slot.value[0], 77u);
  EXPECT_EQ(store->entryAt(uint32_t(h))->setState, UniformSetState::SetByApplication);
}

// In an ES context every integer setter refuses an image; the named form
// has cleared a handle image's handle by then, the current form has not.
TEST_F(SetterPath, AnEsHandleImageRefusalClearsTheHandleOnlyForTheNamedForm) {
  const GLint img = add("img", UniformValueKind::Image, GL_UNSIGNED_INT64_ARB, 2, 1, 1);
  bind();
  makeCurrent();
  ctx->version.gles = 1;
  UniformValueSlot& slot = store->entryAt(uint32_t(img))->valueSlots[0];
  const int32_t unit = 1;
  slot.handleState[0] = 1;
  // The current form goes first and must leave the handle in place. In the other order the handle
  // would already be cleared and the two forms could not be told apart. Name 0 is passed, so the
  // target is the current program.
  setUniformValues(0, img, 1, UniformComponentType::Int, 1, &unit, UniformSetterForm::CurrentScalar);
  EXPECT_EQ(takeGlError(ctx), GLenum(GL_INVALID_OPERATION));
  EXPECT_EQ(slot.handleState[0], 1);
  setUniformValues(name, img, 1, UniformComponentType::Int, 1, &unit, UniformSetterForm::ProgramScalar);
  EXPECT_EQ(takeGlError(ctx), GLenum(GL_INVALID_OPERATION));
  EXPECT_EQ(slot.handleState[0], 0);
  // The error is raised before the unit is stored, so the refusal touches the handle state and not
  // the value.
  EXPECT_EQ(slot.value[0], 0u);
}

//===----------------------------------------------------------------------===//
// Images and samplers
//===----------------------------------------------------------------------===//

TEST_F(SetterPath, AnImageSetToItsOwnUnitsRaisesNoFlag) {
  const GLint img = add("img", UniformValueKind::Image, GL_INT, 1, 2);
  bind();
  programUniform1iv(img, {3, 4});
  EXPECT_EQ(ctx->flags & kUniformSetterPathImageChanged, kUniformSetterPathImageChanged);
  ctx->flags = 0;
  programUniform1iv(img, {3, 4});
  EXPECT_EQ(ctx->flags & kUniformSetterPathImageChanged, 0u);
  // One element given a new unit is enough to raise the flag. The location img + 1 addresses
  // element 1 directly, so element 0 keeps its 3.
  programUniform1i(img + 1, 5);
  EXPECT_EQ(ctx->flags & kUniformSetterPathImageChanged, kUniformSetterPathImageChanged);
  EXPECT_EQ(slotAt(img + 1).value[0], 5u);
  EXPECT_EQ(takeGlError(ctx), GLenum(GL_NO_ERROR));
}

TEST_F(SetterPath, SamplerUnitsReachTheStageTablesFromTheElementToTheEnd) {
  const GLint s = add("s", UniformValueKind::Sampler, GL_INT, 1, 4);
  place(fragment, s, Placement::Registers, 0, 16);
  // The stage's sampler table is indexed by location, so it has to reach s + 3 for the four
  // elements to have entries.
  ASSERT_TRUE(fragment.samplers.resize(uint32_t(s) + 4));
  for (uint32_t i = 0; i < 4; ++i)
    fragment.samplers.entries[uint32_t(s) + i] = new StageSamplerEntry;
  for (std::unique_ptr<UniformLocationEntry>& entry : store->locations)
    entry->stageEntryCount = 1;
  bind();
  makeCurrent();
  program->needsSamplerValidation = 0;
  // Element 3 holds a unit its stage copy does not know yet.
  store->entryAt(uint32_t(s) + 3)->valueSlots[0].value[0] = 6;
  // Three units are passed from element 2 of 4, so 9 and 8 reach elements 2 and 3, and the 7 falls
  // past the end and is dropped without an error. The 6 planted in element 3 is replaced by 8.
  programUniform1iv(s + 2, {9, 8, 7});
  EXPECT_EQ(takeGlError(ctx), GLenum(GL_NO_ERROR));
  // Elements 0 and 1 lie before the set location and keep unit 0.
  const uint32_t expected[4] = {0, 0, 9, 8};
  for (uint32_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(fragment.samplers.entry(uint32_t(s) + i)->unit, expected[i]);
    EXPECT_EQ(fragment.samplers.entry(uint32_t(s) + i)->previousUnit, expected[i]);
  }
  EXPECT_EQ(ctx->flags & kSamplerChanged, kSamplerChanged);
  EXPECT_EQ(program->needsSamplerValidation, 1) << "validated again";
  EXPECT_EQ(ctx->renderConstantDirtyWord, 0u) << "units are never uploaded";

  ctx->flags = 0;
  program->needsSamplerValidation = 0;
  programUniform1i(s + 2, 9);
  EXPECT_EQ(ctx->flags & kSamplerChanged, 0u) << "nothing changed";
  EXPECT_EQ(program->needsSamplerValidation, 0);
  // With the program no longer the context's uniform program, the unit still reaches the stage
  // table, but the context is not told of a sampler change.
  ctx->uniformProgram = nullptr;
  programUniform1i(s, 1);
  EXPECT_EQ(fragment.samplers.entry(uint32_t(s))->unit, 1u);
  EXPECT_EQ(ctx->flags & kSamplerChanged, 0u) << "not the uniform program";
}

//===----------------------------------------------------------------------===//
// The live decision
//===----------------------------------------------------------------------===//

TEST_F(SetterPath, OnlyALiveProgramReachesTheRegisters) {
  const GLint f = add("f", UniformValueKind::Float, GL_FLOAT, 1);
  place(fragment, f, Placement::Registers, 0, 16);
  bind();
  ProgramObject other;
  ProgramPipelineObject pipeline;
  ProgramPipelineObject holding;
  // Entry 4 is the fragment stage, where the uniform is read. The empty pipeline used beside it
  // has no program there, so writes through it stop at the stored value.
  holding.stagePrograms[4] = program; // its fragment stage
  struct Case {
    const char* what;
    ProgramObject* current;
    ProgramPipelineObject* pipeline;
    // Whether the write should reach the registers. With neither a program nor a pipeline current
    // it still does; a different current program, or a pipeline that does not hold this one, keeps
    // it out.
    bool live;
  };
  const Case cases[] = {
      {"the current program", program, nullptr, true},
      {"nothing current", nullptr, nullptr, true},
      {"another program current", &other, nullptr, false},
      {"a pipeline holding no program", nullptr, &pipeline, false},
      {"a pipeline holding the program", nullptr, &holding, true},
  };
  float value = 1.0f;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ctx->programManager->currentProgram = c.current;
    ctx->programManager->currentPipeline = c.pipeline;
    ctx->renderConstantDirtyWord = 0;
    const uint32_t before = registers()[0];
    // A new value for every case, 2.0 up to 6.0. Reusing one would leave the registers equal after
    // the first live case, and a later write or the lack of one could not be seen.
    value += 1.0f;
    programUniform1f(f, value);
    EXPECT_EQ(slotAt(f).value[0], uniformSetterPathBitsOf(value));
    EXPECT_EQ(registers()[0], c.live ? uniformSetterPathBitsOf(value) : before);
    EXPECT_EQ(ctx->renderConstantDirtyWord, c.live ? 16u : 0u);
    EXPECT_EQ(store->entryAt(uint32_t(f))->setState, UniformSetState::SetByApplication);
  }
}

// Through a pipeline the program's values reach only the stages the
// pipeline takes from it: another program's stage keeps its registers
// and its dirty bit, whether the entry is written through the upload
// (two stages) or through its single slot.
TEST_F(SetterPath, APipelineWriteReachesOnlyTheStagesThatTakeTheProgram) {
  const GLint both = add("both", UniformValueKind::Float, GL_FLOAT, 1);
  const GLint alone = add("alone", UniformValueKind::Float, GL_FLOAT, 1);
  place(vertex, both, Placement::Registers, 0, 1);
  place(fragment, both, Placement::Registers, 8, 16);
  place(fragment, alone, Placement::Registers, 12, 16);
  bind();
  // The two uniforms are meant to take different write paths. These assertions fail the test if
  // the binding ever stops producing one entry of each kind, since the checks below would then
  // cover a single path.
  ASSERT_FALSE(store->entryAt(uint32_t(both))->singleSlot);
  ASSERT_TRUE(store->entryAt(uint32_t(alone))->singleSlot);
  ProgramObject other;
  ProgramPipelineObject pipeline;
  pipeline.stagePrograms[0] = program;
  pipeline.stagePrograms[4] = &other;
  ctx->programManager->currentProgram = nullptr;
  ctx->programManager->currentPipeline = &pipeline;
  // A pattern that neither value matches, planted in both fragment words, so a write into the
  // other program's stage is visible.
  registers()[8] = registers()[12] = 0x5EED;
  ctx->renderConstantDirtyWord = 0;

  programUniform1f(both, 3.0f);
  programUniform1f(alone, 5.0f);
  EXPECT_EQ(registers()[0], uniformSetterPathBitsOf(3.0f)) << "the vertex stage is the program's";
  EXPECT_EQ(registers()[8], 0x5EEDu) << "the fragment stage is another program's";
  EXPECT_EQ(registers()[12], 0x5EEDu);
  EXPECT_EQ(ctx->renderConstantDirtyWord, 1u);
  EXPECT_EQ(slotAt(alone).value[0], uniformSetterPathBitsOf(5.0f)) << "the value is stored all the same";
}

//===----------------------------------------------------------------------===//
// Check order
//===----------------------------------------------------------------------===//

TEST_F(SetterPath, ChecksComeInTheirOrder) {
  const GLint f = add("f", UniformValueKind::Float, GL_FLOAT, 1);
  // An empty pointer in the location table: the index is within range, but there is no uniform
  // behind it. The setter has to test the entry as well as the range.
  store->locations.emplace_back();
  const GLint hole = f + 1;
  // The first index past the end, taken after the hole was added. With f at 0 the table has two
  // entries, so location 2 is the first one out of range.
  const GLint tableSize = GLint(store->locations.size());
  bind();
  struct Case {
    const char* what;
    uint64_t flags;
    GLint location;
    GLenum error;
  };
  const Case cases[] = {
      {"location -1 inside glBegin/glEnd", kFlagWordInsideBeginEnd, -1, GL_NO_ERROR},
      {"inside glBegin/glEnd", kFlagWordInsideBeginEnd, f, GL_INVALID_OPERATION},
      {"the table size", 0, tableSize, GL_INVALID_OPERATION},
      {"-2", 0, -2, GL_INVALID_OPERATION},
      {"a hole in the table", 0, hole, GL_INVALID_OPERATION},
      {"a good location", 0, f, GL_NO_ERROR},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Set anew for each case, so the begin/end state of the first two does not carry over. Their
    // pair fixes the order: location -1 is dropped silently before the begin/end check, which
    // refuses a good location.
    ctx->flags = c.flags;
    programUniform1f(c.location, 3.0f);
    EXPECT_EQ(takeGlError(ctx), c.error);
  }
  ctx->flags = 0;
  // All the failing cases passed 3.0 too, so this shows that the last, valid call stored its
  // value. It also sets the value that the lost-context calls must not replace with 4.0.
  EXPECT_EQ(slotAt(f).value[0], uniformSetterPathBitsOf(3.0f));

  // A lost context is told first, before the location -1 rule, and
  // changes nothing.
  for (GLint location : {f, GLint(-1)}) {
    ctx->contextLost = 1;
    programUniform1f(location, 4.0f);
    ctx->contextLost = 0;
    EXPECT_EQ(takeGlError(ctx), GLenum(GL_CONTEXT_LOST)) << location;
  }
  EXPECT_EQ(slotAt(f).value[0], uniformSetterPathBitsOf(3.0f));
}

TEST_F(SetterPath, PendingImmediateVerticesAreDrawnBeforeAChange) {
  const GLint f = add("f", UniformValueKind::Float, GL_FLOAT, 1);
  bind();
  ctx->flags = kFlagWordVerticesPending;
  // The call returns at the location -1 rule, before the pending vertices are drawn. The valid
  // call after it has to draw them first, or vertices already issued would be drawn with the new
  // value.
  programUniform1f(-1, 1.0f);
  EXPECT_EQ(ctx->flags & kFlagWordVerticesPending, kFlagWordVerticesPending) << "location -1 draws nothing";
  programUniform1f(f, 1.0f);
  EXPECT_EQ(ctx->flags & kFlagWordVerticesPending, 0u);
  EXPECT_EQ(takeGlError(ctx), GLenum(GL_NO_ERROR));
  ctx->flags = 0;
}

TEST_F(SetterPath, AnUnlinkedProgramOrAShaderIsNotATarget) {
  program->linked = 0;
  // The last argument chooses the error for a name that does not exist: GL_INVALID_VALUE with
  // true, GL_INVALID_OPERATION with false. A program that exists but is not linked gives
  // GL_INVALID_OPERATION with true.
  EXPECT_EQ(findProgramUniformTarget(ctx, name, true).get(), nullptr);
  EXPECT_EQ(takeGlError(ctx), GLenum(GL_INVALID_OPERATION));
  EXPECT_EQ(findProgramUniformTarget(ctx, name + 100, true).get(), nullptr);
  EXPECT_EQ(takeGlError(ctx), GLenum(GL_INVALID_VALUE));
  EXPECT_EQ(findProgramUniformTarget(ctx, name + 100, false).get(), nullptr);
  EXPECT_EQ(takeGlError(ctx), GLenum(GL_INVALID_OPERATION));
  program->linked = 1;
  EXPECT_EQ(findProgramUniformTarget(ctx, name, true).get(), program);
}

//===----------------------------------------------------------------------===//
// Slot-binding helpers
//===----------------------------------------------------------------------===//

TEST_F(SetterPath, UnsetValuesAreClearedAndSetOnesKept) {
  const GLint never = add("never", UniformValueKind::Float, GL_FLOAT, 4);
  const GLint set = add("set", UniformValueKind::Float, GL_FLOAT, 4);
  store->entryAt(uint32_t(never))->setState = UniformSetState::NeverSet;
  store->entryAt(uint32_t(never))->valueSlots[0].value[2] = 5;
  store->entryAt(uint32_t(set))->setState = UniformSetState::SetByApplication;
  store->entryAt(uint32_t(set))->valueSlots[0].value[2] = 6;
  // The set state decides, not the value: the 5 in the never-set uniform is wiped and its state
  // moves to Initialised, while the 6 set by the application stays with its state unchanged.
  clearUnsetUniformValues(*store);
  EXPECT_EQ(slotAt(never).value[2], 0u);
  EXPECT_EQ(store->entryAt(uint32_t(never))->setState, UniformSetState::Initialised);
  EXPECT_EQ(slotAt(set).value[2], 6u);
  EXPECT_EQ(store->entryAt(uint32_t(set))->setState, UniformSetState::SetByApplication);
}

TEST_F(SetterPath, BuiltInsBindToTheProgramsStagesAndUploadFromTheirStorage) {
  ProgramUniformStorage builtIns(0);
  constexpr uint32_t kId = 7;
  // Built-ins are looked up by id used as an index, so the table must reach kId; the entries below
  // it stay empty.
  builtIns.locations.resize(kId + 1);
  auto entry = std::make_unique<UniformLocationEntry>();
  entry->firstLocation = kId;
  entry->rows = 4;
  entry->valueSlotIndex = 0;
  entry->valueSlotCount = 1;
  builtIns.locations[kId] = std::move(entry);
  builtIns.valueSlots.resize(1);
  // Has to follow the resize of valueSlots, because the entries are pointed into that vector and
  // growing it later could move the slots away from under them.
  builtIns.pointEntriesAtValueSlots();
  store->builtInUniformIds.insert(kId);
  fragment.builtInFirstSlot.assign(kId + 1, kNoFirstSlot);
  // Built-in id 7 starts at index 0 of builtInSlots, where the slot built next is pushed. The
  // other ids keep kNoFirstSlot and are not bound to this stage.
  fragment.builtInFirstSlot[kId] = 0;
  UniformSlot slot;
  slot.destination = 20;
  slot.dirtyMask = 16;
  fragment.builtInSlots.push_back(slot);
  // The fragment stage is attached just for the binding call and taken off again straight after,
  // so the program keeps no pointer to the fixture's stage.
  program->stages[4] = &fragment;
  bindBuiltInUniformsToProgram(builtIns, ctx, *program);
  program->stages[4] = nullptr;
  const UniformLocationEntry& bound = *builtIns.entryAt(kId);
  EXPECT_EQ(bound.stageEntries[0].program, &fragment);
  EXPECT_EQ(bound.stageEntries[0].stage, 4);
  EXPECT_EQ(bound.singleSlot, 1);
  EXPECT_EQ(builtIns.valueSlots[0].stageSlot, &fragment.builtInSlots[0]);
  EXPECT_EQ(builtIns.valueSlots[0].dirtyMask, 16u);

  // The context's own built-in storage feeds the upload with builtIn set.
  ProgramUniformStorage* contextBuiltIns = builtInUniformStorage(ctx);
  ASSERT_NE(contextBuiltIns, nullptr);
  contextBuiltIns->valueSlots.resize(1);
  // The value is put in the context's storage, not in the local builtIns whose entry is uploaded.
  // If the upload read from the wrong storage, the register would not receive 0x1234.
  contextBuiltIns->valueSlots[0].value[1] = 0x1234u;
  uint32_t dirty = 0;
  uploadUniformToStages(builtIns, ctx, bound, dirty, true);
  // Component 1 of a slot whose destination is word 20 lands in word 21. The slot's dirty bit
  // comes back through the dirty argument, not through the context's dirty word.
  EXPECT_EQ(registers()[21], 0x1234u);
  EXPECT_EQ(dirty, 16u);
  contextBuiltIns->valueSlots.clear();
}

} // namespace
} // namespace qa
