// The actions of the assembly grammars that emit instructions and declare
// names.
#include "core/arb/grammar/ArbGrammarActions.h"

#include "core/arb/ArbBindingNamespace.h"
#include "core/arb/ArbParseState.h"
#include "core/context/Extensions.h"
#include "core/context/GlContext.h"
#include "core/context/Settings.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace qa {

namespace {

// Turns parsed statements into symbols and instruction nodes in the grammar's parse state. An
// emitting action resolves its operands in place, builds a node with a nothrow new and passes it
// to commitInstruction, which appends it and records what it writes and reads. A declaring action
// looks up the name, resolves what it is bound to, adds a symbol and frees the name text. Name
// lists and brace lists are gathered in the grammar over several calls, until the closing
// declaration consumes them. Failures are reported through the shared helpers, and no status goes
// back to the caller.
void applySign(ArbOperand& operand, int32_t sign) {
  if (sign < 0)
    operand.negate = 1;
}

/// A destination must be a temporary or an output; an output is written
/// through a reference.
bool resolveDestination(ArbGrammar& g, ArbOperand& destination) {
  ArbSymbol* binding = resolveArbDefault(destination.symbol);
  // Cleared before the checks, so a refused destination holds null and not the symbol it was
  // parsed with.
  destination.symbol = nullptr;
  if (!binding || materialRefused(g, binding) ||
      !binding->hasKind(kArbKindTemp | kArbKindOutput)) {
    reportLine(g, ArbMessage::InvalidDestinationRegister);
    return false;
  }
  if (binding->hasKind(kArbKindOutput))
    destination.symbol = referenceTo(g, asLeaf(binding), "<implicit>");
  else
    destination.symbol = binding;
  return destination.symbol != nullptr;
}

/// The MOV of (0, 0, 0, 1) that gives a temporary read before any write
/// its defined value.
void initialiseTemporary(ArbGrammar& g, ArbSymbol* temporary) {
  // Marked before the MOV is made, so a later read of this temporary does not try to initialise it
  // again, even if making the node fails here.
  temporary->addKind(kArbKindWritten);
  ArbOperand destination, source;
  initArbOperand(destination);
  initArbOperand(source);
  destination.symbol = temporary;
  ArbConstant* value = g.state->internConstant(0.0f, 0.0f, 0.0f, 1.0f);
  source.symbol = value ? referenceTo(g, value, "<implicit>") : nullptr;
  auto* node = source.symbol ? new (std::nothrow) ArbVectorInstruction(kArbOpMOV, destination, source)
                             : nullptr;
  if (!node) {
    reportOutOfMemory(g);
    return;
  }
  // Added while the reading instruction is still being resolved, so the MOV stands ahead of it in
  // the program.
  g.state->addInstruction(node);
}

/// A source must be an attribute, a parameter or a temporary; attributes
/// and parameters are read through references.
bool resolveSource(ArbGrammar& g, ArbOperand& source) {
  ArbSymbol* binding = resolveArbDefault(source.symbol);
  source.symbol = nullptr;
  if (!binding || !binding->hasKind(kArbKindAttrib | kArbKindParam | kArbKindTemp)) {
    reportLine(g, ArbMessage::InvalidSourceRegister);
    return false;
  }
  // Tested first because a relative reference is used as it stands; the last branch would wrap it
  // in a second reference.
  if (binding->hasKind(kArbKindRelativeRef)) {
    source.symbol = binding;
  } else if (binding->hasKind(kArbKindTemp)) {
    // The written mark is set only when an instruction is committed. If the first statement using
    // r is ADD r, r, c, its source r is still unwritten here, so one MOV goes in before the ADD;
    // later reads find the mark and add nothing.
    if (!binding->hasKind(kArbKindWritten))
      initialiseTemporary(g, binding);
    source.symbol = binding;
  } else {
    source.symbol = referenceTo(g, asLeaf(binding), "<implicit>");
  }
  return source.symbol != nullptr;
}

/// Appends a made node with what it writes and reads; reports a node that
/// could not be made.
void commitInstruction(ArbGrammar& g, ArbInstruction* node, const ArbOperand* destination,
                       const ArbOperand* sources, uint32_t count) {
  // Callers can pass the result of a nothrow new straight in, as exhaustion is handled here.
  if (!node) {
    reportOutOfMemory(g);
    return;
  }
  g.state->addInstruction(node);
  // The symbol is not null here: callers that pass a destination return early when resolving it
  // failed. The mark set here is the one resolveSource tests before it reads a temporary.
  if (destination && destination->symbol->hasKind(kArbKindTemp))
    destination->symbol->addKind(kArbKindWritten);
  // Output writes and attribute uses are tracked for vertex programs only.
  if (!g.isVertex())
    return;
  if (destination)
    g.state->recordOutputWrite(*destination);
  for (uint32_t i = 0; i < count; ++i)
    g.state->recordAttribUse(sources[i]);
}

/// Resolves the destination and every source (each reports its own
/// failure); true when all are valid.
bool resolveOperands(ArbGrammar& g, ArbOperand& destination, ArbOperand* sources,
                     const int32_t* signs, uint32_t count) {
  for (uint32_t i = 0; i < count; ++i)
    applySign(sources[i], signs[i]);
  bool valid = resolveDestination(g, destination);
  // The call stands to the left of && so that each source is resolved even after an earlier
  // operand failed. With the order swapped, short-circuiting would skip the later sources and
  // their messages.
  for (uint32_t i = 0; i < count; ++i)
    valid = resolveSource(g, sources[i]) && valid;
  return valid;
}

// One texture target keyword, the code it yields and the conditions textureTarget checks before
// accepting it.
struct TargetName {
  const char* name;
  int32_t code;
  // Accepted only while the program has the fragment shadow option set.
  bool shadow;
  // Accepted only when the context enables one of the two rectangle texture extensions.
  bool rectangle;
};

// The two flags are tested independently: SHADOWRECT needs both the option and an extension, while
// 2D needs neither.
constexpr TargetName kTargetNames[] = {
    {"1D", kArbTarget1D, false, false},
    {"2D", kArbTarget2D, false, false},
    {"3D", kArbTarget3D, false, false},
    {"CUBE", kArbTargetCube, false, false},
    {"RECT", kArbTargetRect, false, true},
    {"SHADOW1D", kArbTargetShadow1D, true, false},
    {"SHADOW2D", kArbTargetShadow2D, true, false},
    {"SHADOWRECT", kArbTargetShadowRect, true, true},
};

bool rectangleSupported(const GlContext* ctx) {
  const uint8_t* enabled = ctx->info.extensions.enabled;
  return enabled[Ext_GL_ARB_texture_rectangle] || enabled[Ext_GL_EXT_texture_rectangle];
}

/// A new reference of a declared name to binding, or to the reference that
/// already reads it.
void declareReference(ArbGrammar& g, const char* name, ArbSymbol* target) {
  auto* ref = new (std::nothrow) ArbNamedRef(name, target);
  if (!ref) {
    reportOutOfMemory(g);
    return;
  }
  g.state->addSymbol(ref);
}

// Only reports. The declarations that call this carry on and still add their symbol, whereas
// declareListedNames skips a name that is already visible.
void reportIfVisible(ArbGrammar& g, const char* name) {
  if (g.state->findSymbol(name, g.kind))
    reportLine(g, ArbMessage::RedeclaredIdentifier, name);
}

/// The target a declared reference points at: the existing reference to
/// the same source, else the binding.
ArbSymbol* declarationTarget(ArbGrammar& g, ArbSymbol* binding) {
  // When a reference to the same input or output exists, a second declared name is given that
  // reference as its target, not the binding itself.
  ArbNamedRef* existing = g.state->findReferenceTo(asLeaf(binding));
  return existing ? static_cast<ArbSymbol*>(existing) : binding;
}

/// The array whose elements a brace-list item contributes: references
/// lead to targets, groups and arrays of groups to their defaults; none
/// when the item is a single binding.
ArbArray* itemArray(ArbSymbol* symbol) {
  while (symbol) {
    if (ArbNamedRef* ref = asNamedRef(symbol)) {
      symbol = ref->target();
    } else if (symbol->hasKind(kArbKindGroup)) {
      symbol = static_cast<ArbGroup*>(symbol)->defaultMember();
    } else if (symbol->hasKind(kArbKindArray)) {
      auto* array = static_cast<ArbArray*>(symbol);
      ArbSymbol* first = array->elementAt(0);
      // An array of leaves is the wanted result. An array without a default member or without a
      // first element is returned too, as there is nothing further to follow; otherwise the
      // elements are groups and the search goes on through the default member.
      if (!array->defaultMember() || !first || first->isLeaf())
        return array;
      symbol = array->defaultMember();
    } else {
      return nullptr;
    }
  }
  return nullptr;
}

// Takes null and answers false, so the result of resolveArbDefault can be passed unchecked.
bool isParamElement(const ArbGrammar& g, const ArbSymbol* binding) {
  return binding && binding->hasKind(kArbKindParam) && !materialRefused(g, binding);
}

/// One element of a brace list: a reference already is one; a binding is
/// reached through a new element reference.
void appendParamElement(ArbGrammar& g, ArbSymbol* element) {
  ArbSymbol* binding = resolveArbDefault(element);
  if (!isParamElement(g, binding)) {
    reportLine(g, ArbMessage::InvalidParamBinding);
    return;
  }
  ArbSymbol* entry = element;
  if (!asNamedRef(element)) {
    entry = new (std::nothrow) ArbNamedRef("<param array element>", binding);
    if (!entry) {
      reportOutOfMemory(g);
      return;
    }
    g.state->addSymbol(entry);
  }
  // The pending array must exist by now; appendParamListItem makes it before it calls this
  // function.
  g.pendingArray->append(entry);
}

/// TEMP and ADDRESS: one symbol per name not yet visible.
template <typename Symbol> void declareListedNames(ArbGrammar& g) {
  for (char* name : g.names) {
    // Each symbol is added before the next name is looked up, so TEMP a, a; declares a once and
    // reports the second.
    if (g.state->findSymbol(name, g.kind)) {
      reportLine(g, ArbMessage::RedeclaredIdentifier, name);
    } else if (auto* symbol = new (std::nothrow) Symbol(name)) {
      g.state->addSymbol(symbol);
    } else {
      reportOutOfMemory(g);
    }
    // The list owns its strings, so each is freed whether its symbol was added, refused or could
    // not be made. Clearing the list afterwards leaves no freed pointer for the next statement.
    std::free(name);
  }
  g.names.clear();
}

} // namespace

