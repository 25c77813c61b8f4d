//===- core/glsl/ShaderDumps.cpp - Diagnostic text of shader compilation --===//

#include "core/glsl/ShaderDumps.h"

#include "core/glsl/detail/ShaderDumpTables.h"
#include "core/glsl_fe/program_metadata/BackEndCompile.h"

#include <sys/stat.h>

#include <atomic>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace qa {
namespace {

using dump::FieldFormat;
using dump::NosField;

//===-- The dump directory -------------------------------------------------===//

// The walk gives up once it has copied a character at this position.
constexpr uint32_t kLastPathPosition = 1022;

// True when \p path is a directory, made with mode 0777 when missing.
bool ensureDirectory(const char *path) {
  struct stat status = {};
  if (::stat(path, &status) == 0)
    return S_ISDIR(status.st_mode);
  if (errno != ENOENT)
    return false;
  if (::mkdir(path, 0777) == 0)
    return true;
  // Another thread or process may have made it meanwhile.
  return errno == EEXIST && ::stat(path, &status) == 0 && S_ISDIR(status.st_mode);
}

// The walk of prepareDumpDirectory over \p setting into \p path; false when
// it ends with an empty directory.
bool walkDumpDirectory(const char *setting, char (&path)[kDumpPathCapacity], uint32_t &length) {
  length = 0;
  uint32_t k = 0;
  if (setting[0] == '/')
    path[length++] = setting[k++];
  for (;; ++k) {
    const char c = setting[k];
    if (c == '/' || c == '\0') {
      path[length] = '\0';
      if (length != 0 && !ensureDirectory(path))
        return false;
      if (c == '\0')
        return true;
    }
    path[length] = c;
    if (length == kLastPathPosition)
      return false;
    ++length;
  }
}

//===-- Output -------------------------------------------------------------===//

// Appends \p text to the log file of the dump directory; skipped when the
// path does not fit or the file does not open.
void appendToLogFile(const DumpText &text, const SettingsValues &values) {
  DumpPath path;
  prepareDumpDirectory(values, path);
  const char *name = values.OGL_GLSLFElogFileName ? values.OGL_GLSLFElogFileName : "";
  if (!path.append(name))
    return;
  std::FILE *file = std::fopen(path.text, "a");
  if (!file)
    return;
  std::fwrite(text.data(), 1, text.size(), file);
  std::fclose(file);
}

// "OGL_GLSLFElog" 1: the log file; 2: standard output; else nothing.
void outputDump(const DumpText &text, const SettingsValues &values) {
  switch (values.OGL_GLSLFElog) {
  case 1:
    appendToLogFile(text, values);
    return;
  case 2:
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
    return;
  default:
    return;
  }
}

//===-- NOS fields ---------------------------------------------------------===//

uint32_t fieldValue(const NosRecord &record, const NosField &field, uint32_t element) {
  uint32_t raw = 0;
  const uint32_t offset = field.offset + element * field.stride;
  for (uint32_t b = 0; b < field.size; ++b)
    raw |= uint32_t(record.bytes[offset + b]) << (8 * b);
  const uint32_t mask = field.bits >= 32 ? ~0u : (1u << field.bits) - 1u;
  return raw >> field.shift & mask;
}

void appendFieldValue(const NosField &field, uint32_t value, DumpText &stream) {
  switch (field.format) {
  case FieldFormat::Bool:
    stream.append(value ? "1" : "0");
    return;
  case FieldFormat::Hex:
    stream.appendHex32(value);
    return;
  case FieldFormat::Named:
    if (const char *name = field.valueName(value))
      stream.append(name);
    return;
  }
}

// The lines of one field (each element of an array) whose value differs
// from the default's, or every line without defaults.
void printField(const NosRecord &record, const NosRecord *defaults, const NosField &field, bool withValues,
                DumpText &stream) {
  for (uint32_t i = 0; i < field.count; ++i) {
    const uint32_t value = fieldValue(record, field, i);
    if (defaults && fieldValue(*defaults, field, i) == value)
      continue;
    stream.append(field.name);
    if (field.count > 1) {
      stream.append("[");
      stream.appendDecimal(i);
      stream.append("]");
    }
    if (withValues) {
      stream.append("=");
      appendFieldValue(field, value, stream);
    }
    stream.append("\n");
  }
}

bool differs(const NosRecord &record, const NosRecord *defaults, const NosField &field) {
  return !defaults || fieldValue(record, field, 0) != fieldValue(*defaults, field, 0);
}

//===-- Platform text ------------------------------------------------------===//

void appendLine(DumpText &stream, const char *name, const char *value) {
  stream.append(name);
  stream.append("=");
  stream.append(value);
  stream.append("\n");
}

void appendCountLine(DumpText &stream, const char *name, uint32_t value) {
  stream.append(name);
  stream.append("=");
  stream.appendDecimal(value);
  stream.append("\n");
}

// A value without a name prints neither the value nor the line end.
void appendNamedLine(DumpText &stream, const char *name, const char *valueName) {
  stream.append(name);
  stream.append("=");
  if (!valueName)
    return;
  stream.append(valueName);
  stream.append("\n");
}

void appendAdapterLines(const SQzuAdapterInfo &info, DumpText &stream) {
  for (uint32_t f = 0; f < dump::kFeatureBitCount; ++f) {
    const dump::FeatureBit &feature = dump::kFeatureBits[f];
    appendLine(stream, feature.name, info.featureBits[feature.byte] >> feature.bit & 1u ? "1" : "0");
  }
  appendCountLine(stream, "EUCount", info.EUCount);
  appendCountLine(stream, "ThreadCount", info.ThreadCount);
  appendCountLine(stream, "SliceCount", info.SliceCount);
  appendCountLine(stream, "SubSliceCount", info.SubSliceCount);
  stream.append("IsDynamicallyPopulated=");
  stream.appendSignedDecimal(int32_t(info.IsDynamicallyPopulated));
  stream.append("\n");
  const struct {
    const char *name;
    uint32_t value;
  } counts[] = {
      {"TotalPsThreadsWindowerRange", info.TotalPsThreadsWindowerRange},
      {"TotalVsThreads", info.TotalVsThreads},
      {"TotalGsThreads", info.TotalGsThreads},
      {"TotalDsThreads", info.TotalDsThreads},
      {"TotalHsThreads", info.TotalHsThreads},
      {"MaxEuPerSubSlice", info.MaxEuPerSubSlice},
      {"EuCountPerPoolMax", info.EuCountPerPoolMax},
      {"EuCountPerPoolMin", info.EuCountPerPoolMin},
      {"MaxSlicesSupported", info.MaxSlicesSupported},
      {"MaxSubSlicesSupported", info.MaxSubSlicesSupported},
  };
  for (const auto &count : counts)
    appendCountLine(stream, count.name, count.value);
  for (uint32_t bit = 0; bit < 2; ++bit)
    appendLine(stream, dump::kWorkaroundNames[bit], info.workaroundBits >> bit & 1u ? "1" : "0");
}

void appendPlatformLines(const PLATFORM &platform, DumpText &stream) {
  appendNamedLine(stream, "eProductFamily", dump::productFamilyName(uint32_t(platform.eProductFamily)));
  appendNamedLine(stream, "ePCHProductFamily", dump::pchProductFamilyName(uint32_t(platform.ePCHProductFamily)));
  appendNamedLine(stream, "eDisplayCoreFamily", dump::coreFamilyName(uint32_t(platform.eDisplayCoreFamily)));
  appendNamedLine(stream, "eRenderCoreFamily", dump::coreFamilyName(uint32_t(platform.eRenderCoreFamily)));
  appendNamedLine(stream, "ePlatformType", dump::platformTypeName(uint32_t(platform.ePlatformType)));
  appendCountLine(stream, "usDeviceID", platform.usDeviceID);
  appendCountLine(stream, "usRevId", platform.usRevId);
  appendCountLine(stream, "usDeviceID_PCH", platform.usDeviceID_PCH);
  appendCountLine(stream, "usRevId_PCH", platform.usRevId_PCH);
  appendNamedLine(stream, "eGTType", dump::gtTypeName(uint32_t(platform.eGTType)));
}

// The number of the next ".glp" file of the process.
std::atomic<uint32_t> platformDumpCounter{0};

// Reads the whole of \p file onto \p text; false when it is not a regular
// file (its size cannot be told), its buffer cannot be had or it does not
// read completely.
bool appendWholeFile(std::FILE *file, DumpText &text) {
  struct stat status = {};
  if (::fstat(::fileno(file), &status) != 0 || !S_ISREG(status.st_mode) || status.st_size < 0)
    return false;
  const size_t size = size_t(status.st_size);
  char *bytes = static_cast<char *>(std::malloc(size + 1));
  if (!bytes)
    return false;
  const bool read = std::fread(bytes, 1, size, file) == size;
  if (read)
    text.append(bytes, size);
  std::free(bytes);
  return read;
}

} // namespace

