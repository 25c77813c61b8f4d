//===- core/glsl/BitcodeScreen.cpp - Structural check of untrusted bitcode ===//

#include "core/glsl/BitcodeScreen.h"

#include <map>
#include <memory>
#include <new>
#include <vector>

namespace qa {
namespace {

// Fixed abbreviation ids and block ids of the bitstream container.
constexpr uint32_t kEndBlock = 0;
constexpr uint32_t kEnterSubblock = 1;
constexpr uint32_t kDefineAbbrev = 2;
constexpr uint32_t kUnabbrevRecord = 3;
constexpr uint32_t kFirstApplicationAbbrev = 4;
constexpr uint32_t kBlockInfoBlock = 0;
constexpr uint32_t kSetBid = 1;

constexpr uint32_t kTopLevelCodeWidth = 2;
/// Deeper nesting than any module writes; bounds the walk.
constexpr size_t kMaxDepth = 32;
/// A Fixed field is read as one word, a VBR chunk as 32 bits.
constexpr uint64_t kMaxFixedWidth = 64;
constexpr uint64_t kMaxVbrWidth = 32;
constexpr uint32_t kMaxCodeWidth = 32;

enum Encoding : uint8_t { Literal = 0, Fixed = 1, Vbr = 2, Array = 3, Char6 = 4, Blob = 5 };

struct Op {
  Encoding encoding;
  uint64_t value;
};
using Abbrev = std::vector<Op>;
using AbbrevList = std::vector<Abbrev>;

class BitReader {
public:
  BitReader(const uint8_t *bytes, size_t length) : bytes(bytes), bitLength(uint64_t(length) * 8) {}

  bool read(uint64_t width, uint64_t &value) {
    if (width > 64 || bitLength - bit < width)
      return false;
    value = 0;
    for (uint64_t i = 0; i < width; ++i, ++bit)
      value |= uint64_t((bytes[bit / 8] >> (bit % 8)) & 1) << i;
    return true;
  }

  bool readVbr(uint64_t width, uint64_t &value) {
    if (width < 2 || width > kMaxVbrWidth)
      return false;
    value = 0;
    const uint64_t high = uint64_t(1) << (width - 1);
    for (unsigned shift = 0;; shift += unsigned(width - 1)) {
      uint64_t chunk = 0;
      if (shift >= 64 || !read(width, chunk))
        return false;
      value |= (chunk & (high - 1)) << shift;
      if (!(chunk & high))
        return true;
    }
  }

  bool alignTo32() {
    const uint64_t aligned = (bit + 31) & ~uint64_t(31);
    if (aligned > bitLength)
      return false;
    bit = aligned;
    return true;
  }

  bool skipBytes(uint64_t count) {
    if ((bitLength - bit) / 8 < count)
      return false;
    bit += count * 8;
    return true;
  }

  uint64_t position() const { return bit; }
  bool atEnd() const { return bit == bitLength; }

private:
  const uint8_t *bytes;
  uint64_t bitLength;
  uint64_t bit = 0;
};

class Screen {
public:
  Screen(const uint8_t *bytes, size_t length) : in(bytes, length) {}

  bool run() {
    uint64_t magic = 0;
    if (!in.read(32, magic) || magic != 0xdec04342u)
      return false;
    while (!in.atEnd()) {
      uint64_t id = 0;
      if (!in.read(kTopLevelCodeWidth, id) || id != kEnterSubblock || !block(0))
        return false;
    }
    return true;
  }

private:
  // The body of a block whose ENTER_SUBBLOCK id was just read.
  bool block(size_t depth) {
    uint64_t blockId = 0, codeWidth = 0, words = 0;
    if (depth >= kMaxDepth || !in.readVbr(8, blockId) || !in.readVbr(4, codeWidth) || codeWidth == 0 ||
        codeWidth > kMaxCodeWidth || !in.alignTo32() || !in.read(32, words))
      return false;
    const uint64_t end = in.position() + words * 32;
    AbbrevList local = blockInfo[blockId];
    int64_t infoTarget = -1; // SETBID of a block-info block
    for (;;) {
      uint64_t id = 0;
      if (!in.read(codeWidth, id))
        return false;
      switch (id) {
      case kEndBlock:
        return in.alignTo32() && in.position() == end;
      case kEnterSubblock:
        if (!block(depth + 1))
          return false;
        break;
      case kDefineAbbrev: {
        Abbrev abbrev;
        if (!defineAbbrev(abbrev))
          return false;
        if (blockId != kBlockInfoBlock)
          local.push_back(std::move(abbrev));
        else if (infoTarget < 0)
          return false;
        else
          blockInfo[uint64_t(infoTarget)].push_back(std::move(abbrev));
        break;
      }
      case kUnabbrevRecord: {
        uint64_t code = 0;
        std::vector<uint64_t> ops;
        if (!unabbrevRecord(code, ops))
          return false;
        if (blockId == kBlockInfoBlock && code == kSetBid) {
          if (ops.empty())
            return false;
          infoTarget = int64_t(ops[0] & 0x7fffffff);
        }
        break;
      }
      default:
        if (blockId == kBlockInfoBlock || id - kFirstApplicationAbbrev >= local.size() ||
            !abbreviatedRecord(local[id - kFirstApplicationAbbrev]))
          return false;
      }
    }
  }