void emitVectorInstruction(ArbGrammar& g, uint32_t opcode, ArbOperand destination, int32_t sign,
                           ArbOperand source) {
  // The operands are by-value parameters, so resolving symbols and setting negation in place does
  // not reach the caller's copies.
  if (!resolveOperands(g, destination, &source, &sign, 1))
    return;
  commitInstruction(g, new (std::nothrow) ArbVectorInstruction(opcode, destination, source),
                    &destination, &source, 1);
}

void emitTwoSourceInstruction(ArbGrammar& g, uint32_t opcode, ArbOperand destination,
                              int32_t sign0, ArbOperand source0, int32_t sign1, ArbOperand source1) {
  // Resolution rewrites these array entries. The node has to be built from them, since source0 and
  // source1 keep their unresolved symbols and lack the sign.
  ArbOperand sources[2] = {source0, source1};
  const int32_t signs[2] = {sign0, sign1};
  if (!resolveOperands(g, destination, sources, signs, 2))
    return;
  commitInstruction(
      g, new (std::nothrow) ArbTwoSourceInstruction(opcode, destination, sources[0], sources[1]),
      &destination, sources, 2);
}

void emitThreeSourceInstruction(ArbGrammar& g, uint32_t opcode, ArbOperand destination,
                                int32_t sign0, ArbOperand source0, int32_t sign1,
                                ArbOperand source1, int32_t sign2, ArbOperand source2) {
  ArbOperand sources[3] = {source0, source1, source2};
  const int32_t signs[3] = {sign0, sign1, sign2};
  if (!resolveOperands(g, destination, sources, signs, 3))
    return;
  commitInstruction(g, new (std::nothrow) ArbThreeSourceInstruction(opcode, destination, sources),
                    &destination, sources, 3);
}

