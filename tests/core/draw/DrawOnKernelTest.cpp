// The draw path on an OpenGL ES 3.1 context over the simulated kernel, with
// the driver's own hardware operations: the entry points' checks in their
// order, the restart splitting, the client-index uploads and the commands
// the emitters write, read from the current batch segment. Expected fields
// and sequences are those the command layouts give.
#include "tests/support/BatchDecoder.h"
#include "tests/support/CurrentContextOnKernel.h"

#include "core/arb/ArbProgram.h"
#include "core/context/ContextCreation.h"
#include "core/context/ContextVersion.h"
#include "core/context/CurrentContext.h"
#include "core/context/DrawableBinding.h"
#include "core/context/Extensions.h"
#include "core/context/GlContext.h"
#include "core/context/GlError.h"
#include "core/context/NeighbourServices.h"
#include "core/context/ObjectKinds.h"
#include "core/context/Settings.h"
#include "core/dispatch/Implementations.h"
#include "core/glsl/ProgramManager.h"
#include "core/draw/DerivedState.h"
#include "core/draw/DrawEmission.h"
#include "core/draw/DrawFrontEnd.h"
#include "core/draw/DrawState.h"
#include "core/draw/DrawWorkarounds.h"
#include "core/draw/ImmediateVertexStore.h"
#include "core/draw/RegisterCommands.h"
#include "core/resources/BufferObject.h"
#include "core/resources/Framebuffer.h"
#include "core/resources/InternalBlitRequest.h"
#include "core/resources/TextureBinding.h"
#include "core/resources/TransformFeedbackObject.h"
#include "core/resources/VertexArrayObject.h"
#include "device/CommandBuffer.h"
#include "device/KernelBuffer.h"
#include "hw/CommandTemplates.h"
#include "hw/GpuContextState.h"
#include "hw/blit/BlitEngine.h"
#include "hw/GpuResource.h"

#include <GL/glcorearb.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <new>
#include <string>
#include <utility>
#include <vector>

namespace qa {
namespace {

using draw::drawState;
using test::DecodedCommand;

/// A draw as the batch shows it: the primitive's first and count.
using Piece = std::pair<uint32_t, uint32_t>;

// Tests drive GL entry points or emitters directly and judge them by the dwords they append to the
// current batch segment. emitted() brackets a call and decodes what it wrote, and primitives(),
// pieces() and summary() reduce that list to draws, {first, count} pairs or names. Much of the
// state is set by writing context fields, so a test that points the context at its own locals has
// to put the old pointers back before it returns.
class DrawOnKernel : public test::CurrentContextOnKernel {
protected:
  // A fatal assertion inside a helper only leaves the helper, so ASSERT_NO_FATAL_FAILURE is what
  // stops SetUp when the context cannot be made. The error check also guarantees that the first
  // error a test reads is its own.
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(setUpCurrentContext(3, 1, ProfileGles2));
    ASSERT_EQ(takeGlError(ctx), GLenum(GL_NO_ERROR));
    // The context is pointed at a cleared copy of its workaround table. A test then sees only the
    // workarounds it turns on through setWorkaround(), and the table the context came with is not
    // written.
    workarounds = *gpu().indirectState.waTable;
    std::memset(workarounds.Bytes, 0, sizeof(workarounds.Bytes));
    gpu().indirectState.waTable = &workarounds;
  }

  // Looked up on each call, so it follows the context when a flush moves it on to another segment.
  // A reference kept across a draw could name the old one.
  BatchSegment& segment() { return *gpu().indirectState.currentSegment; }

  /// The commands \p call appends to the current batch.
  std::vector<DecodedCommand> emitted(const std::function<void()>& call) {
    // len counts bytes, hence the division: a call that moves it from 64 to 100 wrote 9 dwords.
    // The call must stay within one batch. If it flushed, the end could lie below the start and
    // the unsigned difference would wrap, which is why the space-flush test reads the whole
    // segment instead.
    const uint32_t from = segment().len;
    call();
    const uint32_t to = segment().len;
    std::vector<uint32_t> dwords((to - from) / 4);
    // A call that emits nothing gives an empty vector, whose data pointer may be null, so the copy
    // is skipped and an empty list is decoded.
    if (!dwords.empty())
      std::memcpy(dwords.data(), segment().buf + from, dwords.size() * 4);
    return test::decodeBatch(dwords).Commands;
  }

  // Only the upper half of the header is compared, since the lower half varies with the draw. An
  // indirect draw's 0x7B000405 and a predicated one's 0x7B000105 both reduce to 0x7B000000 and are
  // counted.
  static std::vector<DecodedCommand> primitives(const std::vector<DecodedCommand>& commands) {
    std::vector<DecodedCommand> found;
    for (const DecodedCommand& c : commands)
      if ((c.dword(0) & 0xFFFF0000u) == 0x7B000000u)
        found.push_back(c);
    return found;
  }

  // Dword 3 of the primitive is its start and dword 2 its vertex count, so the pair is built in
  // the reverse of their order in the command. For indexed draws the start is a position in the
  // index buffer, counted in indices.
  std::vector<Piece> pieces(const std::function<void()>& call) {
    std::vector<Piece> drawn;
    for (const DecodedCommand& c : primitives(emitted(call)))
      drawn.push_back({c.dword(3), c.dword(2)});
    return drawn;
  }

  /// Names of the commands, for sequences; the pipeline state the draw
  /// validator sends is left out.
  static std::vector<std::string> summary(const std::vector<DecodedCommand>& commands) {
    std::vector<std::string> names;
    for (const DecodedCommand& c : commands) {
      // The top byte of the header is enough to tell the state groups apart. Dropping them keeps
      // the expected sequences independent of which pipeline state happened to be dirty before the
      // draw.
      const uint32_t group = c.dword(0) >> 24;
      if (group == 0x78 || group == 0x79 || group == 0x68)
        continue;
      // Pipe controls show their flag dword alone, so addresses and data are not part of a
      // sequence. Immediate loads show the first register and value in hex, as "LRI:2440=0". Loads
      // from memory show the register, with an "a" when header bit 21 is set, as "LRM:2434a".
      // Other commands appear under the decoder's name.
      char text[64];
      if ((c.dword(0) & 0xFFFF0000u) == 0x7A000000u)
        std::snprintf(text, sizeof(text), "PC:%08X", c.dword(1));
      else if ((c.dword(0) & 0xFF800000u) == 0x11000000u)
        std::snprintf(text, sizeof(text), "LRI:%X=%X", c.dword(1), c.dword(2));
      else if ((c.dword(0) & 0xFF800000u) == 0x14800000u)
        std::snprintf(text, sizeof(text), "LRM:%X%s", c.dword(1), (c.dword(0) >> 21) & 1 ? "a" : "");
      else
        std::snprintf(text, sizeof(text), "%s", c.name());
      names.push_back(text);
    }
    return names;
  }

  // Bits add up in the fixture's table until Bytes is cleared, so a test that loops over
  // workaround combinations clears it at the start of each case.
  void setWorkaround(uint8_t byte, uint8_t bit) { workarounds.set(WaBit{byte, bit}); }

  /// The GPU block of a new array buffer of 64 bytes.
  GpuResource* specifiedResource() {
    // The GPU block is reached through the store's uploader, so the buffer is given data first,
    // and a missing link yields null for the caller to assert on. The buffer stays bound to
    // GL_ARRAY_BUFFER and is not deleted here, which keeps the returned block alive for the rest
    // of the test.
    GLuint name = 0;
    glGenBuffers(1, &name);
    glBindBuffer(GL_ARRAY_BUFFER, name);
    const uint8_t bytes[64] = {};
    glBufferData(GL_ARRAY_BUFFER, sizeof(bytes), bytes, GL_STATIC_DRAW);
    BufferObject* buffer = ctx->vertexArrayBindings.buffers[0];
    return buffer && buffer->store.uploader ? buffer->store.uploader->resource : nullptr;
  }

  // The table the context reads during a test. It has to stay in place while draws run, because
  // the context holds its address.
  WaTable workarounds{};
};

// Each row checks the number of primitives as well as the error, because the two are independent:
// a multi-draw may draw some entries and still record an error, and a zero count gives neither.
TEST_F(DrawOnKernel, EntryPointsCheckInOrderAndDrawWhatTheyMay) {
  // No element array buffer is bound in this test, so the index pointers are client memory, and a
  // null pointer means there are no indices rather than offset 0.
  const GLushort indices[] = {0, 1, 2, 3, 4, 5};
  const void* lists[] = {indices, indices, indices};
  const GLint firsts[] = {0, 10, 20};
  const GLsizei counts[] = {3, -1, 3};
  // Rows with two faults pin the order of the checks by which error wins: GL_QUADS with count -1
  // gives GL_INVALID_ENUM, so the mode is looked at before the count. The multi-draws differ on
  // {3, -1, 3}: the element form stops at the bad entry after 1 draw, the array form steps over it
  // and makes 2. Mode 15 is the first value above GL_PATCHES, which is 14.
  struct Case {
    const char* what;
    std::function<void()> call;
    GLenum error;
    size_t draws;
  } cases[] = {
      {"count 0 with first -1 is silent", [] { glDrawArraysGles(GL_TRIANGLES, -1, 0); }, GL_NO_ERROR, 0},
      {"count -1", [] { glDrawArraysGles(GL_TRIANGLES, 0, -1); }, GL_INVALID_VALUE, 0},
      {"mode is checked before count", [] { glDrawArraysGles(GL_QUADS, 0, -1); }, GL_INVALID_ENUM, 0},
      {"a plain draw", [] { glDrawArraysGles(GL_TRIANGLES, 0, 3); }, GL_NO_ERROR, 1},
      {"instanced count 0 is passed on", [] { glDrawArraysInstancedGles(GL_TRIANGLES, 0, 0, 2); }, GL_NO_ERROR, 1},
      {"instanced negative instances first", [] { glDrawArraysInstancedGles(GL_TRIANGLES, -1, -1, -1); },
       GL_INVALID_VALUE, 0},
      {"instanced quads", [] { glDrawArraysInstancedGles(GL_QUADS, 0, 4, 1); }, GL_INVALID_ENUM, 0},
      {"type before count", [&] { glDrawElementsGles(GL_TRIANGLES, -1, GL_FLOAT, indices); }, GL_INVALID_ENUM, 0},
      {"elements quads", [&] { glDrawElementsGles(GL_QUADS, 4, GL_UNSIGNED_SHORT, indices); }, GL_INVALID_ENUM, 0},
      {"elements count -1", [&] { glDrawElementsGles(GL_TRIANGLES, -1, GL_UNSIGNED_SHORT, indices); },
       GL_INVALID_VALUE, 0},
      {"null client indices draw nothing", [] { glDrawElementsGles(GL_TRIANGLES, 3, GL_UNSIGNED_SHORT, nullptr); },
       GL_NO_ERROR, 0},
      {"range end below start", [&] { glDrawRangeElementsGles(GL_TRIANGLES, 5, 4, 3, GL_UNSIGNED_SHORT, indices); },
       GL_INVALID_VALUE, 0},
      {"a range draw", [&] { glDrawRangeElementsGles(GL_TRIANGLES, 0, 5, 3, GL_UNSIGNED_SHORT, indices); },
       GL_NO_ERROR, 1},
      {"multi elements {3, -1, 3}: the first, then the error",
       [&] { glMultiDrawElementsGles(GL_TRIANGLES, counts, GL_UNSIGNED_SHORT, lists, 3); }, GL_INVALID_VALUE, 1},
      {"multi arrays {3, -1, 3}: the first and the third",
       [&] { glMultiDrawArraysGles(GL_TRIANGLES, firsts, counts, 3); }, GL_INVALID_VALUE, 2},
      {"multi arrays negative drawcount", [&] { glMultiDrawArraysGles(GL_TRIANGLES, firsts, counts, -1); },
       GL_INVALID_VALUE, 0},
      {"multi elements with a null base-vertex array",
       [&] { glMultiDrawElementsBaseVertex(GL_TRIANGLES, counts, GL_UNSIGNED_SHORT, lists, 1, nullptr); },
       GL_NO_ERROR, 1},
      {"past GL_PATCHES", [&] { glDrawElementsGles(15, 3, GL_UNSIGNED_SHORT, indices); }, GL_INVALID_ENUM, 0},
  };
  // All rows run in one context, and reading the error clears it, so a row's error cannot leak
  // into the next.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(primitives(emitted(c.call)).size(), c.draws);
    EXPECT_EQ(takeGlError(ctx), c.error);
  }
  // The count of -1 would give GL_INVALID_VALUE on a live context, so GL_CONTEXT_LOST here proves
  // that the loss is checked ahead of the arguments.
  ctx->contextLost = 1;
  EXPECT_TRUE(primitives(emitted([] { glDrawArraysGles(GL_TRIANGLES, 0, -1); })).empty());
  EXPECT_EQ(takeGlError(ctx), GLenum(GL_CONTEXT_LOST)) << "lost context first";
  ctx->contextLost = 0;
}

