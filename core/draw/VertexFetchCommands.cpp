// The encodings the vertex-fetch paths share and the writing of their
// commands into the batch.
#include "core/context/GlContext.h"
#include "core/draw/DrawState.h"
#include "core/draw/detail/VertexFetchEmit.h"
#include "core/resources/BufferObject.h"
#include "core/resources/VertexArrayObject.h"
#include "hw/GpuContextState.h"
#include "hw/GpuResource.h"
#include "hw/PipeControl.h"
#include "hw/StageKeys.h"

#include <cstring>

namespace qa::draw {
namespace {

// Gathers the vertex elements and buffer entries of a draw in a FetchCommands record and then
// writes them to the batch as hardware commands. beginCommands empties the record; the add
// functions append to it, and the index returned for a buffer entry is what an element names as
// its source. writeFetchCommands copies the record out, while writeInstancingAndSystemValues
// compares it with the context's VertexFetchState and sends only what differs. noteConversionCodes
// works apart from the record and passes the conversions that the fetch leaves to the shader on to
// the vertex key.
constexpr uint32_t kConversionCacheSize = 16;

// The packed conversion wins when both are set; 0 means the array needs no conversion.
uint32_t conversionCode(const VertexAttribSlot& slot) {
  return slot.fetchFormat.packedConversion ? slot.fetchFormat.packedConversion : slot.fetchFormat.integerConversion;
}

void markConversionChange(GpuContextState& gpu) {
  gpu.hardware.dirty.pipelineDirty |= kPipelineDirtyVertexProgramKey;
  gpu.hardware.dirty.fixedFunctionDirty |= kFixedFunctionDirtyComponentPacking;
}

/// The vertex key carries each input's conversion code as its attribute
/// format, so that a vertex variant converts what the fetch cannot.
void noteKeyAttributeFormats(GpuContextState& gpu, const VertexFetchState& state) {
  static_assert(kConversionCacheSize == kVertexKeyAttributeFormatCount, "one key format per cached code");
  uint8_t formats[kVertexKeyAttributeFormatCount] = {};
  // Without valid codes the zeroed formats are sent, which removes those of an earlier draw from
  // the key.
  if (state.conversionCodesValid)
    for (uint32_t i = 0; i < kConversionCacheSize; ++i)
      formats[i] = uint8_t(state.conversionCodes[i]);
  setVertexKeyAttributeFormats(gpu, formats);
}

// The low byte holds the command's length less two and replaces the template's 0xFF. Two elements
// take 5 dwords, giving 0x78090003; 64 buffer entries take 257, giving 255, the largest value the
// byte can hold.
uint32_t commandHeader(uint32_t templateHeader, uint32_t dwords) { return (templateHeader & ~0xFFu) | (dwords - 2); }

void writeElements(GpuContextState& gpu, const FetchCommands& commands) {
  const uint32_t dwords = 1 + 2 * commands.elementCount;
  uint32_t* command = gpu.indirectState.reserveDwords(dwords);
  if (!command)
    return;
  command[0] = commandHeader(kVertexElementsHeader, dwords);
  std::memcpy(command + 1, commands.elements, commands.elementCount * 2 * sizeof(uint32_t));
}

/// Each address is relocated (read by the vertex fetch, never written); an
/// entry whose relocation is refused becomes a null entry.
void writeBuffers(GpuContextState& gpu, const FetchCommands& commands) {
  // An empty command would be one dword long, and its length field, 1 - 2, would wrap and
  // overwrite the whole header.
  if (!commands.bufferCount)
    return;
  const uint32_t dwords = 1 + 4 * commands.bufferCount;
  uint32_t* command = gpu.indirectState.reserveDwords(dwords);
  if (!command)
    return;
  command[0] = commandHeader(kVertexBuffersHeader, dwords);
  for (uint32_t k = 0; k < commands.bufferCount; ++k) {
    const BufferEntry& entry = commands.buffers[k];
    uint32_t* words = command + 1 + 4 * k;
    words[0] = entry.dword0;
    words[1] = words[2] = 0;
    words[3] = entry.size;
    if (entry.buffer && referenceBuffer(gpu, words + 1, entry.buffer, uint32_t(entry.address), false))
      continue;
    // Entries that addBuffer already made null arrive here too, since they carry no buffer to
    // relocate; setting the flag again changes nothing for them.
    words[0] |= kVertexBufferNull;
    words[3] = 0;
  }
}

} // namespace

// The entry arrays keep their old contents, since readers stop at the counts.
void beginCommands(FetchCommands& commands) {
  commands.elementCount = 0;
  commands.bufferCount = 0;
  commands.vertexIdElement = kNoElement;
  commands.instanceIdElement = kNoElement;
}

// Returns the index an element uses to name this entry. With all 64 entries taken nothing is added
// and 63 is returned, so the result still fits the 6-bit index field.
uint32_t addBuffer(FetchCommands& commands, KernelBuffer* buffer, uint64_t address, uint64_t size, uint32_t pitch) {
  if (commands.bufferCount == kMaxVertexElements)
    return kMaxVertexElements - 1;
  const uint32_t index = commands.bufferCount++;
  // A size above 32 bits becomes a null entry because the size dword would truncate it:
  // 0x100000000 would read as 0.
  const bool null = !buffer || size == 0 || size > 0xFFFFFFFFull;
  // The entry carries its own index in the top six bits: entry 3 with a stride of 16 starts with
  // 0x0C004010.
  commands.buffers[index] = BufferEntry{kVertexBufferEntryTemplate | (pitch & kVertexBufferPitchMask) |
                                            (null ? kVertexBufferNull : 0u) | (index & kElementIndexMask) << 26,
                                        null ? nullptr : buffer, null ? 0 : address, null ? 0 : uint32_t(size)};
  return index;
}

// The source offset is 0, so the value must lie at the start of the buffer entry.
void addValueElement(FetchCommands& commands, uint16_t format, uint32_t controls, uint32_t bufferIndex,
                     InstancingState instancing, bool edgeFlag) {
  addElement(commands, elementDword0(0, format, bufferIndex, edgeFlag), controls, instancing);
}

// The element fetches nothing; its index is recorded so that the system-value command can direct
// the id into it.
void addSystemValueElement(FetchCommands& commands, const VertexInput& input) {
  const uint32_t index = addElement(commands, elementDword0(0, kFormatNoData, 0, false), kAllZero, {0, 0});
  if (input.valueFlags & kInputVertexId)
    commands.vertexIdElement = index;
  else
    commands.instanceIdElement = index;
}

void addEdgeFlagElement(FetchCommands& commands, const VertexAttribSlot& slot, uint32_t bufferIndex, bool hasData,
                        uint32_t divisor) {
  // The divisor is ignored here, so the substitute element is not instanced.
  if (!hasData) {
    addElement(commands, elementDword0(0, kFormatFourFloats, bufferIndex, true), kNoDataControls, {0, 0});
    return;
  }
  addElement(commands, elementDword0(slot.relativeOffset, slot.fetchFormat.format, bufferIndex, true),
             arrayComponentControls(uint32_t(slot.size), slot.fetchFormat.format), instancingOf(divisor));
}

// Call this before the elements are written: writeElements has no guard for a count of zero, which
// would wrap the header's length.
void ensureOneElement(FetchCommands& commands) {
  if (!commands.elementCount)
    addElement(commands, elementDword0(0, kFormatNoData, 0, false), kAllZero, {0, 0});
}

// The outputs are set only on success, so callers initialise them. The data starts at the
// resource's offset within its kernel block plus the uploader's own offset.
bool storeData(const resources::BufferStore& store, KernelBuffer*& block, uint64_t& dataOffset, uint64_t& length) {
  if (!store.gpuBacked || !store.uploader)
    return false;
  const BufferUploader& up = *store.uploader;
  if (!up.resource || !up.resource->kernelBuffer)
    return false;
  block = up.resource->kernelBuffer;
  dataOffset = up.resource->offset + up.offset;
  length = store.length;
  return true;
}

// A buffer object with name 0 counts as no buffer.
bool bufferData(const BufferObject* buffer, KernelBuffer*& block, uint64_t& dataOffset, uint64_t& length) {
  return buffer && buffer->name && storeData(buffer->store, block, dataOffset, length);
}

namespace {

// With 256 bytes of data and a binding offset of 64, the entry covers 192 bytes from dataOffset +
// 64.
uint32_t addDataBuffer(FetchCommands& commands, bool hasData, KernelBuffer* block, uint64_t dataOffset,
                       uint64_t length, uint64_t bindingOffset, int32_t stride) {
  // An offset at or past the end of the data leaves nothing to fetch: the
  // entry is null rather than sized by a wrapped difference.
  const uint64_t size = hasData && bindingOffset < length ? length - bindingOffset : 0;
  return addBuffer(commands, size ? block : nullptr, dataOffset + bindingOffset, size, uint32_t(stride));
}

} // namespace

// hasData reports only that the buffer has GPU storage. It stays true when bindingOffset lies past
// the end and the entry is null.
uint32_t addBindingBuffer(FetchCommands& commands, const BufferObject* buffer, uint64_t bindingOffset,
                          int32_t stride, bool& hasData) {
  KernelBuffer* block = nullptr;
  uint64_t dataOffset = 0, length = 0;
  hasData = bufferData(buffer, block, dataOffset, length);
  return addDataBuffer(commands, hasData, block, dataOffset, length, bindingOffset, stride);
}

uint32_t addStoreBuffer(FetchCommands& commands, const resources::BufferStore& store, uint64_t bindingOffset,
                        int32_t stride, bool& hasData) {
  KernelBuffer* block = nullptr;
  uint64_t dataOffset = 0, length = 0;
  hasData = storeData(store, block, dataOffset, length);
  return addDataBuffer(commands, hasData, block, dataOffset, length, bindingOffset, stride);
}

void noteConversionCodes(FetchContext& fetch) {
  VertexFetchState& state = fetch.state;
  // Without codes before or now the vertex key's formats stay as they are.
  bool changed = false;
  // Old codes are dropped first, so an input that no longer needs a conversion does not keep its
  // code. This alone counts as a change, and the key is updated even if no new code follows.
  if (state.conversionCodesValid) {
    std::memset(state.conversionCodes, 0, sizeof(state.conversionCodes));
    state.conversionCodesValid = 0;
    markConversionChange(fetch.gpu);
    changed = true;
  }
  const InputList& inputs = fetch.inputs;
  for (uint32_t i = 0; i < inputs.count && i < kConversionCacheSize; ++i) {
    const VertexInput& input = inputs.inputs[i];
    if (input.valueFlags & kInputSystemValue)
      continue;
    const uint32_t attribute = fetch.attributes[i];
    // The range test must come first, as it keeps the shift within 32 bits. Inputs not fed by an
    // array keep code 0.
    if (attribute >= kUploadAttributeCount || !(state.vertexInputsFromArrays & (1u << attribute)))
      continue;
    const uint32_t code = conversionCode(fetch.vao.attribs[attribute]);
    if (!code)
      continue;
    // The valid flag is 0 when the loop starts, so the first code found marks the key.
    if (!state.conversionCodesValid || state.conversionCodes[i] != code)
      markConversionChange(fetch.gpu);
    // Codes are stored by input position, not by attribute number, to match the key's formats.
    state.conversionCodes[i] = code;
    state.conversionCodesValid = 1;
    changed = true;
  }
  if (changed)
    noteKeyAttributeFormats(fetch.gpu, state);
}

// The two flags select the commands independently; buffersFirst affects only their order.
void writeFetchCommands(FetchContext& fetch, const FetchCommands& commands, bool elements, bool buffers,
                        bool buffersFirst) {
  if (buffersFirst && buffers)
    writeBuffers(fetch.gpu, commands);
  if (elements)
    writeElements(fetch.gpu, commands);
  if (!buffersFirst && buffers)
    writeBuffers(fetch.gpu, commands);
}

// Elements past the current count are not compared. Their record stays as last sent, so a later
// draw that uses them again still compares with what the hardware holds.
void writeInstancingAndSystemValues(FetchContext& fetch, const FetchCommands& commands) {
  VertexFetchState& state = fetch.state;
  uint8_t anyInstanced = 0;
  for (uint32_t e = 0; e < commands.elementCount; ++e) {
    const InstancingState wanted = commands.instancing[e];
    anyInstanced |= wanted.enabled;
    InstancingState& sent = state.instancing[e];
    if (sent.enabled == wanted.enabled && sent.stepRate == wanted.stepRate)
      continue;
    // Element 2 with a step rate of 4 is sent as 0x78490001, 0x102, 4.
    const uint32_t entry[3] = {kVertexInstancingHeader, e | (wanted.enabled ? kInstancingEnable : 0u),
                               wanted.stepRate};
    emitDwords(fetch.gpu, entry, 3);
    sent = wanted;
  }
  state.anyInstancedElement = anyInstanced;
  HardwareDirtyBits& dirty = fetch.gpu.hardware.dirty;
  // The dirty bit forces the command out even when both elements are unchanged.
  const bool changed = commands.vertexIdElement != state.vertexIdElement ||
                       commands.instanceIdElement != state.instanceIdElement ||
                       (dirty.fixedFunctionDirty & kFixedFunctionDirtyClientArrayUpload);
  if (changed) {
    const uint32_t vertexId = commands.vertexIdElement, instanceId = commands.instanceIdElement;
    uint32_t dword1 = 0;
    // The absent value must be tested before masking, or it would turn into a valid-looking index.
    // Vertex id in element 2 and instance id in element 3 give 0x80038002; with neither, 0 turns
    // both off.
    if (vertexId != kNoElement)
      dword1 |= (vertexId & kElementIndexMask) | kSystemValueVertexIdEnable;
    if (instanceId != kNoElement)
      dword1 |= (instanceId & kElementIndexMask) << 16 | kSystemValueInstanceIdEnable;
    const uint32_t command[2] = {kSystemValuesHeader, dword1};
    emitDwords(fetch.gpu, command, 2);
    state.vertexIdElement = vertexId;
    state.instanceIdElement = instanceId;
  }
  DrawEmitState& emit = fetch.draw.emit;
  // The draw's copies are refreshed even when no command was sent.
  emit.anyInstancedElement = anyInstanced;
  emit.instanceIdElement = state.instanceIdElement;
}

} // namespace qa::draw
