// The routines every rectangle operation builds its pipeline from, on a
// hardware half attached to the simulated device: the stage disables, the
// set-up and its settings, the viewport over the written surface, the two
// blend routines and the pixel-blend fields taken from the blend record,
// the depth-stencil state, the pixel kernels (choice, upload once, the aux
// passes of kernel 2, a failed upload that writes nothing), the vertex
// layouts and vertices, and the render-target bindings.
#include "hw/rectops/ColorAuxRect.h"
#include "hw/rectops/DepthStencilClear.h"
#include "hw/rectops/RectPipeline.h"
#include "hw/rectops/RectPixelKernel.h"

#include "core/context/Settings.h"
#include "device/CommandBuffer.h"
#include "device/KernelBuffer.h"
#include "hw/CommandTemplates.h"
#include "hw/GpuContextState.h"
#include "hw/GpuResource.h"
#include "hw/IndirectStateManager.h"
#include "hw/KernelPort.h"
#include "hw/ShadowStateBlock.h"
#include "hw/SurfaceInputs.h"
#include "hw/SurfaceRecords.h"
#include "hw/Workarounds.h"
#include "memory/ResourceInfo.h"
#include "tests/hw/StageCommandsOnKernel.h"
#include "tests/support/BatchDecoder.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace qa {
namespace {

using test::DecodedBatch;
using test::DecodedCommand;

// Keeps the batch's order and its duplicates, so comparing the result with a literal list checks
// the exact sequence of commands and also that nothing extra was written.
std::vector<std::string> rectCommandNames(const DecodedBatch& b) {
  std::vector<std::string> names;
  for (const DecodedCommand& c : b.Commands)
    names.push_back(c.name());
  return names;
}

// The pointer refers into b.Commands, so the batch has to outlive it. Null means that no command
// of that name was written, which some tests use to check that a PIPE_CONTROL is absent.
const DecodedCommand* rectFirstNamed(const DecodedBatch& b, const std::string& name) {
  for (const DecodedCommand& c : b.Commands)
    if (c.name() == name)
      return &c;
  return nullptr;
}

// Collects pointers into b.Commands in batch order, under the same lifetime rule as
// rectFirstNamed.
std::vector<const DecodedCommand*> rectAllNamed(const DecodedBatch& b, const std::string& name) {
  std::vector<const DecodedCommand*> out;
  for (const DecodedCommand& c : b.Commands)
    if (c.name() == name)
      out.push_back(&c);
  return out;
}

// Extracts bits hi down to lo, both inclusive, shifted down to bit 0: rectBits(v, 7, 5) shifts by
// 5 and masks with 7. The field must be narrower than 32 bits, because the mask is built by
// shifting 1u by the field's width.
uint32_t rectBits(uint32_t v, uint32_t hi, uint32_t lo) { return (v >> lo) & ((1u << (hi - lo + 1)) - 1); }

// Reinterprets the bits instead of converting the number, so 0x3F800000 gives 1.0f. memcpy does
// this without breaking the aliasing rules.
float rectFloat(uint32_t v) {
  float f;
  std::memcpy(&f, &v, 4);
  return f;
}

/// A template dword changed for one test and put back after it.
class TemplateDwordOverride {
public:
  // Writes through the shared template itself, so a routine that copies the template while this
  // object lives sees the value. The whole dword is replaced: bits not named in value become 0 for
  // the duration.
  TemplateDwordOverride(TemplateId id, uint32_t dword, uint32_t value)
      : at(const_cast<uint32_t*>(commandTemplate(id)) + dword), saved(*at) {
    *at = value;
  }
  // Runs on any exit from the scope, including the early return of a failed ASSERT, so the next
  // test finds the template as it was.
  ~TemplateDwordOverride() { *at = saved; }

private:
  // Must stay declared before saved: members are initialised in declaration order, and saved is
  // read through this pointer.
  uint32_t* at;
  uint32_t saved;
};

// Shared ground for the rectangle tests. A test sets gates, settings or template dwords, runs one
// emit or bind routine inside appended(), then checks the decoded commands, the heap records they
// point at and the relocation count.
class RectToolkitOnKernel : public test::StageCommandsOnKernel {
protected:
  // Clears the cull settings after each test, even one that an ASSERT ended early, so a case that
  // turned one on cannot change the commands a later test expects.
  void TearDown() override {
    SettingsValues& s = settings();
    s.OGL_cullAtCC = s.OGL_cullAtSF = s.OGL_cullAtCL = s.OGL_cullCLnoVS = 0;
    test::StageCommandsOnKernel::TearDown();
  }

  // Names a gate the way the comments here do: setGate(0x9F, 5) is gate 0x9F.5. Both numbers are
  // narrowed to a byte. Passing on = false matters in table loops, where the previous row may have
  // left the gate on.
  void setGate(uint32_t byte, uint32_t bit, bool on = true) { Info.Wa.set(WaBit{uint8_t(byte), uint8_t(bit)}, on); }

  // Reads a record at a byte offset from the start of the heap's mapping. It returns a copy, so
  // the offset needs no particular alignment for T, but T must be trivially copyable.
  template <typename T> T heapRecord(const IndirectStateBuffer& heap, uint32_t offset) {
    T out;
    std::memcpy(&out, heap.mapping + offset, sizeof out);
    return out;
  }

  // A running total, so tests take it before a call and compare the difference, never the absolute
  // value.
  uint32_t relocations() { return gpu.commandBuffer->commandBuffer().relocationCount; }
};

// The hull, tessellator and domain stages, with gather commands only when
// the context uses gather constants; gate 0x9F.5 forgets the hull
// command's instancing first.
TEST_F(RectToolkitOnKernel, StageDisablesWriteTheTessellationStagesAndTheFilter) {
  // The expected names are the complete list for the row, so a gather command that appears without
  // gather constants fails just as a missing one does.
  struct Case {
    const char* name;
    bool gather;
    bool gate;
    std::vector<std::string> names;
  };
  const Case cases[] = {
      {"plain", false, false,
       {"HULL_STAGE", "TOPOLOGY_FILTER", "PUSH_CONSTANTS_HS", "TESSELLATOR", "DOMAIN_STAGE", "PUSH_CONSTANTS_DS"}},
      {"gather constants", true, false,
       {"HULL_STAGE", "TOPOLOGY_FILTER", "GATHER_CONSTANTS_HS", "PUSH_CONSTANTS_HS", "TESSELLATOR", "DOMAIN_STAGE",
        "GATHER_CONSTANTS_DS", "PUSH_CONSTANTS_DS"}},
      {"gate 0x9F.5", false, true,
       {"HULL_STAGE", "TOPOLOGY_FILTER", "PUSH_CONSTANTS_HS", "TESSELLATOR", "DOMAIN_STAGE", "PUSH_CONSTANTS_DS"}},
  };
  // The flag is overwritten by each row below, so the fixture's own value is kept here and put
  // back after the loop.
  const bool streamer = gpu.indirectState.resourceStreamer;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    gpu.indirectState.resourceStreamer = c.gather;
    // Set in both directions, so that a row does not inherit the gate from the row before it.
    setGate(0x9F, 5, c.gate);
    // Both remembered values start each row at 1. A 0 after the call can then only come from the
    // routine, and with the gate off they have to stay at 1.
    hw().stageCommands.hullLastInstance = 1;
    hw().stageCommands.hullLastEnable = 1;
    const DecodedBatch b = appended([&] { emitRectStageDisables(gpu); });
    EXPECT_EQ(rectCommandNames(b), c.names);
    const DecodedCommand* filter = rectFirstNamed(b, "TOPOLOGY_FILTER");
    ASSERT_NE(filter, nullptr);
    // The filter value sits in the low bits of the command's first dword, beside the header, so
    // this looks at dword 0 and not dword 1.
    EXPECT_EQ(rectBits(filter->dword(0), 5, 0), 0u) << "filter value 0";
    EXPECT_EQ(hw().stageCommands.hullLastInstance, c.gate ? 0 : 1);
    EXPECT_EQ(hw().stageCommands.hullLastEnable, c.gate ? 0 : 1);
  }
  gpu.indirectState.resourceStreamer = streamer;
}