// Two gates stand in a row, told apart by their errors: without an extension the mode is unknown
// and gives GL_INVALID_ENUM, and once it is known, a program that does not allow it gives
// GL_INVALID_OPERATION.
TEST_F(DrawOnKernel, PatchesNeedAnExtensionAtTheEntryAndAProgramAfterIt) {
  // Any of the four extensions would open the entry gate, so all four are turned off.
  // GL_OES_geometry_shader alone is then enough to let GL_PATCHES through, although patches belong
  // to tessellation.
  uint8_t* enabled = ctx->info.extensions.enabled;
  for (uint32_t e : {Ext_GL_EXT_geometry_shader, Ext_GL_OES_geometry_shader, Ext_GL_EXT_tessellation_shader,
                     Ext_GL_OES_tessellation_shader})
    enabled[e] = 0;
  glDrawArraysGles(GL_PATCHES, 0, 3);
  EXPECT_EQ(takeGlError(ctx), GLenum(GL_INVALID_ENUM));
  glDrawArraysGles(GL_LINES_ADJACENCY, 0, 4);
  EXPECT_EQ(takeGlError(ctx), GLenum(GL_INVALID_ENUM));
  enabled[Ext_GL_OES_geometry_shader] = 1;
  glDrawArraysGles(GL_PATCHES, 0, 3);
  EXPECT_EQ(takeGlError(ctx), GLenum(GL_INVALID_OPERATION)) << "accepted; no program allows patches";
  // The mask has one bit per GL mode. 0x7FFF sets bits 0 to 14, and bit 14 is GL_PATCHES.
  drawState(ctx).allowedPrimitiveModes = 0x7FFF;
  // The patch topology is 31 plus the vertices per patch: 1 gives 32, 3 gives 34, and 32 gives 63,
  // the largest value the six-bit field can hold.
  struct Case {
    uint32_t vertices;
    uint32_t topology;
  } cases[] = {{3, 34}, {32, 63}, {1, 32}};
  for (const Case& c : cases) {
    drawState(ctx).emit.patchVertices = c.vertices;
    EXPECT_EQ(primitives(emitted([] { glDrawArraysGles(GL_PATCHES, 0, 3); })).size(), 1u);
    EXPECT_EQ(takeGlError(ctx), GLenum(GL_NO_ERROR));
    // The topology is read from the shadow of the hardware state rather than from the batch, since
    // the command is left out when the GPU already holds the value.
    EXPECT_EQ(gpu().hardware.shadow->topology[1] & 0x3F, c.topology) << c.vertices << " vertices per patch";
  }
}

// The array is indexed by GL mode, and the order is not a plain shift: GL_LINE_LOOP (2) becomes
// 16, GL_POLYGON (9) becomes 14, and the adjacency modes 10 to 13 become 9 to 12. The patch size
// of 3 must not affect any of these.
TEST_F(DrawOnKernel, TopologiesFollowTheModeTable) {
  // GL mode -> hardware topology, as the command layout lists them.
  const uint32_t expected[] = {1, 2, 16, 3, 4, 5, 6, 7, 8, 14, 9, 10, 11, 12};
  for (uint32_t mode = 0; mode < 14; ++mode)
    EXPECT_EQ(draw::primitiveTopology(mode, 3), expected[mode]) << "mode " << mode;
  // A mode past the table still gets a defined value. It is not taken as a patch, which with 3
  // vertices would give 34.
  EXPECT_EQ(draw::primitiveTopology(15, 3), 63u);
}

// The rectangle pipeline of an internal blit sends a topology of its own:
// the next draw sends its topology again though the image still holds it.
// The blit engine is given a program of its own here: the process has no
// blit shader library.
TEST_F(DrawOnKernel, ADrawAfterARectanglePassSendsItsTopologyAgain) {
  // One small buffer serves as source, destination and shader memory of the blit. That is enough
  // because the test looks at the commands and not at pixels.
  GpuResource* resource = specifiedResource();
  ASSERT_NE(resource, nullptr);
  // Collects the six-bit topology of each topology command a call sends. An empty list means the
  // call relied on the value the GPU already holds.
  const auto topologiesSent = [&](const std::function<void()>& call) {
    std::vector<uint32_t> sent;
    for (const DecodedCommand& c : emitted(call))
      if (std::string(c.name()) == "PRIMITIVE_TOPOLOGY")
        sent.push_back(c.dword(1) & 0x3F);
    return sent;
  };
  const auto strip = [] { glDrawArraysGles(GL_TRIANGLE_STRIP, 0, 4); };
  const BlitSurfaceDesc surface{};
  const BlitTransform rectangle{{{4, 1, 4, 1, 0, 0}, {0, 1, 0, 1, 0, 0}, {0, 0, 0, 0, 0, 0}}};
  BlitEngineCall call{};
  call.srcBuffer = call.dstBuffer = resource->kernelBuffer;
  call.srcState = call.dstState = &surface;
  call.vertices = &rectangle;
  call.filter = GL_NEAREST;
  call.sourceCount = 1;
  BlitProgram program{};
  program.pixelShaderCommand = commandTemplate(TemplateId::PixelShaderCommand);
  program.kernelBuffer = resource->kernelBuffer;
  const auto pass = [&] { EXPECT_TRUE(emitInternalBlit(gpu(), call, program, BlitContextLinks{ctx, nullptr, {}, nullptr})); };
  // The four steps build on each other. The first strip sends 5, the second nothing, the blit
  // sends 0x0F, and the last strip has to send 5 again. Were the blit's change not noticed, the
  // last draw would run its strip vertices as a rectangle list.
  EXPECT_EQ(topologiesSent(strip), std::vector<uint32_t>{5});
  EXPECT_EQ(topologiesSent(strip), std::vector<uint32_t>{}) << "the GPU holds the strip";
  EXPECT_EQ(topologiesSent(pass), std::vector<uint32_t>{0x0F}) << "a rectangle list";
  EXPECT_EQ(topologiesSent(strip), std::vector<uint32_t>{5});
  EXPECT_EQ(takeGlError(ctx), GLenum(GL_NO_ERROR));
}

// The draw decides in two steps: whether to look at the buffers at all, which takes a mapped
// buffer in this context or sharing, and then whether a bound array buffer is mapped without
// persistence. The test varies one input at a time by writing the fields directly.
TEST_F(DrawOnKernel, MappedArrayBuffersStopDrawsUnlessPersistent) {
  GLuint buffer = 0;
  glGenBuffers(1, &buffer);
  glBindBuffer(GL_ARRAY_BUFFER, buffer);
  const float data[12] = {};
  glBufferData(GL_ARRAY_BUFFER, sizeof(data), data, GL_STATIC_DRAW);
  // With a buffer bound the null pointer is offset 0 into it. Attribute 0 reads through binding 0,
  // which is where the test later finds the buffer object. Stride 0 means packed vertices of 12
  // bytes, so the 48 bytes hold 4 and a draw of 3 stays inside.
  glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 0, nullptr);
  glEnableVertexAttribArray(0);
  // A mapping for reading alone is enough to stop draws. It stays in place until the end of the
  // test.
  ASSERT_NE(glMapBufferRange(GL_ARRAY_BUFFER, 0, 16, GL_MAP_READ_BIT), nullptr);
  ASSERT_EQ(takeGlError(ctx), GLenum(GL_NO_ERROR));
  BufferObject* object = ctx->vertexArrayBindings.current->bindings[0].buffer;
  ASSERT_EQ(object->name, buffer);
  glDrawArraysGles(GL_TRIANGLES, 0, 3);
  EXPECT_EQ(takeGlError(ctx), GLenum(GL_INVALID_OPERATION)) << "is mapped and bound";
  // The buffer is still mapped here and only the context's count says otherwise. The draw passing
  // shows that the count is a shortcut around the per-buffer look.
  const uint32_t mapped = ctx->mappedBufferCount;
  ctx->mappedBufferCount = 0;
  glDrawArraysGles(GL_TRIANGLES, 0, 3);
  EXPECT_EQ(takeGlError(ctx), GLenum(GL_NO_ERROR)) << "no mapped buffer, no sharing: not looked at";
  // With sharing, another context may have mapped the buffer, which this context's count would not
  // show. The buffers are therefore looked at even though the count is 0.
  ctx->sharesObjects = 1;
  glDrawArraysGles(GL_TRIANGLES, 0, 3);
  EXPECT_EQ(takeGlError(ctx), GLenum(GL_INVALID_OPERATION)) << "sharing contexts look";
  object->accessFlags |= GL_MAP_PERSISTENT_BIT;
  glDrawArraysGles(GL_TRIANGLES, 0, 3);
  EXPECT_EQ(takeGlError(ctx), GLenum(GL_NO_ERROR)) << "persistent mappings may be drawn from";
  object->accessFlags &= ~GLbitfield(GL_MAP_PERSISTENT_BIT);
  // Immutable storage is what permits persistent mappings, but the draw goes by the mapping's own
  // flag, so immutability alone earns no exemption.
  object->immutable = 1;
  glDrawArraysGles(GL_TRIANGLES, 0, 3);
  EXPECT_EQ(takeGlError(ctx), GLenum(GL_INVALID_OPERATION)) << "immutable storage mapped without persistence";
  // The fields go back before the unmap, so that glUnmapBuffer starts from the count that mapping
  // left.
  object->immutable = 0;
  ctx->sharesObjects = 0;
  ctx->mappedBufferCount = mapped;
  glUnmapBuffer(GL_ARRAY_BUFFER);
}

