// The run-time uniform storage: fresh program and built-in storages, the
// build from a link-time store assembled as a link would, the initial-value
// appliers on every slot shape, the subroutine-table copy, built-in
// registration, and allocation failures injected into the build.
#include "core/glsl/ProgramUniformStorage.h"

#include "core/context/GlContext.h"
#include "core/context/GlError.h"
#include "hw/GpuContextState.h"
#include "tests/core/context/ContextFixture.h"

#include <GL/glcorearb.h>
#include <gtest/gtest.h>

#include <cstring>
#include <new>
#include <string>
#include <vector>

// Nothrow allocations fail from the armed count on: the storage allocates
// its entries, blocks and subroutine duplicates this way, so each of them
// can be made to fail in turn.
namespace {
// A negative count means no limit, zero makes the next nothrow allocation fail, and a positive
// count is how many still succeed. Armed with 2, two allocations go through and the third and
// later ones return null until a test resets the count.
int64_t gNothrowAllocationsLeft = -1;
} // namespace

// Replaces the global nothrow form for the whole test binary. Plain new is not counted, so
// strings, vectors and the test framework keep working while a count is armed; a nothrow array new
// is not counted either, since its default version goes through the plain array form.
void *operator new(std::size_t size, const std::nothrow_t &) noexcept {
  if (gNothrowAllocationsLeft == 0)
    return nullptr;
  // Counting stops at zero and a negative count is left alone, so "no limit" never drifts and an
  // exhausted count keeps failing.
  if (gNothrowAllocationsLeft > 0)
    --gNothrowAllocationsLeft;
  // The memory comes from the ordinary operator new, so an ordinary delete expression on the
  // object releases it correctly.
  return ::operator new(size);
}
// The partner of the form above: the language calls it when a constructor throws inside a nothrow
// new expression. It has to release through the same ordinary pair that supplied the memory.
void operator delete(void *memory, const std::nothrow_t &) noexcept { ::operator delete(memory); }

