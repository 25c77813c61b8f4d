// The fixed-function varying layout: a program without a fragment stage
// hands its built-in outputs to the fixed-function fragment path, and one
// without a vertex-processing stage reads the fixed-function vertex path's,
// each built-in at its fixed slot with its fixed type. And the component
// limit of a multi-rate fragment stage's intermediates.
#include "tests/core/glsl_fe/link/ProgramLinkFixture.h"
#include "tests/core/glsl_fe/link/RegManagerFixture.h"

#include "core/glsl_fe/program_metadata/VaryingList.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qa {
namespace {

using test::floatType;

/// The slots of a list entry's VEIs, at component 0 each.
std::vector<uint32_t> slotsOf(const __GLshaderVarying &entry) {
  std::vector<uint32_t> slots;
  for (uint32_t vei : entry.registerIds) {
    // A nonzero component is reported under the entry's name without stopping the loop, so the
    // slot is still collected and the caller's comparison shows the whole list.
    EXPECT_EQ(getVeiComponent(vei), 0u) << entry.name;
    slots.push_back(getVeiSlot(vei));
  }
  return slots;
}

/// A stage's manager over hand-made varying records.
class FixedFunctionLayout : public ::testing::Test {
protected:
  // The stage mask has bit n set for stage n: 0x1 is a program with stage 0 alone, 0x10 one with
  // stage 4 alone. The manager gets pointers to the fixture's list and logs, so the managers of
  // one test share them, and a test that makes several has to clear what it compares.
  std::unique_ptr<GlslRegManager> manager(uint8_t stage, uint32_t stageMask, bool transformFeedback = false) {
    RegManagerSetup setup;
    setup.stageMask = stageMask;
    setup.outputList = &list;
    setup.infoLog = &infoLog;
    setup.internalLog = &internalLog;
    setup.transformFeedbackOnThisStage = transformFeedback;
    return test::makeRegManager(stage, setup);
  }

  static void add(std::vector<VaryingRecord> &records, const char *name, uint8_t usage, __GLSLvariableType type,
                  RegisterCategory category) {
    records.emplace_back(name, type, category, 0);
    // The usage number, not the name, selects the fixed slot: the table of fragment inputs passes
    // names such as "point size" and still expects a slot.
    records.back().usage = usage;
  }

