// The shader-object info log and the serialisation streams the front end
// writes its records through.
#include "core/glsl_fe/base/BinaryStream.h"
#include "core/glsl_fe/base/ObjectInfoLog.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace qa {
namespace {

TEST(ObjectInfoLog, PrefixesFollowTheSwitches) {
  struct Case {
    bool category, nameAndNumber;
    const char *text;
  } cases[] = {
      {false, false, "message\n"},
      {true, false, "[Compiler] message\n"},
      {false, true, "(obj: -3) message\n"},
      {true, true, "[Compiler] (obj: -3) message\n"},
  };
  for (const Case &c : cases) {
    ObjectInfoLog log(c.category, c.nameAndNumber);
    EXPECT_TRUE(log.appendLine("Compiler", "obj", -3, "message"));
    EXPECT_STREQ(log.getText(), c.text);
  }
  ObjectInfoLog log(true, true);
  log.appendLine("Compiler", "", 0, "a");
  log.appendLine("Compiler", "", 0, "b");
  EXPECT_STREQ(log.getText(), "[Compiler] (: 0) a\n[Compiler] (: 0) b\n");
  log.reset();
  EXPECT_STREQ(log.getText(), "");
}

TEST(BinaryWriteStream, FixedBufferRefusesWhatDoesNotFit) {
  unsigned char buffer[8] = {};
  BinaryWriteStream stream(buffer, sizeof buffer);
  stream.write("abcdef", 6);
  EXPECT_TRUE(stream.isGood());
  stream.write("xyz", 3);
  EXPECT_EQ(stream.getError(), 2u);
  EXPECT_EQ(stream.getSize(), 6u);
  EXPECT_EQ(buffer[6], 0) << "nothing of the refused write lands";
  EXPECT_EQ(std::memcmp(buffer, "abcdef", 6), 0);
}

TEST(BinaryWriteStream, CountingGrowableAndWindowModes) {
  BinaryWriteStream counter;
  counter.write("abc", 3);
  counter.write("de", 2);
  EXPECT_EQ(counter.getSize(), 5u);
  EXPECT_EQ(counter.getData(), nullptr);

  BinaryWriteStream growable(true);
  std::string expected;
  for (int i = 0; i < 5000; ++i) {
    std::string piece = std::to_string(i) + ",";
    growable.write(piece.data(), piece.size());
    expected += piece;
  }
  ASSERT_TRUE(growable.isGood());
  ASSERT_EQ(growable.getSize(), expected.size());
  EXPECT_EQ(std::string(reinterpret_cast<const char *>(growable.getData()), growable.getSize()), expected);

  unsigned char buffer[4] = {};
  BinaryWriteStream parent(buffer, sizeof buffer);
  BinaryWriteStream window(&parent);
  window.write("ab", 2);
  EXPECT_EQ(parent.getSize(), 2u);
  EXPECT_EQ(window.getSize(), 2u);
  window.write("cde", 3);
  EXPECT_EQ(window.getError(), 2u);
  EXPECT_EQ(window.getSize(), 2u);
}

TEST(BinaryReadStream, ReadsInOrderAndRefusesShortData) {
  const char bytes[] = "name\0\x01\x02\x03\x04";
  BinaryReadStream stream(bytes, 9);
  EXPECT_STREQ(reinterpret_cast<const char *>(stream.getPosition()), "name");
  stream.skip(5);
  uint32_t word = 0;
  stream.read(&word, 4);
  EXPECT_TRUE(stream.isGood());
  EXPECT_EQ(word, 0x04030201u);
  EXPECT_EQ(stream.getOffset(), 9u);
  stream.read(&word, 1);
  EXPECT_EQ(stream.getError(), 2u);
  EXPECT_EQ(stream.getOffset(), 9u) << "a short read copies and advances nothing";
  EXPECT_EQ(word, 0x04030201u);
}

} // namespace
} // namespace qa