namespace qa {
namespace {

// Base type codes. makeVar stores them in baseTypeCode, and the run cases use the same codes to
// pick the applier for an initial value.
constexpr int16_t kInt = 0x1404;
constexpr int16_t kUint = 0x1405;
constexpr int16_t kFloat = 0x1406;
constexpr int16_t kBool = 0x1407;
constexpr int16_t kDouble = 0x140A;
// Builds to the same Double kind as kDouble, but makeVar gives a variable of this code twice the
// array element count.
constexpr int16_t kDoubleHalves = 0x140B;
constexpr int16_t kSampler2D = 0x1410;
constexpr int16_t kImage2D = 0x1441;
constexpr int16_t kAtomic = 0x1461;
// Index base of a program's own uniforms. A location handed out by the link store is the table
// index plus this base, so the first uniform added gets 2029 and sits at index 0. Ids 0 to 2028
// belong to the built-ins.
constexpr uint32_t kBase = 2029;
// Non-zero filler for value words. An applier may rightly write 0, for example for a false
// boolean, and over a zero-filled slot that write could not be told from no write at all.
constexpr uint32_t kSentinel = 0xA5A5A5A5u;

/// A variable as a register manager hands it to the link-time store.
struct Var {
  __GLSLvariableType type;
  // makeVar never changes this, so int, bool and sampler variables are linked as GL_FLOAT too. The
  // value kinds the tests expect follow baseTypeCode instead.
  uint32_t glType = GL_FLOAT;
};

// Describes a shape by rows and columns: a vec4 is 4 rows and 1 column, a mat3 is 3 by 3. With
// elements at 0 the variable is no array: it gets no dimension list and counts as one element.
Var makeVar(int16_t code, uint32_t rows = 1, uint32_t columns = 1, uint32_t elements = 0) {
  Var var;
  var.type.baseTypeCode = code;
  var.type.rows = rows;
  var.type.columns = columns;
  if (elements)
    var.type.ownDimensions = makeDimensionList({elements});
  uint32_t count = elements ? elements : 1;
  // The doubled count applies to arrays and single variables alike: a lone dmat2 of this code gets
  // 2, an array of three gets 6. A kDouble variable keeps the plain count.
  var.type.arrayElementCount = code == kDoubleHalves ? 2 * count : count;
  return var;
}

// Value words are compared as bits, so 1.0f is expected as 0x3F800000 and -0.0f stays distinct
// from 0.0f. Copying the bytes avoids reading a float through an integer pointer.
uint32_t floatBits(float value) {
  uint32_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

/// The two words of a double, low first.
void doubleWords(double value, uint32_t &low, uint32_t &high) {
  // Low word first holds on a little-endian host. There 3.25 gives low 0 and high 0x400A0000, and
  // -6.5 gives low 0 and high 0xC01A0000.
  uint32_t words[2];
  std::memcpy(words, &value, sizeof words);
  low = words[0];
  high = words[1];
}

// Tests fill linkStore through add, turn it into storage with build, then look at storage. Both
// members are new for each test, because the framework constructs a fixture object per test.
class StorageTest : public ContextTest {
protected:
  void TearDown() override {
    // Lifts the limit before the base class tears the context down, so a test that returned early
    // with a count still armed cannot starve the teardown or the tests after it.
    gNothrowAllocationsLeft = -1;
    ContextTest::TearDown();
  }

  /// Adds a default-block uniform of stage 0; its first location (without
  /// the index base).
  uint32_t add(const std::string &name, const Var &var) { return addTo(linkStore, name, var); }
  // Static and given its store, so a test can fill a store other than the fixture's. The returned
  // index has the base taken off: it fits entryAt and the link store's location table directly,
  // while the appliers and the name lookup need kBase added back.
  static uint32_t addTo(ProgramUniformsImpl &store, const std::string &name, const Var &var) {
    // The store writes the assigned location here; a return value of 0 from addUniform means
    // success.
    int32_t location = -1;
    UniformLinkVariable link{&var.type, var.glType, 1, 0};
    EXPECT_EQ(store.addUniform(0, -1, false, location, name, nullptr, link, 0, 0), 0) << name;
    return uint32_t(location) - kBase;
  }

  // False means the build ran out of memory; the allocation-failure test relies on storage being
  // empty again in that case.
  bool build() { return buildProgramUniformStore(ctx, storage, linkStore); }

  /// Every value word of the storage, both sets.
  std::vector<uint32_t> allWords() const {
    // Eight words per slot: the four current values, then the four initial ones. Component c of
    // slot s is at s * 8 + c in the current set and at s * 8 + 4 + c in the initial set; the
    // applier test computes its expected words from this layout.
    std::vector<uint32_t> words;
    for (const UniformValueSlot &slot : storage.valueSlots) {
      words.insert(words.end(), slot.value, slot.value + 4);
      words.insert(words.end(), slot.initialValue, slot.initialValue + 4);
    }
    return words;
  }
  // Call this after a build, which decides how many slots there are. It overwrites whatever values
  // the build applied but leaves the slot kinds and the entries' set states alone.
  void fillSlots(uint32_t word) {
    for (UniformValueSlot &slot : storage.valueSlots)
      for (uint32_t i = 0; i < 4; ++i)
        slot.value[i] = slot.initialValue[i] = word;
  }

  ProgramUniformsImpl linkStore;
  ProgramUniformStorage storage;
};

//===----------------------------------------------------------------------===//
// Fresh storages
//===----------------------------------------------------------------------===//

TEST_F(StorageTest, AFreshBuiltInStoreHasANullEntryPerBuiltInIdAndBaseZero) {
  ProgramUniformStorage builtIns;
  initUniformStore(builtIns, ctx);
  EXPECT_EQ(builtIns.uniformIndexBase, 0u);
  // One position per id from 0 to 2028. The table has its full size from the start, so a built-in
  // can be stored at its own id without moving anything.
  ASSERT_EQ(builtIns.locations.size(), 2029u);
  for (const auto &entry : builtIns.locations)
    EXPECT_EQ(entry, nullptr);
  EXPECT_EQ(builtIns.context, ctx);
  EXPECT_TRUE(builtIns.valueSlots.empty());
  // This pointer leads into the same object, so a memberwise copy of a storage would still point
  // at the block of its source.
  EXPECT_EQ(builtIns.defaultBlockPointer, &builtIns.defaultBlock);
  // Slot -1 marks a stage that does not use the block; registering a built-in later turns these
  // into 0.
  for (int32_t slot : builtIns.defaultBlock.stageSlots)
    EXPECT_EQ(slot, -1);
  EXPECT_EQ(builtIns.defaultBlock.arrayIndex, -1);
  for (const auto &block : builtIns.uniformBlocks)
    EXPECT_EQ(block, nullptr);
}

TEST_F(StorageTest, AFreshProgramStorageIsEmptyWithTheUserIndexBase) {
  ProgramUniformStorage *program = createProgramUniformStorage(ctx);
  ASSERT_NE(program, nullptr);
  // With this base the still empty table starts at uniform 2029, which will be entry 0.
  EXPECT_EQ(program->uniformIndexBase, 2029u);
  EXPECT_TRUE(program->locations.empty());
  EXPECT_EQ(program->context, ctx);
  // The storage was created on the heap by its own function and has to go back through the
  // matching one.
  destroyProgramUniformStorage(program);
}

TEST_F(StorageTest, TheHardwareContextKeepsOneBuiltInStoreUntilItsTeardown) {
  // Constructed in place inside memory that belongs to the context, so it has to exist before the
  // built-in store is asked for, and it ends with an explicit destructor call instead of a delete.
  auto *gpu = new (ctx->hardwareContextRegion) GpuContextState();
  initGpuContextState(*gpu);
  ProgramUniformStorage *builtIns = builtInUniformStorage(ctx);
  ASSERT_NE(builtIns, nullptr);
  EXPECT_EQ(builtIns->uniformIndexBase, 0u);
  EXPECT_EQ(builtIns->locations.size(), 2029u);
  // The first call creates the store and keeps it in the hardware state; later calls return that
  // same pointer.
  EXPECT_EQ(builtInUniformStorage(ctx), builtIns);
  EXPECT_EQ(gpu->hardware.builtInUniforms, builtIns);
  // The teardown frees it (the leak check would see it otherwise) and a
  // second teardown finds nothing left.
  destroyHardwareContext(*gpu, nullptr);
  // The pointer is cleared as well as freed, which is what lets the second teardown run without
  // freeing the store twice.
  EXPECT_EQ(gpu->hardware.builtInUniforms, nullptr);
  destroyHardwareContext(*gpu, nullptr);
  gpu->~GpuContextState();
}

//===----------------------------------------------------------------------===//
// Build: entries and value slots
//===----------------------------------------------------------------------===//

TEST_F(StorageTest, EachTypeClassGetsItsKindAndSlotsPerElement) {
  struct Case {
    const char *name;
    Var var;
    uint8_t rowMajor;
    uint8_t kind;
    // Value slots expected for one element. A slot has four words: a float matrix takes one per
    // column, so mat3 needs 3, while a double column takes two whatever its row count, so dmat2
    // needs 2 * 2 = 4 and a single double 2.
    uint32_t slots;
  };
  const Case cases[] = {
      {"mat3", makeVar(kFloat, 3, 3), 0, UniformValueKind::Float, 3},
      {"dmat2", makeVar(kDoubleHalves, 2, 2), 0, UniformValueKind::Double, 4},
      {"dvec4", makeVar(kDoubleHalves, 4, 1), 0, UniformValueKind::Double, 2},
      {"plainDouble", makeVar(kDouble, 1, 1), 0, UniformValueKind::Double, 2},
      {"ivec2", makeVar(kInt, 2, 1), 0, UniformValueKind::Integer, 1},
      {"uint", makeVar(kUint), 0, UniformValueKind::Integer, 1},
      {"bvec3", makeVar(kBool, 3, 1), 0, UniformValueKind::Boolean, 1},
      {"sampler", makeVar(kSampler2D), 0, UniformValueKind::Sampler, 1},
      {"image", makeVar(kImage2D), 0, UniformValueKind::Image, 1},
      {"counter", makeVar(kAtomic), 0, UniformValueKind::AtomicCounter, 1},
      // Row-major: one slot per row.
      {"rowMajorMat2x3", makeVar(kFloat, 3, 2), 1, UniformValueKind::Float, 3},
  };
  std::vector<uint32_t> locations;
  for (const Case &c : cases) {
    Var var = c.var;
    var.type.rowMajor = c.rowMajor;
    // All cases share one store, so their slots follow each other without gaps: mat3 takes 0 to 2,
    // dmat2 3 to 6, dvec4 7 and 8, and so on up to the row-major matrix at 17 to 19.
    locations.push_back(add(c.name, var));
  }
  ASSERT_TRUE(build());
  ASSERT_EQ(storage.locations.size(), linkStore.mLocations.size());
  uint32_t nextSlot = 0;
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case &c = cases[i];
    SCOPED_TRACE(c.name);
    const UniformLocationEntry *entry = storage.entryAt(locations[i]);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->valueSlotIndex, nextSlot);
    EXPECT_EQ(entry->valueSlotCount, c.slots);
    // An entry holds its slot both as an index and as an address. The address stays good only
    // while valueSlots keeps its buffer, so growing the vector later means setting these pointers
    // anew.
    EXPECT_EQ(entry->valueSlots, &storage.valueSlots[nextSlot]);
    EXPECT_EQ(entry->setState, UniformSetState::NeverSet);
    EXPECT_EQ(entry->name, c.name);
    EXPECT_EQ(entry->firstLocation, locations[i]);
    for (uint32_t s = 0; s < c.slots; ++s)
      EXPECT_EQ(storage.valueSlots[nextSlot + s].kind, c.kind) << "slot " << s;
    nextSlot += c.slots;
  }
  // The twelve cases add up to exactly 20 slots; a larger vector would mean slots that no entry
  // owns.
  EXPECT_EQ(storage.valueSlots.size(), nextSlot);
}

TEST_F(StorageTest, TheLocationTableMirrorsTheRecordTableWithItsHoles) {
  // The array takes one record per element, at indices 0 to 2, which puts the hole pushed next at
  // index 3 and the record after it at 4.
  uint32_t arrayHead = add("a", makeVar(kFloat, 4, 1, 3));
  linkStore.mLocations.pushBack(nullptr);
  uint32_t after = uint32_t(linkStore.mLocations.size());
  // A record made by hand after the hole, as a re-laid table leaves it.
  __GLSLvariableType type;
  type.baseTypeCode = kInt;
  linkStore.mLocations.pushBack(
      new __GLSLuniform(after, true, "b", GL_INT, GL_INT, -1, 1, 1, 0, -1, nullptr, type));
  // Bits 6 and 7 are set as well but stand for no stage. Counting all eight bits would give 5,
  // while the expected stage entry count is 3.
  linkStore.mLocations.back()->stageMask = 0xD5; // stages 0, 2 and 4 among the low six bits
  ASSERT_TRUE(build());
  ASSERT_EQ(storage.locations.size(), 5u);
  for (uint32_t e = 0; e < 3; ++e) {
    const UniformLocationEntry *entry = storage.entryAt(arrayHead + e);
    ASSERT_NE(entry, nullptr);
    // Each array element has its own entry, and all of them lead back to the head through
    // firstLocation. An element's number is its location minus that of the head.
    EXPECT_EQ(entry->arrayElement, e);
    EXPECT_EQ(entry->arraySize, 3u);
    EXPECT_EQ(entry->firstLocation, arrayHead);
    EXPECT_EQ(entry->valueSlotIndex, e);
    EXPECT_EQ(entry->rows, 4u);
    EXPECT_EQ(entry->baseType, uint32_t(GL_FLOAT));
  }
  EXPECT_EQ(storage.entryAt(3), nullptr);
  const UniformLocationEntry *b = storage.entryAt(4);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->stageEntryCount, 3);
  // A hole takes a place in the location table but no value slot, so the record at location 4 gets
  // slot 3, right after the three array elements.
  EXPECT_EQ(b->valueSlotIndex, 3u);
  EXPECT_EQ(storage.valueSlots.size(), 4u);
}

