// Draws through the loaded driver reach the draw validator: the batch the
// simulated kernel receives holds the validator's commands in their order
// before the first primitive of a batch and only what a draw changed before
// the next (its topology only when it differs from the last one sent, so
// an unchanged draw adds its primitive alone); the pipeline-shape register
// follows the validator that ran; a batch used up by draws is flushed and
// the draw validated again in the next one; a draw whose state cannot be
// completed is dropped. (No platform the simulated device runs wants the
// pipeline-shape register or the depth-stencil optimisation; their writes
// are proven on the hardware half.)
#include "tests/support/LoadedContext.h"

#include <GL/glcorearb.h>
#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <vector>

namespace qa {
namespace {

constexpr uint32_t kPrimitive = 0x7B000000;
constexpr uint32_t kStateBaseAddress = 0x61010000;

/// Every command of the batches submitted from \p first on.
std::vector<test::DecodedCommand> commandsFrom(const std::vector<sim::SubmittedBatch>& batches, size_t first) {
  std::vector<test::DecodedCommand> all;
  for (size_t i = first; i < batches.size(); ++i)
    for (test::DecodedCommand& c : test::decodeBatch(batches[i].Dwords).Commands)
      all.push_back(std::move(c));
  return all;
}

bool isPrimitive(const test::DecodedCommand& c) { return c.Header.commandKey() == kPrimitive; }

class DrawValidationDriver : public test::LoadedContext {
protected:
  test::ContextRequest request() const override { return test::ContextRequest::gles(); }

  void drawTriangle() { gl("glDrawArrays", GLenum(GL_TRIANGLES), GLint(0), GLsizei(3)); }

  /// The batches the draws so far were submitted in.
  std::vector<sim::SubmittedBatch> flushed() {
    const size_t before = kernel().submittedBatches().size();
    gl("glFlush");
    std::vector<sim::SubmittedBatch> all = kernel().submittedBatches();
    EXPECT_GT(all.size(), before);
    return std::vector<sim::SubmittedBatch>(all.begin() + std::min(before, all.size()), all.end());
  }