void emitScalarInstruction(ArbGrammar& g, uint32_t opcode, ArbOperand destination, int32_t sign,
                           ArbOperand source) {
  // A source that is not scalar is reported without stopping, so the operand checks that follow
  // can still add their own messages.
  if (!source.scalar)
    reportLine(g, ArbMessage::OperandNotScalar);
  emitVectorInstruction(g, opcode, destination, sign, source);
}

void emitPowInstruction(ArbGrammar& g, uint32_t opcode, ArbOperand destination, int32_t sign0,
                        ArbOperand source0, int32_t sign1, ArbOperand source1) {
  // The operands are tested separately, so a statement with two wrong ones gets both messages.
  if (!source0.scalar)
    reportLine(g, ArbMessage::FirstOperandNotScalar);
  if (!source1.scalar)
    reportLine(g, ArbMessage::SecondOperandNotScalar);
  emitTwoSourceInstruction(g, opcode, destination, sign0, source0, sign1, source1);
}

void emitSwizzleInstruction(ArbGrammar& g, uint32_t opcode, ArbOperand destination,
                            ArbOperand source, const int32_t (&components)[4]) {
  // The component selection comes from the components argument, so a suffix on the source as well
  // is an error.
  if (source.suffixGiven)
    reportLine(g, ArbMessage::CannotSwizzleSource);
  // A positive sign leaves the operand's negate flag as it is.
  const int32_t sign = 1;
  if (!resolveOperands(g, destination, &source, &sign, 1))
    return;
  commitInstruction(
      g, new (std::nothrow) ArbSwizzleInstruction(opcode, destination, source, components),
      &destination, &source, 1);
}

