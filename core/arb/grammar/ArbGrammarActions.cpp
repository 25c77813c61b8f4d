// The actions of the assembly grammars that read tokens, apply options and
// build operands: names, constants, suffixes, subscripts and relative
// addressing.
#include "core/arb/grammar/ArbGrammarActions.h"

#include "core/arb/ArbBindingNamespace.h"
#include "core/arb/ArbParseState.h"
#include "core/arb/ProgramError.h"
#include "core/arb/grammar/ArbNumbers.h"
#include "core/context/BoundedPrintf.h"
#include "core/context/Extensions.h"
#include "core/context/GlContext.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace qa {

namespace {

// Turns the names, numbers and suffixes the grammar recognises into option bits, constants and
// operands. An operand starts from a name lookup or an interned constant, and the suffix,
// subscript and relative-address steps then replace its symbol in place. A null symbol marks an
// operand that could not be bound, and the parse carries on after it. Names arrive as malloc
// copies made by takeTokenValue, and the action that consumes one frees it. Symbols created on the
// way go into the shared parser state. Options have to be applied before the operands that depend
// on them, because their bits are read at each use.
struct MessageRow {
  bool nearText;
  const char* format;
};

// Expands the same .def list as the ArbMessage enum, so a row's position equals its enumerator's
// value. rowOf relies on that and does no range check.
constexpr MessageRow kMessages[] = {
#define ARB_GRAMMAR_MESSAGE(Name, NearText, Format) {NearText != 0, Format},
#include "core/arb/grammar/ArbGrammarMessages.def"
};

const MessageRow& rowOf(ArbMessage message) { return kMessages[uint32_t(message)]; }

/// A vertex option: its name and bit.
struct VertexOption {
  const char* name;
  uint32_t bit;
};

constexpr VertexOption kVertexOptions[] = {
    {"ARB_position_invariant", kArbOptionPositionInvariant},
    {"ZAREL_vertex_material", kArbOptionVertexMaterial},
};

/// A fragment option that sets one bit: the bits it cannot stand with, and
/// whether repeating it is reported.
struct FragmentOption {
  const char* name;
  uint32_t bit;
  // Must not contain the option's own bit, or the option would be reported as conflicting with
  // itself.
  uint32_t excludes;
  bool repeatReported;
};

// Each fog row excludes this set minus its own bit, so ARB_fog_exp conflicts with linear and exp2
// but may be repeated without a line.
constexpr uint32_t kFogOptions = kArbOptionFogLinear | kArbOptionFogExp | kArbOptionFogExp2;

constexpr FragmentOption kFragmentOptions[] = {
    {"ARB_precision_hint_nicest", kArbOptionPrecisionNicest, kArbOptionPrecisionFastest, true},
    {"ARB_precision_hint_fastest", kArbOptionPrecisionFastest, kArbOptionPrecisionNicest, true},
    {"ARB_fog_linear", kArbOptionFogLinear, kFogOptions & ~kArbOptionFogLinear, false},
    {"ARB_fog_exp", kArbOptionFogExp, kFogOptions & ~kArbOptionFogExp, false},
    {"ARB_fog_exp2", kArbOptionFogExp2, kFogOptions & ~kArbOptionFogExp2, false},
    {"ARB_draw_buffers", kArbOptionDrawBuffers, 0, false},
    {"ATI_draw_buffers", kArbOptionDrawBuffers, 0, false},
};

/// The component a swizzle or mask letter selects, -1 for none. Fragment
/// programs also name the components r, g, b, a.
int32_t componentOfLetter(const ArbGrammar& g, char letter) {
  static constexpr char kPosition[] = "xyzw";
  static constexpr char kColour[] = "rgba";
  for (int32_t i = 0; i < 4; ++i)
    if (letter == kPosition[i] || (!g.isVertex() && letter == kColour[i]))
      return i;
  return -1;
}

/// Leaves a successful suffix's operand on its concrete binding.
void settleOnConcreteBinding(ArbGrammar& g, ArbOperand& operand) {
  // Set even for a plain swizzle or mask, so that a further suffix such as the second one in
  // '.xyzw.x' is rejected by the parse functions.
  operand.suffixGiven = 1;
  ArbSymbol* binding = resolveArbDefault(operand.symbol);
  // A material attribute without its option ends as a null symbol here, with no line reported at
  // this point.
  operand.symbol = materialRefused(g, binding) ? nullptr : binding;
}

/// One letter names a component for all four selectors; four letters name
/// the four in order. Anything else, or a second suffix, drops the binding.
void parseSourceSwizzle(ArbGrammar& g, ArbOperand& operand, const char* letters) {
  size_t length = std::strlen(letters);
  int32_t selectors[4];
  // The length test comes before the loop and keeps selectors within its four entries. A
  // two-letter suffix such as 'xy' is already invalid here.
  bool valid = !operand.suffixGiven && (length == 1 || length == 4);
  for (size_t i = 0; valid && i < length; ++i) {
    selectors[i] = componentOfLetter(g, letters[i]);
    valid = selectors[i] >= 0;
  }
  if (!valid) {
    operand.symbol = nullptr;
    return;
  }
  // 'y' gives selectors 1, 1, 1, 1, while 'wzyx' gives 3, 2, 1, 0.
  for (size_t i = 0; i < 4; ++i)
    operand.swizzle[i] = selectors[length == 1 ? 0 : i];
  // Records that one component was named, which a four-letter form such as 'xxxx' does not count
  // as.
  operand.scalar = length == 1;
  settleOnConcreteBinding(g, operand);
}

/// The letters must enable components in order, each at most once.
void parseWriteMask(ArbGrammar& g, ArbOperand& operand, const char* letters) {
  if (operand.suffixGiven || letters[0] == '\0') {
    operand.symbol = nullptr;
    return;
  }
  uint32_t mask[4] = {0, 0, 0, 0};
  int32_t next = 0;
  for (const char* at = letters; *at; ++at) {
    int32_t component = componentOfLetter(g, *at);
    // next is the lowest component still allowed. For 'xz' it goes 0, 1, 3 and the mask becomes 1,
    // 0, 1, 0; 'zx' fails because 0 < 3, and 'xx' because 0 < 1. An unknown letter yields -1 and
    // fails the same test.
    if (component < next) {
      operand.symbol = nullptr;
      return;
    }
    mask[component] = 1;
    next = component + 1;
  }
  // The mask is copied only once all letters have passed, so a rejected suffix leaves the
  // operand's previous mask untouched.
  for (int32_t i = 0; i < 4; ++i)
    operand.writeMask[i] = mask[i];
  settleOnConcreteBinding(g, operand);
}

/// The member of the operand's group of that name, none when it has none.
ArbSymbol* memberOf(const ArbOperand& operand, const char* name) {
  return operand.symbol ? resolveArbMember(operand.symbol, name) : nullptr;
}

/// The array a subscript or relative address applies to: references lead
/// to their targets, groups to their defaults.
ArbArray* subscriptedArray(ArbSymbol* symbol) {
  // The loop ends only on an array or on null, which is what makes the cast after it valid. A leaf
  // that is neither reference nor group becomes null.
  while (symbol && !symbol->hasKind(kArbKindArray)) {
    if (ArbNamedRef* ref = asNamedRef(symbol))
      symbol = ref->target();
    else if (symbol->hasKind(kArbKindGroup))
      symbol = static_cast<ArbGroup*>(symbol)->defaultMember();
    else
      symbol = nullptr;
  }
  return static_cast<ArbArray*>(symbol);
}

bool isParamBinding(const ArbGrammar& g, const ArbSymbol* binding) {
  return binding && binding->hasKind(kArbKindParam) && !materialRefused(g, binding);
}

/// Whether the element's binding already belongs to a relatively
/// addressed array, or to an earlier element of this one.
bool elementIsShared(ArbGrammar& g, const ArbArray& array, uint32_t index,
                     const ArbLeafSymbol* binding) {
  if (g.state->findRelativeArrayElement(binding))
    return true;
  // Only earlier elements are compared, so of two equal elements the first keeps its binding and
  // the later one is treated as shared.
  for (uint32_t i = 0; i < index; ++i) {
    const ArbLeafSymbol* earlier = asLeaf(followReferences(array.elementAt(i)));
    if (earlier && binding->readsSameSource(earlier))
      return true;
  }
  return false;
}

/// Before an array's first relative access: its elements must be its own,
/// as they will take consecutive slots. A shared constant gets a private
/// copy instead.
void claimRelativeElements(ArbGrammar& g, ArbArray& array) {
  for (uint32_t i = 0; i < array.elementCount(); ++i) {
    ArbLeafSymbol* binding = asLeaf(followReferences(array.elementAt(i)));
    if (!binding || !elementIsShared(g, array, i, binding))
      continue;
    // Only literals can be duplicated, since a copy of their four values reads the same. Any other
    // binding stands for one particular source, so sharing it is reported and the element is left
    // as it was.
    if (!binding->hasKind(kArbKindLiteral)) {
      reportLine(g, ArbMessage::ElementInTwoRelativeArrays);
      continue;
    }
    const float* v = static_cast<ArbConstant*>(binding)->values();
    // Uses addConstant rather than internConstant, because interning would look for an equal
    // constant and could hand back the shared one again.
    ArbConstant* copy = g.state->addConstant(v[0], v[1], v[2], v[3]);
    auto* element = copy ? new (std::nothrow) ArbNamedRef("<param array element>", copy) : nullptr;
    if (!element) {
      reportOutOfMemory(g);
      continue;
    }
    g.state->addSymbol(element);
    array.replaceElement(i, element);
  }
}

} // namespace

