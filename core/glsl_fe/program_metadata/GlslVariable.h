//===- core/glsl_fe/program_metadata/GlslVariable.h - The uniform record ---===//
//
// GlslVariable is the register record of a uniform (category 1) and the
// record the program metadata stores for each built-in uniform it keeps; its
// serialised form goes into program binaries and cache files.
//
//===----------------------------------------------------------------------===//
#ifndef QA_CORE_GLSL_FE_PROGRAM_METADATA_GLSLVARIABLE_H
#define QA_CORE_GLSL_FE_PROGRAM_METADATA_GLSLVARIABLE_H

#include "core/glsl_fe/program_metadata/RegisterRecord.h"

#include <cstdint>
#include <string>
#include <vector>

namespace qa {

class BinaryReadStream;
class BinaryWriteStream;

class GlslVariable : public RegisterRecord {
public:
  GlslVariable() = default;
  GlslVariable(const GlslVariable &source) : RegisterRecord() { copyFrom(source); }
  GlslVariable(GlslVariable &&) noexcept = default;
  GlslVariable &operator=(const GlslVariable &source) {
    copyFrom(source);
    return *this;
  }
  GlslVariable &operator=(GlslVariable &&) noexcept = default;
  ~GlslVariable() override = default;

  /// Copies the record: the variable type field by field with deep copies
  /// of heap dimension lists, the category and flag bytes, the name, the
  /// three lists and the two words.
  void copyFrom(const GlslVariable &source);
  /// Frees the three lists and the name, then the heap dimension lists of
  /// the variable type; the record stays usable and empty.
  static void destroy(GlslVariable &record);

  /// The serialised form: the variable type, category, indirectlyIndexed,
  /// used, the name and its zero byte, the location, element and
  /// state-group lists (each a u32 count and its u32 values), the GL type
  /// and the next-element counter.
  void write(BinaryWriteStream &stream) const;
  /// Fills a freshly constructed record from untrusted input: a name without
  /// its zero byte before the end and any count that needs more bytes than
  /// remain put the stream in its short-data error. False on error.
  bool read(BinaryReadStream &stream);

  std::string name;
  std::vector<uint32_t> locations;
  /// One VEI word per element.
  std::vector<uint32_t> elementVeis;
  /// The state groups of a built-in state uniform.
  std::vector<uint32_t> stateGroups;
  uint32_t glType = 0;
  uint32_t nextElement = 0;
};

} // namespace qa

#endif // QA_CORE_GLSL_FE_PROGRAM_METADATA_GLSLVARIABLE_H
