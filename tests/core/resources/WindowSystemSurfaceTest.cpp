// Window-system surfaces without a drawable: the sample count each slot's
// buffer takes, the storage a surface gets on a buffer its drawable keeps
// owning, and what the prepared records need before they can be built.
#include "../context/CurrentContextFixture.h"
#include "FakeSurfaceBuffers.h"

#include "core/context/Settings.h"
#include "core/resources/PixelFormatTable.h"
#include "core/resources/RenderSurface.h"
#include "core/resources/Renderbuffer.h"
#include "core/resources/RenderSurfaceStates.h"
#include "core/resources/SurfaceStorage.h"
#include "core/resources/WindowSystemSurface.h"
#include "device/KernelBuffer.h"
#include "hw/GpuResource.h"
#include "hw/IndirectStateManager.h"
#include "tests/memory/LayoutTestSupport.h"
#include "tests/support/SurfaceStateDecoder.h"

#include <GL/glcorearb.h>
#include <gtest/gtest.h>

#include <cstdint>

namespace qa {
namespace {

// Depth and stencil formats take the window's sample count. A colour buffer takes it in slot 14,
// and in slots 0 and 1 once the setting is 1, while slot 6 stays at one sample even then. The
// result is at least 1: a window that reports 0 samples still gets 1.
TEST(WindowBufferSamples, DepthAndStencilFollowTheWindowColourOnlyItsMultisampleBuffer) {
  struct Case {
    const char* what;
    // Written into the setting before the case runs. The table uses -1 and 1, and only 1 makes the
    // front and back buffers multisampled.
    int nonShared;
    uint32_t slot, glFormat, visualSamples, expected;
  };
  const Case cases[] = {
      {"depth", -1, 11, GL_DEPTH_COMPONENT, 4, 4},
      {"packed depth-stencil", -1, 11, GL_DEPTH_STENCIL, 8, 8},
      {"stencil", -1, 12, GL_STENCIL_INDEX, 4, 4},
      {"the multisample buffer", -1, 14, GL_RGBA, 4, 4},
      {"the back buffer", -1, 1, GL_RGBA, 4, 1},
      {"the presentation buffer", -1, 6, GL_RGBA, 4, 1},
      {"the back buffer, not shared", 1, 1, GL_RGBA, 4, 4},
      {"the front buffer, not shared", 1, 0, GL_RGBA, 4, 4},
      {"the presentation buffer, not shared", 1, 6, GL_RGBA, 4, 1},
      {"a single-sampled window's depth", -1, 11, GL_DEPTH_COMPONENT, 0, 1},
      {"a single-sampled window's multisample slot", 1, 14, GL_RGBA, 1, 1},
  };
  // The setting outlives the test, so its value is kept here and put back after the loop. The loop
  // uses only non-fatal checks, so a failing case still reaches the restore.
  const int saved = settings().OGL_enableNonSharedMSAADefaultFbo;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    settingsBlock().values.OGL_enableNonSharedMSAADefaultFbo = c.nonShared;
    EXPECT_EQ(windowBufferSampleCount(c.slot, c.glFormat, c.visualSamples), c.expected);
  }
  settingsBlock().values.OGL_enableNonSharedMSAADefaultFbo = saved;
}

// A window-system renderbuffer made with a storage: named by its slot with
// the window-system bit, its storage of the slot's kind (depth 2, stencil 3,
// accumulation 10, multisample colour 9, any other colour 1) holding the
// window's samples for depth, stencil and the multisample buffer, and for
// every slot with "OGL_enableNonSharedMSAADefaultFbo" at 1; every storage
// but the accumulation buffer's has a state block. No slot above 14.
TEST(WindowSystemRenderbuffers, EachSlotsStorageTakesItsKindSamplesAndState) {
  struct Case {
    uint32_t slot;
    int nonShared;
    // Slot 13 expects kStorageWindowMultisampleDepth, which despite its name is the kind of the
    // accumulation buffer here and the only one in the table without a state block.
    SurfaceStorageKind kind;
    uint32_t samples;
    bool state;
  };
  // Slots 1 and 13 appear under both settings to show the switch: each goes from 1 sample at -1 to
  // 4 samples at 1, with its kind and state unchanged.
  const Case cases[] = {
      {0, -1, kStorageRenderbufferColor, 1, true},       {1, -1, kStorageRenderbufferColor, 1, true},
      {6, -1, kStorageRenderbufferColor, 1, true},       {7, -1, kStorageRenderbufferColor, 1, true},
      {11, -1, kStorageRenderbufferDepth, 4, true},      {12, -1, kStorageRenderbufferStencil, 4, true},
      {13, -1, kStorageWindowMultisampleDepth, 1, false}, {14, -1, kStorageWindowMultisampleColor, 4, true},
      {1, 1, kStorageRenderbufferColor, 4, true},        {13, 1, kStorageWindowMultisampleDepth, 4, false},
  };
  const int saved = settings().OGL_enableNonSharedMSAADefaultFbo;
  const PixelFormatDescriptor* colour = pixelFormat(PixelFormatRow::Rgba8);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "slot " << c.slot << ", setting " << c.nonShared);
    settingsBlock().values.OGL_enableNonSharedMSAADefaultFbo = c.nonShared;
    // Every case asks for 4 samples, so an expected count of 1 shows that the slot and the setting
    // made the decision, not the argument.
    Renderbuffer* made = createWindowSystemRenderbufferWithStorage(c.slot, 32, colour, 4, true);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->name, c.slot | kWindowSystemRenderbufferBit);
    RenderSurface* surface = made->mainSurface;
    ASSERT_TRUE(surface && surface->storage);
    EXPECT_EQ(surface->windowSystem, 1);
    EXPECT_EQ(surface->storage->kind, c.kind);
    EXPECT_EQ(surface->storage->samples, c.samples);
    // The flag follows the count that was actually granted, so a buffer cut down to one sample is
    // not marked multisample.
    EXPECT_EQ(surface->storage->multisample, c.samples > 1 ? 1 : 0);
    EXPECT_EQ(surface->storage->getState() != nullptr, c.state);
    EXPECT_EQ(surface->storage->getPixelFormat(), colour);
    EXPECT_EQ(surface->formatId, uint16_t(colour->formatId));
    destroyRenderbuffer(nullptr, made);
  }
  settingsBlock().values.OGL_enableNonSharedMSAADefaultFbo = saved;
  // Slot 15 is the first one past the end and yields null instead of a renderbuffer.
  EXPECT_EQ(createWindowSystemRenderbufferWithStorage(15, 32, colour, 1, false), nullptr);
}