// The attribute set-up by attribute count and gate 0x2C.2; clip, strips
// and raster fields.
TEST_F(RectToolkitOnKernel, SetUpPassesTheAttributesTheOperationNeeds) {
  // count and offset are the values expected in bits 27-22 and 10-5 of the set-up command's dword
  // 1. The gate matters only for one attribute: off gives count 0 at offset 1, on gives count 1 at
  // offset 0. With two attributes both rows expect 2 at 1.
  struct Case {
    const char* name;
    bool twoAttributes;
    bool gate;
    uint32_t count, offset;
  };
  const Case cases[] = {
      {"two attributes", true, false, 2, 1},
      {"two attributes, gate on", true, true, 2, 1},
      {"one attribute, gate off", false, false, 0, 1},
      {"one attribute, gate on", false, true, 1, 0},
  };
  // Bit 1 is set in both templates on purpose. The checks below that it is 0 in SETUP and RASTER
  // then prove that the routine clears it, not that the template happened to lack it.
  const TemplateDwordOverride strips(TemplateId::PrimitiveSetupCommand, 1, 0x2);
  const TemplateDwordOverride raster(TemplateId::RasterCommand, 1, 0x2);
  // With this gate on the set-up also writes a LOAD_REGISTER_IMM, as the next test shows, which
  // would break the exact five-command list expected here.
  setGate(0x2D, 3, false);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    setGate(0x2C, 2, c.gate);
    const DecodedBatch b = appended([&] { emitRectSetupCommands(gpu, c.twoAttributes); });
    EXPECT_EQ(rectCommandNames(b),
              (std::vector<std::string>{"CLIP", "SETUP", "RASTER", "ATTRIBUTE_SETUP", "ATTRIBUTE_ROUTING"}));
    const DecodedCommand* setup = rectFirstNamed(b, "ATTRIBUTE_SETUP");
    ASSERT_NE(setup, nullptr);
    // Both bits are expected in all four rows, whatever the attribute count and the gate.
    EXPECT_EQ(rectBits(setup->dword(1), 29, 28), 3u);
    EXPECT_EQ(rectBits(setup->dword(1), 27, 22), c.count);
    EXPECT_EQ(rectBits(setup->dword(1), 15, 11), 1u) << "read length";
    EXPECT_EQ(rectBits(setup->dword(1), 10, 5), c.offset);
    EXPECT_EQ(setup->dword(3), 3u);
    EXPECT_EQ(setup->dword(4) & 0xFu, 0xFu);
    EXPECT_EQ(rectFirstNamed(b, "CLIP")->dword(2) & (1u << 9), 1u << 9);
    EXPECT_EQ(rectFirstNamed(b, "SETUP")->dword(1) & 2u, 0u) << "viewport transform off";
    EXPECT_EQ(rectFirstNamed(b, "RASTER")->dword(1) & 2u, 0u) << "scissor off";
  }
}

// The three cull settings and the raster register mirror of gate 0x2D.3.
TEST_F(RectToolkitOnKernel, SetUpCullSettingsAndTheRasterMirror) {
  // Gives the clip dword a known start: 1 in bits 15-13 and 0 everywhere else, bit 31 included.
  // Rows that expect clipMode 1 and clipEarly 0 therefore see the template's values kept, while 3
  // and 1 have to come from a setting.
  const TemplateDwordOverride clipTemplate(TemplateId::ClipCommand, 2, 0x1u << 13);
  // mirrorBit is an input, placed in bit 2 of the raster template. The last four members are
  // expected results. Either of OGL_cullAtCL and OGL_cullCLnoVS alone moves the clip mode from 1
  // to 3 and sets bit 31.
  struct Case {
    const char* name;
    bool cullAtSF, cullAtCL, cullCLnoVS, mirrorBit;
    uint32_t cullMode, clipMode, clipEarly, mirror;
  };
  const Case cases[] = {
      {"none", false, false, false, false, 2, 1, 0, 0x04000000},
      {"OGL_cullAtSF", true, false, false, true, 0, 1, 0, 0x04000400},
      {"OGL_cullAtCL", false, true, false, false, 2, 3, 1, 0x04000000},
      {"OGL_cullCLnoVS", false, false, true, true, 2, 3, 1, 0x04000400},
  };
  // Stays on for all rows, since the register load checked below is written under this gate.
  setGate(0x2D, 3);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The raster template starts with cull mode 2 in bits 17-16, so the 0 expected with
    // OGL_cullAtSF shows an actual change. The object is destroyed at the end of each iteration,
    // which restores the dword before the next row overrides it again.
    const TemplateDwordOverride rasterTemplate(TemplateId::RasterCommand, 1, 2u << 16 | (c.mirrorBit ? 4u : 0u));
    settings().OGL_cullAtSF = c.cullAtSF;
    settings().OGL_cullAtCL = c.cullAtCL;
    settings().OGL_cullCLnoVS = c.cullCLnoVS;
    const DecodedBatch b = appended([&] { emitRectSetupCommands(gpu, false); });
    EXPECT_EQ(rectBits(rectFirstNamed(b, "RASTER")->dword(1), 17, 16), c.cullMode);
    EXPECT_EQ(rectBits(rectFirstNamed(b, "CLIP")->dword(2), 15, 13), c.clipMode);
    EXPECT_EQ(rectBits(rectFirstNamed(b, "CLIP")->dword(2), 31, 31), c.clipEarly);
    const DecodedCommand* load = rectFirstNamed(b, "LOAD_REGISTER_IMM");
    ASSERT_NE(load, nullptr);
    EXPECT_EQ(load->dword(1), 0xE100u);
    // Bit 26 is set in every row, while bit 10 follows bit 2 of the raster dword: 0x04000000 when
    // that bit is clear and 0x04000400 when it is set.
    EXPECT_EQ(load->dword(2), c.mirror);
  }
}

// The clip viewport's maxima are the written surface's, returned and in
// the record; the depth range is 0 to 1.
TEST_F(RectToolkitOnKernel, TheViewportCoversTheWrittenSurface) {
  // Each maximum is the size minus one, because it names the last pixel: 300 by 200 gives 299 and
  // 199.
  struct Case {
    uint32_t width, height;
    float xMax, yMax;
  };
  // The last two rows cover the smallest size in one direction. A height or width of 1 has to give
  // a maximum of 0.
  const Case cases[] = {{300, 200, 299.0f, 199.0f}, {4096, 1, 4095.0f, 0.0f}, {1, 8192, 0.0f, 8191.0f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.width);
    RectViewportMax max{};
    // appended() hands back the decoded batch, so the routine's own result leaves the lambda
    // through the captured max.
    const DecodedBatch b = appended([&] { max = emitRectViewport(gpu, c.width, c.height); });
    EXPECT_EQ(max.x, c.xMax);
    EXPECT_EQ(max.y, c.yMax);
    const DecodedCommand* clip = rectFirstNamed(b, "CLIP_VIEWPORT_POINTERS");
    const DecodedCommand* range = rectFirstNamed(b, "DEPTH_RANGE_VIEWPORT_POINTERS");
    ASSERT_NE(clip, nullptr);
    ASSERT_NE(range, nullptr);
    const IndirectStateBuffer& heap = gpu.indirectState.dynamicState;
    // The pointer dword carries the heap offset from bit 6 up; the low six bits are dropped before
    // it is used as an offset.
    const uint32_t clipAt = clip->dword(1) & ~0x3Fu;
    EXPECT_EQ(clipAt % 64, 0u);
    // Sixteen dwords are 64 bytes. Elements 13 and 15 hold the x and y maxima that vary with the
    // surface; 2 and 8 are checked as samples of the values that stay the same for every size.
    const auto record = heapRecord<std::array<uint32_t, 16>>(heap, clipAt);
    EXPECT_EQ(rectFloat(record[13]), c.xMax);
    EXPECT_EQ(rectFloat(record[15]), c.yMax);
    EXPECT_EQ(rectFloat(record[2]), 0.5f);
    EXPECT_EQ(rectFloat(record[8]), -1.0f);
    // This pointer is masked at 32 bytes and not at 64 as above, and the record is just two
    // floats, minimum then maximum.
    const auto depth = heapRecord<std::array<uint32_t, 2>>(heap, range->dword(1) & ~0x1Fu);
    EXPECT_EQ(rectFloat(depth[0]), 0.0f);
    EXPECT_EQ(rectFloat(depth[1]), 1.0f);
  }
}

