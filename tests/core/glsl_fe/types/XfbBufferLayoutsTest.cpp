// Transform-feedback buffer layouts: capture sizes of types, overlaps,
// strides and alignment, merging, and the serialised form read back from
// well-formed, truncated, corrupted and random streams.
#include "core/glsl_fe/types/XfbBufferLayouts.h"

#include "core/glsl_fe/base/BinaryStream.h"
#include "core/glsl_fe/base/PoolAllocator.h"
#include "core/glsl_fe/types/GlslType.h"

#include "tests/core/glsl_fe/PoolTestFixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <memory>
#include <vector>

namespace qa {
namespace {

struct LayoutsDeleter {
  void operator()(XfbBufferLayouts *layouts) const { XfbBufferLayouts::destroy(layouts); }
};
using LayoutsPtr = std::unique_ptr<XfbBufferLayouts, LayoutsDeleter>;

class XfbTest : public PoolTest {
protected:
  GlslType *make(BasicType basic, uint8_t rows = 1, uint8_t columns = 1, std::initializer_list<int32_t> dims = {}) {
    GlslType *type = poolNew<GlslType>(basic);
    type->rows = rows;
    type->columns = columns;
    if (dims.size()) {
      type->arraySizes.sizes = PoolVector<int32_t>::create();
      for (int32_t d : dims)
        type->arraySizes.sizes->pushBack(d);
    }
    return type;
  }
  GlslType *makeStruct(std::initializer_list<GlslType *> members, std::initializer_list<int32_t> dims = {}) {
    GlslType *type = make(BasicType::Structure, 1, 1, dims);
    type->members = TypeList::create();
    for (GlslType *member : members)
      type->members->pushBack(member);
    return type;
  }