// Without a descriptor the buffer takes no FormatId and an unsigned-integer
// colour layout with room for its bits: one 8-bit channel up to 8 bits,
// two up to 16, three up to 24, four up to 32, three 16-bit channels up to
// 48, four up to 64, three 32-bit channels up to 96, four above.
TEST(WindowSystemRenderbuffers, ABufferWithoutADescriptorTakesTheIntegerLayoutOfItsBits) {
  struct Case {
    uint32_t bits;
    GLenum baseFormat;
    uint32_t channelBits;
    uint32_t channels;
  };
  // The cases sit on both sides of the limits. 8 bits fit one 8-bit channel and 9 need two; 32 fit
  // four 8-bit channels and 33 move on to three of 16 bits; 96 fit three 32-bit channels and 97
  // need the fourth.
  const Case cases[] = {{1, GL_RED_INTEGER, 8, 1},   {8, GL_RED_INTEGER, 8, 1},   {9, GL_RG_INTEGER, 8, 2},
                        {16, GL_RG_INTEGER, 8, 2},   {24, GL_RGB_INTEGER, 8, 3},  {32, GL_RGBA_INTEGER, 8, 4},
                        {33, GL_RGB_INTEGER, 16, 3}, {48, GL_RGB_INTEGER, 16, 3}, {64, GL_RGBA_INTEGER, 16, 4},
                        {96, GL_RGB_INTEGER, 32, 3}, {97, GL_RGBA_INTEGER, 32, 4}, {128, GL_RGBA_INTEGER, 32, 4}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bits);
    Renderbuffer* made = createWindowSystemRenderbufferWithStorage(6, c.bits, nullptr, 1, false);
    ASSERT_TRUE(made && made->mainSurface && made->mainSurface->storage);
    EXPECT_EQ(made->mainSurface->formatId, kNoSurfaceFormatId);
    // No descriptor went in, yet the storage must still answer with one, which describes the
    // integer layout picked from the bit count.
    const PixelFormatDescriptor* layout = made->mainSurface->storage->getPixelFormat();
    ASSERT_NE(layout, nullptr);
    EXPECT_EQ(layout->baseFormat, c.baseFormat);
    EXPECT_EQ(layout->componentType, GLenum(GL_UNSIGNED_INT));
    // Channels fill in the order red, green, blue, alpha, and those past the count must have no
    // bits. For 9 bits that reads 8, 8, 0, 0.
    const uint32_t channels[4] = {layout->redBits, layout->greenBits, layout->blueBits, layout->alphaBits};
    for (uint32_t i = 0; i < 4; ++i)
      EXPECT_EQ(channels[i], i < c.channels ? c.channelBits : 0u) << "channel " << i;
    destroyRenderbuffer(nullptr, made);
  }
}

