// Varyings across stages: the component packer over runs of records, the
// register manager's grid over records with explicit locations, output
// publication and input matching over programs compiled by the real front
// end, stage after stage, and whole links through the link entry.
#include "tests/core/glsl_fe/link/LinkFixture.h"
#include "tests/core/glsl_fe/link/RegManagerFixture.h"
#include "tests/core/glsl_fe/link/TessellationVaryings.h"

#include "core/glsl_fe/API_impl/link/glsl_fe_link.h"
#include "core/glsl_fe/base/ObjectInfoLog.h"
#include "core/glsl_fe/link/inc/MemberRegisterMap.h"
#include "core/glsl_fe/link/inc/VaryingPacker.h"
#include "core/glsl_fe/link/inc/p_traverser_allocate.h"
#include "core/glsl_fe/link/inc/p_traverser_preliminary.h"
#include "core/shader_ir/IntermediateShader.h"
#include "core/glsl_fe/program_metadata/ProgramMetadata.h"
#include "core/glsl_fe/program_metadata/VaryingList.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace qa {
namespace {

// Checks the registers given to varyings at four levels: the component packer over hand-made
// records, the register manager's grid, stages allocated one after the other over shared lists,
// and whole links. Results are mostly compared as (slot, component) cells taken from the VEIs. In
// the chained tests each stage reads what the previous present stage published, so stages must be
// allocated in pipeline order, and the member register maps must be destroyed after each program.
constexpr uint8_t kVaryingPackingVertex = 0;
// The stage codes rise in pipeline order. The chained tests sort by them, index the varying lists
// with them and use them as bit numbers of the stage mask, so vertex and fragment together give 1
// + 16 = 17.
constexpr uint8_t kVaryingPackingTessControl = 1;
constexpr uint8_t kTessEval = 2;
constexpr uint8_t kVaryingPackingGeometry = 3;
constexpr uint8_t kVaryingPackingFragment = 4;

/// (slot, component) of every VEI of a list.
std::vector<std::pair<uint32_t, uint32_t>> cells(const std::vector<uint32_t> &veis) {
  // Keeps the order and any repeated cells of the list. Only slot and component are taken, so two
  // VEIs that differ elsewhere compare equal here; tests that need full equality compare the lists
  // themselves.
  std::vector<std::pair<uint32_t, uint32_t>> out;
  for (uint32_t vei : veis)
    out.emplace_back(getVeiSlot(vei), getVeiComponent(vei));
  return out;
}

using Cells = std::vector<std::pair<uint32_t, uint32_t>>;

/// A varying record of a float type: \p rows components, \p columns
/// columns, \p elements array elements (an array when 2 or more).
VaryingRecord floatRecord(uint32_t rows, uint32_t columns = 1, uint32_t elements = 1, uint8_t usage = 1,
                          uint8_t interpolation = 1) {
  __GLSLvariableType type;
  type.baseTypeCode = BaseTypeCode::Float;
  type.rows = rows;
  type.columns = columns;
  type.interpolation = interpolation;
  // For a single element the array fields stay as constructed, so the packer sees a plain vector
  // or matrix and not an array of one.
  if (elements >= 2) {
    type.arrayElementCount = elements;
    type.ownDimensions = makeDimensionList({elements});
  }
  VaryingRecord record("v", type, RegisterCategory::Output, 0);
  // Usage 1 is a user varying. The tests below also use 2 for the position, 7 for clip distances
  // and 9 for the point size.
  record.usage = usage;
  return record;
}

// Gives the record the same form that the allocation pass gives a double: the halves' type code
// with the double's beside it. A location or component of -1 means that none was declared.
VaryingRecord doubleRecord(uint32_t rows, int32_t location, int32_t component) {
  __GLSLvariableType type;
  type.baseTypeCode = BaseTypeCode::DoubleHalves;
  type.doubleBaseType = BaseTypeCode::Double;
  type.rows = rows;
  // The two halves of one vector, not an array, so no dimensions are set. A dvec4 thus needs two
  // rows of four components.
  type.arrayElementCount = 2;
  // Interpolation 2 is flat.
  type.interpolation = 2;
  type.location = location;
  type.component = component;
  return VaryingRecord("d", type, RegisterCategory::Output, 0);
}

//===----------------------------------------------------------------------===//
// The component packer.
//===----------------------------------------------------------------------===//

struct PackRun {
  int32_t result = -1;
  uint32_t firstFree = 0;
  // Becomes 1 when the first attempt did not fit and the packer started again with dense arrays.
  uint8_t retryMode = 0;
};

// Runs the packer over all records and leaves the VEIs in them, which is why they come by
// non-const reference. The cursor and the range have to name the same start, and the range is as
// long as the vector.
PackRun pack(std::vector<VaryingRecord> &records, int32_t budgetKind = 0, bool fixedMode = false,
             bool es100 = false) {
  // A new packer for each run, so that the retry mode of an earlier run cannot change how arrays
  // are laid out.
  VaryingPacker packer;
  PackRun run;
  run.result = packVaryingComponents(packer, VaryingCursor{145, 0, &records},
                                     VaryingRange{145, uint32_t(records.size())}, run.firstFree, budgetKind, false,
                                     fixedMode, es100);
  run.retryMode = packer.retryMode;
  return run;
}

TEST(VaryingPackerTest, BudgetsEndPackingWithOutOfSpace) {
  struct Case {
    const char *what;
    uint32_t vec4s;
    int32_t budgetKind;
    int32_t result;
  };
  // Kind 0 is bound by 32 slots. Kinds 4, 5 and -1 are bound by 64 components: 16 vec4 use exactly
  // 64 and fit, the 17th would make 68.
  const Case cases[] = {
      {"32 vec4 fill the vertex stage's slots", 32, 0, kPackOk},
      {"the 33rd vec4 has no slot", 33, 0, kPackOutOfSpace},
      {"16 vec4 within 64 components", 16, 4, kPackOk},
      {"the 17th vec4 passes 64 components, kind 4", 17, 4, kPackOutOfSpace},
      {"the 17th vec4 passes 64 components, kind 5", 17, 5, kPackOutOfSpace},
      {"a negative kind has 64 components", 17, -1, kPackOutOfSpace},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<VaryingRecord> records(c.vec4s, floatRecord(4));
    PackRun run = pack(records, c.budgetKind);
    EXPECT_EQ(run.result, c.result);
    if (c.result != kPackOk) {
      EXPECT_EQ(run.retryMode, 1); // the failure came after the retry
    }
  }
  std::vector<VaryingRecord> records(33, floatRecord(4));
  // After a failed run there is no next position to continue from, and the free VEI says so with a
  // value of its own.
  EXPECT_EQ(pack(records).firstFree, kNoFreeVei);
  std::vector<VaryingRecord> three(3, floatRecord(4));
  PackRun run = pack(three);
  // Three vec4 fill slots 0 to 2, so packing would go on at slot 3, component 0.
  EXPECT_EQ(run.firstFree, makeVei(0, 3, 0));
  EXPECT_EQ(cells(three[2].veis), (Cells{{2, 0}}));
}

TEST(VaryingPackerTest, ArraysArePackedOnePerSlotFirstAndDenselyOnTheRetry) {
  // Alone, a float[5] takes one slot per element.
  std::vector<VaryingRecord> alone{floatRecord(1, 1, 5)};
  PackRun run = pack(alone);
  EXPECT_EQ(run.result, kPackOk);
  EXPECT_EQ(run.retryMode, 0);
  EXPECT_EQ(cells(alone[0].veis), (Cells{{0, 0}, {1, 0}, {2, 0}, {3, 0}, {4, 0}}));

  // With 28 vec4 the first attempt needs 33 slots; the retry packs four
  // elements per slot.
  std::vector<VaryingRecord> crowded{floatRecord(1, 1, 5)};
  // Five slots for the array and 28 for the vectors make 33, one too many. Packed densely, the
  // five floats need only two slots, and the total falls to 30.
  crowded.insert(crowded.end(), 28, floatRecord(4));
  run = pack(crowded);
  EXPECT_EQ(run.result, kPackOk);
  EXPECT_EQ(run.retryMode, 1);
  EXPECT_EQ(cells(crowded[0].veis), (Cells{{0, 0}, {0, 1}, {0, 2}, {0, 3}, {1, 0}}));
  // The dense array holds slots 0 and 1, so the 28 vectors run from slot 2 to slot 29.
  EXPECT_EQ(cells(crowded[28].veis), (Cells{{29, 0}}));

  // Clip distances are always dense.
  std::vector<VaryingRecord> clip{floatRecord(1, 1, 5, 7)};
  run = pack(clip);
  EXPECT_EQ(run.retryMode, 0);
  EXPECT_EQ(cells(clip[0].veis), (Cells{{0, 0}, {0, 1}, {0, 2}, {0, 3}, {1, 0}}));
}

TEST(VaryingPackerTest, OnlyVaryingsOfOneInterpolationShareASlot) {
  struct Case {
    const char *what;
    uint8_t secondInterpolation;
    bool shared;
  };
  // The interpolation codes are 1 for smooth, 2 for flat and 3 for noperspective. Two vec2 would
  // always fit into one slot, so a second slot can only come from the interpolation.
  const Case cases[] = {
      {"both smooth", 1, true}, {"smooth and flat", 2, false}, {"smooth and noperspective", 3, false}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<VaryingRecord> records{floatRecord(2), floatRecord(2, 1, 1, 1, c.secondInterpolation)};
    ASSERT_EQ(pack(records).result, kPackOk);
    ASSERT_EQ(records[0].veis.size(), 1u);
    ASSERT_EQ(records[1].veis.size(), 1u);
    uint32_t a = records[0].veis[0], b = records[1].veis[0];
    EXPECT_EQ(getVeiSlot(a) == getVeiSlot(b), c.shared);
    if (c.shared) {
      // One vector starts at component 0 and the other at component 2. The sum holds whichever of
      // them was placed first.
      EXPECT_EQ(getVeiComponent(a) + getVeiComponent(b), 2u); // components 0-1 and 2-3
    }
  }
}

TEST(VaryingPackerTest, TheFixedModeKeepsBuiltinSlots) {
  // The second record has usage 2, a builtin, between user varyings, so the packer has to work
  // around a slot that it may not move.
  std::vector<VaryingRecord> records{floatRecord(4), floatRecord(4, 1, 1, 2), floatRecord(4), floatRecord(4),
                                     floatRecord(4)};
  // In the fixed mode the slot of a builtin is an input of the packer and must be set before the
  // run.
  records[1].veis = {makeVei(0, 3, 0)};
  ASSERT_EQ(pack(records, 0, true).result, kPackOk);
  EXPECT_EQ(cells(records[1].veis), (Cells{{3, 0}}));
  Cells user;
  for (uint32_t i : {0u, 2u, 3u, 4u})
    user.push_back(cells(records[i].veis)[0]);
  // The user varyings fill slots 0 to 2, step over slot 3 and go on at 4.
  EXPECT_EQ(user, (Cells{{0, 0}, {1, 0}, {2, 0}, {4, 0}}));
}

TEST(VaryingPackerTest, TheEs100LimitsFailAtOnceWithoutARetry) {
  struct Case {
    const char *what;
    uint32_t elements;
    bool es100;
    int32_t result;
  };
  // Each float of an array counts as a whole slot against a limit of 16. The 17 floats would fit
  // into 5 slots if packed densely, but this limit is applied before any retry, so the retry mode
  // stays 0.
  const Case cases[] = {
      {"17 slots under the limits", 17, true, kPackOutOfSpace},
      {"16 slots under the limits", 16, true, kPackOk},
      {"17 slots without them", 17, false, kPackOk},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<VaryingRecord> records{floatRecord(1, 1, c.elements)};
    PackRun run = pack(records, 0, false, c.es100);
    EXPECT_EQ(run.result, c.result);
    EXPECT_EQ(run.retryMode, 0);
  }
  // A mat2 counts four components per column against the 64.
  std::vector<VaryingRecord> matrices(9, floatRecord(2, 2));
  // Nine matrices count 9 * 2 * 4 = 72 components and fail, although they hold only 36 floats.
  // Eight count exactly 64 and fit.
  EXPECT_EQ(pack(matrices, 0, false, true).result, kPackOutOfSpace);
  matrices.resize(8);
  EXPECT_EQ(pack(matrices, 0, false, true).result, kPackOk);
}

TEST(VaryingPackerTest, VectorSizesOutsideOneToFiveAreRefused) {
  for (uint32_t rows : {0u, 6u}) {
    // The first record is valid, so the refusal must come from the second one and must end the
    // whole run, not just skip a record.
    std::vector<VaryingRecord> records{floatRecord(4), floatRecord(rows)};
    EXPECT_EQ(pack(records).result, kPackInvalid) << rows;
  }
}

TEST(VaryingPackerTest, InterpolationModesFollowQualifierUsageAndSampling) {
  struct Case {
    uint32_t qualifier, irUsage, auxClass;
    uint8_t mode;
  };
  // Without a usage the qualifier and the auxiliary class decide: qualifier 1 gives modes 3, 4 and
  // 7 for classes 0, 1 and 2, and qualifier 3 gives 5, 6 and 8. Some usages override the
  // qualifier: usage 9 gives 3 even for flat, and usage 1 gives 5. An auxiliary class of 3 falls
  // back to mode 1, and qualifiers 4 and 5 give mode 0.
  const Case cases[] = {
      {0, 0, 0, 1}, {1, 0, 0, 3}, {1, 0, 1, 4}, {1, 0, 2, 7}, {2, 0, 0, 2}, {3, 0, 0, 5}, {3, 0, 1, 6},
      {3, 0, 2, 8}, {4, 0, 0, 0}, {5, 0, 0, 0}, {0, 9, 0, 3}, {2, 9, 0, 3}, {2, 15, 1, 4}, {3, 20, 2, 8},
      {0, 1, 0, 5}, {1, 2, 0, 2}, {1, 35, 0, 2}, {1, 29, 0, 1}, {1, 0, 3, 1}, {1, 58, 0, 1},
  };
  for (const Case &c : cases)
    EXPECT_EQ(interpolationModeFor(c.qualifier, c.irUsage, c.auxClass), c.mode)
        << c.qualifier << " " << c.irUsage << " " << c.auxClass;
  EXPECT_EQ(irUsageCodeFor(2), 1);
  // The codes end here: usage 34 still has one, while 35 gives 0.
  EXPECT_EQ(irUsageCodeFor(34), 57);
  EXPECT_EQ(irUsageCodeFor(35), 0);
}

//===----------------------------------------------------------------------===//
// The register manager's grid.
//===----------------------------------------------------------------------===//

VaryingRecord at(VaryingRecord record, int32_t location, int32_t component) {
  // The record comes by value, so the caller's record is left as it was. With a component of -1 an
  // explicit location starts at component 0.
  record.variableType.location = location;
  record.variableType.component = component;
  return record;
}

TEST(VaryingGridTest, ExplicitCellsMustBeFreeShareOneInterpolationAndStayOnTheGrid) {
  struct Case {
    const char *what;
    std::vector<VaryingRecord> records;
    int32_t result;
  };
  // The grid has 32 rows of four components. A vec3 at component 0 covers components 0 to 2 and
  // meets the vec2 that starts at 2. A dvec4 at location 31 would need row 32, and a dvec2 at
  // component 2 needs four components where two are left. Records without a location fail for lack
  // of space instead, with the packer's code.
  const Case cases[] = {
      {"two vec2 at location 3, one interpolation", {at(floatRecord(2), 3, 0), at(floatRecord(2), 3, 2)}, kRegOk},
      {"two vec2 at location 3, smooth and flat",
       {at(floatRecord(2), 3, 0), at(floatRecord(2, 1, 1, 1, 2), 3, 2)},
       kRegLinkError},
      {"overlapping components", {at(floatRecord(3), 3, 0), at(floatRecord(2), 3, 2)}, kRegLinkError},
      {"a dvec4 at location 31", {doubleRecord(4, 31, -1)}, kRegLinkError},
      {"a dvec2 at location 31, component 2", {doubleRecord(2, 31, 2)}, kRegLinkError},
      {"a vec2 at location 31, component 3", {at(floatRecord(2), 31, 3)}, kRegLinkError},
      {"the largest location", {at(floatRecord(4), INT_MAX, -1)}, kRegLinkError},
      {"a float[40] without location", {floatRecord(1, 1, 40)}, kPackOutOfSpace},
      {"33 vec4", std::vector<VaryingRecord>(33, floatRecord(4)), kPackOutOfSpace},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // Each case gets its own manager, so that cells taken by one case are free again for the next.
    VertexRegManager manager{RegManagerSetup()};
    manager.outputVariables = c.records;
    uint32_t total = 0;
    EXPECT_EQ(manager.packVaryingRange(manager.outputVariables, total, 0), c.result);
  }
}

TEST(VaryingGridTest, RecordsTakeTheirCellsAndTheTotalCountsTheUsedRows) {
  VertexRegManager manager{RegManagerSetup()};
  // Records with and without a location alternate on purpose. The explicit ones are placed first
  // wherever they stand in the list and take rows 3 and 5 to 9; the others then fill rows 0, 1 and
  // 2 in list order.
  manager.outputVariables = {at(floatRecord(3, 3), 5, 1), floatRecord(4), at(floatRecord(2), 3, 2),
                             floatRecord(1, 1, 1, 9), doubleRecord(4, 8, -1)};
  manager.outputVariables.push_back(floatRecord(4, 1, 1, 2)); // position
  uint32_t total = 0;
  ASSERT_EQ(manager.packVaryingRange(manager.outputVariables, total, 0), kRegOk);
  const std::vector<VaryingRecord> &out = manager.outputVariables;
  EXPECT_EQ(cells(out[0].veis), (Cells{{5, 1}, {6, 1}, {7, 1}})); // a mat3: three rows at one component
  EXPECT_EQ(cells(out[2].veis), (Cells{{3, 2}}));
  EXPECT_EQ(cells(out[4].veis), (Cells{{8, 0}, {9, 0}})); // a dvec4 takes two rows
  EXPECT_EQ(cells(out[1].veis), (Cells{{0, 0}}));         // the first free rows
  EXPECT_EQ(cells(out[3].veis), (Cells{{1, 0}}));         // point size starts at row 1
  EXPECT_EQ(cells(out[5].veis), (Cells{{2, 0}}));
  // Rows 0 to 3 are taken, row 4 is not: the total stops there.
  EXPECT_EQ(total, makeVei(0, 4, 0));
  for (const VaryingRecord &record : out)
    EXPECT_EQ(record.veiAssigned, 1);
}

// Such a stage has no outputs before it to match against, so matchInputVaryings gives its inputs
// cells and enters them in the input list, where a producer's outputs would otherwise stand.
TEST(VaryingGridTest, TheFirstStageOfASeparableProgramPublishesItsInputs) {
  __GLshaderVaryingList list;
  RegManagerSetup setup;
  setup.inputList = &list;
  setup.firstSeparableStage = 1;
  setup.separable = 1;
  setup.stageMask = 1u << kVaryingPackingFragment;
  FragmentRegManager manager(setup);
  // The first input asks for row 2 and the second has no location, so the second takes row 0 and
  // leaves row 1 open.
  manager.inputVariables = {at(floatRecord(4), 2, -1), floatRecord(2)};
  manager.inputVariables[0].name = "a";
  // A member of a named block carries a prefix for its direction. It is published with the output
  // prefix, so the list reads as if a producing stage had filled it.
  manager.inputVariables[1].name = "_I;B;m";
  ASSERT_EQ(manager.matchInputVaryings(), kRegOk);
  const __GLshaderVarying *a = list.findByName("a", nullptr);
  const __GLshaderVarying *m = list.findByName("_O;B;m", nullptr);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(cells(a->registerIds), (Cells{{2, 0}}));
  EXPECT_EQ(cells(m->registerIds), (Cells{{0, 0}}));
  // Row 1 is free, so the first free slot is 1.
  EXPECT_EQ(list.nextRegister, 1u);
  EXPECT_EQ(list.nextComponent, 0u);
  // The records and the published entries must agree, as one is used by this stage and the other
  // by whoever meets it later.
  EXPECT_EQ(manager.inputVariables[0].veis, a->registerIds);
  EXPECT_EQ(manager.inputVariables[1].veis, m->registerIds);
}

//===----------------------------------------------------------------------===//
// Stages allocated one after the other over shared varying lists.
//===----------------------------------------------------------------------===//

/// Runs the preliminary and allocation passes of each stage in stage
/// order, each stage's manager reading the list the previous present stage
/// published, as the link does; then the inputs nobody writes are
/// finalized.
class VaryingChainTest : public LinkFixture {
protected:
  // Keeps what the next stage still needs. The next manager is set up with a pointer to this
  // stage's outputs, so the object must not move; the vector below therefore holds it through a
  // unique_ptr.
  struct Stage {
    uint8_t stage = 0;
    KeptShader *shader = nullptr;
    std::vector<const Symbol *> inputs, outputs;
    std::unique_ptr<GlslRegManager> manager;
    // Filled by finalizeInputVaryings when inputs were left unmatched, and empty otherwise. The
    // entries are register ids.
    std::vector<uint32_t> renumbering;
  };

