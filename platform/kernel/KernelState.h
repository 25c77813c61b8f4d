//===- platform/kernel/KernelState.h - The stand-in's entry points --------===//
//
// The C interface between the interposed system calls (Interpose.c) and the
// simulated device. Every function here is called only for the device's
// own paths and files.
//
//===----------------------------------------------------------------------===//

#ifndef QA_PLATFORM_KERNEL_KERNELSTATE_H
#define QA_PLATFORM_KERNEL_KERNELSTATE_H

#include <stddef.h>
#include <sys/stat.h>
#include <sys/types.h>

#ifdef __cplusplus
extern "C" {
#endif

/// The kinds of path the device owns.
enum qa_sim_path {
  QA_SIM_NOT_OURS,
  QA_SIM_DRI_DIR,
  QA_SIM_RENDER_NODE,
  QA_SIM_PRIMARY_NODE,
  /* The sysfs directories by which libdrm recognises a DRM node. */
  QA_SIM_RENDER_SYSFS_DRM,
  QA_SIM_PRIMARY_SYSFS_DRM,
  /* The GPU's PCI resource file (its register space) and the debugfs
     forcewake file. */
  QA_SIM_PCI_RESOURCE,
  QA_SIM_FORCEWAKE_FILE,
  /* The primary node "/dev/dri/cardN" of another driver is kind
     QA_SIM_OTHER_CARD + N, for N from 0 to 63. */
  QA_SIM_OTHER_CARD = 64,
  QA_SIM_OTHER_CARD_END = QA_SIM_OTHER_CARD + 64,
  /* The system files of the metrics side (SystemFiles.cpp): the GPU's
     sysfs device directory, its frequency files (QA_SIM_SYSFS_FREQUENCY +
     the file's number), the tracing enable files below the debugfs mount,
     the MSR device. */
  QA_SIM_SYSFS_DEVICE = QA_SIM_OTHER_CARD_END,
  QA_SIM_SYSFS_FREQUENCY,
  QA_SIM_SYSFS_FREQUENCY_END = QA_SIM_SYSFS_FREQUENCY + 6,
  QA_SIM_TRACE_EVENT_FILE = QA_SIM_SYSFS_FREQUENCY_END,
  QA_SIM_MSR_DEVICE,
  /* A path of the device's that does not exist: any other below the sysfs
     device directory, and "/dev/dri/card" followed by anything but a card
     number. */
  QA_SIM_ABSENT
};

/// Classifies Path; QA_SIM_NOT_OURS for everything the device does not own.
enum qa_sim_path qa_sim_classify_path(const char *Path);
/// Whether Fd is an open device file.
int qa_sim_owns_fd(int Fd);

/// stat of an owned path: 0, or -1 with errno when the node is absent.
int qa_sim_stat_path(enum qa_sim_path Kind, struct stat *Buf);
/// fstat of an owned file.
int qa_sim_stat_fd(int Fd, struct stat *Buf);
/// open of an owned path: a new fd, or -1 with errno.
int qa_sim_open(enum qa_sim_path Kind, int Flags);
/// close of an owned file.
int qa_sim_close(int Fd);
/// ioctl on an owned file.
int qa_sim_ioctl(int Fd, unsigned long Request, void *Arg);
/// mmap of an owned file.
void *qa_sim_mmap(void *Addr, size_t Length, int Prot, int Flags, int Fd, off_t Offset);
/// access of an owned path: 0, or -1 with errno.
int qa_sim_access(enum qa_sim_path Kind, int Mode);
/// The system files (SystemFiles.cpp): the kind of Path, QA_SIM_NOT_OURS
/// when it is none of them.
enum qa_sim_path qa_sim_classify_system_path(const char *Path);
/// Whether the system file exists.
int qa_sim_system_file_exists(enum qa_sim_path Kind);
/// Fills a new file of Kind with its content.
void qa_sim_fill_system_file(enum qa_sim_path Kind, int Fd);
/// fopen of the files read through stdio (the mount table, the debugfs
/// frequency file): 1 with Stream set (or null and errno set when the file
/// is absent), 0 when Path is not one of them.
int qa_sim_fopen(const char *Path, const char *Mode, void **Stream);
/// write on an owned file: 1 with Result set when the stand-in answered it.
int qa_sim_write(int Fd, const void *Buffer, size_t Bytes, long *Result);
/// mount and umount; always answered by the stand-in.
int qa_sim_mount(const char *Source, const char *Target, const char *Type);
int qa_sim_umount(const char *Target);

/// Notes an open that the stand-in passes on to the C library: one that
/// writes below /sys or /proc/sys, or that reaches a register space (a PCI
/// resource file, the memory or MSR devices), is counted.
void qa_sim_note_passed_on(const char *Path, int Writable);

/// Called before any munmap, so the device forgets mappings of its own in
/// the range.
void qa_sim_unmapping(void *Addr, size_t Length);

/// The simulated machine's physical memory in pages of PageSize bytes, or
/// 0 when the test left it to the host's.
long qa_sim_physical_pages(long PageSize);

#ifdef __cplusplus
}
#endif

#endif // QA_PLATFORM_KERNEL_KERNELSTATE_H
