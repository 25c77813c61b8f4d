// The symbols of an assembly program: bindings of the binding namespace,
// the names a program declares (temporaries, address registers and the
// references that declared attributes, parameters, outputs and aliases
// are), literal constants, parameter arrays and relatively addressed
// elements. Instructions name symbols; the parser state and later the
// program object own them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace qa {

/// The kind word of a symbol, a bit set.
enum ArbSymbolKind : uint32_t {
  kArbKindAddress = 0x1,
  kArbKindAttrib = 0x2,
  /// State, env and local parameters; also set on literal constants and
  /// relative references, which are read like parameters.
  kArbKindParam = 0x4,
  kArbKindTemp = 0x8,
  kArbKindOutput = 0x10,
  kArbKindLiteral = 0x20,
  kArbKindArray = 0x1000,
  kArbKindGroup = 0x2000,
  kArbKindNamedRef = 0x8000,
  kArbKindRelativeRef = 0x10000,
  /// Set by the grammars on a temporary once an instruction wrote it.
  kArbKindWritten = 0x20000,
};

/// The concrete kinds; arrays, groups and references lead on to others.
constexpr uint32_t kArbConcreteKinds = 0x1F;
/// Room for a name: 63 characters and the NUL.
constexpr uint32_t kArbNameCapacity = 64;
/// The state-group word of a parameter binding that reads no GL state.
constexpr uint32_t kArbNoStateGroup = 0x400000;

/// Base of every symbol: a name cut to 63 characters and the kind word.
class ArbSymbol {
public:
  ArbSymbol(const char* name, uint32_t kind);
  virtual ~ArbSymbol() = default;
  ArbSymbol(const ArbSymbol&) = delete;
  ArbSymbol& operator=(const ArbSymbol&) = delete;

  /// True when other exists; attribute bindings refine it.
  virtual bool isCompatibleWith(const ArbSymbol* other) const { return other != nullptr; }

  const char* name() const { return name_; }
  uint32_t kind() const { return kind_; }
  bool hasKind(uint32_t bits) const { return (kind_ & bits) != 0; }
  void addKind(uint32_t bits) { kind_ |= bits; }
  /// Names an anonymous symbol: copies name only while the name is "".
  void setNameIfEmpty(const char* name);
  /// Every class but arrays and groups is a leaf (ArbLeafSymbol).
  bool isLeaf() const { return !hasKind(kArbKindArray | kArbKindGroup); }

private:
  char name_[kArbNameCapacity];
  uint32_t kind_;
};

/// How a binding finds its four floats from a base record: byte distances,
/// each but the last leading through a pointer stored at that distance.
struct ValuePath {
  int32_t stepCount = 0;
  int32_t steps[4] = {0, 0, 0, 0};
};

/// A symbol that stands for one register or slot.
class ArbLeafSymbol : public ArbSymbol {
public:
  ArbLeafSymbol(const char* name, uint32_t kind, uint32_t groupWord = kArbNoStateGroup)
      : ArbSymbol(name, kind), groupWord(groupWord) {}

  virtual void setIndex(int32_t index) { index_ = index; }
  /// The register or slot number; -1 until set.
  virtual int32_t index() const { return index_; }
  /// Bindings record address - base as their next path step; the other
  /// leaves ignore it.
  virtual void appendPathStep(const void* base, const void* address) {}
  /// Where the four floats of the value lie, from base. Bindings follow
  /// their path, a constant answers its own floats, references none; a
  /// temporary or address register answers a location inside itself,
  /// which is no value but tells it apart from every other symbol.
  virtual const float* valuePointer(const void* base) const;
  /// Whether other reads the same source, so one reference can serve both.
  virtual bool readsSameSource(const ArbLeafSymbol* other) const;

  const ValuePath& valuePath() const { return path_; }

  /// Parameters: the state group of the GL state read. Attributes: byte 0
  /// conventional flag, byte 1 material flag.
  uint32_t groupWord;

protected:
  int32_t index_ = -1;
  ValuePath path_;
};