//===-- DumpText and DumpPath ----------------------------------------------===//

DumpText::~DumpText() { std::free(bytes_); }

void DumpText::append(const char *text) { append(text, std::strlen(text)); }

char *DumpText::release() {
  char *bytes = bytes_;
  bytes_ = nullptr;
  size_ = capacity_ = 0;
  return bytes;
}

void DumpText::append(const char *bytes, size_t count) {
  if (failed_ || count == 0)
    return;
  if (size_ + count + 1 > capacity_) {
    size_t grown = capacity_ ? capacity_ : 256;
    while (grown < size_ + count + 1)
      grown *= 2;
    char *block = static_cast<char *>(std::realloc(bytes_, grown));
    if (!block) {
      failed_ = true;
      return;
    }
    bytes_ = block;
    capacity_ = grown;
  }
  std::memcpy(bytes_ + size_, bytes, count);
  size_ += count;
  bytes_[size_] = '\0';
}

void DumpText::appendDecimal(uint32_t value) {
  char digits[16];
  const int written = std::snprintf(digits, sizeof digits, "%" PRIu32, value);
  append(digits, size_t(written));
}

void DumpText::appendSignedDecimal(int32_t value) {
  char digits[16];
  const int written = std::snprintf(digits, sizeof digits, "%" PRId32, value);
  append(digits, size_t(written));
}