// The same incomplete state is reported in two ways, chosen by the framebuffer's name: 0 is the
// window system's framebuffer, any other name an object.
TEST_F(DrawOnKernel, IncompleteFramebuffersRecordTheirErrors) {
  Framebuffer* saved = ctx->drawFramebuffer;
  // All zero means no status and not complete. The context points at this local, so the saved
  // pointer has to go back before the function ends.
  Framebuffer incomplete;
  std::memset(static_cast<void*>(&incomplete), 0, sizeof(incomplete));
  ctx->drawFramebuffer = &incomplete;
  // With the recheck flag down the draw takes the completeness recorded in the object as it is,
  // instead of working it out again.
  ctx->flags &= ~draw::kFlagFramebufferRecheck;
  incomplete.name = 0;
  glDrawArraysGles(GL_TRIANGLES, 0, 3);
  EXPECT_EQ(takeGlError(ctx), GLenum(GL_OUT_OF_MEMORY)) << "the window system's";
  incomplete.name = 5;
  glDrawArraysGles(GL_TRIANGLES, 0, 3);
  EXPECT_EQ(takeGlError(ctx), GLenum(GL_INVALID_FRAMEBUFFER_OPERATION)) << "an object";
  ctx->drawFramebuffer = saved;
}

// The low byte of the context flags keeps the mode of the last draw, and a draw compares its own
// mode with it. Only a change into or out of GL_POINTS raises the marks; GL_LINES to GL_TRIANGLES
// does not.
TEST_F(DrawOnKernel, ModeChangesToAndFromPointsMarkTheirState) {
  constexpr uint64_t kPointBits = (1ull << 20) | (1ull << 28) | (1ull << 30);
  // The field is 0 or 1 once computed, so a 7 that survives the draw proves that the recomputation
  // did not run.
  constexpr uint8_t kNotRecomputed = 7;
  struct Case {
    GLenum from, to;
    bool marked;
  } cases[] = {{GL_POINTS, GL_TRIANGLES, true}, {GL_LINES, GL_TRIANGLES, false}, {GL_TRIANGLES, GL_POINTS, true}};
  for (const Case& c : cases) {
    glDrawArraysGles(c.from, 0, 3);
    // The first draw may itself have been a change to or from points, so any marks it left are
    // dropped. What the second draw recomputes is then due to its own mode change.
    ctx->flags &= ~kPointBits;
    // The draw's derived-state update consumes the marks at once: the
    // primitive-dependent state is recomputed only when they were raised.
    drawState(ctx).derived.rasterisesAsPoints = kNotRecomputed;
    glDrawArraysGles(c.to, 0, 3);
    // For GL_TRIANGLES to GL_POINTS the result is 1, for GL_POINTS to GL_TRIANGLES 0, and for
    // GL_LINES to GL_TRIANGLES the 7 stays.
    const uint8_t expected = c.marked ? uint8_t(c.to == GL_POINTS) : kNotRecomputed;
    EXPECT_EQ(drawState(ctx).derived.rasterisesAsPoints, expected) << c.from << " -> " << c.to;
    EXPECT_EQ(ctx->flags & 0xFF, c.to);
  }
  glDrawArraysGles(GL_POINTS, 0, 1);
  EXPECT_EQ(drawState(ctx).emit.filledOrThinPrimitive, 0);
  glDrawArraysGles(GL_LINES, 0, 2);
  EXPECT_EQ(drawState(ctx).emit.filledOrThinPrimitive, 1) << "one-pixel lines";
  EXPECT_EQ(takeGlError(ctx), GLenum(GL_NO_ERROR));
}

// A program with a fragment stage alone draws behind the assembly vertex
// program: with GL_VERTEX_PROGRAM_ARB enabled that program must be valid.
TEST_F(DrawOnKernel, ProgramChecksNameTheMissingVertexStage) {
  // No program is linked here: the binding the draw checks is written by hand and restored whole
  // afterwards. The vertex-program enable and the program's valid byte live outside it and are
  // restored on their own.
  draw::DrawProgramBinding& program = drawState(ctx).program;
  const draw::DrawProgramBinding saved = program;
  ArbProgram* vertex = ctx->arbPrograms.effectivePrograms[kArbVertexKind];
  ASSERT_NE(vertex, nullptr);
  const uint8_t savedValid = vertex->valid;
  uint32_t& enables = drawState(ctx).derived.programEnableWord;
  const uint32_t savedEnables = enables;
  enables |= draw::kVertexProgramArbEnabled;
  // The stage mask uses bit 0 for vertex, 2 for tessellation evaluation, 3 for geometry and 4 for
  // fragment. The last row has an invalid assembly program and still draws, since a program with
  // its own vertex stage does not need it.
  struct Case {
    const char* what;
    uint32_t stages;
    uint8_t vertexProgramValid;
    GLenum error;
  } cases[] = {
      {"geometry only", 1u << 3, 1, GL_INVALID_OPERATION},
      {"tessellation evaluation only", 1u << 2, 1, GL_INVALID_OPERATION},
      {"fragment only, no valid vertex program", 1u << 4, 0, GL_INVALID_OPERATION},
      {"fragment only with a valid vertex program", 1u << 4, 1, GL_NO_ERROR},
      {"vertex and fragment", 1u | (1u << 4), 0, GL_NO_ERROR},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    program.hasProgram = 1;
    program.stageMask = c.stages;
    // Both validity bytes are set for every row, so a refusal can only come from the stage mask or
    // the assembly program.
    program.vertexValid = program.fragmentValid = 1;
    vertex->valid = c.vertexProgramValid;
    const size_t draws = primitives(emitted([] { glDrawArraysGles(GL_TRIANGLES, 0, 3); })).size();
    EXPECT_EQ(takeGlError(ctx), c.error);
    EXPECT_EQ(draws, c.error ? 0u : 1u);
  }
  vertex->valid = savedValid;
  enables = savedEnables;
  program = saved;
}

// An array draw has no index list, so the vertex number itself is compared with the restart index.
// For vertices 0 to 9 and restart 4, vertices 0 to 3 are drawn, 4 is dropped and 5 to 9 follow. A
// restart at either end leaves an empty piece, which is not sent. The fixed-index mode does not
// split array draws at all.
TEST_F(DrawOnKernel, ArrayDrawsSplitAtTheRestartIndex) {
  struct Case {
    uint32_t mode;
    uint32_t restart;
    std::vector<Piece> drawn;
  } cases[] = {
      {draw::kRestartEnabled, 4, {{0, 4}, {5, 5}}},
      {draw::kRestartEnabled, 0, {{1, 9}}},
      {draw::kRestartEnabled, 9, {{0, 9}}},
      {draw::kRestartEnabled, 10, {{0, 10}}},
      {draw::kRestartEnabled | draw::kRestartFixedIndex, 4, {{0, 10}}},
  };
  for (const Case& c : cases) {
    drawState(ctx).primitiveRestartMode = c.mode;
    ctx->indexedDraw.primitiveRestartIndex = c.restart;
    EXPECT_EQ(pieces([] { glDrawArraysGles(GL_TRIANGLE_STRIP, 0, 10); }), c.drawn) << "restart " << c.restart;
  }
  // Restart is turned off again here, as are the other restart modes below, so that it ends with
  // the test's own draws.
  drawState(ctx).primitiveRestartMode = 0;
}

// The emitter is called directly with first vertex 10 and count 5, so it covers 10 to 14. Restart
// 12 leaves 10 to 11 and 13 to 14, restart 10 or 14 trims one end, and 20 lies outside and leaves
// the draw whole.
TEST_F(DrawOnKernel, SequentialRestartDrawsAroundTheIndex) {
  struct Case {
    uint32_t restart;
    std::vector<Piece> drawn;
  } cases[] = {{12, {{10, 2}, {13, 2}}}, {10, {{11, 4}}}, {14, {{10, 4}}}, {20, {{10, 5}}}};
  drawState(ctx).primitiveRestartMode = draw::kRestartEnabled;
  for (const Case& c : cases) {
    ctx->indexedDraw.primitiveRestartIndex = c.restart;
    EXPECT_EQ(pieces([&] { draw::emitIndexedDrawWithRestart(ctx, 10, 5, GL_TRIANGLE_STRIP); }), c.drawn)
        << "restart " << c.restart;
    // The flag must be down again after the pieces are sent, or the next ordinary draw would go
    // out without being validated.
    EXPECT_EQ(drawState(ctx).params.skipDrawValidation, 0);
  }
  drawState(ctx).primitiveRestartMode = 0;
}