void emitAddressLoad(ArbGrammar& g, ArbOperand destination, int32_t sign, ArbOperand source) {
  applySign(source, sign);
  // Resolved here because resolveDestination accepts only temporaries and outputs.
  ArbSymbol* binding = resolveArbDefault(destination.symbol);
  bool valid = false;
  // The mask must be written out and select the first component alone: 1,0,0,0 passes, while
  // 1,1,0,0 or a missing suffix is reported.
  if (!binding || !binding->hasKind(kArbKindAddress)) {
    reportLine(g, ArbMessage::InvalidAddressRegister);
  } else if (!destination.suffixGiven || !destination.writeMask[0] || destination.writeMask[1] ||
             destination.writeMask[2] || destination.writeMask[3]) {
    reportLine(g, ArbMessage::InvalidAddressWriteMask);
  } else {
    valid = true;
  }
  destination.symbol = valid ? binding : nullptr;
  // The source is resolved even when the destination was refused, so one statement can report
  // both.
  valid = resolveSource(g, source) && valid;
  if (!valid)
    return;
  commitInstruction(g, new (std::nothrow) ArbAddressLoadInstruction(kArbOpARL, destination, source),
                    &destination, &source, 1);
}

// The form without an index selects unit 0. A wrong name is reported and also yields 0, so the
// caller gets a usable index either way. Takes over name and frees it.
int32_t textureUnit(ArbGrammar& g, char* name) {
  if (std::strcmp(name, "texture") != 0)
    reportLine(g, ArbMessage::InvalidTextureImageUnit);
  std::free(name);
  return 0;
}

