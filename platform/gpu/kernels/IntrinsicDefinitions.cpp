//===- platform/gpu/kernels/IntrinsicDefinitions.cpp - What intrinsics do -===//
//
// The reference definitions of KernelIntrinsics.def. Each reads its
// arguments as words in the intrinsic's operand order (the code
// generator's, see the file comment of KernelRuntime.h) and the running
// lane and run through current().
//
//===----------------------------------------------------------------------===//

#include "platform/gpu/kernels/IntrinsicDefinitions.h"

#include "platform/gpu/kernels/Invocation.h"
#include "platform/gpu/kernels/LaneScheduler.h"
#include "platform/gpu/kernels/Sampling.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace qa::gpu {

namespace {

float asFloat(uint64_t word) {
  const uint32_t bits = uint32_t(word);
  float v;
  std::memcpy(&v, &bits, 4);
  return v;
}
double asDouble(uint64_t word) {
  double v;
  std::memcpy(&v, &word, 8);
  return v;
}
uint64_t wordOf(float v) {
  uint32_t bits;
  std::memcpy(&bits, &v, 4);
  return bits;
}
uint64_t wordOf(double v) {
  uint64_t bits;
  std::memcpy(&bits, &v, 8);
  return bits;
}

RunState &run() { return *current().run; }
LaneState &lane() { return *current().lane; }

/// Applies \p f to each floating-point element pair or element.
template <typename F> void eachFloat(IntrinsicCall &c, uint32_t operands, F f) {
  const uint32_t n = c.resultCount;
  for (uint32_t i = 0; i < n; ++i) {
    if (c.wide) {
      double a[3];
      for (uint32_t k = 0; k < operands; ++k)
        a[k] = asDouble(c.args[k * n + i]);
      c.results[i] = wordOf(double(f(a[0], operands > 1 ? a[1] : 0.0)));
    } else {
      double a[3];
      for (uint32_t k = 0; k < operands; ++k)
        a[k] = double(asFloat(c.args[k * n + i]));
      c.results[i] = wordOf(float(f(a[0], operands > 1 ? a[1] : 0.0)));
    }
  }
}

//===-- Stage inputs, outputs, system values -------------------------------===//

void shaderInputVector(IntrinsicCall &c) {
  const uint32_t slot = uint32_t(c.args[0]);
  const LaneState &l = lane();
  for (uint32_t i = 0; i < c.resultCount; ++i)
    c.results[i] = slot < l.inputCount && i < 4 ? l.inputs[slot][i] : 0;
}

void systemValue(IntrinsicCall &c) {
  const uint32_t index = uint32_t(c.args[0]);
  c.results[0] = index < kSystemValueCount ? lane().system[index] : 0;
}

void inputComponent(IntrinsicCall &c) {
  const uint32_t component = uint32_t(c.args[0]);
  const LaneState &l = lane();
  c.results[0] = component / 4 < l.inputCount ? l.inputs[component / 4][component % 4] : 0;
}

/// A 4-bit signed offset code in sixteenths of a pixel.
float sixteenths(uint64_t code) { return float(int32_t((code & 15u) ^ 8u) - 8) / 16.0f; }

/// Barycentrics of vertices 1 and 2 at the lane's pixel centre moved by
/// (dx, dy).
void barycentricsAt(IntrinsicCall &c, const char *name, float dx, float dy, uint64_t perspective) {
  const InputInterpolator *at = run().interpolator;
  if (!at) {
    fail(std::string(name) + " outside a triangle");
    return;
  }
  float w[2];
  at->weightsAt(lane().index, dx, dy, (perspective & 1u) != 0, w);
  for (uint32_t i = 0; i < c.resultCount && i < 2; ++i)
    c.results[i] = wordOf(w[i]);
}

void snappedBarycentrics(IntrinsicCall &c) {
  barycentricsAt(c, "PullSnappedBarys", sixteenths(c.args[0]), sixteenths(c.args[1]), c.args[2]);
}

void sampleBarycentrics(IntrinsicCall &c) {
  const InputInterpolator *at = run().interpolator;
  float dx = 0.0f, dy = 0.0f;
  if (at)
    at->sampleOffset(uint32_t(c.args[0]), dx, dy);
  barycentricsAt(c, "PullSampleIndexBarys", dx, dy, c.args[1]);
}

/// An input component from the weights of vertices 1 and 2.
void interpolateAt(IntrinsicCall &c) {
  const InputInterpolator *at = run().interpolator;
  if (!at) {
    fail("Interpolate outside a triangle");
    return;
  }
  const uint32_t component = uint32_t(c.args[0]);
  const double w1 = asFloat(c.args[1]), w2 = asFloat(c.args[2]);
  const double value = (1.0 - w1 - w2) * at->vertexValue(component, 0) + w1 * at->vertexValue(component, 1) +
                       w2 * at->vertexValue(component, 2);
  c.results[0] = wordOf(float(value));
}

/// The user clip planes a vertex kernel's draw state enables (bits 2-9 of
/// its u16 at 0); none for the other stages.
uint32_t userClipPlanes() {
  const Kernel &k = *run().kernel;
  uint16_t first = 0;
  if (k.stage == KernelStage::Vertex && k.drawState.size() >= sizeof first)
    std::memcpy(&first, k.drawState.data(), sizeof first);
  return uint32_t(first >> 2) & 0xFFu;
}

/// A pixel kernel's fixed-function fog, as its draw state asks for it:
/// byte 5 bit 1 turns it on; the u16 at 0 holds the fog mode (bits 0-1:
/// 1 exponential, 2 squared exponential, 3 linear), the coordinate's
/// source (bits 2-3; 2, an input) and that input's location (bits 4-9).
struct FogRequest {
  bool on = false;
  uint32_t mode = 0, source = 0, location = 0;
};

FogRequest fogRequest() {
  const Kernel &k = *run().kernel;
  FogRequest fog;
  if (k.stage != KernelStage::Pixel || k.drawState.size() < 6 || !(k.drawState[5] & 2u))
    return fog;
  uint16_t fields = 0;
  std::memcpy(&fields, k.drawState.data(), sizeof fields);
  fog.on = true;
  fog.mode = fields & 3u;
  fog.source = fields >> 2 & 3u;
  fog.location = fields >> 4 & 0x3Fu;
  return fog;
}

/// The words of the pixel stage's fog entry, the first of its driver
/// entries: the fog colour (0-3), end x scale and scale (4-5), density /
/// ln 2 and density / sqrt(ln 2) (6-7).
constexpr uint32_t kFogEntryWords = 8;

/// Push-constant dwords ahead of the uniform registers: the vertex stage's
/// clip-plane equations, four dwords a plane in entries of two planes; the
/// pixel stage's fog entry while its fog is on.
uint32_t driverEntryWords() {
  return (uint32_t(__builtin_popcount(userClipPlanes())) + 1) / 2 * 8 + (fogRequest().on ? kFogEntryWords : 0);
}

void pushConstant(IntrinsicCall &c) {
  const uint32_t index = uint32_t(c.args[0]) + driverEntryWords();
  const RunState &r = run();
  c.results[0] = index < r.pushConstantWords ? r.pushConstants[index] : 0;
}

/// A vertex output of \p usage at \p slot, as the vertex and geometry
/// stages write them.
void writeVertexOutput(VertexResult &v, uint32_t usage, uint32_t slot, const uint32_t (&words)[4]) {
  if (usage == kOutputUsagePosition) {
    std::memcpy(v.position, words, 16);
  } else if (usage == kOutputUsagePointSize) {
    std::memcpy(&v.pointSize, words, 4);
    v.pointSizeWritten = true;
  } else if (slot < kMaxOutputSlots) {
    std::memcpy(v.slots[slot], words, 16);
    v.usage[slot] = usage;
    v.written |= 1u << slot;
  }
}

/// The most vertices one geometry invocation may emit (the GPU's limit on
/// a declared maximum).
constexpr uint32_t kMaxEmittedVertices = 1024;

/// Emitted vertex \p number of the running geometry invocation, made when
/// first written; null (with the run failed) past the limit.
VertexResult *emittedVertex(uint64_t number) {
  GeometryEmission *e = lane().emission;
  if (!e) {
    fail("geometry output outside the geometry stage");
    return nullptr;
  }
  if (number >= kMaxEmittedVertices) {
    fail("geometry vertex " + std::to_string(number) + " beyond the emit limit");
    return nullptr;
  }
  if (e->vertices.size() <= number) {
    e->vertices.resize(number + 1);
    e->streams.resize(number + 1, 0);
  }
  return &e->vertices[number];
}

/// The geometry stage's system values: 0-3 the input vertex's position,
/// 5 the primitive id, 6 the invocation id, 7 the vertex's point size.
void geometrySystemValue(IntrinsicCall &c) {
  const uint32_t vertex = uint32_t(c.args[0]), which = uint32_t(c.args[1]);
  const LaneState &l = lane();
  const VertexResult *v = vertex < l.primitiveVertices ? &l.primitive[vertex] : nullptr;
  switch (which) {
  case 0:
  case 1:
  case 2:
  case 3:
    c.results[0] = v ? wordOf(v->position[which]) : 0;
    return;
  case 5:
    c.results[0] = l.primitiveId;
    return;
  case 6:
    c.results[0] = l.invocationId;
    return;
  case 7:
    c.results[0] = v ? wordOf(v->pointSize) : 0;
    return;
  default:
    c.results[0] = 0;
    return;
  }
}

void geometryOutput(IntrinsicCall &c) {
  uint32_t words[4];
  for (uint32_t i = 0; i < 4; ++i)
    words[i] = uint32_t(c.args[i]);
  if (VertexResult *v = emittedVertex(c.args[6]))
    writeVertexOutput(*v, uint32_t(c.args[4]), uint32_t(c.args[5]), words);
}

void geometryStream(IntrinsicCall &c) {
  if (emittedVertex(c.args[1]))
    lane().emission->streams[c.args[1]] = uint32_t(c.args[0]);
}

void endGeometryStrip(IntrinsicCall &c) {
  if (GeometryEmission *e = lane().emission)
    e->cuts.push_back(uint32_t(c.args[0]));
  else
    fail("EndPrimitive outside the geometry stage");
}

/// Slot \p slot of \p v into the call's results (zeros outside).
void readSlot(IntrinsicCall &c, const VertexResult *v, uint64_t slot) {
  for (uint32_t i = 0; i < c.resultCount; ++i)
    c.results[i] = v && slot < kMaxOutputSlots && i < 4 ? v->slots[slot][i] : 0;
}

/// The components of \p mask of the call's first four words into \p v's
/// slot \p slot.
void writeMasked(const IntrinsicCall &c, VertexResult &v, uint64_t slot, uint64_t mask) {
  if (slot >= kMaxOutputSlots)
    return;
  for (uint32_t i = 0; i < 4; ++i)
    if (mask >> i & 1u)
      v.slots[slot][i] = uint32_t(c.args[i]);
  v.written |= 1u << slot;
}

void geometryInputVector(IntrinsicCall &c) {
  const LaneState &l = lane();
  readSlot(c, c.args[0] < l.primitiveVertices ? &l.primitive[c.args[0]] : nullptr, c.args[1]);
}

void hullInputVector(IntrinsicCall &c) {
  const LaneState &l = lane();
  readSlot(c, c.args[0] < l.primitiveVertices ? &l.primitive[c.args[0]] : nullptr, c.args[1]);
}

void hullControlPointId(IntrinsicCall &c) { c.results[0] = lane().index; }

PatchData *hullPatch() {
  PatchData *p = lane().patchOut;
  if (!p)
    fail("hull-stage access outside the hull stage");
  return p;
}

void hullOutputControlPoint(IntrinsicCall &c) {
  const PatchData *p = hullPatch();
  readSlot(c, p && c.args[0] < p->points.size() ? &p->points[c.args[0]] : nullptr, c.args[1]);
}

void hullPatchConstant(IntrinsicCall &c) {
  const PatchData *p = hullPatch();
  readSlot(c, p ? &p->constants : nullptr, c.args[0]);
}

void hullPointOutput(IntrinsicCall &c) {
  PatchData *p = hullPatch();
  if (p && c.args[5] < p->points.size())
    writeMasked(c, p->points[c.args[5]], c.args[4], c.args[6]);
}

void hullPatchOutput(IntrinsicCall &c) {
  if (PatchData *p = hullPatch())
    writeMasked(c, p->constants, c.args[4], c.args[5]);
}

void outerTessellationLevel(IntrinsicCall &c) {
  PatchData *p = hullPatch();
  if (p && c.args[0] < 4)
    p->outer[c.args[0]] = asFloat(c.args[1]);
}

void innerTessellationLevel(IntrinsicCall &c) {
  PatchData *p = hullPatch();
  if (p && c.args[0] < 2)
    p->inner[c.args[0]] = asFloat(c.args[1]);
}

const PatchData *domainPatch() {
  const PatchData *p = lane().patchIn;
  if (!p)
    fail("domain-stage access outside the domain stage");
  return p;
}

void domainControlPoint(IntrinsicCall &c) {
  const PatchData *p = domainPatch();
  readSlot(c, p && c.args[0] < p->points.size() ? &p->points[c.args[0]] : nullptr, c.args[1]);
}

void domainPatchConstant(IntrinsicCall &c) {
  const PatchData *p = domainPatch();
  readSlot(c, p ? &p->constants : nullptr, c.args[0]);
}

/// The four output words of an output call: doubles narrowed to floats.
void outputWords(const IntrinsicCall &c, uint32_t (&words)[4]) {
  for (uint32_t i = 0; i < 4; ++i)
    words[i] = c.wide ? wordOf(float(asDouble(c.args[i]))) : uint32_t(c.args[i]);
}

/// The pixel's colour for render target \p slot, with its own half bits
/// when the call passed halves.
void writeColourSlot(LaneState &l, const IntrinsicCall &c, uint32_t slot, const uint32_t (&words)[4]) {
  if (slot >= kMaxRenderTargets)
    return;
  std::memcpy(l.colour[slot], words, 16);
  l.colourWritten |= 1u << slot;
  l.colourNarrow &= ~(1u << slot);
  if (c.narrow) {
    for (uint32_t i = 0; i < 4; ++i)
      l.colourHalf[slot][i] = uint16_t(c.args[i] >> 32);
    l.colourNarrow |= 1u << slot;
  }
}

void stageOutput(IntrinsicCall &c) {
  const uint32_t usage = uint32_t(c.args[4]), slot = uint32_t(c.args[5]);
  uint32_t words[4];
  outputWords(c, words);
  LaneState &l = lane();
  if (VertexResult *v = l.vertex) {
    writeVertexOutput(*v, usage, slot, words);
    return;
  }
  if (usage == kOutputUsageDepth) {
    std::memcpy(&l.depth, words, 4);
    l.depthWritten = true;
  } else {
    writeColourSlot(l, c, slot, words);
  }
}

/// Render target \p index (binding-table entry 48 + index) at the lane's
/// pixel, sample \p sample.
void readRenderTarget(IntrinsicCall &c, uint32_t index, uint32_t sample) {
  constexpr uint32_t kRenderTargetEntryBase = 48;
  uint32_t texel[4] = {0, 0, 0, 0};
  KernelImage *target = run().access->image(kRenderTargetEntryBase + index);
  const uint32_t x = uint32_t(asFloat(lane().system[kSystemPixelX]));
  const uint32_t y = uint32_t(asFloat(lane().system[kSystemPixelY]));
  if (!target)
    fail("no render target at binding-table entry " + std::to_string(kRenderTargetEntryBase + index));
  else if (!target->read(0, x, y, 0, sample, texel))
    fail("render target texel unreachable");
  for (uint32_t i = 0; i < c.resultCount && i < 4; ++i)
    c.results[i] = texel[i];
}
void renderTargetRead(IntrinsicCall &c) { readRenderTarget(c, uint32_t(c.args[0]), 0); }
void renderTargetSampleRead(IntrinsicCall &c) { readRenderTarget(c, uint32_t(c.args[0]), uint32_t(c.args[1])); }

void discardLane(IntrinsicCall &c) {
  if (c.args[0] & 1)
    lane().discarded = true;
}

//===-- Resources ----------------------------------------------------------===//

// Resource kinds of "GetBufferPtr": 15 is the stage's push constants read
// as memory (the default constant buffer at computed offsets).
constexpr uint32_t kKindConstantBuffer = 0, kKindStorage = 1, kKindTexture = 2, kKindShared = 3, kKindImage = 5,
                   kKindSampler = 7, kKindPushConstants = 15;
constexpr uint32_t kTextureEntryBase = 16, kStorageEntryBase = 56;
constexpr uint32_t kComputedIndexSpace = 0x100000;

/// The binding index a resource pointer names: the constant in its
/// address space, or the value GetBufferPtr answered for a computed one.
uint32_t indexOf(uint64_t pointer, uint32_t space) {
  return space & kComputedIndexSpace ? uint32_t(pointer) : space & 0xFFFF;
}

/// Zero bytes for a null surface (or a kind not implemented), made when
/// first needed.
uint8_t *nullBytes(RunState &r) {
  if (r.nullBuffer.empty())
    r.nullBuffer.assign(kNullBufferBytes, 0);
  return r.nullBuffer.data();
}

/// The push constants as memory, for reads at computed offsets: a copy
/// from the first uniform register on, padded with zeros to
/// kNullBufferBytes, made when first needed.
uint8_t *pushConstantBytes(RunState &r) {
  if (r.pushBuffer.empty()) {
    r.pushBuffer.assign(kNullBufferBytes, 0);
    const uint32_t skipped = std::min(driverEntryWords(), r.pushConstantWords);
    std::memcpy(r.pushBuffer.data(), r.pushConstants + skipped,
                std::min<size_t>(size_t(r.pushConstantWords - skipped) * 4, r.pushBuffer.size()));
  }
  return r.pushBuffer.data();
}

uint8_t *bufferBytes(uint32_t index, uint32_t kind) {
  RunState &r = run();
  switch (kind) {
  case kKindShared:
    return r.shared.data();
  case kKindPushConstants:
    return pushConstantBytes(r);
  case kKindConstantBuffer:
  case kKindStorage: {
    const uint32_t entry = kind == kKindConstantBuffer ? index : kStorageEntryBase + index;
    const BufferRange range = r.access->buffer(entry);
    return range.bytes ? range.bytes : nullBytes(r);
  }
  default:
    fail("unimplemented buffer kind " + std::to_string(kind));
    return nullBytes(r);
  }
}

bool answersIndex(uint32_t kind) { return kind == kKindTexture || kind == kKindImage || kind == kKindSampler; }

/// Buffers answer host memory; textures, samplers and images their
/// binding index, which the intrinsics that take them read back.
void bufferPointer(IntrinsicCall &c) {
  const uint32_t index = uint32_t(c.args[0]), kind = uint32_t(c.args[1]);
  if (answersIndex(kind)) {
    c.results[0] = index;
    return;
  }
  c.results[0] = uint64_t(reinterpret_cast<uintptr_t>(bufferBytes(index, kind)));
}

uint32_t *rawAddress(const IntrinsicCall &c) {
  return reinterpret_cast<uint32_t *>(uintptr_t(c.args[0] + uint32_t(c.args[1])));
}

/// The atomic operations by their code; the old value, or the new one for
/// the pre-decrement.
uint32_t atomicUpdate(uint32_t *word, uint32_t data, uint32_t code) {
  const uint32_t old = *word;
  uint32_t now = old;
  switch (code) {
  case 0:
    now = old + data;
    break;
  case 6:
    now = data;
    break;
  case 8:
    now = old & data;
    break;
  case 9:
    now = old | data;
    break;
  case 10:
    now = old ^ data;
    break;
  case 11:
    now = uint32_t(std::min(int32_t(old), int32_t(data)));
    break;
  case 12:
    now = uint32_t(std::max(int32_t(old), int32_t(data)));
    break;
  case 13:
    now = std::max(old, data);
    break;
  case 14:
    now = std::min(old, data);
    break;
  case 15:
    *word = old - 1;
    return old - 1;
  default:
    fail("unimplemented atomic operation " + std::to_string(code));
    return old;
  }
  *word = now;
  return old;
}

/// Helper lanes compute derivatives only: their atomics and image writes
/// leave memory as it is (GL).
bool helperLane() { return lane().helper; }

void atomicRaw(IntrinsicCall &c) {
  uint32_t *word = rawAddress(c);
  c.results[0] = helperLane() ? *word : atomicUpdate(word, uint32_t(c.args[2]), uint32_t(c.args[3]));
}

void compareExchangeRaw(IntrinsicCall &c) {
  uint32_t *word = rawAddress(c);
  const uint32_t old = *word;
  if (old == uint32_t(c.args[2]) && !helperLane())
    *word = uint32_t(c.args[3]);
  c.results[0] = old;
}

KernelImage *imageOf(const IntrinsicCall &c, uint32_t pointerArgument, uint32_t spaceIndex, uint32_t base) {
  const uint32_t index = indexOf(c.args[pointerArgument], c.spaces[spaceIndex]);
  KernelImage *image = run().access->image(base + index);
  if (!image)
    fail("no surface at binding-table entry " + std::to_string(base + index));
  return image;
}

/// The resource kind a pointer's address space names (kind + 1 in bits
/// 19:16).
uint32_t kindOf(uint32_t space) { return ((space >> 16) & 15u) - 1u; }

/// The surface a fetch, size or sample-count query names through the
/// pointer at operand \p pointerArgument: an image pointer (a read-only
/// image loaded through the texture path, imageSize, imageSamples)
/// indexes the storage entries, any other the texture entries.
KernelImage *fetchedSurfaceOf(const IntrinsicCall &c, uint32_t pointerArgument) {
  const uint32_t kind = kindOf(c.spaces[0]);
  const bool image = kind == kKindStorage || kind == kKindImage;
  return imageOf(c, pointerArgument, 0, image ? kStorageEntryBase : kTextureEntryBase);
}

/// The texture of an index form (its operand \p argument is the index from
/// the first texture entry on).
KernelImage *textureByIndex(const IntrinsicCall &c, uint32_t argument) {
  const uint32_t entry = kTextureEntryBase + uint32_t(c.args[argument]);
  KernelImage *image = run().access->image(entry);
  if (!image)
    fail("no surface at binding-table entry " + std::to_string(entry));
  return image;
}

void imageRead(IntrinsicCall &c) {
  uint32_t texel[4] = {0, 0, 0, 0};
  if (KernelImage *image = imageOf(c, 0, 0, kStorageEntryBase))
    image->typedRead(uint32_t(c.args[1]), uint32_t(c.args[2]), uint32_t(c.args[3]), texel);
  for (uint32_t i = 0; i < c.resultCount && i < 4; ++i)
    c.results[i] = texel[i];
}

void imageWrite(IntrinsicCall &c) {
  const uint32_t texel[4] = {uint32_t(c.args[5]), uint32_t(c.args[6]), uint32_t(c.args[7]), uint32_t(c.args[8])};
  if (helperLane())
    return;
  if (KernelImage *image = imageOf(c, 0, 0, kStorageEntryBase))
    image->write(0, uint32_t(c.args[1]), uint32_t(c.args[2]), uint32_t(c.args[3]), texel);
}

/// Image atomics read, update and write the texel's first word.
void typedUpdate(IntrinsicCall &c, uint32_t (*update)(uint32_t old, const IntrinsicCall &c)) {
  KernelImage *image = imageOf(c, 0, 0, kStorageEntryBase);
  uint32_t texel[4] = {0, 0, 0, 0};
  const uint32_t x = uint32_t(c.args[1]), y = uint32_t(c.args[2]), z = uint32_t(c.args[3]);
  if (!image || !image->read(0, x, y, z, 0, texel)) {
    c.results[0] = 0;
    return;
  }
  const uint32_t old = texel[0];
  texel[0] = update(old, c);
  if (!helperLane())
    image->write(0, x, y, z, texel);
  c.results[0] = old;
}

void atomicTyped(IntrinsicCall &c) {
  typedUpdate(c, [](uint32_t old, const IntrinsicCall &call) {
    uint32_t word = old;
    atomicUpdate(&word, uint32_t(call.args[4]), uint32_t(call.args[5]));
    return word;
  });
}

void compareExchangeTyped(IntrinsicCall &c) {
  typedUpdate(c, [](uint32_t old, const IntrinsicCall &call) {
    return old == uint32_t(call.args[4]) ? uint32_t(call.args[5]) : old;
  });
}

// Every lane of a dispatch runs on one thread, one after another, so each
// write is already visible to the lanes that run after it: a fence orders
// nothing more.
void memoryOrder(IntrinsicCall &) {}

void groupBarrier(IntrinsicCall &) {
  const Current resumed = current();
  LaneScheduler::meet();
  current() = resumed;
}

//===-- Derivatives --------------------------------------------------------===//

/// The four lanes' values of \p count (at most 4) values of the lane's
/// quad, out[k][lane] for value k (lane 0 top left, 1 top right, 2 bottom
/// left, 3 bottom right), exchanged at one meeting; all the lane's own
/// outside quads.
void quadValues(const float *values, uint32_t count, float out[][4]) {
  RunState &r = run();
  if (!r.quads || r.quadsRunInTurn) {
    if (r.quadsRunInTurn)
      fail("a quad's lanes met though its kernel was found not to meet");
    for (uint32_t k = 0; k < count; ++k)
      std::fill(out[k], out[k] + 4, values[k]);
    return;
  }
  constexpr uint32_t kStride = 4;
  const uint32_t parity = uint32_t(LaneScheduler::generation() & 1);
  std::vector<float> &shared = r.exchange.values[parity];
  shared.resize(r.lanes.size() * kStride);
  const uint32_t self = lane().index;
  std::copy(values, values + count, shared.begin() + self * kStride);
  const Current resumed = current();
  LaneScheduler::meet();
  current() = resumed;
  const uint32_t first = self & ~3u;
  for (uint32_t k = 0; k < count; ++k)
    for (uint32_t i = 0; i < 4; ++i)
      out[k][i] = shared[(first + i) * kStride + k];
}

/// The difference across the quad of the lane values \p quad: along the
/// lane's own row (or down its own column) when fine, along the top row
/// (down the left column) for every lane when coarse, as GL lets a coarse
/// derivative be one value for the quad.
float differenceOf(const float quad[4], bool horizontal, bool fine) {
  const uint32_t l = fine ? lane().index & 3 : 0;
  if (horizontal) {
    const uint32_t row = l & 2;
    return quad[row + 1] - quad[row];
  }
  const uint32_t column = l & 1;
  return quad[column + 2] - quad[column];
}

void gradient(IntrinsicCall &c, bool horizontal, bool fine) {
  for (uint32_t i = 0; i < c.resultCount; ++i) {
    const float value = asFloat(c.args[i]);
    float quad[1][4];
    quadValues(&value, 1, quad);
    c.results[i] = wordOf(differenceOf(quad[0], horizontal, fine));
  }
}

/// The fine derivatives of \p coord (three coordinates) for an implicit
/// level of detail, from one meeting of the quad.
void coordinateDerivatives(const float coord[3], float dx[3], float dy[3]) {
  float quad[3][4];
  quadValues(coord, 3, quad);
  for (uint32_t i = 0; i < 3; ++i) {
    dx[i] = differenceOf(quad[i], true, true);
    dy[i] = differenceOf(quad[i], false, true);
  }
}
void gradientX(IntrinsicCall &c) { gradient(c, true, false); }
void gradientY(IntrinsicCall &c) { gradient(c, false, false); }
void gradientXFine(IntrinsicCall &c) { gradient(c, true, true); }
void gradientYFine(IntrinsicCall &c) { gradient(c, false, true); }

//===-- Arithmetic ---------------------------------------------------------===//

void roundToNearestEven(IntrinsicCall &c) { c.results[0] = wordOf(std::nearbyint(asFloat(c.args[0]))); }
void saturate(IntrinsicCall &c) {
  eachFloat(c, 1, [](double x, double) { return x < 0.0 ? 0.0 : x > 1.0 ? 1.0 : x; });
}
void maximum(IntrinsicCall &c) {
  eachFloat(c, 2, [](double a, double b) { return a > b ? a : b; });
}
void minimum(IntrinsicCall &c) {
  eachFloat(c, 2, [](double a, double b) { return a < b ? a : b; });
}
void reciprocalSquareRoot(IntrinsicCall &c) {
  eachFloat(c, 1, [](double x, double) { return 1.0 / std::sqrt(x); });
}
void squareRoot(IntrinsicCall &c) {
  eachFloat(c, 1, [](double x, double) { return std::sqrt(x); });
}

int32_t firstHigh(uint32_t x) { return x == 0 ? -1 : __builtin_clz(x); }
void firstBitHigh(IntrinsicCall &c) { c.results[0] = uint32_t(firstHigh(uint32_t(c.args[0]))); }
void firstBitSignedHigh(IntrinsicCall &c) {
  const int32_t x = int32_t(uint32_t(c.args[0]));
  c.results[0] = uint32_t(firstHigh(uint32_t(x < 0 ? ~x : x)));
}
void firstBitLow(IntrinsicCall &c) {
  const uint32_t x = uint32_t(c.args[0]);
  c.results[0] = x == 0 ? 0xFFFFFFFFu : uint32_t(__builtin_ctz(x));
}

/// Width, offset, value: the field's bits at the bottom (a width of 0
/// gives 0).
void bitfieldExtract(IntrinsicCall &c, bool sign) {
  const uint32_t bits = std::min(uint32_t(c.args[0]), 32u), offset = uint32_t(c.args[1]), x = uint32_t(c.args[2]);
  const uint32_t top = 32 - bits;
  if (bits == 0 || offset > top) {
    c.results[0] = 0;
    return;
  }
  const uint32_t up = uint32_t(uint64_t(x) << (top - offset));
  c.results[0] = sign ? uint32_t(int32_t(up) >> top) : uint32_t(uint64_t(up) >> top);
}
void signedBitfieldExtract(IntrinsicCall &c) { bitfieldExtract(c, true); }
void unsignedBitfieldExtract(IntrinsicCall &c) { bitfieldExtract(c, false); }

void bitfieldInsert(IntrinsicCall &c) {
  const uint32_t bits = uint32_t(c.args[0]), offset = uint32_t(c.args[1]);
  const uint32_t insert = uint32_t(c.args[2]), base = uint32_t(c.args[3]);
  const uint32_t ones = bits >= 32 ? 0xFFFFFFFFu : (1u << bits) - 1;
  const uint32_t mask = ones << (offset & 31);
  c.results[0] = (base & ~mask) | ((insert << (offset & 31)) & mask);
}

void bitfieldReverse(IntrinsicCall &c) {
  uint32_t x = uint32_t(c.args[0]), r = 0;
  for (uint32_t i = 0; i < 32; ++i)
    r |= ((x >> i) & 1) << (31 - i);
  c.results[0] = r;
}

void signedMultiplyHigh(IntrinsicCall &c) {
  const int64_t p = int64_t(int32_t(uint32_t(c.args[0]))) * int64_t(int32_t(uint32_t(c.args[1])));
  c.results[0] = uint32_t(uint64_t(p) >> 32);
}
void unsignedMultiplyHigh(IntrinsicCall &c) {
  const uint64_t p = uint64_t(uint32_t(c.args[0])) * uint64_t(uint32_t(c.args[1]));
  c.results[0] = uint32_t(p >> 32);
}
void addWithCarry(IntrinsicCall &c) {
  const uint32_t a = uint32_t(c.args[0]), b = uint32_t(c.args[1]);
  c.results[0] = uint32_t(a + b);
  c.results[1] = uint32_t(a + b) < a ? 1 : 0;
}
void subtractWithBorrow(IntrinsicCall &c) {
  const uint32_t a = uint32_t(c.args[0]), b = uint32_t(c.args[1]);
  c.results[0] = uint32_t(a - b);
  c.results[1] = a < b ? 1 : 0;
}

//===-- Textures -----------------------------------------------------------===//

/// Where a sampling intrinsic's operands are: the first of u, v, r (each
/// followed by two gradients when gradients), ai, the texture (the sampler
/// follows), the first offset; -1 for none.
struct SampleOperands {
  int32_t reference, lod, coord, layer, texture, offset, channel;
  bool gradients;
  LodSource source;
  /// The texture and sampler are indices, not pointers.
  bool byIndex = false;
};

float operandFloat(const IntrinsicCall &c, int32_t index) { return index < 0 ? 0.0f : asFloat(c.args[index]); }

/// The coordinates come in the shader's own order, so the array layer is
/// the coordinate after the last one the surface addresses: v of a 1D
/// array, r of a 2D array, ai (read already) of a cube array. A surface
/// of one layer reads layer 0 whatever that coordinate holds.
void takeLayerFromCoordinates(ImageKind kind, SampleInput &in) {
  if (kind != ImageKind::Image1D && kind != ImageKind::Image2D)
    return;
  const uint32_t at = kind == ImageKind::Image1D ? 1 : 2;
  in.layer = in.coord[at];
  in.coord[at] = in.gradX[at] = in.gradY[at] = 0.0f;
}

/// The quad meets for an implicit lookup's derivatives only where they
/// can change it; a lookup that fails meets too, as its lanes' others may
/// not fail.
bool implicitLookupMeets(bool found, const ImageShape &shape, const SamplerDescription &sampler) {
  return !found || levelOfDetailMatters(shape, sampler);
}

/// A channel word of a sampled texel. A channel of an integer surface also
/// carries its low 16 bits as a half's own bits: a reduced-precision
/// integer result is those 16 bits, where a float one is the float's.
uint64_t sampledTexelWord(uint32_t channel, const KernelImage *image) {
  if (!image || !image->shape().integer)
    return channel;
  return channel | uint64_t(channel & 0xFFFFu) << 32 | kOwnHalfBitsMark;
}

void runSample(IntrinsicCall &c, const SampleOperands &o) {
  SampleInput in;
  in.lod = o.source;
  in.lodValue = operandFloat(c, o.lod);
  for (uint32_t i = 0; i < 3; ++i) {
    const int32_t at = o.coord + int32_t(i) * (o.gradients ? 3 : 1);
    in.coord[i] = operandFloat(c, at);
    if (o.gradients) {
      in.gradX[i] = operandFloat(c, at + 1);
      in.gradY[i] = operandFloat(c, at + 2);
    }
  }
  in.layer = operandFloat(c, o.layer);
  for (uint32_t i = 0; i < 3; ++i)
    in.offset[i] = int32_t(uint32_t(c.args[o.offset + int32_t(i)]));
  in.compare = o.reference >= 0;
  in.reference = operandFloat(c, o.reference);
  in.gatherChannel = o.channel >= 0 ? int32_t(uint32_t(c.args[o.channel])) : -1;
  const uint32_t index = o.byIndex ? uint32_t(c.args[o.texture]) : indexOf(c.args[o.texture], c.spaces[0]);
  const uint32_t samplerIndex =
      o.byIndex ? uint32_t(c.args[o.texture + 1]) : indexOf(c.args[o.texture + 1], c.spaces[1]);
  uint32_t out[4] = {0, 0, 0, 0};
  SamplerDescription sampler;
  KernelImage *image = run().access->image(kTextureEntryBase + index);
  const bool found = image && run().access->sampler(samplerIndex, sampler);
  const ImageShape shape = image ? image->shape() : ImageShape();
  const bool implicit = o.source == LodSource::Implicit || o.source == LodSource::Bias;
  if (implicit && implicitLookupMeets(found, shape, sampler))
    coordinateDerivatives(in.coord, in.gradX, in.gradY);
  if (!image)
    fail("no surface at binding-table entry " + std::to_string(kTextureEntryBase + index));
  else if (!found)
    fail("no sampler state " + std::to_string(samplerIndex));
  else {
    takeLayerFromCoordinates(shape.kind, in);
    if (!sampleImage(*image, shape, sampler, in, out))
      fail("texel unreachable at binding-table entry " + std::to_string(kTextureEntryBase + index));
  }
  for (uint32_t i = 0; i < c.resultCount && i < 4; ++i)
    c.results[i] = sampledTexelWord(out[i], image);
}

// Operand positions by intrinsic (reference, lod, coordinates, layer,
// texture, offsets, channel); the implicit ones are named, as the quad
// meetings read their texture and sampler positions too.
constexpr SampleOperands kSampleImplicit = {-1, -1, 0, 3, 5, 7, -1, false, LodSource::Implicit};
constexpr SampleOperands kSampleImplicitByIndex = {-1, -1, 0, 3, 5, 7, -1, false, LodSource::Implicit, true};
constexpr SampleOperands kSampleBias = {-1, 0, 1, 4, 6, 8, -1, false, LodSource::Bias};
constexpr SampleOperands kSampleCompare = {0, -1, 1, 4, 6, 8, -1, false, LodSource::Implicit};
constexpr SampleOperands kSampleBiasCompare = {0, 1, 2, 5, 6, 8, -1, false, LodSource::Bias};
void sampleImplicit(IntrinsicCall &c) { runSample(c, kSampleImplicit); }
void sampleImplicitByIndex(IntrinsicCall &c) { runSample(c, kSampleImplicitByIndex); }
void sampleBias(IntrinsicCall &c) { runSample(c, kSampleBias); }
void sampleLevel(IntrinsicCall &c) { runSample(c, {-1, 0, 1, 4, 5, 7, -1, false, LodSource::Explicit}); }
void sampleGradients(IntrinsicCall &c) { runSample(c, {-1, -1, 0, 9, 11, 13, -1, true, LodSource::Gradients}); }
void sampleCompare(IntrinsicCall &c) { runSample(c, kSampleCompare); }
void sampleLevelCompare(IntrinsicCall &c) { runSample(c, {0, 1, 2, 5, 6, 8, -1, false, LodSource::Explicit}); }
void sampleBiasCompare(IntrinsicCall &c) { runSample(c, kSampleBiasCompare); }
void sampleGradientsCompare(IntrinsicCall &c) {
  runSample(c, {0, -1, 1, 10, 11, 13, -1, true, LodSource::Gradients});
}
void gatherChannel(IntrinsicCall &c) { runSample(c, {-1, -1, 0, 3, 4, 6, 9, false, LodSource::Explicit}); }
void gatherCompare(IntrinsicCall &c) { runSample(c, {0, -1, 1, 4, 5, 7, 10, false, LodSource::Explicit}); }

void queryLod(IntrinsicCall &c) {
  SampleInput in;
  for (uint32_t i = 0; i < 3; ++i)
    in.coord[i] = asFloat(c.args[i]);
  coordinateDerivatives(in.coord, in.gradX, in.gradY);
  KernelImage *image = imageOf(c, 4, 0, kTextureEntryBase);
  SamplerDescription sampler;
  if (!image || !run().access->sampler(indexOf(c.args[5], c.spaces[1]), sampler))
    return;
  const ImageShape shape = image->shape();
  const LevelOfDetail lod = levelOfDetail(shape, sampler, in);
  const float last = float(shape.levels ? shape.levels - 1 : 0);
  const float accessed = sampler.mipFilter == MipFilter::None ? 0.0f : std::min(std::max(lod.clamped, 0.0f), last);
  const uint64_t words[4] = {wordOf(accessed), wordOf(lod.unclamped), 0, 0};
  for (uint32_t i = 0; i < c.resultCount && i < 4; ++i)
    c.results[i] = words[i];
}

/// Texel (u, v) of layer r at level lod, the first four operands.
void fetchTexel(IntrinsicCall &c, KernelImage *image) {
  uint32_t texel[4] = {0, 0, 0, 0};
  if (image)
    image->read(uint32_t(c.args[2]), uint32_t(c.args[0]), uint32_t(c.args[1]), uint32_t(c.args[3]), 0, texel);
  for (uint32_t i = 0; i < c.resultCount && i < 4; ++i)
    c.results[i] = sampledTexelWord(texel[i], image);
}
void texelFetch(IntrinsicCall &c) { fetchTexel(c, fetchedSurfaceOf(c, 4)); }
void texelFetchByIndex(IntrinsicCall &c) { fetchTexel(c, textureByIndex(c, 4)); }

/// The multisample control word of a texel: the GPU keeps no compressed
/// samples, so every sample is stored on its own (all zero).
void multisampleControl(IntrinsicCall &c) {
  for (uint32_t i = 0; i < c.resultCount; ++i)
    c.results[i] = 0;
}

/// Sample (the first operand) of texel (u, v) of layer r; the control
/// words that follow it say nothing the surface's layout does not.
void fetchSample(IntrinsicCall &c, KernelImage *image) {
  uint32_t texel[4] = {0, 0, 0, 0};
  if (image)
    image->read(0, uint32_t(c.args[3]), uint32_t(c.args[4]), uint32_t(c.args[5]), uint32_t(c.args[0]), texel);
  for (uint32_t i = 0; i < c.resultCount && i < 4; ++i)
    c.results[i] = sampledTexelWord(texel[i], image);
}
void multisampleFetch(IntrinsicCall &c) { fetchSample(c, fetchedSurfaceOf(c, 7)); }
void multisampleFetchByIndex(IntrinsicCall &c) { fetchSample(c, textureByIndex(c, 7)); }

void textureSize(IntrinsicCall &c) {
  KernelImage *image = fetchedSurfaceOf(c, 0);
  if (!image)
    return;
  const ImageShape s = image->shape();
  const uint32_t level = uint32_t(c.args[1]);
  auto at = [&](uint32_t size) { return std::max(1u, size >> std::min(level, 31u)); };
  const uint32_t third = s.kind == ImageKind::Image3D ? at(s.depth) : s.kind == ImageKind::Cube ? s.layers / 6 : s.layers;
  const uint64_t words[4] = {at(s.width), at(s.height), third * std::max(1u, s.samples), s.levels};
  for (uint32_t i = 0; i < c.resultCount && i < 4; ++i)
    c.results[i] = words[i];
}

/// The buffer whose sample information is the pixel's: the render
/// targets' sample count.
constexpr uint32_t kSampleInfoBuffer = 42;

/// The sample count and, in element 3, log2 of it plus one (the shift the
/// code generator takes one from to divide a multisampled array's
/// samples-times-layers count).
void sampleInfo(IntrinsicCall &c) {
  uint32_t samples = 1;
  if (kindOf(c.spaces[0]) == kKindStorage && indexOf(c.args[0], c.spaces[0]) == kSampleInfoBuffer)
    samples = std::max(1u, run().samples);
  else if (KernelImage *image = fetchedSurfaceOf(c, 0))
    samples = std::max(1u, image->shape().samples);
  const uint64_t words[4] = {samples, 0, 0, uint64_t(32 - __builtin_clz(samples))};
  for (uint32_t i = 0; i < c.resultCount && i < 4; ++i)
    c.results[i] = words[i];
}

//===-- Draw-state placeholders --------------------------------------------===//

/// The fragment draw state's "y inverted" bit (byte 5 bit 0).
bool yInverted() {
  const std::vector<uint8_t> &state = run().kernel->drawState;
  return state.size() > 5 && (state[5] & 1);
}

void invertY(IntrinsicCall &c) {
  const float v = asFloat(c.args[0]);
  c.results[0] = wordOf(yInverted() ? -v : v);
}

void fragmentCoordinateY(IntrinsicCall &c) {
  const float row = asFloat(lane().system[kSystemPixelY]);
  const float height = float(run().targetHeight);
  c.results[0] = wordOf(yInverted() ? height - 1.0f - row : row);
}

/// gl_ClipVertex in the vertex stage: its distance from each user clip
/// plane the vertex draw state enables. The driver sends the enabled
/// planes' equations first in the stage's push constants, in plane order,
/// four floats each.
void clipVertex(IntrinsicCall &c) {
  VertexResult *v = lane().vertex;
  if (!v)
    return;
  const uint32_t planes = userClipPlanes();
  const RunState &r = run();
  uint32_t packed = 0;
  for (uint32_t plane = 0; plane < 8; ++plane) {
    if (!(planes >> plane & 1u))
      continue;
    float distance = 0.0f;
    for (uint32_t k = 0; k < 4; ++k) {
      const uint32_t index = 4 * packed + k;
      const float coefficient = index < r.pushConstantWords ? asFloat(r.pushConstants[index]) : 0.0f;
      distance += coefficient * asFloat(uint32_t(c.args[k]));
    }
    v->userClipDistance[plane] = distance;
    ++packed;
  }
  v->userClipWritten |= planes;
}

/// The fragment draw state's u32 at \p offset (0 past its end).
uint32_t drawStateWord(uint32_t offset) {
  const std::vector<uint8_t> &state = run().kernel->drawState;
  uint32_t word = 0;
  if (state.size() >= offset + 4)
    std::memcpy(&word, state.data() + offset, 4);
  return word;
}

/// The planar (YUV) render-target write: nothing to do unless the draw
/// state names a YUV render-target format (u32 at 8), which the simulated
/// GPU does not write.
void planarOutput(IntrinsicCall &) {
  if (const uint32_t format = drawStateWord(8))
    fail("unimplemented YUV render-target format " + std::to_string(format));
}

/// Advanced blending in the shader: the colour as it is when the draw
/// state's mode (byte 2 bits 1-4) is NONE; the modes themselves are not
/// implemented.
uint32_t advancedBlendingMode(const std::vector<uint8_t> &state) { return state.size() > 2 ? (state[2] >> 1) & 15 : 0; }

void advancedBlending(IntrinsicCall &c) {
  const uint32_t mode = advancedBlendingMode(run().kernel->drawState);
  if (mode != 0)
    fail("unimplemented advanced blending mode " + std::to_string(mode));
  for (uint32_t i = 0; i < 4; ++i)
    c.results[i] = c.args[i];
}

/// Vertex colours clamp to [0, 1] while the vertex draw state's byte 0
/// bit 0 (clamping on) is set.
void clampVertexColour(IntrinsicCall &c) {
  const std::vector<uint8_t> &state = run().kernel->drawState;
  const bool clamp = !state.empty() && (state[0] & 1);
  for (uint32_t i = 0; i < 4; ++i) {
    const float v = asFloat(c.args[i]);
    c.results[i] = wordOf(clamp ? std::min(std::max(v, 0.0f), 1.0f) : v);
  }
}

/// The interpolation an assembly fragment program asks for its colour
/// inputs: the pixel stage's inputs arrive interpolated (or flat) already,
/// so the mode is not read and the placeholder answers "LINEAR" (3).
void colourInterpolationMode(IntrinsicCall &c) { c.results[0] = 3; }

/// The fog factor of coordinate \p z under \p mode from the fog entry
/// \p entry, clamped to [0, 1]: linear end x scale - z x scale; the
/// exponential modes 2^-(z x density / ln 2) = e^-(density z) and
/// 2^-(z x density / sqrt(ln 2))^2 = e^-(density z)^2.
float fogFactor(uint32_t mode, float z, const float (&entry)[kFogEntryWords]) {
  float f = 1.0f;
  if (mode == 3) {
    f = entry[4] - z * entry[5];
  } else if (mode == 1) {
    f = std::exp2(-(z * entry[6]));
  } else {
    const float e = z * entry[7];
    f = std::exp2(-(e * e));
  }
  return std::isnan(f) ? 0.0f : std::min(std::max(f, 0.0f), 1.0f);
}

/// An assembly fragment program's fog: with the draw state's fog off the
/// colour's three channels come back as they are; on, each is blended
/// towards the fog colour, f x colour + (1 - f) x fog colour, by the factor
/// of the fog coordinate the state names.
void fogColour(IntrinsicCall &c) {
  const FogRequest fog = fogRequest();
  if (!fog.on) {
    for (uint32_t i = 0; i < c.resultCount && i < 3; ++i)
      c.results[i] = c.args[i];
    return;
  }
  if (fog.mode == 0 || fog.source != 2) {
    fail("unimplemented fog mode " + std::to_string(fog.mode) + " from source " + std::to_string(fog.source));
    return;
  }
  const RunState &r = run();
  float entry[kFogEntryWords] = {};
  if (r.pushConstants)
    std::memcpy(entry, r.pushConstants, std::min(r.pushConstantWords, kFogEntryWords) * 4);
  const LaneState &l = lane();
  const float z = fog.location < l.inputCount ? asFloat(l.inputs[fog.location][0]) : 0.0f;
  const float f = fogFactor(fog.mode, z, entry);
  for (uint32_t i = 0; i < c.resultCount && i < 3; ++i)
    c.results[i] = wordOf(f * asFloat(c.args[i]) + (1.0f - f) * entry[i]);
}

/// A colour every render target takes (the one the older shading
/// languages' gl_FragColor writes): the call's own slot, and with several
/// draw buffers also every render target of the draw state's propagation
/// mask (byte 4, one bit a target; 0 with one draw buffer).
void colourToRenderTargets(IntrinsicCall &c) {
  const std::vector<uint8_t> &state = run().kernel->drawState;
  const uint32_t mask = (state.size() > 4 ? state[4] : 0u) | 1u << uint32_t(c.args[5]);
  uint32_t words[4];
  outputWords(c, words);
  LaneState &l = lane();
  for (uint32_t slot = 0; slot < kMaxRenderTargets; ++slot)
    if (mask & 1u << slot)
      writeColourSlot(l, c, slot, words);
}

void threadGroupsCount(IntrinsicCall &c) {
  for (uint32_t i = 0; i < c.resultCount && i < 3; ++i)
    c.results[i] = run().groupCount[i];
}

void vertexId(IntrinsicCall &c) { c.results[0] = lane().vertexId; }

//===-- The table ----------------------------------------------------------===//

using Definition = void (*)(IntrinsicCall &);

void runAlone(Definition definition, IntrinsicCall &call);

/// A row's entry: the definition called straight from the kernel's code,
/// the lane current already in every run.
template <Definition D> void enterDefinition(IntrinsicCall *call) {
  if (current().run) {
    D(*call);
    return;
  }
  runAlone(D, *call);
}

struct DefinitionRow {
  const char *prefix;
  const char *name;
  DefinitionEntry entry;
};

constexpr DefinitionRow kRows[] = {
#define KERNEL_INTRINSIC(name, definition) {"orvx.OrvISA.", name, &enterDefinition<&definition>},
#define DRAW_STATE_FUNCTION(name, definition) {"OGL.NOS.", name, &enterDefinition<&definition>},
#include "platform/gpu/kernels/KernelIntrinsics.def"
};
constexpr uint32_t kRowCount = sizeof kRows / sizeof kRows[0];

} // namespace

