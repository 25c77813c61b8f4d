//===- ShaderMetadataRecordTest.cpp - A stage's serialised records --------===//
#include "core/glsl_fe/program_metadata/ShaderMetadata.h"

#include "core/glsl_fe/base/BinaryStream.h"
#include "core/glsl_fe/types/XfbBufferLayouts.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

namespace qa {
namespace {

using Bytes = std::vector<uint8_t>;
using Writer = void (*)(ShaderMetadata *, BinaryWriteStream &);
using Reader = void (*)(ShaderMetadata *, BinaryReadStream &);

/// A stage object that releases itself.
struct Stage {
  // The new object starts with one reference, which the destructor gives up. Helpers take a Stage
  // by reference so that the pointer is released once.
  explicit Stage(uint8_t stage) : m(createShaderMetadata(stage)) {}
  ~Stage() { ShaderMetadata::release(m); }
  ShaderMetadataImpl &operator*() { return m->impl(); }
  ShaderMetadataImpl *operator->() { return &m->impl(); }
  ShaderMetadata *m;
};

// The object is not const because writing can change it: property bits that the record has no room
// for are cleared on the way out.
Bytes written(ShaderMetadata *m, Writer write = ShaderMetadata::write) {
  BinaryWriteStream out(true);
  write(m, out);
  EXPECT_TRUE(out.ok());
  return Bytes(out.getData(), out.getData() + out.getSize());
}

/// Reads \p bytes into \p into and returns the stream's error; \p consumed
/// receives the bytes read.
uint32_t readInto(const Bytes &bytes, Reader read, Stage &into, uint64_t *consumed = nullptr) {
  BinaryReadStream in(bytes.data(), bytes.size());
  read(into.m, in);
  // The offset is reported after a failed read too, which lets the random-bytes test check its
  // bound whatever the outcome.
  if (consumed)
    *consumed = in.getOffset();
  return in.getError();
}

/// A fragment stage with something in every variable-length part.
void fillFragment(ShaderMetadataImpl &m) {
  // The count and the array are separate fields and have to be set together, since the array does
  // not know its own length.
  m.typedImageReadEmulationMappingCount = 2;
  m.typedImageReadEmulationMappings.reset(new TypedImageReadEmulationMapping[2]);
  m.typedImageReadEmulationMappings[1] = {1, 1, 0x8058, 7};
  m.mStageProperties.bytes[0] = 0x21;
  m.mStageProperties.bytes[1] = 0x04;
  m.fragmentLayout.blendSupportMask = 0x0300;
  m.versionCode = 9;
  m.mDriverUniformName = "driverValues";
  // The empty second name is stored as a lone NUL, so the list's count has to end it, not an empty
  // string.
  m.mDrawParamUniformNames = {"drawBase", ""};
  m.mFragmentUniformName = "fragmentValues";
  m.mTexUnitUsage[3] = 1;
  m.mUavImageUniformSlot = {4, 9};
  m.setXfbLayouts(XfbBufferLayouts::create());
  m.mOutputBlocks.push_back({"Lighting", 1});
  m.builtinFragmentOutputs.push_back({"gl_FragDepth", 2, 0x1406, 1});
}

// Stages differ only in their property block and tail; with everything
// else at its defaults the record lengths differ by those sizes: vertex
// 1 + 6, tessellation control 12 + 8, evaluation 12 + 4, geometry 10 + 10,
// fragment 2 + 3, compute 0 + 12.
TEST(ShaderMetadataRecord, StagePartsHaveTheirSizes) {
  // Indexed by stage number, each entry being property block plus tail, as in 10 + 10 = 20 for
  // geometry.
  const uint64_t stageBytes[6] = {7, 20, 16, 20, 5, 12};
  Stage compute(5);
  const uint64_t computeSize = written(compute.m).size();
  for (uint8_t s = 0; s < 6; ++s) {
    Stage stage(s);
    // Both sides are sums because the sizes are unsigned: a fragment record is 12 - 5 = 7 bytes
    // shorter than a compute record, and a plain difference would wrap.
    EXPECT_EQ(written(stage.m).size() + stageBytes[5], computeSize + stageBytes[s]) << int(s);
  }
}

TEST(ShaderMetadataRecord, ComputeTailIsTheLocalSize) {
  Stage compute(5);
  compute->localSize = {8, 4, 2};
  const Bytes bytes = written(compute.m);
  // The tail ends 5 bytes before the record's end: an empty slot list and a
  // zero present byte follow.
  ASSERT_GE(bytes.size(), 17u);
  // Three four-byte values plus the 5 closing bytes put the start of the tail 17 bytes before the
  // end.
  int32_t tail[3];
  std::memcpy(tail, bytes.data() + bytes.size() - 17, sizeof tail);
  EXPECT_EQ(tail[0], 8);
  EXPECT_EQ(tail[1], 4);
  EXPECT_EQ(tail[2], 2);
  EXPECT_EQ(Bytes(bytes.end() - 5, bytes.end()), Bytes(5, 0));
}

// Vertex keeps the low three bits of byte 0, tessellation control the low two, and evaluation
// nothing above its low two, so 0xfc becomes 0. Geometry and fragment keep the whole byte.
TEST(ShaderMetadataRecord, PropertyBitsTheRecordDropsAreClearedInTheObject) {
  const struct {
    uint8_t stage, p0, kept;
  } cases[] = {{0, 0x0f, 0x07}, {0, 0xff, 0x07}, {1, 0x07, 0x03}, {2, 0xfc, 0x00}, {3, 0xff, 0xff}, {4, 0xff, 0xff}};
  for (const auto &c : cases) {
    SCOPED_TRACE(int(c.stage));
    Stage stage(c.stage);
    stage->mStageProperties.bytes[0] = c.p0;
    const Bytes bytes = written(stage.m);
    // The source object is checked after the write, since it must then hold the same value that a
    // reader of the record gets.
    EXPECT_EQ(stage->mStageProperties.bytes[0], c.kept);
    Stage back(c.stage);
    EXPECT_EQ(readInto(bytes, ShaderMetadata::read, back), 0u);
    EXPECT_EQ(back->mStageProperties.bytes[0], c.kept);
  }
}

TEST(ShaderMetadataRecord, FragmentBlendMaskSecondCopyWins) {
  Stage fragment(4);
  fragment->fragmentLayout.blendSupportMask = 0x0005;
  Bytes bytes = written(fragment.m);
  // The tail (u16 mask, u8 flag) sits before the slot count and the
  // present byte.
  const size_t second = bytes.size() - 5 - 3;
  uint16_t copy;
  std::memcpy(&copy, &bytes[second], 2);
  // This confirms that the offset lands on the mask before anything is patched. Only the second
  // copy changes, so the first still says 0x0005 and a result of 0x0100 must come from the later
  // one.
  ASSERT_EQ(copy, 0x0005);
  const uint16_t patched = 0x0100;
  std::memcpy(&bytes[second], &patched, 2);
  Stage back(4);
  EXPECT_EQ(readInto(bytes, ShaderMetadata::read, back), 0u);
  EXPECT_EQ(back->fragmentLayout.blendSupportMask, 0x0100);
}

TEST(ShaderMetadataRecord, StringsEndInOneNul) {
  Stage empty(4), named(4);
  named->mFragmentUniformName = "abc";
  // An empty string already costs its NUL, so abc adds just three bytes. The two empty names below
  // add one byte each, as the list's count is written even when it is zero.
  EXPECT_EQ(written(named.m).size(), written(empty.m).size() + 3);
  named->mDrawParamAttribNames = {"", ""};
  EXPECT_EQ(written(named.m).size(), written(empty.m).size() + 3 + 2);
}

TEST(ShaderMetadataRecord, InterfaceListsOfEachStage) {
  Stage fragment(4);
  fragment->mInputBlocks.push_back({"Blk", 1});
  // A block is its name with the NUL and one byte for the second member, after a four-byte count.
  EXPECT_EQ(written(fragment.m, ShaderMetadata::writeInputs), (Bytes{1, 0, 0, 0, 'B', 'l', 'k', 0, 1}));
  EXPECT_EQ(written(fragment.m, ShaderMetadata::writeOutputs), (Bytes{0, 0, 0, 0, 0}));

  Stage vertex(0);
  EXPECT_EQ(written(vertex.m, ShaderMetadata::writeInputs), (Bytes{0, 0, 0, 0, 0, 0}));
  vertex->builtinAttributes.push_back({"gl_VertexID", 3});
  vertex->mOutputBlocks.push_back({"O", 0});
  // The second byte turns from 0 to 1 once there is a built-in attribute; the count, the name and
  // the value 3 come after it.
  EXPECT_EQ(written(vertex.m, ShaderMetadata::writeInputs), (Bytes{0, 1, 1, 0, 0, 0, 'g', 'l', '_', 'V', 'e', 'r', 't',
                                                                    'e', 'x', 'I', 'D', 0, 3, 0, 0, 0, 0, 0, 0, 0}));
  // Seven bytes are the count and one block. The extra byte that ends the empty fragment output
  // list above has no counterpart on the vertex stage.
  EXPECT_EQ(written(vertex.m, ShaderMetadata::writeOutputs), (Bytes{1, 0, 0, 0, 'O', 0, 0}));

  fragment->builtinFragmentOutputs.push_back({"gl_FragDepth", 2, 0x1406, 1});
  const Bytes outputs = written(fragment.m, ShaderMetadata::writeOutputs);
  Stage back(4);
  EXPECT_EQ(readInto(outputs, ShaderMetadata::readOutputs, back), 0u);
  ASSERT_EQ(back->builtinFragmentOutputs.size(), 1u);
  EXPECT_EQ(back->builtinFragmentOutputs[0].name, "gl_FragDepth");
  EXPECT_EQ(back->builtinFragmentOutputs[0].location, 2u);
  EXPECT_EQ(back->builtinFragmentOutputs[0].glType, 0x1406u);
  EXPECT_EQ(back->builtinFragmentOutputs[0].arraySize, 1u);
}

TEST(ShaderMetadataRecord, FilledStageReadsBackAndWritesTheSameBytes) {
  Stage fragment(4);
  fillFragment(*fragment);
  const Writer writers[] = {ShaderMetadata::write, ShaderMetadata::writeInputs, ShaderMetadata::writeOutputs};
  const Reader readers[] = {ShaderMetadata::read, ShaderMetadata::readInputs, ShaderMetadata::readOutputs};
  for (int r = 0; r < 3; ++r) {
    const Bytes bytes = written(fragment.m, writers[r]);
    Stage back(4);
    uint64_t consumed = 0;
    ASSERT_EQ(readInto(bytes, readers[r], back, &consumed), 0u) << r;
    // A reader that stopped early could still report no error, so the offset has to reach the end
    // as well.
    EXPECT_EQ(consumed, bytes.size());
    // Writing the copy again exposes a field that was lost or altered in reading without naming
    // each one.
    EXPECT_EQ(written(back.m, writers[r]), bytes) << r;
  }
  Stage back(4);
  // Matching bytes cannot show that values reached the right fields, so a few are checked by name.
  ASSERT_EQ(readInto(written(fragment.m), ShaderMetadata::read, back), 0u);
  EXPECT_EQ(back->mDrawParamUniformNames, (std::vector<std::string>{"drawBase", ""}));
  EXPECT_EQ(back->typedImageReadEmulationMappings[1].surfaceIndex, 7u);
  EXPECT_NE(back->getXfbLayouts(), nullptr);
}

// The records arrive in untrusted bytes: any cut is short data (error 2),
// whether inside a fixed field, a count's elements or a string.
TEST(ShaderMetadataRecord, EveryTruncationFails) {
  Stage fragment(4);
  fillFragment(*fragment);
  const Writer writers[] = {ShaderMetadata::write, ShaderMetadata::writeOutputs};
  const Reader readers[] = {ShaderMetadata::read, ShaderMetadata::readOutputs};
  for (int r = 0; r < 2; ++r) {
    const Bytes bytes = written(fragment.m, writers[r]);
    // The cuts run from empty input to one byte short of the full record. Each gets a new stage,
    // because a failed read may leave fields filled from the bytes before the cut.
    for (size_t cut = 0; cut < bytes.size(); ++cut) {
      Stage back(4);
      EXPECT_EQ(readInto(Bytes(bytes.begin(), bytes.begin() + cut), readers[r], back),
                BinaryStreamError::Malformed)
          << r << " cut at " << cut;
    }
  }
}

TEST(ShaderMetadataRecord, CountsBeyondTheInputAreRefused) {
  // A typed-image count of 2^32 - 1 with 12 bytes behind it.
  Bytes huge = {0xff, 0xff, 0xff, 0xff};
  huge.resize(16, 0);
  Stage back(5);
  EXPECT_EQ(readInto(huge, ShaderMetadata::read, back), BinaryStreamError::Malformed);
  // Count and array must stay in step: keeping the refused count would leave a length with no
  // elements behind it.
  EXPECT_EQ(back->typedImageReadEmulationMappingCount, 0u);
  EXPECT_EQ(back->typedImageReadEmulationMappings, nullptr);

  std::vector<std::string> strings;
  // Five strings need at least five NULs, but four bytes follow the count. Although a and b are
  // complete, no partial list is kept.
  const Bytes names = {5, 0, 0, 0, 'a', 0, 'b', 0};
  BinaryReadStream in(names.data(), names.size());
  readStringVector(in, strings);
  EXPECT_EQ(in.getError(), BinaryStreamError::Malformed);
  EXPECT_TRUE(strings.empty());

  // The count is 65535 and a single whole block follows; that block must not stay in the list
  // either.
  const Bytes blocks = {0xff, 0xff, 0, 0, 'x', 0, 1};
  Stage fragment(4);
  EXPECT_EQ(readInto(blocks, ShaderMetadata::readInputs, fragment), BinaryStreamError::Malformed);
  EXPECT_TRUE(fragment->mInputBlocks.empty());
}

TEST(ShaderMetadataRecord, RandomBytesStayWithinTheirInput) {
  // The fixed seed gives the same bytes on each run, with lengths from 0 to 95.
  std::mt19937 random(86);
  for (int round = 0; round < 200; ++round) {
    Bytes bytes(random() % 96);
    for (uint8_t &byte : bytes)
      byte = uint8_t(random());
    for (uint8_t s = 0; s < 6; ++s) {
      Stage back(s);
      uint64_t consumed = 0;
      // The error is ignored, since random bytes may or may not form a record; what matters is
      // that the offset stays within the input.
      readInto(bytes, ShaderMetadata::read, back, &consumed);
      EXPECT_LE(consumed, bytes.size());
    }
  }
}

} // namespace
} // namespace qa
