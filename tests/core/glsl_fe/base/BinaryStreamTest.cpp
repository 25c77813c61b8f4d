// The info logs of GLSL objects and the serialisation streams every record
// is written and read through, with the word hash they share with the
// shader-source hash.
#include "core/glsl_fe/base/BinaryStream.h"
#include "core/glsl_fe/base/ObjectInfoLog.h"
#include "core/glsl_fe/driver/CompileDriver.h"
#include "tests/support/LittleEndianBytes.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace qa {
namespace {

// Pins the text ObjectInfoLog builds and the error, size and growth rules of BinaryWriteStream in
// its fixed, counting, growable and window modes, together with BinaryReadStream. Error code 2
// reports bytes that do not fit or are not there, a null buffer or a refused window. It stays set
// once raised, while later calls are still tried. Writer and reader are both usable as
// BinaryStream and ByteTransfer, so the last test sends one walk function through both and feeds
// the writer's bytes to the readers. Expected hashes are literals or come from
// test::referenceWordHash.
TEST(ObjectInfoLog, LinesFollowTheSwitches) {
  struct Case {
    const char *what;
    bool ids, category;
    const char *categoryText, *name;
    int32_t number;
    const char *message;
    const char *text;
  } cases[] = {
      {"both off: the message only", false, false, "VRM", "any", 7, "Not enough space for varying.",
       "Not enough space for varying.\n"},
      {"both on, empty category and name", true, true, "", "", 0, "m", "[] (: 0) m\n"},
      {"category only", false, true, "Compiler", "obj", -3, "message", "[Compiler] message\n"},
      {"ids only, a negative number", true, false, "Compiler", "obj", -3, "message", "(obj: -3) message\n"},
      {"both on", true, true, "ValidationError", "p_program_objects", 1628, "Validation Error: T",
       "[ValidationError] (p_program_objects: 1628) Validation Error: T\n"},
      {"an empty message still makes a line", true, true, "Linker", "n", 1, "", "[Linker] (n: 1) \n"},
      {"a message ending in a newline keeps it", false, false, "Linker", "", 0, "x\n", "x\n\n"},
      {"the widest number", true, false, "", "n", INT32_MIN, "m", "(n: -2147483648) m\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    ObjectInfoLog log(c.ids, c.category);
    // Each enabled prefix brings its own trailing blank, so an empty message after "[Linker] (n:
    // 1) " leaves that blank before the newline. The newline is added even when the message
    // already ends in one: "x\n" becomes "x\n\n".
    log.appendLine(c.categoryText, c.name, c.number, c.message);
    EXPECT_STREQ(log.getText(), c.text);
    EXPECT_EQ(log.length(), std::strlen(c.text));
  }
  // Lines accumulate in call order until reset, which empties the text.
  ObjectInfoLog log(true, true);
  log.appendLine("Compiler", "", 0, "a");
  log.appendLine("Compiler", "", 0, "b");
  EXPECT_STREQ(log.getText(), "[Compiler] (: 0) a\n[Compiler] (: 0) b\n");
  log.reset();
  EXPECT_STREQ(log.getText(), "");
  EXPECT_TRUE(log.showIds && log.showCategory) << "reset keeps the switches";
}

TEST(ObjectInfoLog, FormattingHelpersEndInANul) {
  char digits[kFormattedIntSize];
  // The filler shows that the final byte is really written: "-42" is far shorter than the buffer,
  // yet its last byte must still be a NUL.
  std::memset(digits, 'x', sizeof digits);
  formatIntToBuffer(digits, -42);
  EXPECT_STREQ(digits, "-42");
  EXPECT_EQ(digits[kFormattedIntSize - 1], '\0');

  // Size 6 keeps the five characters ", 3, " plus the NUL and drops the name; size 1 has room for
  // the NUL alone.
  struct Case {
    size_t size;
    const char *text;
  } cases[] = {{64, ", 3, \"color\""}, {6, ", 3, "}, {1, ""}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.size);
    std::vector<char> buffer(c.size, 'x');
    formatLocationAndName(buffer.data(), buffer.size(), 3, "color");
    EXPECT_STREQ(buffer.data(), c.text);
    EXPECT_EQ(buffer.back(), '\0');
  }
}

TEST(BinaryWriteStream, FixedStreamsKeepTheFirstErrorAndTryLaterWrites) {
  BinaryWriteStream overNull(nullptr, 16);
  EXPECT_EQ(overNull.getError(), 2u) << "a null buffer is an error before the first write";
  // An empty write needs no space, but it must not clear the error either.
  overNull.write("", 0);
  EXPECT_EQ(overNull.getError(), 2u);
  EXPECT_EQ(overNull.getSize(), 0u);

  unsigned char buffer[8] = {};
  BinaryWriteStream stream(buffer, sizeof buffer);
  struct Step {
    const char *bytes;
    uint64_t count;
    uint64_t size;
    uint32_t error;
  } steps[] = {{"abcde", 5, 5, 0}, {"WXYZ", 4, 5, 2}, {"fgh", 3, 8, 2}};
  // The second write would reach 9 of 8 bytes, so it is refused whole and the size stays 5. The
  // third needs exactly the 3 bytes left and lands, though the error remains 2. Callers may
  // therefore check the error once at the end, but must not take a grown size for success.
  for (const Step &s : steps) {
    SCOPED_TRACE(s.bytes);
    stream.write(s.bytes, s.count);
    EXPECT_EQ(stream.getSize(), s.size);
    EXPECT_EQ(stream.getError(), s.error);
  }
  EXPECT_EQ(std::memcmp(buffer, "abcdefgh", 8), 0) << "nothing of the refused write lands";

  unsigned char small[4] = {};
  BinaryWriteStream reserving(small, sizeof small);
  // Reserving advances the size just as a write does: 3 of 4 bytes are taken, so asking for 2 more
  // fails and leaves the size at 3.
  EXPECT_EQ(reserving.reserve(3), small);
  EXPECT_EQ(reserving.reserve(2), nullptr);
  EXPECT_EQ(reserving.getError(), 2u);
  EXPECT_EQ(reserving.getSize(), 3u);
}

TEST(BinaryWriteStream, CountingStreamsMeasureWritesAndReservations) {
  BinaryWriteStream counter;
  counter.write("abc", 3);
  // No memory stands behind a counting stream, so reserve returns null although it adds to the
  // size: 3 + 100 + 2 = 105. Code that serves this mode too has to ask ok() and not treat the null
  // pointer as failure.
  EXPECT_EQ(counter.reserve(100), nullptr);
  counter.write("de", 2);
  EXPECT_TRUE(counter.ok()) << "reserve in Counting mode is no error";
  EXPECT_EQ(counter.getSize(), 105u);
  EXPECT_EQ(counter.getData(), nullptr);
  EXPECT_EQ(counter.hashWords64(), 0x71374491b5c0fbcfull) << "no bytes hash as no words";
}

TEST(BinaryWriteStream, GrowableStreamsDoubleTheirBlock) {
  BinaryWriteStream growable(true);
  EXPECT_EQ(growable.getCapacity(), 16384u);
  std::string expected;
  // Stopping just past 16384 bytes forces a single doubling. The running numbers make a lost or
  // misplaced piece show up in the comparison.
  for (int i = 0; expected.size() < 16385; ++i) {
    std::string piece = std::to_string(i) + ",";
    growable.write(piece.data(), piece.size());
    expected += piece;
  }
  ASSERT_TRUE(growable.ok());
  EXPECT_EQ(growable.getCapacity(), 32768u);
  EXPECT_EQ(std::string(reinterpret_cast<const char *>(growable.getData()), growable.getSize()), expected);

  BinaryWriteStream sized;
  sized.init(BinaryStreamMode::Growable, nullptr, 8);
  EXPECT_EQ(sized.getCapacity(), 8u);
  uint8_t *place = sized.reserve(20);
  ASSERT_NE(place, nullptr);
  EXPECT_EQ(sized.getCapacity(), 32u) << "8 doubled until 20 fit";
  // The caller fills reserved bytes itself; reserve has already counted all 20 in the size.
  std::memset(place, 'r', 20);
  EXPECT_EQ(sized.getSize(), 20u);
}

TEST(BinaryWriteStream, AWindowFollowsItsParentsMovedBlock) {
  BinaryWriteStream parent;
  parent.init(BinaryStreamMode::Growable, nullptr, 16);
  parent.write("head", 4);
  // The parent grows from 16 to 8192 bytes after the window is carved, so
  // its block is reallocated under the window.
  BinaryWriteStream directory;
  // The window claims bytes 4 to 11 of the parent, whose size moves to 12 at once, so what the
  // parent writes next lands behind the still empty window.
  BinaryWriteStream::initWindow(directory, parent, 8);
  EXPECT_EQ(directory.getMode(), BinaryStreamMode::Window);
  EXPECT_EQ(parent.getSize(), 12u);
  std::vector<uint8_t> tail(4096, 't');
  parent.write(tail.data(), tail.size());
  ASSERT_TRUE(parent.ok());
  EXPECT_GE(parent.getCapacity(), 4108u);
  // This write comes after the parent has grown on purpose: a window that had kept the address
  // from its creation would now write into the old block. It has to find its place through the
  // parent each time.
  directory.write("12345678", 8);
  EXPECT_TRUE(directory.ok());
  EXPECT_EQ(std::memcmp(parent.getData(), "head12345678", 12), 0);
  EXPECT_EQ(parent.getData()[12], 't');

  BinaryWriteStream nested;
  // The refusal marks both the new stream and the window it was asked of, so either one reveals
  // it.
  BinaryWriteStream::initWindow(nested, directory, 2);
  EXPECT_EQ(nested.getError(), 2u) << "no window of a window";
  EXPECT_EQ(directory.getError(), 2u);
}

TEST(BinaryWriteStream, WindowsOfFixedAndCountingParents) {
  unsigned char buffer[8] = {};
  BinaryWriteStream fixed(buffer, sizeof buffer);
  fixed.write("ab", 2);
  BinaryWriteStream inside;
  // The parent's buffer cannot move here, so the window is simply a fixed stream over bytes 2 to
  // 5, and the parent goes on at byte 6.
  BinaryWriteStream::initWindow(inside, fixed, 4);
  EXPECT_EQ(inside.getMode(), BinaryStreamMode::Fixed);
  inside.write("cdef", 4);
  fixed.write("gh", 2);
  EXPECT_EQ(std::memcmp(buffer, "abcdefgh", 8), 0);
  BinaryWriteStream tooBig;
  // The parent is full at 8 bytes, so even one more fails: both streams carry the error and the
  // parent's size is unchanged.
  BinaryWriteStream::initWindow(tooBig, fixed, 1);
  EXPECT_EQ(tooBig.getError(), 2u);
  EXPECT_EQ(fixed.getError(), 2u);
  EXPECT_EQ(fixed.getSize(), 8u);

  BinaryWriteStream counter;
  counter.write("a", 1);
  BinaryWriteStream measured;
  // Measuring a layout needs no special case for windows: the parent counts the 10 bytes when the
  // window is made, giving 1 + 10 = 11.
  BinaryWriteStream::initWindow(measured, counter, 10);
  EXPECT_EQ(measured.getMode(), BinaryStreamMode::Counting);
  EXPECT_EQ(counter.getSize(), 11u);
}

TEST(BinaryWriteStream, HashWords64OverWholeWords) {
  // Bytes after the last whole 4-byte word do not enter the hash: "abc" gives the value of no
  // words, and "abcde" that of "abcd". Data whose tail matters must be padded before hashing.
  struct Case {
    const char *bytes;
    uint64_t hash;
  } cases[] = {
      {"", 0x71374491b5c0fbcfull},
      {"abc", 0x71374491b5c0fbcfull},
      {"abcd", 0x79e8f94289c07bab},
      {"abcde", 0x79e8f94289c07bab},
      {"abcdefgh", test::referenceWordHash({0x64636261u, 0x68676665u})},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.bytes);
    BinaryWriteStream stream(true);
    stream.write(c.bytes, std::strlen(c.bytes));
    EXPECT_EQ(stream.hashWords64(), c.hash);
  }
  // Ties the literal used above to the reference function, so the two sources of expected values
  // cannot drift apart.
  EXPECT_EQ(test::referenceWordHash({0x64636261u}), 0x79e8f94289c07bab);