int32_t textureUnitAt(ArbGrammar& g, char* name, int32_t unit) {
  bool valid = std::strcmp(name, "texture") == 0;
  if (!valid)
    reportLine(g, ArbMessage::InvalidTextureImageUnit);
  std::free(name);
  // Compared unsigned, so no number can index the unit records from below.
  if (uint32_t(unit) > 31) {
    reportLine(g, ArbMessage::InvalidTextureUnitNumber, unit);
    valid = false;
  }
  // The name and the number are checked independently, so a wrong name with unit 40 gives two
  // messages. Either failure falls back to unit 0.
  return valid ? unit : 0;
}

int32_t textureTarget(ArbGrammar& g, char* name) {
  // Stays invalid both for an unknown name and for a known one whose condition fails, such as
  // SHADOW2D without the option, so both end in the same message.
  int32_t code = kArbTargetInvalid;
  for (const TargetName& target : kTargetNames) {
    if (std::strcmp(name, target.name) != 0)
      continue;
    bool shadowAllowed = !target.shadow || (g.state->options() & kArbOptionFragmentShadow);
    bool rectangleAllowed = !target.rectangle || rectangleSupported(g.ctx);
    if (shadowAllowed && rectangleAllowed)
      code = target.code;
  }
  if (code == kArbTargetInvalid)
    reportLine(g, ArbMessage::InvalidTextureTarget);
  std::free(name);
  return code;
}

void emitTextureInstruction(ArbGrammar& g, uint32_t opcode, ArbOperand destination, int32_t sign,
                            ArbOperand source, int32_t unit, int32_t target) {
  if (!resolveOperands(g, destination, &source, &sign, 1))
    return;
  uint8_t shadow = 0;
  // Relies on the order of the target codes, with the shadow forms from kArbTargetShadow1D
  // upwards. Subtracting that code makes SHADOW1D 0, and the comparison travels on as a separate
  // flag.
  if (target >= kArbTargetShadow1D) {
    target -= kArbTargetShadow1D;
    // With comparison disabled by the setting, the target is still reduced but the node and the
    // unit record carry no shadow flag.
    shadow = settings().OGL_disableShadowCompare ? 0 : 1;
  }
  auto* node = new (std::nothrow)
      ArbTextureInstruction(opcode, destination, source, unit, target, shadow);
  // Tested here and not left to commitInstruction, because the unit must not be recorded for a
  // node that was never made.
  if (!node) {
    reportOutOfMemory(g);
    return;
  }
  // An instruction whose target or shadow flag conflicts with the unit's earlier use is dropped.
  // The node has not been added to the state yet, so it is deleted here.
  if (!g.state->isTextureUnitCompatible(uint32_t(unit), target, shadow)) {
    reportLine(g, ArbMessage::DifferentTextureTargets);
    delete node;
    return;
  }
  // Recorded only once the instruction is sure to be added, so a rejected one leaves no claim on
  // the unit.
  g.state->recordTextureUnit(uint32_t(unit), target, shadow);
  commitInstruction(g, node, &destination, &source, 1);
}

void emitKill(ArbGrammar& g, int32_t sign, ArbOperand source) {
  applySign(source, sign);
  if (!resolveSource(g, source))
    return;
  // A kill writes nothing, hence the null destination, which commitInstruction tests for.
  commitInstruction(g, new (std::nothrow) ArbKillInstruction(kArbOpKIL, source), nullptr, &source,
                    1);
}

// Takes over name, which stays in the list until declareListedNames frees it at the end of the
// TEMP or ADDRESS statement.
void addListName(ArbGrammar& g, char* name) { g.names.push_back(name); }

void declareTemporaries(ArbGrammar& g) { declareListedNames<ArbTemporary>(g); }

void declareAddressRegisters(ArbGrammar& g) { declareListedNames<ArbAddressRegister>(g); }

