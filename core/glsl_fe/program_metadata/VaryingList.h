//===- core/glsl_fe/program_metadata/VaryingList.h - Stage varyings -------===//
//
// Every linked stage keeps, for its inputs and for its outputs, a
// __GLshaderVaryingList: the varyings crossing the stage boundary with
// their link-side types, the registers the register manager gave them,
// their built-in usage and vertex stream, and a usage class per register.
//
// Stored names: a plain varying keeps its declared name; a member m of an
// interface block B is stored as "_I;B;m" (input blocks) or "_O;B;m"
// (output blocks). The API name drops the prefix, drops "B;" when the block
// has no instance name, and reads ';' as '.'.
//
// A register id holds the register index in bits 2-23 and the first
// component in bits 0-1.
//
// The serialised form comes from program binaries and the link cache and is
// read as untrusted input: counts are checked against the bytes left, and
// positions the name index holds are checked before use.
//
//===----------------------------------------------------------------------===//
#ifndef QA_CORE_GLSL_FE_PROGRAM_METADATA_VARYINGLIST_H
#define QA_CORE_GLSL_FE_PROGRAM_METADATA_VARYINGLIST_H

#include "core/glsl_fe/program_metadata/GlslVariableType.h"
#include "core/glsl_fe/program_metadata/ResourceNames.h"

#include <cstdint>
#include <string>
#include <vector>

namespace qa {

/// An input or output interface block of a stage.
struct ShaderInOutBlock {
  std::string name;
  /// 1 when the block is declared with an instance name.
  uint8_t hasInstanceName = 0;
};

/// The usage code of an ordinary (user) varying.
constexpr uint8_t kUserVaryingUsage = 1;
/// The usage class of a free register.
constexpr uint8_t kFreeSlotClass = 1;

/// The usage class the register of a varying of \p usage gets; \p slot is
/// the varying's slot position (texture coordinates take one class each).
uint8_t varyingUsageClass(uint32_t usage, uint32_t slot);

struct __GLshaderVarying {
  /// The characters between the first and the second ';' of the stored
  /// name; empty without a second ';'.
  std::string getBlockName() const;
  /// The application's name of the varying (see the file comment); with
  /// \p appendArraySuffix, "[0]" follows for arrays.
  std::string getApiName(const ShaderInOutBlock *block, bool appendArraySuffix) const;
  /// Stores \p id at \p position, growing the register list with zeros.
  void setRegisterId(uint32_t position, uint32_t id);

  void write(BinaryWriteStream &stream) const;
  void read(BinaryReadStream &stream);

  __GLSLvariableType type;
  std::string name;
  std::vector<uint32_t> registerIds;
  uint8_t usage = kUserVaryingUsage;
  /// Copies of the type's interpolation and auxiliary-storage codes.
  uint8_t codeA = 0;
  uint8_t codeB = 0;
  uint32_t stream = 0;
  /// 1 when the stored name holds ';'.
  uint8_t blockMember = 0;
};

/// What findCapture learns of a captured name.
struct VaryingCapture {
  const __GLshaderVarying *varying = nullptr;
  int32_t firstSubscript = -1;
  int32_t lastSubscript = -1;
  /// The elements a subscript may address (GL count, halves counted once).
  uint32_t elementCount = 1;
};

class __GLshaderVaryingList {
public:
  static constexpr uint32_t kSlotCount = 33;

  __GLshaderVaryingList() { resetSlotClasses(); }

  /// Empties the names and varyings and frees every register; the packing
  /// cursors stay.
  void clear();
  /// Adds a varying of \p usage or extends the one already there (user
  /// varyings by stored name, built-ins by usage; with \p mapBackColours
  /// the back colours 10 to 13 count as their front colours 5 and 6), and
  /// gives the register of \p registerId the class of \p usage.
  void addVarying(const std::string &storedName, const __GLSLvariableType &type, uint32_t slot, uint32_t registerId,
                  uint8_t usage, uint32_t stream, bool mapBackColours);

  const __GLshaderVarying *findByName(const std::string &storedName, uint32_t *index) const;
  /// The first varying whose type has explicit \p location and
  /// \p component (-1 matches only an absent component).
  const __GLshaderVarying *findByLocation(int32_t location, int32_t component, uint32_t *index) const;
  const __GLshaderVarying *findByUsage(uint8_t usage, uint32_t *index, bool mapBackColours) const;
  const __GLshaderVarying *findByLinkerWords(int32_t w1, int32_t w2, uint32_t *index) const;
  /// Finds the varying a transform-feedback or resource name addresses,
  /// with its subscripts; false when there is none or a subscript is
  /// malformed, negative, above INT_MAX or out of range.
  bool findCapture(const std::string &name, VaryingCapture &capture) const;
  const __GLshaderVarying *findVarying(const std::string &name) const;
  /// Copies the API name of varying \p index ("[0]" after arrays); nothing
  /// for an index out of range or a \p bufSize of 0 or less.
  void getVaryingName(uint32_t index, int32_t bufSize, int32_t *length, char *buffer,
                      const ShaderInOutBlock *block) const;

  void write(BinaryWriteStream &stream) const;
  /// Replaces the names and varyings and the stored slot classes; on a
  /// stream error what was read so far stays and the stream holds it.
  void read(BinaryReadStream &stream);

  __GLshaderSymbolMap names;
  std::vector<__GLshaderVarying> varyings;
  uint32_t userVaryingCount = 0;
  /// Per register index 0 to 32, the class of the last varying placed
  /// there.
  uint8_t slotClasses[kSlotCount];
  /// The register manager's packing cursors.
  uint32_t nextRegister = 0;
  uint32_t nextComponent = 0;

private:
  void resetSlotClasses();
  const __GLshaderVarying *at(int32_t position, uint32_t *index) const;
  const __GLshaderVarying *findMemberOfOutputBlock(const std::string &member) const;
};

/// Reads a u32 count and that many varyings into \p varyings (replacing
/// its contents), stopping at the first stream error.
void readVaryingVector(BinaryReadStream &stream, std::vector<__GLshaderVarying> &varyings);

/// The larger of two slot indices where -1 means none: \p a when above
/// \p b and not -1, else \p b, or 32 when \p b is -1.
int32_t maxSlotIndex(int32_t a, int32_t b);
/// Walks the set bits of \p mask upwards: a zero value at a bit clears the
/// bit, a non-zero one moves to the next free position from the front;
/// every position after the last moved value becomes 0. An empty mask
/// changes nothing.
void compactMaskedValues(uint32_t &mask, uint32_t (&values)[32]);

} // namespace qa

#endif // QA_CORE_GLSL_FE_PROGRAM_METADATA_VARYINGLIST_H
