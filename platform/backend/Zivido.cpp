//===- platform/backend/Zivido.cpp - The back-end compiler stand-in -------===//
//
// The library's side of the interface table: what each slot receives, in
// which order, and what it answers. Records are read and written at the
// byte offsets the driver uses, never through the driver's own types.
//
//===----------------------------------------------------------------------===//

#include "platform/backend/Zivido.h"

#include <llvm/Bitcode/BitcodeReader.h>
#include <llvm/Bitcode/BitcodeWriter.h>
#include <llvm/IR/Constants.h>
#include <llvm/IR/GlobalVariable.h>
#include <llvm/IR/Instructions.h>
#include <llvm/IR/LLVMContext.h>
#include <llvm/IR/Module.h>
#include <llvm/IR/Verifier.h>
#include <llvm/Support/MemoryBuffer.h>
#include <llvm/Support/raw_ostream.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#define ZIVIDO_EXPORT __attribute__((visibility("default")))

namespace {

constexpr uint32_t kSlotCount = 43;
constexpr uint32_t kRecordSizes[ZIVIDO_STAGE_COUNT] = {824, 824, 816, 880, 1160, 832};
constexpr uint32_t kBlockSizes[ZIVIDO_STAGE_COUNT] = {56, 32, 32, 32, 64, 28};
constexpr uint32_t kInitRecordSizes[3] = {32, 648, 68};

// Pointer and length offsets of each stage's blobs; a length offset of 0
// ends the list.
struct BlobField {
  uint32_t pointer;
  uint32_t length;
};
constexpr BlobField kBlobFields[ZIVIDO_STAGE_COUNT][ZIVIDO_BLOB_MAX] = {
    {{688, 696}, {0, 0}, {0, 0}},
    {{712, 720}, {0, 0}, {0, 0}},
    {{688, 696}, {808, 804}, {0, 0}},
    {{840, 848}, {0, 0}, {0, 0}},
    {{688, 712}, {696, 716}, {704, 720}},
    {{688, 696}, {808, 784}, {0, 0}},
};
constexpr uint32_t kEntries16Pointer = 32, kEntries16Count = 40;
// The vertex record's mask of the inputs the compiled code reads: this
// back end keeps every input it is given (a patch may say otherwise).
constexpr uint32_t kVertexKeptInputs = 792;
// The fragment record's count of the plain inputs the compiled code
// reads: every input it is given, as for vertices.
constexpr uint32_t kFragmentKeptInputs = 736;
// The vertex record's mask of the clip distances the clipper tests. A
// request with user clip planes (bits 2-9 of the state's first u16) gets
// those planes' distances; without, the driver fills the word itself.
constexpr uint32_t kVertexClipDistances = 780;
constexpr uint32_t kEntries12Count = 60, kEntries12Pointer = 64;
constexpr uint32_t kFragmentStage = 4, kFragmentDispatchEnables = 724;

// Request and module description offsets.
constexpr uint32_t kDescBitcode = 0, kDescSize = 8, kDescFlags = 16, kDescThird = 20, kDescLocations = 32,
                   kDescReplaced = 44, kRequestState = 56, kStateSize = ZIVIDO_STATE_SIZE;
constexpr uint32_t kLocationEntrySize = 12;

struct StageConfig {
  std::vector<uint8_t> kernels[ZIVIDO_BLOB_MAX];
  bool kernelSet[ZIVIDO_BLOB_MAX] = {};
  std::vector<uint16_t> entries16;
  std::vector<uint8_t> entries12;
  std::vector<uint8_t> block;
  std::vector<std::pair<uint32_t, std::vector<uint8_t>>> patches;
};

struct CompileRequest {
  uint8_t bytes[ZIVIDO_REQUEST_SIZE];
  bool verified;
  /* The bitcode the request pointed to, copied: the pointer dies with the
   * call. */
  std::vector<uint8_t> bitcode;
  /* The stage and the output it was answered with, while that lives. */
  uint32_t stage;
  void *output;
};

/// A kernel handed out: its bytes, and what it was compiled from.
struct KernelRecord {
  std::vector<uint8_t> bytes;
  std::vector<uint8_t> bitcode;
  uint8_t drawState[kStateSize];
  uint32_t stage;
};

struct LibraryContext {
  uint8_t records[3][648];
};

struct State {
  std::mutex mutex;
  std::vector<ZividoCall> calls;
  std::vector<CompileRequest> requests;
  uint32_t opens = 0;
  uint32_t misuses = 0;
  uint32_t faults = 0;
  /// Compile calls since the last reset, and the one that fails.
  uint32_t compileCalls = 0;
  uint32_t failingCompile = UINT32_MAX;
  uint32_t liveOutputs = 0;
  uint32_t liveBitcode = 0;
  uint32_t liveSystemKernels = 0;
  LibraryContext *handle = nullptr;
  bool initRan = false;
  uint8_t initRecords[3][648] = {};
  StageConfig stages[ZIVIDO_STAGE_COUNT];
  ZividoLinkConfig link = {};
  /// The description slot 40 hands out, and the code it points to.
  std::vector<uint8_t> systemKernel;
  std::vector<uint8_t> systemKernelCode;
  int32_t systemKernelResult = 1;
  /// Every kernel handed out, oldest first; records never move.
  std::vector<std::unique_ptr<KernelRecord>> kernels;
};

// The system-kernel description, as the driver reads it.
constexpr uint32_t kSystemKernelCodePointer = 0;
constexpr uint32_t kSystemKernelCodeSize = 8;
constexpr uint32_t kSystemKernelSecondBuffer = 12;
constexpr uint32_t kSystemKernelDebugSurfaceSize = 16;
constexpr uint32_t kSystemKernelDescriptionSize = 20;
constexpr uint32_t kDefaultSystemKernelCodeSize = 64;

/// A description of \p codeBytes of code (0x5A each), the second-buffer
/// request and the debug surface's size.
void describeSystemKernel(State &s, uint32_t codeBytes, uint32_t secondBuffer, uint32_t debugSurfaceBytes) {
  s.systemKernelCode.assign(codeBytes, 0x5A);
  s.systemKernel.assign(kSystemKernelDescriptionSize, 0);
  uint8_t *description = s.systemKernel.data();
  const uint8_t *code = codeBytes ? s.systemKernelCode.data() : nullptr;
  std::memcpy(description + kSystemKernelCodePointer, &code, sizeof code);
  std::memcpy(description + kSystemKernelCodeSize, &codeBytes, 4);
  std::memcpy(description + kSystemKernelSecondBuffer, &secondBuffer, 4);
  std::memcpy(description + kSystemKernelDebugSurfaceSize, &debugSurfaceBytes, 4);
}

State *makeState() {
  State *made = new State;
  describeSystemKernel(*made, kDefaultSystemKernelCodeSize, 0, 0);
  return made;
}

// The recording state outlives every caller: it is made when the library
// is loaded and freed by the library's finaliser, which runs at dlclose
// (when nothing can call in any more) and, at process exit, only after
// every static destructor of the process, so a caller's own exit-time
// teardown still finds it.
State *const gState = makeState();

State &state() { return *gState; }

[[gnu::destructor]] void releaseState() { delete gState; }

/// The record keeps the first calls and compile requests since the last
/// reset, up to these counts, so that a process compiling without end
/// (a soak run) does not grow it without bound.
constexpr size_t kRecordedCalls = 16384;
constexpr size_t kRecordedRequests = 1024;

template <typename... Args> void record(uint32_t slot, Args... args) {
  if (state().calls.size() >= kRecordedCalls)
    return;
  ZividoCall call = {slot, uint32_t(sizeof...(Args)), {}};
  uint64_t words[] = {uint64_t(args)..., 0};
  std::memcpy(call.args, words, sizeof...(Args) * sizeof(uint64_t));
  state().calls.push_back(call);
}

template <typename T> uint64_t word(T *pointer) { return uint64_t(reinterpret_cast<uintptr_t>(pointer)); }

template <typename T> T readAt(const void *base, uint32_t offset) {
  T value;
  std::memcpy(&value, static_cast<const uint8_t *>(base) + offset, sizeof value);
  return value;
}

template <typename T> void writeAt(void *base, uint32_t offset, T value) {
  std::memcpy(static_cast<uint8_t *>(base) + offset, &value, sizeof value);
}

void *copyOf(const void *bytes, size_t size) {
  void *copy = std::malloc(size ? size : 1);
  if (size)
    std::memcpy(copy, bytes, size);
  return copy;
}

void checkHandle(void *handle) {
  if (!handle || handle != state().handle)
    ++state().misuses;
}

// Parses and verifies a module in a context of the library's own.
std::unique_ptr<llvm::Module> verifiedModule(llvm::LLVMContext &context, const void *bitcode, uint64_t size) {
  if (!bitcode || !size)
    return nullptr;
  llvm::MemoryBufferRef buffer(llvm::StringRef(static_cast<const char *>(bitcode), size), "zivido_input");
  llvm::Expected<std::unique_ptr<llvm::Module>> parsed = llvm::parseBitcodeFile(buffer, context);
  if (!parsed) {
    llvm::consumeError(parsed.takeError());
    return nullptr;
  }
  if (llvm::verifyModule(**parsed, nullptr))
    return nullptr;
  return std::move(*parsed);
}

// FNV-1a, continued over several byte ranges.
uint64_t hashBytes(uint64_t hash, const void *bytes, uint64_t size) {
  const auto *p = static_cast<const uint8_t *>(bytes);
  for (uint64_t i = 0; i < size; ++i)
    hash = (hash ^ p[i]) * 0x100000001b3ull;
  return hash;
}

void defaultKernel(const void *bitcode, uint64_t size, const uint8_t *drawState, uint8_t out[64]) {
  uint64_t hash = hashBytes(0xcbf29ce484222325ull, bitcode, size);
  hash = hashBytes(hash, drawState, kStateSize);
  for (uint32_t i = 0; i < 8; ++i) {
    hash = hashBytes(hash, &i, sizeof i);
    std::memcpy(out + 8 * i, &hash, sizeof hash);
  }
}

// The compute record's kernel information this back end chooses, from the
// module's work-group size: SIMD16 (SIMD8 for groups of at most 8
// invocations), the invocation count, the threads of a group in
// descriptor value F and 64 threads at most. A patch may say otherwise.
constexpr uint32_t kComputeStage = 5;
constexpr uint32_t kComputeMaxThreads = 700, kComputeSimdMode = 704, kComputeGroupSize = 708,
                   kComputeDescriptorF = 752 + 5 * 2;
constexpr uint32_t kComputeThreadLimit = 64;

uint32_t propertyGlobal(const llvm::Module &module, const char *name) {
  const llvm::GlobalVariable *global = module.getGlobalVariable(name);
  const auto *value =
      global && global->hasInitializer() ? llvm::dyn_cast<llvm::ConstantInt>(global->getInitializer()) : nullptr;
  return value ? uint32_t(value->getZExtValue()) : 1;
}

void chooseComputeKernel(uint8_t *record, const llvm::Module *module) {
  const uint32_t size = module ? propertyGlobal(*module, "ThreadGroupSize_X") *
                                     propertyGlobal(*module, "ThreadGroupSize_Y") *
                                     propertyGlobal(*module, "ThreadGroupSize_Z")
                               : 1;
  const uint32_t simd = size <= 8 ? 0 : 1;
  const uint32_t width = 8u << simd;
  writeAt(record, kComputeMaxThreads, kComputeThreadLimit);
  writeAt(record, kComputeSimdMode, simd);
  writeAt(record, kComputeGroupSize, size);
  writeAt(record, kComputeDescriptorF, uint16_t((size + width - 1) / width));
}

// The geometry record's words the stage command takes from the module's
// layout: the output topology (the module's figure is the GPU's topology
// code), the invocation count and the vertices of an input primitive.
constexpr uint32_t kGeometryStage = 3;
constexpr uint32_t kGeometryVerticesPerInput = 764, kGeometryOutputTopology = 800, kGeometryOutputVertexSize = 804,
                   kGeometryInvocations = 828;
/// Vertices of an input primitive, by the module's input-type code
/// (points, lines, triangles, lines and triangles with adjacency).
constexpr uint32_t kGeometryInputVertices[5] = {1, 2, 3, 4, 6};

void describeGeometryKernel(uint8_t *record, const llvm::Module *module) {
  if (!module)
    return;
  const uint32_t input = propertyGlobal(*module, "GsInputPrimitiveType");
  writeAt(record, kGeometryVerticesPerInput, input < 5 ? kGeometryInputVertices[input] : 1u);
  writeAt(record, kGeometryOutputTopology, propertyGlobal(*module, "GsOutputPrimitiveTopology"));
  writeAt(record, kGeometryOutputVertexSize, 1u);
  writeAt(record, kGeometryInvocations, std::max(propertyGlobal(*module, "GsInstanceCount"), 1u));
}

// The fragment record's thread limit this back end chooses, as for
// compute: 64 threads at most. A patch may say otherwise.
constexpr uint32_t kFragmentMaxThreads = 788;
constexpr uint32_t kFragmentThreadLimit = 64;

// Keeps the kernel \p bytes answered for \p request, with the request's
// bitcode and draw state, for the simulated GPU to find. A kernel already
// kept as it is is not kept twice: a program that compiles the same
// variant in each new context runs in constant memory.
void keepKernel(uint32_t stage, const uint8_t *request, const std::vector<uint8_t> &bytes) {
  auto kept = std::make_unique<KernelRecord>();
  kept->bytes = bytes;
  const auto *bitcode = readAt<const uint8_t *>(request, kDescBitcode);
  kept->bitcode.assign(bitcode, bitcode + readAt<uint64_t>(request, kDescSize));
  std::memcpy(kept->drawState, request + kRequestState, kStateSize);
  kept->stage = stage;
  for (const std::unique_ptr<KernelRecord> &k : state().kernels)
    if (k->stage == stage && k->bytes == kept->bytes && k->bitcode == kept->bitcode &&
        std::memcmp(k->drawState, kept->drawState, kStateSize) == 0)
      return;
  state().kernels.push_back(std::move(kept));
}

// Where the holder keeps the stage's uniform register count (registers of
// eight push-constant dwords the kernel reads), by stage; 0 for compute,
// whose constants the driver sizes itself.
constexpr uint32_t kUniformRegisterCountAt[ZIVIDO_STAGE_COUNT] = {60, 36, 36, 36, 68, 0};
constexpr uint32_t kDwordsPerUniformRegister = 8;

// The uniform registers \p module reads: enough for the highest constant
// "RuntimeValue" dword it reads (all of them when one is computed).
uint32_t uniformRegisters(const llvm::Module &module) {
  const llvm::Function *read = module.getFunction("orvx.OrvISA.RuntimeValue");
  if (!read)
    return 0;
  uint32_t dwords = 0;
  for (const llvm::User *user : read->users()) {
    const auto *call = llvm::dyn_cast<llvm::CallInst>(user);
    const auto *index = call ? llvm::dyn_cast<llvm::ConstantInt>(call->getArgOperand(0)) : nullptr;
    if (!index)
      return call ? 32 : dwords;
    dwords = std::max(dwords, uint32_t(index->getZExtValue()) + 1);
  }
  return (dwords + kDwordsPerUniformRegister - 1) / kDwordsPerUniformRegister;
}

// The vertex block's count of driver push-constant entries: the equations
// of the user clip planes the request enables (bits 2-9 of the state's
// first u16), two planes an entry, which the code reads ahead of the
// uniform registers.
constexpr uint32_t kVertexDriverEntryCountAt = 56;

uint32_t clipPlaneEntries(const uint8_t *request) {
  const uint32_t planes = uint32_t(readAt<uint16_t>(request, kRequestState) >> 2 & 0xFFu);
  return (uint32_t(__builtin_popcount(planes)) + 1) / 2;
}

// The fragment block's count of driver push-constant entries: the fog
// entry (fog colour and factors) when the request's draw state turns fog
// on (byte 5 bit 1), which the code reads ahead of the uniform registers.
constexpr uint32_t kFragmentDriverEntryCountAt = 64;
constexpr uint32_t kStateFogByte = 5;
constexpr uint8_t kStateFogOn = 1u << 1;

uint32_t fogEntries(const uint8_t *request) {
  return (request[kRequestState + kStateFogByte] & kStateFogOn) ? 1u : 0u;
}

// The fragment holder's barycentric flags (a u32 each, from byte 8):
// perspective pixel centre, centroid and sample, then the same three
// without perspective. The back end interpolates what the module's input
// reads ask for: "DCL.inputVec" mode 2, 3 and 6 are perspective at the
// centre, centroid and sample, 4, 5 and 7 the same without perspective, 1
// flat (no barycentrics); a mode the module computes (the fixed-function
// colours) reads perspective at the centre.
constexpr uint32_t kFragmentBarycentricsAt = 8;

int32_t barycentricOfMode(uint64_t mode) {
  switch (mode) {
  case 2: return 0;
  case 3: return 1;
  case 6: return 2;
  case 4: return 3;
  case 5: return 4;
  case 7: return 5;
  default: return -1;
  }
}

void writeBarycentrics(uint8_t *holder, const llvm::Module &module) {
  for (const llvm::Function &function : module.functions()) {
    if (!function.getName().startswith("orvx.OrvISA.DCL.inputVec"))
      continue;
    for (const llvm::User *user : function.users()) {
      const auto *call = llvm::dyn_cast<llvm::CallInst>(user);
      if (!call || call->arg_size() < 2)
        continue;
      const auto *mode = llvm::dyn_cast<llvm::ConstantInt>(call->getArgOperand(1));
      const int32_t flag = mode ? barycentricOfMode(mode->getZExtValue()) : 0;
      if (flag >= 0)
        writeAt(holder, kFragmentBarycentricsAt + 4 * uint32_t(flag), 1u);
    }
  }
}

// The fragment holder's kills-pixels flag (a u32 after the barycentrics,
// the position, early-depth, vector-mask and per-sample words): set when
// the module can discard a pixel.
constexpr uint32_t kFragmentKillsPixelsAt = 48;

void writeKillsPixels(uint8_t *holder, const llvm::Module &module) {
  const llvm::Function *discard = module.getFunction("orvx.OrvISA.discard");
  if (discard && !discard->use_empty())
    writeAt(holder, kFragmentKillsPixelsAt, 1u);
}

// A module that reads the index of the sample it shades (system value 9)
// runs once per sample: the holder's per-sample-dispatch word (the u32
// before the kills-pixels flag) and the record's per-sample word, which
// the pixel-shader extra command takes as its per-sample bit.
constexpr uint32_t kFragmentPerSampleDispatchAt = 44;
constexpr uint32_t kFragmentRecordPerSample = 868;
constexpr uint64_t kSystemValueSampleIndex = 9;

bool readsSampleIndex(const llvm::Module &module) {
  const llvm::Function *read = module.getFunction("orvx.OrvISA.DCL.SystemValue.f32");
  if (!read)
    return false;
  for (const llvm::User *user : read->users()) {
    const auto *call = llvm::dyn_cast<llvm::CallInst>(user);
    const auto *which = call && call->arg_size() >= 1 ? llvm::dyn_cast<llvm::ConstantInt>(call->getArgOperand(0)) : nullptr;
    if (which && which->getZExtValue() == kSystemValueSampleIndex)
      return true;
  }
  return false;
}

// A stage output: the holder (record pointer and block) and its record.
void *makeOutput(uint32_t stage, const uint8_t *request, const llvm::Module *module) {
  const StageConfig &config = state().stages[stage];
  auto *holder = static_cast<uint8_t *>(std::calloc(1, 8 + kBlockSizes[stage]));
  if (!config.block.empty())
    std::memcpy(holder + 8, config.block.data(), std::min<size_t>(config.block.size(), kBlockSizes[stage]));
  else if (module && kUniformRegisterCountAt[stage]) {
    writeAt(holder, kUniformRegisterCountAt[stage], uniformRegisters(*module));
    if (stage == 0)
      writeAt(holder, kVertexDriverEntryCountAt, clipPlaneEntries(request));
    if (stage == kFragmentStage) {
      writeAt(holder, kFragmentDriverEntryCountAt, fogEntries(request));
      writeBarycentrics(holder, *module);
      writeKillsPixels(holder, *module);
      if (readsSampleIndex(*module))
        writeAt(holder, kFragmentPerSampleDispatchAt, 1u);
    }
  }
  ++state().liveOutputs;
  if (state().faults & ZIVIDO_NO_DESCRIPTION)
    return holder;
  auto *record = static_cast<uint8_t *>(std::calloc(1, kRecordSizes[stage]));
  writeAt(holder, 0, record);
  if (stage == 0) {
    writeAt(record, kVertexKeptInputs, ~uint32_t(0));
    writeAt(record, kVertexClipDistances, uint32_t(readAt<uint16_t>(request, kRequestState) >> 2 & 0xFFu));
  }
  if (stage == kComputeStage)
    chooseComputeKernel(record, module);
  if (stage == kGeometryStage)
    describeGeometryKernel(record, module);
  if (stage == kFragmentStage) {
    writeAt(record, kFragmentMaxThreads, kFragmentThreadLimit);
    writeAt(record, kFragmentKeptInputs, ~uint32_t(0));
    if (module && readsSampleIndex(*module))
      writeAt(record, kFragmentRecordPerSample, 1u);
  }
  for (uint32_t blob = 0; blob < ZIVIDO_BLOB_MAX && kBlobFields[stage][blob].length; ++blob) {
    std::vector<uint8_t> bytes = config.kernels[blob];
    if (blob == 0 && !config.kernelSet[0]) {
      bytes.resize(64);
      defaultKernel(readAt<const void *>(request, kDescBitcode), readAt<uint64_t>(request, kDescSize),
                    request + kRequestState, bytes.data());
    }
    if (bytes.empty())
      continue;
    if (blob == 0 && module)
      keepKernel(stage, request, bytes);
    writeAt(record, kBlobFields[stage][blob].pointer, copyOf(bytes.data(), bytes.size()));
    writeAt(record, kBlobFields[stage][blob].length, uint32_t(bytes.size()));
    if (stage == kFragmentStage) // each fragment kernel enables its dispatch width (8, 16, 32 pixels)
      writeAt(record, kFragmentDispatchEnables + 4 * blob, 1u);
  }
  if (!config.entries16.empty()) {
    writeAt(record, kEntries16Pointer, copyOf(config.entries16.data(), config.entries16.size() * 2));
    writeAt(record, kEntries16Count, uint32_t(config.entries16.size()));
  }
  if (!config.entries12.empty()) {
    writeAt(record, kEntries12Pointer, copyOf(config.entries12.data(), config.entries12.size()));
    writeAt(record, kEntries12Count, uint32_t(config.entries12.size() / 12));
  }
  for (const auto &[offset, bytes] : config.patches)
    if (offset + bytes.size() <= kRecordSizes[stage])
      std::memcpy(record + offset, bytes.data(), bytes.size());
  return holder;
}

void freeOutput(uint32_t stage, void *holder) {
  auto *record = readAt<uint8_t *>(holder, 0);
  if (record) {
    for (uint32_t blob = 0; blob < ZIVIDO_BLOB_MAX && kBlobFields[stage][blob].length; ++blob)
      std::free(readAt<void *>(record, kBlobFields[stage][blob].pointer));
    std::free(readAt<void *>(record, kEntries16Pointer));
    std::free(readAt<void *>(record, kEntries12Pointer));
    std::free(record);
  }
  std::free(holder);
  --state().liveOutputs;
  for (CompileRequest &request : state().requests)
    if (request.output == holder)
      request.output = nullptr;
}

//===-- The slots --------------------------------------------------------===//

int32_t initSlot(void *platform, void *stageLayout, void *adapterInfo, void **handle) {
  std::lock_guard<std::mutex> lock(state().mutex);
  record(0, word(platform), word(stageLayout), word(adapterInfo), word(handle));
  const void *sources[3] = {platform, stageLayout, adapterInfo};
  for (uint32_t i = 0; i < 3; ++i)
    std::memcpy(state().initRecords[i], sources[i], kInitRecordSizes[i]);
  state().initRan = true;
  if (state().faults & ZIVIDO_NO_HANDLE)
    return 0;
  if (state().handle)
    ++state().misuses;
  state().handle = new LibraryContext();
  *handle = state().handle;
  return 1;
}

int32_t destroySlot(void **handle) {
  std::lock_guard<std::mutex> lock(state().mutex);
  record(1, word(handle));
  checkHandle(*handle);
  if (*handle == state().handle) {
    delete state().handle;
    state().handle = nullptr;
  }
  *handle = nullptr;
  return 1;
}

int32_t freeBitcodeSlot(void *bitcode) {
  std::lock_guard<std::mutex> lock(state().mutex);
  record(2, word(bitcode));
  std::free(bitcode);
  --state().liveBitcode;
  return 1;
}

// Writes \p module anew into a buffer the caller frees with slot 2.
void replaceBitcode(uint8_t *desc, const llvm::Module &module) {
  llvm::SmallVector<char, 0> bytes;
  llvm::raw_svector_ostream stream(bytes);
  llvm::WriteBitcodeToFile(module, stream);
  writeAt(desc, kDescBitcode, copyOf(bytes.data(), bytes.size()));
  writeAt(desc, kDescSize, uint64_t(bytes.size()));
  desc[kDescReplaced] = 1;
  ++state().liveBitcode;
}

int32_t linkSlot(uint8_t **modules, void *handle) {
  std::lock_guard<std::mutex> lock(state().mutex);
  record(3, word(modules), word(handle));
  checkHandle(handle);
  llvm::LLVMContext context;
  std::unique_ptr<llvm::Module> parsed[5];
  for (uint32_t stage = 0; stage < 5; ++stage) {
    if (!modules[stage])
      continue;
    parsed[stage] = verifiedModule(context, readAt<const void *>(modules[stage], kDescBitcode),
                                   readAt<uint64_t>(modules[stage], kDescSize));
    if (!parsed[stage])
      return 0;
  }
  if (state().faults & ZIVIDO_FAIL_LINK)
    return 0;
  const ZividoLinkConfig &link = state().link;
  for (uint32_t stage = 0; stage < 5; ++stage) {
    uint8_t *desc = modules[stage];
    if (!desc)
      continue;
    if (link.rewriteFlags[stage]) {
      writeAt(desc, kDescFlags, link.stageFlags[stage]);
      desc[kDescThird] = link.thirdMaskByte[stage];
    }
    if (link.replaceBitcode[stage])
      replaceBitcode(desc, *parsed[stage]);
    auto *locations = readAt<uint8_t *>(desc, kDescLocations);
    for (uint32_t l = 0; locations && l < ZIVIDO_LOCATION_COUNT; ++l)
      if (locations[l * kLocationEntrySize] & 1)
        locations[l * kLocationEntrySize + 4] = link.locationValues[l];
  }
  return 1;
}

int32_t compile(uint32_t slot, uint32_t stage, uint8_t *request, void *handle, void **output) {
  std::lock_guard<std::mutex> lock(state().mutex);
  record(slot, word(request), word(handle), word(output));
  checkHandle(handle);
  llvm::LLVMContext context;
  CompileRequest copy = {};
  std::memcpy(copy.bytes, request, ZIVIDO_REQUEST_SIZE);
  const auto *bitcode = readAt<const uint8_t *>(request, kDescBitcode);
  if (bitcode)
    copy.bitcode.assign(bitcode, bitcode + readAt<uint64_t>(request, kDescSize));
  const std::unique_ptr<llvm::Module> module =
      verifiedModule(context, readAt<const void *>(request, kDescBitcode), readAt<uint64_t>(request, kDescSize));
  copy.verified = module != nullptr;
  const bool recorded = state().requests.size() < kRecordedRequests;
  if (recorded)
    state().requests.push_back(copy);
  const uint32_t call = state().compileCalls++;
  if (!copy.verified)
    return 0;
  if ((state().faults & ZIVIDO_FAIL_COMPILE) || call == state().failingCompile)
    return 0;
  *output = makeOutput(stage, request, module.get());
  if (recorded) {
    state().requests.back().stage = stage;
    state().requests.back().output = *output;
  }
  return 1;
}

int32_t release(uint32_t slot, uint32_t stage, void **output) {
  std::lock_guard<std::mutex> lock(state().mutex);
  record(slot, word(output));
  if (!*output) {
    ++state().misuses;
    return 0;
  }
  freeOutput(stage, *output);
  *output = nullptr;
  return 1;
}

template <uint32_t Slot> int32_t compileSlot(uint8_t *request, void *handle, void **output) {
  return compile(Slot, (Slot - 4) % ZIVIDO_STAGE_COUNT, request, handle, output);
}

template <uint32_t Slot> int32_t releaseSlot(void **output) {
  return release(Slot, (Slot - 22) % ZIVIDO_STAGE_COUNT, output);
}

int32_t getSystemKernelSlot(void *handle, uint32_t mode, void *kernelRecord) {
  std::lock_guard<std::mutex> lock(state().mutex);
  record(40, word(handle), mode, word(kernelRecord));
  checkHandle(handle);
  if (state().faults & ZIVIDO_NO_SYSTEM_KERNEL)
    return 0;
  writeAt(kernelRecord, 0, copyOf(state().systemKernel.data(), state().systemKernel.size()));
  ++state().liveSystemKernels;
  return state().systemKernelResult;
}

int32_t freeSystemKernelSlot(void *kernelRecord) {
  std::lock_guard<std::mutex> lock(state().mutex);
  record(41, word(kernelRecord));
  void *description = readAt<void *>(kernelRecord, 0);
  if (!description) {
    ++state().misuses;
    return 0;
  }
  std::free(description);
  writeAt<void *>(kernelRecord, 0, nullptr);
  --state().liveSystemKernels;
  return 1;
}

// A slot the driver never calls: a call is a misuse.
template <uint32_t Slot> int32_t unusedSlot() {
  std::lock_guard<std::mutex> lock(state().mutex);
  record(Slot);
  ++state().misuses;
  return 0;
}

template <uint32_t... Slots> void fillUnused(void **table, std::integer_sequence<uint32_t, Slots...>) {
  ((table[Slots] = reinterpret_cast<void *>(&unusedSlot<Slots>)), ...);
}

template <uint32_t Base, uint32_t... Stages>
void fillCompile(void **table, std::integer_sequence<uint32_t, Stages...>) {
  ((table[Base + Stages] = reinterpret_cast<void *>(&compileSlot<Base + Stages>)), ...);
}

template <uint32_t Base, uint32_t... Stages>
void fillRelease(void **table, std::integer_sequence<uint32_t, Stages...>) {
  ((table[Base + Stages] = reinterpret_cast<void *>(&releaseSlot<Base + Stages>)), ...);
}

} // namespace

