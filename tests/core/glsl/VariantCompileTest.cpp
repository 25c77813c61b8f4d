// The back end's state record of a variant compile, the blend-mask rule,
// the input-table operations of a first compile and the reported
// shared-memory size. Expected bytes are worked out by hand from the
// record layout.
#include "core/glsl/VariantCompile.h"

#include "core/glsl_fe/base/BinaryStream.h"
#include "core/glsl_fe/program_metadata/ShaderMetadata.h"
#include "core/shader_ir/ShaderIrModule.h"

#include <gtest/gtest.h>

#include <llvm/IR/LLVMContext.h>

#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace qa {
namespace {

using ByteList = std::vector<std::pair<uint32_t, uint8_t>>;

constexpr uint8_t kPlainUsage = 4;   // usage class 0
constexpr uint8_t kSpecialUsage = 2; // usage class 5

// Returns an empty string when the records agree, so callers compare against "" and a failure
// names each wrong byte with its index, actual and wanted value. Bytes absent from expectedBytes
// are compared as well, against what a new VxcStateRecord holds, so a stray write elsewhere in the
// record also fails the case.
std::string differences(const VxcStateRecord &actual, const ByteList &expectedBytes) {
  VxcStateRecord expected;
  for (const auto &b : expectedBytes)
    expected.bytes[b.first] = b.second;
  std::string text;
  for (uint32_t i = 0; i < kVxcStateRecordSize; ++i)
    if (actual.bytes[i] != expected.bytes[i])
      text += " [" + std::to_string(i) + "] " + std::to_string(actual.bytes[i]) + " want " +
              std::to_string(expected.bytes[i]);
  return text;
}

// One module, reset to a stage before each case.
class VariantStateRecord : public ::testing::Test {
protected:
  void SetUp() override {}
  // The handle is a raw pointer that nothing else frees, so the last module of a test goes here,
  // while the context it was created with still exists.
  void TearDown() override { drop(); }

  // Drops the previous module before it creates the next, so a reference from an earlier call
  // dangles after this one. Tests that make a second module stop using the first at that point.
  ShaderIrModule &make(uint8_t stage) {
    drop();
    // ASSERT_EQ would not compile here, because it returns without a value from the enclosing
    // function; a failed creation is therefore only recorded.
    EXPECT_EQ(createShaderIrModule(1, nullptr, stage, &context, &handle), 1);
    return *handle->module;
  }
  void drop() {
    // The handle is null before the first make and after each drop, which lets both make and
    // TearDown call this without freeing a module twice.
    if (!handle)
      return;
    ShaderIrHandle::release(handle);
    delete handle;
    handle = nullptr;
  }
  // Fills one table entry. The entry index, the current location and the declared location are
  // three separate numbers, and the cases make them differ to show which one an operation reads.
  static void input(ShaderIrModule &m, uint32_t entry, int8_t location, uint8_t declared,
                    uint8_t usage = kPlainUsage) {
    m.mInReg[entry] = LocationEntry{location, declared, usage, 0, 0};
  }

