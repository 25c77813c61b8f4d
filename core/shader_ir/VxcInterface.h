//===- core/shader_ir/VxcInterface.h - The back-end compiler library ------===//
//
// The driver's only contact with the back-end compiler library "zivido.so":
// one process-wide VxcInterface holding the platform description handed to
// the library, the library's context handle and the interface table it
// fills, and one forwarding function per table slot the driver calls.
//
// The interface is made with the first shader platform block; the library
// is opened by the first forwarding call of the process, whichever thread
// and whichever mutex it comes under, exactly once. A library that cannot be
// opened, or has no "OpenOGLCompiler", is reported to syslog once; every
// back-end call then fails (a compile gives 0, no system kernel is made)
// and the process goes on.
//
//===----------------------------------------------------------------------===//

#ifndef QA_CORE_SHADER_IR_VXCINTERFACE_H
#define QA_CORE_SHADER_IR_VXCINTERFACE_H

#include "core/shader_ir/ShaderPlatformBlock.h"

#include <cstddef>
#include <cstdint>

namespace qa {

class ShaderIrModule;

/// Words of one stage's layout record.
constexpr uint32_t kVxcStageLayoutWords = 27;
/// Stage layout records, vertex to compute.
constexpr uint32_t kVxcStageCount = 6;
/// Slots of the interface table.
constexpr uint32_t kVxcSlotCount = 43;

/// One stage's layout record for the back end.
struct VxcStageLayout {
  uint32_t words[kVxcStageLayoutWords];
};
static_assert(sizeof(VxcStageLayout) == 108, "VxcStageLayout is 108 bytes");

/// The six identical stage layout records.
void buildVxcStageLayout(VxcStageLayout (&layout)[kVxcStageCount]);

/// The process-wide interface. The library reads its first part through the
/// pointers passed to its init slot, so the layout is fixed.
struct VxcInterface {
  PLATFORM platform;
  VxcStageLayout stageLayout[kVxcStageCount];
  SQzuAdapterInfo adapterInfo;
  uint32_t zero;
  /// 0 until the library's init slot has stored its handle.
  void *libraryHandle;
  void *table[kVxcSlotCount];
  void *dlHandle;
};
static_assert(offsetof(VxcInterface, stageLayout) == 32, "VxcInterface layout");
static_assert(offsetof(VxcInterface, adapterInfo) == 680, "VxcInterface layout");
static_assert(offsetof(VxcInterface, libraryHandle) == 752, "VxcInterface layout");
static_assert(offsetof(VxcInterface, table) == 760, "VxcInterface layout");
static_assert(offsetof(VxcInterface, dlHandle) == 1104, "VxcInterface layout");

/// One output location of the program-level link.
struct VxcLocationEntry {
  /// Bit 0: written by the last pre-fragment stage.
  uint8_t flags;
  uint8_t reserved0[3];
  /// Stored by the library; copied back into the module.
  uint8_t linkValue;
  uint8_t reserved1[7];
};
static_assert(sizeof(VxcLocationEntry) == 12, "VxcLocationEntry is 12 bytes");

/// One stage module as the library sees it.
struct VxcModuleDesc {
  const uint8_t *bitcode;
  uint64_t bitcodeSize;
  uint32_t stageFlags;
  uint8_t thirdMaskByte;
  uint8_t reserved0[3];
  uint8_t optionByte;
  uint8_t reserved1[7];
  VxcLocationEntry *locations;
  uint32_t outputLocationCount;
  /// Set by the library when it replaced the bitcode (it owns the bytes).
  uint8_t bitcodeReplaced;
  uint8_t reserved3[3];
  uint64_t stageWord;
};
static_assert(sizeof(VxcModuleDesc) == 56, "VxcModuleDesc is 56 bytes");
static_assert(offsetof(VxcModuleDesc, optionByte) == 24, "VxcModuleDesc layout");
static_assert(offsetof(VxcModuleDesc, bitcodeReplaced) == 44, "VxcModuleDesc layout");
static_assert(offsetof(VxcModuleDesc, stageWord) == 48, "VxcModuleDesc layout");

/// Bytes of the draw-state record of a compile.
constexpr uint32_t kVxcStateRecordSize = 328;

/// One compile: the module and the draw-state record.
struct VxcCompileRequest {
  VxcModuleDesc module;
  uint8_t state[kVxcStateRecordSize];
};
static_assert(sizeof(VxcCompileRequest) == 384, "VxcCompileRequest is 384 bytes");

/// Makes the process's interface unless it exists; \p out gets it (null when
/// memory is short). The library is not touched.
void createVxcInterface(const PLATFORM &platform, const VxcStageLayout *stageLayout,
                        const SQzuAdapterInfo &adapterInfo, VxcInterface **out);

/// The process's interface, or null.
VxcInterface *vxcInterface();

/// Releases the library's context when it was opened, closes the library
/// and frees the interface. Nothing happens when there is no interface.
void destroyVxcInterface();

#define VXC_COMPILE(name, slot) int32_t name(VxcCompileRequest *request, void **output);
#define VXC_RELEASE(name, slot) int32_t name(void **output);
#include "core/shader_ir/VxcSlots.def"

/// Slot 40: stores the system-kernel description in \p record's first word.
int32_t vxcGetSystemKernel(uint32_t mode, void *record);
/// Slot 41: releases what vxcGetSystemKernel made.
int32_t vxcFreeSystemKernel(void *record);

/// The program-level link of the stages' interfaces (modules by stage, null
/// for an absent one; \p xfbVaryings null when the program has none).
/// Answers the library's result; 0 when the modules have no interface.
int32_t vxcLinkStageInterfaces(ShaderIrModule *const modules[kVxcStageCount], const void *xfbVaryings);

/// Render-core families that have compile slots.
constexpr int32_t kVxcFamilyK11 = 11;
constexpr int32_t kVxcFamilyK12 = 12;

/// One stage compile, the wrapper of the stage's slot in \p family: the
/// request gets the module's bitcode and words and the caller's draw-state
/// \p state, the slot runs, and a hull or domain output then gets its
/// tessellation counts. Answers the slot's result (1 = success); 0 without
/// a call for a family without compile slots, a stage above 5 or a module
/// without bitcode. \p output gets whatever the slot produced (null when
/// it produced nothing), to be handed back to releaseBackEndOutput.
int32_t compileStageWithBackEnd(int32_t family, ShaderIrModule &module, const uint8_t (&state)[kVxcStateRecordSize],
                                void **output);

/// Hands an output made by the back end to the family's release slot.
void releaseBackEndOutput(int32_t family, uint8_t stage, void **output);

} // namespace qa

#endif // QA_CORE_SHADER_IR_VXCINTERFACE_H
