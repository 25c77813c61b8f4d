// Instruction token streams written by hand, word by word, from the token
// formats (instruction word: count, opcode, source count; operand words:
// index, file, mask or swizzle and negation; a relative source's address
// word with the signed offset in its upper half), for tests that need
// programs before any grammar produces them.
#pragma once

#include "core/arb/ArbInstructions.h"

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace qa {
namespace test {

/// A register: file and index.
struct ArbReg {
  uint32_t file;
  uint32_t index;
};
inline ArbReg arbOutput(uint32_t index) { return {1, index}; }
inline ArbReg arbTemp(uint32_t index) { return {2, index}; }
inline ArbReg arbParam(uint32_t slot) { return {3, slot}; }
inline ArbReg arbAttrib(uint32_t index) { return {4, index}; }
inline ArbReg arbAddress(uint32_t index) { return {6, index}; }

/// A source operand; a relative one reads c[A<address>.x + offset] of the
/// array at base slot index.
struct ArbSrc {
  ArbReg reg;
  std::string swizzle = "xyzw";
  bool negate = false;
  bool relative = false;
  uint32_t address = 0;
  int32_t offset = 0;
};
inline ArbSrc arbSrc(ArbReg reg, const std::string &swizzle = "xyzw", bool negate = false) {
  return {reg, swizzle, negate};
}
inline ArbSrc arbNeg(ArbReg reg, const std::string &swizzle = "xyzw") { return {reg, swizzle, true}; }
inline ArbSrc arbRelative(uint32_t base, int32_t offset, const std::string &swizzle = "xyzw", uint32_t address = 0) {
  return {{7, base}, swizzle, false, true, address, offset};
}

/// A destination with its write mask ("xz" enables x and z).
struct ArbDst {
  ArbReg reg;
  std::string mask = "xyzw";
};

inline uint32_t arbComponentOf(char c) { return c == 'x' ? 0 : c == 'y' ? 1 : c == 'z' ? 2 : 3; }

class ArbStreamWriter {
public:
  ArbStreamWriter() : words{0xFFFF0000u} {}

  /// An instruction of one destination and \p sources.
  ArbStreamWriter &op(uint32_t opcode, const ArbDst &dst, std::initializer_list<ArbSrc> sources) {
    std::vector<uint32_t> body{destinationWord(dst)};
    for (const ArbSrc &source : sources)
      appendSource(body, source);
    return instruction(opcode, uint32_t(sources.size()), body);
  }
  ArbStreamWriter &swz(uint32_t opcode, const ArbDst &dst, const ArbSrc &source, std::initializer_list<int32_t> sel) {
    std::vector<uint32_t> body{destinationWord(dst)};
    appendSource(body, source);
    for (int32_t s : sel)
      body.push_back(uint32_t(s));
    return instruction(opcode, 1, body);
  }
  ArbStreamWriter &tex(uint32_t opcode, const ArbDst &dst, const ArbSrc &source, uint32_t unit, uint32_t target) {
    std::vector<uint32_t> body{destinationWord(dst)};
    appendSource(body, source);
    body.push_back(unit);
    body.push_back(target);
    return instruction(opcode, 1, body);
  }
  ArbStreamWriter &kil(const ArbSrc &source) {
    std::vector<uint32_t> body;
    appendSource(body, source);
    return instruction(kArbOpKIL, 1, body);
  }
  /// Any word, as it is.
  ArbStreamWriter &raw(uint32_t word) {
    words.push_back(word);
    return *this;
  }

  std::vector<uint32_t> finish() const {
    std::vector<uint32_t> stream = words;
    stream.push_back(0x0000FFFFu);
    return stream;
  }

private:
  ArbStreamWriter &instruction(uint32_t opcode, uint32_t sources, const std::vector<uint32_t> &body) {
    words.push_back(uint32_t(body.size() + 1) | opcode << 8 | sources << 16);
    words.insert(words.end(), body.begin(), body.end());
    return *this;
  }
  static uint32_t destinationWord(const ArbDst &dst) {
    uint32_t word = (dst.reg.index & 0x3FF) | dst.reg.file << 10;
    for (char c : dst.mask)
      word |= 1u << (16 + arbComponentOf(c));
    return word;
  }
  static void appendSource(std::vector<uint32_t> &body, const ArbSrc &source) {
    std::string swizzle = source.swizzle;
    while (swizzle.size() < 4)
      swizzle.push_back(swizzle.back());
    uint32_t word = (source.reg.index & 0x3FF) | source.reg.file << 10 | uint32_t(source.negate) << 28;
    for (uint32_t i = 0; i < 4; ++i)
      word |= arbComponentOf(swizzle[i]) << (16 + 3 * i);
    body.push_back(word);
    if (source.relative)
      body.push_back((source.address & 0x3FF) | 6u << 10 | (uint32_t(source.offset) & 0xFFFF) << 16);
  }

  std::vector<uint32_t> words;
};

} // namespace test
} // namespace qa
