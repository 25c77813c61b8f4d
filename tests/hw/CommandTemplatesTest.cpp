// Golden test of the template store: every template's header decodes to the
// size it spans, its non-zero dwords are exactly the defaults it is listed
// with, and the repeated parts and state records hold their bytes.
#include "hw/CommandTemplates.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace qa {
namespace {

/// A header decoded by the command-header rule alone.
struct DecodedHeader {
  uint32_t type;
  // Stays 0 for a type 0 header, which decode() returns before reading this field.
  uint32_t pipeline;
  uint32_t opcode;
  uint32_t subOpcode;
  /// Total dwords the command spans; 0 when the header carries no length.
  uint32_t dwords;
};

// Picks how many low bits of a header hold its length. Too narrow a mask loses the top bit of a
// long command: 0x78390400 stores 0x400, which 8 bits would read as 0, giving 2 dwords in place of
// 1026.
uint32_t lengthBits(uint32_t header) {
  const uint32_t typeOpcode = header >> 16;
  if (typeOpcode == 0x7839 || typeOpcode == 0x783A)
    return 11;  // float constants
  // A full binding-table edit stores 0x100, the first value that needs the ninth bit: 256 + 2 =
  // 258 dwords.
  if ((typeOpcode >= 0x7843 && typeOpcode <= 0x7847) || typeOpcode == 0x7917)
    return 9;   // binding-table edits, stream-output declarations
  return 8;
}

// Splits a header into its fields without consulting the template store, so a wrong stored size
// can't confirm itself. Stored lengths leave out two dwords, hence the + 2.
DecodedHeader decode(uint32_t header) {
  DecodedHeader d{};
  d.type = header >> 29;
  if (d.type == 0) {
    d.opcode = (header >> 23) & 0x3F;
    // Type 0 opcodes below 0x10 are single dwords: 0x01800000 gives opcode 3 and size 1, while
    // 0x11000001 gives opcode 0x22 and size 1 + 2 = 3.
    d.dwords = d.opcode < 0x10 ? 1 : (header & 0xFF) + 2;
    return d;
  }
  d.pipeline = (header >> 27) & 3;
  d.opcode = (header >> 24) & 7;
  d.subOpcode = (header >> 16) & 0xFF;
  // Pipeline 1 commands are one dword long and their low bits are payload: the 0x1310 in
  // 0x69041310 must not be read as a length.
  d.dwords = d.pipeline == 1 ? 1 : (header & ((1u << lengthBits(header)) - 1)) + 2;
  return d;
}

struct GoldenTemplate {
  TemplateId id;
  uint32_t dwords;
  uint32_t header;
  // Maps a dword index to its expected value; an index left out is expected to be zero.
  std::map<uint32_t, uint32_t> defaults;
};

// Written out from the command formats, apart from the table the
// templates are built from.
const GoldenTemplate kGoldenTemplates[] = {
#include "tests/hw/CommandTemplateGolden.inc"
};

class CommandTemplates : public ::testing::Test {
protected:
  void SetUp() override { buildCommandTemplates(); }
};

TEST_F(CommandTemplates, EveryListedTemplateHoldsItsHeaderAndDefaultsOnly) {
  for (const GoldenTemplate& row : kGoldenTemplates) {
    SCOPED_TRACE(commandTemplateName(row.id));
    const uint32_t* t = commandTemplate(row.id);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(t) % 16, 0u);
    // A fatal check, because the loop below reads row.dwords dwords from the template.
    ASSERT_EQ(commandTemplateDwords(row.id), row.dwords);
    EXPECT_EQ(t[0], row.header);
    for (uint32_t i = 1; i < row.dwords; ++i) {
      auto it = row.defaults.find(i);
      const uint32_t expected = it == row.defaults.end() ? 0 : it->second;
      // Dword 1 of these templates is checked against 3 here, whatever the golden row lists for
      // it.
      if (std::string(commandTemplateName(row.id)).find("BindingTableEdit") == 0 && i == 1) {
        EXPECT_EQ(t[i], 3u) << "edit mask dword";
      } else {
        EXPECT_EQ(t[i], expected) << "dword " << i;
      }
    }
  }
}