// The second argument says whether the window is sRGB-capable and the third whether the context is
// OpenGL ES. Only a capable window outside ES gets the twin. Otherwise the very pointer passed in
// comes back, which is why the checks compare addresses.
TEST(WindowColorDescriptor, AnSrgbCapableDesktopWindowStoresTheEightBitLayoutsAsTheirSrgbTwins) {
  struct Case {
    uint16_t surfaceFormat;
    // The formatId of the descriptor expected back, a different numbering from surfaceFormat:
    // surface format 192 leads to layout 336.
    int16_t srgbLayout;
  };
  const Case cases[] = {{192, 336}, {199, 335}, {233, 334}, {235, 333}, {276, 332}, {326, 331}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.surfaceFormat);
    // A window's colour layout written in that surface format.
    PixelFormatDescriptor layout{};
    // Both fields get the same number because the layout is its own linear form. Everything else
    // in the descriptor stays zero, so the twin has to be found from the surface format.
    layout.surfaceFormat = layout.linearSurfaceFormat = c.surfaceFormat;
    const PixelFormatDescriptor* linear = &layout;
    const PixelFormatDescriptor* stored = windowColorDescriptor(linear, true, false);
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(stored->formatId, c.srgbLayout);
    EXPECT_EQ(stored->linearSurfaceFormat, c.surfaceFormat) << "the twin is written linearly as the window's layout";
    EXPECT_EQ(windowColorDescriptor(linear, true, true), linear) << "OpenGL ES";
    EXPECT_EQ(windowColorDescriptor(linear, false, false), linear) << "a window that is not sRGB-capable";
  }
  // A ten-bit layout has no twin among the cases above and is returned unchanged even for a
  // capable desktop window. A null descriptor likewise comes back as null.
  const PixelFormatDescriptor* tenBit = pixelFormat(PixelFormatRow::Rgb10A2);
  EXPECT_EQ(windowColorDescriptor(tenBit, true, false), tenBit) << "other layouts stay";
  EXPECT_EQ(windowColorDescriptor(nullptr, true, false), nullptr);
}

/// A window-system surface on a buffer the test owns, with the fake
/// surface operations counting what storages destroy.
class WindowSystemSurfaceTest : public CurrentContextTest {
protected:
  // The fake operations go in before the surface is created, so their counts cover everything the
  // surface's storages do from the start.
  void SetUp() override {
    CurrentContextTest::SetUp();
    test::FakeSurfaceBuffers::install();
    surface = createRenderbufferSurface(nullptr, 0, true);
    ASSERT_NE(surface, nullptr);
  }
  // The surface goes before the base fixture takes the context down. The buffers are members of
  // the fixture, so they are still alive at this point.
  void TearDown() override {
    destroyRenderSurface(surface);
    CurrentContextTest::TearDown();
  }

  // The size is fixed at 64 x 16. Tests with a described buffer use another height, which shows
  // whether a value came from this shape or from the buffer's own description.
  static WindowBufferShape shape(const PixelFormatDescriptor* format, uint32_t internalFormat, int32_t samples) {
    return {format, internalFormat, 64, 16, samples};
  }

  RenderSurface* surface = nullptr;
  // The fixture gives neither buffer a resourceInfo, so they serve for attaching but not for
  // building prepared records.
  KernelBuffer buffer{};
  KernelBuffer other{};
};