TEST_F(StorageTest, ListsBlocksAndTablesComeFromTheLinkStore) {
  // Although the array has two elements, the sampler list gets one entry for it, the entry of
  // element 0.
  uint32_t sampler = add("s", makeVar(kSampler2D, 1, 1, 2));
  Var handleVar = makeVar(kSampler2D);
  // A non-zero layout here moves the sampler out of the sampler list into the handle list and sets
  // isHandle on its value slot.
  handleVar.type.bindlessLayout = 13;
  uint32_t handle = add("h", handleVar);
  uint32_t image = add("img", makeVar(kImage2D));
  // Stage 0 already has index 0 from the add above. Giving stage 4 another number shows that the
  // indices are copied stage by stage, and the stages left alone must stay at -1.
  linkStore.mImageUniformSchemes.back().stageIndices[4] = 3;
  int32_t blockIndex = -1;
  // Registered for stage 4 with binding 7 as the last argument. The store chooses the index and
  // returns it in blockIndex, and the built storage must keep the block at that same index.
  ASSERT_EQ(linkStore.registerUniformBlock(4, "B", 1, blockIndex, 64, -1, 7), 0);
  linkStore.mUniformBlocks[blockIndex]->sealed = 1;
  linkStore.mUniformBlocks[blockIndex]->stageSlots[4] = 2;
  linkStore.mLegacyUniformBlock.binding = 5;
  linkStore.mHasAtomicCounters = 1;
  linkStore.mAtomicCounterBuffers.resize(2);
  linkStore.mAtomicCounterBuffers[1].dataSize = 12;
  linkStore.mStageAtomicBufferSets[3][1] = 6;
  linkStore.mStageAtomicBufferLists[5] = {4, 2};
  linkStore.mStageBindingSlotCounts[1] = 9;
  // Deliberately out of order: the build has to keep the sequence as it is, and a sorted copy
  // would fail the comparison below.
  linkStore.mActiveUniforms = {2, 0, 1};
  linkStore.mBuiltInUniformIds = {12, 40};

  ASSERT_TRUE(build());
  EXPECT_EQ(storage.uniformIndexBase, kBase);
  ASSERT_EQ(storage.samplerEntries.size(), 1u);
  EXPECT_EQ(storage.samplerEntries[0], storage.entryAt(sampler));
  ASSERT_EQ(storage.handleEntries.size(), 1u);
  EXPECT_EQ(storage.handleEntries[0], storage.entryAt(handle));
  EXPECT_EQ(storage.valueSlots[storage.entryAt(handle)->valueSlotIndex].isHandle, 1);
  EXPECT_EQ(storage.valueSlots[storage.entryAt(sampler)->valueSlotIndex].isHandle, 0);
  ASSERT_EQ(storage.imageUniforms.size(), 1u);
  EXPECT_EQ(storage.imageUniforms[0].entry, storage.entryAt(image));
  EXPECT_EQ(storage.imageUniforms[0].stageIndices[0], 0);
  EXPECT_EQ(storage.imageUniforms[0].stageIndices[4], 3);
  EXPECT_EQ(storage.imageUniforms[0].stageIndices[1], -1);

  ASSERT_NE(storage.uniformBlocks[blockIndex], nullptr);
  const RuntimeUniformBlock &block = *storage.uniformBlocks[blockIndex];
  EXPECT_EQ(block.sealed, 1);
  EXPECT_EQ(block.binding, 7u);
  EXPECT_EQ(block.stageSlots[4], 2);
  EXPECT_EQ(block.stageSlots[0], -1);
  // Every other index must be null, so a block's presence can be read from its pointer alone.
  for (uint32_t b = 0; b < kMaxUniformBlocks; ++b) {
    if (int32_t(b) != blockIndex) {
      EXPECT_EQ(storage.uniformBlocks[b], nullptr) << b;
    }
  }
  EXPECT_EQ(storage.uniformBlockCount, 1u);
  EXPECT_EQ(storage.defaultBlock.binding, 5u);
  EXPECT_EQ(storage.defaultBlock.stageSlots[0], 0);

  EXPECT_EQ(storage.hasAtomicCounters, 1);
  ASSERT_EQ(storage.atomicCounterBuffers.size(), 2u);
  EXPECT_EQ(storage.atomicCounterBuffers[1].dataSize, 12u);
  EXPECT_EQ(storage.stageAtomicBufferSets[3].at(1), 6);
  EXPECT_EQ(storage.stageAtomicBufferLists[5], (std::vector<uint32_t>{4, 2}));
  EXPECT_EQ(storage.stageBindingSlotCounts[1], 9u);
  EXPECT_EQ(storage.activeUniforms, (std::vector<uint32_t>{2, 0, 1}));
  EXPECT_EQ(storage.builtInUniformIds, (std::set<uint32_t>{12, 40}));
  int32_t position = -1;
  EXPECT_TRUE(storage.uniformNames.find("img", position));
  // Name lookups return the location with the base included, unlike the indices entryAt takes.
  EXPECT_EQ(uint32_t(position), image + kBase);
}

