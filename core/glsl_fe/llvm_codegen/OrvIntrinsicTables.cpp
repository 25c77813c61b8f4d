//===- core/glsl_fe/llvm_codegen/OrvIntrinsicTables.cpp - Encoded catalogue ===//
//
// Encodes the catalogue rows of OrvIntrinsicCatalogue.def into the tables
// of OrvIntrinsicTables.h at compile time: the rows' type texts are read
// into signature codes, short signatures packed into one word each, long
// ones laid out once per distinct sequence. A row whose text cannot be
// read, or rows out of id or name order, stop the build.
//
//===----------------------------------------------------------------------===//
#include "core/glsl_fe/llvm_codegen/OrvIntrinsicTables.h"

namespace qa {

namespace {

struct CatalogueRow {
  int32_t id;
  const char *name;
  const char *result;
  const char *parameters;
  const char *overloads;
};

constexpr CatalogueRow kRows[] = {
#define ORV_INTRINSIC(id, enumerator, name, result, parameters, overloads, attributes)                             \
  {id, name, result, parameters, overloads},
#include "core/glsl_fe/llvm_codegen/OrvIntrinsicCatalogue.def"
};
static_assert(sizeof kRows / sizeof kRows[0] == kOrvIntrinsicCount, "one row per intrinsic");

/// The longest signature: GsStreamHeader's void and 65 parameters, with
/// room to spare.
constexpr uint32_t kMaxCodes = 96;

struct CodeSequence {
  uint8_t codes[kMaxCodes] = {};
  uint32_t count = 0;
  bool valid = true;

  constexpr void push(uint32_t code) {
    if (code > 0xFF || count == kMaxCodes) {
      valid = false;
      return;
    }
    codes[count++] = uint8_t(code);
  }
  /// Inserts \p code before position \p at.
  constexpr void insert(uint32_t at, uint32_t code) {
    if (code > 0xFF || count == kMaxCodes) {
      valid = false;
      return;
    }
    for (uint32_t i = count; i > at; --i)
      codes[i] = codes[i - 1];
    codes[at] = uint8_t(code);
    ++count;
  }
  /// Appends codes [from, to) again.
  constexpr void repeat(uint32_t from, uint32_t to) {
    for (uint32_t i = from; i < to; ++i)
      push(codes[i]);
  }
};

/// Reads the type texts of one row into signature codes.
class TypeTextReader {
public:
  /// \p overloads is the row's overload column.
  constexpr explicit TypeTextReader(const char *overloads) { readOverloadKinds(overloads); }

  /// Appends the codes of the type text \p text.
  constexpr void readResult(const char *text, CodeSequence &out) {
    begin(text);
    readType(out);
    finish(out);
  }
  /// Appends the codes of the parameter list \p text ("" for none).
  constexpr void readParameters(const char *text, CodeSequence &out) {
    begin(text);
    while (!atEnd()) {
      uint32_t start = out.count;
      readType(out);
      uint32_t end = out.count;
      if (skip(" x")) {
        uint32_t copies = readNumber();
        for (uint32_t i = 1; i < copies; ++i)
          out.repeat(start, end);
      }
      if (!atEnd() && !skip(", "))
        out.valid = false;
      if (!out.valid)
        return;
    }
  }

private:
  /// Overload kinds by position (0 integer, 1 float, 2 vector, 3
  /// pointer); 0xFF where the row declares no such overload.
  uint8_t kinds[4] = {0xFF, 0xFF, 0xFF, 0xFF};
  const char *text = "";
  uint32_t position = 0;
  bool overloadsValid = true;

  constexpr void begin(const char *t) {
    text = t;
    position = 0;
  }
  constexpr void finish(CodeSequence &out) {
    if (!atEnd() || !overloadsValid)
      out.valid = false;
  }
  constexpr bool atEnd() const { return text[position] == '\0'; }
  constexpr bool skip(const char *word) {
    uint32_t i = 0;
    while (word[i] != '\0') {
      if (text[position + i] != word[i])
        return false;
      ++i;
    }
    position += i;
    return true;
  }
  constexpr bool isDigit() const { return text[position] >= '0' && text[position] <= '9'; }
  constexpr uint32_t readNumber() {
    uint32_t value = 0;
    while (isDigit())
      value = value * 10 + uint32_t(text[position++] - '0');
    return value;
  }