extern "C" {

ZIVIDO_EXPORT void OpenOGLCompiler(void **table) {
  {
    std::lock_guard<std::mutex> lock(state().mutex);
    ++state().opens;
  }
  fillUnused(table, std::make_integer_sequence<uint32_t, kSlotCount>());
  using Stages = std::make_integer_sequence<uint32_t, ZIVIDO_STAGE_COUNT>;
  fillCompile<4>(table, Stages());
  fillCompile<10>(table, Stages());
  fillRelease<22>(table, Stages());
  fillRelease<28>(table, Stages());
  table[0] = reinterpret_cast<void *>(&initSlot);
  table[1] = reinterpret_cast<void *>(&destroySlot);
  table[2] = reinterpret_cast<void *>(&freeBitcodeSlot);
  table[3] = reinterpret_cast<void *>(&linkSlot);
  table[40] = reinterpret_cast<void *>(&getSystemKernelSlot);
  table[41] = reinterpret_cast<void *>(&freeSystemKernelSlot);
}

ZIVIDO_EXPORT void zividoReset(void) {
  std::lock_guard<std::mutex> lock(state().mutex);
  State &s = state();
  s.calls.clear();
  s.requests.clear();
  s.opens = 0;
  s.misuses = 0;
  s.faults = 0;
  s.compileCalls = 0;
  s.failingCompile = UINT32_MAX;
  for (StageConfig &stage : s.stages)
    stage = StageConfig();
  s.link = ZividoLinkConfig();
  describeSystemKernel(s, kDefaultSystemKernelCodeSize, 0, 0);
  s.systemKernelResult = 1;
}

ZIVIDO_EXPORT uint32_t zividoCallCount(void) {
  std::lock_guard<std::mutex> lock(state().mutex);
  return uint32_t(state().calls.size());
}

ZIVIDO_EXPORT int zividoGetCall(uint32_t index, ZividoCall *call) {
  std::lock_guard<std::mutex> lock(state().mutex);
  if (index >= state().calls.size())
    return 0;
  *call = state().calls[index];
  return 1;
}

ZIVIDO_EXPORT int zividoGetCompileRequest(uint32_t index, uint8_t request[ZIVIDO_REQUEST_SIZE]) {
  std::lock_guard<std::mutex> lock(state().mutex);
  if (index >= state().requests.size())
    return -1;
  std::memcpy(request, state().requests[index].bytes, ZIVIDO_REQUEST_SIZE);
  return state().requests[index].verified ? 1 : 0;
}

ZIVIDO_EXPORT uint64_t zividoGetCompileBitcode(uint32_t index, void *bytes, uint64_t capacity) {
  std::lock_guard<std::mutex> lock(state().mutex);
  if (index >= state().requests.size())
    return 0;
  const std::vector<uint8_t> &bitcode = state().requests[index].bitcode;
  if (bytes && capacity && !bitcode.empty())
    std::memcpy(bytes, bitcode.data(), std::min<size_t>(bitcode.size(), capacity));
  return bitcode.size();
}

ZIVIDO_EXPORT int zividoGetCompileOutput(uint32_t index, uint32_t offset, uint32_t *kernelSize, uint32_t *word) {
  std::lock_guard<std::mutex> lock(state().mutex);
  if (index >= state().requests.size() || !state().requests[index].output)
    return 0;
  const CompileRequest &request = state().requests[index];
  const auto *record = readAt<const uint8_t *>(request.output, 0);
  if (!record || offset + sizeof(uint32_t) > kRecordSizes[request.stage])
    return 0;
  *kernelSize = readAt<uint32_t>(record, kBlobFields[request.stage][0].length);
  *word = readAt<uint32_t>(record, offset);
  return 1;
}

#define ZIVIDO_COUNTER(name, field)                                                                             \
  ZIVIDO_EXPORT uint32_t name(void) {                                                                          \
    std::lock_guard<std::mutex> lock(state().mutex);                                                           \
    return state().field;                                                                                      \
  }
ZIVIDO_COUNTER(zividoOpenCount, opens)
ZIVIDO_COUNTER(zividoMisuseCount, misuses)
ZIVIDO_COUNTER(zividoLiveOutputs, liveOutputs)
ZIVIDO_COUNTER(zividoLiveBitcodeBuffers, liveBitcode)
ZIVIDO_COUNTER(zividoLiveSystemKernels, liveSystemKernels)
#undef ZIVIDO_COUNTER

ZIVIDO_EXPORT uint32_t zividoLiveHandles(void) {
  std::lock_guard<std::mutex> lock(state().mutex);
  return state().handle ? 1 : 0;
}

ZIVIDO_EXPORT int zividoInitRecords(uint8_t platform[32], uint8_t stageLayout[648], uint8_t adapterInfo[68]) {
  std::lock_guard<std::mutex> lock(state().mutex);
  if (!state().initRan)
    return 0;
  uint8_t *targets[3] = {platform, stageLayout, adapterInfo};
  for (uint32_t i = 0; i < 3; ++i)
    std::memcpy(targets[i], state().initRecords[i], kInitRecordSizes[i]);
  return 1;
}

ZIVIDO_EXPORT void zividoSetFaults(uint32_t faults) {
  std::lock_guard<std::mutex> lock(state().mutex);
  state().faults = faults;
}

ZIVIDO_EXPORT void zividoFailCompile(uint32_t index) {
  std::lock_guard<std::mutex> lock(state().mutex);
  state().failingCompile = index;
}

ZIVIDO_EXPORT void zividoSetStageConfig(uint32_t stage, const ZividoStageConfig *config) {
  if (stage >= ZIVIDO_STAGE_COUNT)
    return;
  StageConfig copy;
  for (uint32_t blob = 0; blob < ZIVIDO_BLOB_MAX; ++blob) {
    const auto *bytes = static_cast<const uint8_t *>(config->kernels[blob]);
    copy.kernelSet[blob] = bytes != nullptr;
    if (bytes)
      copy.kernels[blob].assign(bytes, bytes + config->kernelSizes[blob]);
  }
  if (config->entries16)
    copy.entries16.assign(config->entries16, config->entries16 + config->entries16Count);
  if (config->entries12)
    copy.entries12.assign(config->entries12, config->entries12 + 12 * config->entries12Count);
  if (config->block)
    copy.block.assign(config->block, config->block + config->blockSize);
  for (uint32_t i = 0; i < config->patchCount; ++i) {
    const auto *bytes = static_cast<const uint8_t *>(config->patches[i].bytes);
    copy.patches.emplace_back(config->patches[i].offset,
                              std::vector<uint8_t>(bytes, bytes + config->patches[i].size));
  }
  std::lock_guard<std::mutex> lock(state().mutex);
  state().stages[stage] = std::move(copy);
}

ZIVIDO_EXPORT void zividoSetLinkConfig(const ZividoLinkConfig *config) {
  std::lock_guard<std::mutex> lock(state().mutex);
  state().link = *config;
}

ZIVIDO_EXPORT void zividoSetSystemKernel(const void *bytes, uint32_t size, int32_t result) {
  std::lock_guard<std::mutex> lock(state().mutex);
  const auto *p = static_cast<const uint8_t *>(bytes);
  state().systemKernel.assign(p, p + size);
  state().systemKernelResult = result;
}

ZIVIDO_EXPORT void zividoSetSystemKernelInfo(uint32_t codeBytes, uint32_t secondBuffer, uint32_t debugSurfaceBytes) {
  std::lock_guard<std::mutex> lock(state().mutex);
  describeSystemKernel(state(), codeBytes, secondBuffer, debugSurfaceBytes);
  state().systemKernelResult = 1;
}

ZIVIDO_EXPORT int zividoFindKernel(const void *bytes, uint64_t available, ZividoKernel *kernel) {
  std::lock_guard<std::mutex> lock(state().mutex);
  const auto &kernels = state().kernels;
  for (auto it = kernels.rbegin(); it != kernels.rend(); ++it) {
    const KernelRecord &k = **it;
    if (k.bytes.size() > available || std::memcmp(k.bytes.data(), bytes, k.bytes.size()) != 0)
      continue;
    *kernel = ZividoKernel{k.stage, uint32_t(k.bytes.size()), k.bitcode.data(), uint64_t(k.bitcode.size()),
                           k.drawState};
    return 1;
  }
  return 0;
}

ZIVIDO_EXPORT uint32_t zividoRecordSize(uint32_t stage) { return stage < ZIVIDO_STAGE_COUNT ? kRecordSizes[stage] : 0; }

ZIVIDO_EXPORT uint32_t zividoBlockSize(uint32_t stage) { return stage < ZIVIDO_STAGE_COUNT ? kBlockSizes[stage] : 0; }

ZIVIDO_EXPORT void zividoDefaultKernel(const void *bitcode, uint64_t size, const uint8_t *drawState,
                                       uint8_t out[64]) {
  defaultKernel(bitcode, size, drawState, out);
}

} // extern "C"
