// The register managers: the factory by stage, what a manager takes from its
// shader set, the transform-feedback rule, the shared opaque type table, the
// default operands, containers that grow while holding heap lists, the
// hand-over of a stage's layout values to its code generator, and the
// uniform initializer values entered in the program's uniform store.
#include "core/glsl/UniformStore.h"
#include "core/glsl_fe/base/PoolContainers.h"
#include "core/glsl_fe/link/inc/p_glsl_regmanager.h"
#include "core/glsl_fe/link/inc/p_glsl_shader_set_object.h"
#include "core/glsl_fe/program_metadata/FragOutputBindings.h"
#include "core/glsl_fe/program_metadata/ShaderMetadata.h"
#include "core/glsl_fe/types/Symbol.h"
#include "tests/core/glsl_fe/PoolTestFixture.h"

#include <GL/glcorearb.h>
#include <gtest/gtest.h>

#include <cstdlib>

#include <cstring>
#include <memory>
#include <set>
#include <string>

namespace qa {
namespace {

// A shader set over one stage's metadata and lists.
struct ShaderSetFixture {
  // Points the set at this object's own members, so a fixture must stay where it was built: a
  // copy's set would still point into the original. Managers made from the set keep these
  // addresses, so the fixture also has to outlive them, which the tests get by declaring it before
  // the manager.
  ShaderSetFixture(uint8_t stage, uint32_t stageMask) {
    // Code 12 is one of the codes that turn esStage on, so a manager from an unchanged fixture is
    // an ES one.
    metadata.versionCode = 12;
    metadata.inputVaryingList = &inputs;
    metadata.varyingList = &outputs;
    metadata.patchInputList = &patchInputs;
    metadata.patchOutputList = &patchOutputs;
    set.stage = stage;
    set.stageMask = stageMask;
    set.metadata = &metadata;
    set.attributeBindings = &attributeBindings;
    set.fragDataBindings = &fragDataBindings;
    set.actualFragDataOutputs = &fragmentOutputs;
    // An int's address stands in for a log and is good for comparing pointers only. A test on this
    // fixture that makes a manager write to its log needs a real ObjectInfoLog here first.
    set.infoLog = reinterpret_cast<ObjectInfoLog *>(&infoLogMarker);
    set.internalLog = reinterpret_cast<ObjectInfoLog *>(&internalLogMarker);
    // First and last get different values, so a manager that mixed the two up would fail the
    // comparison.
    set.firstStage = 1;
    set.lastStage = 0;
    set.separable = 1;
    set.previousStageOutputs = &previousOutputs;
    set.ownInputs = &ownInputs;
  }

