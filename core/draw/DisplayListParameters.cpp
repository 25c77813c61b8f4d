/*
 * Tells the save entries of the parameter-sized commands how many values to copy, and finds pixel
 * map values that lie in a bound unpack buffer. A count comes from a linear search of one constant
 * table per family and sets the size of the node, from which replay later takes the number of
 * bytes. The tables are read-only, while the buffer path works on the context's buffer table and
 * on the CPU pointer cached in the buffer object.
 */
#include "core/draw/DisplayListParameters.h"

#include "core/context/BindingServices.h"
#include "core/context/ObjectNameTable.h"
#include "core/resources/BufferObject.h"

namespace qa {

namespace {

// No count may exceed 4: ParameterNode::replay reads into an array of four values and cuts off the
// rest.
struct NamedCount {
  GLenum name;
  uint8_t count;
};

// Name 0x0B66 through Fogfv gives 4 values: one scalar puts the payload at byte 8, so the node
// takes 8 + 4 * 4 = 24 bytes.
constexpr NamedCount kFog[] = {{0x0B61, 1}, {0x0B62, 1}, {0x0B63, 1}, {0x0B64, 1},
                               {0x0B65, 1}, {0x8450, 1}, {0x0B66, 4}};
constexpr NamedCount kLightModel[] = {{0x0B51, 1}, {0x0B52, 1}, {0x0B53, 4}};
constexpr NamedCount kLight[] = {{0x1200, 4}, {0x1201, 4}, {0x1202, 4}, {0x1203, 4}, {0x1204, 3},
                                 {0x1205, 1}, {0x1206, 1}, {0x1207, 1}, {0x1208, 1}, {0x1209, 1}};
constexpr NamedCount kMaterial[] = {{0x1200, 4}, {0x1201, 4}, {0x1202, 4}, {0x1600, 4},
                                    {0x1602, 4}, {0x1601, 1}, {0x1603, 3}};
constexpr NamedCount kTextureEnvironment[] = {
    {0x2201, 4}, {0x0D1C, 1}, {0x2200, 1}, {0x8501, 1}, {0x8571, 1}, {0x8572, 1}, {0x8573, 1},
    {0x8580, 1}, {0x8581, 1}, {0x8582, 1}, {0x8588, 1}, {0x8589, 1}, {0x858A, 1}, {0x8590, 1},
    {0x8591, 1}, {0x8592, 1}, {0x8598, 1}, {0x8599, 1}, {0x859A, 1}};
constexpr NamedCount kTextureGeneration[] = {{0x2500, 1}, {0x2501, 4}, {0x2502, 4}};
constexpr NamedCount kTextureParameter[] = {{0x1004, 4}, {0x2800, 1}, {0x2801, 1}, {0x2802, 1},
                                            {0x2803, 1}, {0x8066, 1}, {0x84FE, 1}, {0x8500, 1},
                                            {0x8501, 1}, {0x884B, 1}, {0x884C, 1}, {0x884D, 1}};
// 0x8066, 0x8500 and 0x884B are in the texture table but not here, so sampler calls with them
// record an error node.
constexpr NamedCount kSamplerParameter[] = {{0x1004, 4}, {0x2800, 1}, {0x2801, 1}, {0x2802, 1}, {0x2803, 1},
                                            {0x84FE, 1}, {0x8501, 1}, {0x884C, 1}, {0x884D, 1}};
constexpr NamedCount kPointParameter[] = {{0x8126, 1}, {0x8127, 1}, {0x8128, 1}, {0x8CA0, 1}, {0x8129, 3}};
// Searched by the buffer argument, not by a parameter name.
constexpr NamedCount kClearBufferFloat[] = {{0x1800, 4}, {0x1801, 1}};
constexpr NamedCount kClearBufferInteger[] = {{0x1800, 4}, {0x1802, 1}};

template <size_t N> uint32_t lookUp(const NamedCount (&table)[N], GLenum name) {
  for (const NamedCount& row : table)
    if (row.name == name)
      return row.count;
  return 0;
}

} // namespace

namespace list_detail {

const uint8_t* pixelMapSource(GlContext* ctx, const void* values, uint64_t bytes, uint32_t valueBytes,
                              bool& fromBuffer, GLenum& error) {
  constexpr uint32_t kPixelUnpackTarget = 3;
  BufferObject* buffer = boundBuffer(ctx, kPixelUnpackTarget);
  fromBuffer = ctx->listCallDepth == 0 && buffer && buffer->name != 0;
  if (!fromBuffer)
    return nullptr;
  const uint64_t offset = uint64_t(reinterpret_cast<uintptr_t>(values));
  // A negative size becomes 0 and is refused below instead of turning into a huge unsigned value.
  const uint64_t size = buffer->size > 0 ? uint64_t(buffer->size) : 0;
  const bool persistent = buffer->immutable && (buffer->accessFlags & GL_MAP_PERSISTENT_BIT);
  // Testing offset > size first keeps size - offset from wrapping. With size 100 and offset 40, 64
  // bytes are refused because only 60 remain. A persistent mapping of immutable storage does not
  // block the read.
  if ((buffer->mapped && !persistent) || size == 0 || offset % valueBytes != 0 || offset > size ||
      bytes > size - offset) {
    error = GL_INVALID_OPERATION;
    return nullptr;
  }
  NameTableLock lock(ctx->bufferTable);
  // The cached pointer is reused until the store reports changed data.
  if (!buffer->cachedCpuPointer || buffer->store.dataChanged) {
    resources::StoreContext stores = storeContextFor(ctx);
    void* mapped = buffer->store.map(stores, 1);
    if (!mapped) {
      // Raised here because save returns without writing a node for this code.
      recordGlError(ctx, GL_OUT_OF_MEMORY);
      error = GL_OUT_OF_MEMORY;
      return nullptr;
    }
    buffer->cachedCpuPointer = mapped;
    buffer->store.dataChanged = 0;
  }
  return static_cast<const uint8_t*>(buffer->cachedCpuPointer) + buffer->store.dataOffset + offset;
}

} // namespace list_detail

uint32_t parameterValueCount(ParameterFamily family, GLenum name) {
  switch (family) {
  case ParameterFamily::Fog: return lookUp(kFog, name);
  case ParameterFamily::LightModel: return lookUp(kLightModel, name);
  case ParameterFamily::Light: return lookUp(kLight, name);
  case ParameterFamily::Material: return lookUp(kMaterial, name);
  case ParameterFamily::TextureEnvironment: return lookUp(kTextureEnvironment, name);
  case ParameterFamily::TextureGeneration: return lookUp(kTextureGeneration, name);
  case ParameterFamily::TextureParameter: return lookUp(kTextureParameter, name);
  case ParameterFamily::SamplerParameter: return lookUp(kSamplerParameter, name);
  case ParameterFamily::PointParameter: return lookUp(kPointParameter, name);
  case ParameterFamily::ClearBufferFloat: return lookUp(kClearBufferFloat, name);
  case ParameterFamily::ClearBufferInteger: return lookUp(kClearBufferInteger, name);
  case ParameterFamily::None: return 0;
  }
  // Reached only by a value that is no enumerator.
  return 0;
}

} // namespace qa