DefinitionEntry definitionEntry(uint32_t row) { return row < kRowCount ? kRows[row].entry : nullptr; }

namespace {

/// The definitions that can make a quad meet, by their entries.
struct MeetingRow {
  DefinitionEntry entry;
  QuadMeeting meeting;
};

constexpr QuadMeeting meetsAlways() { return {QuadMeeting::Kind::Always, 0, false}; }
constexpr QuadMeeting meetsForLookup(const SampleOperands &o) {
  return {QuadMeeting::Kind::ImplicitLookup, uint32_t(o.texture), o.byIndex};
}

constexpr MeetingRow kMeetingRows[] = {
    {&enterDefinition<&groupBarrier>, meetsAlways()},
    {&enterDefinition<&gradientX>, meetsAlways()},
    {&enterDefinition<&gradientXFine>, meetsAlways()},
    {&enterDefinition<&gradientY>, meetsAlways()},
    {&enterDefinition<&gradientYFine>, meetsAlways()},
    {&enterDefinition<&queryLod>, meetsAlways()},
    {&enterDefinition<&sampleImplicit>, meetsForLookup(kSampleImplicit)},
    {&enterDefinition<&sampleImplicitByIndex>, meetsForLookup(kSampleImplicitByIndex)},
    {&enterDefinition<&sampleBias>, meetsForLookup(kSampleBias)},
    {&enterDefinition<&sampleCompare>, meetsForLookup(kSampleCompare)},
    {&enterDefinition<&sampleBiasCompare>, meetsForLookup(kSampleBiasCompare)},
};

} // namespace