// Follows one surface through attaching a buffer, replacing it with one of another kind and
// detaching it. The storage has to point at the test's own buffer object, and at no step may the
// surface operations be asked to make or destroy one.
TEST_F(WindowSystemSurfaceTest, TheStorageShowsTheDrawablesBufferWithoutOwningIt) {
  const PixelFormatDescriptor* colour = pixelFormat(PixelFormatRow::Rgba8);
  ASSERT_TRUE(attachWindowSystemBuffer(surface, kStorageRenderbufferColor, &buffer, shape(colour, GL_RGBA, 1)));
  ASSERT_NE(surface->storage, nullptr);
  EXPECT_EQ(surface->storage->kind, kStorageRenderbufferColor);
  ASSERT_NE(surface->storage->getDeviceResource(), nullptr);
  EXPECT_EQ(surface->storage->getDeviceResource()->kernelBuffer, &buffer);
  EXPECT_EQ(surface->storage->getPixelFormat(), colour);
  EXPECT_EQ(surface->width, 64);
  EXPECT_EQ(surface->height, 16);
  EXPECT_EQ(surface->allocated, 1);

  // A new buffer of another kind replaces the storage; the old buffer is
  // not destroyed.
  ASSERT_TRUE(attachWindowSystemBuffer(surface, kStorageWindowMultisampleColor, &other, shape(colour, GL_RGBA, 4)));
  // The storage is read from the surface again after each attach, because a change of kind puts a
  // new storage in its place and a pointer kept from before would be stale.
  EXPECT_EQ(surface->storage->kind, kStorageWindowMultisampleColor);
  EXPECT_EQ(surface->storage->getDeviceResource()->kernelBuffer, &other);
  EXPECT_EQ(surface->storage->samples, 4u);
  EXPECT_EQ(surface->storage->multisample, 1);
  // The sample count is held twice, on the storage and on the surface, and both must follow the
  // new shape.
  EXPECT_EQ(surface->allocatedSamples, 4);
  EXPECT_EQ(test::FakeSurfaceBuffers::live(), 0) << "no buffer was destroyed";

  // Detaching leaves the storage object on the surface and takes away only its device resource, so
  // the surface counts as not allocated while its storage can still be asked questions.
  detachWindowSystemBuffer(surface);
  EXPECT_EQ(surface->storage->getDeviceResource(), nullptr);
  EXPECT_EQ(surface->allocated, 0);
  EXPECT_EQ(test::FakeSurfaceBuffers::live(), 0) << "no buffer was destroyed";
  // The storage never makes a buffer of its own.
  EXPECT_FALSE(surface->storage->allocate(nullptr, nullptr));
  EXPECT_EQ(test::FakeSurfaceBuffers::last().width, 0u) << "nothing was asked of the surface operations";
}

// Goes through the three states in which nothing can be built: no storage at all, a storage on a
// buffer without resourceInfo, and a storage whose buffer was detached. Since no build ever
// succeeds, rebuilt has to keep its initial false to the end.
TEST_F(WindowSystemSurfaceTest, PreparedRecordsNeedAStorageOnADescribedBuffer) {
  IndirectStateManager manager{};
  bool rebuilt = false;
  EXPECT_FALSE(updateSurfaceStateTemplate(surface, manager)) << "no storage";
  EXPECT_EQ(publishSurfaceFields(surface, manager, rebuilt), nullptr);

  const PixelFormatDescriptor* colour = pixelFormat(PixelFormatRow::Rgba8);
  ASSERT_TRUE(attachWindowSystemBuffer(surface, kStorageRenderbufferColor, &buffer, shape(colour, GL_RGBA, 1)));
  EXPECT_FALSE(updateSurfaceStateTemplate(surface, manager)) << "a buffer without a layout description";
  EXPECT_EQ(publishSurfaceFields(surface, manager, rebuilt), nullptr);
  detachWindowSystemBuffer(surface);
  EXPECT_FALSE(updateSurfaceStateTemplate(surface, manager)) << "a storage without a device resource";
  EXPECT_FALSE(rebuilt);
}