// Headers decode to the size the template spans, except where storage is
// a capacity (gather entries) or the header is a length-less copy source.
TEST_F(CommandTemplates, HeaderLengthMatchesSizeOfEveryCommand) {
  // Walks the whole id range, so a template with no golden row is still checked against its own
  // header.
  for (uint32_t i = 0; i < kTemplateCount; ++i) {
    const TemplateId id = TemplateId(i);
    const std::string name = commandTemplateName(id);
    // The first condition relies on enum order: a command whose id is placed at or after
    // ClipViewportState would be skipped without notice.
    if (id >= TemplateId::ClipViewportState || id == TemplateId::VertexBufferState ||
        name.find("HeaderOnly") != std::string::npos ||
        name.find("GatherConstantCommand") == 0 || id == TemplateId::BindingTableEditCommandPS3 ||
        id == TemplateId::BindingTableEditCommandPS2 || id == TemplateId::BindingTableEditCommandPS1)
      continue;
    SCOPED_TRACE(name);
    const DecodedHeader d = decode(commandTemplate(id)[0]);
    EXPECT_TRUE(d.type == 0 || d.type == 3);
    EXPECT_EQ(d.dwords, commandTemplateDwords(id));
  }
}

TEST_F(CommandTemplates, DecodesTheWorkedHeaders) {
  struct Case {
    uint32_t header;
    uint32_t type, pipeline, opcode, subOpcode, dwords;
  } cases[] = {
      {0x78090043, 3, 3, 0, 0x09, 69}, {0x7B000005, 3, 3, 3, 0x00, 7},
      {0x11000001, 0, 0, 0x22, 0, 3},  {0x69041310, 3, 1, 1, 0x04, 1},
      {0x78390400, 3, 3, 0, 0x39, 1026}, {0x78430100, 3, 3, 0, 0x43, 258},
      {0x01800000, 0, 0, 0x03, 0, 1},
  };
  for (const Case& c : cases) {
    const DecodedHeader d = decode(c.header);
    EXPECT_EQ(d.type, c.type) << std::hex << c.header;
    EXPECT_EQ(d.pipeline, c.pipeline) << std::hex << c.header;
    EXPECT_EQ(d.opcode, c.opcode) << std::hex << c.header;
    EXPECT_EQ(d.subOpcode, c.subOpcode) << std::hex << c.header;
    EXPECT_EQ(d.dwords, c.dwords) << std::hex << c.header;
  }
}

// The fatal size check leaves only this helper, so a caller goes on to its next template after a
// mismatch. The trace names the template that failed.
void expectDwords(TemplateId id, const std::vector<uint32_t>& expected) {
  SCOPED_TRACE(commandTemplateName(id));
  ASSERT_EQ(commandTemplateDwords(id), expected.size());
  const uint32_t* t = commandTemplate(id);
  for (size_t i = 0; i < expected.size(); ++i)
    EXPECT_EQ(t[i], expected[i]) << "dword " << i;
}

TEST_F(CommandTemplates, StateRecordsHoldTheirBytes) {
  expectDwords(TemplateId::ClipViewportState, {0, 0, 0x3F000000, 0, 0, 0x3F000000, 0, 0, 0xBF800000,
                                               0x3F800000, 0xBF800000, 0x3F800000, 0, 0, 0, 0});
  expectDwords(TemplateId::DepthRangeViewportState, {0, 0x3F800000});
  expectDwords(TemplateId::ScissorRectState, {0, 0xFFFFFFFF});
  expectDwords(TemplateId::SamplerState, {1, 1, 0, 0x0007E000});
  expectDwords(TemplateId::ColorCalcState, {1, 0, 0, 0, 0, 0});
  expectDwords(TemplateId::BlendStateEntry, {0x04202100, 0x0000000B});
  expectDwords(TemplateId::BindingTableEntry, {0});
  expectDwords(TemplateId::InterfaceDescriptorState, std::vector<uint32_t>(8, 0));
  // One leading dword and eight two-dword entries make 17.
  std::vector<uint32_t> blend = {0x00780000};
  for (int e = 0; e < 8; ++e) {
    blend.push_back(0x04202100);
    blend.push_back(0x0000000B);
  }
  expectDwords(TemplateId::BlendState, blend);
  std::vector<uint32_t> surface(16, 0);
  // The top three bits hold surface type 7, so an unfilled template is a null surface.
  surface[0] = 0xE31D4000;
  surface[7] = 0x09770000;
  // Covers each id between the two ends, so the surface templates must stay contiguous in the enum
  // and share these contents.
  for (uint32_t i = uint32_t(TemplateId::SurfaceStateBatch); i <= uint32_t(TemplateId::SurfaceStateDirectRender); ++i)
    expectDwords(TemplateId(i), surface);
}