// Both blend routines as one table: the write-disable bits of render
// target 0 (bit 0 blue, 1 green, 2 red, 3 alpha), the report and
// pixel-blend bit 30.
TEST_F(RectToolkitOnKernel, BlendStateDisablesTheMaskedChannels) {
  // byDrawBuffer picks which of the two routines runs. mask is used only by the mask routine,
  // index and multiple only by the draw-buffer routine. disabled and masked are the expected
  // results.
  struct Case {
    const char* name;
    bool cullAtCC, writeAll, byDrawBuffer, multiple;
    uint32_t mask, index;
    uint32_t disabled;
    bool masked;
  };
  // Entries 1 and 3 differ from entry 0, so a row shows which entry was read: 0xF from entry 0,
  // 0x2 from entry 1 and 0x0 from entry 3.
  RectDrawBufferMasks masks{{0xF, 0x2, 0x1, 0x0, 0xF, 0xF, 0xF, 0xF}, false};
  // The caller's mask has red in bit 0 and blue in bit 2, while the disable bits have them the
  // other way round. So mask 0x1 (red) disables all but bit 2, giving 0xB, whereas green keeps its
  // place: 0x2 gives 0xD. OGL_cullAtCC disables all four channels even under writeAll, and
  // otherwise writeAll overrides the mask.
  const Case cases[] = {
      {"OGL_cullAtCC, all written", true, false, false, false, 0xF, 0, 0xF, true},
      {"OGL_cullAtCC, writeAll", true, true, false, false, 0x0, 0, 0xF, true},
      {"OGL_cullAtCC, by draw buffer", true, false, true, false, 0, 0, 0xF, true},
      {"writeAll ignores the mask", false, true, false, false, 0x5, 0, 0x0, false},
      {"mask 0xF", false, false, false, false, 0xF, 0, 0x0, false},
      {"mask 0", false, false, false, false, 0x0, 0, 0xF, true},
      {"green only", false, false, false, false, 0x2, 0, 0xD, true},
      {"red only", false, false, false, false, 0x1, 0, 0xB, true},
      {"alpha masked", false, false, false, false, 0x7, 0, 0x8, true},
      {"one draw buffer: draw buffer 0's mask", false, false, true, false, 0, 1, 0x0, false},
      {"several: draw buffer 1's own", false, false, true, true, 0, 1, 0xD, true},
      {"several: draw buffer 3 writes nothing", false, false, true, true, 0, 3, 0xF, true},
      {"several, writeAll", false, true, true, true, 0, 3, 0x0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    settings().OGL_cullAtCC = c.cullAtCC;
    masks.multipleDrawBuffers = c.multiple;
    // Starts as the opposite of the expected answer, so the check fails if the routine leaves its
    // output parameter untouched.
    bool masked = !c.masked;
    const DecodedBatch b = appended([&] {
      // Index 1 is used with multiple both off and on. Off, the routine falls back to entry 0
      // (0xF, nothing disabled); on, it takes entry 1 (0x2, which disables 0xD).
      if (c.byDrawBuffer)
        emitRectBlendStateForDrawBuffer(gpu, masks, c.index, c.writeAll, masked);
      else
        emitRectBlendStateForMask(gpu, c.mask, c.writeAll, masked);
    });
    EXPECT_EQ(rectCommandNames(b), (std::vector<std::string>{"BLEND_STATE_POINTERS", "PIXEL_BLEND"}));
    EXPECT_EQ(masked, c.masked);
    // Only the bits below 64 are masked away, so the check for a multiple of 128 still tests bit 6
    // of the pointer.
    const uint32_t at = rectFirstNamed(b, "BLEND_STATE_POINTERS")->dword(1) & ~0x3Fu;
    EXPECT_EQ(at % 128, 0u);
    const auto record = heapRecord<std::array<uint32_t, 17>>(gpu.indirectState.dynamicState, at);
    // Compared against the live template instead of literals, so the checks below state what the
    // routine may change and leave the rest to the template.
    const uint32_t* blendTemplate = commandTemplate(TemplateId::BlendState);
    EXPECT_EQ(record[1] & 0xFu, c.disabled);
    // Outside the four disable bits the dword has to equal the template, so a routine that rebuilt
    // it from zero would fail here.
    EXPECT_EQ(record[1] & ~0xFu, blendTemplate[1] & ~0xFu);
    // The dwords after render target 0's first one must be untouched: the masks apply to target 0
    // alone, also when the mask came from another draw buffer's entry.
    for (uint32_t d = 2; d < 17; ++d)
      EXPECT_EQ(record[d], blendTemplate[d]) << "dword " << d;
    // A partial mask such as 0xD still counts as writing the target; the bit drops to 0 only when
    // all four channels are disabled.
    EXPECT_EQ(rectBits(rectFirstNamed(b, "PIXEL_BLEND")->dword(1), 30, 30), c.disabled == 0xF ? 0u : 1u);
  }
}

// Each pixel-blend field comes from its source bits of the blend record.
TEST_F(RectToolkitOnKernel, EachPixelBlendFieldComesFromItsSourceBits) {
  // sourceLow and width locate the field in the blend record, low its place in the pixel-blend
  // dword. fromHeader tells which of the two source dwords holds it.
  struct Field {
    const char* name;
    bool fromHeader;
    uint32_t sourceLow, width, low;
  };
  const Field fields[] = {
      {"alpha to coverage", true, 31, 1, 31},   {"blend enable", false, 31, 1, 29},
      {"source alpha factor", false, 13, 5, 24}, {"destination alpha factor", false, 8, 5, 19},
      {"source colour factor", false, 26, 5, 14}, {"destination colour factor", false, 21, 5, 9},
      {"alpha test", true, 27, 1, 8},           {"independent alpha blend", true, 30, 1, 7},
  };
  const uint32_t templateDword = commandTemplate(TemplateId::PixelBlendCommand)[1];
  for (const Field& f : fields) {
    // Tries the lowest bit, all ones and a 10101 pattern cut to the width. For a five-bit field
    // that is 1, 31 and 21; for a one-bit field all three are 1. The mix shows a field that is
    // shifted, too narrow or too wide.
    for (uint32_t value : {1u, (1u << f.width) - 1, 0x15u & ((1u << f.width) - 1)}) {
      SCOPED_TRACE(std::string(f.name) + " " + std::to_string(value));
      // Traced for the source alpha factor with value 21: it enters as 21 << 13 in the second
      // argument and has to come out as 21 << 24.
      const uint32_t source = value << f.sourceLow;
      const uint32_t dword = rectPixelBlendDword(f.fromHeader ? source : 0, f.fromHeader ? 0 : source);
      const uint32_t mask = ((1u << f.width) - 1) << f.low;
      EXPECT_EQ((dword & mask) >> f.low, value);
      // Every other field is 0 (its source is 0); bit 30 says a target is
      // written (no write-disable bit is set).
      EXPECT_EQ(dword & ~mask & ~(1u << 30) & 0xFFFFFF80u, 0u);
      // The low seven bits have no source in the blend record and have to be the template's own.
      EXPECT_EQ(dword & 0x7Fu, templateDword & 0x7Fu);
      EXPECT_EQ(rectBits(dword, 30, 30), 1u);
    }
  }
  // The second argument's low four bits are the write-disable bits. 0xF clears bit 30, while 0x7
  // leaves one channel written and keeps it set.
  EXPECT_EQ(rectBits(rectPixelBlendDword(0, 0xF), 30, 30), 0u) << "all four disabled";
  EXPECT_EQ(rectBits(rectPixelBlendDword(0, 0x7), 30, 30), 1u);
}

// The depth-stencil state: records, pointers, the command's fields and
// its order.
TEST_F(RectToolkitOnKernel, DepthStencilStateSetsTheTestsAndTheStencilReplace) {
  // function is the raw value expected in bits 7-5 of the command, not an API comparison constant,
  // so the rows compare it unchanged.
  struct Case {
    const char* name;
    bool depthTest, depthWrite;
    uint32_t function;
    bool stencil;
    uint8_t mask, reference;
  };
  // The stencil row uses a mask and a reference that differ (0x3C and 0x35), so a field filled
  // from the wrong argument shows up. The last row turns everything on at once, with the largest
  // three-bit function value.
  const Case cases[] = {
      {"depth write, always", false, true, 0, false, 0xFF, 0},
      {"depth test less", true, false, 2, false, 0xFF, 0},
      {"stencil", false, false, 0, true, 0x3C, 0x35},
      {"both", true, true, 7, true, 0xFF, 0x80},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const DecodedBatch b = appended([&] {
      emitRectDepthStencilState(gpu, c.depthTest, c.depthWrite, c.function, c.stencil, c.mask, c.reference);
    });
    // This routine writes its own blend pointer and PIXEL_BLEND, so it covers the blend state for
    // a depth or stencil operation without a call to either blend routine tested above.
    EXPECT_EQ(rectCommandNames(b), (std::vector<std::string>{"COLOR_CALC_STATE_POINTERS", "BLEND_STATE_POINTERS",
                                                         "DEPTH_STENCIL", "SAMPLE_MASK", "PIXEL_BLEND"}));
    EXPECT_EQ((rectFirstNamed(b, "BLEND_STATE_POINTERS")->dword(1) & ~0x3Fu) % 128, 0u);
    const DecodedCommand& ds = *rectFirstNamed(b, "DEPTH_STENCIL");
    EXPECT_EQ(rectBits(ds.dword(1), 0, 0), c.depthWrite ? 1u : 0u);
    EXPECT_EQ(rectBits(ds.dword(1), 1, 1), c.depthTest ? 1u : 0u);
    EXPECT_EQ(rectBits(ds.dword(1), 7, 5), c.function);
    EXPECT_EQ(rectBits(ds.dword(1), 2, 2), c.stencil ? 1u : 0u);
    EXPECT_EQ(rectBits(ds.dword(1), 3, 3), c.stencil ? 1u : 0u);
    // The stencil fields are checked only where stencil is on; without it the test makes no
    // promise about them. The single mask argument has to land in both byte fields of dword 2.
    if (c.stencil) {
      EXPECT_EQ(rectBits(ds.dword(1), 25, 23), 2u) << "replace on pass";
      EXPECT_EQ(rectBits(ds.dword(2), 31, 24), c.mask);
      EXPECT_EQ(rectBits(ds.dword(2), 23, 16), c.mask);
      EXPECT_EQ(rectBits(ds.dword(3), 15, 8), c.reference);
    }
    EXPECT_EQ(rectBits(rectFirstNamed(b, "PIXEL_BLEND")->dword(1), 30, 30), 1u) << "the entry template writes its target";
  }
}

// The kernel a clear takes, and the bytes of each kernel.
TEST_F(RectToolkitOnKernel, TheClearKernelFollowsTheMaskTheTilingAndTheGate) {
  // Kernel 1 is expected as soon as one of three conditions holds: a masked clear, tiling 3 or the
  // gate.
  struct Case {
    bool masked;
    uint32_t tiling;
    bool gate;
    uint32_t kernel;
  };
  // Rows three to five turn on one condition each, so none of them can hide behind another; the
  // last row has all three together. Tiling 0 and 1 alone leave kernel 0.
  const Case cases[] = {{false, 0, false, 0}, {false, 1, false, 0}, {true, 1, false, 1},
                        {false, 3, false, 1}, {false, 0, true, 1},  {true, 3, true, 1}};
  for (const Case& c : cases) {
    setGate(0x9C, 5, c.gate);
    EXPECT_EQ(rectClearKernel(gpu, c.masked, c.tiling), c.kernel)
        << c.masked << " " << c.tiling << " " << c.gate;
  }
  // The short gate changes only kernel 0, from 96 to 64 bytes with a different start. Kernel 1
  // keeps its 144 bytes either way. head holds just the first eight bytes, enough to tell the
  // three codes apart.
  struct Code {
    uint32_t kernel;
    bool shortGate;
    uint32_t size;
    uint8_t head[8];
  };
  const Code codes[] = {{0, false, 96, {0x01, 0x00, 0x40, 0x00, 0x0C, 0x02, 0xC0, 0x2F}},
                        {0, true, 64, {0x01, 0x02, 0x40, 0x00, 0x21, 0x00, 0xC0, 0x2F}},
                        {1, false, 144, {0x01, 0x00, 0x80, 0x00, 0x08, 0x02, 0xC0, 0x2F}},
                        {1, true, 144, {0x01, 0x00, 0x80, 0x00, 0x08, 0x02, 0xC0, 0x2F}}};
  for (const Code& c : codes) {
    setGate(0x54, 0, c.shortGate);
    const RectKernelCode code = rectPixelKernelCode(gpu, c.kernel);
    // An ASSERT, so that the comparison of the first bytes runs only on code of the expected
    // length.
    ASSERT_EQ(code.size, c.size) << c.kernel << " " << c.shortGate;
    EXPECT_EQ(std::memcmp(code.bytes, c.head, sizeof c.head), 0);
  }
}

// Two clear rectangles in one batch upload kernel 0 once; each pixel
// stage points at it.
TEST_F(RectToolkitOnKernel, TwoClearRectanglesUploadKernelZeroOnce) {
  // Taken before the first bind, so objects the fixture already made do not count.
  const unsigned before = kernel().liveObjectCount();
  const uint32_t relocationsBefore = relocations();
  DecodedBatch first, second;
  bool ok = false;
  first = appended([&] { ok = bindRectPixelKernel(gpu, kRectKernelClear, 0); });
  ASSERT_TRUE(ok);
  // The first bind fills the slot. Keeping the pointer lets the second bind show that the same
  // resource is reused and not replaced.
  GpuResource* slot = gpu.indirectState.internalKernels[0];
  ASSERT_NE(slot, nullptr);
  second = appended([&] { ok = bindRectPixelKernel(gpu, kRectKernelClear, 0); });
  ASSERT_TRUE(ok);
  // One new object after two binds: the second found the kernel in its slot and allocated nothing.
  EXPECT_EQ(kernel().liveObjectCount(), before + 1);
  EXPECT_EQ(gpu.indirectState.internalKernels[0], slot);
  EXPECT_EQ(relocations(), relocationsBefore + 2) << "each pixel-shader command relocates the kernel";
  for (const DecodedBatch* b : {&first, &second}) {
    const DecodedCommand* extra = rectFirstNamed(*b, "PIXEL_SHADER_EXTRA");
    ASSERT_NE(extra, nullptr);
    // Set for a kernel that runs code. The test of kernel 2 below expects the same bit to be 0.
    EXPECT_EQ(rectBits(extra->dword(1), 8, 8), 1u);
    const DecodedCommand* ps = rectFirstNamed(*b, "PIXEL_SHADER");
    ASSERT_NE(ps, nullptr);
    EXPECT_EQ(rectBits(ps->dword(3), 31, 31), 1u);
    EXPECT_EQ(rectBits(ps->dword(6), 1, 1), 1u);
    EXPECT_EQ(rectBits(ps->dword(7), 22, 16), 2u);
    EXPECT_EQ(rectBits(rectFirstNamed(*b, "PIXEL_DISPATCH_SETUP")->dword(1), 1, 0), 1u);
  }
}

// Kernel 2 runs no code: the aux pass selects the fast-clear and resolve
// fields, and nothing is relocated.
TEST_F(RectToolkitOnKernel, KernelTwoDrivesTheAuxPasses) {
  // Read at run time, because the last row's expectation is whatever the template holds in these
  // two fields.
  const uint32_t templateDword6 = commandTemplate(TemplateId::PixelShaderCommand)[6];
  struct Case {
    uint32_t pass;
    uint32_t fastClear, resolve;
  };
  // Pass 0 sets the fast-clear bit, pass 1 gives resolve 1 and pass 2 gives resolve 3. Pass 7
  // stands for a number outside these three: both fields keep the template's values.
  const Case cases[] = {{0, 1, 0}, {1, 0, 1}, {2, 0, 3}, {7, rectBits(templateDword6, 8, 8), rectBits(templateDword6, 7, 6)}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pass);
    const uint32_t relocationsBefore = relocations();
    bool ok = false;
    const DecodedBatch b = appended([&] { ok = bindRectPixelKernel(gpu, kRectKernelNone, c.pass); });
    EXPECT_TRUE(ok);
    // A bind with no code has no kernel address to patch, so the count stays the same; with a real
    // kernel it grows by one.
    EXPECT_EQ(relocations(), relocationsBefore);
    const DecodedCommand* ps = rectFirstNamed(b, "PIXEL_SHADER");
    ASSERT_NE(ps, nullptr);
    EXPECT_EQ(rectBits(ps->dword(6), 8, 8), c.fastClear);
    EXPECT_EQ(rectBits(ps->dword(6), 7, 6), c.resolve);
    EXPECT_EQ(rectBits(rectFirstNamed(b, "PIXEL_SHADER_EXTRA")->dword(1), 8, 8), 0u);
  }
  EXPECT_EQ(gpu.indirectState.internalKernels[2], nullptr) << "kernel 2 has no buffer";
}

