//===- core/glsl_fe/program_metadata/GlslVariableType.cpp - Type record --===//
//
// The dimension lists, the record's copies, its interface matching and its
// serialised form. The serialised form comes from program binaries and
// cache files, so its reader trusts no count it reads: every size is
// checked against the bytes left before anything is sized by it.
//
//===----------------------------------------------------------------------===//
#include "core/glsl_fe/program_metadata/GlslVariableType.h"

#include "core/glsl_fe/base/BinaryStream.h"
#include "core/glsl_fe/program_metadata/SamplerGlTypes.h"

#include <GL/glcorearb.h>

#include <new>

namespace qa {
namespace {

constexpr uint32_t kInlineEntryBits = 15;
constexpr uint32_t kInlineFirstEntryBit = 4;
constexpr uint8_t kInlineForm = 1;
constexpr uint8_t kHeapForm = 0;

using DimensionVector = std::vector<int32_t>;

const DimensionVector *heapEntries(DimensionList list) {
  return reinterpret_cast<const DimensionVector *>(static_cast<uintptr_t>(list));
}

DimensionList heapList(DimensionVector *entries) {
  return static_cast<DimensionList>(reinterpret_cast<uintptr_t>(entries));
}

uint32_t inlineCount(DimensionList list) { return uint32_t(list >> 1) & 7u; }

} // namespace

bool isInlineDimensionList(DimensionList list) { return (list & 1u) != 0; }

DimensionList makeDimensionList(const std::vector<uint32_t> &entries) {
  bool fitsInline = entries.size() <= kInlineDimensionLimit;
  for (uint32_t entry : entries)
    fitsInline = fitsInline && entry <= kInlineDimensionMax;
  if (fitsInline) {
    DimensionList list = 1u | DimensionList(entries.size()) << 1;
    for (size_t i = 0; i < entries.size(); ++i)
      list |= DimensionList(entries[i]) << (kInlineFirstEntryBit + kInlineEntryBits * i);
    return list;
  }
  auto *heap = new (std::nothrow) DimensionVector(entries.begin(), entries.end());
  return heap ? heapList(heap) : kEmptyDimensionList;
}

void freeDimensionList(DimensionList &list) {
  if (!isInlineDimensionList(list))
    delete heapEntries(list);
  list = kEmptyDimensionList;
}

void copyOptionalIntVector(DimensionList &destination, DimensionList source) {
  if (destination == source && isInlineDimensionList(source))
    return;
  DimensionList copy = source;
  if (!isInlineDimensionList(source)) {
    const DimensionVector *entries = heapEntries(source);
    auto *heap = entries ? new (std::nothrow) DimensionVector(*entries) : nullptr;
    copy = heap ? heapList(heap) : kEmptyDimensionList;
  }
  freeDimensionList(destination);
  destination = copy;
}

uint32_t getDimensionCount(DimensionList list) {
  if (isInlineDimensionList(list))
    return inlineCount(list);
  const DimensionVector *entries = heapEntries(list);
  return entries ? uint32_t(entries->size()) : 0;
}

int32_t getDimension(DimensionList list, uint32_t position) {
  if (position >= getDimensionCount(list))
    return 0;
  if (isInlineDimensionList(list))
    return int32_t(list >> (kInlineFirstEntryBit + kInlineEntryBits * position) & kInlineDimensionMax);
  return (*heapEntries(list))[position];
}

uint64_t getDimensionProduct(DimensionList list) {
  uint64_t product = 1;
  uint32_t count = getDimensionCount(list);
  for (uint32_t i = 0; i < count; ++i) {
    int32_t entry = getDimension(list, i);
    if (entry != -1)
      product *= uint64_t(uint32_t(entry));
  }
  return product;
}

bool dimensionListsEqual(DimensionList a, DimensionList b) {
  if (isInlineDimensionList(a) != isInlineDimensionList(b))
    return false;
  if (isInlineDimensionList(a))
    return a == b;
  const DimensionVector *left = heapEntries(a);
  const DimensionVector *right = heapEntries(b);
  if (!left || !right)
    return left == right;
  return *left == *right;
}

__GLSLvariableType::__GLSLvariableType(__GLSLvariableType &&other) noexcept { *this = static_cast<__GLSLvariableType &&>(other); }

__GLSLvariableType &__GLSLvariableType::operator=(const __GLSLvariableType &other) {
  if (this != &other)
    copy(*this, other);
  return *this;
}

__GLSLvariableType &__GLSLvariableType::operator=(__GLSLvariableType &&other) noexcept {
  if (this == &other)
    return *this;
  DimensionList own = other.ownDimensions;
  DimensionList outer = other.outerDimensions;
  other.ownDimensions = kEmptyDimensionList;
  other.outerDimensions = kEmptyDimensionList;
  copy(*this, other);
  freeDimensionList(ownDimensions);
  freeDimensionList(outerDimensions);
  ownDimensions = own;
  outerDimensions = outer;
  return *this;
}

__GLSLvariableType::~__GLSLvariableType() {
  freeDimensionList(ownDimensions);
  freeDimensionList(outerDimensions);
}

void __GLSLvariableType::copy(__GLSLvariableType &destination, const __GLSLvariableType &source) {
  if (&destination == &source)
    return;
  DimensionList own = destination.ownDimensions;
  DimensionList outer = destination.outerDimensions;
  // Every plain field at once; the lists are then put right by deep copy.
  destination.baseTypeCode = source.baseTypeCode;
  destination.doubleBaseType = source.doubleBaseType;
  destination.rows = source.rows;
  destination.columns = source.columns;
  destination.arrayElementCount = source.arrayElementCount;
  destination.outerElementCount = source.outerElementCount;
  destination.parentRegisterId = source.parentRegisterId;
  destination.auxiliaryClass = source.auxiliaryClass;
  destination.interpolation = source.interpolation;
  destination.invariant = source.invariant;
  destination.location = source.location;
  destination.component = source.component;
  destination.index = source.index;
  destination.aggregateComponents = source.aggregateComponents;
  destination.offset = source.offset;
  destination.binding = source.binding;
  destination.memoryQualifiers = source.memoryQualifiers;
  destination.imageFormat = source.imageFormat;
  destination.precision = source.precision;
  destination.rowMajor = source.rowMajor;
  destination.bindlessLayout = source.bindlessLayout;
  destination.memoryLayout = source.memoryLayout;
  destination.memberNumber = source.memberNumber;
  destination.perVertexArray = source.perVertexArray;
  destination.ownDimensions = own;
  destination.outerDimensions = outer;
  copyOptionalIntVector(destination.ownDimensions, source.ownDimensions);
  copyOptionalIntVector(destination.outerDimensions, source.outerDimensions);
}

bool __GLSLvariableType::isLinkCompatible(const __GLSLvariableType &other, uint32_t stage,
                                          int32_t versionCode) const {
  if (baseTypeCode != other.baseTypeCode || columns != other.columns || rowMajor != other.rowMajor)
    return false;
  if (location != other.location || component != other.component || index != other.index ||
      binding != other.binding || offset != other.offset || memoryQualifiers != other.memoryQualifiers ||
      imageFormat != other.imageFormat || memoryLayout != other.memoryLayout || memberNumber != other.memberNumber)
    return false;
  if (interpolation != other.interpolation)
    return false;
  // From GLSL 4.30 on, auxiliary storage no longer has to match between a
  // fragment input and the output that feeds it.
  bool auxiliaryMayDiffer = stage == 4 && versionCode > 8;
  if (auxiliaryClass != other.auxiliaryClass && !auxiliaryMayDiffer)
    return false;
  if (!dimensionListsEqual(ownDimensions, other.ownDimensions) ||
      !dimensionListsEqual(outerDimensions, other.outerDimensions) ||
      arrayElementCount != other.arrayElementCount || outerElementCount != other.outerElementCount)
    return false;
  if (rows == other.rows)
    return true;
  // An output at an explicit location may be wider than the input it feeds.
  bool scalarBase = baseTypeCode == BaseTypeCode::Int || baseTypeCode == BaseTypeCode::Uint ||
                    baseTypeCode == BaseTypeCode::Float;
  return location != -1 && columns == 1 && rows > 1 && rows >= other.rows && scalarBase;
}

namespace {

template <typename T> void writeField(BinaryWriteStream &stream, T value) { stream.write(&value, sizeof value); }

template <typename T> void readField(BinaryReadStream &stream, T &value) { stream.read(&value, sizeof value); }

void writeDimensionList(BinaryWriteStream &stream, DimensionList list) {
  if (isInlineDimensionList(list)) {
    writeField(stream, kInlineForm);
    writeField(stream, list);
    return;
  }
  writeField(stream, kHeapForm);
  uint32_t count = getDimensionCount(list);
  writeField(stream, count);
  for (uint32_t i = 0; i < count && stream.ok(); ++i)
    writeField(stream, getDimension(list, i));
}

void refuse(BinaryReadStream &stream) { stream.setError(BinaryStreamError::Malformed); }

bool readDimensionList(BinaryReadStream &stream, DimensionList &list) {
  uint8_t form = 0;
  readField(stream, form);
  if (!stream.ok())
    return false;
  if (form == kInlineForm) {
    DimensionList word = 0;
    readField(stream, word);
    if (!stream.ok())
      return false;
    if (!isInlineDimensionList(word) || inlineCount(word) > kInlineDimensionLimit) {
      refuse(stream);
      return false;
    }
    freeDimensionList(list);
    list = word;
    return true;
  }
  if (form != kHeapForm) {
    refuse(stream);
    return false;
  }
  uint32_t count = 0;
  readField(stream, count);
  if (!stream.ok())
    return false;
  if (uint64_t(count) * sizeof(int32_t) > stream.getRemaining()) {
    refuse(stream);
    return false;
  }
  auto *entries = new (std::nothrow) DimensionVector();
  if (!entries) {
    stream.setError(BinaryStreamError::OutOfMemory);
    return false;
  }
  entries->resize(count);
  for (uint32_t i = 0; i < count && stream.ok(); ++i)
    readField(stream, (*entries)[i]);
  freeDimensionList(list);
  list = heapList(entries);
  return stream.ok();
}

} // namespace

void __GLSLvariableType::write(BinaryWriteStream &stream) const {
  stream.beginSection("__GLSLvariableType");
  writeField(stream, baseTypeCode);
  writeField(stream, doubleBaseType);
  writeField(stream, rows);
  writeField(stream, columns);
  writeField(stream, arrayElementCount);
  writeField(stream, outerElementCount);
  writeField(stream, parentRegisterId);
  writeField(stream, auxiliaryClass);
  writeField(stream, interpolation);
  writeField(stream, invariant);
  writeField(stream, location);
  writeField(stream, component);
  writeField(stream, index);
  writeField(stream, aggregateComponents);
  writeField(stream, offset);
  writeDimensionList(stream, ownDimensions);
  writeDimensionList(stream, outerDimensions);
  writeField(stream, binding);
  writeField(stream, memoryQualifiers);
  writeField(stream, imageFormat);
  writeField(stream, precision);
  writeField(stream, rowMajor);
  writeField(stream, bindlessLayout);
  writeField(stream, memoryLayout);
  writeField(stream, memberNumber);
  writeField(stream, perVertexArray);
  stream.endSection("__GLSLvariableType");
}

bool __GLSLvariableType::read(BinaryReadStream &stream) {
  stream.beginSection("__GLSLvariableType");
  readField(stream, baseTypeCode);
  readField(stream, doubleBaseType);
  readField(stream, rows);
  readField(stream, columns);
  readField(stream, arrayElementCount);
  readField(stream, outerElementCount);
  readField(stream, parentRegisterId);
  readField(stream, auxiliaryClass);
  readField(stream, interpolation);
  readField(stream, invariant);
  readField(stream, location);
  readField(stream, component);
  readField(stream, index);
  readField(stream, aggregateComponents);
  readField(stream, offset);
  if (!readDimensionList(stream, ownDimensions) || !readDimensionList(stream, outerDimensions))
    return false;
  readField(stream, binding);
  readField(stream, memoryQualifiers);
  readField(stream, imageFormat);
  readField(stream, precision);
  readField(stream, rowMajor);
  readField(stream, bindlessLayout);
  readField(stream, memoryLayout);
  readField(stream, memberNumber);
  readField(stream, perVertexArray);
  stream.endSection("__GLSLvariableType");
  return stream.ok();
}

namespace {

/// Scalar and vector enums by rows 1 to 4.
constexpr uint32_t kFloatVectors[] = {GL_FLOAT, GL_FLOAT_VEC2, GL_FLOAT_VEC3, GL_FLOAT_VEC4};
constexpr uint32_t kIntVectors[] = {GL_INT, GL_INT_VEC2, GL_INT_VEC3, GL_INT_VEC4};
constexpr uint32_t kUintVectors[] = {GL_UNSIGNED_INT, GL_UNSIGNED_INT_VEC2, GL_UNSIGNED_INT_VEC3,
                                     GL_UNSIGNED_INT_VEC4};
constexpr uint32_t kBoolVectors[] = {GL_BOOL, GL_BOOL_VEC2, GL_BOOL_VEC3, GL_BOOL_VEC4};
constexpr uint32_t kDoubleVectors[] = {GL_DOUBLE, GL_DOUBLE_VEC2, GL_DOUBLE_VEC3, GL_DOUBLE_VEC4};
/// Matrix enums by [columns - 2][rows - 2].
constexpr uint32_t kFloatMatrices[3][3] = {{GL_FLOAT_MAT2, GL_FLOAT_MAT2x3, GL_FLOAT_MAT2x4},
                                           {GL_FLOAT_MAT3x2, GL_FLOAT_MAT3, GL_FLOAT_MAT3x4},
                                           {GL_FLOAT_MAT4x2, GL_FLOAT_MAT4x3, GL_FLOAT_MAT4}};
constexpr uint32_t kDoubleMatrices[3][3] = {{GL_DOUBLE_MAT2, GL_DOUBLE_MAT2x3, GL_DOUBLE_MAT2x4},
                                            {GL_DOUBLE_MAT3x2, GL_DOUBLE_MAT3, GL_DOUBLE_MAT3x4},
                                            {GL_DOUBLE_MAT4x2, GL_DOUBLE_MAT4x3, GL_DOUBLE_MAT4}};

/// Vector sizes outside 1 to 4 give \p otherwise.
uint32_t vectorType(const uint32_t (&vectors)[4], uint32_t rows, uint32_t otherwise) {
  return rows >= 1 && rows <= 4 ? vectors[rows - 1] : otherwise;
}

/// A float or double shape: vectors in one column, matrices in two to four.
uint32_t shapedType(const uint32_t (&vectors)[4], const uint32_t (&matrices)[3][3], uint32_t columns, uint32_t rows,
                    uint32_t otherMatrix) {
  if (columns == 1)
    return vectorType(vectors, rows, GL_FLOAT);
  if (columns < 2 || columns > 4)
    return otherMatrix;
  return rows >= 2 && rows <= 4 ? matrices[columns - 2][rows - 2] : otherMatrix;
}

/// The code below the first sampler reads the table too; it has no entry.
bool isOpaqueCode(int32_t code) {
  return (code >= BaseTypeCode::FirstSampler - 1 && code <= BaseTypeCode::LastSampler) ||
         (code >= BaseTypeCode::FirstImage && code <= BaseTypeCode::AtomicCounter);
}

} // namespace

uint32_t __GLSLvariableType::getGlType(const __GLSLvariableType &type) {
  switch (type.baseTypeCode) {
  case BaseTypeCode::None:
  case BaseTypeCode::Structure:
  case BaseTypeCode::Block:
  case BaseTypeCode::Subroutine:
    return 0;
  case BaseTypeCode::Int:
    return vectorType(kIntVectors, type.rows, GL_INT);
  case BaseTypeCode::Uint:
    return vectorType(kUintVectors, type.rows, GL_UNSIGNED_INT);
  case BaseTypeCode::Bool:
    return vectorType(kBoolVectors, type.rows, GL_BOOL);
  case BaseTypeCode::Float:
    return shapedType(kFloatVectors, kFloatMatrices, type.columns, type.rows, GL_FLOAT);
  case BaseTypeCode::Double:
  case BaseTypeCode::DoubleHalves:
    return shapedType(kDoubleVectors, kDoubleMatrices, type.columns, type.rows, GL_DOUBLE);
  default:
    return isOpaqueCode(type.baseTypeCode) ? lookupSamplerGlType(type.baseTypeCode) : GL_FLOAT;
  }
}

} // namespace qa