/// An ADDRESS name.
class ArbAddressRegister : public ArbLeafSymbol {
public:
  explicit ArbAddressRegister(const char* name) : ArbLeafSymbol(name, kArbKindAddress) {}
};

/// A TEMP name.
class ArbTemporary : public ArbLeafSymbol {
public:
  explicit ArbTemporary(const char* name) : ArbLeafSymbol(name, kArbKindTemp) {}
};

/// A binding of the namespace, found from a base record by its path.
class ArbBindingSymbol : public ArbLeafSymbol {
public:
  using ArbLeafSymbol::ArbLeafSymbol;
  void appendPathStep(const void* base, const void* address) override;
  const float* valuePointer(const void* base) const override;
};

/// A vertex or fragment input: conventional, generic or material.
class ArbAttribBinding : public ArbBindingSymbol {
public:
  ArbAttribBinding(const char* name, bool conventional, bool material);
  /// False for none; false for a reference to an attribute of the same
  /// input index bound the other way (conventional against generic).
  bool isCompatibleWith(const ArbSymbol* other) const override;
  /// Negative slots are ignored.
  void setInputSlot(int32_t slot) {
    if (slot >= 0)
      inputSlot_ = slot;
  }
  int32_t inputSlot() const { return inputSlot_; }
  bool isConventional() const { return (groupWord & 0xFF) != 0; }
  bool isMaterial() const { return ((groupWord >> 8) & 0xFF) != 0; }

private:
  int32_t inputSlot_ = -1;
};

class ArbConventionalAttrib : public ArbAttribBinding {
public:
  explicit ArbConventionalAttrib(const char* name) : ArbAttribBinding(name, true, false) {}
};

/// vertex.attrib[n].
class ArbGenericAttrib : public ArbAttribBinding {
public:
  explicit ArbGenericAttrib(const char* name) : ArbAttribBinding(name, false, false) {}
};

/// Usable only with the vertex material option.
class ArbMaterialAttrib : public ArbAttribBinding {
public:
  explicit ArbMaterialAttrib(const char* name) : ArbAttribBinding(name, false, true) {}
};

/// A state, env or local parameter.
class ArbParamBinding : public ArbBindingSymbol {
public:
  explicit ArbParamBinding(const char* name) : ArbBindingSymbol(name, kArbKindParam) {}
};

/// A result binding.
class ArbOutputBinding : public ArbBindingSymbol {
public:
  explicit ArbOutputBinding(const char* name) : ArbBindingSymbol(name, kArbKindOutput) {}
};

/// A literal vector of the program.
class ArbConstant : public ArbLeafSymbol {
public:
  ArbConstant(float x, float y, float z, float w);
  const float* valuePointer(const void* base) const override { return values_; }
  const float* values() const { return values_; }

private:
  float values_[4];
};

/// A declared ATTRIB, PARAM, OUTPUT or ALIAS name, or an anonymous
/// reference: the symbol through which an instruction reaches a binding.
class ArbNamedRef : public ArbLeafSymbol {
public:
  ArbNamedRef(const char* name, ArbSymbol* target)
      : ArbLeafSymbol(name, kArbKindNamedRef), target_(target) {}
  const float* valuePointer(const void* base) const override { return nullptr; }
  ArbSymbol* target() const { return target_; }

private:
  ArbSymbol* target_;
};

/// An element of a parameter array addressed through an address register.
class ArbRelativeRef : public ArbLeafSymbol {
public:
  /// target: the last reference reached from the array's first element,
  /// which carries the array's base slot.
  ArbRelativeRef(ArbLeafSymbol* target, ArbSymbol* addressRegister, int32_t offset)
      : ArbLeafSymbol("<relative>", kArbKindRelativeRef | kArbKindParam), target_(target),
        addressRegister_(addressRegister), offset_(offset) {}
  /// The slot comes from the target.
  void setIndex(int32_t index) override {}
  /// The target's slot plus the offset.
  int32_t index() const override { return target_->index() + offset_; }
  const float* valuePointer(const void* base) const override { return nullptr; }
  ArbLeafSymbol* target() const { return target_; }
  ArbSymbol* addressRegister() const { return addressRegister_; }
  int32_t offset() const { return offset_; }

private:
  ArbLeafSymbol* target_;
  ArbSymbol* addressRegister_;
  int32_t offset_;
};