  ShaderMetadataImpl metadata;
  __GLshaderVaryingList inputs, outputs, patchInputs, patchOutputs;
  LocationBindingMap attributeBindings;
  FragOutputBindingMap fragDataBindings, fragmentOutputs;
  std::vector<const Symbol *> previousOutputs, ownInputs;
  // Two separate ints, so the addresses differ and exchanged logs are noticed.
  int infoLogMarker = 0, internalLogMarker = 0;
  // Declared last and so destroyed first, while the lists and maps it points at still exist.
  ShaderSetObject set;
};

// Stage codes 0 to 5 each give a manager and other codes give null. The fixture offers both patch
// lists to every stage, so a null list in a manager shows that its stage leaves it out: only code
// 1 keeps the outputs and only code 2 the inputs.
TEST(CreateRegManager, OneClassPerStageCode) {
  struct Case {
    uint8_t stage;
    bool created;
    bool patchInput, patchOutput;
  } cases[] = {
      {0, true, false, false}, {1, true, false, true}, {2, true, true, false}, {3, true, false, false},
      {4, true, false, false}, {5, true, false, false}, {6, false, false, false}, {255, false, false, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(int(c.stage));
    ShaderSetFixture fixture(c.stage, 0x11);
    // The factory returns a raw pointer that the caller owns, hence the unique_ptr.
    std::unique_ptr<GlslRegManager> manager(fixture.set.createRegManager(nullptr));
    // Ends the whole test on a mismatch, so the null check after it only skips the codes that are
    // expected to give no manager.
    ASSERT_EQ(manager != nullptr, c.created);
    if (!manager)
      continue;
    EXPECT_EQ(manager->getStage(), c.stage);
    EXPECT_EQ(manager->versionCode, 12);
    EXPECT_EQ(manager->esStage, 1);
    EXPECT_EQ(manager->stageMask, 0x11u);
    EXPECT_EQ(manager->inputVaryingList, &fixture.inputs);
    EXPECT_EQ(manager->ownVaryingList, &fixture.outputs);
    EXPECT_EQ(manager->patchInputList, c.patchInput ? &fixture.patchInputs : nullptr);
    EXPECT_EQ(manager->patchOutputList, c.patchOutput ? &fixture.patchOutputs : nullptr);
    EXPECT_EQ(manager->attributeBindings, &fixture.attributeBindings);
    // The address of a member inside the metadata, not of a copy: the manager works on the
    // metadata itself.
    EXPECT_EQ(manager->attributeLocations, &fixture.metadata.attributeLocations);
    EXPECT_EQ(manager->requestedFragmentOutputs, &fixture.fragDataBindings);
    EXPECT_EQ(manager->fragmentOutputMap, &fixture.fragmentOutputs);
    EXPECT_EQ(manager->previousStageSymbols, &fixture.previousOutputs);
    EXPECT_EQ(manager->stageSymbols, &fixture.ownInputs);
    EXPECT_EQ(manager->infoLog, fixture.set.infoLog);
    EXPECT_EQ(manager->internalLog, fixture.set.internalLog);
    EXPECT_EQ(manager->firstSeparableStage, 1);
    EXPECT_EQ(manager->lastSeparableStage, 0);
    EXPECT_EQ(manager->separable, 1);
    // The fixture gives no value for this field or the four after it, so these are the values a
    // manager starts with.
    EXPECT_EQ(manager->nextOpaqueId, 0x70000000u);
    EXPECT_EQ(manager->maxAttributeSlots, 0u);
    EXPECT_EQ(manager->fixedFunctionVertexCode, 91);
    EXPECT_EQ(manager->traverserFlag, 0);
    EXPECT_EQ(manager->driverUniformsAdded, 0);
  }
}

// The ES codes lie between 11 and 14. The table tests both ends and their neighbours 10 and 15,
// and also zero and a negative code, which count as desktop.
TEST(CreateRegManager, EsStageFollowsTheVersionCode) {
  struct Case {
    int32_t versionCode;
    uint8_t es;
  } cases[] = {{0, 0}, {10, 0}, {11, 1}, {12, 1}, {14, 1}, {15, 0}, {-1, 0}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.versionCode);
    ShaderSetFixture fixture(4, 0x10);
    // Has to come before createRegManager, which builds the manager from this metadata.
    fixture.metadata.versionCode = c.versionCode;
    std::unique_ptr<GlslRegManager> manager(fixture.set.createRegManager(nullptr));
    ASSERT_NE(manager, nullptr);
    EXPECT_EQ(manager->esStage, c.es);
  }
}

// A stage captures when the varying count is above zero and it is the last of stages 0 to 3 in the
// mask. For mask 0x0F, evaluation (2) gives way to geometry (3); for 0x11 the fragment bit is
// ignored and vertex captures. Fragment and compute stages do not capture at all.
TEST(CreateRegManager, TransformFeedbackOnlyOnTheLastVertexProcessingStage) {
  struct Case {
    const char *what;
    uint8_t stage;
    // Bit n stands for stage code n: 0x19 has bits 0, 3 and 4, which is vertex, geometry and
    // fragment.
    uint32_t mask;
    uint32_t varyings;
    uint8_t on;
  } cases[] = {
      {"vertex alone", 0, 0x01, 2, 1},
      {"vertex + fragment", 0, 0x11, 2, 1},
      {"vertex + fragment, no varyings", 0, 0x11, 0, 0},
      {"vertex of vertex + geometry", 0, 0x09, 2, 0},
      {"geometry of vertex + geometry", 3, 0x09, 2, 1},
      {"geometry of vertex + geometry + fragment", 3, 0x19, 2, 1},
      {"geometry of vertex + geometry, no varyings", 3, 0x09, 0, 0},
      {"vertex of vertex + tessellation", 0, 0x07, 2, 0},
      {"control of vertex + tessellation", 1, 0x07, 2, 0},
      {"evaluation of vertex + tessellation", 2, 0x07, 2, 1},
      {"evaluation of vertex + tessellation + geometry", 2, 0x0F, 2, 0},
      {"geometry of vertex + tessellation + geometry", 3, 0x0F, 2, 1},
      {"vertex of vertex + control only", 0, 0x03, 2, 0},
      {"fragment", 4, 0x11, 2, 0},
      {"compute", 5, 0x20, 2, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    ShaderSetFixture fixture(c.stage, c.mask);
    XfbVaryingList varyings;
    // Only the count is filled in, so the decision must not depend on the varyings' names.
    varyings.varyingCount = c.varyings;
    fixture.set.xfbVaryings = &varyings;
    std::unique_ptr<GlslRegManager> manager(fixture.set.createRegManager(nullptr));
    ASSERT_NE(manager, nullptr);
    EXPECT_EQ(manager->transformFeedbackOnThisStage, c.on);
  }
  // The same stage and mask capture in the first case of the table, so here the absent list alone
  // turns it off.
  ShaderSetFixture withoutList(0, 0x01);
  std::unique_ptr<GlslRegManager> manager(withoutList.set.createRegManager(nullptr));
  EXPECT_EQ(manager->transformFeedbackOnThisStage, 0);
}

// Creating a second manager must neither move the table nor change an entry. The entries are then
// checked against the GL headers' enums, with 0 for a code that names no opaque type.
TEST(OpaqueGlTypeTable, SharedByManagersAndMatchingTheEnums) {
  ShaderSetFixture first(0, 1), second(4, 0x10);
  std::unique_ptr<GlslRegManager> a(first.set.createRegManager(nullptr));
  const uint32_t *table = getOpaqueGlTypeTable();
  // Copies the entries, since comparing the table with itself through the pointer would not notice
  // a change.
  std::vector<uint32_t> afterFirst(table, table + kOpaqueGlTypeTableSize);
  std::unique_ptr<GlslRegManager> b(second.set.createRegManager(nullptr));
  EXPECT_EQ(getOpaqueGlTypeTable(), table);
  EXPECT_EQ(std::vector<uint32_t>(table, table + kOpaqueGlTypeTableSize), afterFirst);

  // Row 0 of the table belongs to code 5124, so code 5137 is read from row 13.
  struct Case {
    int32_t code;
    uint32_t glType;
  } cases[] = {
      {5136, GL_SAMPLER_1D},
      {5137, GL_SAMPLER_2D},
      {5138, GL_SAMPLER_3D},
      {5139, GL_SAMPLER_CUBE},
      {5140, GL_SAMPLER_1D_SHADOW},
      {5141, GL_SAMPLER_2D_SHADOW},
      {5142, GL_SAMPLER_CUBE_SHADOW},
      {5143, GL_SAMPLER_1D_ARRAY},
      {5144, GL_SAMPLER_2D_ARRAY},
      {5145, GL_SAMPLER_CUBE_MAP_ARRAY},
      {5146, GL_SAMPLER_1D_ARRAY_SHADOW},
      {5147, GL_SAMPLER_2D_ARRAY_SHADOW},
      {5148, GL_SAMPLER_CUBE_MAP_ARRAY_SHADOW},
      {5149, GL_SAMPLER_2D_MULTISAMPLE},
      {5150, GL_SAMPLER_2D_MULTISAMPLE_ARRAY},
      {5151, GL_SAMPLER_2D_RECT},
      {5152, GL_SAMPLER_2D_RECT_SHADOW},
      {5155, GL_INT_SAMPLER_1D},
      {5156, GL_INT_SAMPLER_2D},
      {5157, GL_INT_SAMPLER_3D},
      {5158, GL_INT_SAMPLER_CUBE},
      {5159, GL_INT_SAMPLER_1D_ARRAY},
      {5160, GL_INT_SAMPLER_2D_ARRAY},
      {5161, GL_INT_SAMPLER_CUBE_MAP_ARRAY},
      {5162, GL_INT_SAMPLER_2D_MULTISAMPLE},
      {5163, GL_INT_SAMPLER_2D_MULTISAMPLE_ARRAY},
      {5164, GL_INT_SAMPLER_2D_RECT},
      {5167, GL_UNSIGNED_INT_SAMPLER_1D},
      {5168, GL_UNSIGNED_INT_SAMPLER_2D},
      {5169, GL_UNSIGNED_INT_SAMPLER_3D},
      {5170, GL_UNSIGNED_INT_SAMPLER_CUBE},
      {5171, GL_UNSIGNED_INT_SAMPLER_1D_ARRAY},
      {5172, GL_UNSIGNED_INT_SAMPLER_2D_ARRAY},
      {5173, GL_UNSIGNED_INT_SAMPLER_CUBE_MAP_ARRAY},
      {5174, GL_UNSIGNED_INT_SAMPLER_2D_MULTISAMPLE},
      {5175, GL_UNSIGNED_INT_SAMPLER_2D_MULTISAMPLE_ARRAY},
      {5176, GL_UNSIGNED_INT_SAMPLER_2D_RECT},
      {5178, GL_SAMPLER_BUFFER},
      {5179, GL_INT_SAMPLER_BUFFER},
      {5180, GL_UNSIGNED_INT_SAMPLER_BUFFER},
      {5217, GL_UNSIGNED_INT_ATOMIC_COUNTER},
      // Codes without an entry.
      {5124, 0},
      {5134, 0},
      {5135, 0},
      {5153, 0},
      {5154, 0},
      {5165, 0},
      {5166, 0},
      {5177, 0},
      {5183, 0},
      {5218, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.code);
    EXPECT_EQ(lookupOpaqueGlType(c.code), c.glType);
  }

  // Images: float, int and unsigned images of each dimension, in groups.
  const uint32_t images[11][3] = {
      {GL_IMAGE_1D, GL_INT_IMAGE_1D, GL_UNSIGNED_INT_IMAGE_1D},
      {GL_IMAGE_2D, GL_INT_IMAGE_2D, GL_UNSIGNED_INT_IMAGE_2D},
      {GL_IMAGE_3D, GL_INT_IMAGE_3D, GL_UNSIGNED_INT_IMAGE_3D},
      {GL_IMAGE_2D_RECT, GL_INT_IMAGE_2D_RECT, GL_UNSIGNED_INT_IMAGE_2D_RECT},
      {GL_IMAGE_CUBE, GL_INT_IMAGE_CUBE, GL_UNSIGNED_INT_IMAGE_CUBE},
      {GL_IMAGE_BUFFER, GL_INT_IMAGE_BUFFER, GL_UNSIGNED_INT_IMAGE_BUFFER},
      {GL_IMAGE_1D_ARRAY, GL_INT_IMAGE_1D_ARRAY, GL_UNSIGNED_INT_IMAGE_1D_ARRAY},
      {GL_IMAGE_2D_ARRAY, GL_INT_IMAGE_2D_ARRAY, GL_UNSIGNED_INT_IMAGE_2D_ARRAY},
      {GL_IMAGE_CUBE_MAP_ARRAY, GL_INT_IMAGE_CUBE_MAP_ARRAY, GL_UNSIGNED_INT_IMAGE_CUBE_MAP_ARRAY},
      {GL_IMAGE_2D_MULTISAMPLE, GL_INT_IMAGE_2D_MULTISAMPLE, GL_UNSIGNED_INT_IMAGE_2D_MULTISAMPLE},
      {GL_IMAGE_2D_MULTISAMPLE_ARRAY, GL_INT_IMAGE_2D_MULTISAMPLE_ARRAY, GL_UNSIGNED_INT_IMAGE_2D_MULTISAMPLE_ARRAY},
  };
  // Each dimension takes three codes in a row, float, int and unsigned. Row k = 4 with j = 1 is
  // code 5184 + 12 + 1 = 5197, GL_INT_IMAGE_CUBE. The last image code is 5216, right before the
  // atomic counter at 5217.
  for (int k = 0; k < 11; ++k)
    for (int j = 0; j < 3; ++j) {
      SCOPED_TRACE(5184 + 3 * k + j);
      EXPECT_EQ(lookupOpaqueGlType(5184 + 3 * k + j), images[k][j]);
    }

  // No two codes share an enum, and getGlType reads the same table.
  std::set<uint32_t> seen;
  for (uint32_t row = 0; row < kOpaqueGlTypeTableSize; ++row) {
    // The gaps all hold 0 and would otherwise count as repeats of each other.
    if (table[row] == 0)
      continue;
    // insert gives false in second when the enum was already there, which means two codes map to
    // one GL type.
    EXPECT_TRUE(seen.insert(table[row]).second) << "code " << 5124 + row << " repeats an enum";
    __GLSLvariableType type;
    // Only the base type code is set; the rest of the type keeps its defaults, so the result comes
    // from the code alone.
    type.baseTypeCode = int16_t(5124 + row);
    EXPECT_EQ(__GLSLvariableType::getGlType(type), table[row]);
  }
}

// Every operand is first given values that differ from the defaults. Without that the test would
// pass on untouched operands even if reset did nothing.
TEST(IrOperandDefaults, ResetRestoresTheEighteenOperands) {
  IrOperandDefaults &defaults = getIrOperandDefaults();
  for (IrOperand &operand : defaults.operands) {
    operand.name = "x";
    operand.firstIndex = 3;
    operand.secondIndex = 4;
    operand.componentEnabled[2] = 0;
    operand.componentCount = 1;
    // The default is the identity swizzle, where entry i selects component i, so 3 in entry 0 is a
    // visible change.
    operand.swizzle[0] = 3;
  }
  defaults.reset();
  for (const IrOperand &operand : defaults.operands) {
    EXPECT_TRUE(operand.name.empty());
    EXPECT_EQ(operand.firstIndex, -1);
    EXPECT_EQ(operand.secondIndex, -1);
    for (int i = 0; i < 4; ++i) {
      EXPECT_EQ(operand.componentEnabled[i], 1);
      EXPECT_EQ(operand.swizzle[i], i);
    }
    EXPECT_EQ(operand.componentCount, 4u);
  }
}

// Containers grow past their reserve by copying or moving records that own
// heap dimension lists; ASan reports any list lost or freed twice.
TEST(GlslRegManager, GrowingContainersKeepTheirHeapLists) {
  ShaderSetFixture fixture(0, 1);
  std::unique_ptr<GlslRegManager> manager(fixture.set.createRegManager(nullptr));
  ASSERT_NE(manager, nullptr);
  constexpr uint32_t kRecords = 60;
  for (uint32_t i = 0; i < kRecords; ++i) {
    __GLSLvariableType type;
    // The first dimension differs from record to record, so a list that ended up with the wrong
    // record is noticed as well as a lost one.
    type.ownDimensions = makeDimensionList({i + 1, 2, 3, 4, 5});
    // Values from 40000 up do not fit a signed 16-bit integer, so narrowing on the way would show
    // up as a negative number.
    type.outerDimensions = makeDimensionList({40000 + i});
    GlslVariable uniform;
    uniform.variableType = type;
    uniform.name = "u" + std::to_string(i);
    uniform.locations = {i};
    // The container takes a copy, and the local uniform with its own lists is destroyed at the end
    // of the pass. The stored record therefore needs lists that survive it.
    manager->uniforms.push_back(uniform);
    manager->inputVariables.emplace_back("v", type, RegisterCategory::Input, 0);
    manager->temporaries.emplace_back(type, RegisterCategory::Temporary);
    manager->attributes.emplace_back(type, RegisterCategory::Attribute);
  }
  // Reads back only after the last insertion, because growth can move the records and would leave
  // earlier pointers to them dangling.
  for (uint32_t i = 0; i < kRecords; ++i) {
    SCOPED_TRACE(i);
    for (const RegisterRecord *record : {static_cast<const RegisterRecord *>(&manager->uniforms[i]),
                                         static_cast<const RegisterRecord *>(&manager->inputVariables[i]),
                                         static_cast<const RegisterRecord *>(&manager->temporaries[i]),
                                         static_cast<const RegisterRecord *>(&manager->attributes[i])}) {
      EXPECT_EQ(getDimension(record->variableType.ownDimensions, 0), int32_t(i + 1));
      EXPECT_EQ(getDimension(record->variableType.outerDimensions, 0), int32_t(40000 + i));
    }
    EXPECT_EQ(manager->uniforms[i].name, "u" + std::to_string(i));
  }
}

// The expected room is the product of the counts, as in 3 elements of 4 columns giving 12, or 6
// outer elements of 2 columns giving 12. An outer count of 0 still needs room for one. The case
// with 2 elements and 9 outer elements asks for no more than 2.
TEST(VaryingRecord, ReservesOneVeiPerColumnOfEveryElement) {
  struct Case {
    uint32_t elements, outer, columns;
    size_t capacity;
  } cases[] = {{1, 1, 1, 1}, {4, 1, 1, 4}, {3, 1, 4, 12}, {1, 5, 1, 5}, {1, 6, 2, 12}, {2, 9, 1, 2}, {1, 0, 1, 1}};
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.elements << " " << c.outer << " " << c.columns);
    __GLSLvariableType type;
    type.arrayElementCount = c.elements;
    type.outerElementCount = c.outer;
    type.columns = c.columns;
    VaryingRecord record("v", type, RegisterCategory::Output, 2);
    // A lower bound, since a vector may reserve more than it was asked for.
    EXPECT_GE(record.veis.capacity(), c.capacity);
    // The room is reserved but not filled: a new record has no slots until they are assigned.
    EXPECT_TRUE(record.veis.empty());
    EXPECT_EQ(record.matchWord, -1);
    EXPECT_EQ(record.veiAssigned, 0);
    EXPECT_EQ(record.word, 0u);
    EXPECT_EQ(record.stream, 2u);
    EXPECT_EQ(record.category, uint8_t(RegisterCategory::Output));
  }
}

// The component takes bits 0 and 1, the slot bits 2 to 23 and the block the bits from 24 up. Slot
// 5 with component 2 is 5 * 4 + 2 = 22. The largest slot, 0x3FFFFF, with component 1 gives
// 0xFFFFFD and does not spill into the block.
TEST(Vei, FieldsPackIntoOneWord) {
  struct Case {
    uint32_t component, slot, block, word;
  } cases[] = {{0, 0, 0, 0}, {3, 0, 0, 3}, {0, 1, 0, 4}, {2, 5, 0, 22}, {1, 0x3FFFFF, 0, 0xFFFFFD}, {0, 0, 7, 0x07000000}};
  for (const Case &c : cases) {
    EXPECT_EQ(makeVei(c.component, c.slot, c.block), c.word);
    EXPECT_EQ(getVeiComponent(c.word), c.component);
    EXPECT_EQ(getVeiSlot(c.word), c.slot);
    EXPECT_EQ(getVeiBlock(c.word), c.block);
  }
}

// Records the layout calls it receives, one line each.
class RecordingGenerator : public CodeGeneratorLayout {
public:
  void setGeometryLayout(const GeometryLayoutValues &layout) override {
    calls += "geometry " + std::to_string(layout.inputPrimitive) + " " + std::to_string(layout.outputPrimitive) + " " +
             std::to_string(layout.verticesOut) + " " + std::to_string(layout.invocations) + ";";
  }
  // The second value comes first in the parameter list. Both are uint8_t, so the compiler accepts
  // them in either order and only the recorded text tells them apart.
  void setFragmentLayout(uint8_t second, uint8_t first) override {
    calls += "fragment " + std::to_string(second) + " " + std::to_string(first) + ";";
  }
  // The defaults and the metadata are compared by address and never read, which is why a marker
  // can stand for the defaults.
  void setTessControlLayout(const DefaultStateRecord *defaults, const TessControlPair &pair,
                            const ShaderMetadataImpl &metadata) override {
    calls += "control " + std::to_string(pair.inputPatchSize) + " " + std::to_string(pair.outputVertexCount) +
             (defaults == expectedDefaults ? " defaults" : " other") + (&metadata == expectedMetadata ? " metadata" : "") +
             ";";
  }
  void setTessLayout(const DefaultStateRecord *defaults, const TessControlPair &pair,
                     const TessEvalLayoutValues &layout) override {
    calls += "tess " + std::to_string(pair.inputPatchSize) + " " + std::to_string(pair.outputVertexCount) + " " +
             std::to_string(layout.primitiveMode) + " " + std::to_string(layout.spacing) + " " +
             std::to_string(layout.vertexOrder) + " " + std::to_string(layout.pointMode) +
             (defaults == expectedDefaults ? " defaults" : " other") + ";";
  }
  void setComputeLayout(int32_t x, int32_t y, int32_t z, bool declaresNumWorkGroups) override {
    calls += "compute " + std::to_string(x) + " " + std::to_string(y) + " " + std::to_string(z) +
             (declaresNumWorkGroups ? " numWorkGroups" : "") + ";";
  }

