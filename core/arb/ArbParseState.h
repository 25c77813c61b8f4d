// The parser state of assembly programs: the symbols and instruction nodes
// of the program being parsed with their counters, the option bits, the
// outputs, attributes and texture units the program uses, and the roots of
// the binding namespace, which outlive every load. One belongs to each GL
// context; program objects that received a parse hold references on it.
#pragma once

#include "core/arb/ArbInstructions.h"
#include "core/arb/ArbSymbols.h"

#include <cstdint>
#include <vector>

namespace qa {

/// Outputs a vertex program can write, by output index.
constexpr uint32_t kArbOutputCount = 24;
/// Texture units a fragment program can name.
constexpr uint32_t kArbTextureUnitCount = 32;
/// Texture target codes of texture instructions; the shadow codes fold
/// into the first three with the shadow flag set.
enum ArbTextureTarget : int32_t {
  kArbTargetInvalid = -1,
  kArbTarget1D = 0,
  kArbTarget2D = 1,
  kArbTargetRect = 2,
  kArbTarget3D = 3,
  kArbTargetCube = 4,
  kArbTargetShadow1D = 5,
  kArbTargetShadow2D = 6,
  kArbTargetShadowRect = 7,
};
/// Words of the token stream besides the instructions' own.
constexpr uint32_t kArbFramingWords = 2;

struct GlContext;

/// The option bits of OPTION statements, by program kind.
enum ArbVertexOption : uint32_t {
  kArbOptionPositionInvariant = 0x1,
  /// Makes the vertex material attributes usable.
  kArbOptionVertexMaterial = 0x2,
};
enum ArbFragmentOption : uint32_t {
  kArbOptionFogLinear = 0x1,
  kArbOptionFogExp = 0x2,
  kArbOptionFogExp2 = 0x4,
  kArbOptionPrecisionNicest = 0x8,
  kArbOptionPrecisionFastest = 0x10,
  kArbOptionFragmentShadow = 0x20,
  kArbOptionDrawBuffers = 0x40,
};

/// How a fragment program uses one texture unit. The target numbering is
/// the fragment grammar's.
struct ArbTextureUnitUse {
  int32_t target = 0;
  uint8_t used = 0;
  uint8_t shadow = 0;
  uint32_t reserved = 0;
};

class ArbParseState {
public:
  ArbParseState() = default;
  /// Destroys the namespace roots (groups their children, arrays their
  /// elements), then the products of an unfinished parse.
  virtual ~ArbParseState();
  ArbParseState(const ArbParseState&) = delete;
  ArbParseState& operator=(const ArbParseState&) = delete;

  /// A new state with one reference, reset; none when it cannot be made.
  static ArbParseState* create();
  void retain() { ++refCount; }
  /// Drops a reference; the last one destroys the state.
  void release();

  /// The first symbol named name among the common roots, the roots of
  /// kind (0 vertex, 1 fragment), then the program's symbols.
  ArbSymbol* findSymbol(const char* name, uint32_t kind) const;
  /// Appends symbol and counts it; returns it (none for none).
  ArbSymbol* addSymbol(ArbSymbol* symbol);
  /// The last reference of the first reference chain that leads to an
  /// attribute, parameter or output binding binding reads the same source
  /// as; none when there is none.
  ArbNamedRef* findReferenceTo(const ArbLeafSymbol* binding) const;
  /// Among the elements of relatively addressed arrays, the first whose
  /// source binding reads, as its chain's last reference.
  ArbSymbol* findRelativeArrayElement(const ArbLeafSymbol* binding) const;
  /// The program's constant equal to (x, y, z, w) (float equality: 0 and
  /// -0 match, NaN never), or a new one counted and appended; none when it
  /// cannot be allocated.
  ArbConstant* internConstant(float x, float y, float z, float w);
  /// Always a new constant, counted as one and as a parameter too: the
  /// private copy of a constant element of a relatively addressed array.
  ArbConstant* addConstant(float x, float y, float z, float w);
  /// Appends node and counts it with its words.
  ArbInstruction* addInstruction(ArbInstruction* node);
  /// For a named reference to an output: raises the output's written
  /// component count to the operand's.
  void recordOutputWrite(const ArbOperand& destination);
  /// For a named reference to an attribute: marks its input slot in the
  /// material or the attribute mask.
  void recordAttribUse(const ArbOperand& operand);
  uint32_t addOptions(uint32_t bits) { return options_ |= bits; }
  uint32_t options() const { return options_; }
  /// True when the unit is unused or used with this target and shadow flag.
  bool isTextureUnitCompatible(uint32_t unit, int32_t target, uint8_t shadow) const;
  void recordTextureUnit(uint32_t unit, int32_t target, uint8_t shadow);
  /// Destroys the products of the parse and clears every counter; the
  /// word total starts again at the framing words.
  void reset();

  /// Builds the binding namespace of the context (ArbBindingNamespace.h)
  /// under the roots; false at the first allocation failure, keeping the
  /// part built so far.
  bool buildBindingNamespace(GlContext* ctx);
  /// The namespace root called name among the common roots and those of
  /// kind (0 vertex, 1 fragment); none when there is none.
  ArbSymbol* findRoot(const char* name, uint32_t kind) const;
  /// The end-of-program checks of kind against the context's limits: each
  /// exceeded limit appends its line to the context's program errors.
  void checkLimits(GlContext* ctx, uint32_t kind);

  uint64_t refCount = 0;
  ArbSymbolList commonRoots;
  ArbSymbolList vertexRoots;
  ArbSymbolList fragmentRoots;
  /// The program's symbols in creation order, owned until hand-over or reset.
  std::vector<ArbSymbol*> symbols;
  uint32_t outputComponents[kArbOutputCount] = {};
  uint32_t attribMask = 0;
  uint32_t materialMask = 0;
  uint32_t attribCount = 0;
  uint32_t outputCount = 0;
  uint32_t paramCount = 0;
  uint32_t tempCount = 0;
  uint32_t constantCount = 0;
  uint32_t addressCount = 0;
  /// The program's instructions in order, owned until hand-over or reset.
  std::vector<ArbInstruction*> instructions;
  uint32_t instructionCount = 0;
  uint32_t aluCount = 0;
  uint32_t texCount = 0;
  uint32_t wordTotal = kArbFramingWords;
  ArbTextureUnitUse textureUnits[kArbTextureUnitCount];

private:
  void countSymbol(const ArbSymbol* symbol);

  uint32_t options_ = 0;
};

} // namespace qa
