//===- platform/kernel/MmioModel.h - The GPU's memory-mapped registers ----===//
//
// The register file behind the GPU's PCI resource file and the debugfs
// forcewake file, as the device files of the stand-in reach them. The file
// is a 2 MiB memory file that every mapping shares; a mapping is readable,
// and each store into it traps, is logged and then served as the GPU would
// serve it (wake registers acknowledged, the indirect window and the
// mailbox answered) before the next instruction runs. The model's state
// lives in memory shared with processes forked after it was made.
//
// Self-contained: nothing here touches the device state of DeviceState.h.
//
//===----------------------------------------------------------------------===//

#ifndef QA_PLATFORM_KERNEL_MMIOMODEL_H
#define QA_PLATFORM_KERNEL_MMIOMODEL_H

#include "platform/kernel/KernelState.h"

#include <cstddef>
#include <cstdint>

namespace qa::sim {

constexpr const char PciResourcePath[] = "/sys/devices/pci0000:00/0000:00:02.0/resource0";
constexpr const char ForcewakeFilePath[] = "/sys/kernel/debug/dri/0/m407_forcewake_user";

/// Whether Kind is one of the model's files.
inline bool isMmioPath(qa_sim_path Kind) {
  return Kind == QA_SIM_PCI_RESOURCE || Kind == QA_SIM_FORCEWAKE_FILE;
}

/// Makes the model on first use and clears its registers, events and faults.
void resetMmioModel();

/// Whether the model's file exists.
bool mmioPathExists(qa_sim_path Kind);
/// The errno that access (Mode) or open (Flags) of the model's file gives,
/// or 0.
int mmioAccessError(qa_sim_path Kind, int Mode);
int mmioOpenError(qa_sim_path Kind, int Flags);
/// Logs the open or close of a descriptor of the model's file.
void noteMmioFileOpened(qa_sim_path Kind);
void noteMmioFileClosed(qa_sim_path Kind);

/// Maps the register file: the mapping, or MAP_FAILED with errno.
void *mapMmio(void *Addr, size_t Length, int Prot, int Flags, uint64_t Offset);
/// Forgets the model's mappings inside [Addr, Addr + Length).
void forgetMmioMappings(void *Addr, size_t Length);

} // namespace qa::sim

#endif // QA_PLATFORM_KERNEL_MMIOMODEL_H
