//===- core/glsl_fe/types/TypeTable.h - Canonical types of a compile ------===//
//
// Tree nodes do not own their types: every node points to a canonical
// GlslType held by the TypeTable, so equal types are one object. The table
// maps a 32-bit key (GlslType::computeHashKey) to the types inserted under
// it, in insertion order; a lookup walks only the candidates of its key. The
// types are deep copies in the pool that was current at insertion; the
// table's own nodes are heap memory, released with the table.
//
// Types in the table are never modified afterwards, except that their caches
// (cachedSize, baseAlignment, mangledName) are filled on first use.
//
//===----------------------------------------------------------------------===//
#ifndef QA_CORE_GLSL_FE_TYPES_TYPETABLE_H
#define QA_CORE_GLSL_FE_TYPES_TYPETABLE_H

#include "core/glsl_fe/types/GlslType.h"

#include <cstdint>

namespace qa {

class TypeTable {
public:
  TypeTable() = default;
  ~TypeTable() { clear(); }
  TypeTable(const TypeTable &) = delete;
  TypeTable &operator=(const TypeTable &) = delete;

  /// The table's instance equal to \p query, inserting a deep copy (in the
  /// current pool) when there is none. The query itself is never stored.
  /// Null when memory runs out.
  GlslType *getCanonicalType(const GlslType &query);

  /// getCanonicalType of the plain \p basic type (as GlslType(basic) makes
  /// it) with \p rows and \p columns. The scalar, vector and matrix shapes
  /// of the numeric types are remembered once found: operators ask for
  /// their result shapes at every expression.
  GlslType *getShapeType(BasicType basic, uint8_t rows, uint8_t columns);

  /// True when the two types are equal in every field the table compares
  /// (everything but align, the xfb values, inferFirstArraySize and caches).
  static bool sameCanonicalType(const GlslType &a, const GlslType &b);

  /// Drops every entry (the types stay in their pool).
  void clear();
  uint32_t size() const { return entryCount; }

private:
  struct Entry {
    uint32_t key;
    GlslType *type;
    Entry *next;
  };

  bool grow();
  void appendToBucket(Entry *entry);

  /// Remembered shapes of the basic types up to double, by rows and
  /// columns from 1 to 4.
  static constexpr uint32_t kShapeBasicTypes = uint32_t(BasicType::Double) + 1;
  static constexpr uint32_t kShapeDimensions = 4;
  GlslType *shapes[kShapeBasicTypes][kShapeDimensions][kShapeDimensions] = {};

  Entry **buckets = nullptr;
  uint32_t bucketCount = 0;
  uint32_t entryCount = 0;
};

} // namespace qa

#endif // QA_CORE_GLSL_FE_TYPES_TYPETABLE_H