TEST_F(CommandTemplates, VariableLengthTemplatesHoldTheirEntries) {
  // The header and 34 pairs make 69 dwords, which agrees with the stored length 0x43 = 67 plus 2.
  std::vector<uint32_t> elements = {0x78090043};
  for (int e = 0; e < 34; ++e) {
    elements.push_back(0);
    elements.push_back(0x20000000);
  }
  expectDwords(TemplateId::VertexElementsCommand, elements);
  // The header and 33 entries of four dwords make 133, and 0x83 + 2 = 133.
  std::vector<uint32_t> buffers = {0x78080083};
  for (int e = 0; e < 33; ++e)
    buffers.insert(buffers.end(), {0x00004000, 0, 0, 0});
  expectDwords(TemplateId::VertexBuffersCommand, buffers);
  expectDwords(TemplateId::VertexBufferState, {0x00004000, 0, 0, 0});
  // A length of 0xFF would decode to 257 dwords although the template holds one, so the header
  // length test leaves these two out.
  expectDwords(TemplateId::VertexElementsHeaderOnly, {0x780900FF});
  expectDwords(TemplateId::VertexBuffersHeaderOnly, {0x780800FF});

  // 259 dwords are stored as 0x101, which needs the nine-bit length; eight bits would give 3.
  std::vector<uint32_t> decls(259, 0);
  decls[0] = 0x79170101;
  expectDwords(TemplateId::StreamOutputDeclListCommand, decls);

  // The small PS edits keep the full capacity behind a short length.
  const struct {
    TemplateId id;
    uint32_t header;
    uint32_t saysDwords;
  } edits[] = {{TemplateId::BindingTableEditCommandPS3, 0x78470003, 5},
               {TemplateId::BindingTableEditCommandPS2, 0x78470002, 4},
               {TemplateId::BindingTableEditCommandPS1, 0x78470001, 3}};
  for (const auto& edit : edits) {
    // Capacity is the same 258 dwords as the full edit, whatever the header says: a length of 3
    // decodes to 5.
    std::vector<uint32_t> expected(258, 0);
    expected[0] = edit.header;
    expected[1] = 3;
    expectDwords(edit.id, expected);
    EXPECT_EQ(decode(commandTemplate(edit.id)[0]).dwords, edit.saysDwords);
  }
}

TEST_F(CommandTemplates, GatherConstantCommandsSayThreeDwordsOverFullStorage) {
  const std::pair<ShaderStage, uint32_t> stages[] = {{ShaderStage::VS, 0x34}, {ShaderStage::GS, 0x35},
                                                     {ShaderStage::HS, 0x36}, {ShaderStage::DS, 0x37},
                                                     {ShaderStage::PS, 0x38}};
  for (const auto& stage : stages) {
    TemplateId id;
    ASSERT_TRUE(stageTemplate(StageFamily::GatherConstantCommand, stage.first, id));
    // Three leading dwords and 256 two-byte entries, which fill 128 dwords, make 131.
    std::vector<uint32_t> expected(131, 0);
    expected[0] = 0x78000001 | (stage.second << 16);
    expectDwords(id, expected);
    EXPECT_EQ(decode(expected[0]).dwords, 3u);
  }
}

