// The symbol classes of assembly programs.
#include "core/arb/ArbSymbols.h"

#include <cstring>

namespace qa {

namespace {

// Never reads past the 63rd character of name, so a longer name is cut and out still ends in a
// NUL. A null name gives "".
void copyName(char (&out)[kArbNameCapacity], const char* name) {
  size_t length = name ? strnlen(name, kArbNameCapacity - 1) : 0;
  if (length)
    std::memcpy(out, name, length);
  out[length] = '\0';
}

const char* byteAt(const void* base, int32_t distance) {
  return static_cast<const char*>(base) + distance;
}

} // namespace

ArbSymbol::ArbSymbol(const char* name, uint32_t kind) : kind_(kind) { copyName(name_, name); }

void ArbSymbol::setNameIfEmpty(const char* name) {
  if (name_[0] == '\0')
    copyName(name_, name);
}

// The base is ignored: the address of this symbol's own index_ serves as an identity, different
// for any two live symbols.
const float* ArbLeafSymbol::valuePointer(const void* base) const {
  return reinterpret_cast<const float*>(&index_);
}

// Bindings with a path match when their step counts and byte distances agree, without following
// any pointer. Symbols without a path are compared by index or by address below.
bool ArbLeafSymbol::readsSameSource(const ArbLeafSymbol* other) const {
  if (!other || path_.stepCount != other->path_.stepCount)
    return false;
  if (path_.stepCount > 0) {
    for (int32_t i = 0; i < path_.stepCount && i < 4; ++i)
      if (path_.steps[i] != other->path_.steps[i])
        return false;
    return true;
  }
  // Registers are told apart by number, but outputs and attributes number separately: output 0 and
  // attribute 0 share an index and still differ.
  if (!hasKind(kArbKindParam) && !other->hasKind(kArbKindParam)) {
    bool outputAndAttrib = (hasKind(kArbKindOutput) && other->hasKind(kArbKindAttrib)) ||
                           (hasKind(kArbKindAttrib) && other->hasKind(kArbKindOutput));
    return !outputAndAttrib && index() == other->index();
  }
  // A path-less binding answers its base itself: both are asked from one.
  const char base = 0;
  // A literal answers the address of its own floats, so two literals with equal values count as
  // different sources.
  return valuePointer(&base) == other->valuePointer(&base);
}

// A binding holds at most four steps; a fifth is dropped silently and the path stays as it was.
void ArbBindingSymbol::appendPathStep(const void* base, const void* address) {
  if (path_.stepCount >= 4)
    return;
  path_.steps[path_.stepCount] =
      int32_t(static_cast<const char*>(address) - static_cast<const char*>(base));
  ++path_.stepCount;
  if (path_.stepCount < 4)
    path_.steps[path_.stepCount] = 0;
}

const float* ArbBindingSymbol::valuePointer(const void* base) const {
  // With no step recorded, steps[0] is still 0, so the result is base itself.
  if (path_.stepCount < 2)
    return reinterpret_cast<const float*>(byteAt(base, path_.steps[0]));
  const void* at = base;
  // The last step is only added, not loaded through. With steps {16, 8}, the pointer stored at
  // base + 16 is read and the result is that pointer plus 8 bytes.
  for (int32_t i = 0; i + 1 < path_.stepCount; ++i) {
    const void* next = nullptr;
    std::memcpy(&next, byteAt(at, path_.steps[i]), sizeof(next));
    at = next;
  }
  return reinterpret_cast<const float*>(byteAt(at, path_.steps[path_.stepCount - 1]));
}

// Packs the flags into groupWord: conventional gives 0x1, material 0x100, generic 0.
ArbAttribBinding::ArbAttribBinding(const char* name, bool conventional, bool material)
    : ArbBindingSymbol(name, kArbKindAttrib,
                       uint32_t(conventional ? 1 : 0) | uint32_t(material ? 1 : 0) << 8) {}

bool ArbAttribBinding::isCompatibleWith(const ArbSymbol* other) const {
  if (!other)
    return false;
  const ArbNamedRef* ref = asNamedRef(other);
  // Only a direct reference to an attribute can conflict; a bare binding, or a reference to
  // another reference, is compatible.
  if (!ref || !ref->target() || !ref->target()->hasKind(kArbKindAttrib))
    return true;
  const auto* attrib = static_cast<const ArbAttribBinding*>(ref->target());
  if (attrib->index() != index())
    return true;
  // With both at index 3, a conventional and a generic binding conflict, while two generic ones do
  // not.
  return attrib->isConventional() == isConventional();
}

ArbConstant::ArbConstant(float x, float y, float z, float w)
    : ArbLeafSymbol("<constant>", kArbKindParam | kArbKindLiteral), values_{x, y, z, w} {}

// Elements handed to another owner must be dropped with forgetElements first, as adoptSymbol does,
// or they would be destroyed twice.
ArbArray::~ArbArray() {
  while (!elements_.empty()) {
    delete elements_.back();
    elements_.pop_back();
  }
}

// Room grows 4, 8, 16 and so on. If the allocation fails, the list is unchanged and symbol is not
// stored, so it remains the caller's to destroy.
bool ArbSymbolList::push_back(ArbSymbol* symbol) {
  if (count_ == capacity_) {
    const size_t capacity = capacity_ ? 2 * capacity_ : 4;
    auto* grown = static_cast<ArbSymbol**>(std::malloc(capacity * sizeof(ArbSymbol*)));
    if (!grown)
      return false;
    if (count_)
      std::memcpy(grown, items_, count_ * sizeof(ArbSymbol*));
    std::free(items_);
    items_ = grown;
    capacity_ = capacity;
  }
  items_[count_++] = symbol;
  return true;
}

bool ArbArray::append(ArbSymbol* element) { return element && elements_.push_back(element); }

bool ArbArray::replaceElement(uint32_t i, ArbSymbol* element) {
  if (!element || i >= elements_.size())
    return false;
  elements_.set(i, element);
  return true;
}

// The signed 64-bit index lets negative and oversized values be rejected before the narrowing to
// size_t.
ArbSymbol* ArbArray::elementAt(int64_t i) const {
  if (i < 0 || i >= int64_t(elements_.size()))
    return nullptr;
  return elements_[size_t(i)];
}

ArbGroup::~ArbGroup() {
  while (!children_.empty()) {
    delete children_.back();
    children_.pop_back();
  }
}

// On false the group has not taken child, so the caller still owns it.
bool ArbGroup::addChild(ArbSymbol* child) {
  return child && !findChild(child->name()) && children_.push_back(child);
}

ArbSymbol* ArbGroup::findChild(const char* name) const {
  for (ArbSymbol* child : children_)
    if (std::strcmp(child->name(), name) == 0)
      return child;
  return nullptr;
}

ArbLeafSymbol* asLeaf(ArbSymbol* symbol) {
  return symbol && symbol->isLeaf() ? static_cast<ArbLeafSymbol*>(symbol) : nullptr;
}

const ArbLeafSymbol* asLeaf(const ArbSymbol* symbol) {
  return symbol && symbol->isLeaf() ? static_cast<const ArbLeafSymbol*>(symbol) : nullptr;
}

ArbNamedRef* asNamedRef(ArbSymbol* symbol) {
  return symbol && symbol->hasKind(kArbKindNamedRef) ? static_cast<ArbNamedRef*>(symbol) : nullptr;
}

const ArbNamedRef* asNamedRef(const ArbSymbol* symbol) {
  return symbol && symbol->hasKind(kArbKindNamedRef) ? static_cast<const ArbNamedRef*>(symbol)
                                                     : nullptr;
}

// A reference with a null target ends the walk and yields null. The chain must not loop back on
// itself, or the walk would never end.
ArbSymbol* followReferences(ArbSymbol* symbol) {
  while (ArbNamedRef* ref = asNamedRef(symbol))
    symbol = ref->target();
  return symbol;
}

const ArbSymbol* followReferences(const ArbSymbol* symbol) {
  while (const ArbNamedRef* ref = asNamedRef(symbol))
    symbol = ref->target();
  return symbol;
}

// For a chain a -> b -> binding this answers b, the reference next to the binding.
ArbNamedRef* lastReferenceOfChain(ArbSymbol* symbol) {
  ArbNamedRef* last = asNamedRef(symbol);
  while (last && asNamedRef(last->target()))
    last = asNamedRef(last->target());
  return last;
}

} // namespace qa
