// The bindings a context holds on objects (texture units, samplers, vertex
// arrays, buffers, attached shaders), the owned objects of the
// post-processing and blit neighbours, and what destruction gives back.
#include "AllocationFaults.h"
#include "ContextLifeFixture.h"

#include "core/context/BindingServices.h"
#include "core/context/ContextSharing.h"
#include "core/context/GlConstants.h"
#include "core/context/GlContext.h"
#include "core/context/GlslObjectTable.h"
#include "core/context/GlslObjects.h"
#include "core/context/ObjectFactories.h"
#include "core/context/ObjectKinds.h"
#include "core/resources/RenderSurface.h"
#include "core/context/ObjectNameTable.h"
#include "core/context/PostProcessServices.h"

#include <cstring>
#include <initializer_list>

namespace qa {
namespace {

// Creates contexts, puts objects into their bindings by API call or by direct field writes, and
// reads reference counts, error codes and binding slots before and after a step. Two tests destroy
// one context of a sharing pair, so that objects in the shared tables outlive it through the
// second context and their counts can still be read. The bare numbers expected of counts follow
// one scheme: one reference for the name table, plus one for each binding or attachment. Other
// tests set a setting or a callback first and then create the context, because creation is what
// reacts to it.
class ContextBindingsTest : public ContextLifeTest {
protected:
  // Two contexts sharing their tables: objects made through the first
  // stay alive in the second after the first is destroyed.
  void createSharingPair() {
    first = create({4, 4, ProfileCompatibility});
    second = create({4, 4, ProfileCompatibility});
    ASSERT_TRUE(first && second);
    ASSERT_EQ(shareObjectTables(first, second), ShareDone);
  }

  // Reserves a name, has the factory create the object under it, then looks it up again to get the
  // pointer. The caller receives no reference of its own: the table holds the only one, so the
  // count is 1 until something binds the object. The cast is unchecked, so T has to be the type
  // that the factory makes.
  template <typename T> T* makeObject(ObjectNameTable* table, ObjectFactoryOps* factory) {
    uint32_t name = reserveNames(table, 1);
    EXPECT_TRUE(insertNewObject(table, first, factory, name));
    return static_cast<T*>(findObject(table, name));
  }

