// What the three vertex-fetch paths share: the inputs as the emission walks
// them, the commands being built, and their encodings. Private to the
// vertex-fetch emission (VertexFetch.cpp, VertexUpload.cpp).
#pragma once

#include "core/draw/VertexFetch.h"
#include "core/resources/VertexArrayObject.h"

#include <cstdint>

namespace qa {

struct BufferObject;
struct KernelBuffer;

namespace draw {

struct DrawProgramBinding;
struct DrawState;

/// The inputs of the vertex stage for one emission.
struct InputList {
  const VertexInput* inputs;
  uint32_t count;
  uint32_t systemValueCount;
  /// The inputs come from a GLSL program.
  bool glsl;
};

/// One vertex-buffer entry before it is written.
struct BufferEntry {
  uint32_t dword0;
  /// Null: a null entry.
  KernelBuffer* buffer;
  uint64_t address;
  uint32_t size;
};

/// The commands of one emission.
struct FetchCommands {
  uint32_t elements[kMaxVertexElements][2];
  InstancingState instancing[kMaxVertexElements];
  uint32_t elementCount;
  BufferEntry buffers[kMaxVertexElements];
  uint32_t bufferCount;
  uint32_t vertexIdElement;
  uint32_t instanceIdElement;
};

/// Everything an emission works with.
struct FetchContext {
  GlContext* ctx;
  DrawState& draw;
  GpuContextState& gpu;
  VertexFetchState& state;
  VertexArrayObject& vao;
  InputList inputs;
  /// The attribute each input fed by an array reads (resolveInputAttributes);
  /// one entry per input.
  uint32_t* attributes;
};

/// The inputs of the bound program, or the fixed-function inputs of the
/// enabled arrays (written into \p storage).
InputList currentInputs(const DrawProgramBinding& program, const VertexFetchState& state, VertexInput* storage);
/// The context's record from its draw state; null when it cannot be
/// allocated.
VertexFetchState* fetchStateOf(DrawState& draw);
/// The vertex input masks of the draw about to be emitted (see
/// updateVertexInputMaskArb), for the draw's view of the program.
void updateInputMask(GlContext* ctx, VertexFetchState& state);
/// The attribute an input reads.
uint32_t inputAttribute(const InputList& inputs, const VertexFetchState& state, const VertexInput& input);
/// Fills fetch.attributes for the inputs that are not system values.
void resolveInputAttributes(FetchContext& fetch);

void beginCommands(FetchCommands& commands);
/// Appends a vertex buffer; its index.
uint32_t addBuffer(FetchCommands& commands, KernelBuffer* buffer, uint64_t address, uint64_t size, uint32_t pitch);
constexpr uint32_t kAllFromSource =
    componentControls(kComponentSource, kComponentSource, kComponentSource, kComponentSource);
constexpr uint32_t kAllZero = componentControls(kComponentZero, kComponentZero, kComponentZero, kComponentZero);
constexpr uint32_t kNoDataControls = componentControls(kComponentZero, kComponentZero, kComponentZero, kComponentOne);
constexpr uint32_t kElementIndexMask = 0x3F;
/// The second element of a two-element input starts 16 bytes further.
constexpr uint64_t kSecondElementOffset = 16;

/// The first dword of an element.
inline uint32_t elementDword0(uint64_t sourceOffset, uint16_t format, uint32_t bufferIndex, bool edgeFlag) {
  return uint32_t(sourceOffset & kElementSourceOffsetMask) | (edgeFlag ? kElementEdgeFlag : 0u) |
         uint32_t(format & 0x1FF) << 16 | kElementValid | (bufferIndex & kElementIndexMask) << 26;
}

/// Appends an element; its index, kNoElement when the command is full.
inline uint32_t addElement(FetchCommands& commands, uint32_t dword0, uint32_t dword1, InstancingState instancing) {
  if (commands.elementCount == kMaxVertexElements)
    return kNoElement;
  const uint32_t index = commands.elementCount++;
  commands.elements[index][0] = dword0;
  commands.elements[index][1] = dword1;
  commands.instancing[index] = instancing;
  return index;
}

inline InstancingState instancingOf(uint32_t divisor) { return InstancingState{uint8_t(divisor != 0), divisor}; }

/// Appends the element (or two) of an input fed by an array; every draw
/// writes these, so they are expanded where the paths build their commands.
inline void addArrayElements(FetchCommands& commands, const VertexInput& input, const VertexAttribSlot& slot,
                             uint32_t bufferIndex, uint64_t sourceOffset, bool hasData, uint32_t divisor) {
  const InstancingState instancing = hasData ? instancingOf(divisor) : InstancingState{0, 0};
  if (!hasData) {
    addElement(commands, elementDword0(0, kFormatFourFloats, bufferIndex, false), kNoDataControls, instancing);
    return;
  }
  if (input.formatFlags & kInput64Bit) {
    addElement(commands, elementDword0(sourceOffset, kFormatFourFloats, bufferIndex, false), kAllFromSource,
               instancing);
  } else {
    const uint16_t format = slot.fetchFormat.format;
    addElement(commands, elementDword0(sourceOffset, format, bufferIndex, false),
               arrayComponentControls(uint32_t(slot.size), format), instancing);
  }
  if (input.formatFlags & kInputTwoElements)
    addElement(commands, elementDword0(sourceOffset + kSecondElementOffset, kFormatFourFloats, bufferIndex, false),
               kAllFromSource, instancing);
}
/// Appends an element fed from a buffer of its own (or a null buffer).
void addValueElement(FetchCommands& commands, uint16_t format, uint32_t controls, uint32_t bufferIndex,
                     InstancingState instancing, bool edgeFlag);
/// Appends the element of a system-value input.
void addSystemValueElement(FetchCommands& commands, const VertexInput& input);
/// The edge-flag element of an array.
void addEdgeFlagElement(FetchCommands& commands, const VertexAttribSlot& slot, uint32_t bufferIndex, bool hasData,
                        uint32_t divisor);
/// One element of format 0x0D7 when nothing else was added.
void ensureOneElement(FetchCommands& commands);

/// The GPU block, offset and length of a buffer object's data; false without
/// an allocation.
bool bufferData(const BufferObject* buffer, KernelBuffer*& block, uint64_t& dataOffset, uint64_t& length);
/// The same for a data store with a GPU block of its own.
bool storeData(const resources::BufferStore& store, KernelBuffer*& block, uint64_t& dataOffset, uint64_t& length);
/// The vertex buffer of a buffer-object binding (path B form): entry index.
/// \p hasData tells whether the buffer has an allocation.
uint32_t addBindingBuffer(FetchCommands& commands, const BufferObject* buffer, uint64_t bindingOffset,
                          int32_t stride, bool& hasData);
/// The vertex buffer of an array fetched from a data store at an offset.
uint32_t addStoreBuffer(FetchCommands& commands, const resources::BufferStore& store, uint64_t bindingOffset,
                        int32_t stride, bool& hasData);

/// The fetch-conversion codes of the inputs: changes set the vertex-program
/// dirty bits.
void noteConversionCodes(FetchContext& fetch);

/// Writes the vertex-element and vertex-buffer commands in that order
/// (\p buffersFirst: the other way round); either may be left out.
void writeFetchCommands(FetchContext& fetch, const FetchCommands& commands, bool elements, bool buffers,
                        bool buffersFirst);
/// The changed instancing entries and, when due, the system-value command.
void writeInstancingAndSystemValues(FetchContext& fetch, const FetchCommands& commands);

/// Path C (VertexUpload.cpp).
uint32_t emitClientMemoryPath(FetchContext& fetch);

} // namespace draw
} // namespace qa