/// Window-system surfaces on buffers with a layout description: what their
/// prepared records hold and when they are built again.
class PreparedRecordsTest : public WindowSystemSurfaceTest {
protected:
  /// A kernel buffer described as a width x height 2D surface.
  struct Described {
    // The pointer is set in the body, after both members are initialized. The info member holds
    // the description and the buffer only points at it, so the two have to live together. Tests
    // check info first, because creating the description can fail.
    Described(uint32_t width, uint32_t height, std::initializer_list<HvqFlagBit> flags)
        : info(test::create(test::textureDesc(Resource2D, test::fmt::R32, width, height, flags))) {
      buffer.resourceInfo = info.get();
    }
    test::InfoPtr info;
    KernelBuffer buffer{};
  };

  test::InstalledContext memory{12};
  IndirectStateManager manager{};
};

// Extracts bits low to high, both included; low must not exceed high. For 4 to 17 the mask is (2
// << 13) - 1 = 0x3FFF, which is 14 bits. Starting from 2 instead of shifting 1 by the width keeps
// the shift below 32 even for the full range 0 to 31, where the mask becomes all ones.
uint32_t bits(uint32_t word, uint32_t low, uint32_t high) { return word >> low & ((2u << (high - low)) - 1); }

// The first publish builds the records and later ones reuse them, until the storage shows another
// format or another buffer. The two buffers differ in size, so the decoded width tells which of
// them a state was built from.
TEST_F(PreparedRecordsTest, AColourBufferGetsItsRenderTargetStateOnceUntilItsBufferOrFormatChanges) {
  Described first(64, 32, {HvqFlag::tiledTall}), second(48, 16, {HvqFlag::tiledTall});
  ASSERT_TRUE(first.info && second.info);
  const PixelFormatDescriptor* colour = pixelFormat(PixelFormatRow::Rgba8);
  ASSERT_TRUE(attachWindowSystemBuffer(surface, kStorageRenderbufferColor, &first.buffer, shape(colour, GL_RGBA, 1)));
  bool rebuilt = false;
  RenderSurfaceFields* fields = publishSurfaceFields(surface, manager, rebuilt);
  ASSERT_NE(fields, nullptr);
  ASSERT_NE(fields->storage, nullptr);
  EXPECT_TRUE(rebuilt);
  // The published record has to name the resource the storage has now, since a state for an
  // earlier one would point the hardware at the wrong buffer.
  EXPECT_EQ(fields->storage->deviceResource, surface->storage->getDeviceResource());
  EXPECT_EQ(fields->storage->isDepth, 0);
  const test::DecodedSurfaceState state = test::decodeSurfaceState(fields->storage->preparedStates[0].dwords);
  EXPECT_EQ(state.type, 1u) << "2D";
  EXPECT_EQ(state.width, 64u);
  // The height comes from the buffer's description, which says 32, and not from shape(), which
  // says 16.
  EXPECT_EQ(state.height, 32u);
  EXPECT_EQ(state.rotation, 0u);
  for (uint32_t i = 1; i < 5; ++i)
    for (uint32_t d = 0; d < 16; ++d)
      EXPECT_EQ(fields->storage->preparedStates[i].dwords[d], fields->storage->preparedStates[0].dwords[d])
          << "state " << i << " dword " << d << ": an unrotated state's copies are the state";

  // The steps build on each other. The second changes the format alone and the third keeps that
  // format and changes the buffer alone, so each rebuild has exactly one cause.
  struct Step {
    const char* what;
    KernelBuffer* buffer;
    const PixelFormatDescriptor* format;
    bool rebuilt;
    uint32_t width;
  };
  const PixelFormatDescriptor* other = pixelFormat(PixelFormatRow::Rgba8Bgra);
  const Step steps[] = {{"nothing changed", &first.buffer, colour, false, 64},
                        {"another format", &first.buffer, other, true, 64},
                        {"another buffer", &second.buffer, other, true, 48}};
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    // Attaching only when the buffer differs leaves the storage untouched in the first two steps,
    // so that nothing but the format can bring about a rebuild there.
    if (surface->storage->getDeviceResource()->kernelBuffer != step.buffer) {
      ASSERT_TRUE(
          attachWindowSystemBuffer(surface, kStorageRenderbufferColor, step.buffer, shape(step.format, GL_RGBA, 1)));
    }
    surface->storage->setPixelFormat(step.format);
    // Cleared before each publish, so that a true left from an earlier build cannot pass for a new
    // one.
    rebuilt = false;
    fields = publishSurfaceFields(surface, manager, rebuilt);
    ASSERT_NE(fields, nullptr);
    ASSERT_NE(fields->storage, nullptr);
    EXPECT_EQ(rebuilt, step.rebuilt);
    EXPECT_EQ(fields->storage->deviceResource, surface->storage->getDeviceResource());
    EXPECT_EQ(test::decodeSurfaceState(fields->storage->preparedStates[0].dwords).width, step.width);
  }
  detachWindowSystemBuffer(surface);
  // Once a surface has been published its fields record remains, and after the detach only the
  // storage entry in it is null. A surface that never had a successful publish gets a null record
  // instead, as the test of the failing states shows.
  fields = publishSurfaceFields(surface, manager, rebuilt);
  ASSERT_NE(fields, nullptr);
  EXPECT_EQ(fields->storage, nullptr) << "a surface without a buffer shows nothing";
}