  GlContext* first = nullptr;
  GlContext* second = nullptr;
};

TEST_F(ContextBindingsTest, EveryUnitStartsWithTheDefaultTextureOfEachTarget) {
  GlContext* ctx = create({4, 4, ProfileCompatibility});
  ASSERT_NE(ctx, nullptr);
  const TextureState& state = ctx->texture;
  EXPECT_EQ(state.activeTextureUnit, 0u);
  for (uint32_t target = 0; target < kTextureTargetSlots; ++target) {
    TextureObject* texture = state.defaultTexture[target];
    ASSERT_NE(texture, nullptr) << target;
    EXPECT_EQ(texture->name, 0u);
    EXPECT_EQ(texture->targetIndex, target);
    // Binding a default texture takes no reference.
    EXPECT_EQ(texture->refCount.load(), 1);
    for (uint32_t unit : {0u, 7u, kTextureUnitCount - 1})
      EXPECT_EQ(state.textureUnits[unit].boundTexture[target], texture) << unit;
  }
  EXPECT_NE(state.defaultTexture[0], state.defaultTexture[1]);
  for (uint32_t unit = 0; unit < kTextureUnitCount; ++unit)
    EXPECT_EQ(state.samplerBinding[unit], nullptr) << unit;
  destroyGlContext(ctx);
}

// Destruction lets go of every binding: a texture, a sampler and buffers of
// the shared tables, bound in the first context, are held by the second's
// tables alone once the first is gone.
TEST_F(ContextBindingsTest, DestructionReleasesTextureSamplerAndBufferBindings) {
  createSharingPair();
  auto* texture = makeObject<TextureObject>(first->textureTable, getTextureFactoryOps());
  auto* sampler = makeObject<SamplerObject>(first->samplerTable, getSamplerFactoryOps());
  auto* arrayBuffer = makeObject<BufferObject>(first->bufferTable, getBufferFactoryOps());
  auto* elementBuffer = makeObject<BufferObject>(first->bufferTable, getBufferFactoryOps());
  auto* vaoElements = makeObject<BufferObject>(first->bufferTable, getBufferFactoryOps());
  ASSERT_TRUE(texture && sampler && arrayBuffer && elementBuffer && vaoElements);

  TextureState& state = first->texture;
  // The slots are written directly here, so the reference a binding holds has to be taken by hand.
  // Without it, destruction would drop the table's reference instead and the later checks would
  // read a freed object.
  retainObject(texture);
  state.textureUnits[3].boundTexture[1] = texture;
  retainObject(sampler);
  state.samplerBinding[191] = sampler;

  // The element array of the default vertex array object, and a user
  // vertex array object holding another one and left current.
  bindBufferCore(first, 0, arrayBuffer->name);
  // The element array binding belongs to the current vertex array object, so the order matters:
  // this call lands in the default one, and the same call after getVertexArrayForBind lands in the
  // new one.
  bindBufferCore(first, kElementArrayTargetIndex, elementBuffer->name);
  uint32_t vaoName = reserveNames(first->vertexArrayTable, 1);
  // Creates the object for the reserved name and also makes it current, which the next
  // bindBufferCore relies on.
  VertexArrayObject* vao = getVertexArrayForBind(first, vaoName);
  ASSERT_NE(vao, nullptr);
  EXPECT_EQ(first->vertexArrayBindings.current, vao);
  bindBufferCore(first, kElementArrayTargetIndex, vaoElements->name);
  EXPECT_EQ(vao->elementArrayBuffer, vaoElements);
  EXPECT_EQ(first->defaultVertexArray->elementArrayBuffer, elementBuffer);
  EXPECT_EQ(boundBuffer(first, 0), arrayBuffer);
  // Two references each: one from the shared table and one from the binding made above.
  for (BufferObject* buffer : {arrayBuffer, elementBuffer, vaoElements})
    EXPECT_EQ(buffer->refCount.load(), 2) << buffer->name;
  EXPECT_EQ(first->errorCode, GLenum(GL_NO_ERROR));

  destroyGlContext(first);
  // The vertex array object is left out of this list. The five objects here are still held by the
  // tables that the second context shares, so reading them is valid.
  for (NamedObjectHeader* object : std::initializer_list<NamedObjectHeader*>{
           texture, sampler, arrayBuffer, elementBuffer, vaoElements})
    EXPECT_EQ(object->refCount.load(), 1) << object->name;
  EXPECT_EQ(findObject(second->textureTable, texture->name), texture);

  // A sampler whose name was deleted while bound goes with its binding.
  second->texture.samplerBinding[0] = sampler;
  // The count goes from 1 to 2 here, and back to 1 when the name is deleted and the table lets go.
  // The binding then keeps the sampler alive for the check below, and destroying the second
  // context drops that last reference.
  retainObject(sampler);
  deleteObjectNames(second->samplerTable, second, sampler->name, 1);
  EXPECT_EQ(sampler->refCount.load(), 1);
  destroyGlContext(second);
}

// Carries what the release callback saw back to the test. The callback itself is set in the test
// through framebufferReleased.
struct RecordingOwner : FramebufferOwner {
  Framebuffer* released = nullptr;
  RenderSurface* attachmentAtRelease = nullptr;
};

// Plays the owner's part when a context lets go of the framebuffer. It reads the attachment slot
// before destroying the framebuffer, since nothing may be read from it afterwards; the test then
// only compares the saved address.
void recordRelease(FramebufferOwner* owner, GlContext* ctx, Framebuffer* framebuffer) {
  auto* recording = static_cast<RecordingOwner*>(owner);
  recording->released = framebuffer;
  // Slot 2 is the one the test attaches the owned framebuffer's surface to, so null here means it
  // was already emptied.
  recording->attachmentAtRelease = framebuffer->state.slots[2];
  destroyFramebufferObject(ctx, framebuffer);
}

// Framebuffers whose last reference is the binding: the owned one is
// emptied and handed to its owner, the other one ended (LeakSanitizer
// would find it otherwise); the renderbuffers they held are let go.
TEST_F(ContextBindingsTest, DestructionEmptiesFramebuffersItHeldLast) {
  createSharingPair();
  auto* renderbuffer =
      makeObject<Renderbuffer>(first->renderbufferTable, getRenderbufferFactoryOps());
  ASSERT_NE(renderbuffer, nullptr);
  renderbuffer->mainSurface = createRenderbufferSurface(renderbuffer, renderbuffer->name, false);
  ASSERT_NE(renderbuffer->mainSurface, nullptr);
  ObjectFactoryOps* factory = getFramebufferFactoryOps();
  // Made straight from the factory, so neither framebuffer is in a name table and 7 and 8 are only
  // labels. The reference from creation is the only one.
  auto* owned = static_cast<Framebuffer*>(factory->create(first, 7));
  auto* ownerless = static_cast<Framebuffer*>(factory->create(first, 8));
  ASSERT_TRUE(owned && ownerless);
  RecordingOwner owner;
  owner.framebufferReleased = recordRelease;
  owned->owner = &owner;
  for (Framebuffer* framebuffer : {owned, ownerless})
    framebuffer->attachSurface(renderbuffer->mainSurface, framebuffer == owned ? 2 : 14);
  // No retain here: the reference from creation passes to the binding, which makes the context the
  // last holder.
  first->drawFramebuffer = owned;
  first->readFramebuffer = ownerless;
  // One reference from the table and one for each of the two attachments; after destruction only
  // the table's remains.
  EXPECT_EQ(renderbuffer->refCount.load(), 3);
  destroyGlContext(first);
  EXPECT_EQ(owner.released, owned);
  EXPECT_EQ(owner.attachmentAtRelease, nullptr) << "emptied before the owner is told";
  EXPECT_EQ(renderbuffer->refCount.load(), 1);
  destroyGlContext(second);
}

// A core 4.4 context binds only generated names.
TEST_F(ContextBindingsTest, BindingNamesNeverGeneratedIsRefused) {
  GlContext* ctx = create({4, 4, ProfileCore});
  ASSERT_NE(ctx, nullptr);
  VertexArrayObject* defaultVao = ctx->vertexArrayBindings.current;
  ASSERT_EQ(defaultVao, ctx->defaultVertexArray);
  struct Case {
    const char* what;
    void (*bind)(GlContext*);
  } cases[] = {
      {"vertex array", [](GlContext* c) { EXPECT_EQ(getVertexArrayForBind(c, 42), nullptr); }},
      {"buffer", [](GlContext* c) { bindBufferCore(c, 0, 42); }},
      {"element buffer", [](GlContext* c) { bindBufferCore(c, kElementArrayTargetIndex, 42); }},
  };
  for (const Case& c : cases) {
    // Cleared for each case, as an error left by the previous one would let a bind that reports
    // nothing pass.
    ctx->errorCode = GL_NO_ERROR;
    c.bind(ctx);
    EXPECT_EQ(ctx->errorCode, GLenum(GL_INVALID_OPERATION)) << c.what;
    EXPECT_EQ(ctx->vertexArrayBindings.current, defaultVao) << c.what;
    EXPECT_EQ(boundBuffer(ctx, 0), ctx->defaultBufferObject) << c.what;
    EXPECT_EQ(boundBuffer(ctx, kElementArrayTargetIndex), ctx->defaultBufferObject) << c.what;
  }
  // A generated name gets its object on first bind; 0 binds the name-0
  // object again, which holds no reference.
  uint32_t name = reserveNames(ctx->bufferTable, 1);
  ctx->errorCode = GL_NO_ERROR;
  bindBufferCore(ctx, 4, name);
  BufferObject* buffer = boundBuffer(ctx, 4);
  ASSERT_NE(buffer, nullptr);
  EXPECT_EQ(findObject(ctx->bufferTable, name), buffer);
  // One reference from the table and one from the binding; binding 0 below brings it back to 1.
  EXPECT_EQ(buffer->refCount.load(), 2);
  const int32_t defaultReferences = ctx->defaultBufferObject->refCount.load();
  bindBufferCore(ctx, 4, 0);
  EXPECT_EQ(boundBuffer(ctx, 4), ctx->defaultBufferObject);
  EXPECT_EQ(buffer->refCount.load(), 1);
  EXPECT_EQ(ctx->defaultBufferObject->refCount.load(), defaultReferences);
  EXPECT_EQ(ctx->errorCode, GLenum(GL_NO_ERROR));
  destroyGlContext(ctx);
}

TEST_F(ContextBindingsTest, AttachingWithoutMemoryIsOutOfMemory) {
  GlContext* ctx = create({4, 4, ProfileCompatibility});
  ASSERT_NE(ctx, nullptr);
  GlslNameTableCell* cell = ctx->glslTableCell;
  uint32_t shader = createShaderProgramObject(cell, ctx, GL_VERTEX_SHADER);
  uint32_t program = createShaderProgramObject(cell, ctx, kGlProgramObjectArb);
  ASSERT_TRUE(shader && program);
  auto* shaderObject = static_cast<GlslObject*>(findObject(cell->table, shader));
  auto* programObject =
      static_cast<ProgramObject*>(static_cast<GlslObject*>(findObject(cell->table, program)));
  {
    // Allocations fail only inside these braces. The objects are created and looked up before, so
    // the attach is the step that runs out, and the retry below has memory again.
    ScopedAllocationFaults faults;
    attachShaderToProgram(cell, ctx, program, shader);
  }
  EXPECT_EQ(ctx->errorCode, GLenum(GL_OUT_OF_MEMORY));
  // The failed attach must leave no trace: no list entry and no extra reference on the shader. The
  // retry then moves the list from 0 to 1 and the count from 1 to 2.
  EXPECT_EQ(programObject->attachedShaders.count, 0u);
  EXPECT_EQ(shaderObject->refCount.load(), 1);
  ctx->errorCode = GL_NO_ERROR;
  attachShaderToProgram(cell, ctx, program, shader);
  EXPECT_EQ(ctx->errorCode, GLenum(GL_NO_ERROR));
  EXPECT_EQ(programObject->attachedShaders.count, 1u);
  EXPECT_EQ(shaderObject->refCount.load(), 2);
  destroyGlContext(ctx);
}

TEST_F(ContextBindingsTest, CmaaObjectsAndPerBatchFlags) {
  for (int32_t enable : {0, 1}) {
    // Set before create, since the optional object is made, or not, during creation. The other
    // post-process object is expected with either value.
    settings().OGL_enableCMAA = enable;
    GlContext* ctx = create({4, 4, ProfileCompatibility});
    ASSERT_NE(ctx, nullptr);
    ASSERT_NE(ctx->cmaaPostProcess, nullptr);
    EXPECT_EQ(ctx->cmaaPostProcess->context, ctx);
    EXPECT_EQ(ctx->cmaaPostProcess->errorFlags, 0u);
    EXPECT_EQ(ctx->cmaaPostProcessOptional != nullptr, enable == 1);
    if (enable) {
      EXPECT_EQ(ctx->cmaaPostProcessOptional->context, ctx);
    }
    EXPECT_EQ(ctx->gpuWrittenVertexBuffersFlushed, 1);
    EXPECT_EQ(ctx->streamOutputDefaultProgrammed, 0);
    EXPECT_NE(ctx->currentTransformFeedback, nullptr);
    destroyGlContext(ctx);
  }
}

// The builder is a plain function pointer without user data, so its call count and its outcome
// live in function-local statics that the test reaches through references.
struct BlitBuilds {
  static int& calls() {
    static int count = 0;
    return count;
  }
  static bool& fail() {
    static bool failing = false;
    return failing;
  }
  static bool build(GlContext*) {
    ++calls();
    return !fail();
  }
};

TEST_F(ContextBindingsTest, EarlyBlitShaderBuildOnlyWhenAskedAndItsFailureFailsCreation) {
  setBlitShaderBuilder(BlitBuilds::build);
  struct Case {
    int32_t early;
    bool fail;
    int calls;
    bool created;
  } cases[] = {{0, true, 0, true}, {1, false, 1, true}, {1, true, 1, false}};
  for (const Case& c : cases) {
    settings().OGL_enableEarlyBlitShadersCompilation = c.early;
    BlitBuilds::calls() = 0;
    BlitBuilds::fail() = c.fail;
    GlContext* ctx = create({4, 4, ProfileCompatibility});
    EXPECT_EQ(BlitBuilds::calls(), c.calls) << c.early << c.fail;
    EXPECT_EQ(ctx != nullptr, c.created) << c.early << c.fail;
    // A failed creation must also leave the context count at its base: base + 1 for the first two
    // rows, base + 0 for the last.
    EXPECT_EQ(contextCount(), baseCount + (ctx ? 1 : 0));
    if (ctx)
      destroyGlContext(ctx);
  }
  // The builder is not tied to a context, so it would stay installed for later tests.
  setBlitShaderBuilder(nullptr);
}

} // namespace
} // namespace qa
