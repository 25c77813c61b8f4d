//===- core/glsl_fe/program_metadata/AttributeBindings.h - Attribute map --===//
//
// LocationBindingMap records a program's generic vertex attributes: for
// each its name, GL type, location, array shape and the vertex stage's
// input slots it covers. The program object keeps the glBindAttribLocation
// bindings in one, the linker builds one while it places the vertex inputs
// and the vertex stage's metadata keeps the final one, which the attribute
// queries, the variant compile and the program binary read.
//
// A slot is one input slot of the vertex stage. A double-based attribute
// of three or four components per column is split: it covers two slots per
// location. The element count of a 64-bit attribute counts 32-bit halves
// (twice the GL array size); the lookups halve it again.
//
// The map shares its name table and entry vector with the fragment-output
// form (LocationBindingTable over the entry type). Its serialised form
// comes from program binaries and the link cache and is read as untrusted
// input.
//
//===----------------------------------------------------------------------===//
#ifndef QA_CORE_GLSL_FE_PROGRAM_METADATA_ATTRIBUTEBINDINGS_H
#define QA_CORE_GLSL_FE_PROGRAM_METADATA_ATTRIBUTEBINDINGS_H

#include "core/glsl_fe/program_metadata/ResourceNames.h"

#include <cstdint>
#include <string>
#include <vector>

namespace qa {

struct ShaderDeclInfo;

/// The built-in id of user attributes and of bindings.
constexpr uint8_t kUserAttributeBuiltInId = 30;

/// GL_DOUBLE and its vector and matrix types.
bool isDoubleGlType(uint32_t glType);
/// The double types, and every sampler and image type.
bool isSixtyFourBitGlType(uint32_t glType);

struct __GLshaderAttribute {
  /// The key the entry was entered under (arrays end in "[0]").
  std::string name;
  int32_t location = -1;
  int32_t component = 0;
  /// 0 for a binding made before linking.
  uint32_t glType = 0;
  /// 1 for a non-array, twice the GL count for double types; 0 for a
  /// binding.
  uint32_t elementCount = 0;
  /// Bit i: element i is active.
  uint32_t activeMask = 0;
  /// Slots covered (twice as many when split).
  uint32_t slotCount = 0;
  uint32_t firstSlot = 0;
  uint8_t split = 0;
  uint8_t builtInId = kUserAttributeBuiltInId;
};

/// The part both binding-map forms share.
template <typename Entry> class LocationBindingTable {
public:
  uint32_t getEntryCount() const { return uint32_t(entries.size()); }

  __GLshaderSymbolMap names;
  std::vector<Entry> entries;
};

/// What addEntry records of one attribute.
struct AttributeShape {
  uint32_t elementCount = 1;
  bool isArray = false;
  /// -1 = every element active.
  int64_t activeMask = -1;
  uint32_t slotCount = 1;
  uint32_t glType = 0;
  int32_t location = -1;
  int32_t component = 0;
  uint32_t firstSlot = 0;
  uint8_t builtInId = kUserAttributeBuiltInId;
  uint8_t split = 0;
};

/// The attribute form.
class LocationBindingMap : public LocationBindingTable<__GLshaderAttribute> {
public:
  /// Records the covered slots, enters the name (an array as name + "[0]")
  /// and appends the entry, named by the table's last key. A mask of -1
  /// becomes the low element-count bits (all 32 from 32 on; 1 for a count
  /// of 0); a negative component is stored as 0.
  void addEntry(const std::string &name, const AttributeShape &shape);
  void addBinding(const char *name, const AttributeShape &shape) { addEntry(name, shape); }
  /// glBindAttribLocation's record (callers have refused "gl_" names and
  /// locations above 15): the entry of that exact name gets \p location,
  /// else a binding entry covering no slot is added.
  void bindLocation(int32_t location, const std::string &name);
  /// Keeps only the entries and elements whose slots the variant's input
  /// record \p used marks (none when null).
  void rebuildForVariant(const ShaderDeclInfo *used);
  void swap(LocationBindingMap &other);

  void write(BinaryWriteStream &stream) const;
  /// Replaces the entries and slots; the user attribute count stays. On a
  /// stream error what was read so far stays and the stream holds it.
  void read(BinaryReadStream &stream);

  /// Counted by the linker for each user attribute it places; not stored.
  uint32_t userAttributeCount = 0;
  /// Per slot: the covering attribute's location, split value, and 1 when
  /// its type is 64-bit. The three always have the same length.
  std::vector<uint32_t> slotLocations;
  std::vector<uint32_t> slotSplitMarkers;
  std::vector<uint8_t> slotSixtyFourBit;
  /// 1 when some slot flag is 1.
  uint8_t hasSixtyFourBit = 0;

private:
  void fillSlots(uint32_t first, int32_t location, uint32_t count, uint8_t split, bool is64);
  void growSlots(uint64_t slot);
};

/// The entry \p name finds (an element of an array finds the array's
/// entry) and the element index; null when none.
const __GLshaderAttribute *lookupAttributeEntry(const LocationBindingMap &map, const std::string &name,
                                                uint32_t &elementIndex);
/// glGetAttribLocation: -1 when there is no entry, the element is inactive
/// or lies beyond the array.
int32_t getAttribLocationForName(const LocationBindingMap &map, const std::string &name);
/// GL_LOCATION_COMPONENT: 0 where getAttribLocationForName gives -1.
int32_t getAttribComponentForName(const LocationBindingMap &map, const std::string &name);

/// Result codes of the attribute queries.
namespace AttributeQueryResult {
constexpr int32_t Ok = 0;
constexpr int32_t InvalidValue = 2;
} // namespace AttributeQueryResult

/// glGetActiveAttrib over the map: InvalidValue for an index beyond the
/// entries or a negative \p bufSize; size and type (each when asked for)
/// always, the name and its length only when \p bufSize is positive.
int32_t getActiveAttribute(const LocationBindingMap &map, uint32_t index, int32_t bufSize, int32_t *length,
                           int32_t *size, uint32_t *type, char *name);

/// A built-in input of the vertex stage that the program interface lists
/// as an attribute, after the stage's input attributes.
struct BuiltinAttributeEntry {
  std::string name;
  uint32_t location;
};

/// The location of the first attribute named exactly \p name, or -1.
int64_t findBuiltinAttribute(const std::vector<BuiltinAttributeEntry> &list, const std::string &name);
/// Copies the name of attribute \p index; nothing for an index out of range
/// or a \p bufSize of 0 or less.
void getBuiltinAttributeName(const std::vector<BuiltinAttributeEntry> &list, uint32_t index, int32_t bufSize,
                             int32_t *length, char *name);
/// As getActiveAttribute with size 1 and GL_INT; nothing is written for a
/// \p bufSize of 0.
int32_t getActiveBuiltinAttribute(const std::vector<BuiltinAttributeEntry> &list, uint32_t index, int32_t bufSize,
                                  int32_t *length, int32_t *size, uint32_t *type, char *name);

/// Copies min(length of \p text, bufSize - 1) bytes and a zero byte
/// (\p bufSize positive) and answers the count copied.
int32_t copyQueryName(const std::string &text, int32_t bufSize, char *name);

} // namespace qa

#endif // QA_CORE_GLSL_FE_PROGRAM_METADATA_ATTRIBUTEBINDINGS_H
