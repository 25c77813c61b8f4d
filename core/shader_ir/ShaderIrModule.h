//===- core/shader_ir/ShaderIrModule.h - A stage's back-end input ---------===//
//
// The back-end input of one shader stage: its LLVM module while it is being
// built (live), or the module's bitcode once it has been handed over (flat),
// with the declarations the back end and the draw path need beside the IR:
// the 34-entry input and output location tables, usage masks, stage-flag
// bytes and tessellation codes.
//
// The front end's IR generator writes a module and the shader-variant layer
// reads it, so this folder is a leaf: it includes neither of them, and no
// LLVM header, so that only the targets that touch the IR itself need LLVM.
//
//===----------------------------------------------------------------------===//

#ifndef QA_CORE_SHADER_IR_SHADERIRMODULE_H
#define QA_CORE_SHADER_IR_SHADERIRMODULE_H

#include <cstddef>
#include <cstdint>

namespace llvm {
class Function;
class LLVMContext;
class Module;
} // namespace llvm

namespace qa {

struct ShaderIrHandle;
struct VxcInterface;

/// Entries of each location table.
constexpr uint32_t kShaderIrLocationCount = 34;
/// The location and declared-location value of an unused entry.
constexpr uint8_t kUnusedLocation = 255;

/// One input or output declaration; the same five bytes go into records and
/// back-end requests.
struct LocationEntry {
  /// Signed; negative means unused. Renumbered by packing and the variant
  /// compile.
  int8_t location;
  /// 255 = not declared; never renumbered.
  uint8_t declaredLocation;
  /// 1-50; 0 none.
  uint8_t usage;
  /// For a fragment input of a texture-coordinate set (usage 9),
  /// kTexCoordSetAttribute with the set in bits 4:0.
  uint8_t attribute1;
  /// For usages 20 and 22 a 4-bit component mask.
  uint8_t attribute2;

  bool inUse() const { return location >= 0; }
};
static_assert(sizeof(LocationEntry) == 5, "LocationEntry is a fixed 5-byte layout");

/// LocationEntry::attribute1 of a fragment input that reads a texture
/// coordinate set; the set is in bits 4:0.
constexpr uint8_t kTexCoordSetAttribute = 0x80;
constexpr uint8_t kTexCoordSetMask = 0x1F;

/// The usage class of a usage code (0 = plain; 0 outside 1-50).
uint32_t usageClass(uint32_t usage);
/// The output kind (0 to 27) the output writers dispatch on for an output
/// of usage code \p usage: its usage class.
inline uint32_t outputKindOfUsage(uint32_t usage) { return usageClass(usage); }
/// The system-value index of a usage class (0 = none; 0 outside 1-27).
uint32_t systemValueIndex(uint32_t usageClass);
/// True when the usage is special: class 5, or a class with a system value.
bool isSpecialUsage(uint32_t usage);

/// A growable byte buffer that never throws.
class ByteBuffer {
public:
  ByteBuffer() = default;
  ~ByteBuffer();
  ByteBuffer(const ByteBuffer &) = delete;
  ByteBuffer &operator=(const ByteBuffer &) = delete;

  /// Appends \p count bytes; false (and nothing appended) when memory is short.
  bool append(const void *bytes, size_t count);
  /// Resizes to \p count bytes, new bytes zero; false when memory is short.
  bool resize(size_t count);
  void clear() { end_ = 0; }

  const uint8_t *data() const { return begin_; }
  size_t size() const { return end_; }
  bool empty() const { return end_ == 0; }

private:
  bool reserve(size_t count);

  uint8_t *begin_ = nullptr;
  size_t end_ = 0;
  size_t capacity_ = 0;
};

/// The back-end input of one stage. Created only through
/// createShaderIrModule.
class ShaderIrModule {
public:
  ~ShaderIrModule();
  ShaderIrModule(const ShaderIrModule &) = delete;
  ShaderIrModule &operator=(const ShaderIrModule &) = delete;

  //===-- Declarations ---------------------------------------------------===//
  /// Declares input \p entry unless it is already declared. The location is
  /// the entry index when \p useEntryIndex, else one more than the highest
  /// location of the table (0 when none is used).
  void declareInput(uint32_t entry, uint8_t usage, uint8_t attr1, uint8_t attr2, bool useEntryIndex);
  /// As declareInput, on the output table.
  void declareOutput(uint32_t entry, uint8_t usage, uint8_t attr1, uint8_t attr2, bool useEntryIndex);

  void markSlotUsed(uint32_t n) { slotMask |= 1u << (n % 32); }
  void markWideSlotUsed(uint32_t n) { wideSlotMask |= uint64_t(1) << (n % 64); }
  void markSamplerUsed(uint32_t n, bool companion);
  void markThirdUsed(uint32_t n);

  void setHullValues(uint32_t first, uint32_t second);
  /// \p layout: primitive mode, spacing, vertex order, point mode.
  void setTessEvalLayout(const uint8_t layout[4]);

  void notePatchConstantEntry(uint32_t index);
  uint32_t highestPatchConstantEntry() const { return highestPatchConstant; }