  llvm::LLVMContext context;
  ShaderIrHandle *handle = nullptr;
};

// One row: module adjusts the new module and may be null, nos lists the non-default bytes of the
// input record, and expected lists the bytes the state record must then hold.
struct StateCase {
  const char *what;
  uint8_t stage;
  std::function<void(ShaderIrModule &)> module;
  ByteList nos;
  ByteList expected;
};

// Covers every stage but fragment, which has its own test below. The module's stage picks the
// stage part, while the texture part is shared and is exercised here through compute modules.
TEST_F(VariantStateRecord, EachStagePartAndTheCommonPartFollowTheRecordAndTheModule) {
  // Clip planes: 0xA5 << 2 is 0x294, giving bytes 0x94 and 0x02, and the high mask byte at 217 is
  // not carried. Tessellation control shifts the input u16 right by one: 0x3F becomes 0x1F, 0x0200
  // becomes 0x0100. Tessellation evaluation has 0x81 << 1 = 0x102 plus 4 << 9 = 0x800, together
  // 0x902. Geometry has 0x03 << 1 plus the clamp bit, 7.
  const StateCase cases[] = {
      {"vertex, clamping on", 0, nullptr, {}, {{0, 1}}},
      {"vertex clip planes: mask low byte in bits 2-9", 0, nullptr, {{196, 0x06}, {216, 0xA5}, {217, 0xFF}},
       {{0, 0x94}, {1, 0x02}}},
      {"vertex formats at the entries' declared locations", 0,
       [](ShaderIrModule &m) {
         // The format of entry i is read at 200 + i and written at 4 + 4 * declared location.
         // Entry 0, declared 2, puts 5 at byte 12; entry 3, declared 0, puts 7 at byte 4. Entry 1
         // is not in use, so its format 6 goes nowhere. Current locations 0 and 1 play no part.
         m.stageFlags[0] = 0x10;
         input(m, 0, 0, 2);
         input(m, 3, 1, 0);
       },
       {{196, 0x03}, {200, 5}, {201, 6}, {203, 7}},
       {{12, 5}, {4, 7}}},
      {"vertex formats without stage-flag bit 4", 0, [](ShaderIrModule &m) { input(m, 0, 0, 2); },
       {{196, 0x03}, {200, 5}},
       {}},
      {"vertex formats without VertexFormatConversionEnable", 0,
       [](ShaderIrModule &m) {
         m.stageFlags[0] = 0x10;
         input(m, 0, 0, 2);
       },
       {{196, 0x02}, {200, 5}},
       {}},
      {"vertex format of an entry declared past the attribute words", 0,
       [](ShaderIrModule &m) {
         // Declared location 40 would give byte 4 + 4 * 40 = 164, which lies inside the record
         // among the bytes before the texture part's later words. Without the range check the 9
         // would land there and show up as a difference.
         m.stageFlags[0] = 0x10;
         input(m, 1, 1, 40);
       },
       {{196, 0x03}, {201, 9}},
       {}},
      {"tessellation control", 1, nullptr, {{196, 0x3F}}, {{0, 0x1F}}},
      {"tessellation control, more control points", 1, nullptr, {{196, 0x00}, {197, 0x02}}, {{0, 0x00}, {1, 0x01}}},
      {"tessellation evaluation", 2, nullptr, {{196, 0x09}, {200, 0x81}}, {{0, 0x02}, {1, 0x09}}},
      {"geometry", 3, nullptr, {{200, 0x03}}, {{0, 0x07}}},
      {"compute", 5, nullptr, {{196, 0x01}}, {{0, 0x01}}},
      {"planar formats and conversion modes with the sampler flags", 5,
       [](ShaderIrModule &m) {
         // Byte 68 is set by the planar enable alone, as the next row shows. Planar formats move
         // up by 68, so bytes 4, 8 and 131 arrive at 72, 76 and 199. Conversion modes widen from
         // one byte to a word each at 200 + 4 * unit: unit 0 gives byte 200 and unit 2 gives 208.
         // Unit 1 would give 204, but its bit in samplerCompanionMask (0x2) suppresses it.
         m.stageFlags[2] = 0x03;
         m.samplerCompanionMask = 0x2;
       },
       {{0, 0x03}, {4, 2}, {8, 3}, {131, 1}, {132, 1}, {133, 2}, {134, 3}},
       {{68, 1}, {72, 2}, {76, 3}, {199, 1}, {200, 1}, {208, 3}}},
      {"planar formats and conversion modes without the sampler flags", 5, nullptr,
       {{0, 0x03}, {4, 2}, {132, 1}},
       {{68, 1}}},
      {"conversion modes without ColorSpaceConversionEnable", 5, [](ShaderIrModule &m) { m.stageFlags[2] = 0x03; },
       {{0, 0x01}, {4, 2}, {132, 1}},
       {{68, 1}, {72, 2}}},
  };
  for (const StateCase &c : cases) {
    ShaderIrModule &m = make(c.stage);
    // Rows without a module change hold an empty std::function, and calling one throws
    // std::bad_function_call.
    if (c.module)
      c.module(m);
    NosRecord nos;
    for (const auto &b : c.nos)
      nos.bytes[b.first] = b.second;
    VxcStateRecord state;
    // Non-zero filler proves that the fill writes the whole record: any byte it leaves alone stays
    // 0xA5 and appears in the difference text.
    std::memset(state.bytes, 0xA5, sizeof state.bytes);
    fillVxcStateRecord(m, nos, state);
    EXPECT_EQ(differences(state, c.expected), "") << c.what;
  }
}

// For this stage fillVxcStateRecord changes its module argument too. A control-point count of 0
// leaves the stage flags alone, while a count of 4, stored from bit 1 of byte 196, sets bit 2 of
// stage-flag byte 0.
TEST_F(VariantStateRecord, AControlPointCountMarksTheTessellationEvaluationModule) {
  ShaderIrModule &m = make(2);
  NosRecord nos;
  VxcStateRecord state;
  fillVxcStateRecord(m, nos, state);
  EXPECT_EQ(m.stageFlags[0], 0);
  nos.bytes[196] = 4u << 1;
  fillVxcStateRecord(m, nos, state);
  EXPECT_EQ(m.stageFlags[0], 0x04);
}

// Most rows come in pairs, one with the module flag a field depends on and one without it, where
// only byte 1 remains. The blend mask is shifted into bits 5-12 of the u16 at 2: 0xFE << 5 is
// 0x1FC0, hence bytes 0xC0 and 0x1F. CONSTANT sets byte 1 bit 4 instead of bit 5.
TEST_F(VariantStateRecord, TheFragmentStepsFollowTheStageFlagBytes) {
  // Bit 13 of the u32 at 0 (byte 1 bit 5) marks every interpolation mode
  // but CONSTANT.
  const StateCase cases[] = {
      {"LINEAR", 4, nullptr, {{200, 0x13}}, {{1, 0x20}}},
      {"CONSTANT", 4, nullptr, {{200, 0x02}}, {{1, 0x10}}},
      {"YInvertedEnable with M0 bit 0", 4, [](ShaderIrModule &m) { m.stageFlags[0] = 0x01; }, {{200, 0x23}},
       {{1, 0x20}, {5, 0x01}}},
      {"YInvertedEnable with M0 bit 3, inverted by the fragment flags", 4,
       [](ShaderIrModule &m) {
         // Byte 200 bit 5 and the fragment flags both ask for inversion here, and the two cancel,
         // so byte 5 bit 0 stays clear.
         m.stageFlags[0] = 0x08;
         m.fragmentFlags = 1;
       },
       {{200, 0x23}},
       {{1, 0x20}}},
      {"YInvertedEnable without M0 bits 0 and 3", 4, nullptr, {{200, 0x23}}, {{1, 0x20}}},
      {"no M0 bits, inverted by the fragment flags", 4, [](ShaderIrModule &m) { m.fragmentFlags = 2; }, {},
       {{1, 0x20}, {5, 0x01}}},
      {"sample shading bits with M0 bit 4", 4, [](ShaderIrModule &m) { m.stageFlags[0] = 0x10; }, {{201, 0x41}},
       {{1, 0x20}, {5, 0x44}}},
      {"sample shading bits without M0 bit 4", 4, nullptr, {{201, 0x41}}, {{1, 0x20}}},
      {"options: A, B, D and option C's input location", 4, [](ShaderIrModule &m) { input(m, 2, 5, 5); },
       // A 2, B 1, C 2, D 3
       {{200, 0x43}, {208, 0x26}, {209, 0x06}},
       {{0, 0x56}, {1, 0x2C}, {5, 0x02}}},
      {"options: option C names an unused entry", 4,
       [](ShaderIrModule &m) {
         // The u16 0x0626 at 208 holds A 2, B 1, C 2 and D 3, and C is an entry index that becomes
         // that entry's location. In the row above, entry 2 is at 5, so 2 | 1 << 2 | 5 << 4 | 3 <<
         // 10 plus bit 13 is 0x2C56. Here entry 2 is unused and 8 is stored instead, one past the
         // higher location 7, which makes byte 0 0x86.
         input(m, 0, 3, 3);
         input(m, 1, 7, 7);
       },
       {{200, 0x43}, {208, 0x26}, {209, 0x06}},
       {{0, 0x86}, {1, 0x2C}, {5, 0x02}}},
      {"options without byte 200 bit 6", 4, [](ShaderIrModule &m) { input(m, 2, 5, 5); },
       {{200, 0x03}, {208, 0x26}, {209, 0x06}},
       {{1, 0x20}}},
      {"render-target fields with M1 bits 0 and 2", 4, [](ShaderIrModule &m) { m.stageFlags[1] = 0x05; },
       {{200, 0x13}, {202, 3}, {203, 0xFE}, {204, 0x0A}},
       {{1, 0x20}, {2, 0xC0}, {3, 0x1F}, {4, 3}, {5, 0x10}, {8, 2}}},
      {"render-target fields with M1 bit 0 alone", 4, [](ShaderIrModule &m) { m.stageFlags[1] = 0x01; },
       {{200, 0x03}, {202, 3}, {203, 0x01}, {204, 0x0A}},
       {{1, 0x20}, {2, 0x20}, {4, 3}}},
      {"render-target fields without M1 bit 0", 4, [](ShaderIrModule &m) { m.stageFlags[1] = 0x04; },
       {{200, 0x13}, {202, 3}, {203, 0xFE}, {204, 0x0A}},
       {{1, 0x20}}},
      {"advanced blending", 4, nullptr, {{201, 0x3E}}, {{1, 0x20}, {2, 0x1E}, {5, 0x08}}},
      {"SampleMaskOutputDisable with M1 bit 1", 4, [](ShaderIrModule &m) { m.stageFlags[1] = 0x02; },
       {{200, 0x80}}, {{1, 0x20}, {5, 0x20}}},
      {"SampleMaskOutputDisable without M1 bit 1", 4, nullptr, {{200, 0x80}}, {{1, 0x20}}},
      {"state word and byte with M1 bit 3", 4, [](ShaderIrModule &m) { m.stageFlags[1] = 0x08; },
       {{212, 0x44}, {213, 0x33}, {214, 0x22}, {215, 0x11}, {216, 0x55}},
       {{1, 0x20}, {12, 0x44}, {13, 0x33}, {14, 0x22}, {15, 0x11}, {16, 0x55}}},
      {"state word and byte without M1 bit 3", 4, nullptr, {{212, 0x44}, {216, 0x55}}, {{1, 0x20}}},
  };
  for (const StateCase &c : cases) {
    ShaderIrModule &m = make(c.stage);
    if (c.module)
      c.module(m);
    NosRecord nos;
    for (const auto &b : c.nos)
      nos.bytes[b.first] = b.second;
    VxcStateRecord state;
    fillVxcStateRecord(m, nos, state);
    EXPECT_EQ(differences(state, c.expected), "") << c.what;
  }
}

// Bit 1 of packed keeps the mask outright. Bit 2 keeps it only with a propagation mask above 1, so
// 0x04 keeps it at 2 and loses it at 1. Bit 0 has no effect, even with propagation 3.
TEST(VariantBlendMask, TheBlendStateMaskStaysOnlyWhenTheFragmentFlagsAskForIt) {
  struct Case {
    uint8_t packed;
    uint8_t propagation;
    bool kept;
  } cases[] = {
      {0x00, 3, false}, {0x02, 0, true}, {0x04, 2, true}, {0x04, 1, false}, {0x01, 3, false},
  };
  for (const Case &c : cases) {
    NosRecord nos;
    nos.bytes[202] = c.propagation;
    VxcStateRecord state;
    // Starting from all ones shows both halves of the rule: the mask bits are cleared, and the
    // neighbouring bits of the same two bytes survive as 0x1F and 0xE0.
    state.bytes[2] = 0xFF;
    state.bytes[3] = 0xFF;
    applyBlendMaskRule(c.packed, nos, state);
    // Bits 5-12 of the u16 at 2: byte 2 bits 5-7 and byte 3 bits 0-4.
    EXPECT_EQ(state.bytes[2], c.kept ? 0xFF : 0x1F) << int(c.packed) << " " << int(c.propagation);
    EXPECT_EQ(state.bytes[3], c.kept ? 0xFF : 0xE0) << int(c.packed) << " " << int(c.propagation);
  }
}

//===-- Input-table operations ---------------------------------------------===//

using VariantInputTable = VariantStateRecord;

// Reads locations as unsigned, so the -1 of an unused entry appears as 255 in the expected lists.
std::vector<int> locations(const ShaderIrModule &m, std::initializer_list<uint32_t> entries) {
  std::vector<int> out;
  for (uint32_t e : entries)
    out.push_back(uint8_t(m.mInReg[e].location));
  return out;
}

// A zero word means the back end did not use the input at that location. Entry 1 is therefore
// dropped to 255, entry 2 moves from location 2 to 1, and its word 9 moves with it, leaving zeros
// behind.
TEST_F(VariantInputTable, CompactingDropsTheLocationsTheBackEndLeftUnused) {
  ShaderIrModule &m = make(0);
  for (uint32_t e = 0; e < 3; ++e)
    input(m, e, int8_t(e), uint8_t(e));
  uint32_t table[kInputUseWords] = {7, 0, 9};
  compactInputsByUse(m, table);
  EXPECT_EQ(locations(m, {0, 1, 2}), (std::vector<int>{0, 255, 1}));
  EXPECT_EQ(table[0], 7u);
  EXPECT_EQ(table[1], 9u);
  for (uint32_t i = 2; i < kInputUseWords; ++i)
    EXPECT_EQ(table[i], 0u) << i;

  // Words at locations no input uses do not survive; locations move down
  // by the dropped locations below them.
  ShaderIrModule &g = make(0);
  input(g, 0, 0, 0);
  input(g, 1, 3, 3);
  input(g, 2, 5, 5);
  uint32_t gaps[kInputUseWords] = {1, 99, 0, 0, 0, 4};
  compactInputsByUse(g, gaps);
  // Only entry 1 is dropped, so entry 2 moves down by one, from 5 to 4; the locations that were
  // free from the start are not closed up.
  EXPECT_EQ(locations(g, {0, 1, 2}), (std::vector<int>{0, 255, 4}));
  EXPECT_EQ(gaps[0], 1u);
  // The words pack more tightly than the locations: the 4 follows directly after the first kept
  // word, although its input now sits at location 4.
  EXPECT_EQ(gaps[1], 4u);
  EXPECT_EQ(gaps[2], 0u);
}

TEST_F(VariantInputTable, DroppingKeepsSpecialInputsAndThePlainOnesBelowTheCount) {
  ShaderIrModule &m = make(4);
  input(m, 0, 0, 0, kSpecialUsage);
  input(m, 1, 1, 1);
  input(m, 2, 2, 2);
  input(m, 3, 3, 3);
  input(m, 4, 4, 4, kSpecialUsage);
  // The count covers plain inputs, so each special input below it raises the limit by one: 2 + 1 =
  // 3. Plain inputs at 1 and 2 stay, the one at 3 goes, and the special one at 4 stays although it
  // is past the limit.
  dropUnusedPlainInputs(m, 2);
  // One special input below 2: plain inputs at 3 and above go.
  EXPECT_EQ(locations(m, {0, 1, 2, 3, 4}), (std::vector<int>{0, 1, 2, 255, 4}));
  EXPECT_FALSE(m.mInReg[5].inUse());

  // A back end that keeps every input answers ~0: with a special input
  // among them, every plain one stays.
  ShaderIrModule &all = make(0);
  input(all, 0, 0, 0, kSpecialUsage);
  input(all, 1, 1, 1);
  input(all, 2, 2, 2);
  // Adding the special input to ~0u in 32 bits would wrap to a limit of 0 and drop every plain
  // input, so this pins that the largest count means no limit.
  dropUnusedPlainInputs(all, ~0u);
  EXPECT_EQ(locations(all, {0, 1, 2}), (std::vector<int>{0, 1, 2}));
}

TEST_F(VariantInputTable, PermutingMovesWordsFromDeclaredToCurrentLocations) {
  ShaderIrModule &m = make(0);
  // With no input in use there is nothing to permute, and the table must come back as it was
  // rather than cleared.
  uint32_t untouched[kInputUseWords] = {10, 20, 30};
  permuteUseTableByLocation(m, untouched);
  EXPECT_EQ(untouched[0], 10u);
  EXPECT_EQ(untouched[2], 30u);

  input(m, 0, 0, 2);
  input(m, 1, 1, 0);
  // Entry 0 takes the word at its declared location 2 to location 0, and entry 1 takes the word at
  // 0 to location 1. No input declares location 1, so the 20 is lost and index 2 ends as 0.
  uint32_t table[kInputUseWords] = {10, 20, 30};
  permuteUseTableByLocation(m, table);
  EXPECT_EQ(table[0], 30u);
  EXPECT_EQ(table[1], 10u);
  EXPECT_EQ(table[2], 0u);
}

//===-- First-compile summaries --------------------------------------------===//

// Fragment outputs with render targets (property bit 6) at slots 0 and 2
// and a slot 1 output that is not one.
struct RenderTargetSummaries {
  RenderTargetSummaries() {
    inputs.reset();
    outputs.reset();
    // Slots and positions differ on purpose. Slot 1 is at position 2, whose properties are 0x01,
    // and slot 2 is at position 1, with 0x40. Code that took positions for slots would find
    // targets 0 and 1, mask 3, instead of 0 and 2, mask 5.
    const uint8_t positions[3] = {0, 2, 1};
    const uint32_t properties[3] = {0x40, 0x01, 0x40};
    for (uint32_t slot = 0; slot < 3; ++slot) {
      outputs.slotToPosition[slot] = positions[slot];
      outputs.positionProperties[positions[slot]] = properties[slot];
    }
  }
  ShaderDeclInfo inputs, outputs;
};

// The end is one past the highest target slot, so slots 0 and 2 give 3 although the count is 2.
// Where several needs meet, the largest wins: sample positions give 99 even with the third mask
// (63) and code-generator byte 2 (56) present. The system thread raises only the size, to 102, and
// leaves the used count at 51.
TEST(VariantBindingTable, FragmentRenderTargetsAndTheUsedEntries) {
  struct Case {
    const char *what;
    bool samplePositions;
    uint32_t thirdMask;
    bool codeGenByte2, systemThread;
    uint8_t used, size;
  } cases[] = {
      {"render targets at 0 and 2", false, 0, false, false, 51, 51},
      {"with the system thread", false, 0, false, true, 51, 102},
      {"sample positions", true, 0x30, true, false, 99, 99},
      {"third mask 0x30", false, 0x30, true, false, 63, 63},
      {"code-generator byte 2", false, 0, true, false, 56, 56},
  };
  for (const Case &c : cases) {
    RenderTargetSummaries s;
    s.inputs.thirdMask = c.thirdMask;
    computeBindingTableSizes(4, s.outputs, c.samplePositions, c.codeGenByte2, c.systemThread, s.inputs);
    EXPECT_EQ(s.inputs.renderTargetCount, 2) << c.what;
    EXPECT_EQ(s.inputs.renderTargetMask, 5) << c.what;
    EXPECT_EQ(s.inputs.renderTargetEnd, 3) << c.what;
    EXPECT_EQ(s.inputs.firstRenderTarget, 0) << c.what;
    EXPECT_EQ((s.inputs.flags1 & 0x2) != 0, c.samplePositions) << c.what;
    EXPECT_EQ(s.inputs.bindingTableUsed, c.used) << c.what;
    EXPECT_EQ(s.inputs.bindingTableSize, c.size) << c.what;
  }
}

TEST(VariantBindingTable, WithoutRenderTargetsAndForOtherStages) {
  RenderTargetSummaries none;
  none.outputs.reset();
  computeBindingTableSizes(4, none.outputs, false, false, false, none.inputs);
  EXPECT_EQ(none.inputs.renderTargetCount, 0);
  // A fragment shader without render targets still gets 49 entries, two fewer than the 51 for a
  // target end of 3, which matches an end of 1.
  EXPECT_EQ(none.inputs.bindingTableUsed, 49);

  RenderTargetSummaries vertex;
  vertex.inputs.samplerEnd = 4;
  computeBindingTableSizes(0, vertex.outputs, false, false, false, vertex.inputs);
  EXPECT_EQ(vertex.inputs.bindingTableUsed, 20);
  EXPECT_EQ(vertex.inputs.renderTargetCount, 0);
  // The same summary is computed again, so the second call must replace the first result: a
  // third-list count of 3 moves the used count from 20 to 59, and the system thread again sets the
  // size to 102.
  vertex.inputs.thirdListCount = 3;
  computeBindingTableSizes(0, vertex.outputs, false, false, true, vertex.inputs);
  EXPECT_EQ(vertex.inputs.bindingTableUsed, 59);
  EXPECT_EQ(vertex.inputs.bindingTableSize, 102);
}

// The word mix written out from its definition, on the three state words.
uint64_t independentWordHash(const uint8_t *bytes, uint32_t words) {
  uint32_t a = 0x428a2f98u, b = 0x71374491u, c = 0xb5c0fbcfu;
  for (uint32_t i = 0; i < words; ++i) {
    // Builds each word from its bytes in little-endian order, so the result does not depend on the
    // host. The word enters through a, while b and c carry over from the previous round.
    a ^= uint32_t(bytes[4 * i]) | uint32_t(bytes[4 * i + 1]) << 8 | uint32_t(bytes[4 * i + 2]) << 16 |
         uint32_t(bytes[4 * i + 3]) << 24;
    // The comma operators run left to right and each step uses the values just changed, so neither
    // the order nor the shift counts can be altered without changing the hash. Unsigned
    // subtraction wraps by definition.
    a -= b, a -= c, a ^= c >> 13;
    b -= c, b -= a, b ^= a << 8;
    c -= a, c -= b, c ^= b >> 13;
    a -= b, a -= c, a ^= c >> 12;
    b -= c, b -= a, b ^= a << 16;
    c -= a, c -= b, c ^= b >> 5;
    a -= b, a -= c, a ^= c >> 3;
    b -= c, b -= a, b ^= a << 10;
    c -= a, c -= b, c ^= b >> 15;
  }
  return uint64_t(b) << 32 | c;
}

TEST(VariantInputHash, TheWordsFromTheFormatsOnPlusTheSystemPositions) {
  ShaderDeclInfo inputs;
  inputs.reset();
  inputs.usedCount = 4;
  inputs.positionFormat[0] = 3;
  inputs.positionFormat[1] = 255;
  inputs.positionProperties[0] = 0x0102;
  inputs.positionProperties[1] = 0x0800; // byte 1 bit 3: adds 1 << 8
  inputs.positionProperties[2] = 0x1800; // bits 3 and 4: adds 2
  inputs.positionProperties[5] = 0x1800; // not below usedCount
  inputs.positionProperties[22] = 0xABCD;
  inputs.positionProperties[23] = 0x7777; // past the 34 words
  inputs.inputHash = 0x1234;              // hashed as 0

  // The 34 words as the record lays them out: 34 format bytes, 2 reserved,
  // 8 hash bytes, 23 property words.
  uint8_t words[136] = {};
  // 34 + 2 + 8 + 23 * 4 is 136 bytes, or 34 words. Bytes 36-43 are left zero for the hash field,
  // so an old hash value cannot feed into the new one.
  std::memcpy(words, inputs.positionFormat, 34);
  std::memcpy(words + 34, inputs.reserved1, 2);
  for (uint32_t i = 0; i < 23; ++i)
    for (uint32_t k = 0; k < 4; ++k)
      words[44 + 4 * i + k] = uint8_t(inputs.positionProperties[i] >> (8 * k));
  // The system-position terms are added to the finished 64-bit hash: 256 for position 1 and 2 for
  // position 2. Position 5 has the same bits as position 2 but adds nothing.
  const uint64_t expected = independentWordHash(words, 34) + (1u << 8) + 2;
  EXPECT_EQ(computeVertexInputHash(inputs), expected);

  inputs.positionProperties[23] = 0;
  EXPECT_EQ(computeVertexInputHash(inputs), expected) << "word 23 is not hashed";
  // Index 33 is the last format byte inside the hashed range, so changing it must change the
  // result.
  inputs.positionFormat[33] = 1;
  EXPECT_NE(computeVertexInputHash(inputs), expected);
}

// Sizes round up to a power of two with a floor of 1024: 1 gives 1024 and 3000 gives 4096. Exact
// powers stay, so 32768 is unchanged while 32769 doubles to 65536.
TEST(VariantSharedMemory, TheReportedSizeIsAPowerOfTwoOfWholeKilobytes) {
  const std::pair<uint32_t, uint32_t> cases[] = {
      {1500, 2048}, {1024, 1024}, {3000, 4096}, {1, 1024}, {5000, 8192}, {32768, 32768}, {32769, 65536},
  };
  for (const auto &c : cases)
    EXPECT_EQ(reportedSharedMemorySize(c.first), c.second) << c.first;
}

// The code generator's results travel as 18 little-endian bytes in their
// field order; a short record leaves the stream's error code.
TEST(VariantCodeGenOutput, TheRecordMovesTheEighteenFieldsInOrder) {
  BackEndCodeGenOutput out;
  // Every byte of the record gets a different value, so fields written in the wrong order or with
  // the wrong byte order cannot pass.
  for (uint8_t i = 0; i < 8; ++i)
    out.bytes[i] = uint8_t(0x10 + i);
  out.word8 = 0x44332211u;
  out.word12 = 0x88776655u;
  out.byte16 = 0xA1;
  out.byte17 = 0xB2;
  uint8_t bytes[32] = {};
  BinaryWriteStream writer(bytes, sizeof bytes);
  writeBackEndCodeGenOutput(out, writer);
  ASSERT_TRUE(writer.ok());
  EXPECT_EQ(writer.getSize(), 18u);
  const uint8_t expected[18] = {0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0x11,
                                0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0xA1, 0xB2};
  EXPECT_EQ(std::memcmp(bytes, expected, sizeof expected), 0);

  BackEndCodeGenOutput back;
  BinaryReadStream reader(bytes, 18);
  readBackEndCodeGenOutput(back, reader);
  ASSERT_TRUE(reader.ok());
  EXPECT_EQ(std::memcmp(back.bytes, out.bytes, sizeof out.bytes), 0);
  EXPECT_EQ(back.word8, out.word8);
  EXPECT_EQ(back.word12, out.word12);
  EXPECT_EQ(back.byte16, out.byte16);
  EXPECT_EQ(back.byte17, out.byte17);

  BackEndCodeGenOutput shortRecord;
  // The first 17 bytes cover everything but byte17, so the read fails at the very last field.
  BinaryReadStream shortReader(bytes, 17);
  readBackEndCodeGenOutput(shortRecord, shortReader);
  EXPECT_FALSE(shortReader.ok()) << "17 bytes are a short record";
}

} // namespace
} // namespace qa
