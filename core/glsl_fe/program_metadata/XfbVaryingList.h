//===- core/glsl_fe/program_metadata/XfbVaryingList.h - Captured varyings -===//
//
// XfbVaryingList is what transform feedback of a linked program captures:
// the names given to glTransformFeedbackVaryings (or derived from the
// xfb_buffer / xfb_offset / xfb_stride layouts of the last vertex-processing
// stage), the buffer mode, the special names "gl_NextBuffer" and
// "gl_SkipComponents1" to "gl_SkipComponents4", and, once resolved against
// the last stage's output varyings, each capture's varying, component
// offset, buffer and stream and each buffer's stride. It also carries the
// stream-output declarations that map every captured component to an
// output register of a compiled variant.
//
// Name indices address tables of kMaxEntries in memory, so every capture a
// list can hold is matched, named and found; the serialised record keeps
// 32 subscripts of each kind, and a reload resolves the list again, which
// rebuilds them all.
//
// The serialised body comes from program binaries and the link cache and
// is read as untrusted input: counts, kinds, buffers, name indices and
// layout-map values are range-checked, and declaration counts are checked
// against the bytes left.
//
// Filling operations answer GL error codes: 0, 1280 GL_INVALID_ENUM, 1281
// GL_INVALID_VALUE, 1282 GL_INVALID_OPERATION.
//
//===----------------------------------------------------------------------===//
#ifndef QA_CORE_GLSL_FE_PROGRAM_METADATA_XFBVARYINGLIST_H
#define QA_CORE_GLSL_FE_PROGRAM_METADATA_XFBVARYINGLIST_H

#include <cstdint>
#include <string>
#include <vector>

namespace qa {

class BinaryReadStream;
class BinaryWriteStream;
class ProgramMetadataImpl;
class __GLshaderVaryingList;
struct __GLshaderVarying;
struct XfbBufferLayouts;

namespace XfbKind {
constexpr uint32_t NextBuffer = 0;
/// Kinds 1 to 4 skip that many components.
constexpr uint32_t LastSkip = 4;
constexpr uint32_t Varying = 5;
} // namespace XfbKind

constexpr uint32_t kXfbInterleavedAttribs = 0x8C8C;
constexpr uint32_t kXfbSeparateAttribs = 0x8C8D;

/// The entry count glTransformFeedbackVaryings accepts at most.
constexpr uint32_t kXfbMaxNames = 127;
/// Table sizes and the component limit of all buffers.
constexpr uint32_t kXfbMaxEntries = 128;
constexpr uint32_t kXfbMaxComponents = 128;
constexpr uint32_t kXfbBufferCount = 4;
constexpr uint32_t kXfbStreamCount = 4;
/// Subscripts of each kind the serialised record carries.
constexpr uint32_t kXfbSerialisedSubscripts = 32;

struct XfbEntry {
  uint32_t kind = 0;
  uint32_t nameIndex = 0;
  uint32_t buffer = 0;
  /// Component offset inside the buffer; -1 for special entries.
  int32_t offset = 0;
  /// A missing varying becomes a one-component skip (layout lists only).
  uint8_t optional = 0;
};

struct XfbStreamOutDecl {
  uint8_t hole = 0;
  /// Bit n = component n.
  uint8_t mask = 0;
  uint8_t zero[2] = {0, 0};
  uint32_t outputRegister = 0;
};
static_assert(sizeof(XfbStreamOutDecl) == 8, "the declaration record is 8 bytes");

/// Checks glTransformFeedbackVaryings arguments: 2 for a count of 128 or
/// more (or negative) and for more than 4 separate names; with special
/// names allowed 3 for a special name in separate mode and for more than
/// three "gl_NextBuffer" in interleaved mode; else 0.
uint32_t validateXfbVaryingsArgs(bool specialNamesAllowed, int32_t count, const char *const *names, bool separate);

/// 1 to 4 for "gl_SkipComponents1" to "gl_SkipComponents4", else 0.
uint32_t skipComponentsOf(const char *name);

/// A program object's glTransformFeedbackVaryings request, kept for its
/// next link.
struct TransformFeedbackVaryingList {
  /// Checks the buffer mode (GL_INVALID_ENUM) and the names
  /// (validateXfbVaryingsArgs: GL_INVALID_VALUE, GL_INVALID_OPERATION) and
  /// keeps a copy of the names and the mode; a refused request changes
  /// nothing. A null name array with names to copy is GL_INVALID_VALUE.
  uint32_t set(bool specialNamesAllowed, int32_t count, const char *const *varyings, uint32_t mode);
  /// The request's part of a link-cache key: the word hash of the buffer
  /// mode (uint32), then each name with its NUL, padded with zero bytes to
  /// whole words.
  uint64_t hash() const;

  std::vector<std::string> names;
  uint32_t bufferMode = kXfbSeparateAttribs;
};

class XfbVaryingList {
public:
  XfbVaryingList() { init(nullptr); }
  ~XfbVaryingList() { destroy(); }
  XfbVaryingList(const XfbVaryingList &) = delete;
  XfbVaryingList &operator=(const XfbVaryingList &) = delete;

  /// Every field to its initial value; \p owner decides whether the list
  /// has layout-derived captures (its program-level layouts).
  void init(const ProgramMetadataImpl *owner);
  /// Frees the names and the declaration block.
  void destroy();

