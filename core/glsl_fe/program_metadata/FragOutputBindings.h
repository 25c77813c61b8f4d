//===- core/glsl_fe/program_metadata/FragOutputBindings.h - Frag outputs --===//
//
// The fragment-output form of the location binding map: the user-declared
// outputs of a fragment shader, each with its colour location, its blend
// index (1 for the second source of dual-source blending), the components
// it writes and the locations it spans. A program object keeps the
// glBindFragDataLocation(Indexed) bindings in one; the linker fills one
// while it places the fragment outputs, first those with an explicit or
// bound location, then the rest by first fit; the program's metadata keeps
// the result for the fragment-data queries.
//
// An occupancy table of [location 0-7][index 0-1][component 0-3] cells lets
// two outputs share a location only in distinct components of one base
// type. Placing never rolls claimed cells back: a failed link discards the
// map.
//
// The serialised form comes from program binaries and the link cache and
// is read as untrusted input.
//
//===----------------------------------------------------------------------===//
#ifndef QA_CORE_GLSL_FE_PROGRAM_METADATA_FRAGOUTPUTBINDINGS_H
#define QA_CORE_GLSL_FE_PROGRAM_METADATA_FRAGOUTPUTBINDINGS_H

#include "core/glsl_fe/program_metadata/AttributeBindings.h"

#include <cstdint>
#include <string>
#include <vector>

namespace qa {

struct BuiltinFragmentOutput;

struct __GLshaderOutput {
  /// A placed array is named with "[0]"; a binding keeps the caller's name.
  std::string name;
  int32_t location = -1;
  int32_t index = -1;
  int32_t firstComponent = -1;
  /// 4 for a binding.
  int32_t componentCount = 0;
  /// The array size; 0 for a binding.
  int32_t locationCount = 0;
  /// 1 when the location count is 0 or less (every binding).
  uint8_t inactive = 1;
  uint8_t placed = 0;
  /// 0 for a binding.
  uint32_t glType = 0;
};

/// Results of the binding and placing operations.
namespace FragOutputResult {
constexpr int32_t Ok = 0;
constexpr int32_t ReservedName = 2;
/// An argument out of range (bind) or no room (placing).
constexpr int32_t NoRoom = 5;
/// Aliasing, mixed base types, or a range past the limits.
constexpr int32_t Aliasing = 9;
} // namespace FragOutputResult

/// Colour locations of index 0, and of index 1 (dual-source blending).
constexpr int32_t kFragOutputLocations = 8;
constexpr int32_t kDualSourceLocations = 1;
constexpr int32_t kFragOutputIndices = 2;
constexpr int32_t kFragOutputComponents = 4;

/// GL_FLOAT, GL_INT or GL_UNSIGNED_INT for the scalar and vector types of
/// each; 0 for any other type.
uint32_t outputBaseType(uint32_t glType);

class FragOutputBindingMap : public LocationBindingTable<__GLshaderOutput> {
public:
  FragOutputBindingMap() { clear(); }

  /// Empties the name table and the entries and frees every cell.
  void clear();

  /// glBindFragDataLocationIndexed's record: NoRoom for an index above 1,
  /// index 0 with a colour above 7 or index 1 with a colour other than 0;
  /// ReservedName for no name or a "gl_" name; else the entry of that
  /// exact name is rebound or a binding entry appended.
  int32_t bindFragDataLocation(uint32_t colour, uint32_t index, const char *name);

  /// Enters one user output (in declaration order): one with a requested
  /// location (the explicit layout or the program's binding) is placed at
  /// once, at index \p index or 0; one without waits for placeFragOutputs.
  int32_t assignFragOutput(const std::string &name, int32_t locationCount, bool isArray, int32_t location,
                           int32_t index, int32_t firstComponent, int32_t componentCount, uint32_t glType);
  /// Places every entry in order by first fit; the first failure answers.
  int32_t placeFragOutputs();

  /// The entry \p name names, or -1; an element of an array output finds
  /// the array with its element index (\p elementIndex written only then).
  int32_t findFragOutput(const std::string &name, int32_t *elementIndex) const;

  /// The u32 entry count, then each entry (the cells are not written).
  void writeFragOutputs(BinaryWriteStream &stream) const;
  /// Replaces the names and entries; the cells stay as they were. On a
  /// stream error the entries read so far stay.
  void readFragOutputs(BinaryReadStream &stream);

  /// The entry position occupying each cell, -1 when free.
  int32_t occupancy[kFragOutputLocations][kFragOutputIndices][kFragOutputComponents];

private:
  int32_t enterName(const std::string &name, bool isArray);
  int32_t place(int32_t position, int32_t locationCount, int32_t location, int32_t index, int32_t firstComponent,
                int32_t componentCount, uint32_t glType);
  bool runIsFree(int32_t location, int32_t index, int32_t first, int32_t last) const;
};

/// glGetFragDataLocation: the entry's location plus the element index, or
/// -1 (also for an element at or beyond the output's location count).
int32_t getFragDataLocationForName(const FragOutputBindingMap &map, const std::string &name);
/// glGetFragDataIndex: the entry's index, or -1 (also for an element at or
/// beyond the output's location count).
int32_t getFragDataIndexForName(const FragOutputBindingMap &map, const std::string &name);
/// GL_LOCATION_COMPONENT: the entry's first component, or -1.
int32_t getFragDataComponentForName(const FragOutputBindingMap &map, const std::string &name);

/// Entry accessors by position. getFragOutputName does nothing for a
/// \p bufSize of 0 or less and answers GL_INVALID_VALUE for a position out
/// of range (callers check the range first and record it).
uint32_t getFragOutputName(const FragOutputBindingMap &map, uint32_t n, int32_t bufSize, int32_t *length,
                           char *name);
/// Name length + 1; GL_INVALID_VALUE for a position out of range.
uint32_t getFragOutputNameLength(const FragOutputBindingMap &map, uint32_t n, int32_t *length);
/// The longest name length + 1; 0 without entries or names.
int32_t getFragOutputMaxNameLength(const FragOutputBindingMap &map);
/// -1 / 0 for a position out of range.
int32_t getFragOutputLocationCount(const FragOutputBindingMap &map, uint32_t n);
uint32_t getFragOutputGlType(const FragOutputBindingMap &map, uint32_t n);

/// The value of the first output named exactly \p name, or -1.
int64_t findBuiltinOutput(const std::vector<BuiltinFragmentOutput> &list, const std::string &name);
/// Copies the name of output \p n; nothing for a position or \p bufSize
/// out of range.
void getBuiltinOutputName(const std::vector<BuiltinFragmentOutput> &list, uint32_t n, int32_t bufSize, int32_t *length,
                          char *name);

} // namespace qa

#endif // QA_CORE_GLSL_FE_PROGRAM_METADATA_FRAGOUTPUTBINDINGS_H
