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
#include <pthread.h>
#include <semaphore.h>
#include <sys/mount.h>
#include <sys/shm.h>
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

/* The machine's memory as the simulation sets it; every other question
 * goes to the C library. The sanitizers' runtimes ask it before their own
 * thread state exists: the call must not be instrumented. */
QA_UNINSTRUMENTED long sysconf(int Name) {
  NEXT(sysconf);
  const long Pages = Name == _SC_PHYS_PAGES ? qa_sim_physical_pages(Next(_SC_PAGESIZE)) : 0;
  return Pages ? Pages : Next(Name);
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

/* The objects by which register-access users of several processes agree
 * on their wake counts: the page under the machine's fixed key and the two
 * named semaphores. A test process gets its own of each, shared with the
 * children it forks, so that no test meets another process's counts and
 * none is left behind on the machine. Other keys and names are the C
 * library's. */
#define QA_SIM_SHARED_PAGE_KEY 0xD2B3FC
#define QA_SIM_SEMAPHORE_COUNT 2
static const char *const SimulatedSemaphoreNames[QA_SIM_SEMAPHORE_COUNT] = {"kestra_atomic_op", "kestra_forcewake"};

struct SimulatedSemaphores {
  sem_t Semaphore[QA_SIM_SEMAPHORE_COUNT];
  int Made[QA_SIM_SEMAPHORE_COUNT];
};

static pthread_mutex_t SharedObjectLock = PTHREAD_MUTEX_INITIALIZER;
static int SimulatedPageId = -1;
static void *SimulatedPageHold;
static struct SimulatedSemaphores *Semaphores;

/* The C library's shmctl, for the stand-in's own removal. */
static int removePage(int Id) {
  NEXT(shmctl);
  return Next(Id, IPC_RMID, NULL);
}

int shmget(key_t Key, size_t Size, int Flags) {
  NEXT(shmget);
  if (Key != QA_SIM_SHARED_PAGE_KEY)
    return Next(Key, Size, Flags);
  pthread_mutex_lock(&SharedObjectLock);
  int Id = SimulatedPageId;
  if (Id < 0 && !(Flags & IPC_CREAT)) {
    errno = ENOENT;
  } else if (Id < 0) {
    /* Removed at once and held by the stand-in: the machine frees it with
     * the last process that has it attached. */
    Id = Next(IPC_PRIVATE, Size ? Size : 4096, IPC_CREAT | 0600);
    if (Id >= 0) {
      SimulatedPageHold = shmat(Id, NULL, 0);
      removePage(Id);
      SimulatedPageId = Id;
    }
  }
  pthread_mutex_unlock(&SharedObjectLock);
  return Id;
}

int shmctl(int Id, int Command, struct shmid_ds *Buf) {
  NEXT(shmctl);
  pthread_mutex_lock(&SharedObjectLock);
  const int Ours = Id >= 0 && Id == SimulatedPageId;
  if (Ours && Command == IPC_RMID) {
    if (SimulatedPageHold && SimulatedPageHold != (void *)-1)
      shmdt(SimulatedPageHold);
    SimulatedPageHold = NULL;
    SimulatedPageId = -1;
  }
  pthread_mutex_unlock(&SharedObjectLock);
  if (Ours && Command == IPC_RMID)
    return 0;
  return Next(Id, Command, Buf);
}

static int simulatedSemaphoreIndex(const char *Name) {
  if (!Name)
    return -1;
  if (*Name == '/')
    ++Name;
  for (int I = 0; I < QA_SIM_SEMAPHORE_COUNT; ++I)
    if (strcmp(Name, SimulatedSemaphoreNames[I]) == 0)
      return I;
  return -1;
}

static int isSimulatedSemaphore(const sem_t *Semaphore) {
  return Semaphores && Semaphore >= &Semaphores->Semaphore[0] &&
         Semaphore < &Semaphores->Semaphore[QA_SIM_SEMAPHORE_COUNT];
}

sem_t *sem_open(const char *Name, int Flags, ...) {
  mode_t Mode = 0;
  unsigned Value = 0;
  if (Flags & O_CREAT) {
    va_list Args;
    va_start(Args, Flags);
    Mode = (mode_t)va_arg(Args, int);
    Value = va_arg(Args, unsigned);
    va_end(Args);
  }
  const int Index = simulatedSemaphoreIndex(Name);
  if (Index < 0) {
    static sem_t *(*NextSlot)(const char *, int, ...);
    sem_t *(*Next)(const char *, int, ...) = __atomic_load_n(&NextSlot, __ATOMIC_ACQUIRE);
    if (!Next) {
      Next = (sem_t * (*)(const char *, int, ...)) dlsym(RTLD_NEXT, "sem_open");
      __atomic_store_n(&NextSlot, Next, __ATOMIC_RELEASE);
    }
    if (!Next) {
      errno = ENOSYS;
      return SEM_FAILED;
    }
    return (Flags & O_CREAT) ? Next(Name, Flags, Mode, Value) : Next(Name, Flags);
  }
  sem_t *Result = SEM_FAILED;
  pthread_mutex_lock(&SharedObjectLock);
  if (!Semaphores) {
    void *Area = mmap(NULL, sizeof(struct SimulatedSemaphores), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS,
                      -1, 0);
    if (Area != MAP_FAILED)
      Semaphores = (struct SimulatedSemaphores *)Area;
  }
  if (!Semaphores) {
    errno = ENOMEM;
  } else if (!Semaphores->Made[Index] && !(Flags & O_CREAT)) {
    errno = ENOENT;
  } else {
    if (!Semaphores->Made[Index]) {
      sem_init(&Semaphores->Semaphore[Index], 1, Value);
      Semaphores->Made[Index] = 1;
    }
    Result = &Semaphores->Semaphore[Index];
  }
  pthread_mutex_unlock(&SharedObjectLock);
  return Result;
}

int sem_close(sem_t *Semaphore) {
  if (isSimulatedSemaphore(Semaphore))
    return 0;
  NEXT(sem_close);
  return Next(Semaphore);
}

int sem_unlink(const char *Name) {
  const int Index = simulatedSemaphoreIndex(Name);
  if (Index < 0) {
    NEXT(sem_unlink);
    return Next(Name);
  }
  pthread_mutex_lock(&SharedObjectLock);
  const int Made = Semaphores && Semaphores->Made[Index];
  if (Made)
    Semaphores->Made[Index] = 0;
  pthread_mutex_unlock(&SharedObjectLock);
  if (!Made) {
    errno = ENOENT;
    return -1;
  }
  return 0;
}