ArbGrammar::ArbGrammar(GlContext* ctx, uint32_t kind)
    : ctx(ctx), state(ctx->arbParseState), kind(kind) {}

// Frees what an unfinished declaration left behind. The names come from malloc in takeTokenValue,
// hence std::free rather than delete.
ArbGrammar::~ArbGrammar() {
  for (char* name : names)
    std::free(name);
  if (pendingArray) {
    // The elements are symbols of the parser state.
    pendingArray->forgetElements();
    delete pendingArray;
  }
}

void reportLine(ArbGrammar& g, ArbMessage message) {
  const MessageRow& row = rowOf(message);
  // The text is passed through "%s", so a percent sign in it is printed as it stands. The
  // overloads with values use the row's text as the format itself, so its placeholders must match
  // their argument types.
  appendProgramError(g.ctx->programError, g.ctx->arbLexer, row.nearText, "%s", row.format);
}

void reportLine(ArbGrammar& g, ArbMessage message, int32_t value) {
  const MessageRow& row = rowOf(message);
  appendProgramError(g.ctx->programError, g.ctx->arbLexer, row.nearText, row.format, value);
}

void reportLine(ArbGrammar& g, ArbMessage message, int32_t first, int32_t second) {
  const MessageRow& row = rowOf(message);
  appendProgramError(g.ctx->programError, g.ctx->arbLexer, row.nearText, row.format, first,
                     second);
}

