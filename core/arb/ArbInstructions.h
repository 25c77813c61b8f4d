// The instruction nodes of an assembly program and the token words they
// write. The token stream, not the nodes, is what the translation reads:
// the word formats below are its contract.
//
// Instruction word: bits 0-7 the word count (this word included), 8-15 the
// opcode, 16-19 the number of sources (1 for SWZ, TEX, TXP, TXB, KIL and
// ARL).
// Operand words: bits 0-9 the register index, 10-12 the register file.
// A destination has its write mask in bits 16-19 (x first). A source has
// the four swizzle selectors in bits 16-18, 19-21, 22-24 and 25-27 and the
// negate flag in bit 28.
// A relatively addressed source takes two words: the first with file 7 and
// the array's base slot as its index; the second with the address
// register's index in bits 0-9, file 6 in bits 10-12, and the signed offset
// from the base slot in bits 16-31. The offset travels apart from the base
// so that a negative one keeps its meaning (c[A0.x - 1] reads the slot
// before the base at run time) instead of wrapping in the 10-bit index.
#pragma once

#include "core/arb/ArbSymbols.h"

#include <cstdint>

namespace qa {

/// The assembly instructions of both program kinds.
enum ArbOpcode : uint32_t {
#define ARB_OPCODE(Name) kArbOp##Name,
#include "core/arb/ArbOpcodes.def"
};

/// The register file field of an operand word.
enum class RegisterFile : uint32_t {
  None = 0,
  Output = 1,
  Temporary = 2,
  /// State, env or local parameters and literal constants, by slot.
  Parameter = 3,
  Attribute = 4,
  AddressRegister = 6,
  /// A parameter addressed through an address register.
  RelativeParameter = 7,
};

/// A source or destination operand as the grammars build it.
struct ArbOperand {
  ArbSymbol* symbol = nullptr;
  /// A swizzle (source) or write mask (destination) was written.
  uint8_t suffixGiven = 0;
  /// The swizzle named a single component.
  uint8_t scalar = 0;
  /// 0 x, 1 y, 2 z, 3 w.
  int32_t swizzle[4] = {0, 1, 2, 3};
  uint8_t negate = 0;
  uint32_t writeMask[4] = {1, 1, 1, 1};
};

/// No symbol, no suffix, identity swizzle, no negation, all components.
void initArbOperand(ArbOperand& operand);
/// 4 with w enabled, else 3 with z, 2 with y, 1 with x, else 0.
uint32_t writtenComponentCount(const ArbOperand& operand);
/// Whether the operand reads through an address register.
bool isRelativeSource(const ArbOperand& operand);

/// Base of the instruction nodes.
class ArbInstruction {
public:
  ArbInstruction(uint32_t opcode, uint32_t textureFlag) : opcode(opcode), textureFlag(textureFlag) {}
  virtual ~ArbInstruction() = default;
  ArbInstruction(const ArbInstruction&) = delete;
  ArbInstruction& operator=(const ArbInstruction&) = delete;

  /// Writes the node's token words at out; returns their number, which is
  /// wordCount().
  virtual uint32_t encode(uint32_t* out) const = 0;
  virtual uint32_t wordCount() const = 0;

  uint32_t opcode;
  /// 1 for texture instructions and KIL.
  uint32_t textureFlag;
};

/// One-source instructions (ABS ... MOV, EX2 ... RSQ, COS, SIN, SCS).
class ArbVectorInstruction : public ArbInstruction {
public:
  ArbVectorInstruction(uint32_t opcode, const ArbOperand& destination, const ArbOperand& source);
  uint32_t encode(uint32_t* out) const override;
  uint32_t wordCount() const override;

  ArbOperand destination;
  ArbOperand source;
};

/// Two-source instructions (ADD ... XPD, POW).
class ArbTwoSourceInstruction : public ArbInstruction {
public:
  ArbTwoSourceInstruction(uint32_t opcode, const ArbOperand& destination, const ArbOperand& source0,
                          const ArbOperand& source1);
  uint32_t encode(uint32_t* out) const override;
  uint32_t wordCount() const override;

  ArbOperand destination;
  ArbOperand sources[2];
};

/// MAD, CMP and LRP.
class ArbThreeSourceInstruction : public ArbInstruction {
public:
  ArbThreeSourceInstruction(uint32_t opcode, const ArbOperand& destination,
                            const ArbOperand (&sources)[3]);
  uint32_t encode(uint32_t* out) const override;
  uint32_t wordCount() const override;

  ArbOperand destination;
  ArbOperand sources[3];
};

/// SWZ: the extended swizzle's four components, stored unchanged (0 zero,
/// +-1 one, +-2 .. +-5 x, y, z, w and their negations).
class ArbSwizzleInstruction : public ArbInstruction {
public:
  ArbSwizzleInstruction(uint32_t opcode, const ArbOperand& destination, const ArbOperand& source,
                        const int32_t (&components)[4]);
  uint32_t encode(uint32_t* out) const override;
  uint32_t wordCount() const override;

  ArbOperand destination;
  ArbOperand source;
  int32_t components[4];
};

/// TEX, TXP, TXB and their saturating forms. The shadow flag is not
/// written; it reaches the program through the texture-unit table. Like
/// every source, a relative one (which fragment programs cannot name)
/// would take one word more.
class ArbTextureInstruction : public ArbInstruction {
public:
  ArbTextureInstruction(uint32_t opcode, const ArbOperand& destination, const ArbOperand& source,
                        int32_t unit, int32_t target, uint8_t shadow);
  uint32_t encode(uint32_t* out) const override;
  uint32_t wordCount() const override;

  int32_t unit;
  int32_t target;
  uint8_t shadow;
  ArbOperand destination;
  ArbOperand source;
};

/// KIL: a source and no destination (one word more for a relative one).
class ArbKillInstruction : public ArbInstruction {
public:
  ArbKillInstruction(uint32_t opcode, const ArbOperand& source);
  uint32_t encode(uint32_t* out) const override;
  uint32_t wordCount() const override;

  ArbOperand source;
};

/// ARL: an address register loaded from a source.
class ArbAddressLoadInstruction : public ArbInstruction {
public:
  ArbAddressLoadInstruction(uint32_t opcode, const ArbOperand& destination, const ArbOperand& source);
  uint32_t encode(uint32_t* out) const override;
  uint32_t wordCount() const override;

  ArbOperand destination;
  ArbOperand source;
};

} // namespace qa
