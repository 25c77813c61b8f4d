// The record lists handed to the platform dispatch layer, expanded at
// compile time from the entry-point list: the full names, the parameter
// signatures derived from the prototypes' text, and the slot offsets.
#include "core/dispatch/DispatchTable.h"
#include "core/dispatch/GlapiRegistration.h"

#include <type_traits>

namespace qa {
namespace {

/// A signature string: at most 15 parameters and the terminating NUL.
struct SignatureText {
  char text[16];
};

constexpr bool isSpace(char c) { return c == ' ' || c == '\t'; }

constexpr bool equalText(const char* a, uint32_t length, const char* b) {
  for (uint32_t i = 0; i < length; ++i)
    if (b[i] == '\0' || a[i] != b[i])
      return false;
  return b[length] == '\0';
}

// The type names whose values are pointer-sized integers or handles passed
// as pointers; every other integer-class type is "i".
constexpr const char* kPointerClassTypes[] = {
    "GLintptr", "GLintptrARB", "GLsizeiptr", "GLsizeiptrARB", "GLsync",
    "GLeglImageOES", "GLDEBUGPROC", "GLDEBUGPROCARB", "GLDEBUGPROCKHR",
};
constexpr const char* kFloatTypes[] = {"GLfloat", "GLclampf"};
constexpr const char* kDoubleTypes[] = {"GLdouble", "GLclampd"};

template <size_t N>
constexpr bool inList(const char* word, uint32_t length, const char* const (&list)[N]) {
  for (const char* name : list)
    if (equalText(word, length, name))
      return true;
  return false;
}

// The class of one parameter's text, "const GLfloat *v" or "GLenum mode":
// any '*' makes a pointer; otherwise the type is the first word that is not
// "const".
constexpr char classifyParameter(const char* begin, const char* end) {
  for (const char* c = begin; c != end; ++c)
    if (*c == '*')
      return 'p';
  const char* word = begin;
  while (true) {
    while (word != end && isSpace(*word))
      ++word;
    const char* wordEnd = word;
    while (wordEnd != end && !isSpace(*wordEnd))
      ++wordEnd;
    uint32_t length = uint32_t(wordEnd - word);
    if (!equalText(word, length, "const")) {
      if (inList(word, length, kPointerClassTypes))
        return 'p';
      if (inList(word, length, kFloatTypes))
        return 'f';
      if (inList(word, length, kDoubleTypes))
        return 'd';
      return 'i';
    }
    word = wordEnd;
  }
}

// The signature of a stringised parameter list "(GLenum a, GLfloat b)";
// "(void)" has none.
constexpr SignatureText parseSignature(const char* params) {
  SignatureText result = {};
  const char* begin = params + 1;
  const char* last = begin;
  while (*last != ')')
    ++last;
  const char* first = begin;
  while (first != last && isSpace(*first))
    ++first;
  if (equalText(first, uint32_t(last - first), "void"))
    return result;
  uint32_t count = 0;
  const char* start = begin;
  for (const char* c = begin; c <= last; ++c) {
    if (*c != ',' && c != last)
      continue;
    result.text[count++] = classifyParameter(start, c);
    start = c + 1;
  }
  return result;
}

// What the C type of a parameter allows its class to be; the text decides
// between "i" and "p" for integers.
template <typename T> constexpr bool classAgrees(char c) {
  if constexpr (std::is_pointer_v<T>)
    return c == 'p';
  else if constexpr (std::is_same_v<T, float>)
    return c == 'f';
  else if constexpr (std::is_same_v<T, double>)
    return c == 'd';
  else
    return c == 'i' || c == 'p';
}

template <typename F> struct PrototypeCheck;
template <typename R, typename... A> struct PrototypeCheck<R(APIENTRY*)(A...)> {
  static constexpr bool agrees(const SignatureText& s) {
    uint32_t i = 0;
    bool ok = (classAgrees<A>(s.text[i++]) && ... && true);
    return ok && s.text[sizeof...(A)] == '\0';
  }
};

// Entry points the platform knows under a signature of its own: their
// length parameters are registered in the pointer class.
struct RegisteredSignature {
  Slot slot;
  const char* signature;
};
constexpr RegisteredSignature kRegisteredSignatures[] = {
    {Slot::GetPerfCounterInfoZAREL, "iippppppppp"},
    {Slot::GetPerfQueryInfoZAREL, "ipppppp"},
};

constexpr SignatureText textOf(const char* signature) {
  SignatureText result = {};
  for (uint32_t i = 0; signature[i] != '\0'; ++i)
    result.text[i] = signature[i];
  return result;
}

constexpr SignatureText signatureOf(Slot slot, const char* params) {
  for (const RegisteredSignature& registered : kRegisteredSignatures)
    if (registered.slot == slot)
      return textOf(registered.signature);
  return parseSignature(params);
}

constexpr SignatureText kSignatures[kSlotCount] = {
#define GL_ENTRY(Name, Return, Params, Owns, Exec, Gles2, Gles1, List) \
  signatureOf(Slot::Name, #Params),
#include "core/dispatch/EntryPoints.def"
};

#define GL_ENTRY(Name, Return, Params, Owns, Exec, Gles2, Gles1, List)                      \
  static_assert(PrototypeCheck<entry::Name>::agrees(kSignatures[uint32_t(Slot::Name)]),    \
                "signature of gl" #Name " disagrees with its prototype");
#include "core/dispatch/EntryPoints.def"

/// What each slot's line says about the tables that implement it.
struct SlotFacts {
  const char* fullName;
  bool inExec;
  bool inGles2;
  bool inGles1;
};

constexpr bool isNoop(const char* implementation) {
  return equalText(implementation, 4, "Noop");
}

constexpr SlotFacts kSlotFacts[kSlotCount] = {
#define GL_ENTRY(Name, Return, Params, Owns, Exec, Gles2, Gles1, List) \
  {"gl" #Name, !isNoop(#Exec), !isNoop(#Gles2), !isNoop(#Gles1)},
#include "core/dispatch/EntryPoints.def"
};

enum class ListKind { Desktop, Gles1, Gles2 };

constexpr bool registers(ListKind kind, const SlotFacts& facts) {
  switch (kind) {
    case ListKind::Desktop: return facts.inExec;
    case ListKind::Gles1: return facts.inGles1;
    case ListKind::Gles2: return facts.inGles2;
  }
  return false;
}

constexpr uint32_t countRecords(ListKind kind) {
  uint32_t count = 0;
  for (const SlotFacts& facts : kSlotFacts)
    count += registers(kind, facts) ? 1 : 0;
  return count;
}

static_assert(countRecords(ListKind::Desktop) == kDesktopEntryPointCount,
              "the desktop lists register every slot of the execution table");
static_assert(countRecords(ListKind::Gles1) == kGles1EntryPointCount,
              "the GLES 1 list registers every slot of its table");
static_assert(countRecords(ListKind::Gles2) == kGles2EntryPointCount,
              "the GLES 2/3 list registers every slot of its table");

template <uint32_t N> struct RecordList {
  EntryPointRecord records[N + 1];
};

template <uint32_t N> constexpr RecordList<N> buildRecords(ListKind kind) {
  RecordList<N> list = {};
  uint32_t next = 0;
  for (uint32_t slot = 0; slot < kSlotCount; ++slot) {
    if (!registers(kind, kSlotFacts[slot]))
      continue;
    list.records[next++] = {kSlotFacts[slot].fullName, nullptr, kSignatures[slot].text,
                            int32_t(slotByteOffset(slot)), 0};
  }
  return list;
}

constexpr RecordList<kDesktopEntryPointCount> kDesktopRecords =
    buildRecords<kDesktopEntryPointCount>(ListKind::Desktop);
constexpr RecordList<kGles1EntryPointCount> kGles1Records =
    buildRecords<kGles1EntryPointCount>(ListKind::Gles1);
constexpr RecordList<kGles2EntryPointCount> kGles2Records =
    buildRecords<kGles2EntryPointCount>(ListKind::Gles2);

} // namespace

// The three desktop lists register the same names in the same order; what
// differs is the table their slot values are read from.
const EntryPointRecord* const execEntryPoints = kDesktopRecords.records;
const EntryPointRecord* const saveEntryPoints = kDesktopRecords.records;
const EntryPointRecord* const compileExecEntryPoints = kDesktopRecords.records;
const EntryPointRecord* const gles1EntryPoints = kGles1Records.records;
const EntryPointRecord* const gles2EntryPoints = kGles2Records.records;

const EntryPointRecord* entryPointRecords(PlatformTableKind kind) {
  switch (kind) {
    case PlatformTableExec: return execEntryPoints;
    case PlatformTableSave: return saveEntryPoints;
    case PlatformTableCompileExec: return compileExecEntryPoints;
    case PlatformTableGles1: return gles1EntryPoints;
    case PlatformTableGles2: return gles2EntryPoints;
    case kPlatformTableKinds: break;
  }
  return nullptr;
}

} // namespace qa
