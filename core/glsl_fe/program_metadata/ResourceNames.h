//===- core/glsl_fe/program_metadata/ResourceNames.h - Names of resources -===//
//
// Every name-addressed record of a linked program (attribute and fragment
// output bindings, storage blocks, stage varyings, uniforms) is found
// through two pieces:
//   parseResourceName splits an application name such as
//     'lights[2].color[1]' into a base name and its array indices; only the
//     subscripts after the last '.' are parsed ('s[1].a' is looked up as it
//     stands);
//   __GLshaderSymbolMap is the ordered table from a name to the position of
//     its record. Arrays are entered under their first element's name
//     (name + "[0]"), so a plain array name and each of its elements find
//     the record through that key (the lookup convention: parse; without a
//     subscript try the name, then name + "[0]"; with one, base + "[0]" and
//     the first index as the element).
//
// Both table and stream helpers read program binaries and link-cache bytes,
// which are untrusted: counts are checked against the bytes left before
// anything is sized by them, and strings must end inside the input.
//
//===----------------------------------------------------------------------===//
#ifndef QA_CORE_GLSL_FE_PROGRAM_METADATA_RESOURCENAMES_H
#define QA_CORE_GLSL_FE_PROGRAM_METADATA_RESOURCENAMES_H

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace qa {

class BinaryReadStream;
class BinaryWriteStream;

/// The indices parseResourceName found: the first eight inline, the rest in
/// order in the overflow vector.
struct ResourceIndexList {
  static constexpr uint32_t kInlineCapacity = 8;

  void clear();
  void append(int32_t index);
  /// Index \p k (k below count).
  int32_t get(uint64_t k) const;

  uint64_t count = 0;
  int32_t inlineIndices[kInlineCapacity] = {};
  std::vector<int32_t> overflow;
};

/// Results of parseResourceName.
namespace ResourceNameResult {
constexpr int32_t Parsed = 0;
constexpr int32_t Malformed = 9;
constexpr int32_t NoSubscript = 12;
} // namespace ResourceNameResult

/// Parsed: \p name becomes its base (leading blanks and tabs dropped) and
/// \p list holds the indices. NoSubscript: \p name unchanged, \p list
/// empty. Malformed: a bracket pair that is empty, holds anything but one
/// integer (decimal, "0x" hexadecimal or leading-"0" octal), a negative
/// index or one above INT_MAX, text other than '[' after a ']', or an
/// unclosed '['; \p name and \p list are then unspecified.
int32_t parseResourceName(std::string &name, ResourceIndexList &list);

/// The name table of a binding map, storage-block set or varying list.
class __GLshaderSymbolMap {
public:
  /// Keys compare as raw bytes (std::string's ordering), shorter first on a
  /// common prefix; the serialised order is this order.
  using NameIndex = std::map<std::string, int32_t>;

  /// Sets lastKey to \p name, or to \p name + "[0]" when \p isArray, and
  /// enters (lastKey, \p position) unless the key is present (the first
  /// position stays).
  void insert(const std::string &name, int32_t position, bool isArray);
  /// The position of \p key when present with a position of 0 or more.
  bool find(const std::string &key, int32_t &position) const;
  void clear();

  /// headerWord, the entry count, each key with its zero byte and its
  /// position, in key order (stopping once the stream fails), then lastKey.
  void write(BinaryWriteStream &stream) const;
  /// Restores a table written by write(); on a stream error the entries
  /// read so far stay and the stream holds the error.
  void read(BinaryReadStream &stream);
  /// The entry half of read(): empties \p map, then reads the count and
  /// its entries (duplicate keys keep the first value).
  static void readEntries(BinaryReadStream &stream, NameIndex &map);

  uint32_t headerWord = 0;
  NameIndex index;
  std::string lastKey;
};

/// Writes \p text and one zero byte.
void writeStreamString(BinaryWriteStream &stream, const std::string &text);
/// Takes the zero-terminated text at the stream's position and moves past
/// its terminator. Without a terminator inside the input the stream gets
/// its short-data error, \p text becomes empty and false is returned.
bool readStreamString(BinaryReadStream &stream, std::string &text);
/// Refuses a count of records whose least serialised size is
/// \p leastRecordBytes when they cannot fit in the bytes left: the stream
/// gets its short-data error. True when the count may be used.
bool countFitsStream(BinaryReadStream &stream, uint64_t count, uint64_t leastRecordBytes);

template <typename T> void writeStreamValue(BinaryWriteStream &stream, const T &value);
template <typename T> void readStreamValue(BinaryReadStream &stream, T &value);

} // namespace qa

#include "core/glsl_fe/base/BinaryStream.h"

template <typename T> void qa::writeStreamValue(BinaryWriteStream &stream, const T &value) {
  stream.write(&value, sizeof value);
}

template <typename T> void qa::readStreamValue(BinaryReadStream &stream, T &value) {
  stream.read(&value, sizeof value);
}

#endif // QA_CORE_GLSL_FE_PROGRAM_METADATA_RESOURCENAMES_H
