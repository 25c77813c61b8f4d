// The parser state of assembly programs.
#include "core/arb/ArbParseState.h"

#include <cstring>
#include <new>

namespace qa {

namespace {

constexpr uint32_t kBindingKinds = kArbKindAttrib | kArbKindParam | kArbKindOutput;

void destroySymbols(std::vector<ArbSymbol*>& list) {
  for (ArbSymbol* symbol : list) {
    // The elements are symbols of the list themselves.
    if (symbol->hasKind(kArbKindArray))
      static_cast<ArbArray*>(symbol)->forgetElements();
    delete symbol;
  }
  // Leaves no dangling pointers behind, so the list can be filled or destroyed again.
  list.clear();
}

template <typename List> ArbSymbol* findIn(const List& list, const char* name) {
  // Returns the first match in list order; the comparison is case-sensitive.
  for (ArbSymbol* symbol : list)
    if (std::strcmp(symbol->name(), name) == 0)
      return symbol;
  return nullptr;
}

/// The binding a named reference leads to, none for another symbol.
const ArbSymbol* referencedBinding(const ArbOperand& operand, uint32_t kind) {
  // Looks one step ahead only: a reference to another reference is not followed, unlike in
  // chainReadsSource().
  const ArbNamedRef* ref = asNamedRef(operand.symbol);
  const ArbSymbol* target = ref ? ref->target() : nullptr;
  return target && target->hasKind(kind) ? target : nullptr;
}

/// The symbol's chain leads to a binding whose source binding reads.
bool chainReadsSource(ArbSymbol* symbol, const ArbLeafSymbol* binding) {
  // Follows the references to their end first, so an alias of an alias matches as well as a direct
  // reference.
  const ArbLeafSymbol* end = asLeaf(followReferences(symbol));
  return end && end->hasKind(kBindingKinds) && binding->readsSameSource(end);
}

} // namespace

ArbParseState::~ArbParseState() {
  // The root lists are deleted only here. reset() leaves them alone, so they outlast the single
  // program.
  for (ArbSymbolList* roots : {&commonRoots, &vertexRoots, &fragmentRoots}) {
    for (ArbSymbol* root : *roots)
      delete root;
    roots->clear();
  }
  reset();
}

ArbParseState* ArbParseState::create() {
  ArbParseState* state = new (std::nothrow) ArbParseState();
  if (!state)
    return nullptr;
  // The caller owns this first reference and gives it up with release().
  state->refCount = 1;
  // Gives the counters and wordTotal their starting values, the same ones each later program
  // begins with.
  state->reset();
  return state;
}

void ArbParseState::release() {
  // The state may be gone after this call, so a caller must not touch it unless it holds another
  // reference.
  if (--refCount == 0)
    delete this;
}

ArbSymbol* ArbParseState::findSymbol(const char* name, uint32_t kind) const {
  // The roots are searched before the program's own symbols, so a root's name wins over an equal
  // declared one. Kind 0 selects the vertex roots, any other value the fragment roots.
  if (ArbSymbol* found = findIn(commonRoots, name))
    return found;
  if (ArbSymbol* found = findIn(kind == 0 ? vertexRoots : fragmentRoots, name))
    return found;
  return findIn(symbols, name);
}

void ArbParseState::countSymbol(const ArbSymbol* symbol) {
  if (const ArbNamedRef* ref = asNamedRef(symbol)) {
    // A reference counts by what it names directly; a reference to a
    // reference is the same source counted already.
    const ArbSymbol* target = ref->target();
    if (!target || target->hasKind(kArbKindNamedRef))
      return;
    if (target->hasKind(kArbKindParam))
      ++paramCount;
    else if (target->hasKind(kArbKindAttrib))
      ++attribCount;
    else if (target->hasKind(kArbKindOutput))
      ++outputCount;
    return;
  }
  // Arrays and relative references take no count. Attrib, param and output bindings match none of
  // the tests below either; they count through the references that name them.
  if (!symbol->isLeaf() || symbol->hasKind(kArbKindRelativeRef))
    return;
  if (symbol->hasKind(kArbKindTemp))
    ++tempCount;
  else if (symbol->hasKind(kArbKindLiteral))
    ++constantCount;
  else if (symbol->hasKind(kArbKindAddress))
    ++addressCount;
}

ArbSymbol* ArbParseState::addSymbol(ArbSymbol* symbol) {
  if (!symbol)
    return nullptr;
  // The list owns the symbol from here on, and reset() deletes each entry. Adding the same symbol
  // twice would delete it twice.
  symbols.push_back(symbol);
  countSymbol(symbol);
  return symbol;
}

// Finds a reference that already reads the same source as binding, so that it can be shared. The
// first match in the order of addition wins, and what comes back is the last reference of its
// chain, not the symbol found.
ArbNamedRef* ArbParseState::findReferenceTo(const ArbLeafSymbol* binding) const {
  if (!binding)
    return nullptr;
  for (ArbSymbol* symbol : symbols)
    if (asNamedRef(symbol) && chainReadsSource(symbol, binding))
      return lastReferenceOfChain(symbol);
  return nullptr;
}

ArbSymbol* ArbParseState::findRelativeArrayElement(const ArbLeafSymbol* binding) const {
  if (!binding)
    return nullptr;
  for (ArbSymbol* symbol : symbols) {
    // Only arrays flagged as relatively addressed qualify; the cast is valid because the kind test
    // comes first.
    if (!symbol->hasKind(kArbKindArray) || !static_cast<ArbArray*>(symbol)->relativelyAddressed)
      continue;
    const auto* array = static_cast<ArbArray*>(symbol);
    for (uint32_t i = 0; i < array->elementCount(); ++i) {
      ArbSymbol* element = array->elementAt(i);
      if (!chainReadsSource(element, binding))
        continue;
      ArbNamedRef* last = lastReferenceOfChain(element);
      // An element that is no reference has no last reference and is returned itself.
      return last ? static_cast<ArbSymbol*>(last) : element;
    }
  }
  return nullptr;
}

ArbConstant* ArbParseState::internConstant(float x, float y, float z, float w) {
  for (ArbSymbol* symbol : symbols) {
    if (!symbol->hasKind(kArbKindLiteral))
      continue;
    auto* constant = static_cast<ArbConstant*>(symbol);
    const float* v = constant->values();
    // Values are matched with ==, so 0 and -0 share a constant, while a NaN matches nothing and
    // gets a new one each time. Constants made by addConstant() are found too, as both kinds live
    // in symbols.
    if (v[0] == x && v[1] == y && v[2] == z && v[3] == w)
      return constant;
  }
  ArbConstant* constant = new (std::nothrow) ArbConstant(x, y, z, w);
  if (constant)
    addSymbol(constant);
  return constant;
}

// Unlike internConstant() this never shares: equal values give separate constants. Each counts
// twice, in constantCount through addSymbol() and in paramCount here.
ArbConstant* ArbParseState::addConstant(float x, float y, float z, float w) {
  ArbConstant* constant = new (std::nothrow) ArbConstant(x, y, z, w);
  if (!constant)
    return nullptr;
  addSymbol(constant);
  ++paramCount;
  return constant;
}

ArbInstruction* ArbParseState::addInstruction(ArbInstruction* node) {
  if (!node)
    return nullptr;
  instructions.push_back(node);
  ++instructionCount;
  // A textureFlag other than 0 or 1 counts in instructionCount alone.
  if (node->textureFlag == 0)
    ++aluCount;
  else if (node->textureFlag == 1)
    ++texCount;
  // The length is taken now, so words a node gains after this call are not in the total.
  wordTotal += node->wordCount();
  return node;
}

void ArbParseState::recordOutputWrite(const ArbOperand& destination) {
  const ArbSymbol* output = referencedBinding(destination, kArbKindOutput);
  if (!output)
    return;
  int32_t index = static_cast<const ArbLeafSymbol*>(output)->index();
  if (index < 0 || uint32_t(index) >= kArbOutputCount)
    return;
  // Keeps the largest count seen per output: a write of two components followed by a write of one
  // leaves 2.
  uint32_t written = writtenComponentCount(destination);
  if (written > outputComponents[index])
    outputComponents[index] = written;
}

void ArbParseState::recordAttribUse(const ArbOperand& operand) {
  const ArbSymbol* binding = referencedBinding(operand, kArbKindAttrib);
  if (!binding)
    return;
  const auto* attrib = static_cast<const ArbAttribBinding*>(binding);
  if (attrib->inputSlot() < 0)
    return;
  // The remainder keeps the shift below 32: slot 5 sets 0x20, and slot 35 shares bit 3 with slot
  // 3.
  uint32_t bit = 1u << (uint32_t(attrib->inputSlot()) % 32);
  if (attrib->isMaterial())
    materialMask |= bit;
  else
    attribMask |= bit;
}

bool ArbParseState::isTextureUnitCompatible(uint32_t unit, int32_t target, uint8_t shadow) const {
  if (unit >= kArbTextureUnitCount)
    return false;
  const ArbTextureUnitUse& use = textureUnits[unit];
  // An unused unit accepts any target; a used one must match in both target and shadow.
  return !use.used || (use.target == target && use.shadow == shadow);
}

void ArbParseState::recordTextureUnit(uint32_t unit, int32_t target, uint8_t shadow) {
  if (unit >= kArbTextureUnitCount)
    return;
  // Overwrites an earlier use without comparing, so isTextureUnitCompatible() has to be asked
  // first.
  textureUnits[unit].used = 1;
  textureUnits[unit].target = target;
  textureUnits[unit].shadow = shadow;
}

// Returns the state to that of a fresh program, but keeps the roots and the reference count. The
// destructor relies on it to free the symbols and instructions.
void ArbParseState::reset() {
  destroySymbols(symbols);
  for (ArbInstruction* node : instructions)
    delete node;
  instructions.clear();
  std::memset(outputComponents, 0, sizeof(outputComponents));
  attribMask = materialMask = options_ = 0;
  attribCount = outputCount = paramCount = tempCount = constantCount = addressCount = 0;
  instructionCount = aluCount = texCount = 0;
  // The total starts at the framing words, not at 0, and addInstruction() adds to it.
  wordTotal = kArbFramingWords;
  for (ArbTextureUnitUse& use : textureUnits)
    use = ArbTextureUnitUse{};
}

} // namespace qa
