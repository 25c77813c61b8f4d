// Draws through the loaded driver reach the binding-table, sampler,
// dynamic-state and depth-stencil phases: the first draw of a batch points
// the fragment stage at a fresh binding table with its render-target
// entries, sends the fragment sampler pointer without samplers, places the
// viewport, scissor, colour-calculator and blend records, and describes
// the (absent) depth and stencil buffers; a draw that changes nothing
// sends none of it, and a viewport change re-places only the viewports.
#include "tests/support/LoadedContext.h"

#include <GL/glcorearb.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace qa {
namespace {

constexpr uint32_t kPrimitive = 0x7B000000;
constexpr uint32_t kStateBaseAddress = 0x61010000;

class SurfacePhasesDriver : public test::LoadedContext {
protected:
  test::ContextRequest request() const override { return test::ContextRequest::gles(); }

  void drawTriangle() { gl("glDrawArrays", GLenum(GL_TRIANGLES), GLint(0), GLsizei(3)); }

  /// The commands of every batch submitted from \p first on.
  std::vector<test::DecodedCommand> commandsFrom(size_t first) {
    gl("glFlush");
    std::vector<test::DecodedCommand> all;
    const std::vector<sim::SubmittedBatch> batches = kernel().submittedBatches();
    for (size_t i = first; i < batches.size(); ++i)
      for (test::DecodedCommand& c : test::decodeBatch(batches[i].Dwords).Commands)
        all.push_back(std::move(c));
    return all;
  }

  /// The names of the commands before each primitive, from the batch's
  /// base address on.
  static std::vector<std::vector<std::string>> perDraw(const std::vector<test::DecodedCommand>& c) {
    std::vector<std::vector<std::string>> draws(1);
    bool started = false;
    for (const test::DecodedCommand& command : c) {
      if (command.Header.commandKey() == kStateBaseAddress)
        started = true;
      else if (command.Header.commandKey() == kPrimitive)
        draws.emplace_back();
      else if (started)
        draws.back().push_back(command.name());
    }
    draws.pop_back();
    return draws;
  }

  static size_t indexOf(const std::vector<std::string>& names, const std::string& name) {
    return size_t(std::find(names.begin(), names.end(), name) - names.begin());
  }
};

TEST_F(SurfacePhasesDriver, TheFirstDrawPublishesTheTablesAndTheFixedFunctionRecordsInOrder) {
  const size_t start = kernel().submittedBatches().size();
  drawTriangle();
  drawTriangle();
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  const std::vector<test::DecodedCommand> c = commandsFrom(start);
  const std::vector<std::vector<std::string>> draws = perDraw(c);
  ASSERT_EQ(draws.size(), 2u);
  const std::vector<std::string>& first = draws[0];
  const std::vector<std::string> ordered = {
      "BINDING_TABLE_POINTERS_PS", "SAMPLER_STATE_POINTERS_PS", "CLIP_VIEWPORT_POINTERS",
      "DEPTH_RANGE_VIEWPORT_POINTERS", "SCISSOR_POINTERS", "COLOR_CALC_STATE_POINTERS",
      "BLEND_STATE_POINTERS", "PIXEL_BLEND", "DEPTH_STENCIL", "DEPTH_BUFFER", "STENCIL_BUFFER",
      "HIER_DEPTH_BUFFER", "CLEAR_PARAMS", "SETUP", "RASTER"};
  size_t previous = 0;
  for (const std::string& name : ordered) {
    const size_t at = indexOf(first, name);
    ASSERT_LT(at, first.size()) << name << " is sent";
    EXPECT_GE(at, previous) << name << " keeps its place";
    previous = at;
  }
  EXPECT_EQ(indexOf(first, "SAMPLER_STATE_POINTERS_VS"), first.size()) << "a vertex stage without samplers";
  EXPECT_LT(indexOf(first, "BINDING_TABLE_POINTERS_PS"), indexOf(first, "BINDING_TABLE_POINTERS_VS"))
      << "the vertex stage's pointer goes out as a pending one, after the fragment table";

  // The edit path lists the render targets, a cleared block first.
  for (const test::DecodedCommand& command : c) {
    if (std::string(command.name()) != "BINDING_TABLE_EDIT_PS")
      continue;
    ASSERT_EQ(command.Dwords.size(), 2u + 8u);
    EXPECT_EQ(command.dword(1) >> 16, 0x7Fu) << "a new batch clears the GPU's tables";
    for (uint32_t i = 0; i < 8; ++i)
      EXPECT_EQ(command.dword(2 + i) >> 16 & 0xFF, 48 + i);
    break;
  }
  // The window's configuration has neither depth nor stencil: the null
  // depth command.
  for (const test::DecodedCommand& command : c)
    if (std::string(command.name()) == "DEPTH_BUFFER") {
      EXPECT_EQ(command.dword(1), 0xE00C0000u);
      break;
    }

  const std::vector<std::string>& second = draws[1];
  for (const std::string& name : ordered)
    EXPECT_EQ(indexOf(second, name), second.size()) << name << " again for a draw that changed nothing";
}

TEST_F(SurfacePhasesDriver, AViewportChangePlacesOnlyTheViewportRecordsAgain) {
  drawTriangle();
  const size_t start = kernel().submittedBatches().size();
  gl("glFlush");
  const size_t afterFlush = kernel().submittedBatches().size();
  drawTriangle();
  gl("glViewport", GLint(1), GLint(2), GLsizei(30), GLsizei(40));
  drawTriangle();
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  ASSERT_GE(afterFlush, start);
  const std::vector<std::vector<std::string>> draws = perDraw(commandsFrom(afterFlush));
  ASSERT_EQ(draws.size(), 2u);
  const std::vector<std::string>& changed = draws[1];
  EXPECT_LT(indexOf(changed, "CLIP_VIEWPORT_POINTERS"), changed.size());
  for (const char* name : {"BLEND_STATE_POINTERS", "COLOR_CALC_STATE_POINTERS", "DEPTH_BUFFER",
                           "BINDING_TABLE_POINTERS_PS", "SAMPLER_STATE_POINTERS_PS"})
    EXPECT_EQ(indexOf(changed, name), changed.size()) << name;
}

} // namespace
} // namespace qa