void reportLine(ArbGrammar& g, ArbMessage message, const char* text) {
  const MessageRow& row = rowOf(message);
  appendProgramError(g.ctx->programError, g.ctx->arbLexer, row.nearText, row.format, text);
}

void reportParserLine(ArbGrammar& g, const char* message) {
  appendProgramError(g.ctx->programError, g.ctx->arbLexer, true, "%s", message);
}

void reportOutOfMemory(ArbGrammar& g) { reportProgramOutOfMemory(g.ctx); }

bool nextLexerToken(ArbGrammar& g, ArbTokenKind& kind) { return nextArbToken(g.ctx->arbLexer, kind); }

const char* currentTokenText(const ArbGrammar& g) { return tokenText(g.ctx->arbLexer); }

// Fills just the member that fits the token kind. Kinds without a value, such as punctuation,
// succeed and leave value untouched.
bool takeTokenValue(ArbGrammar& g, ArbTokenKind kind, ArbGrammarValue& value) {
  const char* text = currentTokenText(g);
  switch (kind) {
  case ArbTokenKind::Identifier: {
    size_t size = std::strlen(text) + 1;
    // The copy is needed because the text belongs to the lexer, while the grammar may use the name
    // only after reading further tokens.
    value.text = static_cast<char*>(std::malloc(size));
    if (!value.text) {
      reportOutOfMemory(g);
      return false;
    }
    std::memcpy(value.text, text, size);
    return true;
  }
  case ArbTokenKind::Integer:
    value.integer = arbIntegerValue(text);
    return true;
  case ArbTokenKind::Float:
    value.real = arbFloatValue(text);
    return true;
  default:
    return true;
  }
}

