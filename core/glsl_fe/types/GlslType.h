//===- core/glsl_fe/types/GlslType.h - The GLSL type record ---------------===//
//
// Every value, variable, parameter, structure member and tree node of the
// front end carries a GlslType: the basic type, the vector and matrix shape,
// the array dimensions, the storage qualifier and every other qualifier of a
// declaration, the member list of a structure or interface block, and three
// caches (component count or laid-out size, base alignment, mangled name).
//
// Types live in the current PoolAllocator and are never freed singly. Tree
// nodes share canonical instances held by the TypeTable (TypeTable.h); the
// linker and the IR generator read and copy types after the compile.
//
// The types/ folder: types, constant values, the canonical type table and
// block layout, symbols and the symbol table, the version and extension
// state and the compile environment they are read against, the image format
// table and the transform-feedback buffer layouts. It uses base/ only.
//
//===----------------------------------------------------------------------===//
#ifndef QA_CORE_GLSL_FE_TYPES_GLSLTYPE_H
#define QA_CORE_GLSL_FE_TYPES_GLSLTYPE_H

#include "core/glsl_fe/base/PoolContainers.h"
#include "core/glsl_fe/types/ConstantUnion.h"

#include <cstdint>

namespace qa {

/// The basic type of a GlslType (one byte).
enum class BasicType : uint8_t {
#define BASIC_TYPE(name, code, text, mangled) name = code,
#include "core/glsl_fe/types/BasicTypes.def"
#undef BASIC_TYPE
};

/// The resolved storage qualifier of a type (one byte).
enum class StorageQualifier : uint8_t {
#define STORAGE_QUALIFIER(name, code, text) name = code,
#include "core/glsl_fe/types/StorageQualifiers.def"
#undef STORAGE_QUALIFIER
};

/// The storage keyword as written in a declaration.
enum class StorageKeyword : uint8_t {
  None = 0,
  Const = 1,
  ConstIn = 2,
  In = 3,
  Out = 4,
  InOut = 5,
  Uniform = 6,
  Buffer = 7,
  Shared = 8,
  Intermediate = 9,
};

/// Values of the memory-, matrix-, depth- and bindless-layout bytes.
enum class LayoutValue : uint8_t {
  None = 0,
  Shared = 1,
  Std140 = 2,
  Std430 = 3,
  Packed = 4,
  RowMajor = 5,
  ColumnMajor = 6,
  DepthUnchanged = 7,
  DepthGreater = 8,
  DepthLess = 9,
  DepthAny = 10,
  Inner = 11,
  DepthCoverage = 12,
  BindlessSampler = 13,
  BindlessImage = 14,
  BoundSampler = 15,
  BoundImage = 16,
};

/// Values of TypeQualifiers::auxiliary.
enum class AuxiliaryQualifier : uint8_t { None = 0, Centroid = 1, Sample = 2, Patch = 3, Fragment = 4 };
/// Values of TypeQualifiers::interpolation.
enum class Interpolation : uint8_t { None = 0, Smooth = 1, Flat = 2, NoPerspective = 3 };
/// Values of TypeQualifiers::precision.
enum class Precision : uint8_t { None = 0, Low = 1, Medium = 2, High = 3 };
/// Bits of TypeQualifiers::memoryQualifiers.
enum MemoryQualifierBits : uint8_t {
  MemoryCoherent = 1,
  MemoryVolatile = 2,
  MemoryRestrict = 4,
  MemoryReadOnly = 8,
  MemoryWriteOnly = 16,
};

/// Printed name of a basic type code ("unknown type" when unassigned).
const char *getBasicTypeName(uint32_t code);
/// Printed name of a storage qualifier code ("unknown qualifier" above 89).
const char *getQualifierName(uint32_t code);
/// Printed name of a storage keyword code; null for other values.
const char *getStorageKeywordName(uint32_t code);
/// Printed name of a layout value ("unknown layout qualifier" when unknown;
/// empty for 0).
const char *getLayoutValueName(uint32_t code);

inline bool isSamplerType(BasicType type) { return uint8_t(type) >= 8 && uint8_t(type) <= 49; }
inline bool isImageType(BasicType type) { return uint8_t(type) >= 51 && uint8_t(type) <= 83; }
inline bool isOpaqueType(BasicType type) {
  return isSamplerType(type) || isImageType(type) || type == BasicType::AtomicUint;
}
inline bool isScalarNumericType(BasicType type) { return uint8_t(type) >= 1 && uint8_t(type) <= 5; }

/// Array dimensions in declaration order; null sizes means "not an array".
/// A dimension above 0 is a size, -1 marks an unsized dimension.
struct ArraySizeList {
  PoolVector<int32_t> *sizes = nullptr;