// A depth storage goes through the same publish call as a colour one, but its record is marked
// isDepth and the result is read from preparedDepth instead of preparedStates.
TEST_F(PreparedRecordsTest, ADepthBufferGetsItsDepthCommand) {
  Described depth(64, 32, {HvqFlag::depthSurface, HvqFlag::linear});
  ASSERT_TRUE(depth.info);
  const PixelFormatDescriptor* format = pixelFormat(PixelFormatRow::DepthComponent24);
  ASSERT_TRUE(attachWindowSystemBuffer(surface, kStorageRenderbufferDepth, &depth.buffer,
                                       shape(format, GL_DEPTH_COMPONENT24, 1)));
  bool rebuilt = false;
  RenderSurfaceFields* fields = publishSurfaceFields(surface, manager, rebuilt);
  ASSERT_NE(fields, nullptr);
  ASSERT_NE(fields->storage, nullptr);
  EXPECT_EQ(fields->storage->isDepth, 1);
  const uint32_t* command = fields->storage->preparedDepth.dwords;
  EXPECT_EQ(bits(command[1], 29, 31), 1u) << "2D";
  EXPECT_EQ(bits(command[1], 28, 28), 1u) << "depth writes";
  // The command stores each size minus one: width 64 is held as 63 in bits 4 to 17 and height 32
  // as 31 in bits 18 to 31. The 32 again comes from the buffer's description and not from the 16
  // in shape().
  EXPECT_EQ(bits(command[4], 4, 17) + 1, 64u);
  EXPECT_EQ(bits(command[4], 18, 31) + 1, 32u);
}

// The phases' rendered hook reaches the surface behind the record it is
// handed, and only that one.
TEST_F(PreparedRecordsTest, TheRenderedHookMarksTheSurfaceOfItsRecord) {
  // Both buffers have the same size and layout, so nothing but the record itself can tell the two
  // surfaces apart.
  Described first(64, 32, {HvqFlag::tiledTall}), second(64, 32, {HvqFlag::tiledTall});
  ASSERT_TRUE(first.info && second.info);
  // This local surface hides the fixture's kernel buffer of the same name for the rest of the
  // test.
  RenderSurface* other = createRenderbufferSurface(nullptr, 0, true);
  ASSERT_NE(other, nullptr);
  const PixelFormatDescriptor* colour = pixelFormat(PixelFormatRow::Rgba8);
  ASSERT_TRUE(attachWindowSystemBuffer(surface, kStorageRenderbufferColor, &first.buffer, shape(colour, GL_RGBA, 1)));
  ASSERT_TRUE(
      attachWindowSystemBuffer(other, kStorageWindowMultisampleColor, &second.buffer, shape(colour, GL_RGBA, 4)));
  bool rebuilt = false;
  // The record to be marked is published first and the fixture's surface second, with the same
  // manager. A hook that marked whichever surface was published last would therefore fail the
  // checks below.
  RenderSurfaceFields* fields = publishSurfaceFields(other, manager, rebuilt);
  ASSERT_NE(publishSurfaceFields(surface, manager, rebuilt), nullptr);
  ASSERT_NE(fields, nullptr);
  // The first argument is null, so the hook has to find its surface from the record alone.
  markSurfaceRendered(nullptr, fields);
  EXPECT_EQ(other->renderPending, 1);
  EXPECT_EQ(surface->renderPending, 0);
  // TearDown destroys only the fixture's surface, so the test has to destroy this one itself.
  destroyRenderSurface(other);
}

} // namespace
} // namespace qa
