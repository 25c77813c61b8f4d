// System-value inputs and fragment outputs of the allocation pass: the
// families over hand-made records, then whole links through the front end
// whose fragment-output map the program keeps.
#include "tests/core/glsl_fe/link/ProgramLinkFixture.h"
#include "tests/core/glsl_fe/link/RegManagerFixture.h"

#include "core/glsl_fe/base/ObjectInfoLog.h"
#include "core/glsl_fe/program_metadata/FragOutputBindings.h"
#include "core/glsl_fe/program_metadata/ProgramMetadata.h"

#include <GL/glcorearb.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qa {
namespace {

// Stage numbers, which choose the manager and also give the bit position in the stage mask: 1u <<
// 4 is 0x10 for the fragment stage.
constexpr uint8_t kFragmentOutputAllocationVertex = 0;
constexpr uint8_t kFragmentOutputAllocationFragment = 4;

// A null text becomes the empty string, because building a std::string from a null pointer is
// undefined. An empty log can then be compared with "".
std::string textOf(const ObjectInfoLog &log) { return log.getText() ? log.getText() : ""; }

// A stage's manager over its own logs and fragment-output maps.
struct Family {
  // The mask holds just the family's own stage, so no neighbouring stage takes part. The members
  // declared below are already constructed when this body runs, which is why their addresses can
  // be handed over here.
  explicit Family(uint8_t stage) {
    RegManagerSetup setup;
    setup.stageMask = 1u << stage;
    setup.requestedFragmentOutputs = &requested;
    setup.fragmentOutputMap = &map;
    setup.infoLog = &infoLog;
    setup.internalLog = &internalLog;
    manager = test::makeRegManager(stage, setup);
  }

  // The type stays at its default, since the tests tell these inputs apart by name alone. The name
  // is set once the record is in place, as the constructor call takes only a type and a category.
  void addSystemValue(const char *name) {
    manager->systemValueInputs.emplace_back(__GLSLvariableType(), RegisterCategory::SystemValueInput);
    manager->systemValueInputs.back().name = name;
  }

  // Adds a float output of four rows. A location or index of -1 stands for an output declared
  // without that layout qualifier.
  FragmentOutputRecord &addOutput(const char *name, int32_t location = -1, int32_t index = -1) {
    __GLSLvariableType type;
    type.baseTypeCode = BaseTypeCode::Float;
    type.rows = 4;
    // The requested layout goes into the type, while the tests read the allocation's answer from
    // the record's own location and index, so request and result stay apart.
    type.location = location;
    type.index = index;
    manager->fragmentOutputs.emplace_back(type, RegisterCategory::FragmentOutput);
    manager->fragmentOutputs.back().name = name;
    return manager->fragmentOutputs.back();
  }