  // Calls are appended, so comparing the whole text checks their number and order as well as their
  // values.
  std::string calls;
  const DefaultStateRecord *expectedDefaults = nullptr;
  const ShaderMetadataImpl *expectedMetadata = nullptr;
};

class ApplyStageLayout : public PoolTest {};

// Every stage's values are filled in for each case, so a stage that handed over another's would be
// seen. The control stage makes two calls, control before tess; the vertex stage makes none but
// still passes on the generator byte.
TEST_F(ApplyStageLayout, EachStageHandsOverItsOwnValues) {
  // The metadata holds pointers to these symbols, so they are declared outside the loop and
  // outlive each fixture.
  VariableSymbol numWorkGroups;
  numWorkGroups.name = PoolString::create("gl_NumWorkGroups");
  // In the symbol list in every case. A lookup that compared only the beginning of the name would
  // take it for gl_NumWorkGroups and fail the compute case that does not declare it.
  VariableSymbol prefixOnly;
  prefixOnly.name = PoolString::create("gl_NumWorkGroupsX");
  struct Case {
    uint8_t stage;
    bool declareNumWorkGroups;
    const char *calls;
  } cases[] = {
      {0, false, ""},
      {1, false, "control 3 4 defaults metadata;tess 3 4 7 8 9 1 defaults;"},
      {2, false, "tess 3 4 7 8 9 1 defaults;"},
      {3, false, "geometry 4 5 6 2;"},
      {4, false, "fragment 2 1;"},
      {5, false, "compute 8 4 2;"},
      {5, true, "compute 8 4 2 numWorkGroups;"},
  };
  int defaultsMarker = 0;
  const auto *defaults = reinterpret_cast<const DefaultStateRecord *>(&defaultsMarker);
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << int(c.stage) << (c.declareNumWorkGroups ? " with gl_NumWorkGroups" : ""));
    ShaderSetFixture fixture(c.stage, 1u << c.stage);
    ShaderMetadataImpl &metadata = fixture.metadata;
    metadata.codeGeneratorByte = 0x5A;
    metadata.tessControlPair = {3, 4};
    metadata.tessEvalLayout = {7, 8, 9, 1};
    metadata.geometryLayout = {4, 5, 6, 2};
    // Entry 0 is the first value and entry 1 the second, so the expected text reads "fragment 2
    // 1".
    metadata.fragCoordLayout[0] = 1;
    metadata.fragCoordLayout[1] = 2;
    metadata.localSize = {8, 4, 2};
    metadata.globalSymbols.push_back(&prefixOnly);
    if (c.declareNumWorkGroups)
      metadata.globalSymbols.push_back(&numWorkGroups);
    // A new generator for each case, so that its text starts out empty.
    RecordingGenerator generator;
    generator.expectedDefaults = defaults;
    generator.expectedMetadata = &metadata;
    fixture.set.applyStageLayout(defaults, generator);
    EXPECT_EQ(generator.codeGeneratorByte, 0x5A);
    EXPECT_EQ(generator.calls, c.calls);
  }
}

