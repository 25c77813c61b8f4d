// The internal blit engine on a hardware half over a kernel port that keeps
// its batches: the pipeline a blit writes, command by command in the order
// the engine's contract gives; the records it places in the heaps and the
// relocations that make its operands resident; the refusals that write
// nothing; the depth, fill and two-source forms; the hazards a second blit
// sees; each workaround gate alone; the preemption check and the debug
// submissions.
#include "hw/blit/BlitEngine.h"
#include "hw/blit/BlitStateCallbacks.h"

#include "../HardwareHalfFixture.h"
#include "hw/GpuResource.h"
#include "hw/ShadowStateBlock.h"
#include "tests/support/BatchDecoder.h"
#include "tests/memory/LayoutTestSupport.h"

#include <GL/gl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace qa {
namespace {

/// A format that renders as itself, one whose entry says "unchanged" and
/// one that is no format.
constexpr uint32_t kEngineRenderable = 0x002;
constexpr uint32_t kEngineUnchanged = 0x005;
constexpr uint32_t kEngineNoFormat = 0x009;
constexpr uint32_t kEngineCopyId = 0;     // a normalised sampling id
constexpr uint32_t kEngineDepthId = 8;    // writes depth
constexpr uint32_t kEngineFillId = 87;    // no source
constexpr uint32_t kEngineKernelOffset = 0x40;

float engineFloat(uint32_t bits) {
  float f;
  std::memcpy(&f, &bits, sizeof f);
  return f;
}

class BlitEngineTest : public HardwareHalfFixture {
protected:
  void SetUp() override {
    HardwareHalfFixture::SetUp();
    attach();
    port.acceptSurfaceRelocations = true;
    // The fake port keeps no relocation list of its own: room for many
    // blits, so that none is flushed for room.
    port.view.relocationCapacity = 4000;
    port.view.relocationCount = 0;
    port.view.batchApertureLimit = uint64_t(1) << 32;
    gpu.indirectState.waTable = &gates;
    std::memcpy(pixelShader, commandTemplate(TemplateId::PixelShaderCommand), sizeof pixelShader);
    pixelShader[1] = kEngineKernelOffset;
    pixelShader[6] |= 7u;
    program.pixelShaderCommand = pixelShader;
    program.kernelBuffer = &kernel;
    src = surface(64, 32, 0x1000);
    dst = surface(100, 50, 0x2000);
    call.srcBuffer = &srcBuffer;
    call.srcState = &src;
    call.dstBuffer = &dstBuffer;
    call.dstState = &dst;
    call.vertices = &rectangle;
    call.filter = GL_LINEAR;
    call.shaderId = kEngineCopyId;
    call.sourceCount = 1;
  }
  void TearDown() override {
    for (KernelBuffer* b : {&srcBuffer, &src2Buffer, &dstBuffer, &auxBuffer, &kernel})
      freeContextSlots(b->contextSlots);
    HardwareHalfFixture::TearDown();
  }

  BlitContextLinks links() {
    return BlitContextLinks{nullptr, &preemptionCounter,
                            BlitVertexFetchRecord{{&instanced[0], &instanced[1], &instanced[2]}, &vertexIdElement,
                                                  &instanceIdElement, &anyInstanced},
                            &registerResetPending};
  }

  static BlitSurfaceDesc surface(uint32_t width, uint32_t height, uint64_t offset) {
    BlitSurfaceDesc s;
    std::memcpy(s.dwords, commandTemplate(TemplateId::SurfaceStateRender), sizeof s.dwords);
    s.set(SurfaceField::SurfaceType, kSurfaceType2D);
    s.setFormat(kEngineRenderable);
    s.setWidthMinusOne(width - 1);
    s.set(SurfaceField::HeightMinusOne, height - 1);
    s.setBaseAddress(offset);
    return s;
  }

  /// Runs the blit; the commands it appended to the batch.
  std::vector<test::DecodedCommand> run(bool expected = true) {
    const BatchSegment& segment = gpu.indirectState.segment;
    before = segment.len;
    relocationsBefore = port.relocations.size();
    surfaceRelocationsBefore = port.surfaceRelocations.size();
    EXPECT_EQ(emitInternalBlit(gpu, call, program, links()), expected);
    EXPECT_GE(segment.len, before) << "the batch was not restarted";
    if (segment.len < before)
      return {};
    const uint32_t* words = reinterpret_cast<const uint32_t*>(segment.buf + before);
    return test::decodeBatch(std::vector<uint32_t>(words, words + (segment.len - before) / 4)).Commands;
  }

  static std::vector<std::string> names(const std::vector<test::DecodedCommand>& commands) {
    std::vector<std::string> out;
    for (const test::DecodedCommand& c : commands)
      out.push_back(c.name());
    return out;
  }

  static const test::DecodedCommand* find(const std::vector<test::DecodedCommand>& commands, const char* name) {
    for (const test::DecodedCommand& c : commands)
      if (std::string(c.name()) == name)
        return &c;
    return nullptr;
  }

  /// The relocation of the batch dword \p dword of \p c, or null.
  const FakeRelocation* relocationOf(const test::DecodedCommand& c, uint32_t dword) const {
    const uint32_t offset = gpu.indirectState.batchOffsetOf(gpu.indirectState.segment.buf + before) + c.At * 4 + dword * 4;
    for (size_t i = relocationsBefore; i < port.relocations.size(); ++i)
      if (port.relocations[i].batchOffset == offset)
        return &port.relocations[i];
    return nullptr;
  }

  /// The surface-state relocation at heap byte \p offset, or null.
  const FakeRelocation* surfaceRelocationAt(uint32_t offset) const {
    for (size_t i = surfaceRelocationsBefore; i < port.surfaceRelocations.size(); ++i)
      if (port.surfaceRelocations[i].batchOffset == offset)
        return &port.surfaceRelocations[i];
    return nullptr;
  }

  const uint32_t* dynamicState(uint32_t offset) const {
    return reinterpret_cast<const uint32_t*>(gpu.indirectState.dynamicState.mapping + offset);
  }
  const uint32_t* surfaceHeap(uint32_t offset) const {
    return reinterpret_cast<const uint32_t*>(gpu.indirectState.surfaceState.mapping + offset);
  }
  /// The software binding table the blit's pointer command names.
  const uint32_t* softwareTable(const std::vector<test::DecodedCommand>& commands) const {
    const test::DecodedCommand* pointer = find(commands, "BINDING_TABLE_POINTERS_PS");
    return pointer ? surfaceHeap(pointer->dword(1)) : nullptr;
  }