// Client indices are copied into an upload block before the draw, and their lowest and highest
// values are found on the way. The parameters are read through a reference, so each check sees
// what the latest draw left.
TEST_F(DrawOnKernel, ClientIndicesComputeTheirRangeAndShareTheUploadBlock) {
  const draw::DrawParameters& p = drawState(ctx).params;
  drawState(ctx).primitiveRestartMode = draw::kRestartEnabled | draw::kRestartFixedIndex;
  // With the fixed index on, 0xFFFF is a restart for short indices and must stay out of the range.
  // Counting it would make the range end at 65535 instead of 5.
  const GLushort restartInside[] = {5, 0xFFFF, 2};
  auto first = primitives(emitted([&] { glDrawElementsGles(GL_TRIANGLES, 3, GL_UNSIGNED_SHORT, restartInside); }));
  ASSERT_EQ(first.size(), 1u);
  EXPECT_EQ(p.rangeStart, 2u);
  EXPECT_EQ(p.rangeEnd, 5u);
  EXPECT_EQ(first[0].dword(3), 0u) << "upload offset 0";
  // The second upload continues in the same block. The first took 6 bytes, the next starts at byte
  // 8, and the start is given in indices, so 8 / 2 = 4.
  auto second = primitives(emitted([&] { glDrawElementsGles(GL_TRIANGLES, 3, GL_UNSIGNED_SHORT, restartInside); }));
  ASSERT_EQ(second.size(), 1u);
  EXPECT_EQ(second[0].dword(3), 4u) << "6 bytes rounded to 8: index 4 of the block";
  const GLushort onlyRestart[] = {0xFFFF, 0xFFFF, 0xFFFF};
  EXPECT_TRUE(primitives(emitted([&] { glDrawElementsGles(GL_TRIANGLES, 3, GL_UNSIGNED_SHORT, onlyRestart); }))
                  .empty())
      << "no range: nothing to draw";
  drawState(ctx).primitiveRestartMode = 0;
  // The draws of short indices above may have left the flag set. Clearing it makes sure that the
  // check after the byte draw speaks for that draw.
  drawState(ctx).params.rangeKnown = 0;
  const GLubyte bytes[] = {7, 1, 3};
  EXPECT_EQ(primitives(emitted([&] { glDrawElementsGles(GL_TRIANGLES, 3, GL_UNSIGNED_BYTE, bytes); })).size(), 1u);
  EXPECT_EQ(p.rangeKnown, 0) << "byte indices leave the range unknown";
  const GLuint words[] = {9, 4, 6};
  EXPECT_EQ(primitives(emitted([&] { glDrawElementsGles(GL_TRIANGLES, 3, GL_UNSIGNED_INT, words); })).size(), 1u);
  EXPECT_EQ(p.rangeStart, 4u);
  EXPECT_EQ(p.rangeEnd, 9u);
  EXPECT_EQ(takeGlError(ctx), GLenum(GL_NO_ERROR));
}

// 0x7FFFFFFF indices of 4 bytes are 8589934588 bytes, which does not fit in 32 bits. The refusal
// has to come before any index is read, since the array holds only three.
TEST_F(DrawOnKernel, IndexCountsTooLargeForAStoreAreOutOfMemory) {
  const GLuint words[] = {0, 1, 2};
  EXPECT_TRUE(primitives(emitted([&] { glDrawElementsGles(GL_TRIANGLES, 0x7FFFFFFF, GL_UNSIGNED_INT, words); }))
                  .empty());
  EXPECT_EQ(takeGlError(ctx), GLenum(GL_OUT_OF_MEMORY));
}

// With a bound element buffer the pointer is a byte offset, and offset 1 is not a multiple of the
// two-byte index size. The indices must still be read correctly, and no read may pass the end of
// the store.
TEST_F(DrawOnKernel, MisalignedBufferIndicesAreReadWithinTheStore) {
  GLuint buffer = 0;
  glGenBuffers(1, &buffer);
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, buffer);
  // From byte 1 the pairs 3 0, 1 0 and 2 0 are the little-endian indices 3, 1 and 2. The bytes
  // 0xAA and 0xBB at the ends would show up in the range if the read began or ended at the wrong
  // place.
  const uint8_t data[8] = {0xAA, 3, 0, 1, 0, 2, 0, 0xBB};
  glBufferData(GL_ELEMENT_ARRAY_BUFFER, sizeof(data), data, GL_STATIC_DRAW);
  ASSERT_EQ(takeGlError(ctx), GLenum(GL_NO_ERROR));
  const void* offsetOne = reinterpret_cast<const void*>(uintptr_t(1));
  auto drawn = primitives(emitted([&] { glDrawElementsGles(GL_TRIANGLES, 3, GL_UNSIGNED_SHORT, offsetOne); }));
  ASSERT_EQ(drawn.size(), 1u);
  EXPECT_EQ(drawn[0].dword(2), 3u);
  const draw::DrawParameters& p = drawState(ctx).params;
  EXPECT_EQ(p.rangeStart, 1u) << "indices 3, 1, 2 read from offset 1";
  EXPECT_EQ(p.rangeEnd, 3u);
  // After offset 1 there are 7 bytes, that is 3 whole indices and one byte over, so a count of 100
  // is cut down to 3 and drawn without an error.
  drawn = primitives(emitted([&] { glDrawElementsGles(GL_TRIANGLES, 100, GL_UNSIGNED_SHORT, offsetOne); }));
  ASSERT_EQ(drawn.size(), 1u);
  EXPECT_EQ(drawn[0].dword(2), 3u) << "only the whole indices before the store's end";
  EXPECT_EQ(takeGlError(ctx), GLenum(GL_NO_ERROR));
}

TEST_F(DrawOnKernel, PrimitiveCommandsCarryTheirBitsAndTheStippleReset) {
  draw::DrawEmitState& emit = drawState(ctx).emit;
  emit.lineStippleEnabled = 1;
  auto loop = emitted([&] { glDrawArraysGles(GL_LINE_LOOP, 0, 4); });
  ASSERT_FALSE(loop.empty());
  // The stipple reset has to be the very last command and the primitive the one before it. It is
  // compared with the three dwords kept in the hardware shadow.
  const size_t at = loop.size() - 2;
  ASSERT_EQ(loop[at].dword(0) & 0xFFFF0000u, 0x7B000000u);
  EXPECT_EQ(std::vector<uint32_t>(loop[at + 1].Dwords), std::vector<uint32_t>(gpu().hardware.shadow->lineStippleReset,
                                                                               gpu().hardware.shadow->lineStippleReset + 3))
      << "the stipple restarts after the loop";
  auto strip = emitted([&] { glDrawArraysGles(GL_LINE_STRIP, 0, 4); });
  EXPECT_EQ(strip.back().dword(0) & 0xFFFF0000u, 0x7B000000u) << "no reset after a strip";
  emit.lineStippleEnabled = 0;
  // An active conditional render shows as bit 8 of the primitive header and changes nothing else
  // in that dword.
  emit.conditionalRenderActive = 1;
  auto predicated = primitives(emitted([&] { glDrawArraysGles(GL_TRIANGLES, 0, 3); }));
  ASSERT_EQ(predicated.size(), 1u);
  EXPECT_EQ(predicated[0].dword(0), 0x7B000005u | (1u << 8));
  emit.conditionalRenderActive = 0;
  const CommandBuffer& cb = gpu().commandBuffer->commandBuffer();
  const uint64_t before = cb.BatchSerial;
  // Raising bit 0 of this shadow dword makes the draw count as a depth draw. The depth serial must
  // follow the batch serial, while the stencil serial must not.
  gpu().hardware.shadow->depthStencil[1] |= 1u;
  glDrawArraysGles(GL_TRIANGLES, 0, 3);
  EXPECT_EQ(cb.BatchSerial, before + 1) << "one serial per draw";
  EXPECT_EQ(cb.lastDrawSerial, before + 1);
  EXPECT_EQ(cb.lastDepthDrawSerial, before + 1);
  EXPECT_NE(cb.lastStencilDrawSerial, before + 1);
}

// Vertices are counted across draws. After 150 no point is due, and after 250 one is sent and 50
// stay on the counter, so 200 were taken off rather than the counter being cleared.
TEST_F(DrawOnKernel, MidBatchPreemptionPointsFollowTheVertexCount) {
  gpu().hardware.midBatchPreemption = 2;
  // The counter carries over from earlier draws, so it has to start at 0 for the totals to hold.
  drawState(ctx).emit.preemptionVertexCounter = 0;
  auto first = emitted([&] { glDrawArraysGles(GL_TRIANGLES, 0, 150); });
  auto second = emitted([&] { glDrawArraysGles(GL_TRIANGLES, 0, 100); });
  const auto points = [](const std::vector<DecodedCommand>& commands) {
    size_t n = 0;
    for (const DecodedCommand& c : commands)
      n += c.dword(0) == draw::kPreemptionPointCommand;
    return n;
  };
  EXPECT_EQ(points(first), 0u);
  EXPECT_EQ(points(second), 1u);
  EXPECT_EQ(second.back().dword(0), draw::kPreemptionPointCommand) << "after the draw";
  EXPECT_EQ(drawState(ctx).emit.preemptionVertexCounter, 50u);
  gpu().hardware.midBatchPreemption = 0;
}

// A guarded draw has a pipe control and a register write on both sides: 0x10000 before the
// primitive, and 0x10001 after it to undo the change. The guard depends on the primitive as well
// as on the workaround, as the line strip goes out bare.
TEST_F(DrawOnKernel, PreemptionGuardWrapsDrawsTheWorkaroundsName) {
  setWorkaround(0xA2, 1);
  gpu().hardware.midObjectPreemption = 2;
  gpu().hardware.capabilities.midObjectPreemption = true;
  gpu().hardware.capabilities.newPreemptionRegisters = false;
  EXPECT_EQ(summary(emitted([&] { glDrawArraysGles(GL_LINE_LOOP, 0, 3); })),
            (std::vector<std::string>{"PC:01100002", "LRI:20EC=10000", "PRIMITIVE", "PC:01100002", "LRI:20EC=10001"}));
  EXPECT_EQ(summary(emitted([&] { glDrawArraysGles(GL_LINE_STRIP, 0, 3); })),
            (std::vector<std::string>{"PRIMITIVE"}));
  // The capability only picks another register for the same write. Entry 1 of the sequence is the
  // register write in front of the primitive.
  gpu().hardware.capabilities.newPreemptionRegisters = true;
  EXPECT_EQ(summary(emitted([&] { glDrawArraysGles(GL_LINE_LOOP, 0, 3); }))[1], "LRI:2580=10000");
  // The flag that asks for the guard must not outlive its draw, or a later draw that needs none
  // would be wrapped too.
  EXPECT_EQ(drawState(ctx).emit.drawPreemptionGuard, 0);
  gpu().hardware.midObjectPreemption = 0;
}

