/*===- platform/kernel/Interpose.c - System calls of the device nodes ----===*
 *
 * Definitions of the C library's file calls that libdrm uses to find, open
 * and drive a device. Exported from the loader host, they take precedence
 * over the C library's (and the sanitizer runtime's) own. Calls on the
 * simulated device's paths and files go to the simulation; every other call
 * is passed to the next definition, found with dlsym(RTLD_NEXT, ...).
 *
 * Written in C so that the definitions match the C library's declarations
 * exactly.
 *
 *===---------------------------------------------------------------------===*/

#define _GNU_SOURCE
#include "platform/kernel/KernelState.h"

#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdio.h>
#include <string.h>
#include <sys/mount.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

/* The stat entry points of C libraries before 2.33, still exported. */
int __xstat(int Ver, const char *Path, struct stat *Buf);
int __xstat64(int Ver, const char *Path, struct stat64 *Buf);
int __lxstat(int Ver, const char *Path, struct stat *Buf);
int __lxstat64(int Ver, const char *Path, struct stat64 *Buf);
int __fxstat(int Ver, int Fd, struct stat *Buf);
int __fxstat64(int Ver, int Fd, struct stat64 *Buf);

/* The next definition of Name, looked up once; threads that race to look
 * it up store the same value. */
#define NEXT(Name)                                                             \
  static __typeof__(&Name) NextSlot;                                           \
  __typeof__(&Name) Next = __atomic_load_n(&NextSlot, __ATOMIC_ACQUIRE);       \
  if (!Next) {                                                                 \
    Next = (__typeof__(&Name))dlsym(RTLD_NEXT, #Name);                         \
    __atomic_store_n(&NextSlot, Next, __ATOMIC_RELEASE);                       \
  }                                                                            \
  if (!Next) {                                                                 \
    errno = ENOSYS;                                                            \
    return -1;                                                                 \
  }

/* The thread sanitizer's runtime maps memory through mmap before its own
 * shadow memory exists: the mapping calls must not be instrumented. */
#if defined(__SANITIZE_THREAD__)
#define QA_UNINSTRUMENTED __attribute__((no_sanitize_thread))
#else
#define QA_UNINSTRUMENTED
#endif

/* On this ABI struct stat and struct stat64 are one layout. */
_Static_assert(sizeof(struct stat) == sizeof(struct stat64), "one stat layout");

static int needsMode(int Flags) {
  return (Flags & O_CREAT) || (Flags & O_TMPFILE) == O_TMPFILE;
}

static mode_t modeArgument(int Flags, va_list Args) {
  return needsMode(Flags) ? (mode_t)va_arg(Args, int) : 0;
}

static int opensForWriting(int Flags) { return (Flags & O_ACCMODE) != O_RDONLY || (Flags & O_TRUNC); }

int open(const char *Path, int Flags, ...) {
  va_list Args;
  va_start(Args, Flags);
  mode_t Mode = modeArgument(Flags, Args);
  va_end(Args);
  enum qa_sim_path Kind = qa_sim_classify_path(Path);
  if (Kind != QA_SIM_NOT_OURS)
    return qa_sim_open(Kind, Flags);
  qa_sim_note_passed_on(Path, opensForWriting(Flags));
  NEXT(open);
  return Next(Path, Flags, Mode);
}

int open64(const char *Path, int Flags, ...) {
  va_list Args;
  va_start(Args, Flags);
  mode_t Mode = modeArgument(Flags, Args);
  va_end(Args);
  enum qa_sim_path Kind = qa_sim_classify_path(Path);
  if (Kind != QA_SIM_NOT_OURS)
    return qa_sim_open(Kind, Flags);
  qa_sim_note_passed_on(Path, opensForWriting(Flags));
  NEXT(open64);
  return Next(Path, Flags, Mode);
}

int close(int Fd) {
  if (qa_sim_owns_fd(Fd))
    return qa_sim_close(Fd);
  NEXT(close);
  return Next(Fd);
}

ssize_t write(int Fd, const void *Buffer, size_t Bytes) {
  long Result;
  if (qa_sim_owns_fd(Fd) && qa_sim_write(Fd, Buffer, Bytes, &Result))
    return (ssize_t)Result;
  NEXT(write);
  return Next(Fd, Buffer, Bytes);
}

/* The C library's fopen opens through its own internal open, which no
 * interposed open sees: the files read through stdio are served here. */
typedef FILE *(*OpenStreamFn)(const char *, const char *);

static FILE *openStream(const char *Path, const char *Mode, const char *Name, OpenStreamFn *NextSlot) {
  void *Stream;
  if (Path && Mode && qa_sim_fopen(Path, Mode, &Stream))
    return (FILE *)Stream;
  if (Path && Mode)
    qa_sim_note_passed_on(Path, Mode[0] != 'r' || strchr(Mode, '+') != NULL);
  OpenStreamFn Next = __atomic_load_n(NextSlot, __ATOMIC_ACQUIRE);
  if (!Next) {
    Next = (OpenStreamFn)dlsym(RTLD_NEXT, Name);
    __atomic_store_n(NextSlot, Next, __ATOMIC_RELEASE);
  }
  if (!Next) {
    errno = ENOSYS;
    return NULL;
  }
  return Next(Path, Mode);
}

FILE *fopen(const char *Path, const char *Mode) {
  static OpenStreamFn NextSlot;
  return openStream(Path, Mode, "fopen", &NextSlot);
}

FILE *fopen64(const char *Path, const char *Mode) {
  static OpenStreamFn NextSlot;
  return openStream(Path, Mode, "fopen64", &NextSlot);
}

/* A test program never mounts anything for real: no mount or umount
 * reaches the C library. */
int mount(const char *Source, const char *Target, const char *Type, unsigned long Flags, const void *Data) {
  return qa_sim_mount(Source, Target, Type);
}

int umount(const char *Target) { return qa_sim_umount(Target); }

int umount2(const char *Target, int Flags) { return qa_sim_umount(Target); }

int ioctl(int Fd, unsigned long Request, ...) {
  va_list Args;
  va_start(Args, Request);
  void *Arg = va_arg(Args, void *);
  va_end(Args);
  if (qa_sim_owns_fd(Fd))
    return qa_sim_ioctl(Fd, Request, Arg);
  NEXT(ioctl);
  return Next(Fd, Request, Arg);
}

QA_UNINSTRUMENTED void *mmap(void *Addr, size_t Length, int Prot, int Flags, int Fd,
                               off_t Offset) {
  if (Fd >= 0 && qa_sim_owns_fd(Fd))
    return qa_sim_mmap(Addr, Length, Prot, Flags, Fd, Offset);
  static void *(*NextSlot)(void *, size_t, int, int, int, off_t);
  void *(*Next)(void *, size_t, int, int, int, off_t) = __atomic_load_n(&NextSlot, __ATOMIC_ACQUIRE);
  if (!Next) {
    Next = (void *(*)(void *, size_t, int, int, int, off_t))dlsym(RTLD_NEXT, "mmap");
    __atomic_store_n(&NextSlot, Next, __ATOMIC_RELEASE);
  }
  if (!Next) {
    errno = ENOSYS;
    return MAP_FAILED;
  }
  return Next(Addr, Length, Prot, Flags, Fd, Offset);
}

QA_UNINSTRUMENTED void *mmap64(void *Addr, size_t Length, int Prot, int Flags, int Fd,
                                 off64_t Offset) {
  if (Fd >= 0 && qa_sim_owns_fd(Fd))
    return qa_sim_mmap(Addr, Length, Prot, Flags, Fd, (off_t)Offset);
  static void *(*NextSlot)(void *, size_t, int, int, int, off64_t);
  void *(*Next)(void *, size_t, int, int, int, off64_t) = __atomic_load_n(&NextSlot, __ATOMIC_ACQUIRE);
  if (!Next) {
    Next = (void *(*)(void *, size_t, int, int, int, off64_t))dlsym(RTLD_NEXT, "mmap64");
    __atomic_store_n(&NextSlot, Next, __ATOMIC_RELEASE);
  }
  if (!Next) {
    errno = ENOSYS;
    return MAP_FAILED;
  }
  return Next(Addr, Length, Prot, Flags, Fd, Offset);
}

QA_UNINSTRUMENTED int munmap(void *Addr, size_t Length) {
  qa_sim_unmapping(Addr, Length);
  NEXT(munmap);
  return Next(Addr, Length);
}

int access(const char *Path, int Mode) {
  enum qa_sim_path Kind = qa_sim_classify_path(Path);
  if (Kind != QA_SIM_NOT_OURS)
    return qa_sim_access(Kind, Mode);
  NEXT(access);
  return Next(Path, Mode);
}

int stat(const char *Path, struct stat *Buf) {
  enum qa_sim_path Kind = qa_sim_classify_path(Path);
  if (Kind != QA_SIM_NOT_OURS)
    return qa_sim_stat_path(Kind, Buf);
  NEXT(stat);
  return Next(Path, Buf);
}

int stat64(const char *Path, struct stat64 *Buf) {
  enum qa_sim_path Kind = qa_sim_classify_path(Path);
  if (Kind != QA_SIM_NOT_OURS)
    return qa_sim_stat_path(Kind, (struct stat *)Buf);
  NEXT(stat64);
  return Next(Path, Buf);
}

int lstat(const char *Path, struct stat *Buf) {
  enum qa_sim_path Kind = qa_sim_classify_path(Path);
  if (Kind != QA_SIM_NOT_OURS)
    return qa_sim_stat_path(Kind, Buf);
  NEXT(lstat);
  return Next(Path, Buf);
}

int lstat64(const char *Path, struct stat64 *Buf) {
  enum qa_sim_path Kind = qa_sim_classify_path(Path);
  if (Kind != QA_SIM_NOT_OURS)
    return qa_sim_stat_path(Kind, (struct stat *)Buf);
  NEXT(lstat64);
  return Next(Path, Buf);
}

int fstat(int Fd, struct stat *Buf) {
  if (qa_sim_owns_fd(Fd))
    return qa_sim_stat_fd(Fd, Buf);
  NEXT(fstat);
  return Next(Fd, Buf);
}

int fstat64(int Fd, struct stat64 *Buf) {
  if (qa_sim_owns_fd(Fd))
    return qa_sim_stat_fd(Fd, (struct stat *)Buf);
  NEXT(fstat64);
  return Next(Fd, Buf);
}

int __xstat(int Ver, const char *Path, struct stat *Buf) {
  enum qa_sim_path Kind = qa_sim_classify_path(Path);
  if (Kind != QA_SIM_NOT_OURS)
    return qa_sim_stat_path(Kind, Buf);
  NEXT(__xstat);
  return Next(Ver, Path, Buf);
}

int __xstat64(int Ver, const char *Path, struct stat64 *Buf) {
  enum qa_sim_path Kind = qa_sim_classify_path(Path);
  if (Kind != QA_SIM_NOT_OURS)
    return qa_sim_stat_path(Kind, (struct stat *)Buf);
  NEXT(__xstat64);
  return Next(Ver, Path, Buf);
}

int __lxstat(int Ver, const char *Path, struct stat *Buf) {
  enum qa_sim_path Kind = qa_sim_classify_path(Path);
  if (Kind != QA_SIM_NOT_OURS)
    return qa_sim_stat_path(Kind, Buf);
  NEXT(__lxstat);
  return Next(Ver, Path, Buf);
}

int __lxstat64(int Ver, const char *Path, struct stat64 *Buf) {
  enum qa_sim_path Kind = qa_sim_classify_path(Path);
  if (Kind != QA_SIM_NOT_OURS)
    return qa_sim_stat_path(Kind, (struct stat *)Buf);
  NEXT(__lxstat64);
  return Next(Ver, Path, Buf);
}

int __fxstat(int Ver, int Fd, struct stat *Buf) {
  if (qa_sim_owns_fd(Fd))
    return qa_sim_stat_fd(Fd, Buf);
  NEXT(__fxstat);
  return Next(Ver, Fd, Buf);
}

int __fxstat64(int Ver, int Fd, struct stat64 *Buf) {
  if (qa_sim_owns_fd(Fd))
    return qa_sim_stat_fd(Fd, (struct stat *)Buf);
  NEXT(__fxstat64);
  return Next(Ver, Fd, Buf);
}