  /// Fills from the glTransformFeedbackVaryings request; special names are
  /// recognised only when \p specialNamesAllowed (the platform has
  /// transform-feedback streams).
  uint32_t setFromProgram(uint32_t count, const char *const *names, uint32_t mode, bool specialNamesAllowed);
  /// The same filling for a name array; a mode other than the two buffer
  /// modes gives 1280 and changes nothing.
  uint32_t setVaryings(bool specialNamesAllowed, uint32_t count, const char *const *names, uint32_t mode);
  /// Builds the list from xfb layouts: captures sorted by buffer, offset
  /// and name, gaps and stride padding as skips, "gl_NextBuffer" to reach
  /// a buffer. 1281 for more captures than the tables hold.
  uint32_t setFromLayouts(bool specialNamesAllowed, const XfbBufferLayouts &layouts);

  /// Matches the captures against \p outputs, the last vertex-processing
  /// stage's output varyings; false on a missing name, a stream mismatch,
  /// a capture made twice, a stream of 4 or more, or more than 128
  /// components.
  bool resolve(const __GLshaderVaryingList &outputs);
  bool resolveIfDirty(const __GLshaderVaryingList &outputs) { return !dirty || resolve(outputs); }
  /// Bytes per vertex of each buffer, declaration counts per stream.
  void computeBufferSizes();
  /// One declaration per captured register lane run, per buffer, in one
  /// allocation. \p slotMap maps a register index to its output slot
  /// (\p slotMapSize entries), \p slotBase is added. False for an empty
  /// result, a failed allocation, or a register-list position or register
  /// index outside the varying's list or the map.
  bool buildStreamOutDecls(const uint8_t *slotMap, uint32_t slotMapSize, uint32_t slotBase);

  uint32_t getCount() const { return varyingCount; }
  bool isSeparate() const { return bufferMode == kXfbSeparateAttribs; }
  uint32_t getMaxNameLength() const;
  uint32_t getNameLength(uint32_t index) const;
  int32_t getEntryKind(uint32_t index) const;
  uint32_t getOffset(uint32_t index, int32_t *out) const;
  uint32_t getBufferIndex(uint32_t index, int32_t *out) const;
  uint32_t getUsedBufferIndex(uint32_t n, int32_t *out) const;
  uint32_t getUsedBufferVaryingCount(uint32_t n, int32_t *out) const;
  uint32_t getUsedBufferStride(uint32_t n, int32_t *out) const;
  /// Writes the name indices (at most kXfbMaxEntries) to \p out.
  uint32_t getUsedBufferVaryings(uint32_t n, int32_t *out, int32_t *count) const;
  /// The resource index of \p name, or -1.
  int32_t findByName(const char *name) const;
  /// The glGetTransformFeedbackVarying answer; 0, or 2 for an invalid index.
  uint32_t getVarying(uint32_t index, int32_t bufSize, int32_t *length, int32_t *size, uint32_t *type,
                      char *name) const;

  void write(BinaryWriteStream &stream) const;
  /// Replaces the list with the serialised body, then resolves it against
  /// \p outputs (error 2 when that fails). On a stream error the list is
  /// partly read and unusable.
  void read(BinaryReadStream &stream, const __GLshaderVaryingList &outputs);

  uint32_t declarationTotal;
  uint8_t declarationBufferCount;
  XfbStreamOutDecl *declarationLists[kXfbBufferCount];
  uint32_t declarationCounts[kXfbBufferCount];
  uint8_t declarationStreams[kXfbBufferCount];
  uint32_t declarationStrides[kXfbBufferCount];
  /// Carried and serialised.
  uint8_t fourBytes[4];
  uint32_t streamDeclarationTotals[kXfbStreamCount];
  uint32_t bufferSizes[kXfbBufferCount];
  uint32_t sizeTotal;
  uint32_t streamCounts[kXfbStreamCount];
  int16_t bufferVaryingCounts[kXfbBufferCount];
  /// Layout-derived lists: entry index of the k-th declared capture, -1
  /// when none.
  int16_t layoutMap[kXfbMaxEntries];
  uint32_t bufferMode;
  XfbEntry entries[kXfbMaxEntries];
  std::string names[kXfbMaxEntries];
  /// Used entries (at most 127).
  uint32_t varyingCount;
  /// Kind-5 entries.
  uint32_t nameCount;
  /// Carried and serialised.
  std::string secondNames[kXfbMaxEntries];
  uint32_t reservedWords[2];
  uint8_t bufferUsed[kXfbBufferCount];
  uint32_t bufferStreams[kXfbBufferCount];
  uint32_t bufferStrides[kXfbBufferCount];
  uint32_t bufferCount;
  /// Per name index, the matched output varying of the last stage.
  const __GLshaderVarying *matchedVaryings[kXfbMaxEntries];
  int32_t firstSubscripts[kXfbMaxEntries];
  int32_t lastSubscripts[kXfbMaxEntries];
  uint32_t matchedCount;
  uint32_t componentTotal;
  uint8_t dirty;
  const ProgramMetadataImpl *owner;
  uint32_t reservedWord;
  uint8_t reservedByte;

private:
  bool hasLayoutCaptures() const;
  /// The entry a resource index addresses, or null.
  const XfbEntry *entryOfIndex(uint32_t index) const;
  uint32_t fill(bool specialNamesAllowed, uint32_t count, const char *const *names, uint32_t mode);
  void releaseDeclarations();
  void transferBody(BinaryWriteStream *writer, BinaryReadStream *reader);
};

} // namespace qa

#endif // QA_CORE_GLSL_FE_PROGRAM_METADATA_XFBVARYINGLIST_H