TEST_F(StorageTest, ARebuildReplacesEverything) {
  // A mat4 takes four value slots. After the second build a single slot may remain, so anything
  // kept from the first build shows in the sizes or in the name lookup.
  add("first", makeVar(kFloat, 4, 4));
  ASSERT_TRUE(build());
  ProgramUniformsImpl other;
  int32_t location = -1;
  Var var = makeVar(kInt);
  UniformLinkVariable link{&var.type, var.glType, 1, 0};
  ASSERT_EQ(other.addUniform(0, -1, false, location, "second", nullptr, link, 0, 0), 0);
  ASSERT_TRUE(buildProgramUniformStore(ctx, storage, other));
  ASSERT_EQ(storage.locations.size(), 1u);
  EXPECT_EQ(storage.entryAt(0)->name, "second");
  EXPECT_EQ(storage.valueSlots.size(), 1u);
  int32_t position = -1;
  // The names must be dropped together with the entries; a stale name would lead to a location
  // that now belongs to another uniform.
  EXPECT_FALSE(storage.uniformNames.find("first", position));
}

//===----------------------------------------------------------------------===//
// Initial values
//===----------------------------------------------------------------------===//

/// One word the applier is expected to write: slot offset from the target
/// uniform's first slot, component, word.
struct Written {
  uint32_t slot;
  // A word position from 0 to 3 within the slot. A double fills two of them, so the second double
  // of a slot is expected at components 2 and 3.
  uint32_t component;
  uint32_t word;
};

struct RunCase {
  const char *name;
  Var var;
  // The type of the initial value, chosen independently of the variable's own type, so the cases
  // cover conversions and mismatches too.
  int16_t runType;
  std::vector<uint8_t> bytes;
  // Counted in values, not bytes or words: one double counts as one.
  uint32_t count;
  // Counted through the whole uniform: across the elements of an array, and down one column after
  // another in a matrix.
  uint32_t firstComponent;
  // Empty when the run must be ignored as a whole.
  std::vector<Written> expected;
};

// Pads to 32 bytes, the size of four doubles, so an applier that reads up to four values of any
// type stays inside the buffer. The values themselves must not take more than that.
template <class T> std::vector<uint8_t> bytesOf(std::vector<T> values) {
  std::vector<uint8_t> bytes(32, 0);
  std::memcpy(bytes.data(), values.data(), values.size() * sizeof(T));
  return bytes;
}

// The key includes the index base. Any code without a case of its own ends in the double applier,
// so a new run type needs a case here.
void applyRun(ProgramUniformStorage &storage, uint32_t key, int16_t type, const uint8_t *bytes, uint32_t count,
              uint32_t firstComponent) {
  switch (type) {
  case kInt:
    return storage.applyInitialInts(key, bytes, count, firstComponent);
  case kUint:
    return storage.applyInitialUints(key, bytes, count, firstComponent);
  case kFloat:
    return storage.applyInitialFloats(key, bytes, count, firstComponent);
  case kBool:
    return storage.applyInitialBools(key, bytes, count, firstComponent);
  default:
    return storage.applyInitialDoubles(key, bytes, count, firstComponent);
  }
}