  /// Byte 0: bit 0 = \p a, bit 1 = an input in use has usage 25, bit 2 =
  /// \p b, bit 4 = an input has a location. Other bits keep their value.
  void setVertexStageFlags(bool a, bool b);
  /// \p a1 goes to the fragment flag byte; \p a2 - \p a10 and the input and
  /// output usages to stage-flag bytes 0 and 1.
  void setFragmentStageFlags(uint8_t a1, bool a2, bool a3, bool a4, bool a5, bool a6, bool a7, bool a8, bool a9,
                             bool a10);
  /// Sampler-flag byte (stage-flag byte 2) bits 0 and 1 = sampler mask != 0.
  void updateSamplerFlags();

  void markOutputsLinked() { outputsLinked = 1; }
  void setOutputLinkPosition(uint32_t i, uint8_t value);

  //===-- The IR ---------------------------------------------------------===//
  /// Parses bitcode in the module's context; on success the previous LLVM
  /// module is replaced, on failure nothing changes.
  bool parseBitcode(const void *bytes, size_t length);
  /// Writes the live module into the bitcode buffer and deletes it; false
  /// when there is no live module.
  bool flattenToBitcode();
  /// Flattens when needed; false (outputs untouched) when there are no
  /// bytes. The bytes stay owned by the module.
  bool takeBitcode(const uint8_t **bytes, size_t *size);
  /// Makes \p bytes the module's bitcode and deletes any live module.
  bool replaceBitcode(const void *bytes, size_t size);

  llvm::LLVMContext *llvmContext() const { return context; }
  llvm::Module *llvmModule() const { return module; }
  const ByteBuffer &bitcode() const { return bitcodeBytes; }
  VxcInterface *compilerInterface() const { return interface; }

  /// The stage-flag bytes as the one little-endian word of the requests.
  uint32_t stageFlagWord() const;
  void setStageFlagWord(uint32_t word);

  LocationEntry mInReg[kShaderIrLocationCount];
  LocationEntry mOutReg[kShaderIrLocationCount];
  /// Set when the program-level link has stored positions.
  uint8_t outputsLinked = 0;
  uint8_t mOutRegAbsolutePos[kShaderIrLocationCount] = {};
  uint32_t slotMask = 0;
  uint64_t wideSlotMask = 0;
  uint32_t samplerMask = 0;
  uint32_t samplerCompanionMask = 0;
  uint32_t thirdMask = 0;
  uint32_t tessDomain = 0;
  uint32_t tessPartitioning = 0;
  uint32_t tessOutputTopology = 0;
  uint32_t hullFirst = 0;
  uint32_t hullSecond = 0;
  /// Byte 2 is the sampler-flag byte.
  uint8_t stageFlags[4] = {};
  uint8_t thirdMaskByte = 0;
  uint8_t optionByte = 0;
  /// 0 vertex, 1 tessellation control, 2 tessellation evaluation,
  /// 3 geometry, 4 fragment, 5 compute.
  uint8_t stage = 0;
  uint32_t highestPatchConstant = 0;
  uint8_t perSample = 0;
  uint8_t fragmentFlags = 0;
  uint8_t extraInput = 0;
  uint8_t samplePosition = 0;
  /// Carried into every request and record; no producer sets it.
  uint64_t stageWord = 0;
  /// The function the IR generator made last for the stage: its entry, or
  /// for a multi-rate fragment shader the last phase function.
  llvm::Function *entryFunction = nullptr;
  /// Set when the stage has phase functions (a multi-rate fragment shader).
  uint8_t multiRate = 0;

private:
  friend int32_t createShaderIrModule(uint32_t, VxcInterface *, uint8_t, llvm::LLVMContext *,
                                      ShaderIrHandle **);
  ShaderIrModule(VxcInterface *interface, uint8_t stage, llvm::LLVMContext *context);
  void dropModule();

  llvm::LLVMContext *context;
  llvm::Module *module = nullptr;
  ByteBuffer bitcodeBytes;
  VxcInterface *interface;
};

/// Owns a ShaderIrModule.
struct ShaderIrHandle {
  /// 1 = the handle owns the module (the only kind created).
  uint32_t kind;
  uint8_t stage;
  ShaderIrModule *module;

  /// Destroys the module when the handle owns it; the caller frees the
  /// handle.
  static void release(ShaderIrHandle *handle);
};

/// The handle kind that owns its module.
constexpr uint32_t kOwningShaderIrHandle = 1;

/// Creates a module named "OGL_source_module" in \p llvmContext and its
/// handle: 1 on success, 4 when memory is short (\p outHandle null).
int32_t createShaderIrModule(uint32_t kind, VxcInterface *compilerInterface, uint8_t stage,
                             llvm::LLVMContext *llvmContext, ShaderIrHandle **outHandle);

/// One bit per set component of the in-use usage-20 outputs, in order.
uint32_t computeClipDistanceMask(const ShaderIrModule &module);

/// Renumbers the in-use outputs: plain usages first, then special ones,
/// each group in entry order. Declared locations stay.
void computeVaryingPackOrder(ShaderIrModule &module);

} // namespace qa

#endif // QA_CORE_SHADER_IR_SHADERIRMODULE_H
