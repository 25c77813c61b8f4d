// The instruction nodes and their token words.
#include "core/arb/ArbInstructions.h"

namespace qa {

namespace {

constexpr uint32_t kIndexMask = 0x3FF;
constexpr uint32_t kFileShift = 10;
constexpr uint32_t kOffsetShift = 16;

uint32_t instructionWord(uint32_t words, uint32_t opcode, uint32_t sources) {
  return (words & 0xFF) | (opcode & 0xFF) << 8 | (sources & 0xF) << 16;
}

uint32_t registerBits(int32_t index, RegisterFile file) {
  return (uint32_t(index) & kIndexMask) | uint32_t(file) << kFileShift;
}

uint32_t symbolIndex(const ArbSymbol* symbol) {
  const ArbLeafSymbol* leaf = asLeaf(symbol);
  return leaf ? uint32_t(leaf->index()) : 0;
}

uint32_t destinationRegister(const ArbSymbol* symbol) {
  if (!symbol)
    return 0;
  if (symbol->hasKind(kArbKindTemp))
    return registerBits(int32_t(symbolIndex(symbol)), RegisterFile::Temporary);
  if (symbol->hasKind(kArbKindAddress))
    return registerBits(int32_t(symbolIndex(symbol)), RegisterFile::AddressRegister);
  // An output is written by its own index, whatever slot its reference got.
  const ArbNamedRef* ref = asNamedRef(symbol);
  if (ref && ref->target() && ref->target()->hasKind(kArbKindOutput))
    return registerBits(int32_t(symbolIndex(ref->target())), RegisterFile::Output);
  return 0;
}

uint32_t encodeDestination(const ArbOperand& operand) {
  uint32_t word = 0;
  for (uint32_t i = 0; i < 4; ++i)
    word |= (operand.writeMask[i] & 1) << (16 + i);
  return word | destinationRegister(operand.symbol);
}

uint32_t sourceRegister(const ArbSymbol* symbol) {
  if (!symbol)
    return 0;
  if (symbol->hasKind(kArbKindTemp))
    return registerBits(int32_t(symbolIndex(symbol)), RegisterFile::Temporary);
  const ArbNamedRef* ref = asNamedRef(symbol);
  const ArbSymbol* target = ref ? ref->target() : nullptr;
  if (!target)
    return 0;
  if (target->hasKind(kArbKindParam))
    return registerBits(ref->index(), RegisterFile::Parameter);
  if (target->hasKind(kArbKindAttrib))
    return registerBits(int32_t(symbolIndex(target)), RegisterFile::Attribute);
  return 0;
}

uint32_t swizzleBits(const ArbOperand& operand) {
  uint32_t word = 0;
  for (uint32_t i = 0; i < 4; ++i)
    word |= (uint32_t(operand.swizzle[i]) & 7) << (16 + 3 * i);
  return word | uint32_t(operand.negate & 1) << 28;
}

/// Writes one word, or two for a relative source; returns their number.
uint32_t encodeSourceOperand(const ArbOperand& operand, uint32_t* out) {
  if (!isRelativeSource(operand)) {
    out[0] = swizzleBits(operand) | sourceRegister(operand.symbol);
    return 1;
  }
  const auto* relative = static_cast<const ArbRelativeRef*>(operand.symbol);
  out[0] = swizzleBits(operand) | registerBits(relative->target()->index(),
                                               RegisterFile::RelativeParameter);
  out[1] = registerBits(int32_t(symbolIndex(relative->addressRegister())),
                        RegisterFile::AddressRegister) |
           (uint32_t(relative->offset()) & 0xFFFF) << kOffsetShift;
  return 2;
}

uint32_t relativeCount(const ArbOperand* sources, uint32_t count) {
  uint32_t relative = 0;
  for (uint32_t i = 0; i < count; ++i)
    relative += isRelativeSource(sources[i]) ? 1 : 0;
  return relative;
}

/// The instruction word, the destination and the sources; returns the
/// words written.
uint32_t encodeWithDestination(uint32_t words, uint32_t opcode, const ArbOperand& destination,
                               const ArbOperand* sources, uint32_t count, uint32_t* out) {
  uint32_t at = 0;
  out[at++] = instructionWord(words, opcode, count);
  out[at++] = encodeDestination(destination);
  for (uint32_t i = 0; i < count; ++i)
    at += encodeSourceOperand(sources[i], out + at);
  return at;
}

} // namespace

void initArbOperand(ArbOperand& operand) { operand = ArbOperand{}; }

uint32_t writtenComponentCount(const ArbOperand& operand) {
  for (uint32_t i = 4; i > 0; --i)
    if (operand.writeMask[i - 1] & 1)
      return i;
  return 0;
}

bool isRelativeSource(const ArbOperand& operand) {
  return operand.symbol && operand.symbol->hasKind(kArbKindRelativeRef);
}

ArbVectorInstruction::ArbVectorInstruction(uint32_t opcode, const ArbOperand& destination,
                                           const ArbOperand& source)
    : ArbInstruction(opcode, 0), destination(destination), source(source) {}

uint32_t ArbVectorInstruction::wordCount() const { return 3 + relativeCount(&source, 1); }

uint32_t ArbVectorInstruction::encode(uint32_t* out) const {
  return encodeWithDestination(wordCount(), opcode, destination, &source, 1, out);
}

ArbTwoSourceInstruction::ArbTwoSourceInstruction(uint32_t opcode, const ArbOperand& destination,
                                                 const ArbOperand& source0,
                                                 const ArbOperand& source1)
    : ArbInstruction(opcode, 0), destination(destination), sources{source0, source1} {}

uint32_t ArbTwoSourceInstruction::wordCount() const { return 4 + relativeCount(sources, 2); }

uint32_t ArbTwoSourceInstruction::encode(uint32_t* out) const {
  return encodeWithDestination(wordCount(), opcode, destination, sources, 2, out);
}

ArbThreeSourceInstruction::ArbThreeSourceInstruction(uint32_t opcode,
                                                     const ArbOperand& destination,
                                                     const ArbOperand (&sources)[3])
    : ArbInstruction(opcode, 0), destination(destination),
      sources{sources[0], sources[1], sources[2]} {}

uint32_t ArbThreeSourceInstruction::wordCount() const { return 5 + relativeCount(sources, 3); }

uint32_t ArbThreeSourceInstruction::encode(uint32_t* out) const {
  return encodeWithDestination(wordCount(), opcode, destination, sources, 3, out);
}

ArbSwizzleInstruction::ArbSwizzleInstruction(uint32_t opcode, const ArbOperand& destination,
                                             const ArbOperand& source,
                                             const int32_t (&components)[4])
    : ArbInstruction(opcode, 0), destination(destination), source(source),
      components{components[0], components[1], components[2], components[3]} {}

uint32_t ArbSwizzleInstruction::wordCount() const { return 7 + relativeCount(&source, 1); }

uint32_t ArbSwizzleInstruction::encode(uint32_t* out) const {
  uint32_t at = encodeWithDestination(wordCount(), opcode, destination, &source, 1, out);
  for (int32_t component : components)
    out[at++] = uint32_t(component);
  return at;
}

ArbTextureInstruction::ArbTextureInstruction(uint32_t opcode, const ArbOperand& destination,
                                             const ArbOperand& source, int32_t unit,
                                             int32_t target, uint8_t shadow)
    : ArbInstruction(opcode, 1), unit(unit), target(target), shadow(shadow),
      destination(destination), source(source) {}

uint32_t ArbTextureInstruction::wordCount() const { return 5 + relativeCount(&source, 1); }

uint32_t ArbTextureInstruction::encode(uint32_t* out) const {
  uint32_t at = encodeWithDestination(wordCount(), opcode, destination, &source, 1, out);
  out[at++] = uint32_t(unit);
  out[at++] = uint32_t(target);
  return at;
}

ArbKillInstruction::ArbKillInstruction(uint32_t opcode, const ArbOperand& source)
    : ArbInstruction(opcode, 1), source(source) {}

uint32_t ArbKillInstruction::wordCount() const { return 2 + relativeCount(&source, 1); }

uint32_t ArbKillInstruction::encode(uint32_t* out) const {
  out[0] = instructionWord(wordCount(), opcode, 1);
  return 1 + encodeSourceOperand(source, out + 1);
}

ArbAddressLoadInstruction::ArbAddressLoadInstruction(uint32_t opcode,
                                                     const ArbOperand& destination,
                                                     const ArbOperand& source)
    : ArbInstruction(opcode, 0), destination(destination), source(source) {}

uint32_t ArbAddressLoadInstruction::wordCount() const { return 3 + relativeCount(&source, 1); }

uint32_t ArbAddressLoadInstruction::encode(uint32_t* out) const {
  return encodeWithDestination(wordCount(), opcode, destination, &source, 1, out);
}

} // namespace qa