  bool defineAbbrev(Abbrev &abbrev) {
    uint64_t count = 0;
    if (!in.readVbr(5, count) || count == 0)
      return false;
    for (uint64_t i = 0; i < count; ++i) {
      uint64_t literal = 0, value = 0, encoding = 0;
      if (!in.read(1, literal))
        return false;
      if (literal) {
        if (!in.readVbr(8, value))
          return false;
        abbrev.push_back({Literal, value});
        continue;
      }
      if (!in.read(3, encoding) || encoding < Fixed || encoding > Blob)
        return false;
      if (encoding == Fixed || encoding == Vbr) {
        if (!in.readVbr(5, value))
          return false;
        const uint64_t limit = encoding == Fixed ? kMaxFixedWidth : kMaxVbrWidth;
        if (value == 0) {
          abbrev.push_back({Literal, 0});
          continue;
        }
        if (value > limit || (encoding == Vbr && value < 2))
          return false;
      }
      abbrev.push_back({Encoding(encoding), value});
    }
    return shapeIsValid(abbrev);
  }

  // An array is followed by exactly its element, an encoded scalar (not a
  // literal); a blob is last; neither comes first, where the record code is.
  static bool shapeIsValid(const Abbrev &abbrev) {
    for (size_t i = 0; i < abbrev.size(); ++i) {
      const Encoding e = abbrev[i].encoding;
      if ((e == Array || e == Blob) && i == 0)
        return false;
      if (e == Array) {
        if (i + 2 != abbrev.size())
          return false;
        const Encoding element = abbrev[i + 1].encoding;
        return element == Fixed || element == Vbr || element == Char6;
      }
      if (e == Blob && i + 1 != abbrev.size())
        return false;
    }
    return true;
  }

  bool unabbrevRecord(uint64_t &code, std::vector<uint64_t> &ops) {
    uint64_t count = 0;
    if (!in.readVbr(6, code) || !in.readVbr(6, count))
      return false;
    for (uint64_t i = 0; i < count; ++i) {
      uint64_t value = 0;
      if (!in.readVbr(6, value))
        return false;
      if (ops.size() < 1)
        ops.push_back(value);
    }
    return true;
  }

  bool scalar(const Op &op) {
    uint64_t value = 0;
    switch (op.encoding) {
    case Literal:
      return true;
    case Fixed:
      return in.read(op.value, value);
    case Vbr:
      return in.readVbr(op.value, value);
    case Char6:
      return in.read(6, value);
    default:
      return false;
    }
  }

  bool abbreviatedRecord(const Abbrev &abbrev) {
    for (size_t i = 0; i < abbrev.size(); ++i) {
      const Op &op = abbrev[i];
      uint64_t count = 0;
      if (op.encoding == Array) {
        if (!in.readVbr(6, count))
          return false;
        for (uint64_t n = 0; n < count; ++n)
          if (!scalar(abbrev[i + 1]))
            return false;
        return true;
      }
      if (op.encoding == Blob)
        return in.readVbr(6, count) && in.alignTo32() && in.skipBytes(count) && in.alignTo32();
      if (!scalar(op))
        return false;
    }
    return true;
  }

  BitReader in;
  std::map<uint64_t, AbbrevList> blockInfo;
};

} // namespace

bool screenBitcode(const uint8_t *bytes, size_t length) {
  if (!bytes || length % 4 != 0)
    return false;
  return Screen(bytes, length).run();
}

} // namespace qa
