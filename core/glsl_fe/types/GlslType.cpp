//===- core/glsl_fe/types/GlslType.cpp - The GLSL type record -------------===//
//
// Construction, copying, names, counts and conversions of GlslType. Counts
// are computed in 64 bits and saturate at UINT32_MAX, so that very large
// arrays and structures never wrap into small sizes.
//
//===----------------------------------------------------------------------===//
#include "core/glsl_fe/types/GlslType.h"


namespace qa {

namespace {

// One row of the basic type table: the readable name used in type descriptions and the short code
// that goes into mangled names. Both are null for a code that has no type.
struct BasicTypeInfo {
  const char *name;
  const char *mangled;
};

// Codes from 0 to 87 have a row; the lookups test a code against this bound before they index the
// table.
constexpr uint32_t kBasicTypeSlots = 88;

// The included list expands to one comparison per type, so its entries may stand in any order and
// leave gaps. A code that no entry matches falls through to the null row.
constexpr BasicTypeInfo makeBasicTypeInfo(uint32_t code) {
#define BASIC_TYPE(name, value, text, mangledCode)                                                             \
  if (code == value)                                                                                           \
    return BasicTypeInfo{text, mangledCode};
#include "core/glsl_fe/types/BasicTypes.def"
#undef BASIC_TYPE
  return BasicTypeInfo{nullptr, nullptr};
}

// Built by a constexpr constructor so that lookups by code are plain array reads and need no
// initialization at run time.
struct BasicTypeTable {
  BasicTypeInfo rows[kBasicTypeSlots];
  constexpr BasicTypeTable() : rows() {
    for (uint32_t code = 0; code < kBasicTypeSlots; ++code)
      rows[code] = makeBasicTypeInfo(code);
  }
};

constexpr BasicTypeTable kBasicTypes;

// Indexed directly by qualifier code. The expansion drops the code and keeps the text, so the
// included list must stay in code order without gaps, or names shift to the wrong qualifier.
constexpr const char *kQualifierNames[] = {
#define STORAGE_QUALIFIER(name, code, text) text,
#include "core/glsl_fe/types/StorageQualifiers.def"
#undef STORAGE_QUALIFIER
};

// The position is the keyword code, from 0 for "none" to 9 for "intermediate"; a new name must go
// at the position of its code.
constexpr const char *kStorageKeywordNames[] = {"none", "const", "const in", "in", "out",
                                                "inout", "uniform", "buffer", "shared", "intermediate"};

// The position is the layout code, with an empty name for 0, no layout. Inserting a name in the
// middle would rename the codes after it.
constexpr const char *kLayoutValueNames[] = {
    "",         "shared",        "std140",      "std430",         "packed",
    "row_major", "column_major", "depth_unchanged", "depth_greater", "depth_less",
    "depth_any", "inner",        "detph_coverage", "bindless_sampler", "bindless_image",
    "bound_sampler", "bound_image"};

// Multiplies two counts and stops at UINT32_MAX instead of wrapping. Zero is handled first, both
// as the right answer and because b is a divisor below.
uint64_t saturatingMultiply(uint64_t a, uint64_t b) {
  if (a == 0 || b == 0)
    return 0;
  // Tests by division, before the product is formed. With a and b both 65536, UINT32_MAX / b is
  // 65535, a is larger, and the result saturates.
  if (a > UINT32_MAX / b)
    return UINT32_MAX;
  return a * b;
}

uint32_t clampTo32(uint64_t value) { return value > UINT32_MAX ? UINT32_MAX : uint32_t(value); }

/// Product of the dimensions; 0 as soon as one is unsized (0 or less).
uint64_t dimensionProduct(const PoolVector<int32_t> *sizes, uint32_t first = 0) {
  // Starting from 1 makes a missing or empty list count as one element, so callers can multiply by
  // the result for non-array types too. Sizes {3, 4} give 12, or 4 when first is 1.
  uint64_t product = 1;
  if (!sizes)
    return product;
  for (uint32_t i = first; i < sizes->size(); ++i) {
    int32_t size = (*sizes)[i];
    // A size of 0 or less must become 0 before it is widened, since a negative value cast to
    // uint64_t would turn into a huge count. Once the product is 0 it stays 0.
    product = saturatingMultiply(product, size > 0 ? uint64_t(size) : 0);
  }
  return product;
}

// Null comes back both for a null source and for a failed copy, so a caller that must notice
// failure has to look at the source as well, as copyFrom does.
PoolVector<int32_t> *copySizes(const PoolVector<int32_t> *sizes) {
  return sizes ? PoolVector<int32_t>::createCopy(*sizes) : nullptr;
}

PoolString *copyString(const PoolString *text) {
  return text ? PoolString::create(text->c_str(), text->length()) : nullptr;
}

/// Appends \p value in decimal. Mangled names are built for every call
/// and declaration, so the digits are made here rather than by a
/// formatting call.
bool appendNumber(PoolString &text, int64_t value) {
  // Large enough for a 64-bit value: at most 19 digits and a sign. The digits are produced from
  // the last to the first, so the buffer is filled from its end.
  char buffer[24];
  char *digits = buffer + sizeof buffer;
  // The negation is done in unsigned arithmetic because the smallest int64_t has no positive
  // counterpart and negating it as signed would overflow.
  uint64_t magnitude = value < 0 ? 0 - uint64_t(value) : uint64_t(value);
  do {
    *--digits = char('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  if (value < 0)
    *--digits = '-';
  return text.append(digits, uint32_t(buffer + sizeof buffer - digits));
}

// Any unsized dimension, whether stored as 0 or as a negative number, gives the same "[]"; a size
// of 4 gives "[4]".
bool appendArraySuffix(PoolString &text, int32_t size) {
  if (size <= 0)
    return text.append("[]");
  return text.appendChar('[') && appendNumber(text, size) && text.appendChar(']');
}

bool namesAgree(const PoolString *a, const PoolString *b) { return !poolStringsDiffer(a, b); }

} // namespace

// A code past the table and a code inside it without a type both end in the fallback text, so the
// result can be printed without a null check.
const char *getBasicTypeName(uint32_t code) {
  const char *name = code < kBasicTypeSlots ? kBasicTypes.rows[code].name : nullptr;
  return name ? name : "unknown type";
}

const char *getQualifierName(uint32_t code) {
  constexpr uint32_t count = sizeof kQualifierNames / sizeof kQualifierNames[0];
  return code < count ? kQualifierNames[code] : "unknown qualifier";
}

// Unlike the other name lookups, this one returns null for a code out of range, so callers must
// test the result.
const char *getStorageKeywordName(uint32_t code) {
  constexpr uint32_t count = sizeof kStorageKeywordNames / sizeof kStorageKeywordNames[0];
  return code < count ? kStorageKeywordNames[code] : nullptr;
}

const char *getLayoutValueName(uint32_t code) {
  constexpr uint32_t count = sizeof kLayoutValueNames / sizeof kLayoutValueNames[0];
  return code < count ? kLayoutValueNames[code] : "unknown layout qualifier";
}

// A null list equals only another null list, not an empty one. Entries are compared as stored, so
// unsized dimensions held as 0 and as -1 count as different.
bool arraySizeListsEqual(const PoolVector<int32_t> *a, const PoolVector<int32_t> *b) {
  if (!a || !b)
    return a == b;
  if (a->size() != b->size())
    return false;
  for (uint32_t i = 0; i < a->size(); ++i)
    if ((*a)[i] != (*b)[i])
      return false;
  return true;
}

//===-- Construction and copying ------------------------------------------===//

bool GlslType::setShape(BasicType basic, uint8_t columnCount, uint8_t rowCount, const GlslType *templateType) {
  basicType = basic;
  columns = columnCount;
  rows = rowCount;
  qualifiers.precision = 0;
  if (!templateType)
    return true;
  members = copyMemberList(templateType->members);
  // A null copy is a failure only if the template had members to copy.
  return members || !templateType->members;
}

// Copies the list and, through clone and copyFrom, the members nested below it, so that the copy
// shares no member types with the original. Null means either no list or a failed allocation.
TypeList *GlslType::copyMemberList(const TypeList *list) {
  if (!list)
    return nullptr;
  TypeList *copy = TypeList::create(list->size());
  if (!copy)
    return nullptr;
  for (const GlslType *member : *list) {
    GlslType *memberCopy = member->clone();
    if (!memberCopy || !copy->pushBack(memberCopy))
      return nullptr;
  }
  return copy;
}

GlslType *GlslType::clone() const {
  GlslType *copy = poolNew<GlslType>();
  if (!copy || !copy->copyFrom(*this, true))
    return nullptr;
  return copy;
}

// Array size lists are duplicated in both modes. A deep copy also duplicates members and names,
// while a shallow one shares those pointers, so a change made through one type shows in the other.
// On false the target may be partly filled; clone then discards it.
bool GlslType::copyFrom(const GlslType &source, bool deep) {
  bool complete = true;
  basicType = source.basicType;
  storageQualifier = source.storageQualifier;
  qualifiers = source.qualifiers;
  rows = source.rows;
  columns = source.columns;
  // When the source is this object its size lists are already in place and need no second copy.
  if (&source != this) {
    arraySizes.sizes = copySizes(source.arraySizes.sizes);
    vertexArraySizes.sizes = copySizes(source.vertexArraySizes.sizes);
    complete = (arraySizes.sizes || !source.arraySizes.sizes) &&
               (vertexArraySizes.sizes || !source.vertexArraySizes.sizes);
  }
  inferFirstArraySize = source.inferFirstArraySize;
  if (deep) {
    // Taken before nameInfo is cleared below, because the source may be this very object.
    const TypeNameInfo *sourceNames = source.nameInfo;
    PoolString *sourceMangled = source.mangledName;
    TypeList *newMembers = copyMemberList(source.members);
    complete = complete && (newMembers || !source.members);
    members = newMembers;
    nameInfo = nullptr;
    if (sourceNames) {
      nameInfo = poolNew<TypeNameInfo>();
      if (nameInfo) {
        nameInfo->fieldName = copyString(sourceNames->fieldName);
        nameInfo->typeName = copyString(sourceNames->typeName);
        nameInfo->memberOffsets = copySizes(sourceNames->memberOffsets);
        nameInfo->anonymousBlock = sourceNames->anonymousBlock;
      }
      complete = complete && nameInfo;
    }
    if (mangledName)
      mangledName->release();
    mangledName = copyString(sourceMangled);
  } else {
    members = source.members;
    nameInfo = source.nameInfo;
    mangledName = source.mangledName;
  }
  cachedSize = source.cachedSize;
  baseAlignment = source.baseAlignment;
  return complete;
}

//===-- Names -------------------------------------------------------------===//

PoolString *GlslType::getCompleteString() const {
  // From here on, ok chains the appends: after the first failure the remaining ones are skipped
  // and the method returns null rather than a truncated text.
  PoolString *text = PoolString::create(80);
  if (!text)
    return nullptr;
  bool ok = true;
  // Codes 0 and 1 add no word to the description.
  if (storageQualifier > 1)
    ok = ok && text->append(getQualifierName(storageQualifier)) && text->appendChar(' ');
  if (const PoolVector<int32_t> *vertices = vertexArraySizes.sizes) {
    if (vertices->empty() || (*vertices)[0] == -1)
      ok = ok && text->append("unknown-sized array of verticies of ");
    else
      ok = ok && appendNumber(*text, (*vertices)[0]) && text->append("-element array of verticies of ");
  }
  // Dimensions are written from the outermost stored entry on, so {2, 3} reads "2-element array of
  // 3-element array of ".
  for (uint32_t i = 0; i < arraySizes.count(); ++i) {
    int32_t size = arraySizes[i];
    if (size <= 0)
      ok = ok && text->append("unknown-sized array of ");
    else
      ok = ok && appendNumber(*text, size) && text->append("-element array of ");
  }
  // Columns come before rows, as in GLSL's own matrix names: 3 columns and 2 rows print as "3X2 ".
  if (isMatrix()) {
    ok = ok && appendNumber(*text, columns) && text->appendChar('X') && appendNumber(*text, rows) &&
         text->appendChar(' ');
    if (qualifiers.matrixLayout != 0)
      ok = ok && text->append(getLayoutValueName(qualifiers.matrixLayout)) && text->appendChar(' ');
    ok = ok && text->append("matrix of ");
  } else if (columns == 1 && rows > 1) {
    // The text follows the shape alone: a sampler or image, which carries two
    // rows for its handle, prints as a 2-component vector of its type too.
    ok = ok && appendNumber(*text, rows) && text->append("-component vector of ");
  }
  static const char *const kPrecisions[] = {"", "lowp ", "mediump ", "highp "};
  if (qualifiers.precision >= 1 && qualifiers.precision <= 3)
    ok = ok && text->append(kPrecisions[qualifiers.precision]);
  ok = ok && text->append(getBasicTypeName(uint8_t(basicType)));
  return ok ? text : nullptr;
}

// A type without a mangled code appends nothing and still reports success; false means that the
// append failed.
bool GlslType::appendMangledCode(PoolString &text) const {
  uint32_t code = uint8_t(basicType);
  const char *mangled = code < kBasicTypeSlots ? kBasicTypes.rows[code].mangled : nullptr;
  return !mangled || text.append(mangled);
}

PoolString *GlslType::buildMangledName(const char *suffix) const {
  PoolString *text = PoolString::create(32);
  return text && appendMangledName(*text, suffix) ? text : nullptr;
}

// Writes shape letter, type code, dimensions, then array suffixes. A 3-component vector becomes
// "v", its code and "3"; a matrix of 3 columns and 2 rows becomes "m", its code and "32".
// Structures and blocks write their name and their members' mangled names instead of dimensions.
bool GlslType::appendMangledName(PoolString &text, const char *suffix) const {
  bool opaque = isSamplerType(basicType) || isImageType(basicType);
  bool ok = true;
  if (isMatrix())
    ok = text.appendChar('m');
  else if (isVector() && !opaque)
    ok = text.appendChar('v');
  ok = ok && appendMangledCode(text);
  if (isStructOrBlock()) {
    ok = ok && text.append(basicType == BasicType::Structure ? "struct-" : "block-");
    if (const PoolString *name = getTypeName())
      ok = ok && text.append(name);
    if (members) {
      for (const GlslType *member : *members) {
        // A member's name is built on first use and kept on the member, with ";" as its
        // terminator. Later changes to that member do not alter the kept name unless it is reset.
        if (!member->mangledName)
          member->mangledName = member->buildMangledName(";");
        ok = ok && member->mangledName && text.appendChar('-') && text.append(member->mangledName);
      }
    }
  } else if (opaque) {
    // Samplers and images write a fixed 1, so the rows they carry for their handle do not leak
    // into the name.
    ok = ok && text.appendChar('1');
  } else {
    if (isMatrix())
      ok = ok && appendNumber(text, columns);
    ok = ok && appendNumber(text, rows);
  }
  // Only the first vertex dimension is written, ahead of the ordinary array dimensions; an empty
  // list counts as unsized.
  if (const PoolVector<int32_t> *vertices = vertexArraySizes.sizes)
    ok = ok && appendArraySuffix(text, vertices->empty() ? -1 : (*vertices)[0]);
  for (uint32_t i = 0; i < arraySizes.count(); ++i)
    ok = ok && appendArraySuffix(text, arraySizes[i]);
  if (suffix)
    ok = ok && text.append(suffix);
  return ok;
}

//===-- Dimensions and counts ---------------------------------------------===//

uint8_t GlslType::getMajorDimension() const {
  // The length of one stored matrix vector. With 4 columns and 2 rows this is 4 for row-major and
  // 2 for any other layout, including none.
  return qualifiers.matrixLayout == uint8_t(LayoutValue::RowMajor) ? columns : rows;
}

// The number of stored matrix vectors, the counterpart of getMajorDimension: 2 for row-major and 4
// otherwise in the same 4-column, 2-row case.
uint8_t GlslType::getDimensionsByLayout() const {
  return qualifiers.matrixLayout == uint8_t(LayoutValue::RowMajor) ? rows : columns;
}

void GlslType::transposeDimensions() {
  uint8_t swapped = rows;
  rows = columns;
  columns = swapped;
}

uint32_t GlslType::getArrayElementCount() const { return clampTo32(dimensionProduct(arraySizes.sizes)); }

// Components of the whole value, arrays included: an array of two 3x3 matrices has 18, and one
// with an unsized dimension has 0. Vertex array sizes are not counted.
uint32_t GlslType::getComponentCount() const {
  uint64_t base = members ? getStructComponentCount() : uint64_t(rows) * columns;
  return clampTo32(saturatingMultiply(base, dimensionProduct(arraySizes.sizes)));
}

// Components of a single structure, without its own array dimensions. The sum is kept in
// cachedSize, so members must be complete before the first call. As 0 stands for "not computed", a
// sum of 0 is worked out again on the next call.
uint32_t GlslType::getStructComponentCount() const {
  if (cachedSize != 0)
    return cachedSize;
  if (!members)
    return 0;
  uint64_t sum = 0;
  for (const GlslType *member : *members) {
    sum += member->getComponentCount();
    if (sum > UINT32_MAX)
      sum = UINT32_MAX;
  }
  cachedSize = uint32_t(sum);
  return cachedSize;
}

// Searches depth first and stops at the first match; a structure also matches its own basic type
// code, not just those of its members.
bool GlslType::containsBasicType(BasicType code) const {
  if (basicType == code)
    return true;
  if (!members)
    return false;
  for (const GlslType *member : *members)
    if (member->containsBasicType(code))
      return true;
  return false;
}

// Writes one entry per component from firstIndex on, so the caller must provide room for
// firstIndex plus the component count. An unsized array writes nothing.
void fillZeroConstants(ConstantUnion *constants, const GlslType &type, uint32_t firstIndex) {
  if (type.members) {
    // Every element of an array of structures gets its zeros, not only the
    // first one.
    uint32_t elements = type.getArrayElementCount();
    uint32_t index = firstIndex;
    for (uint32_t element = 0; element < elements; ++element) {
      for (const GlslType *member : *type.members) {
        fillZeroConstants(constants, *member, index);
        // The member count includes the member's arrays, which keeps the index in step with what
        // the recursive call wrote. For a 3-component vector followed by a float[2], the second
        // array element starts at firstIndex + 5.
        index += member->getComponentCount();
      }
    }
    return;
  }
  uint32_t count = clampTo32(saturatingMultiply(uint64_t(type.rows) * type.columns,
                                                dimensionProduct(type.arraySizes.sizes)));
  uint8_t code = uint8_t(type.basicType);
  for (uint32_t i = 0; i < count; ++i) {
    ConstantUnion &entry = constants[firstIndex + i];
    entry.tag = code;
    // Other codes get just their tag; their value is left as it was.
    if (code >= 1 && code <= 6)
      entry.value.bits = 0;
  }
}

//===-- Conversion --------------------------------------------------------===//

bool GlslType::canImplicitlyConvertTo(const GlslType &target) const {
  // An identical type is accepted first, and this is the way arrays and structures can pass, since
  // the rules further down refuse both.
  if (basicType == target.basicType && rows == target.rows && columns == target.columns &&
      namesAgree(getTypeName(), target.getTypeName()) &&
      structMemberListsEqual(*this, members, target.members, false) &&
      arraySizeListsEqual(arraySizes.sizes, target.arraySizes.sizes) &&
      arraySizeListsEqual(vertexArraySizes.sizes, target.vertexArraySizes.sizes))
    return true;
  if (isArray() || target.isArray() || members || target.members ||
      getPackedDimensions() != target.getPackedDimensions() || uint8_t(target.basicType) > uint8_t(BasicType::Double))
    return false;
  // The shapes agree here, so the basic types decide. Conversions widen: int to uint, float or
  // double, uint to float or double, float to double. The reverse directions are refused, and bool
  // converts to bool alone.
  switch (target.basicType) {
  case BasicType::Float:
    return basicType == BasicType::Float || basicType == BasicType::Int || basicType == BasicType::Uint;
  case BasicType::Int:
    return basicType == BasicType::Int;
  case BasicType::Uint:
    return basicType == BasicType::Int || basicType == BasicType::Uint;
  case BasicType::Bool:
    return basicType == BasicType::Bool;
  case BasicType::Double:
    return basicType == BasicType::Float || basicType == BasicType::Int || basicType == BasicType::Uint ||
           basicType == BasicType::Double;
  default:
    return false;
  }
}

} // namespace qa