  // The maps and logs are declared before the manager and so are destroyed after it: the pointers
  // it was given stay valid for its whole life. Keep this order.
  FragOutputBindingMap requested, map;
  ObjectInfoLog infoLog{false, false}, internalLog{false, false};
  std::unique_ptr<GlslRegManager> manager;
};

TEST(SystemValueInputs, TakeTheSlotsAfterTheAttributesUpToSlot36) {
  Family family(kFragmentOutputAllocationVertex);
  const char *names[] = {"gl_VertexID", "gl_InstanceIDEXT", "gl_BaseInstanceARB", "gl_BaseVertexARB",
                         "gl_DrawIDARB"};
  for (const char *name : names)
    family.addSystemValue(name);
  // Each record takes one slot from here on: the five take 32 to 36, and the counter ends at 37,
  // the next free slot.
  uint32_t counter = 32;
  ASSERT_EQ(family.manager->allocateSystemValueInputs(counter), 0);
  EXPECT_EQ(counter, 37u);
  const struct {
    uint8_t code;
    uint32_t slot;
  } expected[] = {{1, 32}, {2, 33}, {3, 34}, {4, 35}, {5, 36}};
  for (size_t i = 0; i < 5; ++i) {
    SCOPED_TRACE(names[i]);
    // The code follows from the name, and suffixed spellings are known too: gl_InstanceIDEXT gets
    // 2 and gl_BaseVertexARB gets 4.
    EXPECT_EQ(family.manager->systemValueInputs[i].inputCode, expected[i].code);
    // The VEI is the slot times 4, which addresses component 0 of the slot: slot 33 gives 132.
    EXPECT_EQ(family.manager->systemValueInputs[i].vei, expected[i].slot * 4);
  }
  EXPECT_EQ(textOf(family.internalLog), "");
}

TEST(SystemValueInputs, ACounterPastSlot36FailsWithTheInternalMessage) {
  struct Case {
    const char *what;
    // The next free slot on entry. The limit matters only when there is a record to place, so 40
    // passes with no records.
    uint32_t counter;
    std::vector<const char *> names;
    int32_t result;
    // A refused record does not advance the counter: 37 stays 37, and from 36 the first record
    // moves it to 37 before the second fails. A name without a code still uses up a slot, taking
    // the counter from 0 to 1.
    uint32_t counterAfter;
  };
  const Case cases[] = {
      {"no records", 40, {}, 0, 40},
      {"the last slot", 36, {"gl_VertexID"}, 0, 37},
      {"one past the last slot", 37, {"gl_VertexID"}, 10, 37},
      {"the second record past it", 36, {"gl_VertexID", "gl_InstanceID"}, 10, 37},
      {"a name without a code", 0, {"gl_Unknown"}, 0, 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // A new family for each case keeps the records and messages of one case out of the next.
    Family family(kFragmentOutputAllocationVertex);
    for (const char *name : c.names)
      family.addSystemValue(name);
    uint32_t counter = c.counter;
    EXPECT_EQ(family.manager->allocateSystemValueInputs(counter), c.result);
    EXPECT_EQ(counter, c.counterAfter);
    EXPECT_EQ(textOf(family.internalLog),
              c.result ? "There were more attributes and inputs than we could support.\n" : "");
    // The failure is reported in the internal log only; the info log stays empty in every case.
    EXPECT_EQ(textOf(family.infoLog), "");
    if (!c.names.empty() && c.result == 0) {
      // The successful cases with names have a single record, so checking the first is enough:
      // code 1 for gl_VertexID and 0 for the unknown name.
      EXPECT_EQ(family.manager->systemValueInputs[0].inputCode, c.names[0] == std::string("gl_Unknown") ? 0 : 1);
    }
  }
}

TEST(FragmentOutputs, BuiltInOutputsAndOtherStagesLeaveTheMapAlone) {
  struct Case {
    const char *what;
    uint8_t stage;
    std::vector<const char *> names;
    // 0 is success, 9 a mix of colour output kinds, and 2 a gl_ name the fragment stage does not
    // know. The vertex case passes the same unknown name and still gives 0, since outputs are
    // judged for the fragment stage only.
    int32_t result;
    const char *log;
  };
  const Case cases[] = {
      {"gl_FragColor alone", kFragmentOutputAllocationFragment, {"gl_FragColor"}, 0, ""},
      {"gl_FragDepth beside gl_FragColor", kFragmentOutputAllocationFragment, {"gl_FragColor", "gl_FragDepth"}, 0, ""},
      {"gl_FragDepth beside gl_FragData", kFragmentOutputAllocationFragment, {"gl_FragDepthEXT", "gl_FragData", "gl_SampleMask"}, 0, ""},
      {"gl_FragColor with gl_FragData", kFragmentOutputAllocationFragment, {"gl_FragColor", "gl_FragData"}, 9,
       "Fragment shader writes to more than 1 type of output gl_FragData, gl_FragColor or user bound frag data.\n"},
      {"a gl_ name without a code", kFragmentOutputAllocationFragment, {"gl_FragColor", "gl_FragFoo"}, 2,
       "Fragment shader output type error.\n"},
      {"not the fragment stage", kFragmentOutputAllocationVertex, {"gl_FragFoo"}, 0, ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Family family(c.stage);
    for (const char *name : c.names)
      family.addOutput(name);
    EXPECT_EQ(family.manager->allocateFragmentOutputs(), c.result);
    EXPECT_EQ(textOf(family.infoLog), c.log);
    // This holds for the failing cases as well: a refusal leaves no entry behind when the outputs
    // are all built in.
    EXPECT_EQ(family.map.getEntryCount(), 0u);
    if (c.result == 0 && c.stage == kFragmentOutputAllocationFragment)
      for (const FragmentOutputRecord &output : family.manager->fragmentOutputs) {
        EXPECT_EQ(output.location, -1) << output.name;
        // With built-in outputs alone the index becomes 0 while the location stays -1. Beside user
        // outputs, gl_FragDepth is expected to keep -1 for both, as the next test has it.
        EXPECT_EQ(output.index, 0) << output.name;
      }
  }
}

TEST(FragmentOutputs, UserOutputsReachTheMapWithTheirLayoutOrBinding) {
  Family family(kFragmentOutputAllocationFragment);
  // The arguments are location, index and name, and a result of 0 means the map accepted the
  // request.
  ASSERT_EQ(family.requested.bindFragDataLocation(3, 0, "bound"), 0);
  ASSERT_EQ(family.requested.bindFragDataLocation(0, 1, "second"), 0);
  // A layout wins over a binding of the same name.
  ASSERT_EQ(family.requested.bindFragDataLocation(6, 0, "explicit"), 0);
  family.addOutput("explicit", 1, 0);
  family.addOutput("bound");
  family.addOutput("second");
  // With neither layout nor request, this one is placed by first fit. At index 0 the locations 1
  // and 3 are taken, and location 0 is held only at index 1 by "second", so "free" gets location 0
  // with index 0.
  family.addOutput("free");
  family.addOutput("gl_FragDepth");
  ASSERT_EQ(family.manager->allocateFragmentOutputs(), 0) << textOf(family.infoLog);
  const struct {
    const char *name;
    int32_t location, index;
  } expected[] = {{"explicit", 1, 0}, {"bound", 3, 0}, {"second", 0, 1}, {"free", 0, 0}, {"gl_FragDepth", -1, -1}};
  for (size_t i = 0; i < 5; ++i) {
    SCOPED_TRACE(expected[i].name);
    const FragmentOutputRecord &output = family.manager->fragmentOutputs[i];
    EXPECT_EQ(output.location, expected[i].location);
    EXPECT_EQ(output.index, expected[i].index);
    EXPECT_EQ(output.word, 0);
    // The map has to agree with the record. gl_FragDepth gets no entry, and the lookup answers -1
    // for a name it does not hold.
    EXPECT_EQ(getFragDataLocationForName(family.map, expected[i].name), expected[i].location);
  }
}

TEST(FragmentOutputs, RefusalsOfTheMapGiveTheirMessages) {
  struct Output {
    const char *name;
    int32_t location, index;
  };
  struct Case {
    const char *what;
    std::vector<Output> outputs;
    // 9 covers clashing outputs and mixed kinds, 5 a lack of room. In the first-fit case l0 to l7
    // hold locations 0 to 7 and "extra" finds none left, so there are eight locations in all.
    int32_t result;
    const char *log;
  };
  const Case cases[] = {
      // Index 1 has location 0 only; the map still records what it was given.
      {"explicit location 1 with index 1", {{"dual", 1, 1}}, 9,
       "Component aliasing or mixed type components in fragment shader output\n"},
      {"two outputs at one location", {{"a", 2, 0}, {"b", 2, 0}}, 9,
       "Component aliasing or mixed type components in fragment shader output\n"},
      {"no location left for first fit",
       {{"l0", 0, -1}, {"l1", 1, -1}, {"l2", 2, -1}, {"l3", 3, -1}, {"l4", 4, -1}, {"l5", 5, -1}, {"l6", 6, -1},
        {"l7", 7, -1}, {"extra", -1, -1}},
       5, "Not enough space for user bound fragment shader's outputs.\n"},
      {"user outputs with gl_FragColor", {{"c", 0, 0}, {"gl_FragColor", -1, -1}}, 9,
       "Fragment shader writes to more than 1 type of output gl_FragData, gl_FragColor or user bound frag data.\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Family family(kFragmentOutputAllocationFragment);
    for (const Output &output : c.outputs)
      family.addOutput(output.name, output.location, output.index);
    EXPECT_EQ(family.manager->allocateFragmentOutputs(), c.result);
    EXPECT_EQ(textOf(family.infoLog), c.log);
  }
  Family family(kFragmentOutputAllocationFragment);
  family.addOutput("dual", 1, 1);
  // The result is not looked at here, since the loop has already checked that this output gives 9.
  // What counts is the state the refusal leaves in the map.
  family.manager->allocateFragmentOutputs();
  // The count is asserted first because entries[0] may be read only if there is an entry.
  ASSERT_EQ(family.map.getEntryCount(), 1u);
  EXPECT_EQ(family.map.entries[0].location, 1);
  EXPECT_EQ(family.map.entries[0].index, 1);
}

//===----------------------------------------------------------------------===//
// Whole links.
//===----------------------------------------------------------------------===//

class FragmentOutputLinkTest : public ProgramLinkFixture {
protected:
  // The defaults let TEST_F create the fixture without arguments; the ES fixture passes its own
  // pair.
  explicit FragmentOutputLinkTest(uint32_t apiVersion = 22, ApiKind kind = ApiKind::CompatibilityDesktop)
      : ProgramLinkFixture(apiVersion, kind) {}

  // Returns 1 for a successful link and 0 for a refused one. The bindings hold only a count and a
  // pointer into fragData, so the vector has to live until the call returns; a caller's temporary
  // does. No bindings means a count of 0.
  uint8_t link(const std::vector<std::pair<uint8_t, std::string>> &sources,
               const std::vector<FragDataBinding> &fragData = {}) {
    LinkBindings bindings;
    bindings.fragDataCount = uint32_t(fragData.size());
    bindings.fragData = fragData.data();
    // The call is qualified because the link declared in this class hides the one of the base
    // class.
    return ProgramLinkFixture::link(sources, bindings);
  }

  int32_t location(const char *name) const {
    // -2 is neither a location nor the -1 of a missing name, so it shows up in a comparison if the
    // query leaves the answer unwritten.
    int32_t answer = -2;
    EXPECT_EQ(program->getFragDataLocation(name, answer), 0u);
    return answer;
  }
  int32_t index(const char *name) const {
    int32_t answer = -2;
    // A missing name is no error: the query still returns 0 and answers -1, as the cases with
    // "absent" and "c[3]" expect.
    EXPECT_EQ(program->getFragDataIndex(name, answer), 0u);
    return answer;
  }
};

// It writes nothing but the position, so the outcome of a link turns on the fragment shader it is
// paired with.
const char kVertexShader330[] = "#version 330\nvoid main() { gl_Position = vec4(0.0); }\n";

TEST_F(FragmentOutputLinkTest, ProgramMapAnswersLocationsAndIndices) {
  struct Expected {
    const char *name;
    int32_t location, index;
  };
  struct Case {
    const char *what;
    const char *fragment;
    // Each binding is a name, a location and an index. It moves only an output without a layout
    // location: "color" goes to 5, while "other" stays at its layout's 2 against a request for 4.
    std::vector<FragDataBinding> bindings;
    // Layout locations are taken before first fit, whatever the declaration order: with "other"
    // fixed at 0, "color" gets 1 although it is declared first. An array takes one location for
    // each element: after "a" at 0, c[3] covers 1 to 3, so "c" and "c[0]" answer 1, "c[2]" answers
    // 3, and "c[3]" is past the end and answers -1.
    std::vector<Expected> expected;
  };
  const Case cases[] = {
      {"first fit beside an explicit location",
       "#version 330\nout vec4 color;\nlayout(location = 2) out vec4 other;\n"
       "void main() { color = vec4(1.0); other = vec4(0.5); }\n",
       {},
       {{"color", 0, 0}, {"other", 2, 0}, {"absent", -1, -1}}},
      {"first fit skips the taken location",
       "#version 330\nout vec4 color;\nlayout(location = 0) out vec4 other;\n"
       "void main() { color = vec4(1.0); other = vec4(0.5); }\n",
       {},
       {{"color", 1, 0}, {"other", 0, 0}}},
      {"a binding moves the output",
       "#version 330\nout vec4 color;\nlayout(location = 2) out vec4 other;\n"
       "void main() { color = vec4(1.0); other = vec4(0.5); }\n",
       {{"color", 5, 0}},
       {{"color", 5, 0}, {"other", 2, 0}}},
      {"the layout wins over a binding",
       "#version 330\nlayout(location = 2) out vec4 other;\nvoid main() { other = vec4(0.5); }\n",
       {{"other", 4, 0}},
       {{"other", 2, 0}}},
      {"dual-source binding",
       "#version 330\nout vec4 first;\nout vec4 second;\n"
       "void main() { first = vec4(1.0); second = vec4(0.5); }\n",
       {{"first", 0, 0}, {"second", 0, 1}},
       {{"first", 0, 0}, {"second", 0, 1}}},
      {"dual-source layout",
       "#version 330\nlayout(location = 0, index = 1) out vec4 second;\nlayout(location = 0) out vec4 first;\n"
       "void main() { first = vec4(1.0); second = vec4(0.5); }\n",
       {},
       {{"first", 0, 0}, {"second", 0, 1}}},
      {"an array and its elements",
       "#version 330\nlayout(location = 0) out vec4 a;\nout vec4 c[3];\n"
       "void main() { a = vec4(0.0); c[0] = vec4(1.0); c[1] = vec4(1.0); c[2] = vec4(1.0); }\n",
       {},
       {{"c", 1, 0}, {"c[0]", 1, 0}, {"c[2]", 3, 0}, {"c[3]", -1, -1}}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // The queries that follow need a linked program, so a failed link ends the test and prints its
    // log.
    ASSERT_EQ(link({{kFragmentOutputAllocationVertex, kVertexShader330}, {kFragmentOutputAllocationFragment, c.fragment}}, c.bindings), 1) << log();
    for (const Expected &e : c.expected) {
      EXPECT_EQ(location(e.name), e.location) << e.name;
      EXPECT_EQ(index(e.name), e.index) << e.name;
    }
  }
}

// Built-in colour outputs are no user outputs: the program's map gets no
// entry for them.
TEST_F(FragmentOutputLinkTest, BuiltInColourOutputsLeaveTheProgramsMapEmpty) {
  const char *vertex120 = "#version 120\nvoid main() { gl_Position = vec4(0.0); }\n";
  // The second shader writes element 1 of gl_FragData and the depth as well; neither an element
  // past the first nor the depth output may add an entry.
  for (const char *fragment : {"#version 120\nvoid main() { gl_FragColor = vec4(1.0); }\n",
                               "#version 120\nvoid main() { gl_FragData[1] = vec4(1.0); gl_FragDepth = 0.5; }\n"}) {
    SCOPED_TRACE(fragment);
    ASSERT_EQ(link({{kFragmentOutputAllocationVertex, vertex120}, {kFragmentOutputAllocationFragment, fragment}}), 1) << log();
    EXPECT_EQ(program->mActualFragDataOutputs.getEntryCount(), 0u);
  }
}

TEST_F(FragmentOutputLinkTest, RefusedOutputsFailTheLinkWithTheirMessage) {
  const char *vertex120 = "#version 120\nvoid main() { gl_Position = vec4(0.0); }\n";
  struct Case {
    const char *what;
    const char *vertex;
    // These are linked together as one fragment stage. In the first case each shader uses a single
    // kind of colour output, so the clash appears only once the two are joined.
    std::vector<std::string> fragments;
    std::vector<FragDataBinding> bindings;
    // An array needs neighbouring locations, all of them even if only b[0] is written. With "a" at
    // 1 of the eight, the free ones are 0 and 2 to 7: seven in number, but the longest run is six,
    // too short for b[7].
    const char *message;
  };
  const Case cases[] = {
      {"gl_FragColor and gl_FragData in two shaders", vertex120,
       {"#version 120\nvoid other();\nvoid main() { gl_FragColor = vec4(1.0); other(); }\n",
        "#version 120\nvoid other() { gl_FragData[0] = vec4(1.0); }\n"},
       {},
       "Fragment shader writes to more than 1 type of output gl_FragData, gl_FragColor or user bound frag data.\n"},
      {"no room for an array", kVertexShader330,
       {"#version 330\nlayout(location = 1) out vec4 a;\nout vec4 b[7];\n"
        "void main() { a = vec4(0.0); b[0] = vec4(1.0); }\n"},
       {},
       "Not enough space for user bound fragment shader's outputs.\n"},
      {"a second source past location 0", kVertexShader330,
       {"#version 330\nlayout(location = 1, index = 1) out vec4 second;\n"
        "void main() { second = vec4(0.5); }\n"},
       {},
       "Component aliasing or mixed type components in fragment shader output\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::pair<uint8_t, std::string>> sources{{kFragmentOutputAllocationVertex, c.vertex}};
    for (const std::string &fragment : c.fragments)
      sources.push_back({kFragmentOutputAllocationFragment, fragment});
    // A link that wrongly succeeds is recorded without stopping, so the log is still checked and
    // the remaining cases still run.
    EXPECT_EQ(link(sources, c.bindings), 0);
    // The message is searched for within the log, which may hold other text around it.
    EXPECT_NE(log().find(c.message), std::string::npos) << log();
  }
}

class EsFragmentOutputLinkTest : public FragmentOutputLinkTest {
protected:
  // Only the version and the API kind change; the link and query helpers are inherited.
  EsFragmentOutputLinkTest() : FragmentOutputLinkTest(16, ApiKind::Es) {}
};

// Outputs without a location are placed by first fit, in declaration order.
TEST_F(EsFragmentOutputLinkTest, TwoOutputsWithoutLocationsArePlacedByFirstFit) {
  ASSERT_EQ(link({{kFragmentOutputAllocationVertex, "#version 300 es\nvoid main() { gl_Position = vec4(0.0); }\n"},
                  {kFragmentOutputAllocationFragment, "#version 300 es\nprecision mediump float;\nout vec4 a;\nout vec4 b;\n"
                              "void main() { a = vec4(1.0); b = vec4(0.5); }\n"}}),
            1)
      << log();
  // "a" is placed first and takes location 0, which leaves 1 as the lowest free location for "b".
  EXPECT_EQ(location("a"), 0);
  EXPECT_EQ(location("b"), 1);
}

} // namespace
} // namespace qa