  bool exists() const { return sizes != nullptr; }
  uint32_t count() const { return sizes ? sizes->size() : 0; }
  int32_t operator[](uint32_t i) const { return (*sizes)[i]; }
};

/// True when both lists are absent, or both exist with the same sizes.
bool arraySizeListsEqual(const PoolVector<int32_t> *a, const PoolVector<int32_t> *b);

/// Names of a structure, block or member type.
struct TypeNameInfo {
  PoolString *fieldName = nullptr; ///< the member's field name, or null
  PoolString *typeName = nullptr;  ///< the structure or block type name
  uint8_t anonymousBlock = 0;      ///< block declared without instance name
  /// Offsets (4-byte units) of a leaf's vectors, filled by block layout.
  PoolVector<int32_t> *memberOffsets = nullptr;
};

/// The qualifier part of a type; the parser copies it wholesale.
struct TypeQualifiers {
  uint8_t storageKeyword = 0;
  uint8_t auxiliary = 0;
  uint8_t interpolation = 0;
  uint8_t precision = 0;
  uint8_t precisionExplicit = 0;
  uint8_t precise = 0;
  uint8_t invariant = 0;
  uint8_t isSubroutineUniform = 0;
  uint8_t pointMode = 0;
  uint8_t memoryQualifiers = 0;
  uint8_t imageFormat = 0;
  uint8_t memoryLayout = 0;
  uint8_t matrixLayout = 0;
  uint8_t bindlessLayout = 0;
  uint8_t tessPrimitiveMode = 255;
  uint8_t primitiveType = 255;
  uint8_t vertexSpacing = 255;
  uint8_t vertexOrdering = 255;
  int32_t location = -1;
  int32_t index = -1;
  int32_t stream = -1;
  int32_t offset = -1;
  int32_t component = -1;
  int32_t set = -1;
  uint8_t binding = 255; ///< 255 = not given
  int16_t align = -1;
  int16_t xfbBuffer = -1;
  int16_t xfbOffset = -1;
  int16_t xfbStride = -1;
  uint8_t xfbExplicit = 0;
  uint8_t depthLayout = 0;
  uint16_t layoutFlags = 0;
};

class GlslType;
class TypeTable;
using TypeList = PoolVector<GlslType *>;

/// Writes typed zeros for every scalar of \p type into \p constants,
/// starting at \p firstIndex.
void fillZeroConstants(ConstantUnion *constants, const GlslType &type, uint32_t firstIndex);

/// The GLSL type record. Always allocated in a pool.
class GlslType {
public:
  explicit GlslType(BasicType basic = BasicType::Void) : basicType(basic) {}

  // Shape and classification.
  bool isMatrix() const { return columns > 1; }
  /// Samplers and images carry two rows (a handle's two words), yet are
  /// never vectors: they cannot be indexed, swizzled or used in arithmetic.
  bool isVector() const { return columns == 1 && rows > 1 && !isSamplerType(basicType) && !isImageType(basicType); }
  bool isScalar() const { return columns == 1 && rows == 1; }
  bool isArray() const { return arraySizes.exists(); }
  bool hasMembers() const { return members != nullptr; }
  bool isStructOrBlock() const { return basicType == BasicType::Structure || basicType == BasicType::Block; }
  BasicType getBasicType() const { return basicType; }

  /// Sets the basic type and shape and clears the precision. With a template
  /// the member list becomes a deep copy of the template's.
  bool setShape(BasicType basic, uint8_t columnCount, uint8_t rowCount, const GlslType *templateType = nullptr);
  /// Copies \p source into this type. Deep copies members, names and the
  /// mangled-name cache; shallow copies share them. Arrays are always copied.
  /// False when memory ran out (the copy is then incomplete).
  bool copyFrom(const GlslType &source, bool deep);
  /// A deep copy of a member list in the current pool (null on failure).
  static TypeList *copyMemberList(const TypeList *list);
  /// A new type in the current pool, deep-copied from this one.
  GlslType *clone() const;