  constexpr void readOverloadKinds(const char *column) {
    begin(column);
    while (!atEnd()) {
      if (!skip("T") || !isDigit()) {
        overloadsValid = false;
        return;
      }
      uint32_t index = readNumber();
      uint8_t kind = 0xFF;
      if (skip(" any integer"))
        kind = 0;
      else if (skip(" any float"))
        kind = 1;
      else if (skip(" any vector"))
        kind = 2;
      else if (skip(" any pointer"))
        kind = 3;
      if (index >= 4 || kind == 0xFF || (!atEnd() && !skip(", "))) {
        overloadsValid = false;
        return;
      }
      kinds[index] = kind;
    }
  }

  /// One type with its pointer suffixes.
  constexpr void readType(CodeSequence &out) {
    uint32_t start = out.count;
    readBaseType(out);
    while (out.valid) {
      if (skip(" addrspace(")) {
        uint32_t space = readNumber();
        if (!skip(")*") || space == 0) {
          out.valid = false;
          return;
        }
        out.insert(start, space);
        out.insert(start, kCodeAddressSpacePointer);
      } else if (skip("*")) {
        out.insert(start, kCodePointer);
      } else {
        return;
      }
    }
  }

  constexpr void readBaseType(CodeSequence &out) {
    if (skip("void"))
      return out.push(kCodeVoid);
    if (skip("half"))
      return out.push(kCodeHalf);
    if (skip("float"))
      return out.push(kCodeFloat);
    if (skip("double"))
      return out.push(kCodeDouble);
    if (skip("i"))
      return readInteger(out);
    if (skip("<"))
      return readVector(out);
    if (skip("{"))
      return readStruct(out);
    if (skip("T") && isDigit())
      return readOverload(out);
    out.valid = false;
  }

  constexpr void readInteger(CodeSequence &out) {
    switch (readNumber()) {
    case 1:
      return out.push(kCodeI1);
    case 8:
      return out.push(kCodeI8);
    case 16:
      return out.push(kCodeI16);
    case 32:
      return out.push(kCodeI32);
    case 64:
      return out.push(kCodeI64);
    default:
      out.valid = false;
    }
  }

  constexpr void readVector(CodeSequence &out) {
    switch (readNumber()) {
    case 1:
      out.push(kCodeVector1);
      break;
    case 2:
      out.push(kCodeVector2);
      break;
    case 4:
      out.push(kCodeVector4);
      break;
    case 8:
      out.push(kCodeVector8);
      break;
    case 16:
      out.push(kCodeVector16);
      break;
    case 32:
      out.push(kCodeVector32);
      break;
    case 64:
      out.push(kCodeVector64);
      break;
    default:
      out.valid = false;
      return;
    }
    if (!skip(" x ")) {
      out.valid = false;
      return;
    }
    readType(out);
    if (!skip(">"))
      out.valid = false;
  }

  /// A literal structure of 2 to 5 members: its code counts the members,
  /// so it is placed once they are read.
  constexpr void readStruct(CodeSequence &out) {
    uint32_t start = out.count;
    uint32_t members = 0;
    do {
      readType(out);
      ++members;
    } while (out.valid && skip(", "));
    if (!skip("}") || members < 2 || members > 5) {
      out.valid = false;
      return;
    }
    out.insert(start, kCodeStruct2 + members - 2);
  }