/// An ordered list of symbols whose growth fails softly (push_back answers
/// false when memory is short): the binding namespace is built while a
/// context is created, where no allocation may throw.
class ArbSymbolList {
public:
  ArbSymbolList() = default;
  ~ArbSymbolList() { std::free(items_); }
  ArbSymbolList(const ArbSymbolList&) = delete;
  ArbSymbolList& operator=(const ArbSymbolList&) = delete;

  bool push_back(ArbSymbol* symbol);
  void pop_back() { --count_; }
  ArbSymbol* back() const { return items_[count_ - 1]; }
  ArbSymbol* operator[](size_t i) const { return items_[i]; }
  void set(size_t i, ArbSymbol* symbol) { items_[i] = symbol; }
  size_t size() const { return count_; }
  bool empty() const { return count_ == 0; }
  /// Forgets the symbols without destroying them; the room stays.
  void clear() { count_ = 0; }
  ArbSymbol* const* begin() const { return items_; }
  ArbSymbol* const* end() const { return items_ + count_; }

private:
  ArbSymbol** items_ = nullptr;
  size_t count_ = 0;
  size_t capacity_ = 0;
};

/// A parameter array; it owns its elements unless told to forget them.
class ArbArray : public ArbSymbol {
public:
  explicit ArbArray(const char* name) : ArbSymbol(name, kArbKindArray) {}
  /// Destroys every element, last first.
  ~ArbArray() override;

  bool append(ArbSymbol* element);
  /// None for i outside the elements.
  ArbSymbol* elementAt(int64_t i) const;
  uint32_t elementCount() const { return uint32_t(elements_.size()); }
  /// Puts element in place of element i without destroying the one it
  /// replaces (which belongs to whoever owns the symbols); false for none
  /// or i outside the elements.
  bool replaceElement(uint32_t i, ArbSymbol* element);
  /// Empties the array without destroying the elements.
  void forgetElements() { elements_.clear(); }
  void setDefault(ArbSymbol* element) { default_ = element; }
  ArbSymbol* defaultMember() const { return default_; }

  bool subset = false;
  bool builtIn = false;
  bool relativeAddressable = false;
  bool relativelyAddressed = false;

private:
  ArbSymbol* default_ = nullptr;
  ArbSymbolList elements_;
};

/// A node of the binding namespace with children of unique names.
class ArbGroup : public ArbSymbol {
public:
  explicit ArbGroup(const char* name) : ArbSymbol(name, kArbKindGroup) {}
  /// Destroys every child, last first.
  ~ArbGroup() override;

  /// False for none, when a child of that name exists, or when memory is
  /// short.
  bool addChild(ArbSymbol* child);
  ArbSymbol* findChild(const char* name) const;
  void setDefault(ArbSymbol* child) { default_ = child; }
  ArbSymbol* defaultMember() const { return default_; }

private:
  ArbSymbol* default_ = nullptr;
  ArbSymbolList children_;
};

/// The symbol as a leaf, none for arrays, groups and none.
ArbLeafSymbol* asLeaf(ArbSymbol* symbol);
const ArbLeafSymbol* asLeaf(const ArbSymbol* symbol);
/// The symbol as a named reference, none otherwise.
ArbNamedRef* asNamedRef(ArbSymbol* symbol);
const ArbNamedRef* asNamedRef(const ArbSymbol* symbol);
/// The first symbol of the reference chain that is no named reference.
ArbSymbol* followReferences(ArbSymbol* symbol);
const ArbSymbol* followReferences(const ArbSymbol* symbol);
/// The last named reference of symbol's chain (symbol itself when its
/// target is no reference); none when symbol is no reference.
ArbNamedRef* lastReferenceOfChain(ArbSymbol* symbol);

} // namespace qa
