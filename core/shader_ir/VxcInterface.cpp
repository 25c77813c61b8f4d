//===- core/shader_ir/VxcInterface.cpp - The back-end compiler library ----===//

#include "core/shader_ir/VxcInterface.h"

#include "core/shader_ir/ShaderIrModule.h"

#include <atomic>
#include <cstring>
#include <dlfcn.h>
#include <mutex>
#include <new>
#include <syslog.h>

namespace qa {
namespace {

// Loads the back-end compiler library on first use and forwards compile, link, release and
// system-kernel calls through the function table it fills. One process-wide interface holds the
// table, the library's context handle and the platform records, and must be created before a
// forwarded call can succeed. Stage compiles turn a module into bitcode plus a request, pick a
// forwarding function by family and stage, then patch tessellation words into the output. Linking
// describes several modules at once and writes the back end's changes back into them. Results of 0
// mean that nothing was done or that the back end returned 0.
constexpr const char *kLibraryName = "zivido.so";
constexpr const char *kOpenSymbol = "OpenOGLCompiler";
constexpr const char *kNoLibraryMessage = "Error: Could not load zivido.so library.";
constexpr const char *kNoInterfaceMessage = "Error: Could not open zivido.so interface.";

// Indices into the table the library fills. They are a binary contract: the entries are untyped
// pointers, so a wrong number casts and calls another function without a compile error.
enum VxcSlot : uint32_t {
  SlotInit = 0,
  SlotDestroy = 1,
  SlotFreeBitcode = 2,
  SlotLink = 3,
  SlotCompileK11 = 4,
  SlotCompileK12 = 10,
  SlotReleaseK11 = 22,
  SlotReleaseK12 = 28,
  SlotGetSystemKernel = 40,
  SlotFreeSystemKernel = 41,
};

using OpenFn = void (*)(void **table);
using InitFn = int32_t (*)(void *platform, void *stageLayout, void *adapterInfo, void **handle);
using DestroyFn = int32_t (*)(void **handle);
using FreeBitcodeFn = int32_t (*)(const void *bitcode);
using LinkFn = int32_t (*)(VxcModuleDesc **modules, void *handle);
using CompileFn = int32_t (*)(VxcCompileRequest *request, void *handle, void **output);
using ReleaseFn = int32_t (*)(void **output);
using GetSystemKernelFn = int32_t (*)(void *handle, uint32_t mode, void *record);
using FreeSystemKernelFn = int32_t (*)(void *record);

// The stage layout words the back end expects; every other word is 0.
constexpr struct {
  uint8_t word;
  uint32_t value;
} kStageLayoutWords[] = {
    {0, 146}, {2, 15},  {6, 56},  {7, 95},   {13, 48},  {14, 55}, {15, 16},
    {16, 47}, {17, 97}, {18, 98}, {21, 102}, {23, 15}, {24, 15},
};

VxcInterface *gInterface = nullptr;

// The load runs once for the process, whatever mutex its first callers hold:
// the load mutex orders first calls, the state publishes the filled table.
enum LoadState : int { NotLoaded = 0, Loaded = 1, Unavailable = 2 };
std::mutex gLoadMutex;
// NotLoaded also covers a library that is open but has stored no context handle, which is why such
// a load is tried again. Unavailable lasts until destroyVxcInterface resets the state.
std::atomic<int> gLoadState{NotLoaded};

// Runs with gLoadMutex held, through loadLibrary.
void reportUnavailable(VxcInterface &vxc, const char *message) {
  syslog(LOG_USER | LOG_DEBUG, "%s", message);
  if (vxc.dlHandle)
    dlclose(vxc.dlHandle);
  // Cleared so that destroyVxcInterface does not close the same handle a second time.
  vxc.dlHandle = nullptr;
  gLoadState.store(Unavailable, std::memory_order_release);
}

// Opens the library, lets it fill the table and create its context. A
// library that stores no handle is asked again by the next call.
bool loadLibrary(VxcInterface &vxc) {
  // A handle left by an earlier attempt is reused. Opening again would add a reference that the
  // single dlclose could not balance.
  if (!vxc.dlHandle)
    vxc.dlHandle = dlopen(kLibraryName, RTLD_LAZY);
  if (!vxc.dlHandle) {
    reportUnavailable(vxc, kNoLibraryMessage);
    return false;
  }
  auto open = reinterpret_cast<OpenFn>(dlsym(vxc.dlHandle, kOpenSymbol));
  if (!open) {
    reportUnavailable(vxc, kNoInterfaceMessage);
    return false;
  }
  open(vxc.table);
  auto init = reinterpret_cast<InitFn>(vxc.table[SlotInit]);
  if (init)
    init(&vxc.platform, vxc.stageLayout, &vxc.adapterInfo, &vxc.libraryHandle);
  // The stored handle, not init's return value, decides success. The state stays NotLoaded here.
  if (!vxc.libraryHandle)
    return false;
  // Stored last, with release order: a thread that reads Loaded without the mutex then also sees
  // the filled table and the context handle.
  gLoadState.store(Loaded, std::memory_order_release);
  return true;
}

// The interface with the library loaded, or null when it cannot be.
VxcInterface *loadedInterface() {
  if (gLoadState.load(std::memory_order_acquire) == Loaded)
    return gInterface;
  std::lock_guard<std::mutex> lock(gLoadMutex);
  VxcInterface *vxc = gInterface;
  if (!vxc)
    return nullptr;
  // Read again under the mutex, since another thread may have finished the load while this one
  // waited. The mutex already gives the ordering, so a relaxed load is enough.
  switch (gLoadState.load(std::memory_order_relaxed)) {
  case Loaded:
    return vxc;
  case Unavailable:
    return nullptr;
  default:
    return loadLibrary(*vxc) ? vxc : nullptr;
  }
}

// Slot \p slot of the loaded library as a \p Fn, or null.
template <typename Fn> Fn loadedSlot(uint32_t slot, VxcInterface **vxcOut = nullptr) {
  // A non-null result implies a non-null interface, so callers that test the function may use
  // *vxcOut without a second test.
  VxcInterface *vxc = loadedInterface();
  if (vxcOut)
    *vxcOut = vxc;
  return vxc ? reinterpret_cast<Fn>(vxc->table[slot]) : nullptr;
}

int32_t compileInSlot(uint32_t slot, VxcCompileRequest *request, void **output) {
  VxcInterface *vxc = nullptr;
  auto compile = loadedSlot<CompileFn>(slot, &vxc);
  return compile ? compile(request, vxc->libraryHandle, output) : 0;
}

int32_t releaseInSlot(uint32_t slot, void **output) {
  auto release = loadedSlot<ReleaseFn>(slot);
  return release ? release(output) : 0;
}

// Copies bytes because the description is addressed by raw offset, with no type to give alignment.
void storeWord(uint8_t *description, uint32_t offset, uint32_t value) {
  std::memcpy(description + offset, &value, sizeof value);
}

// Offsets of the tessellation words of the output description.
constexpr uint32_t kTessWordA = 772;
constexpr uint32_t kTessWordB = 776;
constexpr uint32_t kTessWordC = 780;
constexpr uint8_t kHullStage = 1;
constexpr uint8_t kDomainStage = 2;

// The hull stage's control-point count and hull values, and the domain
// stage's tessellation codes, go into the output description.
void applyTessellationWords(const ShaderIrModule &module, const VxcCompileRequest &request, void *output) {
  // The output begins with a pointer to the description; the words go there, not into the output
  // itself.
  uint8_t *description = *static_cast<uint8_t **>(output);
  if (!description)
    return;
  if (module.stage == kHullStage) {
    const uint32_t flags = request.module.stageFlags & 0xFF;
    // Bits 3 to 8 of the little-endian 16-bit value in the first two state bytes. For example,
    // bytes 0x18 and 0x01 give 0x118 = 280, and 280 >> 3 = 35 points.
    const uint32_t points = ((uint32_t(request.state[0]) | uint32_t(request.state[1]) << 8) >> 3) & 63;
    // Bit 0 puts the point count in both words. With bit 1 alone, word B gets the count and word A
    // keeps hullSecond; with neither, the two hull values are used.
    if (flags & 1) {
      storeWord(description, kTessWordB, points);
      storeWord(description, kTessWordA, points);
    } else {
      storeWord(description, kTessWordB, (flags & 2) ? points : module.hullFirst);
      storeWord(description, kTessWordA, module.hullSecond);
    }
  } else if (module.stage == kDomainStage) {
    storeWord(description, kTessWordA, module.tessDomain);
    storeWord(description, kTessWordB, module.tessPartitioning);
    storeWord(description, kTessWordC, module.tessOutputTopology);
  }
}

// Offsets 0, 8, 16, 20, 24 and 48 of a description from its module.
bool describeModule(ShaderIrModule &module, VxcModuleDesc &desc) {
  size_t size = 0;
  // Taking the bitcode flattens a live module, so its LLVM module is gone afterwards. The bytes
  // stay with the ShaderIrModule, which must outlive the description's use of them.
  if (!module.takeBitcode(&desc.bitcode, &size))
    return false;
  desc.bitcodeSize = size;
  desc.stageFlags = module.stageFlagWord();
  desc.thirdMaskByte = module.thirdMaskByte;
  desc.optionByte = module.optionByte;
  desc.stageWord = module.stageWord;
  return true;
}

constexpr uint8_t kGeometryStage = 3;
constexpr uint8_t kFragmentStage = 4;

} // namespace

void buildVxcStageLayout(VxcStageLayout (&layout)[kVxcStageCount]) {
  std::memset(layout, 0, sizeof layout);
  for (VxcStageLayout &stage : layout)
    for (const auto &word : kStageLayoutWords)
      stage.words[word.word] = word.value;
}

// The first successful call fixes the records; later calls ignore their arguments and return the
// same interface. \p stageLayout must point to kVxcStageCount entries. \p out receives null when
// memory is short. The library itself is not opened here.
void createVxcInterface(const PLATFORM &platform, const VxcStageLayout *stageLayout,
                        const SQzuAdapterInfo &adapterInfo, VxcInterface **out) {
  if (!gInterface) {
    gInterface = new (std::nothrow) VxcInterface();
    if (gInterface) {
      gInterface->platform = platform;
      std::memcpy(gInterface->stageLayout, stageLayout, sizeof gInterface->stageLayout);
      gInterface->adapterInfo = adapterInfo;
    }
  }
  *out = gInterface;
}

VxcInterface *vxcInterface() { return gInterface; }

void destroyVxcInterface() {
  if (!gInterface)
    return;
  // The context is destroyed before dlclose because the destroy function lives in the library.
  if (gInterface->libraryHandle) {
    if (auto destroy = reinterpret_cast<DestroyFn>(gInterface->table[SlotDestroy]))
      destroy(&gInterface->libraryHandle);
  }
  if (gInterface->dlHandle)
    dlclose(gInterface->dlHandle);
  delete gInterface;
  gInterface = nullptr;
  // Lets an interface created later load the library again, even after a failed load.
  gLoadState.store(NotLoaded, std::memory_order_release);
}

// The slot list is expanded here into functions and again below into tables of their names, so
// both come from the same entries.
#define VXC_COMPILE(name, slot)                                                                                  \
  int32_t name(VxcCompileRequest *request, void **output) { return compileInSlot(slot, request, output); }
#define VXC_RELEASE(name, slot)                                                                                  \
  int32_t name(void **output) { return releaseInSlot(slot, output); }
#include "core/shader_ir/VxcSlots.def"

int32_t vxcGetSystemKernel(uint32_t mode, void *record) {
  VxcInterface *vxc = nullptr;
  auto get = loadedSlot<GetSystemKernelFn>(SlotGetSystemKernel, &vxc);
  return get ? get(vxc->libraryHandle, mode, record) : 0;
}

int32_t vxcFreeSystemKernel(void *record) {
  auto release = loadedSlot<FreeSystemKernelFn>(SlotFreeSystemKernel);
  return release ? release(record) : 0;
}

namespace {

using CompileForwarder = int32_t (*)(VxcCompileRequest *, void **);
using ReleaseForwarder = int32_t (*)(void **);

// The forwarding functions by slot, family 11 first.
constexpr CompileForwarder kCompileForwarders[2 * kVxcStageCount] = {
#define VXC_COMPILE(name, slot) name,
#include "core/shader_ir/VxcSlots.def"
};
// Indexed like the compile table, by family base plus stage, so the list must keep its release
// entries grouped by family and in stage order.
constexpr ReleaseForwarder kReleaseForwarders[2 * kVxcStageCount] = {
#define VXC_RELEASE(name, slot) name,
#include "core/shader_ir/VxcSlots.def"
};

// Index of the family's first forwarding function; -1 for a family without
// compile slots.
int32_t familyBase(int32_t family) {
  if (family == kVxcFamilyK11)
    return 0;
  if (family == kVxcFamilyK12)
    return int32_t(kVxcStageCount);
  return -1;
}

} // namespace

// Returns 0 with \p output null for an unknown family, a stage out of range or a module without
// bitcode. Otherwise the result is the back end's, and the tessellation words are patched whenever
// an output exists, whatever the result.
int32_t compileStageWithBackEnd(int32_t family, ShaderIrModule &module, const uint8_t (&state)[kVxcStateRecordSize],
                                void **output) {
  *output = nullptr;
  const int32_t base = familyBase(family);
  // Both tests guard the table index: a stage past the end of family 11 would otherwise select a
  // family 12 function.
  if (base < 0 || module.stage >= kVxcStageCount)
    return 0;
  VxcCompileRequest request = {};
  if (!describeModule(module, request.module))
    return 0;
  std::memcpy(request.state, state, sizeof request.state);
  const int32_t result = kCompileForwarders[base + module.stage](&request, output);
  if (*output)
    applyTessellationWords(module, request, *output);
  return result;
}

void releaseBackEndOutput(int32_t family, uint8_t stage, void **output) {
  const int32_t base = familyBase(family);
  if (base >= 0 && stage < kVxcStageCount)
    kReleaseForwarders[base + stage](output);
}

// Null entries of \p modules stand for absent stages. \p xfbVaryings is tested for null but not
// read.
int32_t vxcLinkStageInterfaces(ShaderIrModule *const modules[kVxcStageCount], const void *xfbVaryings) {
  VxcModuleDesc descs[kVxcStageCount] = {};
  VxcInterface *interface = nullptr;
  for (uint32_t stage = 0; stage < kVxcStageCount; ++stage) {
    if (!modules[stage])
      continue;
    describeModule(*modules[stage], descs[stage]);
    interface = modules[stage]->compilerInterface();
  }
  if (!interface)
    return 0;

  // Covers vertex to fragment; a compute module is described above but not passed to the link.
  VxcModuleDesc *linked[kFragmentStage + 1] = {};
  for (uint32_t stage = 0; stage <= kFragmentStage; ++stage)
    if (modules[stage])
      linked[stage] = &descs[stage];
  // The last stage before the fragment stage: geometry, else tessellation evaluation, else vertex.
  // Its module can still be null when no vertex stage is given.
  const uint32_t last = modules[kGeometryStage] ? kGeometryStage : modules[kDomainStage] ? kDomainStage : 0;
  ShaderIrModule *lastModule = modules[last];

  VxcLocationEntry locations[kShaderIrLocationCount] = {};
  const bool xfb = xfbVaryings && lastModule;
  if (xfb) {
    descs[last].locations = locations;
    for (const LocationEntry &entry : lastModule->mOutReg) {
      if (!entry.inUse() || uint32_t(entry.location) >= kShaderIrLocationCount)
        continue;
      // The table is indexed by location, not by entry: an output at location 3 sets bit 0 of
      // locations[3].
      locations[entry.location].flags |= 1;
      descs[last].outputLocationCount = uint32_t(entry.location) + 1;
    }
  }

  VxcInterface *vxc = nullptr;
  auto link = loadedSlot<LinkFn>(SlotLink, &vxc);
  const int32_t result = link ? link(linked, vxc->libraryHandle) : 0;

  if (xfb) {
    lastModule->markOutputsLinked();
    for (uint32_t i = 0; i < descs[last].outputLocationCount && i < kShaderIrLocationCount; ++i) {
      const LocationEntry &entry = lastModule->mOutReg[i];
      // Translates back from location to entry: if entry 1 has location 3, position 1 receives
      // locations[3].linkValue.
      if (entry.inUse() && uint32_t(entry.location) < kShaderIrLocationCount)
        lastModule->setOutputLinkPosition(i, locations[entry.location].linkValue);
    }
  }
  // On 0 the modules keep their stage flags, third-mask byte and bitcode.
  if (result == 0)
    return result;
  for (uint32_t stage = 0; stage < kVxcStageCount; ++stage) {
    if (!modules[stage])
      continue;
    VxcModuleDesc &desc = descs[stage];
    modules[stage]->setStageFlagWord(desc.stageFlags);
    modules[stage]->thirdMaskByte = desc.thirdMaskByte;
    // Without a replacement, desc.bitcode still points at the module's own buffer, which must not
    // reach the library's free function.
    if (!desc.bitcodeReplaced)
      continue;
    // The module takes the new bytes before the library frees them; swapping the two steps would
    // read freed memory.
    modules[stage]->replaceBitcode(desc.bitcode, desc.bitcodeSize);
    if (auto freeBitcode = loadedSlot<FreeBitcodeFn>(SlotFreeBitcode))
      freeBitcode(desc.bitcode);
  }
  return result;
}

} // namespace qa
