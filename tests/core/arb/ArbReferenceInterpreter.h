// A small interpreter of assembly programs, written from the instruction
// descriptions of the vertex and fragment program extensions (their
// pseudo-code for LIT, EXP, LOG, RSQ, DST, XPD, SWZ, CMP, LRP, KIL and the
// texture instructions), reading the instruction token stream directly.
// The numeric oracle runs it beside the translated module.
#pragma once

#include "tests/core/arb/ArbToySampler.h"

#include "core/arb/ArbInstructions.h"

#include <cmath>
#include <cstdint>
#include <vector>

namespace qa {
namespace test {

/// What a texture unit holds for the interpreter.
struct ArbReferenceUnit {
  uint32_t target = 1;
  bool shadow = false;
  /// A rectangle texture's size in texels.
  float width = 1.0f, height = 1.0f;
};

// The caller fills params, attribs and units before a run and reads outputs, written and killed
// after it. Nothing here is reset by the interpreter, so temporaries, address registers, written
// flags and a kill carry over if one state serves two runs.
struct ArbReferenceState {
  // Indexed without a range check, so it must cover each slot the program reads, including base +
  // offset + address register for relative sources.
  std::vector<ArbVec4> params;
  ArbVec4 attribs[32] = {};
  ArbVec4 outputs[32] = {};
  // Set per component by write() for file 1, which tells an output component written as 0 from one
  // left untouched.
  bool written[32][4] = {};
  ArbVec4 temps[32] = {};
  int32_t address[4] = {};
  ArbReferenceUnit units[32];
  // Sticky: KIL can set it but nothing clears it, and later instructions still run and fill the
  // outputs.
  bool killed = false;
};

// run() walks the stream and step() executes one instruction, pulling its operand words through
// the shared cursor. The word count in the instruction word is not used to advance, so each case
// must consume exactly the words its instruction has, or the next step starts in the middle of an
// operand.
class ArbReferenceInterpreter {
public:
  // Keeps a reference, so the state must outlive the interpreter.
  explicit ArbReferenceInterpreter(ArbReferenceState &state) : s(state) {}

  /// Runs the stream; false on a word it cannot read.
  bool run(const std::vector<uint32_t> &tokens) {
    // The leading version word is skipped if present. The first word is read unconditionally, so
    // the stream must not be empty.
    at = tokens[0] == 0xFFFF0000u ? 1 : 0;
    words = &tokens;
    // The end marker is looked for only between instructions, so an operand word of the same value
    // does not stop the run.
    while (at < tokens.size() && tokens[at] != 0x0000FFFFu)
      if (!step())
        return false;
    return true;
  }

private:
  struct Dst {
    uint32_t file, index, mask;
  };

  // Past the end it yields 0, which as an operand means file 0: a source of zeros, or a
  // destination that stores nothing.
  uint32_t next() { return at < words->size() ? (*words)[at++] : 0; }

  // Index in bits 0-9, file in 10-12, mask from bit 16 with x lowest: 0x000F0800 is file 2, index
  // 0, all four components.
  Dst destination() {
    const uint32_t w = next();
    return {(w >> 10) & 7, w & 0x3FF, (w >> 16) & 0xF};
  }

  // Fetches the register, then swizzles, then negates. Files without a case read as zeros.
  ArbVec4 source() {
    const uint32_t w = next();
    const uint32_t file = (w >> 10) & 7, index = w & 0x3FF;
    ArbVec4 value{};
    switch (file) {
    case 2:
      value = s.temps[index];
      break;
    case 3:
      value = s.params[index];
      break;
    case 4:
      value = s.attribs[index];
      break;
    case 7: {
      // The address word directly follows its own operand word, so it is consumed here, before any
      // further source.
      const uint32_t address = next();
      // The cast through int16_t restores the sign: an upper half of 0xFFFF is -1. With base 4 and
      // an address register of 3, that reads slot 6.
      const int32_t offset = int32_t(int16_t(uint16_t(address >> 16)));
      value = s.params[size_t(int32_t(index) + offset + s.address[address & 3])];
      break;
    }
    default:
      break;
    }
    ArbVec4 swizzled;
    for (uint32_t i = 0; i < 4; ++i) {
      // Selectors sit three bits apart from bit 16, and the two low bits of each choose the
      // component. One negate bit covers all four.
      swizzled[i] = value[(w >> (16 + 3 * i)) & 3];
      if ((w >> 28) & 1)
        swizzled[i] = -swizzled[i];
    }
    return swizzled;
  }