// Booleans depend on the type of the run: as a signed int, -1 gives false and 2 gives true, while
// the same bits as an unsigned value give true; floats and doubles give true for fractions such as
// 0.25. Runs whose type does not fit the variable, such as float on double, write nothing.
std::vector<RunCase> runCases() {
  uint32_t d0Low, d0High, d1Low, d1High;
  doubleWords(3.25, d0Low, d0High);
  doubleWords(-6.5, d1Low, d1High);
  // In a matrix, component n is column n / rows, row n % rows. For dmat3 component 5 is column 1,
  // row 2; with two slots per column and two doubles per slot that is slot 1 * 2 + 2 / 2 = 3,
  // words 0 and 1. For dmat4 component 15 is column 3, row 3, hence slot 7, words 2 and 3, and the
  // next double would land in slot 8, outside the uniform.
  return {
      {"vec4 fills its slot", makeVar(kFloat, 4), kFloat, bytesOf<float>({1, 2, 3, 4}), 4, 0,
       {{0, 0, floatBits(1)}, {0, 1, floatBits(2)}, {0, 2, floatBits(3)}, {0, 3, floatBits(4)}}},
      {"float[3] component 2 is element 2", makeVar(kFloat, 1, 1, 3), kFloat, bytesOf<float>({1.5f}), 1, 2,
       {{2, 0, floatBits(1.5f)}}},
      {"mat3 component 4 is column 1 row 1", makeVar(kFloat, 3, 3), kFloat, bytesOf<float>({7}), 1, 4,
       {{1, 1, floatBits(7)}}},
      {"dmat3 component 5 is the second slot of column 1", makeVar(kDoubleHalves, 3, 3), kDouble,
       bytesOf<double>({3.25}), 1, 5, {{3, 0, d0Low}, {3, 1, d0High}}},
      {"dvec4 components 2 and 3 are the second slot", makeVar(kDoubleHalves, 4), kDouble,
       bytesOf<double>({3.25, -6.5}), 2, 2, {{1, 0, d0Low}, {1, 1, d0High}, {1, 2, d1Low}, {1, 3, d1High}}},
      {"dvec4 component 1 then 2 crosses into the second slot", makeVar(kDoubleHalves, 4), kDouble,
       bytesOf<double>({3.25, -6.5}), 2, 1, {{0, 2, d0Low}, {0, 3, d0High}, {1, 0, d1Low}, {1, 1, d1High}}},
      {"ivec3 takes the integers' bits", makeVar(kInt, 3), kInt, bytesOf<int32_t>({-1, 0, 5}), 3, 0,
       {{0, 0, 0xFFFFFFFFu}, {0, 1, 0}, {0, 2, 5}}},
      {"int -1 on a bool is false", makeVar(kBool), kInt, bytesOf<int32_t>({-1}), 1, 0, {{0, 0, 0}}},
      {"int 2 on a bool is true", makeVar(kBool), kInt, bytesOf<int32_t>({2}), 1, 0, {{0, 0, kBooleanTrue}}},
      {"uint 0xFFFFFFFF on a bool is true", makeVar(kBool), kUint, bytesOf<uint32_t>({0xFFFFFFFFu}), 1, 0,
       {{0, 0, kBooleanTrue}}},
      {"float 0.5 and -0.0 on a bvec2", makeVar(kBool, 2), kFloat, bytesOf<float>({0.5f, -0.0f}), 2, 0,
       {{0, 0, kBooleanTrue}, {0, 1, 0}}},
      {"bool bytes on a bvec3", makeVar(kBool, 3), kBool, std::vector<uint8_t>{1, 0, 9}, 3, 0,
       {{0, 0, kBooleanTrue}, {0, 1, 0}, {0, 2, kBooleanTrue}}},
      {"double 0.25 on a bool is true", makeVar(kBool), kDouble, bytesOf<double>({0.25}), 1, 0,
       {{0, 0, kBooleanTrue}}},
      {"an int on a sampler takes its bits", makeVar(kSampler2D), kInt, bytesOf<int32_t>({3}), 1, 0, {{0, 0, 3}}},
      {"a run past the vector's end stops at its slot", makeVar(kFloat, 4), kFloat, bytesOf<float>({1, 2, 3, 4}), 4,
       2, {{0, 2, floatBits(1)}, {0, 3, floatBits(2)}}},
      {"a count above four reads four", makeVar(kUint, 4), kUint, bytesOf<uint32_t>({1, 2, 3, 4, 5, 6, 7, 8}), 9, 0,
       {{0, 0, 1}, {0, 1, 2}, {0, 2, 3}, {0, 3, 4}}},
      // dmat4 column 3 row 3: the second double would belong to the slot
      // after the uniform's last.
      {"a double past the last column is dropped", makeVar(kDoubleHalves, 4, 4), kDouble,
       bytesOf<double>({3.25, -6.5}), 2, 15, {{7, 2, d0Low}, {7, 3, d0High}}},
      {"a run past the array's last element writes nothing", makeVar(kFloat, 1, 1, 3), kFloat,
       bytesOf<float>({1}), 1, 3, {}},
      {"a float run on a double writes nothing", makeVar(kDoubleHalves), kFloat, bytesOf<float>({1}), 1, 0, {}},
      {"a bool run on a float writes nothing", makeVar(kFloat), kBool, std::vector<uint8_t>{1}, 1, 0, {}},
      {"a double run on an int writes nothing", makeVar(kInt), kDouble, bytesOf<double>({1}), 1, 0, {}},
  };
}