QuadMeeting quadMeetingOf(uint32_t row) {
  if (row >= kRowCount)
    return meetsAlways();
  for (const MeetingRow &m : kMeetingRows)
    if (m.entry == kRows[row].entry)
      return m.meeting;
  return QuadMeeting();
}

KnownResult knownResultOf(uint32_t row, const std::vector<uint8_t> &drawState) {
  if (row >= kRowCount)
    return KnownResult::None;
  if (kRows[row].entry == &enterDefinition<&bufferPointer>)
    return KnownResult::ResourceIndex;
  if (kRows[row].entry == &enterDefinition<&advancedBlending> && advancedBlendingMode(drawState) == 0)
    return KnownResult::Arguments;
  return KnownResult::None;
}

bool kindAnswersIndex(uint32_t kind) { return answersIndex(kind); }

int64_t resourceIndexOfSpace(uint32_t space) { return space & kComputedIndexSpace ? -1 : int64_t(space & 0xFFFF); }

bool implicitLookupsMeet(const ImplicitLookup *lookups, size_t count, KernelAccess &access) {
  for (size_t i = 0; i < count; ++i) {
    const KernelImage *image = access.image(kTextureEntryBase + lookups[i].texture);
    SamplerDescription sampler;
    const bool found = image && access.sampler(lookups[i].sampler, sampler);
    if (implicitLookupMeets(found, image ? image->shape() : ImageShape(), sampler))
      return true;
  }
  return false;
}

int32_t findDefinition(const std::string &name) {
  int32_t best = -1;
  size_t bestLength = 0;
  for (uint32_t row = 0; row < kRowCount; ++row) {
    const std::string full = std::string(kRows[row].prefix) + kRows[row].name;
    if (name.compare(0, full.size(), full) != 0)
      continue;
    // The rest is overload suffixes, each starting with ".".
    if (name.size() != full.size() && name[full.size()] != '.')
      continue;
    if (full.size() > bestLength) {
      best = int32_t(row);
      bestLength = full.size();
    }
  }
  return best;
}

namespace {

/// A lone lane with nothing bound, for code called outside a run (a
/// test's probe function called directly).
struct LoneLane {
  NoResources access;
  Kernel kernel;
  RunState run;
  LoneLane() {
    run.kernel = &kernel;
    run.access = &access;
    run.lanes.resize(1);
  }
};

void runAlone(Definition definition, IntrinsicCall &call) {
  thread_local LoneLane lone;
  current() = Current{&lone.run, &lone.run.lanes[0]};
  definition(call);
  current() = Current();
}

} // namespace

} // namespace qa::gpu