  static LayoutsPtr create() { return LayoutsPtr(XfbBufferLayouts::create()); }
  static std::vector<uint8_t> serialise(const XfbBufferLayouts &layouts) {
    BinaryWriteStream stream(true);
    layouts.write(stream);
    EXPECT_TRUE(stream.ok());
    return std::vector<uint8_t>(stream.getData(), stream.getData() + stream.getSize());
  }

};

TEST_F(XfbTest, CaptureSizesOfTypes) {
  struct Case {
    const char *what;
    GlslType *type;
    uint32_t size;
    uint8_t hasDouble;
  } cases[] = {
      {"float", make(BasicType::Float), 4, 0},
      {"bool", make(BasicType::Bool), 4, 0},
      {"ivec3", make(BasicType::Int, 3), 12, 0},
      {"mat3x2", make(BasicType::Float, 2, 3), 24, 0},
      {"dvec3", make(BasicType::Double, 3), 24, 1},
      {"dmat2", make(BasicType::Double, 2, 2), 32, 1},
      {"float[3]", make(BasicType::Float, 1, 1, {3}), 12, 0},
      {"vec2[2][3]", make(BasicType::Float, 2, 1, {2, 3}), 48, 0},
      {"struct {float; double;}", makeStruct({make(BasicType::Float), make(BasicType::Double)}), 16, 1},
      {"struct {float; float;}", makeStruct({make(BasicType::Float), make(BasicType::Float)}), 8, 0},
      {"struct {double; float;}", makeStruct({make(BasicType::Double), make(BasicType::Float)}), 16, 1},
      {"struct {vec3}[2]", makeStruct({make(BasicType::Float, 3)}, {2}), 24, 0},
      {"struct {}", makeStruct({}), 0, 0},
  };
  for (const Case &c : cases) {
    uint8_t hasDouble = 7;
    EXPECT_EQ(getXfbSize(*c.type, hasDouble), c.size) << c.what;
    EXPECT_EQ(hasDouble, c.hasDouble) << c.what;
    uint8_t kept = 1;
    accumulateXfbSize(*c.type, kept);
    EXPECT_EQ(kept, 1) << c.what << ": accumulate never clears the flag";
  }
  uint8_t flag = 0;
  EXPECT_EQ(getXfbSize(*make(BasicType::Float, 4, 1, {-1}), flag), UINT32_MAX) << "unsized saturates";
  EXPECT_EQ(getXfbSize(*make(BasicType::Double, 4, 4, {1 << 20, 1 << 20}), flag), UINT32_MAX);
}

TEST_F(XfbTest, OverlapsSizesAndStrides) {
  LayoutsPtr layouts = create();
  ASSERT_TRUE(layouts);
  ASSERT_EQ(layouts->buffers.size(), 4u);
  EXPECT_EQ(layouts->addCaptureOfType(0, 0, "a", *make(BasicType::Float, 4), 1), -1);
  EXPECT_EQ(layouts->buffers[0].size, 16u);
  EXPECT_EQ(layouts->addCaptureOfType(0, 8, "b", *make(BasicType::Float), 1), 8);
  EXPECT_EQ(layouts->buffers[0].size, 16u);
  EXPECT_EQ(layouts->addCapture(0, 12, "c", 8, 0), 12) << "overlap at the later start";
  EXPECT_EQ(layouts->buffers[0].size, 20u) << "size grows even when an overlap is reported";
  EXPECT_EQ(layouts->captures.size(), 1u);

  EXPECT_EQ(layouts->addCaptureOfType(1, 0, "x", *make(BasicType::Float), 1), -1);
  EXPECT_EQ(layouts->addCaptureOfType(1, 4, "y", *make(BasicType::Float), 1), -1);
  EXPECT_EQ(layouts->buffers[1].size, 8u);
  EXPECT_EQ(layouts->getStride(1), 8u);
  EXPECT_EQ(layouts->captures[2].rangeIndex, 1);
  EXPECT_EQ(layouts->captures[2].buffer, 1);

  EXPECT_EQ(layouts->addCaptureOfType(2, 0, "d", *make(BasicType::Double, 3), 1), -1);
  EXPECT_EQ(layouts->buffers[2].hasDouble, 1);
  EXPECT_EQ(layouts->buffers[2].size, 24u);
  layouts->buffers[2].size = 20;
  EXPECT_EQ(layouts->getStride(2), 24u) << "rounded to 8 with a double";
  EXPECT_EQ(layouts->addCaptureOfType(2, 32, "f", *make(BasicType::Float), 1), -1);
  EXPECT_EQ(layouts->buffers[2].hasDouble, 0) << "a float after a double clears the flag";

  EXPECT_TRUE(layouts->setStride(3, 12, 1));
  EXPECT_TRUE(layouts->setStride(3, 12, 1));
  EXPECT_FALSE(layouts->setStride(3, 16, 1));
  EXPECT_EQ(layouts->buffers[3].stride, 12u);
  EXPECT_TRUE(layouts->isStrideAligned(3));
  layouts->buffers[3].hasDouble = 1;
  EXPECT_FALSE(layouts->isStrideAligned(3));
  layouts->buffers[3].size = 16;
  EXPECT_FALSE(layouts->strideCoversSize(3));
  EXPECT_EQ(layouts->getStride(3), 12u);
  EXPECT_TRUE(layouts->strideCoversSize(0)) << "no explicit stride";
  EXPECT_TRUE(layouts->isStrideAligned(0));
}

TEST_F(XfbTest, MergeAndCompare) {
  LayoutsPtr a = create(), b = create();
  b->buffers[0].hasDouble = 1;
  EXPECT_TRUE(a->mergeBuffer(0, *b));
  EXPECT_EQ(a->buffers[0].hasDouble, 1);
  EXPECT_TRUE(b->setStride(1, 32, 2));
  EXPECT_TRUE(a->mergeBuffer(1, *b));
  EXPECT_EQ(a->buffers[1].stride, 32u);
  EXPECT_EQ(a->buffers[1].flags, 2);
  EXPECT_TRUE(b->setStride(2, 16, 1));
  EXPECT_TRUE(a->setStride(2, 20, 1));
  EXPECT_FALSE(a->mergeBuffer(2, *b));

  a->addCapture(0, 0, "p", 16, 1);
  a->addCapture(1, 4, "q", 4, 1);
  b->addCapture(0, 0, "p", 16, 1);
  b->addCapture(0, 16, "q", 4, 1);
  b->addCapture(0, 20, "r", 4, 1);
  EXPECT_EQ(a->compareCapture(*b, 0), 0);
  EXPECT_EQ(a->compareCapture(*b, 1), 1) << "another buffer";
  EXPECT_EQ(a->compareCapture(*b, 2), -1);
  a->addCapture(0, 40, "r", 4, 1);
  EXPECT_EQ(a->compareCapture(*b, 2), 1) << "another offset";
}

TEST_F(XfbTest, SerialisedFormRoundTrips) {
  LayoutsPtr empty(XfbBufferLayouts::create(0));
  std::vector<uint8_t> bytes = serialise(*empty);
  EXPECT_EQ(bytes, std::vector<uint8_t>(8, 0));

  LayoutsPtr layouts = create();
  layouts->addCaptureOfType(0, 0, "out.pos", *make(BasicType::Float, 4), 1);
  layouts->addCaptureOfType(2, 8, "d", *make(BasicType::Double), 1);
  layouts->setStride(2, 24, 1);
  bytes = serialise(*layouts);
  // 4 + 4 buffers (14 bytes each plus 8 per range, 2 ranges) + 4 + captures.
  EXPECT_EQ(bytes.size(), 4u + 4 * 14 + 2 * 8 + 4 + (8 + 9) + (2 + 9));
  const uint8_t firstBuffer[] = {1, 0, 0, 0, 0, 0, 0, 0, 15, 0, 0, 0, 0xFF, 0xFF, 0, 0, 16, 0, 0, 0, 0, 1};
  EXPECT_EQ(std::memcmp(bytes.data() + 4, firstBuffer, sizeof firstBuffer), 0) << "little-endian fields";

  LayoutsPtr loaded(XfbBufferLayouts::create(0));
  BinaryReadStream stream(bytes.data(), bytes.size());
  ASSERT_TRUE(loaded->read(stream));
  EXPECT_EQ(stream.getRemaining(), 0u);
  ASSERT_EQ(loaded->buffers.size(), 4u);
  EXPECT_EQ(loaded->buffers[2].stride, 24u);
  EXPECT_EQ(loaded->buffers[2].hasDouble, 1);
  EXPECT_EQ(loaded->buffers[2].ranges[0].last, 15);
  ASSERT_EQ(loaded->captures.size(), 2u);
  EXPECT_EQ(loaded->captures[0].name, "out.pos");
  EXPECT_EQ(loaded->captures[1].buffer, 2);
  EXPECT_EQ(serialise(*loaded), bytes);
}

/// A record the failed reads must leave exactly as it was.
void expectUntouched(const XfbBufferLayouts &layouts) {
  ASSERT_EQ(layouts.buffers.size(), 4u);
  EXPECT_EQ(layouts.buffers[1].stride, 8u);
  ASSERT_EQ(layouts.captures.size(), 1u);
  EXPECT_EQ(layouts.captures[0].name, "kept");
}

TEST_F(XfbTest, TruncatedStreamsFailAndChangeNothing) {
  LayoutsPtr source = create();
  source->addCapture(0, 0, "first", 16, 1);
  source->addCapture(3, 4, "second", 8, 1);
  std::vector<uint8_t> bytes = serialise(*source);
  LayoutsPtr target = create();
  target->setStride(1, 8, 0);
  target->addCapture(1, 0, "kept", 4, 0);
  for (size_t length = 0; length < bytes.size(); ++length) {
    // Exactly the prefix, on the heap, so reading one byte too far is caught.
    std::unique_ptr<uint8_t[]> prefix(new uint8_t[length ? length : 1]);
    std::memcpy(prefix.get(), bytes.data(), length);
    BinaryReadStream stream(prefix.get(), length);
    EXPECT_FALSE(target->read(stream)) << "length " << length;
    expectUntouched(*target);
  }
}

/// Serialised bytes built field by field.
struct StreamBuilder {
  std::vector<uint8_t> bytes;
  StreamBuilder &u32(uint32_t v) {
    for (int i = 0; i < 4; ++i)
      bytes.push_back(uint8_t(v >> (8 * i)));
    return *this;
  }
  StreamBuilder &u8(uint8_t v) {
    bytes.push_back(v);
    return *this;
  }
  StreamBuilder &text(const char *s) {
    bytes.insert(bytes.end(), s, s + std::strlen(s));
    return *this;
  }
  /// One buffer with one range [0, 3], no stride, size 4.
  StreamBuilder &buffer() { return u32(1).u32(0).u32(3).u32(kXfbNoStride).u32(4).u8(0).u8(1); }
};

TEST_F(XfbTest, CorruptStreamsAreRefused) {
  struct Case {
    const char *what;
    StreamBuilder stream;
  } cases[] = {
      {"buffer count above the cap", StreamBuilder().u32(kXfbMaxSerialisedBuffers + 1)},
      {"buffer count beyond the bytes", StreamBuilder().u32(3).buffer()},
      {"range count beyond the bytes", StreamBuilder().u32(1).u32(0x10000000).u32(0).u32(3).u32(0).u32(0)},
      {"capture count beyond the bytes", StreamBuilder().u32(1).buffer().u32(0xFFFFFFFF).text("a").u8(0)},
      {"name without NUL", StreamBuilder().u32(1).buffer().u32(1).text("abcdefghijkl")},
      {"capture in a missing buffer", StreamBuilder().u32(1).buffer().u32(1).text("a").u8(0).u32(1).u32(0).u8(0)},
      {"negative buffer", StreamBuilder().u32(1).buffer().u32(1).text("a").u8(0).u32(0xFFFFFFFF).u32(0).u8(0)},
      {"range index past the ranges", StreamBuilder().u32(1).buffer().u32(1).text("a").u8(0).u32(0).u32(1).u8(0)},
      {"negative range index", StreamBuilder().u32(1).buffer().u32(1).text("a").u8(0).u32(0).u32(0xFFFFFFFF).u8(0)},
  };
  LayoutsPtr target = create();
  target->setStride(1, 8, 0);
  target->addCapture(1, 0, "kept", 4, 0);
  for (const Case &c : cases) {
    const std::vector<uint8_t> &bytes = c.stream.bytes;
    std::unique_ptr<uint8_t[]> copy(new uint8_t[bytes.size()]);
    std::memcpy(copy.get(), bytes.data(), bytes.size());
    BinaryReadStream stream(copy.get(), bytes.size());
    EXPECT_FALSE(target->read(stream)) << c.what;
    expectUntouched(*target);
  }
  StreamBuilder good;
  good.u32(1).buffer().u32(1).text("a").u8(0).u32(0).u32(0).u8(1);
  BinaryReadStream stream(good.bytes.data(), good.bytes.size());
  EXPECT_TRUE(target->read(stream)) << "the same stream with valid references";
  EXPECT_EQ(target->captures.size(), 1u);
}

TEST_F(XfbTest, RandomStreamsNeverReadPastTheirEnd) {
  LayoutsPtr source = create();
  source->addCapture(0, 0, "a", 16, 1);
  source->addCapture(1, 0, "bb", 4, 1);
  std::vector<uint8_t> valid = serialise(*source);
  uint32_t state = 0x12345678;
  auto next = [&state] {
    state = state * 1664525u + 1013904223u;
    return state >> 8;
  };
  LayoutsPtr target = create();
  for (int round = 0; round < 400; ++round) {
    std::vector<uint8_t> bytes;
    if (round % 2) {
      // Random lengths of random bytes, mostly small counts to get deep.
      bytes.resize(next() % 64);
      for (uint8_t &b : bytes)
        b = uint8_t(next() % 4 ? next() % 3 : next());
    } else {
      // The valid stream with a few bytes flipped.
      bytes = valid;
      for (int flips = 0; flips < 3; ++flips)
        bytes[next() % bytes.size()] ^= uint8_t(1u << (next() % 8));
    }
    std::unique_ptr<uint8_t[]> copy(new uint8_t[bytes.size() ? bytes.size() : 1]);
    if (!bytes.empty())
      std::memcpy(copy.get(), bytes.data(), bytes.size());
    BinaryReadStream stream(copy.get(), bytes.size());
    if (target->read(stream)) {
      // Whatever was accepted is internally consistent.
      for (const XfbCapture &capture : target->captures) {
        ASSERT_LT(uint32_t(capture.buffer), target->buffers.size());
        ASSERT_LT(uint32_t(capture.rangeIndex), target->buffers[capture.buffer].ranges.size());
      }
    }
  }
}

} // namespace
} // namespace qa