TEST_F(StorageTest, AnApplierWritesOnlyItsTargetWordsInBothSets) {
  for (const RunCase &c : runCases()) {
    SCOPED_TRACE(c.name);
    // Neighbours on both sides show any write outside the target uniform.
    ProgramUniformsImpl three;
    addTo(three, "before", makeVar(kFloat, 4));
    uint32_t location = addTo(three, "target", c.var);
    addTo(three, "after", makeVar(kFloat, 4));
    // The fixture's storage is built again for each case, which works because a build replaces the
    // previous contents.
    ASSERT_TRUE(buildProgramUniformStore(ctx, storage, three));
    // Has to follow the build, which sets up the slots; from here on any changed word comes from
    // the applier.
    fillSlots(kSentinel);
    std::vector<uint32_t> expected = allWords();
    const uint32_t firstSlot = storage.entryAt(location)->valueSlotIndex;
    for (const Written &w : c.expected) {
      // For the float[3] case the target starts at slot 1, after "before", and element 2 is two
      // slots on, so the expected words are (1 + 2) * 8 = 24 and, in the initial set, 28.
      expected[(firstSlot + w.slot) * 8 + w.component] = w.word;
      expected[(firstSlot + w.slot) * 8 + 4 + w.component] = w.word;
    }
    std::vector<uint8_t> bytes = c.bytes;
    // The bool cases list their bytes directly, without the padding of bytesOf, so the buffer is
    // brought to 32 bytes here.
    bytes.resize(32, 0);
    applyRun(storage, kBase + location, c.runType, bytes.data(), c.count, c.firstComponent);
    // Comparing every word, neighbours included, catches a stray write as well as a missing one.
    EXPECT_EQ(allWords(), expected);
  }
}

TEST_F(StorageTest, TheTargetEntryIsMarkedInitialisedUnlessTheApplicationSetIt) {
  uint32_t location = add("v", makeVar(kFloat, 1, 1, 2));
  ASSERT_TRUE(build());
  fillSlots(kSentinel);
  std::vector<uint8_t> bytes = bytesOf<float>({2});
  // The key names the head of the array and component 1 selects element 1, so that element's entry
  // changes state and the head's does not.
  storage.applyInitialFloats(kBase + location, bytes.data(), 1, 1);
  EXPECT_EQ(storage.entryAt(location)->setState, UniformSetState::NeverSet);
  EXPECT_EQ(storage.entryAt(location + 1)->setState, UniformSetState::Initialised);

  std::vector<uint32_t> before = allWords();
  // A value set by the application wins: a later initial value may change neither the words nor
  // the state.
  storage.entryAt(location)->setState = UniformSetState::SetByApplication;
  storage.applyInitialFloats(kBase + location, bytes.data(), 1, 0);
  EXPECT_EQ(allWords(), before);
  EXPECT_EQ(storage.entryAt(location)->setState, UniformSetState::SetByApplication);

  // A key below the index base names no location.
  storage.applyInitialFloats(kBase - 1, bytes.data(), 1, 0);
  EXPECT_EQ(allWords(), before);
}

TEST_F(StorageTest, TheBuildAppliesTheDeclaredInitializers) {
  uint32_t withValues = add("init", makeVar(kFloat, 1, 1, 2));
  uint32_t without = add("plain", makeVar(kFloat));
  uint32_t doubles = add("d", makeVar(kDoubleHalves, 2));
  uint8_t components[32] = {};
  float one = 1.25f;
  std::memcpy(components, &one, sizeof one);
  // One value starting at component 1, which is element 1 of the array. The same buffer is
  // overwritten with a double before the build, so the 1.25 expected later also shows that the
  // store keeps its own copy of the bytes.
  linkStore.addUniformInitialValue(kBase + withValues, kFloat, components, 1, 1);
  // A run of a type no applier takes is skipped.
  linkStore.addUniformInitialValue(kBase + withValues, 0x140C, components, 1, 0);
  double half = 0.5;
  std::memcpy(components, &half, sizeof half);
  linkStore.addUniformInitialValue(kBase + doubles, kDouble, components, 1, 1);
  ASSERT_TRUE(build());
  const UniformLocationEntry *element1 = storage.entryAt(withValues + 1);
  EXPECT_EQ(storage.valueSlots[element1->valueSlotIndex].value[0], floatBits(1.25f));
  EXPECT_EQ(storage.valueSlots[element1->valueSlotIndex].initialValue[0], floatBits(1.25f));
  EXPECT_EQ(element1->setState, UniformSetState::Initialised);
  // Element 0 holds only the skipped run: still an entry with initial
  // values, its words untouched.
  EXPECT_EQ(storage.entryAt(withValues)->setState, UniformSetState::Initialised);
  EXPECT_EQ(storage.valueSlots[storage.entryAt(withValues)->valueSlotIndex].value[0], 0u);
  EXPECT_EQ(storage.entryAt(without)->setState, UniformSetState::NeverSet);
  const UniformValueSlot &doubleSlot = storage.valueSlots[storage.entryAt(doubles)->valueSlotIndex];
  // The second double of the slot, words 2 and 3. The first was given no value and must still read
  // as zero.
  EXPECT_EQ(slotDouble(doubleSlot, 1), 0.5);
  EXPECT_EQ(slotDouble(doubleSlot, 0), 0.0);
}

//===----------------------------------------------------------------------===//
// Subroutine tables
//===----------------------------------------------------------------------===//

void fillSubroutineTable(StageSubroutineTable &table) {
  // Builds the smallest table in which all parts refer to each other: the function names its type
  // by index, the type lists the function by index, and the uniform holds a direct pointer to the
  // type. Copying the table must redirect that pointer, while the indices stay valid as they are.
  auto *type = new SubroutineTypeEntry;
  type->name = "Shade";
  type->compatibleIndexes = {0};
  table.types.push_back(type);
  auto *function = new SubroutineFunctionEntry;
  function->name = "flat";
  function->typeIndexes = {0};
  table.addFunction("flat", 0, function);
  auto *uniform = new __GLSubroutineUniform;
  uniform->name = "pick";
  uniform->location = 0;
  uniform->type = type;
  // An array of two takes two entries in uniformSlots, which the copy and failure tests count.
  uniform->arraySizes = {2};
  // A failed assertion leaves this helper only; the calling test carries on.
  ASSERT_TRUE(table.addUniform(uniform));
}

