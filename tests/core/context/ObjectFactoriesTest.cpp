// The per-namespace factories and the objects they make.
#include "ContextFixture.h"

#include "core/context/GlConstants.h"
#include "core/context/ObjectFactories.h"
#include "core/context/ObjectKinds.h"

#include <cstdlib>
#include <cstring>
#include <set>

namespace qa {
namespace {

// Holds the getter and not the factory, so no factory is asked for before a test runs, and a test
// can call the same getter twice.
struct FactoryCase {
  const char* what;
  ObjectFactoryOps* (*getter)();
};

const FactoryCase kFactories[] = {
    {"renderbuffer", getRenderbufferFactoryOps},
    {"framebuffer", getFramebufferFactoryOps},
    {"buffer", getBufferFactoryOps},
    {"vertex array", getVertexArrayFactoryOps},
    {"transform feedback", getTransformFeedbackFactoryOps},
    {"assembly program", getArbProgramFactoryOps},
    {"texture", getTextureFactoryOps},
    {"sampler", getSamplerFactoryOps},
    {"display list", getDisplayListFactoryOps},
    {"sync", getSyncFactoryOps},
    {"program", getProgramFactoryOps},
    {"program pipeline", getProgramPipelineFactoryOps},
    {"vertex shader", getVertexShaderFactoryOps},
    {"fragment shader", getFragmentShaderFactoryOps},
    {"geometry shader", getGeometryShaderFactoryOps},
    {"tess control shader", getTessControlShaderFactoryOps},
    {"tess evaluation shader", getTessEvaluationShaderFactoryOps},
    {"compute shader", getComputeShaderFactoryOps},
};

TEST_F(ContextTest, EveryFactoryMakesAnUnlinkedObjectWithOneReference) {
  std::set<ObjectFactoryOps*> distinct;
  for (const FactoryCase& c : kFactories) {
    ObjectFactoryOps* factory = c.getter();
    ASSERT_NE(factory, nullptr) << c.what;
    // Repeated calls must give the same pointer: there is one factory behind each getter, and
    // objects refer back to it.
    EXPECT_EQ(factory, c.getter()) << c.what;
    distinct.insert(factory);
    NamedObjectHeader* object = factory->create(ctx, 12);
    ASSERT_NE(object, nullptr) << c.what;
    EXPECT_EQ(object->name, 12u) << c.what;
    // The back pointer lets code that holds only the object find the factory that can destroy it.
    EXPECT_EQ(object->factory, factory) << c.what;
    EXPECT_EQ(object->refCount.load(), 1) << c.what;
    EXPECT_EQ(object->label, nullptr) << c.what;
    EXPECT_EQ(object->next, nullptr) << c.what;
    // The label is heap memory that belongs to the object from here on, so destroy has to free it
    // along with the object.
    object->label = strdup("label");
    factory->destroy(ctx, object);
  }
  // The set drops duplicates, so its size equals the table's length only if no two getters return
  // the same factory. The six shader types therefore have a factory each.
  EXPECT_EQ(distinct.size(), sizeof(kFactories) / sizeof(kFactories[0]));
}

TEST_F(ContextTest, ShaderFactoriesStampTheirTypes) {
  struct Case {
    ObjectFactoryOps* (*getter)();
    GLenum type;
  };
  // The types are given as numbers, so the check does not depend on the constants the factories
  // themselves use.
  const Case cases[] = {
      {getVertexShaderFactoryOps, 0x8B31},         {getFragmentShaderFactoryOps, 0x8B30},
      {getGeometryShaderFactoryOps, 0x8DD9},       {getTessControlShaderFactoryOps, 0x8E88},
      {getTessEvaluationShaderFactoryOps, 0x8E87}, {getComputeShaderFactoryOps, 0x91B9},
  };
  for (const Case& c : cases) {
    NamedObjectHeader* object = c.getter()->create(ctx, 1);
    ASSERT_NE(object, nullptr);
    // The casts step down from header to GLSL object to shader without any run-time check. They
    // are valid only because a shader factory made the object; code that does not know this must
    // ask isProgram() first.
    ShaderObject* shader = static_cast<ShaderObject*>(static_cast<GlslObject*>(object));
    EXPECT_EQ(shader->shaderType, c.type);
    EXPECT_EQ(shader->kind, kGlShaderObjectArb);
    EXPECT_FALSE(shader->isProgram());
    EXPECT_EQ(shader->deleteStatus, 0);
    c.getter()->destroy(ctx, object);
  }
}

// A new program has no link products: an empty binary metadata beside no
// metadata, an empty uniform storage, and the initial request fields.
TEST_F(ContextTest, ProgramFactoryMakesAnUnlinkedProgram) {
  // Several initial values are not zero, such as 255 for the geometry types, -1 for the counts and
  // the location, and 0x7FFF (the low 15 bits set) for the draw modes. Creation has to store them
  // one by one, as a zero-filled object would fail here.
  NamedObjectHeader* object = getProgramFactoryOps()->create(ctx, 3);
  ASSERT_NE(object, nullptr);
  ProgramObject* program = static_cast<ProgramObject*>(static_cast<GlslObject*>(object));
  EXPECT_EQ(program->kind, kGlProgramObjectArb);
  EXPECT_EQ(program->refCount.load(), 1);
  EXPECT_TRUE(program->isProgram());
  EXPECT_EQ(program->metadata, nullptr);
  EXPECT_NE(program->binaryMetadata, nullptr);
  EXPECT_NE(program->uniformStorage, nullptr);
  EXPECT_EQ(program->linked, 0);
  EXPECT_EQ(program->gsInputType, 255);
  EXPECT_EQ(program->gsOutputType, 255);
  EXPECT_EQ(program->gsVerticesOut, -1);
  EXPECT_EQ(program->gsInvocations, -1);
  EXPECT_EQ(program->drawParametersLocation, -1);
  EXPECT_EQ(program->allowedDrawModes, 0x7FFFu);
  EXPECT_EQ(program->xfbVaryings.bufferMode, GLenum(GL_SEPARATE_ATTRIBS));
  for (const HardwareProgram* stage : program->stages)
    EXPECT_EQ(stage, nullptr);
  getProgramFactoryOps()->destroy(ctx, object);
}

TEST_F(ContextTest, KindSpecificCreationState) {
  NamedObjectHeader* buffer = getBufferFactoryOps()->create(ctx, 1);
  ASSERT_NE(buffer, nullptr);
  EXPECT_EQ(static_cast<BufferObject*>(buffer)->usage, GLenum(GL_STATIC_DRAW));
  EXPECT_EQ(static_cast<BufferObject*>(buffer)->access, GLenum(GL_READ_WRITE));
  getBufferFactoryOps()->destroy(ctx, buffer);

  // Made through its own function with name 0 and not through the factory, yet it carries the
  // factory pointer and is destroyed the same way as the others.
  NamedObjectHeader* feedback = createTransformFeedbackObject(ctx, 0);
  ASSERT_NE(feedback, nullptr);
  EXPECT_EQ(static_cast<TransformFeedbackObject*>(feedback)->owner, ctx);
  EXPECT_EQ(feedback->factory, getTransformFeedbackFactoryOps());
  getTransformFeedbackFactoryOps()->destroy(ctx, feedback);

  NamedObjectHeader* sync = getSyncFactoryOps()->create(ctx, 2);
  ASSERT_NE(sync, nullptr);
  // The object remembers the context that was passed to create.
  EXPECT_EQ(static_cast<SyncObject*>(sync)->creatingContext, ctx);
  getSyncFactoryOps()->destroy(ctx, sync);
}

TEST_F(ContextTest, DisplayListRecordIsZeroAndDestructionFreesEverythingItOwns) {
  NamedObjectHeader* object = createDisplayListRecord(ctx, 4);
  ASSERT_NE(object, nullptr);
  DisplayList* record = static_cast<DisplayList*>(object);
  EXPECT_EQ(object->factory, getDisplayListFactoryOps());
  EXPECT_EQ(record->blocks, nullptr);
  EXPECT_EQ(record->data, nullptr);
  EXPECT_EQ(record->capturedArrays, nullptr);

  // Two blocks in one chain, one in each other; the leak checker verifies
  // that destruction frees all of them.
  void** second = static_cast<void**>(std::calloc(1, 64));
  void** first = static_cast<void**>(std::calloc(1, 64));
  *first = second;
  record->blocks = reinterpret_cast<uint8_t*>(first);
  // The zeroed first word makes this a chain of a single block, and the same holds for
  // capturedArrays below.
  record->data = static_cast<uint8_t*>(std::calloc(1, 32));
  record->capturedArrays = static_cast<uint8_t*>(std::calloc(1, 16));
  record->label = strdup("list");
  // Frees the three chains, the label and the record itself, so neither record nor object may be
  // used after this call.
  destroyDisplayListRecord(ctx, record);
}

// The table lives from the driver state's set-up to its release, whatever
// order the program's static objects are made and destroyed in.
TEST(ContextIndexTable, MadeAndReleasedWithTheDriverStateWithThirtyTwoBuckets) {
  ASSERT_TRUE(initObjectFactories());
  ObjectNameTable* table = getContextIndexTable();
  ASSERT_NE(table, nullptr);
  EXPECT_EQ(table->bucketCount, 32u);
  EXPECT_EQ(table->objectCount, 0u);
  // Calling the set-up again while the table exists succeeds and leaves the table in place, so
  // pointers taken earlier stay valid.
  ASSERT_TRUE(initObjectFactories());
  EXPECT_EQ(getContextIndexTable(), table) << "made once";
  // The release also resets the pointer that the getter returns, and that is why the next set-up
  // makes a new table instead of keeping a stale one. The test ends with the table made, so code
  // that runs later in the same process finds one.
  releaseContextIndexTable();
  EXPECT_EQ(getContextIndexTable(), nullptr);
  ASSERT_TRUE(initObjectFactories());
  EXPECT_NE(getContextIndexTable(), nullptr);
}

} // namespace
} // namespace qa