  static std::vector<std::string> names(const std::vector<test::DecodedCommand>& commands, size_t from, size_t to) {
    std::vector<std::string> found;
    for (size_t i = from; i < to; ++i)
      found.push_back(commands[i].name());
    return found;
  }
};

TEST_F(DrawValidationDriver, TheFirstDrawSendsEveryStateAndTheNextOnlyItsPrimitive) {
  const size_t start = kernel().submittedBatches().size();
  drawTriangle();
  drawTriangle();
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  gl("glFlush");
  const std::vector<test::DecodedCommand> c = commandsFrom(kernel().submittedBatches(), start);
  std::vector<size_t> primitives;
  size_t baseAddress = c.size();
  for (size_t i = 0; i < c.size(); ++i) {
    if (isPrimitive(c[i]))
      primitives.push_back(i);
    else if (primitives.empty() && c[i].Header.commandKey() == kStateBaseAddress)
      baseAddress = i;
  }
  ASSERT_EQ(primitives.size(), 2u);
  ASSERT_LT(baseAddress, primitives[0]);
  // The batch's start ends with its base address and pools; the all-stages
  // validation of the new batch follows in the outline's order. Without a
  // program in use the default programs draw: the vertex and pixel stages
  // are programmed and the optional stages get their disabled commands.
  // The window's front buffer is a render target: its entries go out after
  // the render-target type register's write.
  size_t first = baseAddress + 1;
  while (first < primitives[0] && c[first].Header.commandKey() != 0x780C0000)
    ++first;
  EXPECT_EQ(names(c, first, primitives[0]),
            (std::vector<std::string>{"PRIMITIVE_RESTART", "VERTEX_ELEMENTS", "VERTEX_SYSTEM_VALUES",
                                      "COMPONENT_PACKING", "PRIMITIVE_TOPOLOGY", "PUSH_CONSTANT_ALLOC_VS",
                                      "PUSH_CONSTANT_ALLOC_HS", "PUSH_CONSTANT_ALLOC_DS", "PUSH_CONSTANT_ALLOC_GS",
                                      "PUSH_CONSTANT_ALLOC_PS", "VERTEX_STAGE", "HULL_STAGE", "TESSELLATOR",
                                      "DOMAIN_STAGE",
                                      "GEOMETRY_STAGE", "STREAM_OUTPUT", "GATHER_CONSTANTS_VS", "PUSH_CONSTANTS_VS",
                                      "GATHER_CONSTANTS_HS", "PUSH_CONSTANTS_HS", "GATHER_CONSTANTS_DS",
                                      "PUSH_CONSTANTS_DS", "GATHER_CONSTANTS_GS", "PUSH_CONSTANTS_GS",
                                      "GATHER_CONSTANTS_PS", "PUSH_CONSTANTS_PS", "PIPE_CONTROL",
                                      "LOAD_REGISTER_IMM", "BINDING_TABLE_EDIT_PS",
                                      "BINDING_TABLE_POINTERS_PS", "BINDING_TABLE_POINTERS_VS",
                                      "BINDING_TABLE_POINTERS_DS", "BINDING_TABLE_POINTERS_HS",
                                      "BINDING_TABLE_POINTERS_GS", "PIXEL_DISPATCH_SETUP", "CLIP", "PIXEL_SHADER",
                                      "PIPE_CONTROL", "PIXEL_SHADER_EXTRA", "SAMPLER_STATE_POINTERS_PS",
                                      "CLIP_VIEWPORT_POINTERS", "DEPTH_RANGE_VIEWPORT_POINTERS", "SCISSOR_POINTERS",
                                      "COLOR_CALC_STATE_POINTERS", "BLEND_STATE_POINTERS", "PIXEL_BLEND",
                                      "DEPTH_STENCIL", "DEPTH_BUFFER", "STENCIL_BUFFER", "HIER_DEPTH_BUFFER",
                                      "CLEAR_PARAMS", "SETUP", "RASTER", "ATTRIBUTE_ROUTING", "ATTRIBUTE_SETUP", "AA_LINE_PARAMETERS",
                                      "MONO_FILTER_SIZE", "SAMPLE_MASK", "MULTISAMPLE", "VF_STATISTICS",
                                      "LINE_STIPPLE", "POLYGON_STIPPLE_OFFSET", "POLYGON_STIPPLE_PATTERN",
                                      "URB_ALLOC_VS", "URB_ALLOC_HS", "URB_ALLOC_DS", "URB_ALLOC_GS"}));
  for (size_t i = first; i < primitives[0]; ++i)
    EXPECT_TRUE(c[i].lengthMatchesOpcode()) << c[i].name();
  // Without arrays the vertex fetch is one element without data.
  EXPECT_EQ(c[first + 1].Dwords.size(), 3u);
  EXPECT_EQ(c[first + 4].dword(1) & 0x3F, 4u) << "triangle list";
  // Shape 0: vertex 0/16 and pixel 16/16 of the push-constant space.
  EXPECT_EQ(c[first + 5].dword(1), 16u);
  EXPECT_EQ(c[first + 9].dword(1), 16u << 16 | 16u);
  // The new batch sends every stage's gather command (the context gathers
  // constants in hardware) and push constants, with no entries: the
  // default programs read no constants.
  for (size_t i = first + 17; i < first + 26; i += 2)
    EXPECT_EQ(c[i].dword(1) & 0xFFFF, 0u) << c[i].name();
  for (size_t i = first + 63; i < first + 67; ++i)
    EXPECT_EQ(c[i].dword(1) >> 25, 5u) << "every stage at the URB start";

  EXPECT_EQ(names(c, primitives[0] + 1, primitives[1]), std::vector<std::string>{})
      << "the second draw changed nothing: the GPU holds its topology already";
  EXPECT_EQ(c[primitives[1]].Dwords.size(), 7u) << "28 bytes";
}

// The topology command goes out when a draw's topology differs from the
// last one sent, and only then.
TEST_F(DrawValidationDriver, ATopologyGoesOutWhenItDiffersFromTheLastOneSent) {
  struct Case {
    GLenum mode;
    /// The hardware topology sent before the draw's primitive; 0: none.
    uint32_t sent;
  };
  // After a first triangle list.
  const Case cases[] = {
      {GL_TRIANGLES, 0}, {GL_TRIANGLE_STRIP, 5}, {GL_TRIANGLE_STRIP, 0}, {GL_LINES, 2},
      {GL_TRIANGLES, 4}, {GL_TRIANGLES, 0},
  };
  const size_t start = kernel().submittedBatches().size();
  drawTriangle();
  for (const Case& c : cases)
    gl("glDrawArrays", c.mode, GLint(0), GLsizei(4));
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  gl("glFlush");
  const std::vector<test::DecodedCommand> commands = commandsFrom(kernel().submittedBatches(), start);
  std::vector<std::vector<uint32_t>> sentBeforeEach(1);
  for (const test::DecodedCommand& c : commands) {
    if (isPrimitive(c))
      sentBeforeEach.emplace_back();
    else if (std::string(c.name()) == "PRIMITIVE_TOPOLOGY")
      sentBeforeEach.back().push_back(c.dword(1) & 0x3F);
  }
  ASSERT_EQ(sentBeforeEach.size(), std::size(cases) + 2) << "one primitive a draw";
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    EXPECT_EQ(sentBeforeEach[i + 1], c.sent ? std::vector<uint32_t>{c.sent} : std::vector<uint32_t>{})
        << "draw " << i + 1 << ", mode " << c.mode;
  }
}

TEST_F(DrawValidationDriver, ADrawThatUsesUpTheBatchFlushesAndValidatesAgain) {
  // 28 bytes a draw: the batch runs out of room for a validation before
  // 4,000 draws.
  const size_t start = kernel().submittedBatches().size();
  constexpr int kDraws = 4000;
  for (int i = 0; i < kDraws; ++i)
    drawTriangle();
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  gl("glFlush");
  const std::vector<sim::SubmittedBatch> batches = kernel().submittedBatches();
  ASSERT_GE(batches.size() - start, 2u) << "the batch was flushed before the last draw";
  size_t drawn = 0;
  for (size_t b = start; b < batches.size(); ++b) {
    const std::vector<test::DecodedCommand> c = test::decodeBatch(batches[b].Dwords).Commands;
    size_t urb = c.size();
    size_t firstPrimitive = c.size();
    for (size_t i = 0; i < c.size(); ++i) {
      if (isPrimitive(c[i])) {
        firstPrimitive = std::min(firstPrimitive, i);
        ++drawn;
      } else if (urb == c.size() && std::string(c[i].name()) == "URB_ALLOC_VS") {
        urb = i;
      }
    }
    EXPECT_LT(urb, firstPrimitive) << "batch " << b - start << ": the re-run validated the whole state";
  }
  EXPECT_EQ(drawn, size_t(kDraws)) << "no draw is lost or repeated";
}

class DrawValidationDriverWithUseLimit : public DrawValidationDriver {
protected:
  std::vector<std::pair<std::string, std::string>> settingOverrides() const override {
    return {{"OGL_commandBufferUseLimit", "1"}};
  }
};

// The use limit is never taken below what one validation needs past a
// fresh batch's start: a limit of one byte flushes once a batch holds 4 KiB
// of draws, and never loops. The draws alternate their topology, so each
// one has state to validate.
TEST_F(DrawValidationDriverWithUseLimit, ATinyUseLimitFlushesEveryFewKilobytes) {
  const size_t start = kernel().submittedBatches().size();
  for (int i = 0; i < 300; ++i)
    gl("glDrawArrays", GLenum(i % 2 ? GL_TRIANGLE_STRIP : GL_TRIANGLES), GLint(0), GLsizei(3));
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  gl("glFlush");
  const std::vector<sim::SubmittedBatch> batches = kernel().submittedBatches();
  ASSERT_GE(batches.size() - start, 3u) << "10 KiB of draws";
  size_t drawn = 0;
  for (size_t b = start; b < batches.size(); ++b)
    for (const test::DecodedCommand& c : test::decodeBatch(batches[b].Dwords).Commands)
      drawn += isPrimitive(c);
  EXPECT_EQ(drawn, 300u);
}

class DrawValidationDriverWithoutRoom : public DrawValidationDriver {
protected:
  std::vector<std::pair<std::string, std::string>> settingOverrides() const override {
    return {{"OGL_indirectStateBindingTableBufferSize", "2048"}};
  }
};

TEST_F(DrawValidationDriverWithoutRoom, ADrawWhoseStateCannotBeCompletedIsDropped) {
  const size_t start = kernel().submittedBatches().size();
  drawTriangle();
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
  gl("glFlush");
  for (const test::DecodedCommand& c : commandsFrom(kernel().submittedBatches(), start))
    EXPECT_FALSE(isPrimitive(c)) << "no primitive without its state";
}

} // namespace
} // namespace qa