  __GLshaderVaryingList list;
  ObjectInfoLog infoLog, internalLog;
};

// The mask holds the vertex stage alone, so no fragment stage takes v. Uncaptured, v has no fixed
// slot and the allocation fails with the internal message; captured, the same three records
// succeed.
TEST_F(FixedFunctionLayout, AUserOutputReachesTheFixedPathOnlyThroughTransformFeedback) {
  const char *const kUserAlone = "User varying found in a single shader, should have been caught at define varying.\n";
  for (bool captured : {false, true}) {
    SCOPED_TRACE(captured ? "captured" : "not captured");
    // The uncaptured round runs first and leaves its message in the shared log; without the reset
    // the captured round would not find the log empty.
    list.clear();
    internalLog.reset();
    std::unique_ptr<GlslRegManager> vertex = manager(0, 0x1, captured);
    add(vertex->outputVariables, "gl_Position", 2, floatType(4), RegisterCategory::Output);
    add(vertex->outputVariables, "gl_TexCoord", 3, floatType(4, 2), RegisterCategory::Output);
    add(vertex->outputVariables, "v", 1, floatType(4), RegisterCategory::Output);
    EXPECT_EQ(vertex->allocateVaryings(), captured ? kRegOk : kRegOutOfResources);
    EXPECT_EQ(internalLog.getText(), std::string(captured ? "" : kUserAlone));
    if (!captured)
      continue;
    // Packed around the fixed slots 0, 7 and 8, and published.
    const VaryingRecord &user = vertex->outputVariables[2];
    ASSERT_EQ(user.veis.size(), 1u);
    const uint32_t slot = getVeiSlot(user.veis[0]);
    // Which of the free slots v gets is left open, so the check names just the three it must not
    // share.
    EXPECT_TRUE(slot != 0 && slot != 7 && slot != 8) << slot;
    const __GLshaderVarying *entry = list.findByName("v", nullptr);
    ASSERT_NE(entry, nullptr);
    // The published entry has to carry the very VEIs of the record, or the list and the stage
    // would disagree on where v lies.
    EXPECT_EQ(entry->registerIds, user.veis);
  }
}

TEST_F(FixedFunctionLayout, OutputsWithoutAFixedSlotFailTheStage) {
  struct Case {
    uint8_t usage;
    const char *name;
  };
  // Clip distance, clip vertex, and the usages from 14 on.
  const Case cases[] = {{7, "gl_ClipDistance"}, {8, "gl_ClipVertex"}, {14, "gl_PrimitiveID"}, {0, "none"}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<GlslRegManager> vertex = manager(0, 0x1);
    add(vertex->outputVariables, c.name, c.usage, floatType(4), RegisterCategory::Output);
    // This is the link error, not the out-of-resources code a lone user output gives. Usage 7
    // differs by direction: as an output it ends here without a fixed slot, while as a fragment
    // input it gives kRegOutOfResources and an internal message.
    EXPECT_EQ(vertex->allocateVaryings(), kRegLinkError);
  }
}

TEST_F(FixedFunctionLayout, EachFragmentInputTakesItsFixedSlotAndType) {
  struct Case {
    const char *name;
    uint8_t usage;
    // The array length of the declared type. The entry gets one slot for each element, so
    // gl_TexCoord with 3 takes slots 7, 8 and 9.
    uint32_t elements;
    int32_t result;
    std::vector<uint32_t> slots;
    // The rows of the fixed type; 0 where the allocation fails and no entry is looked at.
    uint32_t rows;
    // The exact text of the internal log: empty on success, and also for the usages that give
    // kRegLinkError.
    const char *internal;
  };
  // Both lines come from one failed allocation. Clip distance logs a single line about its VEI
  // instead.
  const char *const kUnexpected = "Unexpected usage provided to LookupFixedFunctionType.\n"
                                  "Fixed function type not found.\n";
  const Case cases[] = {
      {"gl_FragCoord", 2, 1, kRegOk, {0}, 4, ""},
      {"gl_TexCoord", 3, 3, kRegOk, {7, 8, 9}, 4, ""},
      {"gl_FogFragCoord", 4, 1, kRegOk, {6}, 1, ""},
      {"gl_Color", 5, 1, kRegOk, {2}, 4, ""},
      {"gl_SecondaryColor", 6, 1, kRegOk, {4}, 4, ""},
      {"point size", 9, 1, kRegOk, {1}, 1, ""},
      {"front colour", 10, 1, kRegOk, {2}, 4, ""},
      {"back colour", 11, 1, kRegOk, {3}, 4, ""},
      {"front secondary colour", 12, 1, kRegOk, {4}, 4, ""},
      {"back secondary colour", 13, 1, kRegOk, {5}, 4, ""},
      {"gl_FrontFacing", 15, 1, kRegOk, {21}, 1, ""},
      {"clip distance", 7, 1, kRegOutOfResources, {}, 0, "Fixed function VEI not found.\n"},
      {"gl_PointCoord", 16, 1, kRegOutOfResources, {}, 0, kUnexpected},
      {"usage 25", 25, 1, kRegOutOfResources, {}, 0, kUnexpected},
      {"gl_SampleMaskIn", 26, 1, kRegOutOfResources, {}, 0, kUnexpected},
      {"a user input", 1, 1, kRegOutOfResources, {}, 0,
       "User varying found in a single shader, should have been caught at define varying.\n"},
      {"clip vertex", 8, 1, kRegLinkError, {}, 0, ""},
      {"usage 14", 14, 1, kRegLinkError, {}, 0, ""},
      {"usage 20", 20, 1, kRegLinkError, {}, 0, ""},
      {"usage 27", 27, 1, kRegLinkError, {}, 0, ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    list.clear();
    internalLog.reset();
    std::unique_ptr<GlslRegManager> fragment = manager(4, 0x10);
    // The record is declared with 2 rows, a count that no expected entry has. The 4 or 1 rows
    // found afterwards therefore come from the fixed type and not from the declaration.
    add(fragment->inputVariables, c.name, c.usage, floatType(2, c.elements), RegisterCategory::Input);
    EXPECT_EQ(fragment->allocateVaryings(), c.result);
    EXPECT_EQ(internalLog.getText(), std::string(c.internal));
    if (c.result != kRegOk)
      continue;
    const __GLshaderVarying *entry = list.findByName(c.name, nullptr);
    if (c.usage != 1)
      entry = list.findByUsage(c.usage, nullptr, true);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(slotsOf(*entry), c.slots);
    EXPECT_EQ(entry->type.baseTypeCode, BaseTypeCode::Float);
    EXPECT_EQ(entry->type.rows, c.rows);
    // The allocation also writes the VEIs back to the stage's record, so the record and the
    // published entry name the same registers.
    EXPECT_EQ(fragment->inputVariables[0].veis, entry->registerIds);
    // Only a stage reading gl_FragCoord goes without the automatic
    // position entry.
    EXPECT_EQ(list.findByName("Automatic Varying Inserted: position", nullptr) != nullptr, c.usage != 2);
  }
}

TEST_F(FixedFunctionLayout, FragmentIntermediatesHoldAtMost32Components) {
  struct Case {
    const char *what;
    // A vec4 counts 4 components and a float 1: 8 x 4 = 32 passes, 8 x 4 + 1 = 33 fails, and 7 x 4
    // + 4 = 32 passes again. The last case has eleven variables against nine in the failing one,
    // so the limit is on the sum of components, not on the number of variables.
    uint32_t vec4s;
    uint32_t floats;
    int32_t result;
  };
  const Case cases[] = {{"8 vec4", 8, 0, kRegOk}, {"8 vec4 and a float", 8, 1, kRegLinkError},
                        {"7 vec4 and 4 floats", 7, 4, kRegOk}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // The second case leaves its message in this log, and the third expects it empty.
    infoLog.reset();
    // Mask 0x11 is stages 0 and 4 together. The check is called directly, so the test needs no
    // varying records.
    std::unique_ptr<GlslRegManager> fragment = manager(4, 0x11);
    for (uint32_t i = 0; i < c.vec4s; ++i)
      fragment->fragmentIntermediates.emplace_back(floatType(4), RegisterCategory::FragmentIntermediate);
    for (uint32_t i = 0; i < c.floats; ++i)
      fragment->fragmentIntermediates.emplace_back(floatType(1), RegisterCategory::FragmentIntermediate);
    EXPECT_EQ(fragment->checkFragmentIntermediates(), c.result);
    EXPECT_EQ(infoLog.getText(), std::string(c.result == kRegOk ? ""
                                                                 : "Max number of components of fragment intermediate "
                                                                   "variables that can be used by a multi-rate "
                                                                   "fragment shader exceeded.\n"));
  }
}

/// Whole links over the front end's compiles.
class FixedFunctionLink : public ProgramLinkFixture {};

TEST_F(FixedFunctionLink, AVertexOnlyProgramsBuiltinsTakeTheirFixedSlots) {
  ASSERT_EQ(link({{kVertex, "#version 120\nvarying vec4 gl_TexCoord[2];\n"
                            "void main() { gl_Position = vec4(0.0); gl_PointSize = 1.0; gl_FrontColor = vec4(1.0);\n"
                            "  gl_TexCoord[0] = vec4(1.0); gl_TexCoord[1] = vec4(2.0); }\n"}}),
            1)
      << log();
  // The reference taken next needs the list to exist, so a missing one ends the test here.
  ASSERT_NE(program->mOutVaryingList[kVertex], nullptr);
  const __GLshaderVaryingList &list = *program->mOutVaryingList[kVertex];
  struct Row {
    uint8_t usage;
    std::vector<uint32_t> slots;
    uint32_t rows;
  };
  // Usage 10 is gl_FrontColor. Its slot 2 is also the one the fragment input table gives gl_Color,
  // usage 5, so writer and reader meet there. The two elements of gl_TexCoord take slots 7 and 8.
  for (const Row &row : {Row{2, {0}, 4}, Row{9, {1}, 1}, Row{10, {2}, 4}, Row{3, {7, 8}, 4}}) {
    SCOPED_TRACE(int(row.usage));
    const __GLshaderVarying *entry = list.findByUsage(row.usage, nullptr, true);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(slotsOf(*entry), row.slots);
    EXPECT_EQ(entry->type.rows, row.rows);
  }
}

TEST_F(FixedFunctionLink, AFragmentOnlyProgramReadsThePositionEntryAndTheFacingFlag) {
  ASSERT_EQ(link({{kFragment, "#version 120\n"
                              "void main() { gl_FragColor = gl_FrontFacing ? vec4(1.0) : vec4(0.0); }\n"}}),
            1)
      << log();
  // For a fragment-only program, the list kept under the fragment stage describes what that stage
  // reads, although the member is named for outputs.
  ASSERT_NE(program->mOutVaryingList[kFragment], nullptr);
  const __GLshaderVaryingList &list = *program->mOutVaryingList[kFragment];
  // The shader does not read gl_FragCoord, so the position is present only as the automatic entry
  // and is looked up by that entry's name.
  const __GLshaderVarying *position = list.findByName("Automatic Varying Inserted: position", nullptr);
  ASSERT_NE(position, nullptr);
  EXPECT_EQ(position->usage, 2);
  EXPECT_EQ(slotsOf(*position), std::vector<uint32_t>{0});
  EXPECT_EQ(position->type.rows, 4u);
  const __GLshaderVarying *facing = list.findByUsage(15, nullptr, true);
  ASSERT_NE(facing, nullptr);
  EXPECT_EQ(slotsOf(*facing), std::vector<uint32_t>{21});
  // gl_FrontFacing is a bool in GLSL, but its fixed type is a single float.
  EXPECT_EQ(facing->type.baseTypeCode, BaseTypeCode::Float);
  EXPECT_EQ(facing->type.rows, 1u);
}

} // namespace
} // namespace qa