  // The maps are reached through a free function and belong to no fixture member, so they would
  // survive the test. Tests that link in a loop also destroy them after each program; this call
  // covers a test that ends early.
  void TearDown() override { destroyMemberRegisterMaps(); }

  // Returns 0 when all stages were allocated, -1 when a source does not compile, and otherwise the
  // code of the pass that failed. A stage that fails is not added to the list, so after an error
  // only the stages before it can be looked up.
  int32_t link(std::vector<std::pair<uint8_t, std::string>> sources, bool separable = false) {
    // Callers may list the stages in any order, but each one needs the list of the stage before
    // it. The sources came by value, so the caller's order stays as it is.
    std::sort(sources.begin(), sources.end(),
              [](const auto &a, const auto &b) { return a.first < b.first; });
    // Complete before the first stage is set up, because every manager is told of all present
    // stages, the later ones included. Vertex, geometry and fragment give 1 + 8 + 16 = 25.
    uint32_t mask = 0;
    for (const auto &source : sources)
      mask |= 1u << source.first;
    for (const auto &source : sources) {
      auto stage = std::make_unique<Stage>();
      stage->stage = source.first;
      stage->shader = compileKept(source.first, source.second);
      if (!stage->shader)
        return -1;
      CompileResult &result = *stage->shader->result;
      // Copied into vectors of the stage because the setup takes pointers to them, and the outputs
      // are read again while the next stage is allocated.
      stage->inputs.assign(result.lists.inputs.begin(), result.lists.inputs.end());
      stage->outputs.assign(result.lists.outputs.begin(), result.lists.outputs.end());
      RegManagerSetup setup;
      setup.versionCode = int32_t(result.lists.versionIndex);
      setup.stageMask = mask;
      setup.outputList = &lists[source.first];
      // The previous stage is the last one present, not the one with the next lower code: a
      // fragment stage right after a vertex stage reads list 0, not list 3. The first stage has
      // none.
      setup.inputList = stages.empty() ? nullptr : &lists[stages.back()->stage];
      setup.previousStageSymbols = stages.empty() ? nullptr : &stages.back()->outputs;
      setup.stageSymbols = &stage->inputs;
      // The control stage publishes its patch outputs where the
      // evaluation stage matches its patch inputs.
      setup.patchOutputList = &patchList;
      setup.patchInputList = &patchList;
      setup.separable = separable;
      setup.firstSeparableStage = separable && stages.empty();
      // Compares addresses, which works because the loop runs over references into the sorted
      // vector; a copy of the element would never match.
      setup.lastSeparableStage = separable && &source == &sources.back();
      setup.infoLog = &infoLog;
      setup.internalLog = &internalLog;
      stage->manager = test::makeRegManager(source.first, setup);
      {
        // The allocation pass is built from the preliminary one, so the preliminary pass must run
        // first and must stay alive until the allocation is done.
        PreliminaryTraverser preliminary(&infoLog, &internalLog, source.first, &stage->shader->metadata,
                                         &result.typeTable);
        preliminary.globalSymbols = &stage->shader->metadata.globalSymbols;
        if (int32_t code = runLinkTraverser(preliminary, result.root))
          return code;
        AllocationTraverser allocation(preliminary, stage->manager.get(), source.first, &infoLog, &internalLog,
                                       &result.typeTable);
        if (int32_t code = runLinkTraverser(allocation, result.root))
          return code;
        // Runs after the allocation, when it is known which inputs found no producer. Such an
        // input loses its place among the inputs and becomes a temporary, which the renumbering
        // records.
        if (!stage->manager->unmatchedInputs.empty())
          stage->manager->finalizeInputVaryings(stage->renumbering);
      }
      // Added only at the end, so that during the loop body the last entry is the previous stage
      // and not the current one.
      stages.push_back(std::move(stage));
    }
    return 0;
  }