void applyVertexProgramOption(ArbGrammar& g, char* name) {
  for (const VertexOption& option : kVertexOptions)
    if (std::strcmp(name, option.name) == 0)
      g.state->addOptions(option.bit);
  std::free(name);
}

void applyFragmentProgramOption(ArbGrammar& g, char* name) {
  bool known = false;
  for (const FragmentOption& option : kFragmentOptions) {
    if (std::strcmp(name, option.name) != 0)
      continue;
    known = true;
    // Has to run before addOptions sets the bit, or the first use would already look like a
    // repetition.
    if (option.repeatReported && (g.state->options() & option.bit))
      reportLine(g, ArbMessage::OptionTwice);
    // The option is added even when it conflicts; the reported line is what makes the load fail.
    if (g.state->addOptions(option.bit) & option.excludes)
      reportLine(g, ArbMessage::ExclusiveOptions);
  }
  // Kept out of the table because it also depends on the context's extension. With the extension
  // disabled the name falls through to the invalid-option line.
  if (!known && std::strcmp(name, "ARB_fragment_program_shadow") == 0 &&
      g.ctx->info.extensions.enabled[Ext_GL_ARB_fragment_program_shadow]) {
    known = true;
    g.state->addOptions(kArbOptionFragmentShadow);
  }
  if (!known)
    reportLine(g, ArbMessage::InvalidOption);
  std::free(name);
}

bool materialRefused(const ArbGrammar& g, const ArbSymbol* binding) {
  // Null counts as not refused, so callers have to test for a missing binding themselves.
  if (!binding || !binding->hasKind(kArbKindAttrib))
    return false;
  const auto* attrib = static_cast<const ArbAttribBinding*>(binding);
  return attrib->isMaterial() && !(g.state->options() & kArbOptionVertexMaterial);
}

ArbNamedRef* referenceTo(ArbGrammar& g, ArbLeafSymbol* binding, const char* name) {
  // Reusing a reference keeps one symbol per source, so name is only used when a new one has to be
  // made.
  if (ArbNamedRef* existing = g.state->findReferenceTo(binding))
    return existing;
  auto* ref = new (std::nothrow) ArbNamedRef(name, binding);
  if (!ref) {
    reportOutOfMemory(g);
    return nullptr;
  }
  g.state->addSymbol(ref);
  return ref;
}

ArbOperand identifierOperand(ArbGrammar& g, char* name) {
  ArbOperand operand;
  initArbOperand(operand);
  operand.symbol = g.state->findSymbol(name, g.kind);
  if (!operand.symbol)
    reportLine(g, ArbMessage::UnknownIdentifier, name);
  // Freed after the report, which still prints the name.
  std::free(name);
  return operand;
}

ArbOperand scalarConstantOperand(ArbGrammar& g, float value) {
  ArbConstantVector vector = {4, {value, value, value, value}};
  return vectorConstantOperand(g, vector);
}

ArbOperand vectorConstantOperand(ArbGrammar& g, const ArbConstantVector& vector) {
  ArbOperand operand;
  initArbOperand(operand);
  const float* v = vector.values;
  operand.symbol = g.state->internConstant(v[0], v[1], v[2], v[3]);
  if (!operand.symbol)
    reportOutOfMemory(g);
  return operand;
}