// The thread limit by gate, with the scoreboard stall only when it
// changes.
TEST_F(RectToolkitOnKernel, ThePixelThreadLimitStallsWhenItChanges) {
  // threads is the limit expected in the pixel-shader command; stall says whether that limit
  // differs from the one left by the previous row.
  struct Case {
    bool seven, oneFewer;
    uint32_t threads;
    bool stall;
  };
  // Primes the remembered limit with the value the first row asks for, so that this row needs no
  // stall.
  hw().shadow->pixelShaderThreadLimit = 63;
  // The row order is part of the test, as each one starts from the limit the last one left: 63, 7,
  // 7, 62, 63. In the third row both gates are on and 7 wins over one fewer; the limit is
  // unchanged, so no stall is due.
  const Case cases[] = {{false, false, 63, false}, {true, false, 7, true},  {true, true, 7, false},
                        {false, true, 62, true},   {false, false, 63, true}};
  for (const Case& c : cases) {
    setGate(0x1B, 7, c.seven);
    setGate(0x31, 4, c.oneFewer);
    const DecodedBatch b = appended([&] { bindRectPixelKernel(gpu, kRectKernelNone, 0); });
    EXPECT_EQ(rectBits(rectFirstNamed(b, "PIXEL_SHADER")->dword(6), 31, 23), c.threads);
    // Null is the expected answer for rows without a change, so it is compared with c.stall and
    // not asserted.
    const DecodedCommand* stall = rectFirstNamed(b, "PIPE_CONTROL");
    EXPECT_EQ(stall != nullptr, c.stall) << c.threads;
    if (stall) {
      EXPECT_EQ(stall->dword(1) & 2u, 2u);
    }
  }
}

// A kernel that cannot be uploaded writes nothing and leaves its slot
// empty, so the next operation tries again.
TEST_F(RectToolkitOnKernel, AFailedKernelUploadWritesNothing) {
  // The casts give both list elements the same type, which the braced range needs to deduce its
  // element type.
  for (uint32_t kernelId : {uint32_t(kRectKernelClear), uint32_t(kRectKernelMaskedClear)}) {
    SCOPED_TRACE(kernelId);
    // Taken before the fault is switched on, to show later that the failed bind left no
    // half-written commands in the batch.
    const uint32_t length = batch().len;
    const uint32_t relocationsBefore = relocations();
    kernel().failAllocations();
    // Asked for directly first, then through the bind, so both paths are seen to report the
    // failure to their caller.
    EXPECT_EQ(rectPixelKernelBuffer(gpu, kernelId), nullptr);
    EXPECT_FALSE(bindRectPixelKernel(gpu, kernelId, 0));
    // The faults end here, so the retry below can allocate and succeed.
    kernel().clearFaults();
    EXPECT_EQ(batch().len, length);
    EXPECT_EQ(relocations(), relocationsBefore);
    // Either form of an empty slot is accepted: no resource at all, or a resource without a kernel
    // buffer.
    EXPECT_TRUE(!gpu.indirectState.internalKernels[kernelId] ||
                !gpu.indirectState.internalKernels[kernelId]->kernelBuffer);
    // The same call now succeeds and the batch grows, so the failure was not remembered.
    EXPECT_TRUE(bindRectPixelKernel(gpu, kernelId, 0));
    EXPECT_GT(batch().len, length);
  }
}