// Without the data-cache workaround the sequence is a flush followed by a separate write. With it,
// a single pipe control does both. The read-back workaround adds a register load at the end in
// either form.
TEST_F(DrawOnKernel, SerialWriteSequencesFollowTheWorkarounds) {
  struct Case {
    bool dataCacheFlush;
    bool readBack;
    std::vector<std::string> sequence;
  } cases[] = {
      {false, false, {"PC:01102000", "PC:01104000"}},
      {true, false, {"PC:01104020"}},
      {false, true, {"PC:01102000", "PC:01104000", "LRM:42008"}},
      {true, true, {"PC:01104020", "LRM:42008"}},
  };
  for (const Case& c : cases) {
    // Bits set for the previous row would otherwise still hold, and the last row would be the only
    // one whose result could be trusted.
    std::memset(workarounds.Bytes, 0, sizeof(workarounds.Bytes));
    if (c.dataCacheFlush)
      setWorkaround(0x2B, 7);
    if (c.readBack)
      setWorkaround(0x1E, 3);
    const uint64_t before = gpu().commandBuffer->commandBuffer().BatchSerial;
    auto commands = emitted([&] { draw::emitSerialWriteSequence(gpu()); });
    // In "PC:01102000" the character at position 4 is the second hex digit of the flags, which
    // holds the address-space bit. Setting it to 1 in both cases lets one expected text match
    // either choice.
    auto names = summary(commands);
    // The address-space bit of the write may be either value.
    for (std::string& n : names)
      if (n.rfind("PC:0", 0) == 0)
        n[4] = '1';
    EXPECT_EQ(names, c.sequence);
    for (const DecodedCommand& pc : commands) {
      // Bits 14 and 15 of the flags tell the write apart: 0x01104000 and 0x01104020 match, the
      // plain flush 0x01102000 does not, and neither does the register load, whose dword 1 is
      // 0x42008. Only the write carries the serial, with its low 32 bits in dword 4.
      if ((pc.dword(1) & 0xC000u) == 0x4000u) {
        EXPECT_EQ(pc.dword(4), uint32_t(before)) << "the serial before the advance";
      }
    }
  }
}

TEST_F(DrawOnKernel, RegisterCommandsHaveTheirLayouts) {
  // Register offsets are multiples of 4. The low two bits of 0x2433 are dropped, so 0x2430 is
  // written.
  auto immediate = emitted([&] { draw::emitLoadRegisterImm(gpu(), 0x2433, 7); });
  ASSERT_EQ(immediate.size(), 1u);
  EXPECT_EQ(immediate[0].Dwords, (std::vector<uint32_t>{0x11000001, 0x2430, 7}));
  CommandBuffer& cb = gpu().commandBuffer->commandBuffer();
  const uint32_t relocations = cb.relocationCount;
  // Without a buffer the load is still sent, but its address is 0 and the offset of 8 is not put
  // there either. Bit 22 is masked out because it selects the address space and may be either
  // value.
  auto null = emitted([&] { draw::emitLoadRegisterFromKernelBuffer(gpu(), nullptr, 0x2434, 8, true); });
  ASSERT_EQ(null.size(), 1u);
  EXPECT_EQ(null[0].dword(0) & ~(1u << 22), 0x14800002u | (1u << 21));
  EXPECT_EQ(null[0].dword(2), 0u);
  EXPECT_EQ(null[0].dword(3), 0u);
  EXPECT_EQ(cb.relocationCount, relocations) << "no relocation without a buffer";
  GpuResource* resource = specifiedResource();
  ASSERT_NE(resource, nullptr);
  const uint64_t apertureBefore = cb.batchApertureBytes;
  // A 64-bit register is stored as two 32-bit halves at 0x2310 and 0x2314, each with a relocation.
  // The relocation count was read before the buffer was made, so creating it must not have added
  // any.
  auto stores = emitted([&] { draw::emitStoreRegister64ToBuffer(gpu(), resource, 0x2310, 16); });
  ASSERT_EQ(stores.size(), 2u);
  EXPECT_EQ(stores[0].dword(0) & ~(1u << 22), 0x12000002u);
  EXPECT_EQ(stores[0].dword(1), 0x2310u);
  EXPECT_EQ(stores[1].dword(1), 0x2314u);
  EXPECT_EQ(cb.relocationCount, relocations + 2) << "both stores relocated";
  const uint64_t apertureAfter = cb.batchApertureBytes;
  EXPECT_GT(apertureAfter, apertureBefore) << "the buffer joins the working set";
  // A second use of the same buffer in one batch must not add its size to the working set again,
  // or the batch would look full too early.
  emitted([&] { draw::emitPipeControlWriteImmediate(gpu(), resource, 8, 0x1122334455667788ull); });
  EXPECT_EQ(cb.batchApertureBytes, apertureAfter) << "once per batch";
}