  // A component is stored only if both the mask and the instruction's own components allow it: XPD
  // passes 0x7, so w keeps its old value even under a full mask.
  void write(const Dst &d, const ArbVec4 &value, bool saturate, uint32_t components = 0xF) {
    for (uint32_t c = 0; c < 4; ++c) {
      if (!(d.mask & components & (1u << c)))
        continue;
      const float v = saturate ? std::min(std::max(value[c], 0.0f), 1.0f) : value[c];
      if (d.file == 2)
        s.temps[d.index][c] = v;
      if (d.file == 1) {
        s.outputs[d.index][c] = v;
        s.written[d.index][c] = true;
      }
    }
  }

  static ArbVec4 splat(float v) { return {v, v, v, v}; }

  static float power(float base, float exponent) {
    // 0^0 is 1 by the extensions' rules.
    return base == 0.0f && exponent == 0.0f ? 1.0f : std::pow(base, exponent);
  }

  bool step() {
    const uint32_t word = next();
    const uint32_t opcode = (word >> 8) & 0xFF;
    // Saturating forms are the plain form plus one, except for the few
    // instructions without one (ARL, EXP, LOG, KIL).
    static const bool kSaturating[68] = {0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 0, 1, 0, 1, 0, 0, 1, 0, 0, 1, 0, 1,
                                         0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0,
                                         1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0};
    if (opcode >= 68)
      return false;
    const bool sat = kSaturating[opcode];
    // Opcode 9, for example, is the saturating form of MOV (8), so the switches below need only
    // the plain opcodes.
    const uint32_t base = sat ? opcode - 1 : opcode;
    // Handled before destination() because KIL has no destination word; its first operand word is
    // already the source.
    if (base == kArbOpKIL) {
      const ArbVec4 a = source();
      for (float v : a)
        s.killed |= v < 0.0f;
      return true;
    }
    const Dst d = destination();
    switch (base) {
    // Four signed selectors follow the source: 0 and 1 are constants, 2 to 5 pick x to w, and a
    // minus sign negates. {-2, 1, 0, 5} gives (-x, 1, 0, w).
    case kArbOpSWZ: {
      const ArbVec4 a = source();
      ArbVec4 r{};
      for (uint32_t c = 0; c < 4; ++c) {
        const int32_t sel = int32_t(next());
        const float magnitude = sel == 0 || sel == 1 || sel == -1 ? float(sel != 0) : a[uint32_t(std::abs(sel) - 2)];
        r[c] = sel < 0 ? -magnitude : magnitude;
      }
      write(d, r, sat);
      return true;
    }
    case kArbOpTEX:
    case kArbOpTXP:
    case kArbOpTXB:
      return texture(base, d, sat);
    case kArbOpARL: {
      const ArbVec4 a = source();
      // Floors rather than truncates, so -0.5 loads -1. The result bypasses write(), so the mask
      // plays no part.
      s.address[d.index & 3] = int32_t(std::floor(a[0]));
      return true;
    }
    default:
      break;
    }
    const uint32_t sources = (word >> 16) & 0xF;
    ArbVec4 a{}, b{}, c{};
    a = source();
    if (sources > 1)
      b = source();
    if (sources > 2)
      c = source();
    ArbVec4 r{};
    uint32_t components = 0xF;
    auto each = [&](auto f) {
      for (uint32_t i = 0; i < 4; ++i)
        r[i] = f(a[i], b[i], c[i]);
    };
    switch (base) {
    case kArbOpABS:
      each([](float x, float, float) { return std::fabs(x); });
      break;
    case kArbOpFLR:
      each([](float x, float, float) { return std::floor(x); });
      break;
    case kArbOpFRC:
      each([](float x, float, float) { return x - std::floor(x); });
      break;
    case kArbOpLIT: {
      const float x = std::max(a[0], 0.0f), y = std::max(a[1], 0.0f);
      const float w = std::min(std::max(a[3], -128.0f), 128.0f);
      r = {1.0f, x, x > 0.0f ? power(y, w) : 0.0f, 1.0f};
      if (sat) {
        // Only the two computed terms are clamped; x and w are 1 anyway.
        write(d, r, true, 0x6);
        write(d, r, false, 0x9);
        return true;
      }
      break;
    }
    case kArbOpMOV:
      r = a;
      break;
    case kArbOpCOS:
      r = splat(std::cos(a[0]));
      break;
    case kArbOpSIN:
      r = splat(std::sin(a[0]));
      break;
    case kArbOpEX2:
      r = splat(std::exp2(a[0]));
      break;
    case kArbOpLG2:
      r = splat(std::log2(a[0]));
      break;
    case kArbOpEXP:
      r = {std::exp2(std::floor(a[0])), a[0] - std::floor(a[0]), std::exp2(a[0]), 1.0f};
      break;
    case kArbOpLOG: {
      // An input of -12 uses 12: the exponent is 3, the mantissa 12 / 8 = 1.5, and z is about
      // 3.585.
      const float t = std::fabs(a[0]);
      const float e = std::floor(std::log2(t));
      r = {e, t / std::exp2(e), std::log2(t), 1.0f};
      break;
    }
    case kArbOpRCP:
      r = splat(1.0f / a[0]);
      break;
    case kArbOpRSQ:
      r = splat(1.0f / std::sqrt(std::fabs(a[0])));
      break;
    case kArbOpSCS:
      // z and w are undefined: the interpreter leaves them.
      r = {std::cos(a[0]), std::sin(a[0]), 0.0f, 0.0f};
      components = 0x3;
      break;
    case kArbOpADD:
      each([](float x, float y, float) { return x + y; });
      break;
    case kArbOpSUB:
      each([](float x, float y, float) { return x - y; });
      break;
    case kArbOpMUL:
      each([](float x, float y, float) { return x * y; });
      break;
    case kArbOpMAD:
      each([](float x, float y, float z) { return x * y + z; });
      break;
    case kArbOpDP3:
      r = splat(a[0] * b[0] + a[1] * b[1] + a[2] * b[2]);
      break;
    case kArbOpDP4:
      r = splat(a[0] * b[0] + a[1] * b[1] + a[2] * b[2] + a[3] * b[3]);
      break;
    case kArbOpDPH:
      // The first operand's w is taken as 1, so b.w is added unscaled.
      r = splat(a[0] * b[0] + a[1] * b[1] + a[2] * b[2] + b[3]);
      break;
    case kArbOpDST:
      r = {1.0f, a[1] * b[1], a[2], b[3]};
      break;
    case kArbOpMAX:
      each([](float x, float y, float) { return x > y ? x : y; });
      break;
    case kArbOpMIN:
      each([](float x, float y, float) { return x < y ? x : y; });
      break;
    case kArbOpSGE:
      each([](float x, float y, float) { return x >= y ? 1.0f : 0.0f; });
      break;
    case kArbOpSLT:
      each([](float x, float y, float) { return x < y ? 1.0f : 0.0f; });
      break;
    case kArbOpXPD:
      // w is undefined: the interpreter leaves it.
      r = {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0], 0.0f};
      components = 0x7;
      break;
    case kArbOpPOW:
      r = splat(power(a[0], b[0]));
      break;
    case kArbOpCMP:
      each([](float x, float y, float z) { return x < 0.0f ? y : z; });
      break;
    case kArbOpLRP:
      each([](float x, float y, float z) { return x * y + (1.0f - x) * z; });
      break;
    default:
      return false;
    }
    write(d, r, sat, components);
    return true;
  }

  // The unit and target words come after the source, including its address word if it is relative,
  // so source() has to run first.
  bool texture(uint32_t base, const Dst &d, bool sat) {
    ArbVec4 a = source();
    const uint32_t unit = next(), target = next();
    const ArbReferenceUnit &u = s.units[unit & 31];
    float coord[3] = {a[0], a[1], a[2]};
    float bias = 0.0f;
    if (base == kArbOpTXP)
      for (float &v : coord)
        v /= a[3];
    if (base == kArbOpTXB)
      bias = a[3];
    // Rectangle textures are addressed in texels.
    if (target == 2) {
      coord[0] /= u.width;
      coord[1] /= u.height;
    }
    const bool cube = target == 4;
    const bool shadow = u.shadow;
    // The third coordinate is passed twice, the second time as the last argument, and for TXP both
    // are already divided by w.
    const ArbVec4 texel = arbToyTexel(unit, cube, shadow, coord[0], coord[1], coord[2], bias, coord[2]);
    write(d, texel, sat);
    return true;
  }

  ArbReferenceState &s;
  const std::vector<uint32_t> *words = nullptr;
  size_t at = 0;
};

} // namespace test
} // namespace qa