// The four-element layout turns off the instancing of elements 0-3, the
// three-element one only of 0-2.
TEST_F(RectToolkitOnKernel, EachLayoutResetsTheInstancingOfTheElementsItReads) {
  // reset lists the elements for which an instancing command is expected, in batch order.
  struct Case {
    const char* name;
    bool four;
    uint32_t header;
    std::vector<uint32_t> reset;
    uint8_t element3After;
  };
  // The header's low bits count the dwords after the first two. Four elements of two dwords plus
  // the header are 9, giving 7; three elements make 7 dwords, giving 5. Element 1 is missing from
  // both reset lists because its flag starts at 0.
  const Case cases[] = {{"four elements", true, 0x78090007, {0, 2, 3}, 0},
                        {"three elements", false, 0x78090005, {0, 2}, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Element 1 starts without instancing, to show that a command is written only for an element
    // whose flag is set.
    uint8_t instanced[4] = {1, 0, 1, 1};
    uint8_t any = 1;
    uint32_t vertexId = kBlitNoSystemValueElement, instanceId = kBlitNoSystemValueElement;
    RectPipelineLinks links{};
    // The links hold pointers to these locals, so the routine's updates land in the variables
    // checked below. The locals have to live until the call is done.
    links.vertexFetch = BlitVertexFetchRecord{{&instanced[0], &instanced[1], &instanced[2]}, &vertexId, &instanceId, &any};
    links.element3Instanced = &instanced[3];
    const DecodedBatch b = appended([&] {
      if (c.four)
        emitRectVertexElements(gpu, links, true);
      else
        emitRectVertexElements3(gpu, links);
    });
    const DecodedCommand* elements = rectFirstNamed(b, "VERTEX_ELEMENTS");
    ASSERT_NE(elements, nullptr);
    EXPECT_EQ(elements->dword(0), c.header);
    const uint32_t count = c.four ? 4 : 3;
    for (uint32_t e = 0; e < count; ++e) {
      SCOPED_TRACE(e);
      // Each element takes two dwords after the header, so element e starts at dword 1 + 2e:
      // element 3 is in dwords 7 and 8.
      const uint32_t d0 = elements->dword(1 + 2 * e), d1 = elements->dword(2 + 2 * e);
      EXPECT_EQ(rectBits(d0, 25, 25), 1u) << "valid";
      EXPECT_EQ(rectBits(d0, 31, 26), 0u) << "vertex buffer 0";
      EXPECT_EQ(rectBits(d0, 24, 16), 0u) << "four floats";
      // Only element 3 starts 16 bytes into the vertex, past the first four floats. The other
      // elements read from its start.
      EXPECT_EQ(rectBits(d0, 11, 0), e == 3 ? 16u : 0u) << "offset";
      // All four components of an element share one control value, one hex digit each: 0x2222 for
      // element 0 and 0x1111 for the others.
      const uint32_t control = e == 0 ? 2u : 1u;
      EXPECT_EQ(d1 >> 16, control << 12 | control << 8 | control << 4 | control);
    }
    // Gathers the element index from each instancing command; comparing the whole list also
    // rejects a command for an element that did not need one.
    std::vector<uint32_t> reset;
    for (const DecodedCommand* i : rectAllNamed(b, "VERTEX_INSTANCING"))
      reset.push_back(rectBits(i->dword(1), 5, 0));
    EXPECT_EQ(reset, c.reset);
    // Flags 0 and 2 have to be cleared in memory as well as in the batch, otherwise the next draw
    // would take the elements for instanced.
    EXPECT_EQ(instanced[0] | instanced[2], 0);
    EXPECT_EQ(instanced[3], c.element3After);
    EXPECT_EQ(any, 0);
  }
}

// The vertices go into the internal vertex buffer at its used offset, read
// at their pitch.
TEST_F(RectToolkitOnKernel, VerticesAreAppendedAndReadAtTheirPitch) {
  IndirectStateManager& ism = gpu.indirectState;
  // Three vertices of four floats, 48 bytes at a pitch of 16. Their x and y are (8, 4), (0, 4) and
  // (0, 0), three corners of an 8 by 4 rectangle.
  const float v48[12] = {8, 4, 1, 1, 0, 4, 1, 1, 0, 0, 1, 1};
  uint32_t v96[24];
  // Every dword gets a different value, so the byte comparison notices a vertex that is dropped,
  // repeated or out of place.
  for (uint32_t i = 0; i < 24; ++i)
    v96[i] = 0x1000 + i;
  // Both sizes hold three vertices: 3 x 16 = 48 bytes and 3 x 32 = 96 bytes.
  struct Case {
    bool wide;
    uint32_t pitch, bytes;
  };
  // Going narrow, wide, narrow makes each append start where one of the other size ended, so the
  // used offset has to grow by 48, 96 and 48.
  for (const Case& c : {Case{false, 16, 48}, Case{true, 32, 96}, Case{false, 16, 48}}) {
    SCOPED_TRACE(c.bytes);
    const uint32_t used = ism.internalVertexUsed;
    const DecodedBatch b = appended([&] {
      if (c.wide)
        emitRectVertices96(gpu, v96);
      else
        emitRectVertices48(gpu, v48);
    });
    EXPECT_EQ(ism.internalVertexUsed, used + c.bytes);
    // The cast gives both arms of the conditional a common pointer type; without it a uint32_t
    // array and a float array do not mix.
    EXPECT_EQ(std::memcmp(ism.internalVertexMapping + used, c.wide ? static_cast<const void*>(v96) : v48, c.bytes), 0);
    const DecodedCommand* buffers = rectFirstNamed(b, "VERTEX_BUFFERS");
    ASSERT_NE(buffers, nullptr);
    // The header and the four dwords of a single vertex buffer, so no second buffer was bound.
    EXPECT_EQ(buffers->Dwords.size(), 5u);
    EXPECT_EQ(rectBits(buffers->dword(1), 11, 0), c.pitch);
    EXPECT_EQ(buffers->dword(4), c.bytes);
  }
}

// The render-target bindings: the caller's state keeps the layer and the
// compressed bit; the aux buffer goes with modes 1 and 5 only.
class RectBindingOnKernel : public RectToolkitOnKernel {
protected:
  // Describes a 64 by 64 surface. Width and height are stored minus one, hence 63. Everything not
  // set here stays 0, so a field the binding fills in stands out.
  SurfaceState targetState(uint32_t format, uint32_t auxMode) {
    SurfaceState s{};
    s.setFormat(format);
    s.setWidthMinusOne(63);
    s.set(SurfaceField::HeightMinusOne, 63);
    s.set(SurfaceField::AuxMode, auxMode);
    return s;
  }

  /// The state the binding table's render-target entry holds.
  SurfaceState boundState(const DecodedBatch& b) {
    const uint8_t* heap = gpu.indirectState.surfaceState.mapping;
    // Two steps lead to the state: the pointer command gives the binding table's offset in the
    // surface-state heap, and entry 48, at byte 192 of that table, gives the offset of the state
    // itself.
    uint32_t entry = 0;
    std::memcpy(&entry, heap + rectFirstNamed(b, "BINDING_TABLE_POINTERS_PS")->dword(1) + 48 * 4, 4);
    SurfaceState s{};
    std::memcpy(s.dwords, heap + entry, sizeof s.dwords);
    return s;
  }
};

// The layer is checked in two places because the routine changes the caller's state in place and
// also puts a copy in the heap. A caller that reuses the state afterwards finds layer 5 still in
// it.
TEST_F(RectBindingOnKernel, TheLayerBindingLeavesTheLayerInTheCallersState) {
  KernelBuffer* buffer = makeBuffer(64 * 64 * 4);
  SurfaceState state = targetState(199, 0);
  const DecodedBatch b = appended([&] { bindRectRenderTargetLayer(gpu, buffer, nullptr, state, 5); });
  EXPECT_EQ(state.get(SurfaceField::MinArrayElement), 5u);
  EXPECT_EQ(boundState(b).get(SurfaceField::MinArrayElement), 5u);
}

// The bit needs both conditions, one of the two listed formats and the gate, and has to reach the
// caller's state as well as the heap copy.
TEST_F(RectBindingOnKernel, CompressedFormatsTakeBitNineWhereTheGateAsks) {
  struct Case {
    uint32_t format;
    bool gate;
    uint32_t bit;
  };
  // The third row has the format without the gate and the fourth the gate without the format. Both
  // expect 0.
  const Case cases[] = {{0x187, true, 1}, {0x1A2, true, 1}, {0x187, false, 0}, {199, true, 0}};
  KernelBuffer* buffer = makeBuffer(64 * 64 * 4);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.format);
    setGate(0x99, 7, c.gate);
    // A new state for each row, since the binding writes the bit into it and a reused state would
    // carry it over.
    SurfaceState state = targetState(c.format, 0);
    const DecodedBatch b = appended([&] { bindRectRenderTarget(gpu, buffer, state); });
    EXPECT_EQ(state.get(SurfaceField::AuxSamplingBit), c.bit) << "the caller's state";
    EXPECT_EQ(boundState(b).get(SurfaceField::AuxSamplingBit), c.bit) << "the bound copy";
  }
}