TEST_F(StorageTest, ACopiedSubroutineTableSharesNoEntryWithItsSource) {
  // Declared outside the inner scope so that it outlives the source table.
  StageSubroutineTable copy;
  {
    StageSubroutineTable source;
    fillSubroutineTable(source);
    // Success returns the address of the destination.
    ASSERT_EQ(copyStageSubroutineTable(copy, source), &copy);
    ASSERT_EQ(copy.uniformSlots.size(), 2u);
    for (size_t i = 0; i < 2; ++i) {
      EXPECT_NE(copy.uniformSlots[i], source.uniformSlots[i]);
      ASSERT_NE(copy.uniformSlots[i], nullptr);
      // The type it points at is the copy's own.
      EXPECT_EQ(copy.uniformSlots[i]->type, copy.types[0]);
    }
    EXPECT_NE(copy.functions[0], source.functions[0]);
    EXPECT_NE(copy.types[0], source.types[0]);
    // Copying a table onto itself must return it with its entries intact, so it may not clear the
    // destination first.
    EXPECT_EQ(copyStageSubroutineTable(copy, copy), &copy);
  }
  // The source is gone: the copy still reads its own entries.
  EXPECT_EQ(copy.uniformSlots[1]->type->name, "Shade");
  EXPECT_EQ(copy.functions[0]->name, "flat");
  EXPECT_EQ(copy.functionNames.at("flat"), 0);
  EXPECT_EQ(copy.uniformNames.at("pick").isArray, 1);
}

//===----------------------------------------------------------------------===//
// Allocation failures
//===----------------------------------------------------------------------===//

TEST_F(StorageTest, AFailedAllocationInTheBuildLeavesNothingAndRecordsOutOfMemory) {
  add("a", makeVar(kFloat, 4, 1, 2));
  add("b", makeVar(kDoubleHalves, 3, 3));
  int32_t blockIndex = -1;
  ASSERT_EQ(linkStore.registerUniformBlock(0, "B", 1, blockIndex, 16, -1, 255), 0);
  fillSubroutineTable(linkStore.mStageSubroutines[2]);
  debug().debugOutputEnabled = 0;

  // The two elements of "a", the one entry of "b" and the block already make four nothrow
  // allocations, before any subroutine duplicate, so more than three failures are expected.
  int64_t failures = 0;
  // Each round lets one more allocation succeed, which moves the failure one step further into the
  // build. The first round that builds completely ends the loop.
  for (int64_t allowed = 0;; ++allowed) {
    SCOPED_TRACE(allowed);
    gNothrowAllocationsLeft = allowed;
    bool built = build();
    // Disarmed before any check, so the checks themselves run with allocation unrestricted.
    gNothrowAllocationsLeft = -1;
    if (built)
      break;
    ++failures;
    // Taking the error also clears it, so the next round starts without one and the final check
    // can expect GL_NO_ERROR.
    EXPECT_EQ(takeGlError(ctx), GLenum(GL_OUT_OF_MEMORY));
    // The same storage goes into the next round, so a failed build must leave it empty and ready
    // for another attempt.
    EXPECT_TRUE(storage.locations.empty());
    EXPECT_TRUE(storage.valueSlots.empty());
    EXPECT_TRUE(storage.stageSubroutines[2].uniformSlots.empty());
    EXPECT_EQ(storage.uniformBlocks[blockIndex], nullptr);
    // Keeps the loop from running forever if the build never succeeds.
    ASSERT_LT(allowed, 100);
  }
  // Every entry, block and subroutine duplicate was made to fail once.
  EXPECT_GT(failures, 3);
  EXPECT_EQ(takeGlError(ctx), GLenum(GL_NO_ERROR));
  EXPECT_EQ(storage.locations.size(), 3u);
  EXPECT_NE(storage.uniformBlocks[blockIndex], nullptr);
  EXPECT_EQ(storage.stageSubroutines[2].uniformSlots.size(), 2u);
}

//===----------------------------------------------------------------------===//
// Built-in registration
//===----------------------------------------------------------------------===//

TEST_F(StorageTest, BuiltInsOfALinkStoreAreRegisteredOnceAtTheirIds) {
  Var matrix = makeVar(kFloat, 4, 4);
  Var planes = makeVar(kFloat, 4, 1, 3);
  Var flag = makeVar(kBool);
  // The second argument is the built-in's id, which is also its position in the table since the
  // built-in base is 0. The array starting at 50 therefore takes 50, 51 and 52.
  linkStore.registerUniform("gl_ModelViewMatrix", 10, matrix.type, GL_FLOAT_MAT4);
  linkStore.registerUniform("gl_ClipPlane", 50, planes.type, GL_FLOAT_VEC4);
  linkStore.registerUniform("gl_FrontFacingFlag", 60, flag.type, GL_BOOL);
  linkStore.orBuiltInStateBits(0x5);

  ProgramUniformStorage builtIns;
  initUniformStore(builtIns, ctx);
  // Bits already in the built-in store must survive registration: 0x100 combined with 0x5 from the
  // link store gives 0x105.
  builtIns.addBuiltInStateBits(0x100);
  ASSERT_TRUE(registerBuiltInUniforms(ctx, builtIns, linkStore));
  EXPECT_EQ(builtIns.builtInStateMask, 0x105u);
  // An array is listed once, by its first id, although it has three entries.
  EXPECT_EQ(builtIns.activeUniforms, (std::vector<uint32_t>{10, 50, 60}));
  ASSERT_EQ(builtIns.locations.size(), 2029u);
  const UniformLocationEntry *mv = builtIns.entryAt(10);
  ASSERT_NE(mv, nullptr);
  EXPECT_EQ(mv->valueSlotIndex, 0u);
  EXPECT_EQ(mv->columns, 4u);
  for (uint32_t e = 0; e < 3; ++e) {
    const UniformLocationEntry *plane = builtIns.entryAt(50 + e);
    ASSERT_NE(plane, nullptr);
    EXPECT_EQ(plane->name, "gl_ClipPlane");
    EXPECT_EQ(plane->arrayElement, e);
    EXPECT_EQ(plane->firstLocation, 50u);
    // The matrix takes slots 0 to 3, the three planes 4 to 6 and the flag slot 7, eight in all.
    EXPECT_EQ(plane->valueSlotIndex, 4 + e);
  }
  const UniformLocationEntry *flagEntry = builtIns.entryAt(60);
  ASSERT_NE(flagEntry, nullptr);
  ASSERT_EQ(builtIns.valueSlots.size(), 8u);
  EXPECT_EQ(builtIns.valueSlots[flagEntry->valueSlotIndex].kind, UniformValueKind::Boolean);
  EXPECT_EQ(builtIns.valueSlots[0].kind, UniformValueKind::Float);
  for (int32_t slot : builtIns.defaultBlock.stageSlots)
    EXPECT_EQ(slot, 0);
  int32_t position = -1;
  EXPECT_TRUE(builtIns.uniformNames.find("gl_ClipPlane", position));
  EXPECT_EQ(position, 50);

  // A second program using the same built-ins adds nothing.
  ASSERT_TRUE(registerBuiltInUniforms(ctx, builtIns, linkStore));
  EXPECT_EQ(builtIns.valueSlots.size(), 8u);
  EXPECT_EQ(builtIns.activeUniforms.size(), 3u);
  EXPECT_EQ(builtIns.entryAt(10), mv);
}