//===----------------------------------------------------------------------===//
// Uniform initializer values
//===----------------------------------------------------------------------===//

// A fragment stage's manager over a uniform store, with the uniforms f
// (float), v (vec4[3]) and the built-in gl_DepthRange entered the way the
// allocation pass enters them.
class UniformDefaults : public ::testing::Test {
protected:
  // The store has to be in the set before the manager is created from it. The order of the
  // addUniform calls fixes the indices the tests use: 0 for f, 1 for v and 2 for gl_DepthRange.
  // Allocation then runs in that order, which decides the store's locations.
  void SetUp() override {
    fixture.set.uniformStore = &store;
    manager.reset(fixture.set.createRegManager(nullptr));
    ASSERT_NE(manager, nullptr);
    addUniform("f", GL_FLOAT, 1, {});
    addUniform("v", GL_FLOAT_VEC4, 4, {3});
    addUniform("gl_DepthRange", GL_FLOAT, 1, {});
    for (uint32_t i = 0; i < manager->uniforms.size(); ++i)
      ASSERT_EQ(manager->allocateUniform(i, 0), 0);
  }

  // With no dimensions the uniform is a single element. Otherwise the first dimension is the
  // element count, so {3} on four rows makes a vec4[3] of 12 components.
  void addUniform(const char *name, uint32_t glType, uint32_t rows, std::vector<uint32_t> dims) {
    GlslVariable uniform;
    uniform.name = name;
    uniform.glType = glType;
    uniform.used = 1;
    uniform.variableType.baseTypeCode = 0x1406;
    uniform.variableType.rows = rows;
    uniform.variableType.columns = 1;
    uniform.variableType.arrayElementCount = dims.empty() ? 1 : dims[0];
    uniform.variableType.ownDimensions = makeDimensionList(dims);
    manager->uniforms.push_back(uniform);
  }