// An aux buffer is passed for all eight modes, so it is the mode in the state and not the presence
// of the buffer that decides whether it is relocated.
TEST_F(RectBindingOnKernel, TheAuxBufferGoesWithModesOneAndFive) {
  KernelBuffer* buffer = makeBuffer(64 * 64 * 4);
  KernelBuffer* aux = makeBuffer(4096);
  for (uint32_t mode = 0; mode < 8; ++mode) {
    SCOPED_TRACE(mode);
    SurfaceState state = targetState(199, mode);
    const uint32_t before = relocations();
    appended([&] { bindRectRenderTargetWithAux(gpu, state, buffer, aux); });
    // One relocation is for the surface itself; the second one, in modes 1 and 5, is for the aux
    // buffer.
    EXPECT_EQ(relocations() - before, mode == 1 || mode == 5 ? 2u : 1u);
  }
}

// With gate 0x9F.6 the 17th binding of a batch flushes the render cache
// and restarts the count at 1.
TEST_F(RectBindingOnKernel, TheSeventeenthBindingFlushesTheRenderCache) {
  setGate(0x9F, 6);
  // Starts from a known count, so that the loop's binding number and the remembered count agree
  // from 1 on.
  hw().shadow->pixelBindingTablePointerCount = 0;
  KernelBuffer* buffer = makeBuffer(64 * 64 * 4);
  for (uint32_t binding = 1; binding <= 18; ++binding) {
    SCOPED_TRACE(binding);
    SurfaceState state = targetState(199, 0);
    const DecodedBatch b = appended([&] { bindRectRenderTarget(gpu, buffer, state); });
    const DecodedCommand* flush = rectFirstNamed(b, "PIPE_CONTROL");
    // Bindings 1 to 16 have to pass without a PIPE_CONTROL, and so does 18, which shows that the
    // count really restarted.
    EXPECT_EQ(flush != nullptr, binding == 17);
    if (flush) {
      EXPECT_EQ(flush->dword(1) & (1u << 12), 1u << 12);
      EXPECT_EQ(rectCommandNames(b).back(), "BINDING_TABLE_POINTERS_PS") << "the flush precedes the pointer";
    }
    // The flushing binding counts as the first of the new run: 17 - 16 = 1, then 18 gives 2.
    EXPECT_EQ(hw().shadow->pixelBindingTablePointerCount, binding <= 16 ? binding : binding - 16);
  }
}

// The null render target of a depth or stencil operation, linear with
// gate 0xA9.2, and the register write of the layer binding with 0x32.2.
TEST_F(RectBindingOnKernel, NullTargetsAndTheTargetTypeRegister) {
  // The buffer is passed along with a state whose tile mode is 1, a value the null target is
  // expected to copy when the gate is off.
  KernelBuffer* buffer = makeBuffer(64 * 64 * 4);
  SurfaceState unrotated = targetState(199, 0);
  unrotated.set(SurfaceField::TileMode, 1);
  for (bool gate : {false, true}) {
    setGate(0xA9, 2, gate);
    const DecodedBatch b = appended([&] { bindRectNullRenderTarget(gpu, &unrotated, buffer); });
    const SurfaceState bound = boundState(b);
    EXPECT_EQ(bound.get(SurfaceField::SurfaceType), uint32_t(kSurfaceTypeNull));
    // With the gate off the tile mode is the passed state's 1; with it on it becomes 3 whatever
    // that state says.
    EXPECT_EQ(bound.get(SurfaceField::TileMode), gate ? 3u : 1u);
  }
  setGate(0x32, 2);
  // Only the surface type changes between the two passes, so the difference in the register value
  // comes from it alone.
  for (uint32_t type : {uint32_t(kSurfaceType2D), uint32_t(kSurfaceType3D)}) {
    SurfaceState state = targetState(199, 0);
    state.set(SurfaceField::SurfaceType, type);
    const DecodedBatch b = appended([&] { bindRectRenderTargetLayer(gpu, buffer, nullptr, state, 0); });
    const DecodedCommand* load = rectFirstNamed(b, "LOAD_REGISTER_IMM");
    ASSERT_NE(load, nullptr);
    EXPECT_EQ(load->dword(1), 0x7010u);
    // Bit 29 is set for both types and bit 13 only for a 3D surface.
    EXPECT_EQ(load->dword(2), type == kSurfaceType3D ? 0x20002000u : 0x20000000u);
  }
}

// A stencil-only clear sends a depth-buffer command of format code 3 with
// no address and the stencil buffer's size, at the layer the stencil
// surface views (its state's minimum array element, 3 here).
TEST_F(RectToolkitOnKernel, AStencilOnlyClearSendsTheStencilSizedNullDepthBuffer) {
  hw().drawSurfaces.markStorageRendered = nullptr;
  KernelBuffer* buffer = makeBuffer(64 * 1024);
  // Lent to the buffer through a raw pointer below, so it has to stay alive until the buffer's own
  // description is put back.
  auto info = std::make_unique<HvqResourceInfo>();
  info->main.type = HvqResourceType(2);
  info->main.baseWidth = 40;
  info->main.baseHeight = 24;
  info->main.samples = 1;
  info->main.bitsPerPixel = 8;
  info->main.pitch = 64;
  HvqResourceInfo* saved = buffer->resourceInfo;
  buffer->resourceInfo = info.get();
  SurfaceStorageFields storage{};
  // The same resource serves as device resource and as stencil allocation, so the size and type in
  // the lent description apply to the stencil plane.
  storage.deviceResource = resources.back();
  storage.stencilAllocation = resources.back();
  // The minimum array element starts at bit 18 of this dword, so this stores layer 3, which the
  // depth-buffer command has to repeat in bits 20-10 of its dword 5.
  storage.preparedStates[0].dwords[4] = 3u << 18;
  RenderSurfaceFields stencil{};
  stencil.storage = &storage;
  // Only the stencil surface is given and only the stencil plane is asked for, which leads the
  // clear to the null depth buffer.
  DepthStencilClearTarget target{};
  target.stencil = &stencil;
  target.planes = kClearPlaneStencil;
  target.stencilMask = 0xFF;
  target.stencilValue = 0x5A;
  const DecodedBatch b = appended(
      [&] { emitDepthStencilClearRect(gpu, RectPipelineLinks{}, target, {kRectOpOrdinaryClear, 0, 40, 0, 24}); });
  // Put back before info is destroyed at the end of the test, or the buffer would point at freed
  // memory.
  buffer->resourceInfo = saved;
  const DecodedCommand* depth = rectFirstNamed(b, "DEPTH_BUFFER");
  ASSERT_NE(depth, nullptr);
  EXPECT_EQ(rectBits(depth->dword(1), 20, 18), 3u) << "format code";
  EXPECT_EQ(rectBits(depth->dword(1), 31, 29), 1u) << "a 2D stencil buffer";
  EXPECT_EQ(rectBits(depth->dword(1), 28, 28), 0u) << "no depth write";
  EXPECT_EQ(rectBits(depth->dword(1), 27, 27), 1u) << "stencil write";
  EXPECT_EQ(rectBits(depth->dword(1), 22, 22), 0u) << "no HiZ";
  EXPECT_EQ(depth->dword(2), 0u);
  EXPECT_EQ(depth->dword(3), 0u);
  // Height minus one starts at bit 18 and width minus one at bit 4, so this is 23 and 39. The low
  // four bits are 0, which is level 0.
  EXPECT_EQ(depth->dword(4), (24u - 1) << 18 | (40u - 1) << 4);
  EXPECT_EQ(rectBits(depth->dword(5), 20, 10), 3u) << "the stencil surface's layer";
  const DecodedCommand* ds = rectFirstNamed(b, "DEPTH_STENCIL");
  ASSERT_NE(ds, nullptr);
  // The clear value travels as the stencil reference, since the stencil operation set up for a
  // rectangle replaces the stored value with it.
  EXPECT_EQ(rectBits(ds->dword(3), 15, 8), 0x5Au);
}

