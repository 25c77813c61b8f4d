//===- core/glsl/BitcodeScreen.cpp - Structural check of untrusted bitcode ===//

#include "core/glsl/BitcodeScreen.h"

#include <llvm/ADT/ArrayRef.h>
#include <llvm/ADT/StringRef.h>
#include <llvm/Support/SHA1.h>

#include <array>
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
/// The module block and its hash record: five 32-bit words of the SHA-1
/// digest, most significant first.
constexpr uint64_t kModuleBlock = 8;
constexpr uint64_t kModuleHashCode = 17;
constexpr size_t kModuleHashWords = 5;
/// Module records that name a global by (offset, size) in the string
/// table: comdats, variables, functions, aliases and indirect functions.
/// The writer adds each name to the digest, in record order, before the
/// block's bytes.
constexpr uint64_t kNamedRecordCodes[] = {12, 7, 8, 14, 15};
/// The string table block and its one record, a blob.
constexpr uint64_t kStrtabBlock = 23;
constexpr uint64_t kStrtabBlobCode = 1;
/// Operands kept of a record: enough for the hash.
constexpr size_t kKeptOperands = kModuleHashWords;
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

// Where the top-level module blocks, their hash records, the global names
// and the string table lie.
struct ModuleHash {
  struct Name {
    uint64_t offset, size;
  };
  uint32_t moduleBlocks = 0;
  /// Byte offset of the (last) module block's contents, after its length.
  uint64_t contentStart = 0;
  uint32_t hashRecords = 0;
  /// Bit offset of the hash record's abbreviation id.
  uint64_t recordBit = 0;
  std::vector<uint64_t> words;
  /// Something other than the block's end follows the hash record.
  bool trailing = false;
  /// The names of the module's globals, in record order.
  std::vector<Name> names;
  /// A named record with fewer than two operands.
  bool unnamed = false;
  uint32_t strtabBlobs = 0;
  /// Byte offset and size of the string table's blob.
  uint64_t strtabStart = 0, strtabSize = 0;
};

bool namesAGlobal(uint64_t code) {
  for (uint64_t named : kNamedRecordCodes)
    if (code == named)
      return true;
  return false;
}

class Screen {
public:
  Screen(const uint8_t *bytes, size_t length) : in(bytes, length) {}