  constexpr void readOverload(CodeSequence &out) {
    uint32_t index = readNumber();
    if (index >= 4 || kinds[index] == 0xFF) {
      out.valid = false;
      return;
    }
    out.push(kCodeArgument);
    out.push((index << 2) | kinds[index]);
  }
};

constexpr CodeSequence encodeRow(const CatalogueRow &row) {
  CodeSequence codes;
  TypeTextReader reader(row.overloads);
  reader.readResult(row.result, codes);
  reader.readParameters(row.parameters, codes);
  return codes;
}

/// The one-word form of \p codes, or kOrvLongSignatureFlag when they do
/// not fit in eight nibbles below bit 31.
constexpr uint32_t packWord(const CodeSequence &codes) {
  if (codes.count > 8)
    return kOrvLongSignatureFlag;
  uint32_t word = 0;
  for (uint32_t i = codes.count; i > 0; --i) {
    if (codes.codes[i - 1] > 0xF)
      return kOrvLongSignatureFlag;
    word = (word << 4) | codes.codes[i - 1];
  }
  return (word & kOrvLongSignatureFlag) ? kOrvLongSignatureFlag : word;
}

/// Room for the long table while it is laid out.
constexpr uint32_t kLongCapacity = 1024;

struct EncodedCatalogue {
  uint32_t signatures[kOrvIntrinsicCount] = {};
  uint8_t longCodes[kLongCapacity] = {};
  uint32_t longSize = 0;
  /// Where each distinct long signature starts, and its code count.
  uint32_t longStarts[kOrvIntrinsicCount] = {};
  uint32_t longLengths[kOrvIntrinsicCount] = {};
  uint32_t longCount = 0;
  bool valid = true;
};

/// The offset of a long signature identical to \p codes already laid out
/// in \p catalogue, or kLongCapacity.
constexpr uint32_t findLongSequence(const EncodedCatalogue &catalogue, const CodeSequence &codes) {
  for (uint32_t k = 0; k < catalogue.longCount; ++k) {
    uint32_t start = catalogue.longStarts[k];
    bool same = catalogue.longLengths[k] == codes.count;
    for (uint32_t i = 0; same && i < codes.count; ++i)
      same = catalogue.longCodes[start + i] == codes.codes[i];
    if (same)
      return start;
  }
  return kLongCapacity;
}

constexpr EncodedCatalogue encodeCatalogue() {
  EncodedCatalogue catalogue;
  for (uint32_t i = 0; i < kOrvIntrinsicCount; ++i) {
    CodeSequence codes = encodeRow(kRows[i]);
    if (!codes.valid) {
      catalogue.valid = false;
      return catalogue;
    }
    uint32_t word = packWord(codes);
    if (word != kOrvLongSignatureFlag) {
      catalogue.signatures[i] = word;
      continue;
    }
    uint32_t offset = findLongSequence(catalogue, codes);
    if (offset == kLongCapacity) {
      if (catalogue.longSize + codes.count + 2 > kLongCapacity) {
        catalogue.valid = false;
        return catalogue;
      }
      offset = catalogue.longSize;
      catalogue.longStarts[catalogue.longCount] = offset;
      catalogue.longLengths[catalogue.longCount++] = codes.count;
      for (uint32_t k = 0; k < codes.count; ++k)
        catalogue.longCodes[catalogue.longSize++] = codes.codes[k];
      catalogue.longCodes[catalogue.longSize++] = kCodeVoid;
    }
    catalogue.signatures[i] = kOrvLongSignatureFlag | offset;
  }
  catalogue.longCodes[catalogue.longSize++] = 0xFF;
  return catalogue;
}

constexpr EncodedCatalogue kEncoded = encodeCatalogue();
static_assert(kEncoded.valid, "every catalogue row reads as a signature");

/// Names compare with every "." read as "_".
constexpr int compareNames(const char *a, const char *b) {
  for (uint32_t i = 0;; ++i) {
    char x = a[i] == '.' ? '_' : a[i];
    char y = b[i] == '.' ? '_' : b[i];
    if (x != y)
      return x < y ? -1 : 1;
    if (x == '\0')
      return 0;
  }
}

constexpr bool rowsInOrder() {
  for (uint32_t i = 0; i < kOrvIntrinsicCount; ++i) {
    if (kRows[i].id != kOrvFirstIntrinsic + int32_t(i))
      return false;
    if (i > 0 && compareNames(kRows[i - 1].name, kRows[i].name) >= 0)
      return false;
  }
  return true;
}
static_assert(rowsInOrder(), "rows in id order, ids ascending with the names");

} // namespace

const char *const OrvIntrinsicNameTable[kOrvIntrinsicCount + 1] = {
    "not_intrinsic",
#define ORV_INTRINSIC(id, enumerator, name, result, parameters, overloads, attributes) "orvx.OrvISA." name,
#include "core/glsl_fe/llvm_codegen/OrvIntrinsicCatalogue.def"
};

const uint8_t OrvIntrinsicAttributeTable[kOrvIntrinsicCount] = {
#define ORV_INTRINSIC(id, enumerator, name, result, parameters, overloads, attributes)                             \
  uint8_t(OrvAttributeKind::attributes),
#include "core/glsl_fe/llvm_codegen/OrvIntrinsicCatalogue.def"
};

const uint32_t OrvIntrinsicSignatureTable[kOrvIntrinsicCount] = {
#define ORV_INTRINSIC(id, enumerator, name, result, parameters, overloads, attributes)                             \
  kEncoded.signatures[id - kOrvFirstIntrinsic],
#include "core/glsl_fe/llvm_codegen/OrvIntrinsicCatalogue.def"
};

const uint8_t *const OrvIntrinsicLongSignatureTable = kEncoded.longCodes;
const uint32_t OrvIntrinsicLongSignatureTableSize = kEncoded.longSize;

} // namespace qa