  // The free form reads little-endian words at any byte address.
  const uint8_t unaligned[] = {0xEE, 0x61, 0x62, 0x63, 0x64, 0x65, 0x66, 0x67, 0x68, 0x69};
  // The count is in words, not bytes: 2 covers 0x61 to 0x68 and leaves 0x69 out.
  EXPECT_EQ(hashWords64(unaligned + 1, 2), test::referenceWordHash({0x64636261u, 0x68676665u}));
  EXPECT_EQ(hashWords64(unaligned + 1, 0), 0x71374491b5c0fbcfull);

  // The shader-source hash mixes its words with the same function.
  const char *strings[] = {"ab", "cd"};
  ShaderSourceRecord source;
  source.count = 2;
  source.strings = strings;
  // The strings are hashed as one run of bytes: "ab" and "cd" fill one word together and give the
  // hash of "abcd".
  EXPECT_EQ(hashShaderSource(source), 0x79e8f94289c07bab);
}

TEST(BinaryReadStream, ShortReadsAndSkipsMoveNothing) {
  const char bytes[] = "name\0\x01\x02\x03";
  // The length 8 leaves out the NUL the compiler adds to the literal.
  BinaryReadStream stream(bytes, 8);
  EXPECT_TRUE(stream.isReading());
  uint64_t count = 0;
  EXPECT_EQ(stream.peek(&count), reinterpret_cast<const uint8_t *>(bytes));
  EXPECT_EQ(count, 8u);
  // Passes "name" and its NUL, leaving 3 bytes, so the 4-byte read and the 4-byte skip below are
  // both one byte short.
  stream.skip(5);
  uint32_t word = 0xAAAAAAAAu;
  stream.read(&word, 4);
  EXPECT_EQ(stream.getError(), 2u);
  EXPECT_EQ(stream.getOffset(), 5u) << "a short read copies and advances nothing";
  EXPECT_EQ(word, 0xAAAAAAAAu);
  stream.skip(4);
  EXPECT_EQ(stream.getOffset(), 5u);
  uint8_t three[3] = {};
  stream.read(three, 3);
  EXPECT_EQ(stream.getOffset(), 8u) << "later reads are still tried";
  EXPECT_EQ(three[2], 3);
  EXPECT_EQ(stream.getError(), 2u) << "the first error stays";
  // At the end peek gives null and sets the count to zero, so a stale count cannot survive.
  EXPECT_EQ(stream.peek(&count), nullptr);
  EXPECT_EQ(count, 0u);
}