void declareAttrib(ArbGrammar& g, char* name, const ArbOperand& binding) {
  // A suffix or a redeclared name is reported without ending the declaration; an invalid binding
  // is what keeps the reference from being made.
  if (binding.suffixGiven)
    reportLine(g, ArbMessage::CannotSwizzleAttrib);
  reportIfVisible(g, name);
  ArbSymbol* attrib = resolveArbDefault(binding.symbol);
  if (!attrib || !attrib->hasKind(kArbKindAttrib) || materialRefused(g, attrib)) {
    reportLine(g, ArbMessage::InvalidAttribBinding);
  } else {
    // Differs from attrib only when an earlier reference to this input was found, so the check
    // below compares the new binding with that earlier one.
    ArbSymbol* target = declarationTarget(g, attrib);
    // One input named both ways (conventionally and as a generic attribute).
    if (g.isVertex() && target != attrib && !attrib->isCompatibleWith(target))
      reportLine(g, ArbMessage::ConventionalAndGeneric);
    declareReference(g, name, target);
  }
  std::free(name);
}

void declareOutput(ArbGrammar& g, char* name, const ArbOperand& binding) {
  if (binding.suffixGiven)
    reportLine(g, ArbMessage::CannotWriteMaskResult);
  reportIfVisible(g, name);
  ArbSymbol* output = resolveArbDefault(binding.symbol);
  if (!output || !output->hasKind(kArbKindOutput))
    reportLine(g, ArbMessage::InvalidOutputBinding);
  else
    declareReference(g, name, declarationTarget(g, output));
  std::free(name);
}

void declareAlias(ArbGrammar& g, char* name, char* other) {
  reportIfVisible(g, name);
  // No kind is tested, so an alias can name whatever symbol is visible, and it points at that
  // symbol directly without a search for an existing reference.
  ArbSymbol* target = g.state->findSymbol(other, g.kind);
  if (!target)
    reportLine(g, ArbMessage::UnknownIdentifier, other);
  else
    declareReference(g, name, target);
  std::free(name);
  std::free(other);
}

void declareParam(ArbGrammar& g, char* name, const ArbOperand& binding) {
  if (binding.suffixGiven)
    reportLine(g, ArbMessage::CannotSwizzleParam);
  reportIfVisible(g, name);
  ArbSymbol* param = resolveArbDefault(binding.symbol);
  // The same test as for a brace-list element, so a single parameter and an array accept the same
  // bindings.
  if (!isParamElement(g, param))
    reportLine(g, ArbMessage::InvalidParamBinding);
  else
    declareReference(g, name, declarationTarget(g, param));
  std::free(name);
}

void appendParamListItem(ArbGrammar& g, const ArbOperand& item) {
  // Made at the first item and kept in the grammar between calls, until declareParamArray takes
  // it.
  if (!g.pendingArray) {
    g.pendingArray = new (std::nothrow) ArbArray("");
    if (!g.pendingArray) {
      reportOutOfMemory(g);
      return;
    }
    g.pendingArray->relativeAddressable = true;
  }
  if (item.suffixGiven) {
    reportLine(g, ArbMessage::CannotSwizzleParam);
    return;
  }
  ArbArray* items = itemArray(item.symbol);
  if (!items) {
    appendParamElement(g, item.symbol);
    return;
  }
  // Elements are appended one by one, so the pending array counts elements, not items: a single
  // binding followed by a four-element array gives 5.
  for (uint32_t i = 0; i < items->elementCount(); ++i)
    appendParamElement(g, items->elementAt(i));
}

void declareParamArray(ArbGrammar& g, char* name, int32_t size) {
  ArbArray* array = g.pendingArray;
  // Detached at once, so the next brace list starts a new array.
  g.pendingArray = nullptr;
  if (array) {
    // A size that is not positive skips the check. A declared size of 4 with 3 appended elements
    // is reported, yet the array is still added under its name.
    if (size > 0 && uint32_t(size) != array->elementCount())
      reportLine(g, ArbMessage::IncorrectArrayLength, size, int32_t(array->elementCount()));
    reportIfVisible(g, name);
    array->setNameIfEmpty(name);
    g.state->addSymbol(array);
  }
  std::free(name);
}

// Belongs after the last statement, as the check can only see what the state has gathered by then.
void finishProgram(ArbGrammar& g) { g.state->checkLimits(g.ctx, g.kind); }

} // namespace qa