TEST_F(StorageTest, ASingleBuiltInGetsItsElementsAndTheirByteSize) {
  struct Case {
    const char *name;
    Var var;
    uint8_t rowMajor;
    uint8_t packing;
    uint32_t elements;
    uint32_t slotsPerElement;
    // vec3 counts as 4 * 4 = 16 bytes, a plain vec2 as 8 and a std140 vec2 as 16; dvec3 is 4 * 8 =
    // 32. The row-major matrix has three rows of two components, each padded to 16, which makes
    // 48. A variable that is no array gets 0.
    uint32_t byteSize;
  };
  // Byte sizes by the layout rule: vec3 counts 4 components, std140 pads
  // to 4, doubles take twice the words, row-major swaps the shape.
  const Case cases[] = {
      {"vec3 array", makeVar(kFloat, 3, 1, 2), 0, 0, 2, 1, 16},
      {"vec2 array std140", makeVar(kFloat, 2, 1, 3), 0, 2, 3, 1, 16},
      {"vec2 array", makeVar(kFloat, 2, 1, 3), 0, 0, 3, 1, 8},
      {"dvec3 array", makeVar(kDouble, 3, 1, 2), 0, 0, 2, 1, 32},
      {"row-major mat2x3 array std140", makeVar(kFloat, 3, 2, 2), 1, 2, 2, 2, 48},
      {"mat4", makeVar(kFloat, 4, 4), 0, 0, 1, 4, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // A new store per case leaves id 100 free and starts the value slots at 0 again.
    ProgramUniformStorage builtIns;
    initUniformStore(builtIns, ctx);
    __GLSLvariableType type = c.var.type;
    type.rowMajor = c.rowMajor;
    type.memoryLayout = c.packing;
    if (c.var.type.baseTypeCode == kDouble)
      type.doubleBaseType = kDouble;
    ASSERT_TRUE(registerBuiltInUniform(builtIns, c.name, 100, type));
    // The repeated call must succeed without adding anything, which the single active id and the
    // slot count below confirm.
    ASSERT_TRUE(registerBuiltInUniform(builtIns, c.name, 100, type));
    EXPECT_EQ(builtIns.activeUniforms, (std::vector<uint32_t>{100}));
    EXPECT_EQ(builtIns.valueSlots.size(), size_t(c.elements * c.slotsPerElement));
    for (uint32_t e = 0; e < c.elements; ++e) {
      const UniformLocationEntry *entry = builtIns.entryAt(100 + e);
      ASSERT_NE(entry, nullptr);
      EXPECT_EQ(entry->arraySize, c.elements);
      EXPECT_EQ(entry->arrayElement, e);
      EXPECT_EQ(entry->valueSlotIndex, e * c.slotsPerElement);
      EXPECT_EQ(entry->elementByteSize, c.byteSize);
      EXPECT_TRUE(dimensionListsEqual(entry->arrayDims, type.ownDimensions));
    }
    // The position after the last element must stay empty, since it may be the id of another
    // built-in.
    EXPECT_EQ(builtIns.entryAt(100 + c.elements), nullptr);
    EXPECT_EQ(builtIns.defaultBlock.stageSlots[3], 0);
  }
}

TEST_F(StorageTest, ABuiltInWhoseEntryCannotBeAllocatedLeavesNothing) {
  Var planes = makeVar(kFloat, 4, 1, 3);
  linkStore.registerUniform("gl_ClipPlane", 50, planes.type, GL_FLOAT_VEC4);
  debug().debugOutputEnabled = 0;
  ProgramUniformStorage builtIns;
  initUniformStore(builtIns, ctx);
  // The array needs an entry for each of its three elements, so these counts fail at element 0, 1
  // and 2 in turn. In the later rounds entries already made must be taken back too, along with the
  // name, the slots and the active id.
  for (int64_t allowed = 0; allowed < 3; ++allowed) {
    SCOPED_TRACE(allowed);
    gNothrowAllocationsLeft = allowed;
    EXPECT_FALSE(registerBuiltInUniforms(ctx, builtIns, linkStore));
    gNothrowAllocationsLeft = -1;
    EXPECT_EQ(takeGlError(ctx), GLenum(GL_OUT_OF_MEMORY));
    int32_t position = -1;
    EXPECT_FALSE(builtIns.uniformNames.find("gl_ClipPlane", position));
    EXPECT_TRUE(builtIns.valueSlots.empty());
    EXPECT_TRUE(builtIns.activeUniforms.empty());
    EXPECT_EQ(builtIns.entryAt(50), nullptr);
  }
  // The same store must accept the built-in after three failed attempts; a leftover entry or name
  // could make it look registered already. Id 52 is the array's last element.
  ASSERT_TRUE(registerBuiltInUniforms(ctx, builtIns, linkStore));
  EXPECT_NE(builtIns.entryAt(52), nullptr);
}

} // namespace
} // namespace qa