  // For a missing stage the test is marked as failed and the first manager is returned, since a
  // reference has to refer to something. At least one stage must have been allocated.
  GlslRegManager &manager(uint8_t stage) {
    for (auto &s : stages)
      if (s->stage == stage)
        return *s->manager;
    ADD_FAILURE() << "no stage " << int(stage);
    return *stages.front()->manager;
  }

  // Finds the first record of that name, or null. The pointer leads into the vector and must be
  // looked up again after a record has been added.
  static const VaryingRecord *named(const std::vector<VaryingRecord> &records, const std::string &name) {
    for (const VaryingRecord &record : records)
      if (record.name == name)
        return &record;
    return nullptr;
  }
  // Builtins are found by usage because their names vary with the stage and block form, as with
  // gl_Position and _I;gl_PerVertex;gl_Position. Only the first match is returned.
  static const VaryingRecord *withUsage(const std::vector<VaryingRecord> &records, uint8_t usage) {
    for (const VaryingRecord &record : records)
      if (record.usage == usage)
        return &record;
    return nullptr;
  }

  // An empty log can have a null text, from which no string may be built.
  std::string log() const { return infoLog.getText() ? infoLog.getText() : ""; }

  std::vector<std::unique_ptr<Stage>> stages;
  // Indexed by stage code: each stage publishes into its own entry, and the next present stage
  // reads it from there. Patch varyings go through the separate list below.
  __GLshaderVaryingList lists[6];
  __GLshaderVaryingList patchList;
  ObjectInfoLog infoLog{false, false};
  ObjectInfoLog internalLog{false, false};
};

TEST_F(VaryingChainTest, EveryConsumerInputTakesItsProducersVeis) {
  struct Pair {
    uint8_t producer, consumer;
    const char *output, *input;
    /// A patch output of the control stage met by a patch input.
    bool patch = false;
  };
  struct Case {
    const char *what;
    std::vector<std::pair<uint8_t, std::string>> sources;
    std::vector<Pair> pairs;
  };
  const std::string vertex440 =
      "#version 440\n"
      "out float a; out vec2 b; out vec3 c; flat out ivec4 d; out mat3 m; noperspective out vec2 n;\n"
      "centroid out vec4 ce; layout(location = 20) out vec4 e; out float arr[3];\n"
      "out B { vec4 x; float y; } bo;\nout A { vec2 z; };\n"
      "void main() { a = 1.0; b = vec2(1.0); c = vec3(1.0); d = ivec4(1); m = mat3(1.0); n = vec2(1.0);\n"
      "  ce = vec4(1.0); e = vec4(1.0); arr[0] = 1.0; arr[1] = 2.0; arr[2] = 3.0; bo.x = vec4(1.0); bo.y = 1.0;\n"
      "  z = vec2(1.0); gl_Position = vec4(0.0); }\n";
  const std::string fragment440 =
      "#version 440\n"
      "in float a; in vec2 b; in vec3 c; flat in ivec4 d; in mat3 m; noperspective in vec2 n;\n"
      "centroid in vec4 ce; layout(location = 20) in vec4 e; in float arr[3];\n"
      "in B { vec4 x; float y; } bi;\nin A { vec2 z; };\nout vec4 o;\n"
      "void main() { o = vec4(a) + vec4(b, c.xy) + vec4(d) + vec4(m[2], 1.0) + vec4(n, n) + ce + e\n"
      "  + vec4(arr[0] + arr[1] + arr[2]) + bi.x + vec4(bi.y) + vec4(z, z); }\n";
  // A member of a block with an instance name carries the direction and block name, so its two
  // sides differ: _O;B;x and _I;B;x. The member z of the block without an instance name goes by
  // its plain name on both sides.
  const std::vector<Pair> vertexFragment = {
      {kVaryingPackingVertex, kVaryingPackingFragment, "a", "a"},   {kVaryingPackingVertex, kVaryingPackingFragment, "b", "b"},           {kVaryingPackingVertex, kVaryingPackingFragment, "c", "c"},
      {kVaryingPackingVertex, kVaryingPackingFragment, "d", "d"},   {kVaryingPackingVertex, kVaryingPackingFragment, "m", "m"},           {kVaryingPackingVertex, kVaryingPackingFragment, "n", "n"},
      {kVaryingPackingVertex, kVaryingPackingFragment, "ce", "ce"}, {kVaryingPackingVertex, kVaryingPackingFragment, "e", "e"},           {kVaryingPackingVertex, kVaryingPackingFragment, "arr", "arr"},
      {kVaryingPackingVertex, kVaryingPackingFragment, "z", "z"},   {kVaryingPackingVertex, kVaryingPackingFragment, "_O;B;x", "_I;B;x"},
      {kVaryingPackingVertex, kVaryingPackingFragment, "_O;B;y", "_I;B;y"},
  };
  // The pairs name what to compare between two neighbouring stages. In the control stage even z
  // has a prefixed name, _I;A;z, since the per-vertex input block is declared with an instance
  // there. The pairs marked as patch are looked up in the patch vectors and not among the
  // per-vertex records.
  const Case cases[] = {
      {"vertex and fragment, every width and interpolation",
       {{kVaryingPackingVertex, vertex440}, {kVaryingPackingFragment, fragment440}},
       vertexFragment},
      {"explicit components",
       {{kVaryingPackingVertex, "#version 440\nlayout(location = 3, component = 0) out vec2 p;\n"
                  "layout(location = 3, component = 2) out vec2 q;\nlayout(location = 0) out vec4 r;\n"
                  "void main() { p = vec2(1.0); q = vec2(2.0); r = vec4(0.0); gl_Position = vec4(0.0); }\n"},
        {kVaryingPackingFragment, "#version 440\nlayout(location = 3, component = 0) in vec2 p;\n"
                    "layout(location = 3, component = 2) in vec2 q;\nlayout(location = 0) in vec4 r;\n"
                    "out vec4 o;\nvoid main() { o = vec4(p, q) + r; }\n"}},
       {{kVaryingPackingVertex, kVaryingPackingFragment, "p", "p"}, {kVaryingPackingVertex, kVaryingPackingFragment, "q", "q"}, {kVaryingPackingVertex, kVaryingPackingFragment, "r", "r"}}},
      {"vertex, geometry and fragment",
       {{kVaryingPackingVertex, "#version 440\nout vec4 v;\nout float w;\nout gl_PerVertex { vec4 gl_Position; };\n"
                  "void main() { v = vec4(1.0); w = 1.0; gl_Position = vec4(0.0); }\n"},
        {kVaryingPackingGeometry, "#version 440\nlayout(points) in;\nlayout(points, max_vertices = 1) out;\n"
                    "in vec4 v[];\nin gl_PerVertex { vec4 gl_Position; } gl_in[];\nout vec4 g;\n"
                    "void main() { g = v[0]; gl_Position = gl_in[0].gl_Position; EmitVertex(); }\n"},
        {kVaryingPackingFragment, "#version 440\nin vec4 g;\nout vec4 o;\nvoid main() { o = g; }\n"}},
       {{kVaryingPackingVertex, kVaryingPackingGeometry, "v", "v"}, {kVaryingPackingGeometry, kVaryingPackingFragment, "g", "g"}}},
      {"tessellation",
       {{kVaryingPackingVertex, "#version 440\nout vec4 v;\nvoid main() { v = vec4(1.0); gl_Position = vec4(0.0); }\n"},
        {kVaryingPackingTessControl, "#version 440\nlayout(vertices = 3) out;\nin vec4 v[];\nout vec4 t[];\n"
                       "void main() { t[gl_InvocationID] = v[gl_InvocationID];\n"
                       "  gl_TessLevelOuter[0] = 1.0; gl_TessLevelInner[0] = 1.0; }\n"},
        {kTessEval, "#version 440\nlayout(triangles) in;\nin vec4 t[];\nout vec4 u;\n"
                    "void main() { u = t[0] + t[1]; gl_Position = vec4(gl_TessCoord, 1.0); }\n"},
        {kVaryingPackingFragment, "#version 440\nin vec4 u;\nout vec4 o;\nvoid main() { o = u; }\n"}},
       {{kVaryingPackingVertex, kVaryingPackingTessControl, "v", "v"}, {kVaryingPackingTessControl, kTessEval, "t", "t"}, {kTessEval, kVaryingPackingFragment, "u", "u"}}},
      {"tessellation, every width and interpolation",
       {{kVaryingPackingVertex, test::kTessVertex},
        {kVaryingPackingTessControl, test::kTessControl},
        {kTessEval, test::kTessEvaluation},
        {kVaryingPackingFragment, test::kTessFragment}},
       {{kVaryingPackingVertex, kVaryingPackingTessControl, "a", "a"},
        {kVaryingPackingVertex, kVaryingPackingTessControl, "c", "c"},
        {kVaryingPackingVertex, kVaryingPackingTessControl, "d", "d"},
        {kVaryingPackingVertex, kVaryingPackingTessControl, "n", "n"},
        {kVaryingPackingVertex, kVaryingPackingTessControl, "ce", "ce"},
        {kVaryingPackingVertex, kVaryingPackingTessControl, "p", "p"},
        {kVaryingPackingVertex, kVaryingPackingTessControl, "_O;B;x", "_I;B;x"},
        {kVaryingPackingVertex, kVaryingPackingTessControl, "z", "_I;A;z"},
        {kVaryingPackingVertex, kVaryingPackingTessControl, "gl_Position", "_I;gl_PerVertex;gl_Position"},
        {kVaryingPackingTessControl, kTessEval, "ta", "ta"},
        {kVaryingPackingTessControl, kTessEval, "tc", "tc"},
        {kVaryingPackingTessControl, kTessEval, "td", "td"},
        {kVaryingPackingTessControl, kTessEval, "tp", "tp"},
        {kVaryingPackingTessControl, kTessEval, "_O;TB;x", "_I;TB;x"},
        {kVaryingPackingTessControl, kTessEval, "_O;TB;m", "_I;TB;m"},
        {kVaryingPackingTessControl, kTessEval, "_O;gl_PerVertex;gl_Position", "_I;gl_PerVertex;gl_Position"},
        {kTessEval, kVaryingPackingFragment, "u", "u"},
        {kTessEval, kVaryingPackingFragment, "k", "k"},
        {kTessEval, kVaryingPackingFragment, "w", "w"},
        {kVaryingPackingTessControl, kTessEval, "pv", "pv", true},
        {kVaryingPackingTessControl, kTessEval, "pf", "pf", true},
        {kVaryingPackingTessControl, kTessEval, "gl_TessLevelOuter", "gl_TessLevelOuter", true},
        {kVaryingPackingTessControl, kTessEval, "gl_TessLevelInner", "gl_TessLevelInner", true}}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // The managers of the previous case go first, then the lists they were set up with are
    // emptied. Otherwise a stage could match a varying that the previous program had published.
    stages.clear();
    for (__GLshaderVaryingList &list : lists)
      list.clear();
    patchList.clear();
    ASSERT_EQ(link(c.sources), 0) << log();
    EXPECT_EQ(log(), "");
    for (const Pair &p : c.pairs) {
      SCOPED_TRACE(p.input);
      const VaryingRecord *output =
          named(p.patch ? manager(p.producer).patchOutputs : manager(p.producer).outputVariables, p.output);
      const VaryingRecord *input =
          named(p.patch ? manager(p.consumer).patchInputs : manager(p.consumer).inputVariables, p.input);
      ASSERT_NE(output, nullptr);
      ASSERT_NE(input, nullptr);
      // Two empty lists would compare equal below, so the output must be shown to have registers
      // at all.
      EXPECT_FALSE(output->veis.empty());
      EXPECT_EQ(cells(input->veis), cells(output->veis));
    }
    destroyMemberRegisterMaps();
  }
}

// The geometry source neither declares w nor reads the position, yet both are expected among its
// inputs, at the cells where the vertex stage wrote them.
TEST_F(VaryingChainTest, AGeometryStageReceivesTheOutputsItDoesNotDeclare) {
  ASSERT_EQ(link({{kVaryingPackingVertex, "#version 330\nout vec4 v;\nout vec4 w;\n"
                            "void main() { v = vec4(1.0); w = vec4(2.0); gl_Position = vec4(0.0); }\n"},
                  {kVaryingPackingGeometry, "#version 330\nlayout(points) in;\nlayout(points, max_vertices = 1) out;\n"
                              "in vec4 v[];\nout vec4 g;\nvoid main() { g = v[0]; EmitVertex(); }\n"},
                  {kVaryingPackingFragment, "#version 330\nin vec4 g;\nout vec4 o;\nvoid main() { o = g; }\n"}}),
            0)
      << log();
  const VaryingRecord *w = named(manager(kVaryingPackingGeometry).inputVariables, "w");
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(cells(w->veis), cells(named(manager(kVaryingPackingVertex).outputVariables, "w")->veis));
  // Usage 2 is the position, looked up by usage because the geometry source never names it.
  const VaryingRecord *position = withUsage(manager(kVaryingPackingGeometry).inputVariables, 2);
  ASSERT_NE(position, nullptr);
  EXPECT_EQ(cells(position->veis), cells(withUsage(manager(kVaryingPackingVertex).outputVariables, 2)->veis));
}

TEST_F(VaryingChainTest, InputsNobodyWritesAreReportedOrBecomeTemporaries) {
  struct Case {
    const char *what;
    std::string vertex, fragment;
    int32_t result;
    const char *log;
  };
  // What counts is whether the previous stage declares the varying in the same shape. If it does,
  // a missing write is accepted and the log stays empty. A vec3 does not stand in for a vec4, so
  // that case reads as if nothing had been declared. With two such inputs both are logged before
  // the link fails.
  const Case cases[] = {
      {"declared nowhere", "#version 330\nvoid main() { gl_Position = vec4(0.0); }\n",
       "#version 330\nin vec4 color;\nout vec4 o;\nvoid main() { o = color; }\n", kRegLinkError,
       "The fragment shader uses varying color, but previous shader does not write to it.\n"},
      {"declared but not written", "#version 330\nout vec4 color;\nvoid main() { gl_Position = vec4(0.0); }\n",
       "#version 330\nin vec4 color;\nout vec4 o;\nvoid main() { o = color; }\n", kRegOk, ""},
      {"declared with another shape", "#version 330\nout vec3 color;\nvoid main() { gl_Position = vec4(0.0); }\n",
       "#version 330\nin vec4 color;\nout vec4 o;\nvoid main() { o = color; }\n", kRegLinkError,
       "The fragment shader uses varying color, but previous shader does not write to it.\n"},
      {"a named block member declared but not written",
       "#version 330\nout Blk { vec4 color; } b;\nvoid main() { gl_Position = vec4(0.0); }\n",
       "#version 330\nin Blk { vec4 color; } b;\nout vec4 o;\nvoid main() { o = b.color; }\n", kRegOk, ""},
      {"an anonymous block member declared but not written",
       "#version 330\nout Blk { vec4 color; };\nvoid main() { gl_Position = vec4(0.0); }\n",
       "#version 330\nin Blk { vec4 color; };\nout vec4 o;\nvoid main() { o = color; }\n", kRegOk, ""},
      {"two inputs nobody writes, both reported",
       "#version 330\nvoid main() { gl_Position = vec4(0.0); }\n",
       "#version 330\nin vec4 p;\nin vec4 q;\nout vec4 o;\nvoid main() { o = p + q; }\n", kRegLinkError,
       "The fragment shader uses varying p, but previous shader does not write to it.\n"
       "The fragment shader uses varying q, but previous shader does not write to it.\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    stages.clear();
    for (__GLshaderVaryingList &list : lists)
      list.clear();
    // The log gathers text over all links of the fixture, and the comparison below expects only
    // the messages of this case.
    infoLog.reset();
    EXPECT_EQ(link({{kVaryingPackingVertex, c.vertex}, {kVaryingPackingFragment, c.fragment}}), c.result);
    EXPECT_EQ(log(), c.log);
    // After a failed link the fragment stage is not in the list, so its manager can be looked at
    // only in the good cases.
    if (c.result == kRegOk) {
      // The unwritten input left the inputs for a temporary.
      GlslRegManager &fragment = manager(kVaryingPackingFragment);
      EXPECT_EQ(withUsage(fragment.inputVariables, 1), nullptr);
      ASSERT_FALSE(stages.back()->renumbering.empty());
      // The category is read from the new register id, which proves that the input moved to a
      // temporary rather than just disappearing.
      EXPECT_EQ(decodeRegisterId(stages.back()->renumbering[0]).category, RegisterCategory::Temporary);
    }
    destroyMemberRegisterMaps();
  }
}

TEST_F(VaryingChainTest, FragmentBuiltinsTakeTheSlotsAfterThePublishedOnes) {
  ASSERT_EQ(link({{kVaryingPackingVertex, "#version 330\nout vec4 v;\nvoid main() { v = vec4(1.0); gl_Position = vec4(0.0); }\n"},
                  {kVaryingPackingFragment, "#version 330\nin vec4 v;\nout vec4 o;\n"
                              "void main() { o = v + vec4(gl_PointCoord, 0.0, 0.0) + vec4(gl_FrontFacing); }\n"}}),
            0)
      << log();
  GlslRegManager &fragment = manager(kVaryingPackingFragment);
  // Usage 15 is gl_FrontFacing and 16 is gl_PointCoord. No vertex output stands behind them, so
  // their slots cannot come from matching and must be new ones.
  const VaryingRecord *facing = withUsage(fragment.inputVariables, 15);
  const VaryingRecord *pointCoord = withUsage(fragment.inputVariables, 16);
  ASSERT_NE(facing, nullptr);
  ASSERT_NE(pointCoord, nullptr);
  // The vertex stage used slots 0 and 1. The two read through different
  // IR usages, so each takes a slot of its own from component 0: slots 2
  // and 3, whichever comes first taking slot 2.
  uint32_t facingVei = facing->veis.at(0), pointVei = pointCoord->veis.at(0);
  EXPECT_EQ(getVeiComponent(facingVei), 0u);
  EXPECT_EQ(getVeiComponent(pointVei), 0u);
  EXPECT_EQ(std::min(getVeiSlot(facingVei), getVeiSlot(pointVei)), 2u);
  EXPECT_EQ(std::max(getVeiSlot(facingVei), getVeiSlot(pointVei)), 3u);
  EXPECT_EQ(pointCoord->matchWord, 8);
}

// The vertex stage writes two texture coordinates and the fragment stage declares four. The
// missing two are inserted right behind the written ones, so the array stays in consecutive slots
// and whatever followed it has to make room.
TEST_F(VaryingChainTest, TexCoordsReadBeyondThoseWrittenGetSlotsAndMoveLaterInputsUp) {
  ASSERT_EQ(link({{kVaryingPackingVertex, "#version 120\nvarying vec4 v;\nvarying vec4 gl_TexCoord[2];\n"
                            "void main() { gl_TexCoord[0] = vec4(1.0); gl_TexCoord[1] = vec4(2.0); v = vec4(3.0);\n"
                            "  gl_Position = vec4(0.0); }\n"},
                  {kVaryingPackingFragment, "#version 120\nvarying vec4 v;\nvarying vec4 gl_TexCoord[4];\n"
                              "void main() { gl_FragColor = gl_TexCoord[3] + v + vec4(gl_FrontFacing); }\n"}}),
            0)
      << log();
  GlslRegManager &vertex = manager(kVaryingPackingVertex);
  GlslRegManager &fragment = manager(kVaryingPackingFragment);
  const VaryingRecord *written = withUsage(vertex.outputVariables, 3);
  const VaryingRecord *read = withUsage(fragment.inputVariables, 3);
  ASSERT_NE(written, nullptr);
  ASSERT_NE(read, nullptr);
  ASSERT_EQ(written->veis.size(), 2u) << written->variableType.arrayElementCount << " "
                                      << written->variableType.outerElementCount << " "
                                      << read->variableType.arrayElementCount;
  ASSERT_EQ(read->veis.size(), 4u);
  uint32_t last = getVeiSlot(written->veis[1]);
  // The first two cells are the writer's own. With the last written one in slot 2, for example,
  // the added ones are 3 and 4.
  EXPECT_EQ(cells(read->veis), (Cells{cells(written->veis)[0], cells(written->veis)[1], {last + 1, 0}, {last + 2, 0}}));
  // Inputs at or after the inserted slots moved up by two.
  const VaryingRecord *v = named(fragment.inputVariables, "v");
  uint32_t vSlot = getVeiSlot(named(vertex.outputVariables, "v")->veis[0]);
  // Where v lies relative to the texture coordinates is left to the packer, so both outcomes are
  // covered: in the example above a v in slot 3 moves to 5, while one in slot 0 stays.
  EXPECT_EQ(getVeiSlot(v->veis[0]), vSlot > last ? vSlot + 2 : vSlot);
  const VaryingRecord *facing = withUsage(fragment.inputVariables, 15);
  ASSERT_NE(facing, nullptr);
  // The facing input must come after the two inserted slots, so the lowest slot it can have is
  // three past the last written one.
  EXPECT_GE(getVeiSlot(facing->veis[0]), last + 3);
}

TEST_F(VaryingChainTest, AFragmentStageReadingMoreThan16SlotsKeepsTheUnreadLowSlots) {
  std::string vertex = "#version 330\n", fragment = "#version 330\nout vec4 o;\n", writes, reads;
  for (int i = 0; i < 18; ++i) {
    vertex += "out vec4 v" + std::to_string(i) + ";\n";
    writes += " v" + std::to_string(i) + " = vec4(1.0);";
    // The first varying is written by the vertex stage but not declared by the fragment stage.
    // That leaves 17 read, just over 16, and one unread varying to look for.
    if (i == 0)
      continue;
    fragment += "in vec4 v" + std::to_string(i) + ";\n";
    reads += " + v" + std::to_string(i);
  }
  vertex += "void main() {" + writes + " gl_Position = vec4(0.0); }\n";
  fragment += "void main() { o = vec4(0.0)" + reads + "; }\n";
  ASSERT_EQ(link({{kVaryingPackingVertex, vertex}, {kVaryingPackingFragment, fragment}}), 0) << log();
  const VaryingRecord *written = named(manager(kVaryingPackingVertex).outputVariables, "v0");
  ASSERT_NE(written, nullptr);
  // The test rests on v0 lying in one of the first four slots; anywhere else its absence from the
  // inputs would prove nothing.
  ASSERT_LT(getVeiSlot(written->veis.at(0)), 4u);
  const VaryingRecord *kept = named(manager(kVaryingPackingFragment).inputVariables, "v0");
  ASSERT_NE(kept, nullptr);
  // Compares the complete VEIs, so the kept input must be the producer's register in every part
  // and not only in its slot and component.
  EXPECT_EQ(kept->veis, written->veis);
  // The unread position stays out: its slot is not among the low ones.
  EXPECT_EQ(withUsage(manager(kVaryingPackingFragment).inputVariables, 2), nullptr);
}

TEST_F(VaryingChainTest, EveryMismatchedTypeIsLoggedBeforeTheLinkFails) {
  // The first pair meets by location and differs in the basic type, vec4 against ivec4; the second
  // meets by name and differs in width. Matching must go on past the first mismatch, or the second
  // line of the log would be missing.
  EXPECT_EQ(link({{kVaryingPackingVertex, "#version 330\nlayout(location = 1) flat out vec4 p;\nout vec4 q;\n"
                            "void main() { p = vec4(1.0); q = vec4(1.0); gl_Position = vec4(0.0); }\n"},
                  {kVaryingPackingFragment, "#version 330\nlayout(location = 1) flat in ivec4 p;\nin vec3 q;\n"
                              "out vec4 o;\nvoid main() { o = vec4(p) + vec4(q, 1.0); }\n"}}),
            kRegLinkError);
  EXPECT_EQ(log(), "Type mismatch: Type of p different between shaders.\n"
                   "Type mismatch: Type of q different between shaders.\n");
}

TEST_F(VaryingChainTest, TwoInputsAtOneLocationTakeTheSameVeis) {
  ASSERT_EQ(link({{kVaryingPackingVertex, "#version 330\nlayout(location = 1) out vec4 p;\n"
                            "void main() { p = vec4(1.0); gl_Position = vec4(0.0); }\n"},
                  {kVaryingPackingFragment, "#version 330\nlayout(location = 1) in vec4 a;\nout vec4 o;\n"
                              "void main() { o = a; }\n"}}),
            0)
      << log();
  GlslRegManager &fragment = manager(kVaryingPackingFragment);
  // A second input record of the same location and component.
  VaryingRecord twin = *named(fragment.inputVariables, "a");
  twin.name = "b";
  // The copy brings along the registers of the first match. They are removed so that the second
  // match has to assign them.
  twin.veis.clear();
  fragment.inputVariables.push_back(twin);
  // Matching runs a second time on the same manager, so what the first run may have left here must
  // not be taken for a result of the second.
  fragment.unmatchedInputs.clear();
  ASSERT_EQ(fragment.matchInputVaryings(), kRegOk);
  const std::vector<uint32_t> &written = named(manager(kVaryingPackingVertex).outputVariables, "p")->veis;
  EXPECT_EQ(named(fragment.inputVariables, "a")->veis, written);
  EXPECT_EQ(named(fragment.inputVariables, "b")->veis, written);
}

TEST_F(VaryingChainTest, TheVertexStageMustWritePositionBeforeGlsl140) {
  struct Case {
    const char *version;
    int32_t result;
    const char *log;
  };
  // Versions 130 and 140 stand on the two sides of the limit: up to 130 the missing position is an
  // error, from 140 on it is accepted with an empty log.
  const Case cases[] = {{"#version 120\n", kRegLinkError, "Vertex shader does not write to gl_Position.\n"},
                        {"#version 130\n", kRegLinkError, "Vertex shader does not write to gl_Position.\n"},
                        {"#version 140\n", kRegOk, ""}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.version);
    stages.clear();
    for (__GLshaderVaryingList &list : lists)
      list.clear();
    infoLog.reset();
    EXPECT_EQ(link({{kVaryingPackingVertex, std::string(c.version) + "void main() {}\n"},
                    {kVaryingPackingFragment, std::string(c.version) + "void main() { gl_FragColor = vec4(1.0); }\n"}}),
              c.result);
    EXPECT_EQ(log(), c.log);
    destroyMemberRegisterMaps();
  }
}

TEST_F(VaryingChainTest, BackColoursArePublishedUnderTheFrontColours) {
  ASSERT_EQ(link({{kVaryingPackingVertex, "#version 120\nvoid main() { gl_BackColor = vec4(1.0); gl_FrontColor = vec4(0.5);\n"
                            "  gl_BackSecondaryColor = vec4(0.25); gl_Position = vec4(0.0); }\n"},
                  {kVaryingPackingFragment, "#version 120\nvoid main() { gl_FragColor = gl_Color + gl_SecondaryColor; }\n"}}),
            0)
      << log();
  GlslRegManager &vertex = manager(kVaryingPackingVertex);
  // The list holds the colours under usages 5 and 6, the ones the fragment stage reads, while the
  // vertex records keep separate usages: 10 for the front colour, 11 for the back colour and 13
  // for the secondary back colour.
  const __GLshaderVarying *primary = lists[kVaryingPackingVertex].findByUsage(5, nullptr, false);
  const __GLshaderVarying *secondary = lists[kVaryingPackingVertex].findByUsage(6, nullptr, false);
  ASSERT_NE(primary, nullptr);
  ASSERT_NE(secondary, nullptr);
  uint32_t front = withUsage(vertex.outputVariables, 10)->veis[0];
  uint32_t back = withUsage(vertex.outputVariables, 11)->veis[0];
  uint32_t backSecondary = withUsage(vertex.outputVariables, 13)->veis[0];
  // The front register comes first and the back register second. The order matters to the reader
  // of the list, as the entry has no other mark to tell the two apart.
  EXPECT_EQ(primary->registerIds, (std::vector<uint32_t>{front, back}));
  // Without its front colour a back colour stands for both.
  EXPECT_EQ(secondary->registerIds, (std::vector<uint32_t>{backSecondary, backSecondary}));
  // The fragment input takes over both registers, although the shader reads only gl_Color.
  EXPECT_EQ(withUsage(manager(kVaryingPackingFragment).inputVariables, 5)->veis, primary->registerIds);
}

//===----------------------------------------------------------------------===//
// Whole links.
//===----------------------------------------------------------------------===//

class VaryingLinkTest : public LinkFixture {
protected:
  // Gives back what the last link handed out, also when a test ends early.
  ~VaryingLinkTest() override { reset(); }

  // The fixture owns the results of a link: the shaders are released and the program is deleted.
  // The pointers are then cleared, so a second call, from the next link or the destructor, finds
  // nothing to free.
  void reset() {
    for (IntermediateShader *&shader : outputs) {
      // A program need not have every stage, so entries of the array can be null.
      if (shader)
        shader->release();
      shader = nullptr;
    }
    delete program;
    program = nullptr;
  }

  // Returns the answer of the link entry, 1 when linked and 0 when not. A source that does not
  // compile gives 2, so that a case expecting a failed link cannot pass because of an error in its
  // own source.
  uint8_t link(const std::vector<std::pair<uint8_t, std::string>> &sources) {
    // The link below writes into the same members, so the previous results must be freed before
    // they are overwritten.
    reset();
    std::vector<CompileResult *> compiles;
    for (const auto &source : sources) {
      KeptShader *shader = compileKept(source.first, source.second);
      if (!shader)
        return 2;
      compiles.push_back(shader->result);
    }
    return linkProgramGlsl(compiles.data(), uint32_t(compiles.size()), &compilers.context->compiler, LinkBindings(),
                           GeometryProgramParameters(), 0, outputs, &stageCount, &program);
  }

  // There is no program before the first link or when a source did not compile, and a program
  // without messages can have a null text. Both read as an empty log.
  std::string log() const { return program && program->infoLog.getText() ? program->infoLog.getText() : ""; }

  IntermediateShader *outputs[kProgramStageCount] = {};
  uint32_t stageCount = 0;
  ProgramMetadataImpl *program = nullptr;
};

TEST_F(VaryingLinkTest, PackingFailuresFailTheLinkWithTheirMessage) {
  std::string many = "#version 330\n";
  std::string manyRead = "#version 330\nout vec4 o;\n";
  std::string writes, reads;
  // One vec4 more than the 32 slots hold. All are written and read, so none can be dropped as
  // unused.
  for (int i = 0; i < 33; ++i) {
    many += "out vec4 v" + std::to_string(i) + ";\n";
    manyRead += "in vec4 v" + std::to_string(i) + ";\n";
    writes += " v" + std::to_string(i) + " = vec4(1.0);";
    reads += " + v" + std::to_string(i);
  }
  many += "void main() {" + writes + " gl_Position = vec4(0.0); }\n";
  manyRead += "void main() { o = vec4(0.0)" + reads + "; }\n";
  struct Case {
    const char *what;
    std::string vertex, fragment;
    uint8_t linked;
    const char *log;
  };
  // The link entry adds a general resource error after the specific message, where the chained
  // tests see the message alone. The two cases at location 3 differ only in the flat qualifier,
  // which shows that sharing a location is allowed and mixing interpolations in it is not.
  const Case cases[] = {
      {"33 vec4 outputs", many, manyRead, 0, "Not enough space for defined varyings.\nOut of resource error.\n"},
      {"two interpolations at one location",
       "#version 440\nlayout(location = 3, component = 0) out vec2 p;\n"
       "layout(location = 3, component = 2) flat out vec2 q;\n"
       "void main() { p = vec2(1.0); q = vec2(2.0); gl_Position = vec4(0.0); }\n",
       "#version 440\nlayout(location = 3, component = 0) in vec2 p;\n"
       "layout(location = 3, component = 2) flat in vec2 q;\nout vec4 o;\nvoid main() { o = vec4(p, q); }\n",
       0, "Conflicting location/component/type/interpolation specified for two varyings.\nOut of resource error.\n"},
      {"one interpolation at one location",
       "#version 440\nlayout(location = 3, component = 0) out vec2 p;\n"
       "layout(location = 3, component = 2) out vec2 q;\n"
       "void main() { p = vec2(1.0); q = vec2(2.0); gl_Position = vec4(0.0); }\n",
       "#version 440\nlayout(location = 3, component = 0) in vec2 p;\n"
       "layout(location = 3, component = 2) in vec2 q;\nout vec4 o;\nvoid main() { o = vec4(p, q); }\n",
       1, ""},
      {"a GLSL 1.20 vertex stage without position", "#version 120\nvoid main() {}\n",
       "#version 120\nvoid main() { gl_FragColor = vec4(1.0); }\n", 0,
       "Vertex shader does not write to gl_Position.\nOut of resource error.\n"},
      {"a GLSL 1.40 vertex stage without position", "#version 140\nvoid main() {}\n",
       "#version 140\nout vec4 o;\nvoid main() { o = vec4(1.0); }\n", 1, ""},
      {"a fragment input nobody writes", "#version 330\nvoid main() { gl_Position = vec4(0.0); }\n",
       "#version 330\nin vec4 color;\nout vec4 o;\nvoid main() { o = color; }\n", 0,
       "The fragment shader uses varying color, but previous shader does not write to it.\n"
       "Out of resource error.\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(link({{kVaryingPackingVertex, c.vertex}, {kVaryingPackingFragment, c.fragment}}), c.linked) << log();
    EXPECT_EQ(log(), c.log);
  }
}

TEST_F(VaryingLinkTest, TheVertexStagePublishesItsOutputsInItsList) {
  ASSERT_EQ(link({{kVaryingPackingVertex, "#version 330\nout mat3 m;\nout vec4 v;\n"
                            "void main() { m = mat3(1.0); v = vec4(1.0); gl_Position = vec4(0.0); }\n"},
                  {kVaryingPackingFragment, "#version 330\nin mat3 m;\nin vec4 v;\nout vec4 o;\n"
                              "void main() { o = vec4(m[0], 1.0) + v; }\n"}}),
            1)
      << log();
  // The program keeps one output list per stage, indexed by stage code. The pointer is checked
  // first because the next line dereferences it.
  ASSERT_NE(program->mOutVaryingList[kVaryingPackingVertex], nullptr);
  const __GLshaderVaryingList &list = *program->mOutVaryingList[kVaryingPackingVertex];
  const __GLshaderVarying *m = list.findByName("m", nullptr);
  ASSERT_NE(m, nullptr);
  Cells mCells = cells(m->registerIds);
  ASSERT_EQ(mCells.size(), 3u);
  // The columns of a mat3 take three slots in a row. Only the distance is checked, since the
  // starting slot is the packer's choice.
  EXPECT_EQ(mCells[1].first, mCells[0].first + 1);
  EXPECT_EQ(mCells[2].first, mCells[0].first + 2);
  ASSERT_NE(list.findByName("v", nullptr), nullptr);
  // The position is published along with the user varyings and therefore counts among the slots
  // below.
  ASSERT_NE(list.findByUsage(2, nullptr, false), nullptr);
  // Position, three matrix rows and v: five slots.
  EXPECT_EQ(list.nextRegister, 5u);
  EXPECT_EQ(list.nextComponent, 0u);
}

} // namespace
} // namespace qa
