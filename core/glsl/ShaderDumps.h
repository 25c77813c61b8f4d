//===- core/glsl/ShaderDumps.h - Diagnostic text of shader compilation ----===//
//
// The driver's diagnostic output for shader compilation, all of it off by
// default, and the reader of replacement shader sources:
//
//  - the NOS dump: before each variant compile, the stage and the fields of
//    the variant's draw-state record that differ from the stage's default
//    record ("OGL_GLSLFElog");
//  - the platform dump: the text of the "PlatformInfo" record, written when
//    the back end's platform block is built, into numbered ".glp" files by
//    the program-binary inspection, and after a binary's platform mismatch;
//  - the replacement reader: numbered ".GLSL" files of the dump directory
//    that stand in for a shader's source ("OGL_enableShaderReplace").
//
// Every writer and the reader find their files in the dump directory
// ("OGL_debugOutputDirPath", else "Zarel/OGLShaderDump/"), made when it is
// missing. Dumps never report errors: a directory that cannot be made sends
// the files to the current directory, a file that cannot be opened is
// skipped. Paths are bounded buffers that are never overrun, and labels,
// names and file contents are copied as text, never used as a format.
//
// Nothing here takes a lock: callers run under the shader mutex or on
// their own thread.
//
//===----------------------------------------------------------------------===//
#ifndef QA_CORE_GLSL_SHADERDUMPS_H
#define QA_CORE_GLSL_SHADERDUMPS_H

#include "core/context/Settings.h"
#include "core/glsl/ShaderPlatform.h"
#include "core/glsl/VariantKeys.h"

#include <cstddef>
#include <cstdint>

namespace qa {

/// A malloc'd text that grows as it is appended to. When memory runs out
/// the text keeps what it had and further appends are dropped.
class DumpText {
public:
  DumpText() = default;
  ~DumpText();
  DumpText(const DumpText &) = delete;
  DumpText &operator=(const DumpText &) = delete;

  void append(const char *text);
  void append(const char *bytes, size_t count);
  void appendDecimal(uint32_t value);
  void appendSignedDecimal(int32_t value);
  /// "0x" and 8 lower-case hexadecimal digits.
  void appendHex32(uint32_t value);

  /// Never null: "" while empty.
  const char *data() const { return bytes_ ? bytes_ : ""; }
  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  /// An append was dropped for want of memory.
  bool failed() const { return failed_; }
  /// Hands the malloc'd, NUL-terminated bytes to the caller (null while
  /// empty) and leaves the text empty.
  char *release();

private:
  char *bytes_ = nullptr;
  size_t size_ = 0;
  size_t capacity_ = 0;
  bool failed_ = false;
};

/// Bytes of a dump path, its terminator included.
constexpr uint32_t kDumpPathCapacity = 1024;

/// A bounded path: an append that would not fit changes nothing and fails.
struct DumpPath {
  char text[kDumpPathCapacity] = {};
  uint32_t length = 0;

  bool append(const char *piece);
  void clear();
};

/// The dump directory when "OGL_debugOutputDirPath" is empty.
constexpr const char *kDefaultDumpDirectory = "Zarel/OGLShaderDump/";

/// The dump directory of \p values into \p directory, made on the way: each
/// part up to a "/" and the whole path must be a directory, made with mode
/// 0777 when missing. A part that exists and is not a directory, a failed
/// creation or a path reaching position 1022 gives an empty directory (the
/// current one). A trailing "/" of the setting is kept, and none is added.
void prepareDumpDirectory(const SettingsValues &values, DumpPath &directory);

/// The lines of the planar block of \p record: each field whose value
/// differs from \p defaults (every field when \p defaults is null), as
/// "name=value" with \p withValues, else "name"; the planar formats only
/// when "PlanarTexturesEnable" differs from the default, the conversion and
/// swizzle modes only when the record's "ColorSpaceConversionEnable" is set.
void printPlanarFields(const NosRecord &record, const NosRecord *defaults, bool withValues, DumpText &stream);

/// The planar block, then the fields of stage \p stage (0 VS .. 5 CS) by
/// the same rule; nothing for a stage above 5.
void printNosDifferences(const NosRecord &record, const NosRecord *defaults, uint8_t stage, bool withValues,
                         DumpText &stream);

/// The NOS block of a variant compile of stage \p stage: the marker lines
/// around the fields that differ from the stage's default record, or
/// "//all fields default". \p label is the compile's label or null. Output
/// by "OGL_GLSLFElog": 1 appends to the log file of the dump directory,
/// 2 writes to standard output, other values discard the text.
void dumpNosRecord(const char *label, const NosRecord &record, uint8_t stage,
                   const SettingsValues &values = settings());

/// The platform text: the adapter's feature bits, its execution counts,
/// the two workaround bits and the PLATFORM fields, one "name=value" line
/// each. An enumeration value without a name prints neither value nor line
/// end, so the next field follows on the same line.
void formatPlatformText(const PLATFORM &platform, const SQzuAdapterInfo &adapterInfo, DumpText &stream);

/// formatPlatformText of \p block's records; nothing for a null block.
void formatPlatformTextOf(const ShaderPlatformBlock *block, DumpText &stream);

/// The platform block between its marker lines, output as dumpNosRecord's.
void dumpPlatformInfo(const ShaderPlatformBlock &block, const SettingsValues &values = settings());

/// A file name the dumps hand back.
struct DumpFileName {
  char text[32] = {};
};

/// Writes the platform text of a "PlatformInfo" record (PLATFORM, then
/// SQzuAdapterInfo) to "PlatformInfo<N>.glp" of the dump directory, N the
/// process's platform dump counter, which then counts on; answers the name.
DumpFileName dumpPlatformInfoFile(const uint8_t (&record)[kPlatformInfoSize],
                                  const SettingsValues &values = settings());

/// The replacement text of a source hash: the files
/// <dump directory><stage>_asm<hash in 16 lower-case hex digits>_<n>.GLSL
/// for n = 0, 1, ... until one does not open, each followed by "\n". A
/// malloc'd NUL-terminated text with its length in \p length, or null (and
/// 0) when there is none or some file cannot be read whole. \p stage is
/// "VS", "HS", "DS", "GS", "PS" or "CS".
char *loadReplacementShaderSource(uint64_t sourceHash, const char *stage, uint32_t *length,
                                  const SettingsValues &values = settings());

} // namespace qa

#endif // QA_CORE_GLSL_SHADERDUMPS_H