  // The index is the uniform's place in the manager's list. An index past the end gives a
  // well-formed id that has no record.
  static RegisterId uniformId(uint32_t index) { return registerIdBase(RegisterCategory::Uniform) + index; }

  // The store's record of location table position \p position; a
  // position past the table ends the test program.
  const __GLSLuniform &record(uint32_t position) const {
    // Aborts because the function must return a reference, and gtest's fatal assertions work only
    // in functions returning void.
    if (position >= store.mLocations.size() || !store.mLocations[position])
      std::abort();
    return *store.mLocations[position];
  }

  // The fixture is built before the store, so SetUp, not an initializer, links the two. The
  // manager comes last and is destroyed first, while what it points at still exists.
  ShaderSetFixture fixture{4, 1u << 4};
  ProgramUniformsImpl store;
  std::unique_ptr<GlslRegManager> manager;
};

TEST_F(UniformDefaults, EachComponentBecomesARunOfTheElementItFallsIn) {
  // The store's location table: f at 0, v's three elements at 1 to 3.
  ASSERT_EQ(store.mLocations.size(), 4u);
  struct Case {
    const char *what;
    uint32_t uniform;
    uint32_t typeCode;
    uint8_t bytes[8];
    // Counted over the whole uniform, not within one element.
    uint32_t componentIndex;
    // The uniform's first location plus componentIndex divided by the components per element:
    // component 9 of v is 9 / 4 = element 2, at location 1 + 2 = 3.
    uint32_t position;
  };
  const float half = 0.5f;
  const int32_t minusOne = -1;
  Case cases[] = {
      {"float 0.5 on f", 0, 0x1406, {}, 0, 0},
      {"component 9 of v: element 2", 1, 0x1406, {}, 9, 3},
      {"an integer -1 at component 4 of v: element 1", 1, 0x1405, {}, 4, 2},
      {"a bool byte at component 3 of v: element 0", 1, 0x1407, {1}, 3, 1},
  };
  // Fills in the values' bytes at run time. A value of four bytes leaves the other four zero,
  // which the comparison of all eight further down relies on.
  std::memcpy(cases[0].bytes, &half, sizeof half);
  std::memcpy(cases[1].bytes, &half, sizeof half);
  std::memcpy(cases[2].bytes, &minusOne, sizeof minusOne);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // Taken before the call, so the test checks that exactly one run is appended whatever the
    // record held.
    const size_t before = record(c.position).initialValues.size();
    ASSERT_EQ(manager->setUniformDefault(uniformId(c.uniform), c.typeCode, c.bytes, 1, c.componentIndex, 0), 0);
    const __GLSLuniform &target = record(c.position);
    EXPECT_EQ(target.hasInitialValues, 1);
    ASSERT_EQ(target.initialValues.size(), before + 1);
    const UniformInitialValue &run = target.initialValues.back();
    EXPECT_EQ(run.valueType, int16_t(c.typeCode));
    EXPECT_EQ(run.count, 1u);
    // The run keeps the index within the whole uniform: 9 for the second case, not 1, its place
    // within element 2.
    EXPECT_EQ(run.firstComponent, c.componentIndex);
    EXPECT_EQ(std::memcmp(run.components, c.bytes, sizeof c.bytes), 0);
  }
}