TEST(BinaryStream, OneWalkerServesBothDirections) {
  struct Record {
    uint32_t id = 0;
    uint16_t flags = 0;
  };
  // The same stream object is passed twice, once for the record markers and once for the bytes.
  // The record is taken by mutable reference because reading fills it.
  auto walk = [](BinaryStream &stream, ByteTransfer &bytes, Record &r) {
    stream.beginRecord("Record");
    bytes.transfer(&r.id, sizeof r.id);
    bytes.transfer(&r.flags, sizeof r.flags);
    stream.endRecord();
    return bytes.ok();
  };
  Record out{0x01020304u, 0x0506};
  BinaryWriteStream writer(true);
  ASSERT_TRUE(walk(writer, writer, out));
  // Only the fields take space, 4 + 2 bytes; the record markers and the name add none.
  ASSERT_EQ(writer.getSize(), 6u);
  const uint8_t expected[] = {4, 3, 2, 1, 6, 5};
  EXPECT_EQ(std::memcmp(writer.getData(), expected, 6), 0);

  Record in;
  BinaryReadStream reader(writer.getData(), writer.getSize());
  ASSERT_TRUE(walk(reader, reader, in));
  EXPECT_EQ(in.id, out.id);
  EXPECT_EQ(in.flags, out.flags);

  Record truncated;
  // With 5 bytes the id still reads, but flags needs 2 and finds 1, so the walk fails on a partly
  // filled record. Callers must not use it.
  BinaryReadStream shortReader(writer.getData(), 5);
  EXPECT_FALSE(walk(shortReader, shortReader, truncated));
  EXPECT_EQ(truncated.flags, 0) << "the zeroed field stays zero";
}

} // namespace
} // namespace qa