ArbConstantVector startConstantVector(int32_t sign, float value) {
  // Components not written keep these defaults, so '{2, 3}' ends as (2, 3, 0, 1) with count 2.
  return ArbConstantVector{1, {float(sign) * value, 0.0f, 0.0f, 1.0f}};
}

void appendConstantComponent(ArbGrammar& g, ArbConstantVector& vector, int32_t sign, float value) {
  // A fifth value is dropped and count stays at 4, so the write below never leaves the array.
  if (vector.count >= 4) {
    reportLine(g, ArbMessage::TooManyComponents);
    return;
  }
  vector.values[vector.count++] = float(sign) * value;
}

ArbIndexRange indexRange(ArbGrammar& g, int32_t first, int32_t last) {
  if (first > last)
    reportLine(g, ArbMessage::InvalidIndices, first, last);
  // A reversed range is still returned after its line. A negative index turns into a very large
  // unsigned one, which as the last index fails the bounds test in subscriptOperand.
  return ArbIndexRange{uint32_t(first), uint32_t(last)};
}

void selectSourceSuffix(ArbGrammar& g, ArbOperand& operand, char* name) {
  // Members win over swizzles. Picking a member does not set suffixGiven, so a swizzle may still
  // follow it.
  if (ArbSymbol* member = memberOf(operand, name))
    operand.symbol = member;
  else
    parseSourceSwizzle(g, operand, name);
  std::free(name);
}

void selectDestinationSuffix(ArbGrammar& g, ArbOperand& operand, char* name) {
  // With the draw-buffer option 'result.color' is the first draw buffer.
  if (!g.isVertex() && std::strcmp(name, "color") == 0 &&
      (g.state->options() & kArbOptionDrawBuffers)) {
    // selectIndexedResult frees the name, so this path must return without reaching the free
    // below.
    selectIndexedResult(g, operand, name, 0);
    return;
  }
  if (ArbSymbol* member = memberOf(operand, name))
    operand.symbol = member;
  else
    parseWriteMask(g, operand, name);
  std::free(name);
}

void selectIndexedResult(ArbGrammar& g, ArbOperand& operand, char* name, int32_t index) {
  bool drawBuffers = (g.state->options() & kArbOptionDrawBuffers) != 0;
  if (std::strcmp(name, "color") == 0 && !drawBuffers) {
    reportLine(g, ArbMessage::InvalidDestinationRegister);
    // The unsigned comparison in the next branch also rejects negative indices.
    operand.symbol = nullptr;
  } else if (drawBuffers && uint32_t(index) > 7) {
    reportLine(g, ArbMessage::InvalidIndexUsed);
    operand.symbol = nullptr;
  } else {
    // Element names fit in 31 characters; a longer one names no member.
    char element[32];
    int length = boundedSnprintf(element, sizeof(element), SIZE_MAX, "%s[%d]", name, index);
    // For 'color' and index 2 the member looked up is 'color[2]'. A truncated name is never looked
    // up, as it could match the wrong member.
    operand.symbol = length < int(sizeof(element)) ? memberOf(operand, element) : nullptr;
  }
  std::free(name);
}

void subscriptOperand(ArbGrammar& g, ArbOperand& operand, const ArbIndexRange& range) {
  ArbArray* array = subscriptedArray(operand.symbol);
  // Cleared up front so that each early return below leaves the operand without a binding.
  operand.symbol = nullptr;
  if (!array)
    return;
  if (array->subset) {
    reportLine(g, ArbMessage::SubrangeOfSubrange);
    return;
  }
  // Testing last is enough: a single index equals it, and the loop below stops at it.
  if (range.last >= array->elementCount())
    return;
  if (range.first == range.last) {
    operand.symbol = array->elementAt(range.first);
    return;
  }
  auto* subset = new (std::nothrow) ArbArray("<array subset>");
  if (!subset) {
    reportOutOfMemory(g);
    return;
  }
  subset->subset = true;
  // Registered before it is filled, so the parser state already holds the subset when an element
  // turns out to be invalid.
  g.state->addSymbol(subset);
  for (uint32_t i = range.first; i <= range.last; ++i) {
    ArbSymbol* binding = resolveArbDefault(array->elementAt(i));
    if (!isParamBinding(g, binding)) {
      reportLine(g, ArbMessage::InvalidParamBinding);
      continue;
    }
    if (ArbNamedRef* element = referenceTo(g, asLeaf(binding), "<param array element>"))
      subset->append(element);
  }
  operand.symbol = subset;
}

