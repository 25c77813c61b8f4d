//===- tests/support/LittleEndianBytes.h - Bytes a test reads and writes --===//
//
// Little-endian words read from and written to a byte vector, composed byte
// by byte so that no test depends on the host's order, and the word hash
// written out from its definition, independent of the driver's, for tests
// that check or forge what the driver hashes.
//
//===----------------------------------------------------------------------===//

#ifndef QA_TESTS_SUPPORT_LITTLEENDIANBYTES_H
#define QA_TESTS_SUPPORT_LITTLEENDIANBYTES_H

#include <cstddef>
#include <cstdint>
#include <vector>

namespace qa::test {

inline uint32_t u32At(const std::vector<uint8_t>& bytes, size_t offset) {
  return uint32_t(bytes[offset]) | uint32_t(bytes[offset + 1]) << 8 | uint32_t(bytes[offset + 2]) << 16 |
         uint32_t(bytes[offset + 3]) << 24;
}

inline uint64_t u64At(const std::vector<uint8_t>& bytes, size_t offset) {
  return uint64_t(u32At(bytes, offset)) | uint64_t(u32At(bytes, offset + 4)) << 32;
}

inline void putU32(std::vector<uint8_t>& bytes, uint32_t value) {
  for (int i = 0; i < 4; ++i)
    bytes.push_back(uint8_t(value >> (8 * i)));
}

inline void putU64(std::vector<uint8_t>& bytes, uint64_t value) {
  putU32(bytes, uint32_t(value));
  putU32(bytes, uint32_t(value >> 32));
}

/// The word mix one word at a time, for inputs too long to hold as words.
struct ReferenceWordHasher {
  uint32_t c = 0x428a2f98u, a = 0x71374491u, b = 0xb5c0fbcfu;

  void add(uint32_t w) {
    uint32_t x = c ^ w, y = a, z = b;
    x = (x - y - z) ^ (z >> 13);
    y = (y - z - x) ^ (x << 8);
    z = (z - x - y) ^ (y >> 13);
    x = (x - y - z) ^ (z >> 12);
    y = (y - z - x) ^ (x << 16);
    z = (z - x - y) ^ (y >> 5);
    x = (x - y - z) ^ (z >> 3);
    y = (y - z - x) ^ (x << 10);
    z = (z - x - y) ^ (y >> 15);
    c = x, a = y, b = z;
  }
  uint64_t value() const { return uint64_t(a) << 32 | b; }
};

/// The word mix over \p words, as its definition gives it.
inline uint64_t referenceWordHash(const std::vector<uint32_t>& words) {
  ReferenceWordHasher hasher;
  for (uint32_t w : words)
    hasher.add(w);
  return hasher.value();
}

/// The word mix over the whole little-endian words of \p size bytes; the
/// bytes of a partial last word are not hashed.
inline uint64_t referenceByteHash(const uint8_t* bytes, size_t size) {
  std::vector<uint32_t> words;
  for (size_t i = 0; i + 4 <= size; i += 4)
    words.push_back(uint32_t(bytes[i]) | uint32_t(bytes[i + 1]) << 8 | uint32_t(bytes[i + 2]) << 16 |
                    uint32_t(bytes[i + 3]) << 24);
  return referenceWordHash(words);
}

inline uint64_t referenceByteHash(const std::vector<uint8_t>& bytes) {
  return referenceByteHash(bytes.data(), bytes.size());
}

} // namespace qa::test

#endif // QA_TESTS_SUPPORT_LITTLEENDIANBYTES_H