// The depth buffers of a surface: with the depth image (depth written) its
// dwords with the write, stencil-write and HiZ bits and the first layer
// set, the depth and HiZ buffers relocated; without it (a stencil-only
// operation) the null depth buffer of format code 3, no address, the
// stencil buffer's type and size, level 0 and the layer asked for (the
// stencil buffer is written at the depth buffer's layer), whatever the
// depth image names; the stencil command enabled only when stencil is
// written.
TEST_F(RectToolkitOnKernel, DepthBuffersOfASurfaceTakeTheImageOrTheStencilSize) {
  // Only the HiZ and stencil buffers get a lent description below, as their pitches and the
  // stencil's size are what the expected dwords are built from.
  KernelBuffer* depth = makeBuffer(64 * 1024);
  KernelBuffer* hiz = makeBuffer(64 * 1024);
  KernelBuffer* stencil = makeBuffer(64 * 1024);
  HvqResourceInfo hizInfo{};
  hizInfo.main.pitch = 256;
  HvqResourceInfo stencilInfo{};
  stencilInfo.main.type = HvqResourceType(2);
  stencilInfo.main.baseWidth = 40;
  stencilInfo.main.baseHeight = 24;
  stencilInfo.main.samples = 1;
  stencilInfo.main.bitsPerPixel = 8;
  stencilInfo.main.pitch = 64;
  HvqResourceInfo* savedHiz = hiz->resourceInfo;
  HvqResourceInfo* savedStencil = stencil->resourceInfo;
  hiz->resourceInfo = &hizInfo;
  stencil->resourceInfo = &stencilInfo;
  // A depth image naming layer 6, stencil write on, HiZ and depth write
  // off, a pitch and a size of its own.
  DepthBufferCommand image{};
  // The image is a complete command, so its first dword has to be the template's header.
  image.dwords[0] = commandTemplate(TemplateId::DepthBufferCommand)[0];
  // Surface type 1, the stencil-write bit, format code 1 and a pitch field of 0x7F. The
  // stencil-write bit is on so that the first row, which writes no stencil, shows it being
  // cleared.
  image.dwords[1] = 1u << 29 | 1u << 27 | 1u << 18 | 0x7F;
  // 99 and 77 are unlike the stencil buffer's 24 and 40, so the extent in the result tells which
  // source was used.
  image.dwords[4] = 99u << 18 | 77u << 4;
  // No row expects layer 6, so the layer has to come from the argument; the low bits 0x3 have to
  // survive that replacement.
  image.dwords[5] = 6u << 10 | 0x3;
  // The first six flags and firstLayer are the inputs; all later members are expected results.
  // useImage is separate from depth, since the image may be wanted while its buffer is missing.
  struct Case {
    const char* name;
    bool depth, hiz, stencil, depthWrite, stencilWrite, useImage;
    uint32_t firstLayer;
    uint32_t relocations;
    uint32_t depthFlags;  // dword 1 of the depth-buffer command
    uint32_t depthExtent; // its dword 4
    uint32_t layerField;  // its dword 5
    bool stencilEnabled, hizSent;
  };
  // The image's dword 1 without its stencil-write bit. Each row adds back the write and HiZ bits
  // it expects.
  const uint32_t kImageFlags = 1u << 29 | 1u << 18 | 0x7F;
  const uint32_t kTemplateFlags = commandTemplate(TemplateId::DepthBufferCommand)[1];
  // The null depth buffer: the template's dword 1 with its type, the
  // write and HiZ bits, format and pitch replaced, and its dword 5 with
  // the layer replaced.
  const uint32_t kNullFlags = (kTemplateFlags & ~(7u << 29 | 1u << 28 | 1u << 27 | 1u << 22 | 7u << 18 | 0x3FFFF)) |
                              3u << 18;
  // Keeps the template's low 21 bits but empties bits 20-10, where each row puts its own layer.
  const uint32_t kNullLayerField = commandTemplate(TemplateId::DepthBufferCommand)[5] & 0x1FFFFF & ~(0x7FFu << 10);
  // In the third row depth and HiZ buffers are given, yet only the stencil buffer is relocated,
  // because the image is not used. In the last row the image has no depth buffer: nothing is
  // relocated, the type becomes 7, the extent 0, and the depth-write bit stays off although it was
  // asked for.
  const Case cases[] = {
      {"depth written, HiZ, layer 5", true, true, false, true, false, true, 5, 2, kImageFlags | 1u << 28 | 1u << 22,
       image.dwords[4], 5u << 10 | 0x3, false, true},
      {"depth and stencil written, no HiZ", true, false, true, true, true, true, 0, 2,
       kImageFlags | 1u << 28 | 1u << 27, image.dwords[4], 0x3, true, false},
      {"stencil only: the stencil-sized null depth buffer at layer 4", true, true, true, false, true, false, 4, 1,
       kNullFlags | 1u << 29 | 1u << 27, (24u - 1) << 18 | (40u - 1) << 4, kNullLayerField | 4u << 10, true, false},
      {"the image without its buffer or a stencil buffer: the null depth buffer", false, true, false, true, false, true,
       5, 0, kNullFlags | 7u << 29, 0, kNullLayerField | 5u << 10, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const uint32_t before = relocations();
    const DecodedBatch b = appended([&] {
      emitRectDepthBuffers(gpu, &image, c.depth ? depth : nullptr, c.stencil ? stencil : nullptr, c.hiz ? hiz : nullptr,
                           c.depthWrite, c.stencilWrite, c.useImage, c.firstLayer);
    });
    // All three commands are written in every row, also for buffers that are not in use, so state
    // from an earlier operation cannot stay in force.
    EXPECT_EQ(rectCommandNames(b), (std::vector<std::string>{"DEPTH_BUFFER", "STENCIL_BUFFER", "HIER_DEPTH_BUFFER"}));
    EXPECT_EQ(relocations() - before, c.relocations);
    const DecodedCommand* command = rectFirstNamed(b, "DEPTH_BUFFER");
    ASSERT_NE(command, nullptr);
    EXPECT_EQ(command->dword(1), c.depthFlags);
    EXPECT_EQ(command->dword(4), c.depthExtent);
    // Compares bits 20-0 only, the layer and what lies below it; the bits above are left out of
    // this check.
    EXPECT_EQ(command->dword(5) & 0x1FFFFF, c.layerField);
    if (!c.useImage || !c.depth) {
      EXPECT_EQ(command->dword(2), 0u) << "no address";
      EXPECT_EQ(command->dword(3), 0u);
    }
    const DecodedCommand* stencilCommand = rectFirstNamed(b, "STENCIL_BUFFER");
    EXPECT_EQ(rectBits(stencilCommand->dword(1), 31, 31), c.stencilEnabled ? 1u : 0u);
    if (c.stencilEnabled) {
      // The pitch is stored minus one: 64 gives 63.
      EXPECT_EQ(rectBits(stencilCommand->dword(1), 16, 0), 63u);
    } else {
      // Without a stencil write the dword is exactly the template's, even if a stencil buffer had
      // been given.
      EXPECT_EQ(stencilCommand->dword(1), commandTemplate(TemplateId::StencilBufferCommand)[1]);
    }
    const DecodedCommand* hizCommand = rectFirstNamed(b, "HIER_DEPTH_BUFFER");
    // Only the low 17 bits, the pitch minus one (256 - 1 = 255), are replaced; the rest stays as
    // in the template.
    EXPECT_EQ(hizCommand->dword(1),
              c.hizSent ? (commandTemplate(TemplateId::HierarchicalDepthBufferCommand)[1] & ~0x1FFFFu) | 255u
                        : commandTemplate(TemplateId::HierarchicalDepthBufferCommand)[1]);
  }
  // The lent descriptions are locals of this test, so the buffers get their own back before these
  // go out of scope.
  hiz->resourceInfo = savedHiz;
  stencil->resourceInfo = savedStencil;
}

// The null depth buffer's surface type follows the stencil buffer's
// resource type: types 1 to 8 give 0, 1, 1, 1, 7, 4, 7, 1, any other 7.
TEST_F(RectToolkitOnKernel, TheNullDepthBufferTakesTheStencilBuffersSurfaceType) {
  KernelBuffer* stencil = makeBuffer(64 * 1024);
  HvqResourceInfo* saved = stencil->resourceInfo;
  // Besides types 1 to 8, the rows 0 and 9 sit just outside the range on either side and expect 7.
  const struct {
    uint32_t resourceType, surfaceType;
  } cases[] = {{1, 0}, {2, 1}, {3, 1}, {4, 1}, {5, 7}, {6, 4}, {7, 7}, {8, 1}, {0, 7}, {9, 7}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.resourceType);
    // Only the type differs from pass to pass; size and pitch stay fixed, so the surface type can
    // depend on nothing else here.
    HvqResourceInfo info{};
    info.main.type = HvqResourceType(c.resourceType);
    info.main.baseWidth = 16;
    info.main.baseHeight = 16;
    info.main.samples = 1;
    info.main.bitsPerPixel = 8;
    info.main.pitch = 64;
    stencil->resourceInfo = &info;
    // No image and no depth or HiZ buffer, just the stencil buffer with stencil write on: the
    // stencil-only path.
    const DecodedBatch b =
        appended([&] { emitRectDepthBuffers(gpu, nullptr, nullptr, stencil, nullptr, false, true, false, 0); });
    const DecodedCommand* command = rectFirstNamed(b, "DEPTH_BUFFER");
    ASSERT_NE(command, nullptr);
    EXPECT_EQ(rectBits(command->dword(1), 31, 29), c.surfaceType);
  }
  stencil->resourceInfo = saved;
}