  // Names.
  /// A new pool string describing the type for messages.
  PoolString *getCompleteString() const;
  /// A new pool string with the type's mangled code followed by \p suffix.
  PoolString *buildMangledName(const char *suffix) const;
  /// Appends what buildMangledName gives to \p text; false when memory
  /// runs out.
  bool appendMangledName(PoolString &text, const char *suffix) const;
  const PoolString *getFieldName() const { return nameInfo ? nameInfo->fieldName : nullptr; }
  const PoolString *getTypeName() const { return nameInfo ? nameInfo->typeName : nullptr; }
  bool isAnonymousBlock() const { return nameInfo && nameInfo->anonymousBlock; }

  // Dimensions.
  /// Length of one stored vector: columns for row-major matrices, else rows.
  uint8_t getMajorDimension() const;
  /// Number of stored vectors: rows for row-major matrices, else columns.
  uint8_t getDimensionsByLayout() const;
  /// rows * 256 + columns.
  uint16_t getPackedDimensions() const { return uint16_t(rows * 256 + columns); }
  void transposeDimensions();

  // Counts.
  /// Scalar components including all array dimensions (0 when unsized).
  /// Saturates at UINT32_MAX.
  uint32_t getComponentCount() const;
  /// Scalar components of a structure or block, cached; 0 without members.
  uint32_t getStructComponentCount() const;
  /// Product of the array dimensions (1 without, 0 when one is unsized).
  uint32_t getArrayElementCount() const;
  /// True when the type or any member at any depth has \p code.
  bool containsBasicType(BasicType code) const;

  /// True when a value of this type may be used where \p target is
  /// expected without a constructor.
  bool canImplicitlyConvertTo(const GlslType &target) const;

  // Type table and block layout.
  uint32_t computeHashKey() const;
  /// Base alignment in 4-byte units, cached.
  uint32_t getBaseAlignment() const;
  /// Lays out a block or structure std140/std430 style, advancing \p cursor
  /// (4-byte units) and filling the leaves' memberOffsets and the
  /// aggregates' cachedSize. Run it on a private deep copy.
  bool computeBlockMemberOffsets(uint64_t &cursor);
  /// Gives every nested member type, at any depth, the memory layout
  /// \p layout, clears its cached alignment and size and replaces it by its
  /// canonical instance in \p table. Run it on a private deep copy; false
  /// when memory ran out.
  bool setMemberLayoutRecursive(uint8_t layout, TypeTable &table);

  // Equality.
  /// Shape, names, members and arrays equal; with qualifiers also the
  /// memory qualifiers and field names.
  static bool equals(const GlslType &a, const GlslType &b, bool withQualifiers);
  static bool structMemberListsEqual(const GlslType &owner, const TypeList *a, const TypeList *b,
                                     bool withQualifiers);
  /// Equality of two constant arrays laid out by this type (a structure or
  /// block, or an array of them): element by element, each element member
  /// by member. Entries compare as equalConstantEntries does.
  bool equalConstantValues(const ConstantUnion *a, const ConstantUnion *b) const;
  /// Equality of one value of this structure or block type (without array
  /// dimensions): members in declaration order, nested aggregates through
  /// equalConstantValues. A type without members is one run of entries.
  bool equalMemberValues(const ConstantUnion *a, const ConstantUnion *b) const;

  // Fields, in record order.
  ArraySizeList arraySizes;
  ArraySizeList vertexArraySizes;
  mutable PoolString *mangledName = nullptr;
  TypeNameInfo *nameInfo = nullptr;
  TypeList *members = nullptr;
  /// Component count of a structure, or laid-out size (4-byte units) of a
  /// laid-out block; 0 = not computed. Wide enough for large aggregates.
  mutable uint32_t cachedSize = 0;
  mutable uint8_t baseAlignment = 0;
  BasicType basicType = BasicType::Void;
  uint8_t storageQualifier = 0;
  uint8_t inferFirstArraySize = 0;
  TypeQualifiers qualifiers;
  uint8_t rows = 1;
  uint8_t columns = 1;

private:
  uint32_t computeLeafBaseAlignment() const;
  uint32_t computeAggregateBaseAlignment() const;
  bool layoutLeaf(uint64_t &cursor);
  bool appendMangledCode(PoolString &text) const;
};

} // namespace qa

#endif // QA_CORE_GLSL_FE_TYPES_GLSLTYPE_H
