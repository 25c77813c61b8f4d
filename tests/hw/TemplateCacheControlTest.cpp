// The cache-control pass writes exactly its 7-bit fields, from the usage
// each field is listed with, and keeps every neighbouring bit.
#include "hw/TemplateCacheControl.h"

#include "hw/CommandTemplates.h"

#include <gtest/gtest.h>

#include <vector>

namespace qa {
namespace {

/// A control value unique to each usage, with bit 7 set so that a write
/// that forgot the 7-bit mask spills into the neighbouring bit.
uint32_t controlOf(uint32_t usage) { return 0x80 | (usage & 0x7F); }
// Ignores the usage, so that each field becomes 0x7F and a bit outside it can only come from a
// missing mask or a wrong shift.
uint32_t allOnes(uint32_t) { return 0xFFFFFFFF; }

// shift is the lowest bit of the 7-bit field within the template's dword: 24 covers bits 24 to 30,
// and 25 covers bits 25 to 31.
struct Field {
  TemplateId id;
  uint32_t dword;
  uint32_t shift;
  uint32_t usage;
};

// The expected fields, kept apart from the pass itself. A field added to the pass needs a row
// here, or the comparison of whole templates fails. The elements of VertexBuffersCommand are not
// listed, as the first test computes them in a loop.
const Field kFields[] = {
    {TemplateId::StateBaseAddressCommand, 1, 4, 35},  {TemplateId::StateBaseAddressCommand, 3, 16, 37},
    {TemplateId::StateBaseAddressCommand, 4, 4, 33},  {TemplateId::StateBaseAddressCommand, 6, 4, 34},
    {TemplateId::StateBaseAddressCommand, 8, 4, 38},  {TemplateId::StateBaseAddressCommand, 10, 4, 39},
    {TemplateId::BindingTablePoolAllocCommand, 1, 0, 26}, {TemplateId::GatherPoolAllocCommand, 1, 0, 32},
    {TemplateId::PushConstantCommandVS, 0, 8, 28},    {TemplateId::PushConstantCommandHS, 0, 8, 28},
    {TemplateId::PushConstantCommandDS, 0, 8, 28},    {TemplateId::PushConstantCommandGS, 0, 8, 28},
    {TemplateId::PushConstantCommandPS, 0, 8, 28},    {TemplateId::SurfaceStateSampling, 1, 24, 47},
    {TemplateId::SurfaceStateContextRawBuffer, 1, 24, 47}, {TemplateId::SurfaceStateRawBuffer, 1, 24, 47},
    {TemplateId::SurfaceStateWideRawBuffer, 1, 24, 47}, {TemplateId::SurfaceStateRender, 1, 24, 46},
    {TemplateId::SurfaceStateDirectRender, 1, 24, 30}, {TemplateId::SurfaceStateUniformBuffer, 1, 24, 44},
    {TemplateId::HierarchicalDepthBufferCommand, 1, 25, 40}, {TemplateId::DepthBufferCommand, 5, 0, 29},
    {TemplateId::StencilBufferCommand, 1, 22, 49},    {TemplateId::StreamOutputBufferCommand, 1, 22, 50},
    {TemplateId::IndexBufferCommand, 1, 0, 41},       {TemplateId::VertexBufferState, 0, 16, 60},
};

/// Every dword of the store, template by template.
std::vector<std::vector<uint32_t>> snapshot() {
  // Holds copies, because the pass edits the templates in place and pointers would show the new
  // values. The outer index is the numeric TemplateId.
  std::vector<std::vector<uint32_t>> all;
  for (uint32_t i = 0; i < kTemplateCount; ++i) {
    const uint32_t* t = commandTemplate(TemplateId(i));
    all.emplace_back(t, t + commandTemplateDwords(TemplateId(i)));
  }
  return all;
}

class TemplateCacheControl : public ::testing::Test {
protected:
  void SetUp() override { buildCommandTemplates(); }
  // The store is shared by the whole process, so it is rebuilt here too; otherwise later tests
  // would see the made-up controls.
  void TearDown() override { buildCommandTemplates(); }
};

TEST_F(TemplateCacheControl, WritesOnlyTheListedFieldsFromTheirUsages) {
  const std::vector<std::vector<uint32_t>> before = snapshot();
  applyTemplateCacheControlsFrom(controlOf);
  std::vector<std::vector<uint32_t>> expected = before;
  for (const Field& f : kFields) {
    uint32_t& dword = expected[uint32_t(f.id)][f.dword];
    // Usage 47 is 0x2F and its control is 0xAF. Masked and shifted by 24 it gives 0x2F000000,
    // while an unmasked write would give 0xAF000000 and set bit 31.
    dword = (dword & ~(0x7Fu << f.shift)) | ((f.usage & 0x7F) << f.shift);
  }
  // A header dword comes first, then four dwords per vertex buffer, so the fields sit in dwords 1,
  // 5, 9 and so on. Every element up to the capacity gets the control, not just the first.
  for (uint32_t e = 0; e < kVertexBufferCapacity; ++e) {
    uint32_t& dword = expected[uint32_t(TemplateId::VertexBuffersCommand)][1 + 4 * e];
    dword = (dword & ~(0x7Fu << 16)) | (60u << 16);
  }
  const std::vector<std::vector<uint32_t>> after = snapshot();
  // Compares every template in full, so a write to an unlisted dword fails as well.
  for (uint32_t i = 0; i < kTemplateCount; ++i)
    EXPECT_EQ(after[i], expected[i]) << commandTemplateName(TemplateId(i));
}

TEST_F(TemplateCacheControl, NeighbouringBitsSurviveAllOnesControls) {
  applyTemplateCacheControlsFrom(allOnes);
  // Bit 31 of SurfaceState dword 1, bit 15 of the push-constant header,
  // bit 24 of the hierarchical-depth dword 1 stay clear.
  EXPECT_EQ(commandTemplate(TemplateId::SurfaceStateSampling)[1], 0x7F000000u);
  // The field adds 0x7F00, and the header's own 0x78170009 stays as it was.
  EXPECT_EQ(commandTemplate(TemplateId::PushConstantCommandPS)[0], 0x78177F09u);
  // This field ends at bit 31, so a spilled eighth bit would fall off the top unseen; the value
  // guards the bits below.
  EXPECT_EQ(commandTemplate(TemplateId::HierarchicalDepthBufferCommand)[1], 0xFE000000u);
  // Modify-enable bit 0 of the base-address dwords is kept.
  EXPECT_EQ(commandTemplate(TemplateId::StateBaseAddressCommand)[1], 0x000007F1u);
  // Unlike dword 1 above, this dword has bit 0 clear, and the pass must not set it.
  EXPECT_EQ(commandTemplate(TemplateId::StateBaseAddressCommand)[4], 0x000007F0u);
  // 0x7F shifted by 16, with the template's own bit 14 (0x4000) kept.
  EXPECT_EQ(commandTemplate(TemplateId::VertexBufferState)[0], 0x007F4000u);
  // The batch-start instance gets no value.
  EXPECT_EQ(commandTemplate(TemplateId::SurfaceStateBatch)[1], 0u);
}

TEST_F(TemplateCacheControl, SurfaceInstancesDifferOnlyInTheirControlBitsAndRerunsChangeNothing) {
  applyTemplateCacheControlsFrom(controlOf);
  const std::vector<std::vector<uint32_t>> once = snapshot();
  applyTemplateCacheControlsFrom(controlOf);
  // The second run finds the fields already filled and has to end with the same values, so the
  // pass can be repeated without a rebuild.
  EXPECT_EQ(snapshot(), once);

  // Serves as the reference because the pass gives this instance no control.
  const uint32_t* batch = commandTemplate(TemplateId::SurfaceStateBatch);
  // Relies on the enum's order: each id between these two must be a surface template of at least
  // 16 dwords.
  for (uint32_t i = uint32_t(TemplateId::SurfaceStateContextRawBuffer);
       i <= uint32_t(TemplateId::SurfaceStateDirectRender); ++i) {
    const uint32_t* surface = commandTemplate(TemplateId(i));
    for (uint32_t d = 0; d < 16; ++d) {
      // Only the field in bits 24 to 30 of dword 1 may differ; bit 31 is still compared.
      const uint32_t mask = d == 1 ? ~0x7F000000u : ~0u;
      EXPECT_EQ(surface[d] & mask, batch[d] & mask) << commandTemplateName(TemplateId(i)) << " dword " << d;
    }
  }
}

} // namespace
} // namespace qa