// Clearing works on whole pairs, count / 2 of them: a count of 5 clears two pairs, or four
// entries, and a count of 1 clears none.
TEST(GatherConstantInit, ClearsEntriesInPairsBelowHalfTheCount) {
  struct Case {
    uint32_t count;
    uint32_t clearedEntries;
  } cases[] = {{256, 256}, {5, 4}, {1, 0}, {0, 0}};
  for (const Case& c : cases) {
    uint32_t storage[131];
    // A non-zero fill lets an entry the call left alone be told from one it cleared.
    std::memset(storage, 0xAB, sizeof(storage));
    initGatherConstantCommand(storage, c.count);
    EXPECT_EQ(storage[0], 0x78000001u);
    EXPECT_EQ(storage[1], 0u);
    EXPECT_EQ(storage[2], 0u);
    const uint8_t* entries = reinterpret_cast<const uint8_t*>(storage + 3);
    // Runs over the full capacity, so clearing too far fails as well as clearing too little.
    for (uint32_t e = 0; e < 256; ++e) {
      const bool cleared = entries[2 * e] == 0 && entries[2 * e + 1] == 0;
      EXPECT_EQ(cleared, e < c.clearedEntries) << "count " << c.count << " entry " << e;
    }
  }
}

TEST_F(CommandTemplates, StageLookups) {
  TemplateId id;
  // A stage without a command in the family is reported by the return value, so callers must test
  // it before using id.
  EXPECT_FALSE(stageTemplate(StageFamily::UrbAllocationCommand, ShaderStage::PS, id));
  EXPECT_FALSE(stageTemplate(StageFamily::FloatConstantCommand, ShaderStage::GS, id));
  ASSERT_TRUE(stageTemplate(StageFamily::PushConstantCommand, ShaderStage::GS, id));
  EXPECT_EQ(commandTemplate(id)[0], 0x78160009u);

  // Index order is not opcode order: index 2 selects 0x7847, the pixel stage's edit, ahead of
  // 0x7845 and 0x7846.
  const uint32_t byIndex[] = {0x78430100, 0x78440100, 0x78470100, 0x78450100, 0x78460100};
  for (uint32_t i = 0; i < 5; ++i) {
    ASSERT_TRUE(bindingTableEditByIndex(i, id));
    EXPECT_EQ(commandTemplate(id)[0], byIndex[i]);
  }
  EXPECT_FALSE(bindingTableEditByIndex(5, id));
}

TEST(PushConstantAllocTable, FourSetsFillThirtyTwoUnitsInStageOrder) {
  const PushConstantAllocTableRecord& table = PushConstantAllocTable();
  ASSERT_EQ(table.entryCount, 4u);
  const uint32_t headers[] = {0x79120000, 0x79130000, 0x79140000, 0x79150000, 0x79160000};
  // Indexed by set, then by stage in the order of the headers, as {size, offset}.
  const uint32_t expected[4][5][2] = {
      {{16, 0}, {0, 16}, {0, 16}, {0, 16}, {16, 16}},
      {{10, 0}, {0, 10}, {0, 10}, {12, 10}, {10, 22}},
      {{8, 0}, {8, 8}, {8, 16}, {0, 24}, {8, 24}},
      {{6, 0}, {6, 6}, {6, 12}, {8, 18}, {6, 26}},
  };
  for (uint32_t set = 0; set < 4; ++set) {
    // Sets lie back to back in one array, with a header dword and a size-and-offset dword for each
    // stage.
    const uint32_t* commands = table.sets + set * kPushConstantAllocSetDwords;
    uint32_t next = 0;
    uint32_t total = 0;
    for (uint32_t stage = 0; stage < 5; ++stage) {
      EXPECT_EQ(commands[2 * stage], headers[stage]);
      const uint32_t size = commands[2 * stage + 1] & 0x3F;
      const uint32_t offset = (commands[2 * stage + 1] >> 16) & 0x1F;
      EXPECT_EQ(size, expected[set][stage][0]);
      EXPECT_EQ(offset, expected[set][stage][1]);
      // An empty stage still carries the running offset. In the second set the sizes 10, 0, 0, 12,
      // 10 give offsets 0, 10, 10, 10, 22 and end at 32.
      EXPECT_EQ(offset, next) << "stages are laid end to end";
      next = offset + size;
      total += size;
    }
    EXPECT_EQ(total, 32u);
  }
}

} // namespace
} // namespace qa