// The rectangle of a whole surface's fast clear or resolve, the
// multisample control format in the third clear-target state and the
// record's clear colour in all three.
TEST_F(RectToolkitOnKernel, PrepareColorAuxRectSetsTheFormatAndTheClearColour) {
  // x1 and y1 are the expected far corner of the rectangle, in its own reduced units and not in
  // pixels. format is the one expected in the third clear-target state.
  struct Case {
    uint32_t samples;
    uint32_t width, height;
    bool resolve;
    int32_t x1, y1;
    uint32_t format;
  };
  // For one sample, 1000 by 100 gives 8 by 4 to clear but 8 by 7 to resolve. With more samples the
  // width of 33 gives 5, 5, 17 and 33 for 2, 4, 8 and 16 samples, which agrees with 33/8, 33/8,
  // 33/2 and 33/1 rounded up; heights 3 and 4 both give 2.
  const Case cases[] = {
      {1, 1000, 100, false, 8, 4, 199}, {1, 1000, 100, true, 8, 7, 199}, {2, 33, 3, false, 5, 2, 323},
      {4, 33, 3, true, 5, 2, 323},      {8, 33, 3, false, 17, 2, 215},   {16, 33, 4, false, 33, 2, 135},
  };
  KernelBuffer* buffer = makeBuffer(64 * 1024);
  HvqResourceInfo* saved = buffer->resourceInfo;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.samples);
    HvqResourceInfo info{};
    info.main.samples = c.samples;
    info.main.bitsPerPixel = 32;
    info.main.flags.set(HvqFlag::tiledWide);
    buffer->resourceInfo = &info;
    SurfaceStorageFields storage{};
    storage.deviceResource = resources.back();
    // The surface's size is taken from its prepared state, where width and height are stored minus
    // one.
    storage.preparedStates[0].setWidthMinusOne(c.width - 1);
    storage.preparedStates[0].set(SurfaceField::HeightMinusOne, c.height - 1);
    // All three states start with the same format, so the checks can tell that only the third one
    // is changed.
    for (SurfaceState& state : storage.clearTargetStates)
      state.setFormat(199);
    ColorAuxRecord record;
    const float colour[4] = {0.25f, 0.5f, 0.75f, 1.0f};
    std::memcpy(record.clearColor, colour, sizeof colour);
    RenderSurfaceFields surface{};
    surface.storage = &storage;
    surface.colorAux = &record;
    // Starts at -1 in all four members, so the zeros expected for x0 and y0 have to be written by
    // the call.
    ClearRect rect{-1, -1, -1, -1};
    prepareColorAuxRect(surface, &rect, c.resolve);
    EXPECT_EQ(rect.x0, 0);
    EXPECT_EQ(rect.y0, 0);
    EXPECT_EQ(rect.x1, c.x1);
    EXPECT_EQ(rect.y1, c.y1);
    EXPECT_EQ(storage.clearTargetStates[0].format(), 199u);
    EXPECT_EQ(storage.clearTargetStates[1].format(), 199u);
    EXPECT_EQ(storage.clearTargetStates[2].format(), c.format);
    // Each expected state is built from nothing but a format and the colour. Comparing all its
    // dwords then also proves that the call set no other field.
    for (uint32_t i = 0; i < 3; ++i) {
      SurfaceState expected{};
      expected.setFormat(storage.clearTargetStates[i].format());
      FastClearValue clear{};
      std::memcpy(clear.color, colour, sizeof clear.color);
      // A copy taken before the colour goes in. If setting the colour changed no bits, the
      // comparison that follows could pass without the colour having been stored.
      SurfaceState bare = expected;
      expected.setClearColor(clear, false, kClearColorAsGiven);
      ASSERT_NE(std::memcmp(bare.dwords, expected.dwords, sizeof expected.dwords), 0) << "the colour shows";
      EXPECT_EQ(std::memcmp(storage.clearTargetStates[i].dwords, expected.dwords, sizeof expected.dwords), 0)
          << "state " << i << " carries the record's colour";
    }
  }
  // The last row's info is already out of scope here, so the pointer has to be replaced before the
  // buffer is used again.
  buffer->resourceInfo = saved;
}

// The depth buffers of an operation on prebuilt images: each command from
// its image or template, each given buffer relocated, the HiZ pitches from
// the HiZ allocation, the clear parameters only when given.
TEST_F(RectToolkitOnKernel, DepthBuffersFromImagesRelocateWhatIsGiven) {
  KernelBuffer* depth = makeBuffer(64 * 1024);
  KernelBuffer* hiz = makeBuffer(64 * 1024);
  KernelBuffer* stencil = makeBuffer(64 * 1024);
  // Only the HiZ command needs a description, for its pitch. The depth and stencil commands take
  // their dwords from the images.
  HvqResourceInfo hizInfo{};
  hizInfo.main.pitch = 256;
  HvqResourceInfo* savedHiz = hiz->resourceInfo;
  hiz->resourceInfo = &hizInfo;
  DepthBufferCommand depthImage{};
  depthImage.dwords[0] = commandTemplate(TemplateId::DepthBufferCommand)[0];
  // A recognisable pattern, so a command taken from the image can be told from one taken from the
  // template.
  depthImage.dwords[1] = 0x12345;
  StencilBufferCommand stencilImage{};
  stencilImage.dwords[0] = commandTemplate(TemplateId::StencilBufferCommand)[0];
  stencilImage.dwords[1] = 0x80000FFF;
  ClearParamsCommand clear{};
  // Starts from the whole template so that the header is right, then changes the clear value
  // alone; 0x3F000000 is 0.5 as a float.
  std::memcpy(clear.dwords, commandTemplate(TemplateId::ClearParamsCommand), sizeof clear.dwords);
  clear.dwords[1] = 0x3F000000;
  // One flag, images, supplies or withholds the depth and stencil images together; the HiZ buffer
  // has no image of its own.
  struct Case {
    const char* name;
    bool depth, hiz, stencil, images, clear;
    uint32_t relocations;
  };
  // Depth and stencil need both a buffer and an image before they count. So images alone relocate
  // nothing, and three buffers without images relocate just one, the HiZ buffer.
  const Case cases[] = {
      {"nothing", false, false, false, false, false, 0},
      {"depth with its image", true, false, false, true, false, 1},
      {"depth, HiZ and clear value", true, true, false, true, true, 2},
      {"everything", true, true, true, true, true, 3},
      {"stencil alone", false, false, true, true, false, 1},
      {"images without their buffers: the null buffers", false, false, false, true, false, 0},
      {"buffers without their images: the null buffers, HiZ kept", true, true, true, false, false, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const uint32_t before = relocations();
    const DecodedBatch b = appended([&] {
      emitRectDepthBuffersFromImages(gpu, c.depth ? depth : nullptr, c.hiz ? hiz : nullptr, c.stencil ? stencil : nullptr,
                                     c.images ? &depthImage : nullptr, c.clear ? &clear : nullptr,
                                     c.images ? &stencilImage : nullptr);
    });
    // The order differs from that of emitRectDepthBuffers: HiZ comes second and stencil last, with
    // the clear parameters between them when given.
    std::vector<std::string> names = {"DEPTH_BUFFER", "HIER_DEPTH_BUFFER"};
    if (c.clear)
      names.push_back("CLEAR_PARAMS");
    names.push_back("STENCIL_BUFFER");
    EXPECT_EQ(rectCommandNames(b), names);
    EXPECT_EQ(relocations() - before, c.relocations);
    // The image's dword is expected only when its buffer is there too; with either one missing the
    // command is the plain template.
    EXPECT_EQ(rectFirstNamed(b, "DEPTH_BUFFER")->dword(1),
              c.images && c.depth ? 0x12345u : commandTemplate(TemplateId::DepthBufferCommand)[1]);
    EXPECT_EQ(rectFirstNamed(b, "STENCIL_BUFFER")->dword(1),
              c.images && c.stencil ? 0x80000FFFu : commandTemplate(TemplateId::StencilBufferCommand)[1]);
    const DecodedCommand* hizCommand = rectFirstNamed(b, "HIER_DEPTH_BUFFER");
    // The pitch field follows the HiZ buffer alone, whether or not images are given: 256 - 1 =
    // 255, or the template's value without a buffer.
    EXPECT_EQ(rectBits(hizCommand->dword(1), 16, 0),
              c.hiz ? 255u : rectBits(commandTemplate(TemplateId::HierarchicalDepthBufferCommand)[1], 16, 0));
    if (c.clear) {
      EXPECT_EQ(rectFirstNamed(b, "CLEAR_PARAMS")->dword(1), 0x3F000000u);
    }
  }
  // hizInfo is a local, so the buffer must stop pointing at it before the test returns.
  hiz->resourceInfo = savedHiz;
}

} // namespace
} // namespace qa