TEST_F(UniformDefaults, TheElementBaseAndAFilledLocationListMoveTheTarget) {
  const float one = 1.0f;
  uint8_t bytes[8] = {};
  std::memcpy(bytes, &one, sizeof one);
  // Base 2 from f's location lands on v's element 1 (a structure array's
  // later element is registered after the first in the same way).
  ASSERT_EQ(manager->setUniformDefault(uniformId(0), 0x1406, bytes, 1, 0, 2), 0);
  // The base is added to f's location, 0 + 2 = 2, so f's own record gets nothing.
  EXPECT_EQ(record(0).initialValues.size(), 0u);
  ASSERT_EQ(record(2).initialValues.size(), 1u);
  EXPECT_EQ(record(2).initialValues[0].firstComponent, 0u);
  // Once a record's location list is filled, its first entry is the
  // uniform's location in the store.
  manager->uniforms[0].locations = {store.uniformIndexBase + 3};
  // The list's entry includes the store's index base; without it the position is 3, element 2 of
  // v. The run goes there although the id is still that of f.
  ASSERT_EQ(manager->setUniformDefault(uniformId(0), 0x1406, bytes, 1, 0, 0), 0);
  EXPECT_EQ(record(0).initialValues.size(), 0u);
  EXPECT_EQ(record(3).initialValues.size(), 1u);
  // A built-in is not entered in the store: its value has nowhere to go.
  EXPECT_EQ(manager->setUniformDefault(uniformId(2), 0x1406, bytes, 1, 0, 0), 0);
  // Nor is a structure member, even when its own name is a uniform's.
  addUniform("v", GL_FLOAT_VEC4, 4, {3});
  // A parent id marks the record as a structure member. A search by name alone would find the real
  // v and give it this value.
  manager->uniforms[3].variableType.parentRegisterId = registerIdBase(RegisterCategory::Structure);
  EXPECT_EQ(manager->setUniformDefault(uniformId(3), 0x1406, bytes, 1, 0, 0), 0);
  // An id without a record.
  EXPECT_EQ(manager->setUniformDefault(uniformId(7), 0x1406, bytes, 1, 0, 0), 2);
  // The built-in and the member return 0 just like a stored value, so the return code cannot show
  // that they were skipped. The total can: only the two values that landed on elements of v are
  // there.
  size_t runs = 0;
  for (const __GLSLuniform *entry : store.mLocations)
    runs += entry->initialValues.size();
  EXPECT_EQ(runs, 2u);
}

} // namespace
} // namespace qa