void DumpText::appendHex32(uint32_t value) {
  char digits[16];
  const int written = std::snprintf(digits, sizeof digits, "0x%08" PRIx32, value);
  append(digits, size_t(written));
}

bool DumpPath::append(const char *piece) {
  const size_t count = std::strlen(piece);
  if (length + count >= kDumpPathCapacity)
    return false;
  std::memcpy(text + length, piece, count + 1);
  length += uint32_t(count);
  return true;
}

void DumpPath::clear() {
  text[0] = '\0';
  length = 0;
}

//===-- Interfaces ---------------------------------------------------------===//

void prepareDumpDirectory(const SettingsValues &values, DumpPath &directory) {
  const char *configured = values.OGL_debugOutputDirPath;
  const char *setting = configured && configured[0] ? configured : kDefaultDumpDirectory;
  directory.clear();
  uint32_t length = 0;
  if (!walkDumpDirectory(setting, directory.text, length)) {
    directory.clear();
    return;
  }
  directory.length = length;
}

void printPlanarFields(const NosRecord &record, const NosRecord *defaults, bool withValues, DumpText &stream) {
  printField(record, defaults, dump::kPlanarTexturesEnable, withValues, stream);
  printField(record, defaults, dump::kColorSpaceConversionEnable, withValues, stream);
  if (differs(record, defaults, dump::kPlanarTexturesEnable))
    printField(record, defaults, dump::kPlanarYUVFormat, withValues, stream);
  if (!defaults || fieldValue(record, dump::kColorSpaceConversionEnable, 0)) {
    printField(record, defaults, dump::kColorSpaceConversionMode, withValues, stream);
    printField(record, defaults, dump::kColorSpaceSwizzleMode, withValues, stream);
  }
}