  const ModuleHash &moduleHash() const { return hash; }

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
    const bool module = depth == 0 && blockId == kModuleBlock;
    if (module) {
      ++hash.moduleBlocks;
      hash.contentStart = in.position() / 8;
    }
    AbbrevList local = blockInfo[blockId];
    int64_t infoTarget = -1; // SETBID of a block-info block
    bool hashSeen = false;
    for (;;) {
      const uint64_t recordBit = in.position();
      uint64_t id = 0;
      if (!in.read(codeWidth, id))
        return false;
      if (hashSeen && id != kEndBlock)
        hash.trailing = true;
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
        if (module && code == kModuleHashCode) {
          hashSeen = true;
          ++hash.hashRecords;
          hash.recordBit = recordBit;
          hash.words = ops;
        }
        if (module)
          noteModuleRecord(code, ops);
        if (blockId == kBlockInfoBlock && code == kSetBid) {
          if (ops.empty())
            return false;
          infoTarget = int64_t(ops[0] & 0x7fffffff);
        }
        break;
      }
      default: {
        std::vector<uint64_t> values; // the code, then the operands
        blobSeen = false;
        if (blockId == kBlockInfoBlock || id - kFirstApplicationAbbrev >= local.size() ||
            !abbreviatedRecord(local[id - kFirstApplicationAbbrev], values))
          return false;
        if (module && !values.empty())
          noteModuleRecord(values[0], std::vector<uint64_t>(values.begin() + 1, values.end()));
        if (depth == 0 && blockId == kStrtabBlock && blobSeen && !values.empty() && values[0] == kStrtabBlobCode)
          noteStrtab();
      }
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
      if (ops.size() < kKeptOperands)
        ops.push_back(value);
    }
    return true;
  }

  void noteModuleRecord(uint64_t code, const std::vector<uint64_t> &ops) {
    if (!namesAGlobal(code))
      return;
    if (ops.size() < 2)
      hash.unnamed = true;
    else
      hash.names.push_back({ops[0], ops[1]});
  }

  void noteStrtab() {
    ++hash.strtabBlobs;
    hash.strtabStart = lastBlobStart;
    hash.strtabSize = lastBlobSize;
  }

  static void keep(std::vector<uint64_t> &values, uint64_t value) {
    if (values.size() <= kKeptOperands)
      values.push_back(value);
  }

  bool scalar(const Op &op, std::vector<uint64_t> &values) {
    uint64_t value = 0;
    bool read = false;
    switch (op.encoding) {
    case Literal:
      value = op.value;
      read = true;
      break;
    case Fixed:
      read = in.read(op.value, value);
      break;
    case Vbr:
      read = in.readVbr(op.value, value);
      break;
    case Char6:
      read = in.read(6, value);
      break;
    default:
      break;
    }
    if (read)
      keep(values, value);
    return read;
  }

  bool abbreviatedRecord(const Abbrev &abbrev, std::vector<uint64_t> &values) {
    for (size_t i = 0; i < abbrev.size(); ++i) {
      const Op &op = abbrev[i];
      uint64_t count = 0;
      if (op.encoding == Array) {
        if (!in.readVbr(6, count))
          return false;
        for (uint64_t n = 0; n < count; ++n)
          if (!scalar(abbrev[i + 1], values))
            return false;
        return true;
      }
      if (op.encoding == Blob) {
        if (!in.readVbr(6, count) || !in.alignTo32())
          return false;
        blobSeen = true;
        lastBlobStart = in.position() / 8;
        lastBlobSize = count;
        return in.skipBytes(count) && in.alignTo32();
      }
      if (!scalar(op, values))
        return false;
    }
    return true;
  }

  BitReader in;
  std::map<uint64_t, AbbrevList> blockInfo;
  ModuleHash hash;
  /// The blob of the abbreviated record read last, if it had one.
  bool blobSeen = false;
  uint64_t lastBlobStart = 0, lastBlobSize = 0;
};

// The digest covers the globals' names, then the module block from its
// first content word up to the hash record, which must start on a word:
// bits of a partly written word before it would be covered by nothing.
bool hashMatches(const uint8_t *bytes, size_t count, const ModuleHash &hash) {
  if (hash.moduleBlocks != 1 || hash.hashRecords != 1 || hash.trailing || hash.recordBit % 32 != 0 ||
      hash.words.size() != kModuleHashWords || hash.unnamed || hash.strtabBlobs > 1 ||
      (!hash.names.empty() && hash.strtabBlobs != 1))
    return false;
  const uint64_t hashedEnd = hash.recordBit / 8;
  if (hashedEnd < hash.contentStart || hashedEnd > count)
    return false;
  llvm::SHA1 hasher;
  for (const ModuleHash::Name &name : hash.names) {
    if (name.offset > hash.strtabSize || name.size > hash.strtabSize - name.offset)
      return false;
    hasher.update(llvm::ArrayRef<uint8_t>(bytes + hash.strtabStart + name.offset, size_t(name.size)));
  }
  hasher.update(llvm::ArrayRef<uint8_t>(bytes + hash.contentStart, size_t(hashedEnd - hash.contentStart)));
  const llvm::StringRef result = hasher.result();
  std::array<uint8_t, 20> digest = {};
  for (size_t i = 0; i < digest.size() && i < result.size(); ++i)
    digest[i] = uint8_t(result[i]);
  for (size_t w = 0; w < kModuleHashWords; ++w) {
    const uint64_t expected = uint64_t(digest[4 * w]) << 24 | uint64_t(digest[4 * w + 1]) << 16 |
                              uint64_t(digest[4 * w + 2]) << 8 | uint64_t(digest[4 * w + 3]);
    if (hash.words[w] != expected)
      return false;
  }
  return true;
}

} // namespace

bool screenBitcode(const uint8_t *bytes, size_t length) {
  if (!bytes || length % 4 != 0)
    return false;
  return Screen(bytes, length).run();
}

bool screenHashedModule(const uint8_t *bytes, size_t length) {
  if (!bytes || length % 4 != 0)
    return false;
  Screen screen(bytes, length);
  return screen.run() && hashMatches(bytes, length, screen.moduleHash());
}

} // namespace qa