  WaTable gates{};
  uint32_t pixelShader[12];
  BlitProgram program{};
  KernelBuffer kernel{}, srcBuffer{}, src2Buffer{}, dstBuffer{}, auxBuffer{};
  BlitSurfaceDesc src, src2, dst;
  BlitTransform rectangle{{{100, 50, 1, 1, 0, 0}, {0, 50, 0, 1, 0, 0}, {0, 0, 0, 0, 0, 0}}};
  BlitEngineCall call{};
  uint64_t preemptionCounter = 0;
  uint8_t instanced[3] = {};
  uint8_t anyInstanced = 0;
  uint32_t vertexIdElement = kBlitNoSystemValueElement;
  uint32_t instanceIdElement = kBlitNoSystemValueElement;
  uint8_t registerResetPending = 0;
  uint32_t before = 0;
  size_t relocationsBefore = 0;
  size_t surfaceRelocationsBefore = 0;
};

// The order of the whole pipeline of a one-source colour blit, as the
// engine's contract lists it: statistics off, vertex elements, the disabled
// stages, clip and set-up, viewports, the pixel stage (a scoreboard stall
// first, since the thread count changes), constants, samplers, the null
// depth buffer, blending, the vertex buffer and the other stages' binding
// tables, the pixel binding table, multisample, the rectangle, statistics
// on, the closing flush and invalidation.
TEST_F(BlitEngineTest, AColourBlitWritesTheWholePipelineInItsOrder) {
  gpu.hardware.shadow->pixelShaderThreadLimit = 0;
  const std::vector<std::string> expected = {
      "VF_STATISTICS", "VERTEX_ELEMENTS", "VERTEX_STAGE", "PRIMITIVE_RESTART", "PUSH_CONSTANTS_VS", "HULL_STAGE",
      "TOPOLOGY_FILTER", "PUSH_CONSTANTS_HS", "TESSELLATOR", "DOMAIN_STAGE", "PUSH_CONSTANTS_DS", "GEOMETRY_STAGE",
      "PUSH_CONSTANTS_GS", "STREAM_OUTPUT", "CLIP", "SETUP", "RASTER", "ATTRIBUTE_SETUP", "ATTRIBUTE_ROUTING",
      "CLIP_VIEWPORT_POINTERS", "DEPTH_RANGE_VIEWPORT_POINTERS", "PIPE_CONTROL", "PIXEL_SHADER",
      "PIXEL_DISPATCH_SETUP", "PIXEL_SHADER_EXTRA", "PUSH_CONSTANTS_PS", "SAMPLER_STATE_POINTERS_PS",
      "SAMPLER_STATE_POINTERS_VS", "SAMPLER_STATE_POINTERS_GS", "SAMPLER_STATE_POINTERS_HS",
      "SAMPLER_STATE_POINTERS_DS", "DEPTH_BUFFER", "STENCIL_BUFFER", "HIER_DEPTH_BUFFER", "CLEAR_PARAMS",
      "COLOR_CALC_STATE_POINTERS", "BLEND_STATE_POINTERS", "PIXEL_BLEND", "DEPTH_STENCIL", "SAMPLE_MASK",
      "VERTEX_BUFFERS", "BINDING_TABLE_POINTERS_VS", "BINDING_TABLE_POINTERS_HS", "BINDING_TABLE_POINTERS_DS",
      "BINDING_TABLE_POINTERS_GS", "BINDING_TABLE_POINTERS_PS", "MULTISAMPLE", "PRIMITIVE_TOPOLOGY", "PRIMITIVE",
      "VF_STATISTICS", "PIPE_CONTROL", "PIPE_CONTROL"};
  const std::vector<test::DecodedCommand> commands = run();
  EXPECT_EQ(names(commands), expected);
  for (const test::DecodedCommand& c : commands)
    EXPECT_TRUE(c.lengthMatchesOpcode()) << c.name();
  EXPECT_EQ(commands.front().dword(0) & 1u, 0u) << "statistics off for the blit";
  EXPECT_EQ(commands[commands.size() - 3].dword(0) & 1u, 1u) << "and on again after it";
  EXPECT_EQ(commands[21].dword(1) & 2u, 2u) << "the scoreboard stall";
  EXPECT_EQ(commands[commands.size() - 1].dword(1) & 0xC1Cu, 0xC1Cu) << "the read caches invalidated last";
}

// Vertex fetch reads one 24-byte vertex buffer: element 0 all zero, the
// position as two floats then 0 and 1.0, the four source coordinates from
// byte 8; the 72 bytes are the caller's when nothing is rotated or flipped.
TEST_F(BlitEngineTest, TheVerticesReachTheVertexBufferAsTheCallerGaveThem) {
  const uint32_t vertexOffset = gpu.indirectState.internalVertexUsed;
  const std::vector<test::DecodedCommand> commands = run();
  const test::DecodedCommand* elements = find(commands, "VERTEX_ELEMENTS");
  ASSERT_TRUE(elements);
  const std::vector<uint32_t> expected = {0x78090005, 1u << 25,   0x22220000, 1u << 25 | 0x85u << 16,
                                          0x11230000, 1u << 25 | 8, 0x11110000};
  EXPECT_EQ(elements->Dwords, expected);
  const test::DecodedCommand* buffers = find(commands, "VERTEX_BUFFERS");
  ASSERT_TRUE(buffers);
  EXPECT_EQ(buffers->dword(1) & 0xFFFu, 24u) << "pitch";
  EXPECT_EQ(buffers->dword(1) >> 26, 0u) << "buffer 0";
  EXPECT_EQ(buffers->dword(4), 72u);
  const FakeRelocation* address = relocationOf(*buffers, 2);
  ASSERT_TRUE(address);
  EXPECT_EQ(address->target, gpu.indirectState.internalVertexBuffer);
  EXPECT_EQ(address->delta, vertexOffset);
  EXPECT_FALSE(address->write);
  ASSERT_TRUE(gpu.indirectState.internalVertexMapping);
  EXPECT_EQ(std::memcmp(gpu.indirectState.internalVertexMapping + vertexOffset, &rectangle, 72), 0);
  EXPECT_EQ(gpu.indirectState.internalVertexUsed, vertexOffset + 72);
}

// Positions are destination pixels: the strips-and-fans command has the
// viewport transform off, and the clip viewport spans the destination
// (width - 1, height - 1) of the view as bound, after a quarter turn swaps
// its sides. The rotated destination is bound unrotated.
TEST_F(BlitEngineTest, TheClipViewportSpansTheDestinationAsBound) {
  struct Case {
    const char* what;
    uint32_t rotation;
    float xMax, yMax;
  } cases[] = {{"unrotated", 0, 99, 49}, {"a quarter turn", 1, 49, 99}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    dst.set(SurfaceField::Rotation, c.rotation);
    const std::vector<test::DecodedCommand> commands = run();
    const test::DecodedCommand* setup = find(commands, "SETUP");
    ASSERT_TRUE(setup);
    EXPECT_EQ(setup->dword(1) & 2u, 0u) << "no viewport transform";
    const test::DecodedCommand* pointer = find(commands, "CLIP_VIEWPORT_POINTERS");
    ASSERT_TRUE(pointer);
    EXPECT_EQ(pointer->dword(1) % 64, 0u);
    const uint32_t* viewport = dynamicState(pointer->dword(1));
    EXPECT_EQ(engineFloat(viewport[13]), c.xMax);
    EXPECT_EQ(engineFloat(viewport[15]), c.yMax);
    const uint32_t* table = softwareTable(commands);
    ASSERT_TRUE(table);
    BlitSurfaceDesc placed;
    std::memcpy(placed.dwords, surfaceHeap(table[48]), sizeof placed.dwords);
    EXPECT_EQ(placed.get(SurfaceField::Rotation), 0u);
    EXPECT_EQ(placed.widthMinusOne() + 1, uint32_t(c.xMax) + 1);
  }
  const float x = 10, y = 20;
  rectangle.vertices[0].posX = x;
  rectangle.vertices[0].posY = y;
  run();
  const auto* placedVertices = reinterpret_cast<const float*>(gpu.indirectState.internalVertexMapping +
                                                              gpu.indirectState.internalVertexUsed - 72);
  EXPECT_EQ(placedVertices[0], 20.0f) << "rotation 1 with W = 100: (10, 20) is drawn at (20, 90)";
  EXPECT_EQ(placedVertices[1], 90.0f);
}

// The pixel stage binds the program's kernel (relocated, read, at the
// kernel's offset), the thread count and the sampler with the requested
// filter and clamp; the binding table holds the source at entry 16 and
// the destination at 48, each SurfaceState made resident at dword 8 with
// the view's offset, the destination in its render format.
TEST_F(BlitEngineTest, TheProgramSamplerAndSurfacesAreBound) {
  const std::vector<test::DecodedCommand> commands = run();
  const test::DecodedCommand* shader = find(commands, "PIXEL_SHADER");
  ASSERT_TRUE(shader);
  const FakeRelocation* kernelPointer = relocationOf(*shader, 1);
  ASSERT_TRUE(kernelPointer);
  EXPECT_EQ(kernelPointer->target, &kernel);
  EXPECT_EQ(kernelPointer->delta, kEngineKernelOffset);
  EXPECT_FALSE(kernelPointer->write);
  EXPECT_EQ(relocationOf(*shader, 8), nullptr) << "a zero second kernel is not bound";
  EXPECT_EQ(shader->dword(6) >> 23, 63u);
  EXPECT_EQ(shader->dword(6) & 7u, 7u) << "every dispatch width of a single-sampled destination";

  const test::DecodedCommand* samplerPointer = find(commands, "SAMPLER_STATE_POINTERS_PS");
  ASSERT_TRUE(samplerPointer);
  const uint32_t* sampler = dynamicState(samplerPointer->dword(1));
  EXPECT_EQ(sampler[0] >> 14 & 7u, 1u) << "linear min filter";
  EXPECT_EQ(sampler[0] >> 17 & 7u, 1u) << "linear mag filter";
  EXPECT_EQ(sampler[3] & 0x1FFu, 2u | 2u << 3 | 2u << 6) << "clamp on every coordinate";

  const uint32_t* table = softwareTable(commands);
  ASSERT_TRUE(table);
  EXPECT_EQ(table[17], 0u) << "no second source";
  for (uint32_t entry : {16u, 48u}) {
    SCOPED_TRACE(entry);
    EXPECT_EQ(table[entry] % 64, 0u);
    const FakeRelocation* address = surfaceRelocationAt(table[entry] + 32);
    ASSERT_TRUE(address);
    EXPECT_EQ(address->target, entry == 16 ? &srcBuffer : &dstBuffer);
    EXPECT_EQ(address->delta, entry == 16 ? 0x1000u : 0x2000u);
    EXPECT_EQ(address->write, entry == 48);
  }
}

// A border colour is placed in the dynamic-state heap and the sampler
// clamps to it; GL_NEAREST chooses the nearest filters.
TEST_F(BlitEngineTest, ABorderColourClampsToTheBorder) {
  const float border[4] = {1.0f, 0.5f, 0.25f, 0.0f};
  call.borderColor = border;
  call.filter = GL_NEAREST;
  const std::vector<test::DecodedCommand> commands = run();
  const test::DecodedCommand* samplerPointer = find(commands, "SAMPLER_STATE_POINTERS_PS");
  ASSERT_TRUE(samplerPointer);
  const uint32_t* sampler = dynamicState(samplerPointer->dword(1));
  EXPECT_EQ(sampler[0] >> 14 & 0x3Fu, 0u);
  EXPECT_EQ(sampler[3] & 0x1FFu, 4u | 4u << 3 | 4u << 6);
  const uint32_t borderAt = sampler[2] & (0x3FFFFu << 6);
  EXPECT_EQ(std::memcmp(dynamicState(borderAt), border, sizeof border), 0);
}

// Colour ids into a format the render path cannot write and a depth id
// without its depth-buffer command are refused before anything is written.
TEST_F(BlitEngineTest, RefusedBlitsLeaveTheBatchAndHeapsAsTheyWere) {
  struct Case {
    const char* what;
    uint32_t format;
    uint32_t shaderId;
  } cases[] = {{"render format 509", kEngineUnchanged, kEngineCopyId},
               {"render format 510", kEngineNoFormat, kEngineCopyId},
               {"a depth id without its command", kEngineRenderable, kEngineDepthId}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    dst.setFormat(c.format);
    call.shaderId = c.shaderId;
    const IndirectStateManager& ism = gpu.indirectState;
    const uint32_t heaps[] = {ism.dynamicState.used, ism.surfaceState.used, ism.bindingTable.used,
                              ism.internalVertexUsed};
    EXPECT_TRUE(run(false).empty());
    const uint32_t after[] = {ism.dynamicState.used, ism.surfaceState.used, ism.bindingTable.used,
                              ism.internalVertexUsed};
    EXPECT_EQ(std::vector<uint32_t>(heaps, heaps + 4), std::vector<uint32_t>(after, after + 4));
    EXPECT_EQ(port.relocations.size(), relocationsBefore);
  }
}

// A depth id writes the depth buffer through the caller's command: depth
// write on, stencil write off, HiZ exactly when an aux buffer comes with
// it, the address relocated to the destination; the depth test always
// passes and writes.
TEST_F(BlitEngineTest, ADepthBlitWritesThroughItsDepthCommand) {
  DepthBufferCommand depth{};
  std::memcpy(depth.dwords, commandTemplate(TemplateId::DepthBufferCommand), sizeof depth.dwords);
  depth.dwords[1] |= 1u << 27 | 1u << 22;
  call.shaderId = kEngineDepthId;
  call.depthBufferCommand = &depth;
  // A HiZ buffer of 256-byte rows, 64 rows a layer, laid out by the
  // memory library of a platform without compressed-array rules.
  test::InstalledContext memoryLibrary(9);
  HvqResourceInfo hizLayout{};
  hizLayout.main.pitch = 256;
  hizLayout.main.arrayPitchRows = 64;
  auxBuffer.resourceInfo = &hizLayout;
  for (KernelBuffer* aux : {static_cast<KernelBuffer*>(nullptr), &auxBuffer}) {
    SCOPED_TRACE(aux ? "with HiZ" : "without HiZ");
    call.dstAuxBuffer = aux;
    const std::vector<test::DecodedCommand> commands = run();
    const test::DecodedCommand* command = find(commands, "DEPTH_BUFFER");
    ASSERT_TRUE(command);
    EXPECT_EQ(command->dword(1) >> 28 & 1u, 1u);
    EXPECT_EQ(command->dword(1) >> 27 & 1u, 0u);
    EXPECT_EQ(command->dword(1) >> 22 & 1u, aux ? 1u : 0u);
    const FakeRelocation* address = relocationOf(*command, 2);
    ASSERT_TRUE(address);
    EXPECT_EQ(address->target, &dstBuffer);
    EXPECT_TRUE(address->write);
    const test::DecodedCommand* hiz = find(commands, "HIER_DEPTH_BUFFER");
    ASSERT_TRUE(hiz);
    const FakeRelocation* hizAddress = relocationOf(*hiz, 2);
    if (aux) {
      ASSERT_TRUE(hizAddress);
      EXPECT_EQ(hizAddress->target, &auxBuffer);
      EXPECT_EQ(hiz->dword(1) & 0x1FFFFu, 255u) << "the HiZ pitch - 1";
      EXPECT_EQ(hiz->dword(4) & 0x7FFFu, 16u) << "its array pitch / 4";
    } else {
      EXPECT_EQ(hizAddress, nullptr);
      EXPECT_EQ(hiz->Dwords, std::vector<uint32_t>(commandTemplate(TemplateId::HierarchicalDepthBufferCommand),
                                                   commandTemplate(TemplateId::HierarchicalDepthBufferCommand) + 5));
    }
    const test::DecodedCommand* test = find(commands, "DEPTH_STENCIL");
    ASSERT_TRUE(test);
    EXPECT_EQ(test->dword(1) & 3u, 3u);
    EXPECT_EQ(test->dword(1) >> 5 & 7u, 0u) << "always";
  }
  auxBuffer.resourceInfo = nullptr;
}

// Binding tables by source count and table kind: the software table takes
// the SurfaceState offsets at entries 16, 17 and 48; the GPU-edited table
// takes {offset / 64, index} entries, a length of entries + 1 and the
// pointer to 512 reserved bytes.
TEST_F(BlitEngineTest, BindingTablesHoldTheOperandsAtTheirEntries) {
  src2 = surface(64, 32, 0x3000);
  call.src2Buffer = &src2Buffer;
  call.src2State = &src2;
  struct Case {
    const char* what;
    uint32_t shaderId;
    uint32_t sources;
    bool hardware;
  } cases[] = {{"a fill", kEngineFillId, 0, false},
               {"two sources", kEngineCopyId, 2, false},
               {"a fill, edited", kEngineFillId, 0, true},
               {"two sources, edited", kEngineCopyId, 2, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    call.shaderId = c.shaderId;
    call.sourceCount = c.sources;
    gpu.indirectState.resourceStreamer = c.hardware;
    const uint32_t bindingUsed = gpu.indirectState.bindingTable.used;
    const std::vector<test::DecodedCommand> commands = run();
    if (!c.hardware) {
      const uint32_t* table = softwareTable(commands);
      ASSERT_TRUE(table);
      EXPECT_EQ(table[16] != 0, c.sources >= 1);
      EXPECT_EQ(table[17] != 0, c.sources >= 2);
      const FakeRelocation* target = surfaceRelocationAt(table[48] + 32);
      ASSERT_TRUE(target);
      EXPECT_EQ(target->target, &dstBuffer);
      if (c.sources == 2) {
        const FakeRelocation* second = surfaceRelocationAt(table[17] + 32);
        ASSERT_TRUE(second);
        EXPECT_EQ(second->target, &src2Buffer);
        EXPECT_EQ(second->delta, 0x3000u);
      }
      continue;
    }
    const test::DecodedCommand* edit = find(commands, "BINDING_TABLE_EDIT_PS");
    ASSERT_TRUE(edit);
    const uint32_t entries = c.sources + 1;
    EXPECT_EQ(edit->dword(0) & 0x1FFu, entries + 1);
    EXPECT_EQ(edit->dword(1) >> 16, 0xFFFFu);
    std::vector<uint32_t> indices;
    for (uint32_t i = 0; i < entries; ++i)
      indices.push_back(edit->dword(2 + i) >> 16 & 0xFFu);
    const std::vector<uint32_t> expected = c.sources ? std::vector<uint32_t>{16, 17, 48} : std::vector<uint32_t>{48};
    EXPECT_EQ(indices, expected);
    const uint32_t target = edit->dword(2 + entries - 1) & 0xFFFFu;
    const FakeRelocation* address = surfaceRelocationAt(target * 64 + 32);
    ASSERT_TRUE(address);
    EXPECT_EQ(address->target, &dstBuffer);
    const test::DecodedCommand* pointer = find(commands, "BINDING_TABLE_POINTERS_PS");
    ASSERT_TRUE(pointer);
    EXPECT_GE(gpu.indirectState.bindingTable.used, bindingUsed + 512);
    EXPECT_EQ((pointer->dword(1) >> 5) * 64 + 512, gpu.indirectState.bindingTable.used);
  }
}

// No state is kept across blits: the second identical blit writes the
// whole pipeline again, and its read-hazard check sees the first blit's
// stamps (the source was read in this batch: the invalidation comes
// first). The first leaves nearly every hardware state group dirty.
TEST_F(BlitEngineTest, ASecondBlitRepeatsThePipelineAndSeesTheFirstsStamps) {
  gpu.hardware.shadow->pixelShaderThreadLimit = 63;
  const std::vector<std::string> first = names(run());
  EXPECT_EQ(gpu.hardware.dirty.pipelineDirty & 0x7FFFFFFFFFD083FFull, 0x7FFFFFFFFFD083FFull);
  EXPECT_EQ(gpu.hardware.dirty.fixedFunctionDirty & 0x1FEFE0Eu, 0x1FEFE0Eu);
  EXPECT_EQ(gpu.hardware.dirty.streamOutDirty & 0x7Eu, 0x7Eu);
  const std::vector<test::DecodedCommand> second = run();
  ASSERT_FALSE(second.empty());
  EXPECT_EQ(std::string(second.front().name()), "PIPE_CONTROL");
  EXPECT_EQ(second.front().dword(1) & 0xC1Cu, 0xC1Cu) << "the read caches invalidated before the second blit";
  std::vector<std::string> rest = names(second);
  rest.erase(rest.begin());
  EXPECT_EQ(rest, first) << "the whole pipeline again";
}

// Each workaround gate alone changes what it names and nothing else of
// the command it touches.
TEST_F(BlitEngineTest, EachGateAloneChangesWhatItNames) {
  struct Case {
    const char* what;
    WaBit gate;
    std::function<void(const std::vector<test::DecodedCommand>&)> check;
  };
  const auto threads = [&](uint32_t expected) {
    return [this, expected](const std::vector<test::DecodedCommand>& commands) {
      const test::DecodedCommand* shader = find(commands, "PIXEL_SHADER");
      ASSERT_TRUE(shader);
      EXPECT_EQ(shader->dword(6) >> 23, expected);
    };
  };
  const auto registerWrite = [this](const char* after, uint32_t reg) {
    return [this, after, reg](const std::vector<test::DecodedCommand>& commands) {
      bool seen = false;
      for (size_t i = 0; i + 1 < commands.size(); ++i)
        if (std::string(commands[i].name()) == after && std::string(commands[i + 1].name()) == "LOAD_REGISTER_IMM")
          seen = commands[i + 1].dword(1) == reg;
      EXPECT_TRUE(seen);
    };
  };
  const Case cases[] = {
      {"0x31.4 one thread fewer", WaBit{0x31, 4}, threads(62)},
      {"0x1B.7 seven threads", WaBit{0x1B, 7}, threads(7)},
      {"0x2D.3 mirrors the raster bit", WaBit{0x2D, 3}, registerWrite("RASTER", 0xE100)},
      {"0x32.2 names the destination's dimension", WaBit{0x32, 2}, registerWrite("BINDING_TABLE_POINTERS_PS", 0x7010)},
      {"0x6B.1 clears the sampler's bit 0", WaBit{0x6B, 1},
       [this](const std::vector<test::DecodedCommand>& commands) {
         const test::DecodedCommand* pointer = find(commands, "SAMPLER_STATE_POINTERS_PS");
         ASSERT_TRUE(pointer);
         EXPECT_EQ(dynamicState(pointer->dword(1))[0] & 1u, 0u);
       }},
      {"0xB4.4 zero constants for a program without any", WaBit{0xB4, 4},
       [this](const std::vector<test::DecodedCommand>& commands) {
         const test::DecodedCommand* constants = find(commands, "PUSH_CONSTANTS_PS");
         ASSERT_TRUE(constants);
         EXPECT_EQ(constants->dword(2) >> 16, 1u) << "buffer 3 reads one unit";
         const FakeRelocation* address = relocationOf(*constants, 9);
         ASSERT_TRUE(address);
         EXPECT_EQ(address->target, gpu.indirectState.dynamicState.buffer);
         const test::DecodedCommand* shader = find(commands, "PIXEL_SHADER");
         ASSERT_TRUE(shader);
         EXPECT_EQ(shader->dword(6) >> 11 & 1u, 1u) << "the shader takes push constants";
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    gates = WaTable{};
    gates.set(c.gate);
    c.check(run());
  }
  gates = WaTable{};
  const std::vector<test::DecodedCommand> plain = run();
  threads(63)(plain);
  const test::DecodedCommand* constants = find(plain, "PUSH_CONSTANTS_PS");
  ASSERT_TRUE(constants);
  const TemplateId psConstants = TemplateId::PushConstantCommandPS;
  EXPECT_EQ(constants->Dwords, std::vector<uint32_t>(commandTemplate(psConstants), commandTemplate(psConstants) + 11));
}

// Some block-compressed formats need dword 0 bit 9 on platforms with gate
// 0x99.7: in the heap and in the caller's view of the source alike.
TEST_F(BlitEngineTest, CompressedSourcesCarryTheirBitWhereTheGateAsks) {
  for (bool gated : {false, true}) {
    SCOPED_TRACE(gated);
    gates = WaTable{};
    if (gated)
      gates.set(WaBit{0x99, 7});
    BlitSurfaceDesc compressed = src;
    compressed.setFormat(0x187);
    call.srcState = &compressed;
    const uint32_t* table = softwareTable(run());
    ASSERT_TRUE(table);
    EXPECT_EQ(surfaceHeap(table[16])[0] >> 9 & 1u, gated ? 1u : 0u);
  }
}

// With mid-batch preemption forced and a threshold of 3, every
// three-vertex rectangle is followed by an arbitration check.
TEST_F(BlitEngineTest, ThePreemptionCheckFollowsEachRectangleAtThresholdThree) {
  settings().OGL_midBatch3DPreemptionThreshold = 3;
  gpu.hardware.midBatchPreemption = 2;
  for (int blit = 0; blit < 2; ++blit) {
    const std::vector<std::string> order = names(run());
    const auto primitive = std::find(order.begin(), order.end(), "PRIMITIVE");
    ASSERT_NE(primitive, order.end());
    ASSERT_NE(primitive + 1, order.end());
    EXPECT_EQ(*(primitive + 1), "PREEMPTION_POINT") << blit;
    EXPECT_EQ(preemptionCounter, 0u);
  }
  gpu.hardware.midBatchPreemption = 0;
  const std::vector<std::string> order = names(run());
  EXPECT_EQ(std::count(order.begin(), order.end(), "PREEMPTION_POINT"), 0);
}

/// The commands around the blit's PRIMITIVE: \p before commands before it
/// and \p after after it, as "NAME reg value" for register loads.
std::vector<std::string> aroundPrimitive(const std::vector<test::DecodedCommand>& commands, size_t before,
                                         size_t after) {
  const auto primitive = std::find_if(commands.begin(), commands.end(), [](const test::DecodedCommand& c) {
    return std::string(c.name()) == "PRIMITIVE";
  });
  std::vector<std::string> out;
  if (primitive == commands.end())
    return out;
  const size_t at = size_t(primitive - commands.begin());
  for (size_t i = at >= before ? at - before : 0; i <= at + after && i < commands.size(); ++i) {
    const test::DecodedCommand& c = commands[i];
    std::string line = c.name();
    if (line == "LOAD_REGISTER_IMM")
      line += " " + std::to_string(c.dword(1)) + " " + std::to_string(c.dword(2));
    else if (line == "PIPE_CONTROL")
      line += " " + std::to_string(c.dword(1));
    out.push_back(line);
  }
  return out;
}

// Where the platform forbids mid-object preemption of what the last draw
// left in vertex fetch and that preemption is forced on, the rectangle is
// bracketed by a stall and a masked register write that turn it off
// (0x10000) and on again (0x10001). The code tested is the topology the
// last draw stored; instancing and the instance-id element are turned off
// at the vertex-fetch step, before the draw, so they never bracket it.
TEST_F(BlitEngineTest, TheRectangleIsBracketedWhereTheLastDrawForbidsPreemption) {
  struct Case {
    const char* what;
    WaBit gate;
    uint32_t topology;
    int32_t mode;
    bool capable;
    bool newRegisters;
    bool instancedDraw;
    bool bracketed;
  };
  const Case cases[] = {
      {"0xA2.1 line loop", WaBit{0xA2, 1}, 0x10, 2, true, false, false, true},
      {"0xA2.1 line strip", WaBit{0xA2, 1}, 0x03, 2, true, false, false, false},
      {"0xA4.3 quad strip", WaBit{0xA4, 3}, 0x08, 2, true, false, false, true},
      {"0xA4.3 quad list", WaBit{0xA4, 3}, 0x07, 2, true, false, false, false},
      {"0xA2.2 fan", WaBit{0xA2, 2}, 0x06, 2, true, false, false, true},
      {"0xA2.2 polygon", WaBit{0xA2, 2}, 0x0E, 2, true, false, false, true},
      {"0xA2.2 fan kept out by bit 3", WaBit{0xA2, 2}, 0x0F, 2, true, false, false, false},
      {"0xA4.4 code 0x12", WaBit{0xA4, 4}, 0x12, 2, true, false, false, true},
      {"0xA4.4 code 0x0A", WaBit{0xA4, 4}, 0x0A, 2, true, false, false, true},
      {"0xA4.4 polygon", WaBit{0xA4, 4}, 0x0E, 2, true, false, false, true},
      {"0xA4.4 code 0x1A", WaBit{0xA4, 4}, 0x1A, 2, true, false, false, false},
      {"no gate", WaBit{0x00, 0}, 0x10, 2, true, false, false, false},
      {"preemption on but not forced", WaBit{0xA2, 1}, 0x10, 1, true, false, false, false},
      {"no preemption control", WaBit{0xA2, 1}, 0x10, 2, false, false, false, false},
      {"the newer register", WaBit{0xA2, 1}, 0x10, 2, true, true, false, true},
      {"0x9B.4 instancing turned off first", WaBit{0x9B, 4}, 0x04, 2, true, false, true, false},
      {"0xA2.0 instance id turned off first", WaBit{0xA2, 0}, 0x04, 2, true, false, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    gates = WaTable{};
    if (c.gate.Byte)
      gates.set(c.gate);
    gpu.hardware.shadow->topology[1] = (gpu.hardware.shadow->topology[1] & ~0x3Fu) | c.topology;
    gpu.hardware.midObjectPreemption = c.mode;
    gpu.hardware.capabilities.midObjectPreemption = c.capable;
    gpu.hardware.capabilities.newPreemptionRegisters = c.newRegisters;
    anyInstanced = c.instancedDraw ? 1 : 0;
    instanced[1] = c.instancedDraw ? 1 : 0;
    instanceIdElement = c.instancedDraw ? 3 : kBlitNoSystemValueElement;
    const std::vector<std::string> around = aroundPrimitive(run(), 2, 2);
    const std::string reg = std::to_string(c.newRegisters ? 0x2580 : 0x20EC);
    const std::string stall = "PIPE_CONTROL " + std::to_string(0x01100002);
    if (c.bracketed) {
      EXPECT_EQ(around, (std::vector<std::string>{stall, "LOAD_REGISTER_IMM " + reg + " 65536", "PRIMITIVE", stall,
                                                  "LOAD_REGISTER_IMM " + reg + " 65537"}));
    } else {
      for (const std::string& line : around)
        EXPECT_EQ(line.find("LOAD_REGISTER_IMM " + reg), std::string::npos) << line;
    }
  }
  gpu.hardware.midObjectPreemption = 0;
}

// The bracket follows the shadow block's armed byte, which the rectangle
// leaves clear. A byte an earlier primitive left armed brackets a rectangle
// that needs no bracket of its own, unless gate 0x34.5 clears it first;
// the gate never removes a bracket the last draw's topology asks for.
TEST_F(BlitEngineTest, AnArmedByteLeftBehindBracketsTheRectangleUnlessTheGateClearsIt) {
  struct Case {
    const char* what;
    bool clearGate;
    uint32_t topology;  // 0x10 a line loop, which gate 0xA2.1 brackets
    bool bracketed;
  };
  const Case cases[] = {
      {"left armed, no gate", false, 0x04, true},
      {"left armed, gate 0x34.5", true, 0x04, false},
      {"left armed, gate 0x34.5, a line loop", true, 0x10, true},
  };
  const std::string stall = "PIPE_CONTROL " + std::to_string(0x01100002);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    gates = WaTable{};
    gates.set(WaBit{0xA2, 1});
    if (c.clearGate)
      gates.set(WaBit{0x34, 5});
    gpu.hardware.shadow->topology[1] = (gpu.hardware.shadow->topology[1] & ~0x3Fu) | c.topology;
    gpu.hardware.midObjectPreemption = 2;
    gpu.hardware.capabilities.midObjectPreemption = true;
    gpu.hardware.shadow->preemptionWorkaroundArmed = 1;
    const std::vector<std::string> around = aroundPrimitive(run(), 2, 2);
    if (c.bracketed)
      EXPECT_EQ(around, (std::vector<std::string>{stall, "LOAD_REGISTER_IMM 8428 65536", "PRIMITIVE", stall,
                                                  "LOAD_REGISTER_IMM 8428 65537"}));
    else
      for (const std::string& line : around)
        EXPECT_EQ(line.find("LOAD_REGISTER_IMM 8428"), std::string::npos) << line;
    EXPECT_EQ(gpu.hardware.shadow->preemptionWorkaroundArmed, 0u) << "left clear";
  }
  gpu.hardware.midObjectPreemption = 0;
}

// Every operand a blit reads or writes ends it with its use marker reset,
// as any relocation of a buffer does.
TEST_F(BlitEngineTest, TheOperandsUseMarkersAreResetByTheBlit) {
  call.sourceCount = 2;
  src2 = surface(64, 32, 0x3000);
  call.src2Buffer = &src2Buffer;
  call.src2State = &src2;
  for (KernelBuffer* b : {&srcBuffer, &src2Buffer, &dstBuffer})
    b->batchUseFlag = 1;
  run();
  EXPECT_EQ(srcBuffer.batchUseFlag, 0);
  EXPECT_EQ(src2Buffer.batchUseFlag, 0);
  EXPECT_EQ(dstBuffer.batchUseFlag, 0);
}

// The blit binds a pixel program of its own: the context's copy of the
// bound program's interpolation modes (the pixel-dispatch image, dword 1
// bits 16:11) and the clip command's non-perspective enable (dword 2 bit 8)
// follow it as they follow a draw's program. The image's other bits stay.
TEST_F(BlitEngineTest, TheContextsInterpolationCopyFollowsTheBlitsProgram) {
  struct Case {
    const char* what;
    uint32_t modes[6];  // perspective pixel, centroid, sample; non-perspective the same
    bool clipBitBefore;
    uint32_t dispatchModes;
    bool clipBitAfter;
  };
  const Case cases[] = {
      {"perspective pixel", {1, 0, 0, 0, 0, 0}, false, 0x01, false},
      {"non-perspective centroid", {0, 0, 0, 0, 1, 0}, false, 0x10, true},
      {"perspective sample after a non-perspective draw", {0, 0, 1, 0, 0, 0}, true, 0x04, false},
      {"non-perspective pixel and sample", {0, 0, 0, 1, 0, 1}, true, 0x28, true},
  };
  constexpr uint32_t kStippleEnable = 1u << 4;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::memcpy(program.pixel.barycentrics, c.modes, sizeof c.modes);
    ShadowStateBlock& shadow = *gpu.hardware.shadow;
    shadow.pixelDispatch[1] = 0x3Fu << 11 | kStippleEnable;
    shadow.clipState[2] = c.clipBitBefore ? shadow.clipState[2] | 1u << 8 : shadow.clipState[2] & ~(1u << 8);
    const std::vector<test::DecodedCommand> commands = run();
    EXPECT_EQ(shadow.pixelDispatch[1] >> 11 & 0x3Fu, c.dispatchModes);
    EXPECT_EQ(shadow.pixelDispatch[1] & kStippleEnable, kStippleEnable);
    EXPECT_EQ((shadow.clipState[2] >> 8 & 1u) != 0, c.clipBitAfter);
    const test::DecodedCommand* windower = find(commands, "PIXEL_DISPATCH_SETUP");
    ASSERT_TRUE(windower);
    EXPECT_EQ(windower->dword(1) >> 11 & 0x3Fu, c.dispatchModes) << "the command the blit sends";
  }
}

// The draw that follows a dispatch which loaded the rendezvous register
// puts it back to 0 once, after the rectangle, and clears the request.
TEST_F(BlitEngineTest, APendingRegisterResetFollowsTheRectangleOnce) {
  registerResetPending = 1;
  const std::vector<std::string> first = aroundPrimitive(run(), 0, 2);
  const std::string stall = "PIPE_CONTROL " + std::to_string(0x01100002);
  EXPECT_EQ(first, (std::vector<std::string>{"PRIMITIVE", stall, "LOAD_REGISTER_IMM 8776 0"}));
  EXPECT_EQ(registerResetPending, 0u);
  const std::vector<std::string> second = aroundPrimitive(run(), 0, 2);
  for (const std::string& line : second)
    EXPECT_EQ(line.find("LOAD_REGISTER_IMM 8776"), std::string::npos) << line;
}

// The debug settings end every blit with a submission.
TEST_F(BlitEngineTest, PerPrimitiveSettingsSubmitAfterEachBlit) {
  for (int which = 0; which < 2; ++which) {
    SCOPED_TRACE(which);
    settings().OGL_flushCommandBufferPerPrimitive = which == 0;
    settings().OGL_finishPerPrimitive = which == 1;
    const size_t submitted = port.submitted.size();
    EXPECT_TRUE(emitInternalBlit(gpu, call, program, links()));
    ASSERT_EQ(port.submitted.size(), submitted + 1);
    const std::vector<uint8_t>& batch = port.submitted.back();
    const auto* words = reinterpret_cast<const uint32_t*>(batch.data());
    bool rectangle = false;
    for (const test::DecodedCommand& c : test::decodeBatch(std::vector<uint32_t>(words, words + batch.size() / 4)).Commands)
      rectangle |= std::string(c.name()) == "PRIMITIVE";
    EXPECT_TRUE(rectangle) << "the submission holds the blit";
  }
  settings().OGL_flushCommandBufferPerPrimitive = false;
  settings().OGL_finishPerPrimitive = false;
  const size_t submitted = port.submitted.size();
  EXPECT_TRUE(emitInternalBlit(gpu, call, program, links()));
  EXPECT_EQ(port.submitted.size(), submitted);
}

// A program that reads constants gets them from the blit's callback: the
// payload (1.0, 0.5, 0.25, 0.0) fills the first half of a 32-byte-aligned
// block whose second half is zero, read through buffer 0 with length 1,
// or, with gate 0x3A.6, through buffer 3 with its address relocated and
// buffer 0 left as the template has it. Without a callback such a program
// gets no constant command.
TEST_F(BlitEngineTest, APayloadCallbackPointsTheConstantCommandAtItsBlock) {
  program.pushConstants = true;
  const std::vector<test::DecodedCommand> none = run();
  EXPECT_EQ(find(none, "PUSH_CONSTANTS_PS"), nullptr);
  const float values[4] = {1.0f, 0.5f, 0.25f, 0.0f};
  uint32_t payload[4];
  std::memcpy(payload, values, sizeof payload);
  PayloadBlitStateCallback callback(gpu, payload);
  call.stateCallback = &callback;
  const uint32_t* templateWords = commandTemplate(TemplateId::PushConstantCommandPS);
  for (bool gated : {false, true}) {
    SCOPED_TRACE(gated);
    gates = WaTable{};
    if (gated)
      gates.set(WaBit{0x3A, 6});
    const uint32_t used = gpu.indirectState.dynamicState.used;
    const std::vector<test::DecodedCommand> commands = run();
    const test::DecodedCommand* constants = find(commands, "PUSH_CONSTANTS_PS");
    ASSERT_TRUE(constants);
    const FakeRelocation* buffer3 = relocationOf(*constants, 9);
    uint32_t block = 0;
    if (gated) {
      EXPECT_EQ(constants->dword(2) >> 16, 1u);
      EXPECT_EQ(constants->dword(1), templateWords[1]) << "buffer 0 as the template has it";
      ASSERT_TRUE(buffer3);
      EXPECT_EQ(buffer3->target, gpu.indirectState.dynamicState.buffer);
      EXPECT_TRUE(buffer3->write);
      block = buffer3->delta;
    } else {
      EXPECT_EQ(constants->dword(1) & 0xFFFFu, 1u);
      EXPECT_EQ(constants->dword(3) & 0x1Fu, templateWords[3] & 0x1Fu);
      EXPECT_EQ(constants->dword(4), 0u);
      EXPECT_EQ(buffer3, nullptr);
      block = constants->dword(3) & ~0x1Fu;
    }
    EXPECT_GE(block, used);
    EXPECT_EQ(block % 32, 0u);
    EXPECT_EQ(std::memcmp(dynamicState(block), values, sizeof values), 0);
    const uint32_t zeros[4] = {};
    EXPECT_EQ(std::memcmp(dynamicState(block) + 4, zeros, sizeof zeros), 0);
  }
}

// The pixel-transfer callback uploads the first 256 bytes of its block
// (the push constants, then the promoted buffer-15 entries) whatever read
// length the program reports, read as eight units through buffer 0; with
// gate 0x3A.6 through buffer 3, relocated, and buffer 2 (whose address is
// never written) reads nothing.
TEST_F(BlitEngineTest, APixelTransferCallbackUploadsTheWholeBlock) {
  program.pushConstants = true;
  PixelTransferParams params{};
  for (uint32_t slot = 0; slot < kPixelTransferSlotCount; ++slot)
    params.subroutine[slot] = 20 + slot;
  for (uint32_t i = 0; i < 4; ++i) {
    params.sourceMask[i] = 0xA0 + i;
    params.clampMax[i] = 0xB0 + i;
  }
  const uint8_t promoted[] = {0, 1, 0, 0};
  const PixelTransferProgramFigures figures{4, promoted, 2, 3};
  PixelTransferBlitStateCallback callback(gpu, params, figures);
  call.stateCallback = &callback;
  call.shaderId = 86;
  const uint32_t* templateWords = commandTemplate(TemplateId::PushConstantCommandPS);
  for (bool gated : {false, true}) {
    SCOPED_TRACE(gated);
    gates = WaTable{};
    if (gated)
      gates.set(WaBit{0x3A, 6});
    const uint32_t used = gpu.indirectState.dynamicState.used;
    const std::vector<test::DecodedCommand> commands = run();
    const test::DecodedCommand* constants = find(commands, "PUSH_CONSTANTS_PS");
    ASSERT_TRUE(constants);
    const FakeRelocation* buffer3 = relocationOf(*constants, 9);
    uint32_t block = 0;
    if (gated) {
      EXPECT_EQ(constants->dword(2), 8u << 16) << "buffer 3 reads eight units, buffer 2 none";
      EXPECT_EQ(constants->dword(1), templateWords[1]);
      ASSERT_TRUE(buffer3);
      EXPECT_EQ(buffer3->target, gpu.indirectState.dynamicState.buffer);
      block = buffer3->delta;
    } else {
      EXPECT_EQ(constants->dword(1) & 0xFFFFu, 8u);
      EXPECT_EQ(constants->dword(4), 0u);
      EXPECT_EQ(buffer3, nullptr);
      block = constants->dword(3) & ~0x1Fu;
    }
    EXPECT_GE(block, used);
    EXPECT_EQ(block % 32, 0u);
    EXPECT_GE(gpu.indirectState.dynamicState.used, block + 256) << "256 bytes taken";
    const uint32_t* words = dynamicState(block);
    EXPECT_EQ(words[0], 0xA0u) << "source masks lead";
    EXPECT_EQ(words[13 * 4 + 3], 0xB3u) << "the integer maxima close the constants";
    // R = 4 push registers: the promoted entries at 16-byte positions 8, 9.
    EXPECT_EQ(std::vector<uint32_t>(words + 32, words + 40),
              (std::vector<uint32_t>{24, 25, 0, 0, 20, 21, 22, 23}));
  }
}

// The pixel-transfer shader reads its six variant numbers from constant
// buffer 15: the blit binds it at entry 15 as a 256-byte constant buffer
// over a copy in the dynamic-state heap (entry 0 the first four slots,
// entry 1 the last two, the rest zero), in the software table and as the
// first edited entry of the hardware one. A blit without the callback binds
// nothing there.
TEST_F(BlitEngineTest, APixelTransferBlitBindsItsVariantTableAtEntryFifteen) {
  program.pushConstants = true;
  PixelTransferParams params{};
  const uint32_t variants[kPixelTransferSlotCount] = {3, 20, 25, 98, 37, 102};
  std::memcpy(params.subroutine, variants, sizeof variants);
  PixelTransferBlitStateCallback callback(gpu, params, PixelTransferProgramFigures{7, nullptr, 0, 8});
  call.shaderId = 86;
  struct Case {
    const char* what;
    bool hardware, withCallback;
  } cases[] = {{"software table", false, true},
               {"edited table", true, true},
               {"software table, no callback", false, false},
               {"edited table, no callback", true, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    call.stateCallback = c.withCallback ? &callback : nullptr;
    gpu.indirectState.resourceStreamer = c.hardware;
    const std::vector<test::DecodedCommand> commands = run();
    uint32_t stateAt = 0;
    if (c.hardware) {
      const test::DecodedCommand* edit = find(commands, "BINDING_TABLE_EDIT_PS");
      ASSERT_TRUE(edit);
      const bool first15 = (edit->dword(2) >> 16 & 0xFFu) == 15;
      EXPECT_EQ(first15, c.withCallback);
      EXPECT_EQ(edit->dword(0) & 0x1FFu, c.withCallback ? 4u : 3u) << "table, source and target, and the zero";
      if (!c.withCallback)
        continue;
      stateAt = (edit->dword(2) & 0xFFFFu) * 64;
    } else {
      const uint32_t* table = softwareTable(commands);
      ASSERT_TRUE(table);
      EXPECT_EQ(table[15] != 0, c.withCallback);
      if (!c.withCallback)
        continue;
      stateAt = table[15];
    }
    const uint32_t* state = surfaceHeap(stateAt);
    EXPECT_EQ(state[0] >> 29, 4u) << "a buffer surface";
    // Sixteen 16-byte elements: the last element's index, 15, in dword 2.
    EXPECT_EQ(state[2] & 0x7Fu, 15u);
    const FakeRelocation* address = surfaceRelocationAt(stateAt + 32);
    ASSERT_TRUE(address);
    EXPECT_EQ(address->target, gpu.indirectState.dynamicState.buffer);
    const uint32_t* words = dynamicState(address->delta);
    std::vector<uint32_t> expected(64, 0);
    std::memcpy(expected.data(), variants, sizeof variants);
    EXPECT_EQ(std::vector<uint32_t>(words, words + 64), expected);
  }
}

// A draw's instanced elements and system-generated values would reach the
// blit's three elements: the blit turns off instancing of each element 0-2
// the last draw enabled and the generated values, right after its
// elements, and records that it did, so the next blit sends neither.
TEST_F(BlitEngineTest, InstancingAndGeneratedValuesOfTheLastDrawAreTurnedOff) {
  instanced[1] = 1;
  anyInstanced = 1;
  vertexIdElement = 4;
  std::vector<std::string> order = names(run());
  ASSERT_GE(order.size(), 5u);
  const std::vector<std::string> head(order.begin() + 1, order.begin() + 4);
  EXPECT_EQ(head, (std::vector<std::string>{"VERTEX_ELEMENTS", "VERTEX_INSTANCING", "VERTEX_SYSTEM_VALUES"}));
  const std::vector<test::DecodedCommand> again = run();
  const test::DecodedCommand* instancing = find(again, "VERTEX_INSTANCING");
  EXPECT_EQ(instancing, nullptr) << "nothing left to turn off";
  EXPECT_EQ(find(again, "VERTEX_SYSTEM_VALUES"), nullptr);
  EXPECT_EQ(instanced[1], 0u);
  EXPECT_EQ(anyInstanced, 0u);
  EXPECT_EQ(vertexIdElement, kBlitNoSystemValueElement);
  EXPECT_EQ(instanceIdElement, kBlitNoSystemValueElement);
  instanced[2] = 1;
  const std::vector<test::DecodedCommand> third = run();
  instancing = find(third, "VERTEX_INSTANCING");
  ASSERT_TRUE(instancing);
  EXPECT_EQ(instancing->dword(1) & 0x3Fu, 2u) << "element 2";
  EXPECT_EQ(instancing->dword(1) & (1u << 8), 0u) << "instancing off";
}

// With gate 0x9F.6 the render cache is flushed before every 17th pixel
// binding-table pointer the blits send, and the count starts again.
TEST_F(BlitEngineTest, TheSeventeenthTablePointerIsPrecededByARenderFlush) {
  gates.set(WaBit{0x9F, 6});
  const auto flushedBeforePointer = [](const std::vector<test::DecodedCommand>& commands) {
    for (size_t i = 1; i < commands.size(); ++i)
      if (std::string(commands[i].name()) == "BINDING_TABLE_POINTERS_PS")
        return std::string(commands[i - 1].name()) == "PIPE_CONTROL" && (commands[i - 1].dword(1) & (1u << 12)) != 0;
    return false;
  };
  std::vector<int> flushed;
  for (int blit = 1; blit <= 34; ++blit)
    if (flushedBeforePointer(run()))
      flushed.push_back(blit);
  EXPECT_EQ(flushed, (std::vector<int>{17, 33}));
}

// Id 89 writes its destination in format 0xD6 whatever the view's format;
// the other colour ids in the view's render format.
TEST_F(BlitEngineTest, TheDestinationIsBoundInTheFormatTheIdWrites) {
  struct Case {
    uint32_t shaderId;
    uint32_t placedFormat;
  } cases[] = {{89, 0xD6}, {kEngineCopyId, kEngineRenderable}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shaderId);
    call.shaderId = c.shaderId;
    const uint32_t* table = softwareTable(run());
    ASSERT_TRUE(table);
    BlitSurfaceDesc placed;
    std::memcpy(placed.dwords, surfaceHeap(table[48]), sizeof placed.dwords);
    EXPECT_EQ(placed.format(), c.placedFormat);
    EXPECT_EQ(dst.format(), kEngineRenderable) << "the caller's view is left as it was";
  }
}

// With gate 0x57.5 a depth-stencil optimisation a draw left on is turned
// off (register 0x7000 written with 0x200000) before the rectangle, and
// recorded as off; the next blit has nothing to turn off.
TEST_F(BlitEngineTest, TheDepthStencilOptimisationALastDrawLeftOnIsTurnedOff) {
  gates.set(WaBit{0x57, 5});
  gpu.hardware.shadow->depthStencilOptimisationOn = 1;
  const auto writesBeforeRectangle = [](const std::vector<test::DecodedCommand>& commands) {
    std::vector<uint32_t> writes;
    for (const test::DecodedCommand& c : commands) {
      if (std::string(c.name()) == "PRIMITIVE_TOPOLOGY")
        break;
      if (std::string(c.name()) == "LOAD_REGISTER_IMM" && c.dword(1) == 0x7000)
        writes.push_back(c.dword(2));
    }
    return writes;
  };
  EXPECT_EQ(writesBeforeRectangle(run()), std::vector<uint32_t>{0x200000u});
  EXPECT_EQ(gpu.hardware.shadow->depthStencilOptimisationOn, 0u);
  EXPECT_TRUE(writesBeforeRectangle(run()).empty());
}

// With gate 0x9F.5 the blit's disabled hull stage forgets the hull
// instancing the last draw started; without it the record stays.
TEST_F(BlitEngineTest, TheHullInstancingRecordIsForgottenWhereTheGateAsks) {
  for (bool gated : {false, true}) {
    SCOPED_TRACE(gated);
    gates = WaTable{};
    if (gated)
      gates.set(WaBit{0x9F, 5});
    gpu.hardware.stageCommands.hullLastInstance = 1;
    gpu.hardware.stageCommands.hullLastEnable = 1;
    run();
    EXPECT_EQ(gpu.hardware.stageCommands.hullLastInstance, gated ? 0u : 1u);
    EXPECT_EQ(gpu.hardware.stageCommands.hullLastEnable, gated ? 0u : 1u);
  }
}

} // namespace
} // namespace qa