ArbRelativeAddress relativeAddress(ArbGrammar& g, char* registerName, char* component,
                                   int32_t offset) {
  ArbRelativeAddress address = {nullptr, offset};
  if (std::strcmp(component, "x") != 0)
    reportLine(g, ArbMessage::InvalidAddressComponent, component);
  ArbSymbol* symbol = g.state->findSymbol(registerName, g.kind);
  ArbSymbol* target = followReferences(symbol);
  if (!symbol)
    reportLine(g, ArbMessage::UnknownIdentifier, registerName);
  else if (!target || !target->hasKind(kArbKindAddress))
    reportLine(g, ArbMessage::NotAnAddressRegister, registerName);
  else
    address.addressRegister = target;
  // Independent of the checks above, so one address can report several lines. Offsets -64 and 63
  // are accepted; 64 drops even a valid register.
  if (offset < -64 || offset > 63) {
    reportLine(g, ArbMessage::OffsetOutOfRange, offset);
    address.addressRegister = nullptr;
  }
  std::free(registerName);
  std::free(component);
  return address;
}

void addressRelatively(ArbGrammar& g, ArbOperand& operand, const ArbRelativeAddress& address) {
  ArbSymbol* symbol = followReferences(operand.symbol);
  operand.symbol = nullptr;
  ArbArray* array = symbol && symbol->hasKind(kArbKindArray) ? static_cast<ArbArray*>(symbol)
                                                              : nullptr;
  if (!array || !array->relativeAddressable) {
    reportLine(g, ArbMessage::NotRelativeAddressable);
    return;
  }
  // No line here for a missing register, since relativeAddress has already reported why it is
  // missing.
  if (!address.addressRegister || array->elementCount() == 0)
    return;
  // The claim runs once per array, on its first relative access; the flag makes later accesses
  // skip it.
  if (!array->relativelyAddressed) {
    claimRelativeElements(g, *array);
    array->relativelyAddressed = true;
  }
  // The access is expressed relative to element 0, with the register and offset supplying the
  // rest. The last reference of its chain is preferred over the leaf binding as the base.
  ArbSymbol* first = array->elementAt(0);
  ArbNamedRef* last = lastReferenceOfChain(first);
  ArbLeafSymbol* base = last ? last : asLeaf(first);
  auto* ref = base ? new (std::nothrow) ArbRelativeRef(base, address.addressRegister, address.offset)
                   : nullptr;
  if (!ref) {
    reportOutOfMemory(g);
    return;
  }
  operand.symbol = g.state->addSymbol(ref);
}

// Together with extendedSwizzleName this yields one code per component: 0 for zero, 1 or -1 for
// one, and 2 to 5 for x to w, negated by the sign. The sign has no effect on zero.
int32_t extendedSwizzleNumber(ArbGrammar& g, int32_t sign, int32_t value) {
  if (value == 0)
    return 0;
  if (value == 1)
    return sign;
  reportLine(g, ArbMessage::InvalidSwizzleNumber, value);
  return 0;
}

int32_t extendedSwizzleName(ArbGrammar& g, int32_t sign, char* name) {
  int32_t component = name[1] == '\0' ? componentOfLetter(g, name[0]) : -1;
  if (component < 0)
    reportLine(g, ArbMessage::InvalidSwizzleName, name);
  std::free(name);
  // The shift by 2 keeps components clear of the codes for 0 and 1: 'x' gives 2, and '-z' gives
  // -(2 + 2) = -4. A bad name gives 0 after its line.
  return component < 0 ? 0 : sign * (component + 2);
}

} // namespace qa
