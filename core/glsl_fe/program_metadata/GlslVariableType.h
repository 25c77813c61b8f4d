//===- core/glsl_fe/program_metadata/GlslVariableType.h - Type record ---===//
//
// __GLSLvariableType is the linker's flat description of one variable's
// type and layout qualifiers. Every register record starts with one, the
// varying lists and the program metadata keep one per entry, and program
// binaries and the disk cache store it through the serialisation streams.
//
// Its two array-dimension lists are one 64-bit word each:
//   inline (bit 0 = 1): bits 1-3 the count (0-4), entry i in the 15 bits
//     from bit 4 + 15 i; used for at most 4 entries of at most 0x7FFF each;
//     the empty list is the word 1;
//   heap (bit 0 = 0): a pointer to an owned vector of i32 entries, -1 for
//     an unsized dimension.
// The record owns its heap lists: copies deep-copy them, destruction frees
// them.
//
//===----------------------------------------------------------------------===//
#ifndef QA_CORE_GLSL_FE_PROGRAM_METADATA_GLSLVARIABLETYPE_H
#define QA_CORE_GLSL_FE_PROGRAM_METADATA_GLSLVARIABLETYPE_H

#include <cstdint>
#include <vector>

namespace qa {

class BinaryReadStream;
class BinaryWriteStream;

/// A dimension list word; see the file comment.
using DimensionList = uint64_t;

constexpr DimensionList kEmptyDimensionList = 1;
constexpr uint32_t kInlineDimensionLimit = 4;
constexpr uint32_t kInlineDimensionMax = 0x7FFF;

/// A new list of \p entries: inline when there are at most 4, each at most
/// 0x7FFF; else heap (an entry above 0x7FFFFFFF, such as 0xFFFFFFFF, is
/// kept as the negative i32 of its bits: -1 is unsized).
DimensionList makeDimensionList(const std::vector<uint32_t> &entries);
/// Frees a heap list and leaves the empty list.
void freeDimensionList(DimensionList &list);
/// Replaces \p destination (freed first) by a copy of \p source: a heap list
/// is deep-copied, an inline one copied as its word.
void copyOptionalIntVector(DimensionList &destination, DimensionList source);
bool isInlineDimensionList(DimensionList list);
uint32_t getDimensionCount(DimensionList list);
int32_t getDimension(DimensionList list, uint32_t position);
/// The product of the entries, skipping unsized (-1) ones; 1 when empty.
uint64_t getDimensionProduct(DimensionList list);
/// Same form and, inline, the same word or, heap, the same entries.
bool dimensionListsEqual(DimensionList a, DimensionList b);

/// Base type codes of the record.
namespace BaseTypeCode {
constexpr int16_t None = 0;
constexpr int16_t Int = 5124;
constexpr int16_t Uint = 5125;
constexpr int16_t Float = 5126;
constexpr int16_t Bool = 5127;
constexpr int16_t Double = 5130;
/// The allocation pass's form of every double type: 32-bit halves, with
/// the array element count doubled.
constexpr int16_t DoubleHalves = 5131;
constexpr int16_t Structure = 5132;
constexpr int16_t Block = 5133;
constexpr int16_t FirstSampler = 5136;
constexpr int16_t LastSampler = 5182;
constexpr int16_t FirstImage = 5184;
constexpr int16_t LastImage = 5216;
constexpr int16_t AtomicCounter = 5217;
constexpr int16_t Subroutine = 5218;
} // namespace BaseTypeCode

struct __GLSLvariableType {
  __GLSLvariableType() = default;
  __GLSLvariableType(const __GLSLvariableType &other) { copy(*this, other); }
  __GLSLvariableType(__GLSLvariableType &&other) noexcept;
  __GLSLvariableType &operator=(const __GLSLvariableType &other);
  __GLSLvariableType &operator=(__GLSLvariableType &&other) noexcept;
  ~__GLSLvariableType();

  /// Copy-assigns every field; heap dimension lists are deep-copied.
  static void copy(__GLSLvariableType &destination, const __GLSLvariableType &source);

  /// Can a varying of this type (an earlier stage's output) feed an input of
  /// type \p other in \p stage, for a stage of GLSL version code
  /// \p versionCode?
  bool isLinkCompatible(const __GLSLvariableType &other, uint32_t stage, int32_t versionCode) const;

  /// The serialised form (little-endian, no gaps). The writer stops writing
  /// list entries once the stream has an error.
  void write(BinaryWriteStream &stream) const;
  /// Fills a freshly constructed record. Input is untrusted: a heap list
  /// whose count needs more bytes than remain, an inline word whose count
  /// exceeds 4 and a form byte other than 0 or 1 put the stream in its
  /// short-data error; nothing is read past the input. False on error.
  bool read(BinaryReadStream &stream);

  /// The GL type enum: scalars, vectors and matrices from the base type,
  /// rows and columns (GL_FLOAT, or GL_DOUBLE for a double matrix, where
  /// the shape names no enum); sampler, image and atomic-counter codes from
  /// samplerGlTypeTable; 0 for none, structures, blocks and subroutines;
  /// GL_FLOAT for any other code.
  static uint32_t getGlType(const __GLSLvariableType &type);

  int16_t baseTypeCode = BaseTypeCode::None;
  /// 5130 for double types, else 0.
  int16_t doubleBaseType = 0;
  /// Components per column.
  uint32_t rows = 1;
  uint32_t columns = 1;
  /// Product of the type's own dimensions (1 when not an array); twice that
  /// for base code 5131.
  uint32_t arrayElementCount = 1;
  /// Product of the outer dimensions; 0 when one of them is unsized.
  uint32_t outerElementCount = 1;
  /// Register id of the enclosing structure or block record; 0 = none.
  uint32_t parentRegisterId = 0;
  /// 1 centroid, 2 sample, else 0.
  uint8_t auxiliaryClass = 0;
  /// 0 none, 1 smooth, 2 flat, 3 noperspective, 4 any code above.
  uint8_t interpolation = 0;
  uint8_t invariant = 0;
  int32_t location = -1;
  int32_t component = -1;
  int32_t index = -1;
  /// Scalar component count of a structure or block type, else 0.
  uint32_t aggregateComponents = 0;
  int32_t offset = -1;
  /// The type's own dimensions, outermost first.
  DimensionList ownDimensions = kEmptyDimensionList;
  /// The dimensions of the enclosing array.
  DimensionList outerDimensions = kEmptyDimensionList;
  uint8_t binding = 255;
  uint8_t memoryQualifiers = 0;
  uint8_t imageFormat = 0;
  /// 0 none, 1 lowp, 2 mediump, 3 highp.
  uint8_t precision = 0;
  uint8_t rowMajor = 0;
  /// 13 bindless sampler, 14 bindless image, 15 bound sampler, 16 bound
  /// image, else 0.
  uint8_t bindlessLayout = 0;
  /// 1 shared, 2 std140, 3 std430, 4 packed, 0 none.
  uint8_t memoryLayout = 0;
  /// Position among the members of its user block or top-level structure.
  uint16_t memberNumber = 0;
  /// The type carries a per-vertex outer array.
  uint8_t perVertexArray = 0;
};

} // namespace qa

#endif // QA_CORE_GLSL_FE_PROGRAM_METADATA_GLSLVARIABLETYPE_H