void printNosDifferences(const NosRecord &record, const NosRecord *defaults, uint8_t stage, bool withValues,
                         DumpText &stream) {
  if (stage >= dump::kDumpStageCount)
    return;
  printPlanarFields(record, defaults, withValues, stream);
  const dump::NosFieldList &list = dump::kStageFields[stage];
  for (uint32_t f = 0; f < list.count; ++f)
    printField(record, defaults, list.fields[f], withValues, stream);
}

void dumpNosRecord(const char *label, const NosRecord &record, uint8_t stage, const SettingsValues &values) {
  if (stage >= dump::kDumpStageCount)
    return;
  NosRecord defaults;
  copyNosDefaults(defaults.bytes, stage);
  DumpText text;
  text.append("compiling ");
  text.append(dump::kStageNames[stage]);
  if (label) {
    text.append(" labeled: '");
    text.append(label);
    text.append("'");
  }
  text.append(" with NOS:\n______ nos begin ______\n");
  DumpText fields;
  printNosDifferences(record, &defaults, stage, true, fields);
  if (fields.empty())
    text.append("//all fields default\n");
  else
    text.append(fields.data(), fields.size());
  text.append("------- nos end -------\n\n");
  outputDump(text, values);
}

void formatPlatformText(const PLATFORM &platform, const SQzuAdapterInfo &adapterInfo, DumpText &stream) {
  appendAdapterLines(adapterInfo, stream);
  appendPlatformLines(platform, stream);
}

void formatPlatformTextOf(const ShaderPlatformBlock *block, DumpText &stream) {
  if (block)
    formatPlatformText(block->platform, block->adapterInfo, stream);
}

void dumpPlatformInfo(const ShaderPlatformBlock &block, const SettingsValues &values) {
  DumpText text;
  text.append("______ PlatformInfo begin ______\n");
  formatPlatformText(block.platform, block.adapterInfo, text);
  text.append("------- PlatformInfo end -------\n\n");
  outputDump(text, values);
}

DumpFileName dumpPlatformInfoFile(const uint8_t (&record)[kPlatformInfoSize], const SettingsValues &values) {
  PLATFORM platform;
  SQzuAdapterInfo adapterInfo;
  std::memcpy(&platform, record, sizeof platform);
  std::memcpy(&adapterInfo, record + sizeof platform, sizeof adapterInfo);
  DumpText text;
  formatPlatformText(platform, adapterInfo, text);

  DumpFileName name;
  const uint32_t number = platformDumpCounter.fetch_add(1);
  std::snprintf(name.text, sizeof name.text, "PlatformInfo%" PRIu32 ".glp", number);
  DumpPath path;
  prepareDumpDirectory(values, path);
  if (!path.append(name.text))
    return name;
  if (std::FILE *file = std::fopen(path.text, "w")) {
    std::fwrite(text.data(), 1, text.size(), file);
    std::fclose(file);
  }
  return name;
}

char *loadReplacementShaderSource(uint64_t sourceHash, const char *stage, uint32_t *length,
                                  const SettingsValues &values) {
  *length = 0;
  DumpPath prefix;
  prepareDumpDirectory(values, prefix);
  char hash[32];
  std::snprintf(hash, sizeof hash, "_asm%016" PRIx64 "_", sourceHash);
  if (!prefix.append(stage) || !prefix.append(hash))
    return nullptr;
  DumpText text;
  for (uint32_t n = 0;; ++n) {
    DumpPath path = prefix;
    char number[24];
    std::snprintf(number, sizeof number, "%" PRIu32 ".GLSL", n);
    if (!path.append(number))
      break;
    std::FILE *file = std::fopen(path.text, "rb");
    if (!file)
      break;
    const bool read = appendWholeFile(file, text);
    std::fclose(file);
    text.append("\n", 1);
    // A file that does not read whole cancels the replacement.
    if (!read || text.failed())
      return nullptr;
  }
  if (text.empty())
    return nullptr;
  *length = uint32_t(text.size());
  return text.release();
}

} // namespace qa