// The draw's arguments are loaded from the record into registers before the primitive. An array
// record is 16 bytes and has no base vertex, so register 2440 is set to 0. An element record is 20
// bytes and supplies it.
TEST_F(DrawOnKernel, IndirectDrawsLoadTheirRegisters) {
  GpuResource* resource = specifiedResource();
  ASSERT_NE(resource, nullptr);
  struct Case {
    const char* what;
    bool indexed;
    int32_t instanceOverride;
    std::vector<std::string> sequence;
  } cases[] = {
      {"arrays", false, 1,
       {"LRM:2434a", "LRM:2438a", "LRM:2430", "LRM:243C", "LRI:2440=0", "PRIMITIVE"}},
      {"elements", true, 1, {"LRM:2434a", "LRM:2438a", "LRM:2430a", "LRM:2440", "LRM:243C", "PRIMITIVE"}},
      {"arrays, no instances", false, 0,
       {"LRM:2434a", "LRI:2438=0", "LRM:2430", "LRM:243C", "LRI:2440=0", "PRIMITIVE"}},
      {"elements, three instances", true, 3,
       {"LRM:2434a", "LRI:2438=3", "LRM:2430a", "LRM:2440", "LRM:243C", "PRIMITIVE"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // An override of 1 leaves the instance count to the record. Any other tested value replaces
    // the load of register 2438 by an immediate: 0 gives "LRI:2438=0" and 3 gives "LRI:2438=3".
    settings().OGL_instanceCountOverrideRender = c.instanceOverride;
    auto commands = emitted([&] {
      if (c.indexed)
        draw::emitDrawElementsIndirect(ctx, GL_TRIANGLES, resource, 0, 1, 20);
      else
        draw::emitDrawArraysIndirect(ctx, GL_TRIANGLES, resource, 0, 1, 16);
    });
    EXPECT_EQ(summary(commands), c.sequence);
    const auto found = primitives(commands);
    ASSERT_EQ(found.size(), 1u);
    // Bit 10 of the header tells the GPU to take the arguments from the registers. Bit 8 of dword
    // 1 is set for indexed draws only.
    EXPECT_EQ(found[0].dword(0), 0x7B000005u | (1u << 10));
    EXPECT_EQ(found[0].dword(1), c.indexed ? 1u << 8 : 0u);
  }
  settings().OGL_instanceCountOverrideRender = 1;
  // The topology field is cleared first, so that finding 2 for GL_LINES afterwards shows the empty
  // draw wrote it.
  gpu().hardware.shadow->topology[1] &= ~0x3Fu;
  EXPECT_TRUE(summary(emitted([&] { draw::emitDrawArraysIndirect(ctx, GL_LINES, resource, 0, 0, 16); })).empty())
      << "drawCount 0: no loads, no primitive";
  EXPECT_EQ(gpu().hardware.shadow->topology[1] & 0x3F, 2u) << "the topology is still stored";

  // Here only the vertex count comes from memory. The instance count is the argument 2, and the
  // three remaining registers must be set to 0 so that values from an earlier indirect draw do not
  // carry over.
  auto counted = emitted([&] { draw::emitDrawTransformFeedbackIndirect(ctx, GL_POINTS, resource, 12, 2); });
  EXPECT_EQ(summary(counted), (std::vector<std::string>{"LRM:2434", "LRI:2438=2", "LRI:2430=0", "LRI:2440=0",
                                                        "LRI:243C=0", "PRIMITIVE"}));
  EXPECT_EQ(primitives(counted)[0].dword(0), 0x7B000005u | (1u << 10));
  // The automatic draw takes its count from the hardware. Bit 9 of dword 1 asks for that, the
  // count dword stays 0, and the 3 instances sit in dword 4.
  auto automatic = primitives(emitted([&] { draw::emitDrawTransformFeedbackAuto(ctx, GL_POINTS, 3); }));
  ASSERT_EQ(automatic.size(), 1u);
  EXPECT_EQ(automatic[0].Dwords, (std::vector<uint32_t>{0x7B000005, 1u << 9, 0, 0, 3, 0, 0}))
      << "the end-offset draw of transform feedback";
}

// The first vertex of an indirect array draw and the base vertex of an
// indirect element draw are only known to the GPU. While the vertex program
// reads its draw parameters (the fact its link records), the GPU stores the
// register it loaded from the record into the draw-parameter entry, and the
// vertex constants are sent again to read it, before the primitive.
TEST_F(DrawOnKernel, IndirectDrawsOfAProgramReadingDrawParametersHaveTheGpuStoreThem) {
  // A vertex array of its own is bound because OpenGL ES 3.1 refuses indirect draws with the
  // default one. It has to come before the element buffer, whose binding is part of the vertex
  // array.
  GLuint vao = 0, indirect = 0, elements = 0;
  glGenVertexArrays(1, &vao);
  glBindVertexArray(vao);
  // The first four words are the array record: count 3, one instance, first vertex 4, base
  // instance 0. The other five start at byte 16 and are the element record: count 3, one instance,
  // first index 0, base vertex 7, base instance 0.
  const uint32_t records[] = {3, 1, 4, 0, 3, 1, 0, 7, 0};
  glGenBuffers(1, &indirect);
  glBindBuffer(GL_DRAW_INDIRECT_BUFFER, indirect);
  glBufferData(GL_DRAW_INDIRECT_BUFFER, sizeof(records), records, GL_STATIC_DRAW);
  const uint16_t indices[] = {0, 1, 2};
  glGenBuffers(1, &elements);
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, elements);
  glBufferData(GL_ELEMENT_ARRAY_BUFFER, sizeof(indices), indices, GL_STATIC_DRAW);
  ASSERT_EQ(takeGlError(ctx), GLenum(GL_NO_ERROR));
  // The vertex variant's figures: room for one driver entry and one
  // staging entry.
  gpu().hardware.vertexStage.driverEntryCount = 1;
  gpu().hardware.vertexStage.stagingCount = 1;
  struct Case {
    const char* what;
    bool reads;
    bool indexed;
    std::vector<uint32_t> stored;
  } const cases[] = {
      {"arrays, the first vertex", true, false, {0x2430}},
      {"elements, the base vertex", true, true, {0x2440}},
      {"arrays of a program without draw parameters", false, false, {}},
      {"elements of a program without draw parameters", false, true, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Setting the fact by hand saves linking a program that reads its draw parameters.
    draw::drawState(ctx).program.readsBaseVertex = c.reads ? 1 : 0;
    const auto commands = emitted([&] {
      if (c.indexed)
        glDrawElementsIndirectGles(GL_TRIANGLES, GL_UNSIGNED_SHORT, reinterpret_cast<const void*>(uintptr_t(16)));
      else
        glDrawArraysIndirectGles(GL_TRIANGLES, nullptr);
    });
    EXPECT_EQ(takeGlError(ctx), GLenum(GL_NO_ERROR));
    std::vector<uint32_t> loaded, stored;
    bool constantsAfterStore = false, drawn = false;
    // The commands are walked in order as a small state machine that stops at the primitive,
    // because anything sent after it comes too late for the draw. Stores seen before the first
    // register load are not counted.
    for (const DecodedCommand& command : commands) {
      const std::string name = command.name();
      if (name == "LOAD_REGISTER_MEM") {
        loaded.push_back(command.dword(1));
      } else if (name == "STORE_REGISTER_MEM" && !loaded.empty()) {
        EXPECT_NE(std::find(loaded.begin(), loaded.end(), command.dword(1)), loaded.end())
            << "the register is loaded from the record before it is stored";
        stored.push_back(command.dword(1));
        // A store makes constants sent earlier stale, so the mark is dropped and only a send after
        // the last store raises it again.
        constantsAfterStore = false;
      } else if (name == "PUSH_CONSTANTS_VS") {
        constantsAfterStore = !stored.empty();
      } else if (name == "PRIMITIVE") {
        drawn = true;
        break;
      }
    }
    ASSERT_TRUE(drawn);
    EXPECT_EQ(stored, c.stored);
    EXPECT_EQ(constantsAfterStore, c.reads) << "the vertex constants read the stored entry";
  }
  draw::drawState(ctx).program.readsBaseVertex = 0;
  // Unbound before its deletion, so the context is back on the default vertex array.
  glBindVertexArray(0);
  glDeleteVertexArrays(1, &vao);
  glDeleteBuffers(1, &indirect);
  glDeleteBuffers(1, &elements);
}

// A cache flush owed after framebuffer work goes out with the framebuffer
// check of the next draw, before the draw can fail on what the check found:
// a draw refused for an incomplete framebuffer still sends it, once.
TEST_F(DrawOnKernel, AnOwedCacheFlushGoesOutWithTheFramebufferCheckOfARefusedDraw) {
  GLuint framebuffer = 0;
  glGenFramebuffers(1, &framebuffer);
  glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
  // Makes one draw and counts the pipe controls it sent, by the "PC:" prefix that summary() gives
  // them.
  auto pipeControls = [this] {
    size_t n = 0;
    for (const std::string& name : summary(emitted([] { glDrawArraysGles(GL_TRIANGLES, 0, 3); })))
      n += name.rfind("PC:", 0) == 0;
    return n;
  };
  // The debt is raised by hand, and the framebuffer without attachments guarantees that the draw
  // is refused. A pipe control in the batch can then only have come from the checks ahead of the
  // draw.
  draw::derivedState(ctx).pendingCacheFlush = 1;
  EXPECT_GE(pipeControls(), 1u) << "the owed flush";
  EXPECT_EQ(takeGlError(ctx), GLenum(GL_INVALID_FRAMEBUFFER_OPERATION)) << "a framebuffer without attachments";
  EXPECT_EQ(draw::derivedState(ctx).pendingCacheFlush, 0u);
  // The check must run again for the second count to mean something. With the flag down, no pipe
  // control could simply mean that no check was made.
  ctx->flags |= draw::kFlagFramebufferRecheck;
  EXPECT_EQ(pipeControls(), 0u) << "nothing owed any more";
  EXPECT_EQ(takeGlError(ctx), GLenum(GL_INVALID_FRAMEBUFFER_OPERATION));
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  glDeleteFramebuffers(1, &framebuffer);
}

// A capture buffer mapped by the driver must be unmapped before the GPU writes to it. The rows
// take different routes into a draw, and the first shows that a feedback object that is not
// capturing leaves the mapping alone.
TEST_F(DrawOnKernel, DrawsWhileCapturingUnmapTheCaptureBuffers) {
  GLuint feedback = 0, name = 0;
  glGenTransformFeedbacks(1, &feedback);
  glBindTransformFeedback(GL_TRANSFORM_FEEDBACK, feedback);
  glGenBuffers(1, &name);
  // This also binds the buffer to the general transform feedback target, which is how glBufferData
  // below reaches the same object.
  glBindBufferBase(GL_TRANSFORM_FEEDBACK_BUFFER, 0, name);
  const uint8_t bytes[64] = {};
  glBufferData(GL_TRANSFORM_FEEDBACK_BUFFER, sizeof(bytes), bytes, GL_STATIC_DRAW);
  ASSERT_EQ(takeGlError(ctx), GLenum(GL_NO_ERROR));
  TransformFeedbackObject* capture = ctx->currentTransformFeedback;
  BufferObject* buffer = capture->bindings[0].buffer;
  ASSERT_NE(buffer, nullptr);
  // Static, so that the index lambda can use the array without capturing it.
  static const GLubyte indices[] = {0, 1, 2};
  GLuint vao = 0, indirect = 0;
  glGenVertexArrays(1, &vao);
  glGenBuffers(1, &indirect);
  glBindBuffer(GL_DRAW_INDIRECT_BUFFER, indirect);
  const uint32_t record[4] = {3, 1, 0, 0};
  glBufferData(GL_DRAW_INDIRECT_BUFFER, sizeof(record), record, GL_STATIC_DRAW);
  // The own vertex array is bound for this draw alone, so the other rows run on the default one.
  auto indirectDraw = [vao] {
    glBindVertexArray(vao);
    glDrawArraysIndirectGles(GL_POINTS, nullptr);
    glBindVertexArray(0);
  };
  // The last row flushes with no primitive recorded, and the buffer must still be unmapped: the
  // step belongs to the flush and not to the primitives it finds.
  struct Case {
    const char* what;
    uint32_t state;
    std::function<void()> draw;
    bool mappedAfter;
  } const cases[] = {
      {"array draw, not capturing", kTransformFeedbackInactive, [] { glDrawArraysGles(GL_POINTS, 0, 3); }, true},
      {"array draw", kTransformFeedbackActive, [] { glDrawArraysGles(GL_POINTS, 0, 3); }, false},
      {"indexed draw", kTransformFeedbackActive,
       [] { glDrawElementsGles(GL_POINTS, 3, GL_UNSIGNED_BYTE, indices); }, false},
      {"indirect draw", kTransformFeedbackActive, indirectDraw, false},
      {"pending-primitive flush", kTransformFeedbackActive, [this] { flushPendingPrimitives(ctx); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Mapped again for each row, since a capturing row ends with the store unmapped. The first row
    // leaves it mapped, so mapping a mapped store has to work as well.
    ASSERT_NE(draw::mapStoreData(ctx, buffer->store), nullptr);
    ASSERT_TRUE(buffer->store.isMapped());
    // Capturing is on for the draw alone. It is set straight in the object, without a program to
    // begin feedback with, and goes off before anything else is called.
    capture->state = c.state;
    c.draw();
    capture->state = kTransformFeedbackInactive;
    EXPECT_EQ(takeGlError(ctx), GLenum(GL_NO_ERROR));
    EXPECT_EQ(buffer->store.isMapped(), c.mappedAfter);
  }
}

// A line loop too long for one stretch of the store is recorded in two parts. Neither may be drawn
// as a closed loop by itself, as each would get a closing line of its own.
TEST_F(DrawOnKernel, SplitLineLoopsContinueAsStrips) {
  ImmediateVertexStore& store = immediateStore(ctx);
  ASSERT_NE(store.records, nullptr);
  // The test later looks at records[1], which is the second record only if the list starts out
  // empty.
  ASSERT_EQ(store.recordCursor, store.records);
  // Each record is flags with the mode in the low byte, then first vertex and count. The drawing
  // function is given no length, so the end record closes the list.
  for (const PrimitiveRecord& record :
       {PrimitiveRecord{GL_LINE_LOOP | kPrimitiveSplitHere, 0, 5},
        PrimitiveRecord{GL_LINE_LOOP | kPrimitiveContinuesSplit, 10, 5}, PrimitiveRecord{GL_TRIANGLES, 20, 3},
        PrimitiveRecord{kPrimitiveListEnd, 0, 0}})
    ASSERT_TRUE(appendPrimitiveRecord(ctx, record));
  auto commands = emitted([&] { draw::drawPrimitiveRecords(ctx); });
  const auto found = primitives(commands);
  ASSERT_EQ(found.size(), 3u);
  // The continuation skips its first vertex: first 10 and count 5 become 11 and 4. The other two
  // records keep their values.
  EXPECT_EQ((std::vector<Piece>{{found[0].dword(3), found[0].dword(2)}, {found[1].dword(3), found[1].dword(2)},
                                {found[2].dword(3), found[2].dword(2)}}),
            (std::vector<Piece>{{0, 5}, {11, 4}, {20, 3}}));
  EXPECT_EQ(store.records[1].flags & 0xFF, uint32_t(GL_LINE_STRIP)) << "drawn as a strip";
  EXPECT_EQ(drawState(ctx).params.skipDrawValidation, 0);
}

// Vertices recorded in immediate mode belong to the state of their time. A call that changes state
// must draw them first, and one that sets the value already in force may leave them pending.
TEST_F(DrawOnKernel, PendingPrimitivesAreDrawnBeforeStateChanges) {
  ImmediateVertexStore& store = immediateStore(ctx);
  ASSERT_NE(store.records, nullptr);
  // A vertex count without any record makes the flush do its cleaning with nothing to draw, so the
  // reset cannot depend on a primitive being sent.
  store.lastWritten[kVertexCountEntry] = 3;
  ctx->flags |= kContextFlagPendingVertices;
  EXPECT_TRUE(primitives(emitted([&] { flushPendingPrimitives(ctx); })).empty()) << "an empty list draws nothing";
  EXPECT_EQ(ctx->flags & kContextFlagPendingVertices, 0u);
  EXPECT_EQ(store.lastWritten[kVertexCountEntry], 0) << "the store is reset";
  EXPECT_EQ(store.recordCursor, store.records);

  // GL_CCW is the initial front face, so the first glFrontFace changes nothing and the record
  // stays. GL_CW is a real change and draws it as {1, 3}.
  ASSERT_TRUE(appendPrimitiveRecord(ctx, PrimitiveRecord{GL_TRIANGLES, 1, 3}));
  ctx->flags |= kContextFlagPendingVertices;
  EXPECT_TRUE(primitives(emitted([] { glFrontFace(GL_CCW); })).empty()) << "an unchanged value does not flush";
  EXPECT_NE(ctx->flags & kContextFlagPendingVertices, 0u);
  EXPECT_EQ(pieces([] { glFrontFace(GL_CW); }), (std::vector<Piece>{{1, 3}})) << "drawn under the old state";
  EXPECT_EQ(ctx->flags & kContextFlagPendingVertices, 0u);
  EXPECT_EQ(store.recordCursor, store.records);

  // The width each draw sees, taken by the validator it runs.
  static std::vector<float> widths;
  widths.clear();
  // Returning 0 reports failure, so the draw stops once the width is noted. Nothing needs to reach
  // the batch for this check.
  const DrawValidator takeWidth = [](void* drawContext, int32_t) -> uint32_t {
    widths.push_back(static_cast<GlContext*>(drawContext)->raster.lineWidth);
    return 0;
  };
  // The same function fills all four slots, so it runs whichever one the draw selects. The table
  // is a local, and the saved pointer is put back right after the call that uses it.
  const DrawValidatorTable table = {{takeWidth, takeWidth, takeWidth, takeWidth}, ctx};
  const DrawValidatorTable* saved = gpu().hardware.validators;
  gpu().hardware.validators = &table;
  const float oldWidth = ctx->raster.lineWidth;
  ASSERT_TRUE(appendPrimitiveRecord(ctx, PrimitiveRecord{GL_LINES, 0, 2}));
  ctx->flags |= kContextFlagPendingVertices;
  glLineWidth(oldWidth + 2.0f);
  gpu().hardware.validators = saved;
  // One entry with the old width shows both that the lines were drawn exactly once and that this
  // happened before the new width was stored.
  EXPECT_EQ(widths, std::vector<float>{oldWidth}) << "the lines recorded before glLineWidth keep their width";
  EXPECT_EQ(ctx->raster.lineWidth, oldWidth + 2.0f);
  EXPECT_EQ(takeGlError(ctx), GLenum(GL_NO_ERROR));
}

// A compute dispatch draws the immediate-mode primitives given before it,
// whatever its own checks then decide (no work for a zero count, an error
// for a missing program or buffer); inside glBegin/glEnd it is refused
// and the open primitive stays pending.
TEST_F(DrawOnKernel, PendingPrimitivesAreDrawnBeforeADispatch) {
  struct Row {
    const char* what;
    bool insideBeginEnd;
    std::function<void()> dispatch;
    GLenum error;
    std::vector<Piece> drawn;
  };
  // The first three rows end differently and still draw the record, so the flush must come ahead
  // of the checks that decide them. The begin/end check is the one that comes before the flush.
  const Row rows[] = {
      {"a zero count", false, [] { glDispatchCompute(0, 1, 1); }, GL_NO_ERROR, {{1, 3}}},
      {"no compute program", false, [] { glDispatchCompute(1, 1, 1); }, GL_INVALID_OPERATION, {{1, 3}}},
      {"indirect without a buffer", false, [] { glDispatchComputeIndirect(0); }, GL_INVALID_OPERATION, {{1, 3}}},
      {"inside glBegin/glEnd", true, [] { glDispatchCompute(1, 1, 1); }, GL_INVALID_OPERATION, {}},
  };
  ImmediateVertexStore& store = immediateStore(ctx);
  ASSERT_NE(store.records, nullptr);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    // The begin/end row leaves its record in the list, so the cursor goes back to the start to
    // give every row exactly one.
    store.recordCursor = store.records;
    ASSERT_TRUE(appendPrimitiveRecord(ctx, PrimitiveRecord{GL_TRIANGLES, 1, 3}));
    ctx->flags |= kContextFlagPendingVertices;
    if (row.insideBeginEnd)
      ctx->flags |= kContextFlagInsideBeginEnd;
    EXPECT_EQ(pieces(row.dispatch), row.drawn);
    EXPECT_EQ(takeGlError(ctx), row.error);
    EXPECT_EQ((ctx->flags & kContextFlagPendingVertices) != 0, row.insideBeginEnd) << "pending after the dispatch";
    // Both flags are cleared by hand, because no glEnd follows and the refused dispatch left the
    // primitive pending.
    ctx->flags &= ~(kContextFlagInsideBeginEnd | kContextFlagPendingVertices);
  }
  store.recordCursor = store.records;
}

// A draw that finds the batch short of room flushes it and validates again
// in the new batch; when that validation fails, the draw is dropped rather
// than run on state the new batch never received.
TEST_F(DrawOnKernel, ADrawWhoseValidationFailsAfterTheSpaceFlushIsDropped) {
  // Static for the same reason as any validator state: the function pointer allows no capture. The
  // first validation of a case succeeds and later ones fail, which puts the failure exactly after
  // the flush.
  static int validations;
  const DrawValidator firstOnly = [](void*, int32_t) -> uint32_t { return validations++ == 0 ? 1 : 0; };
  const DrawValidatorTable table = {{firstOnly, firstOnly, firstOnly, firstOnly}, ctx};
  GLuint vao = 0, indirect = 0;
  glGenVertexArrays(1, &vao);
  glGenBuffers(1, &indirect);
  glBindBuffer(GL_DRAW_INDIRECT_BUFFER, indirect);
  const uint32_t record[4] = {3, 1, 0, 0};
  glBufferData(GL_DRAW_INDIRECT_BUFFER, sizeof(record), record, GL_STATIC_DRAW);
  ASSERT_EQ(takeGlError(ctx), GLenum(GL_NO_ERROR));
  const struct {
    const char* what;
    std::function<void()> draw;
  } cases[] = {
      {"an array draw", [] { glDrawArraysGles(GL_TRIANGLES, 0, 3); }},
      {"an indirect draw",
       [vao] {
         glBindVertexArray(vao);
         glDrawArraysIndirectGles(GL_TRIANGLES, nullptr);
         glBindVertexArray(0);
       }},
  };
  const DrawValidatorTable* saved = gpu().hardware.validators;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Too few residency entries left for a draw: the space check flushes.
    CommandBuffer& cb = gpu().commandBuffer->commandBuffer();
    // Room for a single further entry is less than a draw asks for, so the space check has to
    // start a new batch. The real capacity is put back as soon as the draw returns.
    const uint32_t capacity = cb.relocationCapacity;
    cb.relocationCapacity = cb.relocationCount + 1;
    validations = 0;
    gpu().hardware.validators = &table;
    c.draw();
    gpu().hardware.validators = saved;
    cb.relocationCapacity = capacity;
    // A count of 1 would mean that the flush did not happen or that the new batch was used without
    // validation.
    EXPECT_EQ(validations, 2) << "validated, then validated again after the flush";
    // The flush moved the draw to a new batch, so a start offset taken before the call would be
    // useless. The whole current segment is read from its beginning instead.
    const std::vector<uint32_t> batch(reinterpret_cast<const uint32_t*>(segment().buf),
                                      reinterpret_cast<const uint32_t*>(segment().buf) + segment().len / 4);
    EXPECT_TRUE(primitives(test::decodeBatch(batch).Commands).empty()) << "nothing drawn in the new batch";
    EXPECT_EQ(takeGlError(ctx), GLenum(GL_NO_ERROR));
  }
}

// Texture and sampler binds and deletions change the state a draw
// samples: the primitive recorded before each is drawn first. (The
// immediate-mode vertex calls are not built yet, so no loaded application
// can record one.)
TEST_F(DrawOnKernel, TextureAndSamplerChangesDrawThePendingPrimitivesFirst) {
  // The rows depend on their order. textures[1] is bound at the start, the first row changes to
  // textures[0], the second goes back to textures[1], and the last deletes that texture while it
  // is bound. Each step is thus a change to something in use.
  ImmediateVertexStore& store = immediateStore(ctx);
  ASSERT_NE(store.records, nullptr);
  GLuint textures[2] = {};
  glGenTextures(2, textures);
  glBindTexture(GL_TEXTURE_2D, textures[1]);
  GLuint sampler = 0;
  glGenSamplers(1, &sampler);
  // The sampler is bound to unit 0, so that deleting it later changes what a draw samples.
  bindSamplersRange(ctx, 0, 1, &sampler);
  ASSERT_EQ(takeGlError(ctx), GLenum(GL_NO_ERROR));
  const GLuint second = textures[1];
  const struct {
    const char* what;
    std::function<void()> change;
  } cases[] = {
      {"glBindTexture", [&] { glBindTexture(GL_TEXTURE_2D, textures[0]); }},
      {"glBindTextures", [&] { glBindTextures(0, 1, &second); }},
      {"glDeleteSamplers", [&] { glDeleteSamplers(1, &sampler); }},
      {"glDeleteTextures", [&] { glDeleteTextures(1, &second); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(appendPrimitiveRecord(ctx, PrimitiveRecord{GL_TRIANGLES, 1, 3}));
    ctx->flags |= kContextFlagPendingVertices;
    EXPECT_EQ(pieces(c.change), (std::vector<Piece>{{1, 3}}));
    EXPECT_EQ(ctx->flags & kContextFlagPendingVertices, 0u);
    EXPECT_EQ(takeGlError(ctx), GLenum(GL_NO_ERROR));
  }
}

// A window-system buffer object that asks for the pending command (kind
// 2, armed) makes the next primitive carry it once, just before the
// primitive command; the command is needed only while a window draw
// buffer is drawn and the enable value (set by the internal blit and
// clear paths) is not 0. Disarming drops it.
TEST_F(DrawOnKernel, AnArmedWindowBufferPutsThePendingCommandBeforeTheNextPrimitive) {
  // The test replaces the drawable hooks, the draw framebuffer, the draw buffer fields and
  // possibly the drawable. All of them are saved here and below, because the replacements live
  // only as long as this function.
  const DrawableBindingHooks saved = drawableBindingHooks();
  // A complete window-system framebuffer drawing its back-left buffer.
  Framebuffer* const savedFramebuffer = ctx->drawFramebuffer;
  Framebuffer window;
  std::memset(static_cast<void*>(&window), 0, sizeof(window));
  FramebufferStatus status{};
  status.renderable = 1;
  window.state.status = &status;
  window.state.complete = 1;
  ctx->drawFramebuffer = &window;
  ctx->flags &= ~draw::kFlagFramebufferRecheck;
  const uint32_t savedCount = ctx->colorBuffer.drawBufferCount;
  const int32_t savedAttachment = ctx->colorBuffer.drawBufferAttachment[0];
  ctx->colorBuffer.drawBufferCount = 1;
  ctx->colorBuffer.drawBufferAttachment[0] = 1;
  // Static because the hooks are plain function pointers. The rows change it, and the context sees
  // the new value at the next refreshDrawBufferState().
  static uint32_t armed;
  DrawableBindingHooks hooks = saved;
  hooks.drawBufferKind = [](WinsysDrawable*) { return 2u; };
  hooks.drawBufferArmed = [](WinsysDrawable*) { return armed; };
  setDrawableBindingHooks(hooks);
  WinsysDrawable* const savedDrawable = ctx->drawDrawable;
  // The byte only lends its address, so that the context has a drawable that is not null. The
  // hooks installed above ignore their argument and do not look behind it.
  uint8_t drawable = 0;
  if (!ctx->drawDrawable)
    ctx->drawDrawable = reinterpret_cast<WinsysDrawable*>(&drawable);
  PendingCommandDword& record = gpu().hardware.pendingCommand;
  // Reduces each command to its header dword, which is enough to find the pending command and its
  // neighbours by position.
  auto around = [&](const std::vector<DecodedCommand>& commands) {
    std::vector<uint32_t> heads;
    for (const DecodedCommand& c : commands)
      heads.push_back(c.dword(0));
    return heads;
  };
  // The serial store the workaround asks for: opcode bits of its header.
  constexpr uint32_t kSerialStoreOpcode = 0x15A00002u >> 23;
  struct Case {
    const char* what;
    uint32_t armed;
    uint32_t enableValue;
    bool serialStore;
    bool carried;
  } const cases[] = {
      {"armed, enabled", 1, 0xFFFFFFFFu, false, true},
      {"armed, enabled, a serial store first", 1, 0xFFFFFFFFu, true, true},
      {"armed, enable value 0", 1, 0, false, false},
      {"disarmed", 0, 0xFFFFFFFFu, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::memset(workarounds.Bytes, 0, sizeof(workarounds.Bytes));
    if (c.serialStore)
      setWorkaround(76, 3);
    // Both inputs have to be in place before the refresh, which asks the hooks and arms or disarms
    // the record from their answers.
    armed = c.armed;
    record.enableValue = c.enableValue;
    refreshDrawBufferState(ctx);
    // Kind 2 gives 0x01800200 once armed. For the disarmed row the value is compared with itself,
    // as disarming leaves the command dword alone and only drops its being due.
    EXPECT_EQ(record.command, c.armed ? 0x01800200u : record.command);
    const std::vector<uint32_t> heads = around(emitted([&] { glDrawArraysGles(GL_TRIANGLES, 0, 3); }));
    ASSERT_EQ(takeGlError(ctx), GLenum(GL_NO_ERROR));
    const auto primitive = std::find_if(heads.begin(), heads.end(),
                                        [](uint32_t h) { return (h & 0xFFFF0000u) == 0x7B000000u; });
    ASSERT_NE(primitive, heads.end());
    // The whole draw is searched, so a second copy anywhere in it would fail as well as a missing
    // one.
    const size_t carried = size_t(std::count(heads.begin(), heads.end(), 0x01800200u));
    EXPECT_EQ(carried, c.carried ? 1u : 0u);
    if (c.carried) {
      // The next checks step back two commands from the primitive, so there must be at least two
      // in front of it.
      ASSERT_GE(primitive - heads.begin(), 2);
      EXPECT_EQ(*(primitive - 1), 0x01800200u) << "just before the primitive command";
      EXPECT_EQ(*(primitive - 2) >> 23 == kSerialStoreOpcode, c.serialStore) << "the serial store leads it";
    }
    // Drawn again without a refresh in between: the first draw used up the pending command, and
    // nothing has made it due again.
    const std::vector<uint32_t> next = around(emitted([&] { glDrawArraysGles(GL_TRIANGLES, 0, 3); }));
    EXPECT_EQ(std::count(next.begin(), next.end(), 0x01800200u), 0) << "once";
  }
  // A framebuffer object is never drawn with the command.
  armed = 1;
  record.enableValue = 0xFFFFFFFFu;
  Framebuffer object;
  std::memset(static_cast<void*>(&object), 0, sizeof(object));
  // A name other than 0 makes this a framebuffer object. The record is armed and enabled, so the
  // framebuffer alone decides that the command is not needed.
  object.name = 7;
  object.state.status = &status;
  ctx->drawFramebuffer = &object;
  refreshDrawBufferState(ctx);
  EXPECT_EQ(record.needed, 0);
  EXPECT_EQ(record.drawBufferMask, 0u);
  std::memset(workarounds.Bytes, 0, sizeof(workarounds.Bytes));
  // The record is part of the hardware state and outlives this loop, so it is disarmed by hand.
  armPendingCommandDword(record, 0, 0);
  record.enableValue = 0;
  ctx->drawFramebuffer = savedFramebuffer;
  ctx->colorBuffer.drawBufferCount = savedCount;
  ctx->colorBuffer.drawBufferAttachment[0] = savedAttachment;
  // The mask is worked out from the framebuffer and the draw buffer fields, so it is refreshed
  // only after all of them are back.
  refreshDrawBufferMask(ctx);
  ctx->drawDrawable = savedDrawable;
  setDrawableBindingHooks(saved);
}

// Needs no context. Kinds 1, 2 and 3 add 0x2, 0x200 and 0x8000 to the base 0x01800000, while 0 and
// the out-of-range 4 add nothing.
TEST(PendingCommandDwordTest, TheKindAddsItsEventBit) {
  struct Case {
    uint32_t kind;
    uint32_t command;
  } const cases[] = {{0, 0x01800000u}, {1, 0x01800002u}, {2, 0x01800200u}, {3, 0x01808000u}, {4, 0x01800000u}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    PendingCommandDword record{};
    initPendingCommandDword(record);
    EXPECT_EQ(record.command, 0x01800000u);
    armPendingCommandDword(record, 1, c.kind);
    EXPECT_EQ(record.command, c.command);
    EXPECT_EQ(record.armed, 1);
    EXPECT_EQ(record.pending, 1);
    // The disarming call passes kind 2 on purpose. If the kind were applied then, the row of kind
    // 0 would end with 0x01800200 instead of keeping 0x01800000.
    armPendingCommandDword(record, 0, 2);
    EXPECT_EQ(record.armed, 0);
    EXPECT_EQ(record.pending, 0) << "disarming drops the due command";
    EXPECT_EQ(record.command, c.command) << "and changes nothing else";
  }
}

// For n bits the fraction is (2^n - 1) / 2^n: one bit gives 1/2 with reciprocal 2, and 16 bits
// give 65535 / 65536. A count of 0 or less gives 1 for both, so no division by zero or shift by a
// negative amount can arise.
TEST(DrawableBitFractionTest, BitCountsGiveTheFractionAndItsReciprocal) {
  struct Case {
    int32_t bits;
    float fraction, inverse;
  } const cases[] = {
      {24, 16777215.0f / 16777216.0f, 1.0f / (16777215.0f / 16777216.0f)},
      {16, 65535.0f / 65536.0f, 1.0f / (65535.0f / 65536.0f)},
      {1, 0.5f, 2.0f},
      {0, 1.0f, 1.0f},
      {-3, 1.0f, 1.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bits);
    ContextInfo record{};
    setDrawableBitFraction(record, c.bits);
    // Exact comparison works here: up to 24 bits the numerator fits a float's significand and the
    // divisor is a power of two, so the fraction is not rounded.
    EXPECT_EQ(record.depthBufferScale, c.fraction);
    EXPECT_EQ(record.depthBufferScaleInverse, c.inverse);
  }
  // The 24-bit case again, against written-out values: the nearest floats on either side of 1.
  ContextInfo record{};
  setDrawableBitFraction(record, 24);
  EXPECT_FLOAT_EQ(record.depthBufferScale, 0.99999994f);
  EXPECT_FLOAT_EQ(record.depthBufferScaleInverse, 1.0000001f);
}

// With no current program there is nothing to say which changes matter, so a fixed mask is used.
// From 0xFFFFFFFF pending, 0x3FFF stays, which is bits 0 to 13.
TEST_F(DrawOnKernel, WithoutAProgramOnlyTheLowFourteenChangeBitsAreRelevant) {
  ASSERT_TRUE(ctx->programManager);
  const auto saved = ctx->programManager->currentProgram;
  ctx->programManager->currentProgram = nullptr;
  ctx->pendingProgramDirtyMask = 0xFFFFFFFFu;
  // Both words start at 1, so the 0 expected in the second shows that it is written and not merely
  // left alone.
  uint32_t relevant[2] = {1, 1};
  getProgramRelevantDirtyMask(relevant, ctx);
  EXPECT_EQ(relevant[0], 0x3FFFu);
  EXPECT_EQ(relevant[1], 0u);
  ctx->programManager->currentProgram = saved;
  ctx->pendingProgramDirtyMask = 0;
}

TEST_F(DrawOnKernel, InstanceOverrideZeroDrawsNoInstance) {
  const int32_t saved = settings().OGL_instanceCountOverrideRender;
  settings().OGL_instanceCountOverrideRender = 0;
  // The plain draw uses the instance count kept between draws, and this call is what reloads it
  // from the setting. Without it the first draw would still use the old value.
  draw::endInstancedDraw(ctx);
  std::vector<uint32_t> instances;
  for (const DecodedCommand& c : primitives(emitted([&] {
         glDrawArraysGles(GL_TRIANGLES, 0, 3);
         glDrawArraysInstancedGles(GL_TRIANGLES, 0, 3, 5);
       })))
    instances.push_back(c.dword(4));
  // Dword 4 is the instance count. The second draw asks for 5 and also gets 0, so the override
  // wins over the caller's count, and the primitives are sent nonetheless.
  EXPECT_EQ(instances, (std::vector<uint32_t>{0, 0}));
  settings().OGL_instanceCountOverrideRender = saved;
  // Called again after the setting is restored, so that the count kept between draws follows it
  // back.
  draw::endInstancedDraw(ctx);
  EXPECT_EQ(drawState(ctx).params.instanceCount, uint32_t(saved)) << "the value between draws";
}

} // namespace
} // namespace qa
