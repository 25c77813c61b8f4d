// The built-in uniform storage of a context: made empty with one null
// location per built-in id, filled with the built-in uniforms the linked
// programs use, and kept by the hardware context until it is destroyed.
#include "core/glsl/ProgramUniformStorage.h"

#include "core/context/GlContext.h"
#include "core/context/GlError.h"
#include "hw/GpuContextState.h"

#include <GL/glcorearb.h>

#include <algorithm>
#include <new>

namespace qa {
namespace {

constexpr uint8_t kStd140Packing = 2;
constexpr int16_t kDoubleCode = 0x140A;
constexpr int16_t kDoubleHalvesCode = 0x140B;

// The shape of one built-in uniform as the registration needs it.
struct BuiltInShape {
  uint32_t elements = 1;
  uint32_t rows = 1;
  uint32_t columns = 1;
  uint8_t rowMajor = 0;
  uint32_t baseType = 0;
  uint8_t kind = UniformValueKind::Float;
  ArrayDimensions dims = kEmptyDimensionList;
  uint32_t elementByteSize = 0;
};

int32_t mappedIndex(const __GLshaderSymbolMap &map, const std::string &name) {
  auto found = map.index.find(name);
  return found == map.index.end() ? -1 : found->second;
}

void enterName(__GLshaderSymbolMap &map, const std::string &name, uint32_t index) {
  map.insert(name, int32_t(index), false);
  map.headerWord = std::max(map.headerWord, uint32_t(name.size() + 1));
}

// The built-in uniforms live in every stage's default block.
void openDefaultBlock(ProgramUniformStorage &store) {
  for (int32_t &slot : store.defaultBlock.stageSlots)
    if (slot == -1)
      slot = 0;
}

// Bytes of one array element in the stages' constant layout: vectors of
// three take four components, doubles twice the words, std140 pads short
// vectors to four; 0 for a uniform that is not an array.
uint32_t elementByteSizeOf(const __GLSLvariableType &type) {
  if (getDimensionCount(type.ownDimensions) == 0 && getDimensionCount(type.outerDimensions) == 0)
    return 0;
  uint32_t components = type.rows;
  uint32_t columns = type.columns < 2 ? 1 : type.columns;
  if (type.rowMajor && type.columns >= 2)
    std::swap(components, columns);
  if (components == 3)
    components = 4;
  if (type.doubleBaseType == kDoubleCode || type.baseTypeCode == kDoubleCode ||
      type.baseTypeCode == kDoubleHalvesCode)
    components *= 2;
  if (components < 4 && type.memoryLayout == kStd140Packing)
    components = 4;
  return components * columns * 4;
}

BuiltInShape shapeOfRecord(const __GLSLuniform &record) {
  BuiltInShape shape;
  shape.elements = std::max<uint32_t>(record.arraySize, 1);
  shape.rows = record.rows;
  shape.columns = std::max<uint32_t>(record.columns, 1);
  shape.rowMajor = record.rowMajor;
  shape.baseType = record.baseType;
  shape.kind = uniformValueKindOfTypeCode(record.variableType.baseTypeCode);
  shape.dims = record.arrayDims;
  return shape;
}

BuiltInShape shapeOfType(const __GLSLvariableType &type) {
  BuiltInShape shape;
  shape.elements = std::max<uint32_t>(type.arrayElementCount, 1);
  shape.rows = type.rows;
  shape.columns = std::max<uint32_t>(type.columns, 1);
  shape.rowMajor = type.rowMajor;
  shape.baseType = uint16_t(type.baseTypeCode);
  shape.kind = uniformValueKindOfTypeCode(type.baseTypeCode);
  shape.dims = type.ownDimensions;
  shape.elementByteSize = elementByteSizeOf(type);
  return shape;
}

// Registers \p name (not entered yet) at \p index with one entry per
// element, each element taking `columns` value slots. Every entry is
// allocated before anything changes, so a failure leaves the storage as it
// was.
bool registerShape(ProgramUniformStorage &store, const std::string &name, uint32_t index, const BuiltInShape &shape) {
  const uint32_t first = uint32_t(store.valueSlots.size());
  std::vector<std::unique_ptr<UniformLocationEntry>> entries(shape.elements);
  for (uint32_t e = 0; e < shape.elements; ++e) {
    entries[e].reset(new (std::nothrow) UniformLocationEntry);
    UniformLocationEntry *entry = entries[e].get();
    if (!entry)
      return false;
    entry->firstLocation = index;
    entry->valueSlotIndex = first + e * shape.columns;
    entry->valueSlotCount = shape.columns;
    entry->name = name;
    entry->arraySize = shape.elements;
    entry->arrayElement = e;
    entry->rows = shape.rows;
    entry->columns = shape.columns;
    entry->rowMajor = shape.rowMajor;
    entry->baseType = shape.baseType;
    copyOptionalIntVector(entry->arrayDims, shape.dims);
    entry->elementByteSize = shape.elementByteSize;
  }
  enterName(store.uniformNames, name, index);
  store.activeUniforms.push_back(index);
  if (store.locations.size() < size_t(index) + shape.elements)
    store.locations.resize(size_t(index) + shape.elements);
  for (uint32_t e = 0; e < shape.elements; ++e)
    store.locations[index + e] = std::move(entries[e]);
  UniformValueSlot slot;
  slot.kind = shape.kind;
  store.valueSlots.insert(store.valueSlots.end(), size_t(shape.elements) * shape.columns, slot);
  store.pointEntriesAtValueSlots();
  return true;
}

} // namespace

void initUniformStore(ProgramUniformStorage &store, GlContext *ctx) {
  store.reset();
  store.uniformIndexBase = 0;
  store.builtInStateMask = 0;
  store.context = ctx;
  store.locations.resize(kUniformIndexBase);
}

bool registerBuiltInUniforms(GlContext *ctx, ProgramUniformStorage &builtIns, const ProgramUniformsImpl &linkStore) {
  builtIns.addBuiltInStateBits(linkStore.getBuiltInStateBits());
  for (const __GLSLuniform *record : linkStore.builtInUniforms()) {
    if (!record)
      continue;
    // The records of an array's later elements carry its name, which the
    // head's registration has entered.
    if (mappedIndex(builtIns.uniformNames, record->name) == -1 &&
        !registerShape(builtIns, record->name, record->firstLocation, shapeOfRecord(*record))) {
      if (ctx)
        recordGlError(ctx, GL_OUT_OF_MEMORY);
      return false;
    }
    openDefaultBlock(builtIns);
  }
  return true;
}

bool registerBuiltInUniform(ProgramUniformStorage &store, const std::string &name, uint32_t index,
                            const __GLSLvariableType &type) {
  if (mappedIndex(store.uniformNames, name) != -1)
    return true;
  if (!registerShape(store, name, index, shapeOfType(type)))
    return false;
  openDefaultBlock(store);
  return true;
}

ProgramUniformStorage *builtInUniformStorage(GlContext *ctx) {
  HardwareContext &hardware = std::launder(reinterpret_cast<GpuContextState *>(ctx->hardwareContextRegion))->hardware;
  if (hardware.builtInUniforms)
    return hardware.builtInUniforms;
  ProgramUniformStorage *storage = createProgramUniformStorage(ctx);
  if (!storage)
    return nullptr;
  initUniformStore(*storage, ctx);
  hardware.builtInUniforms = storage;
  hardware.releaseBuiltInUniforms = destroyProgramUniformStorage;
  return storage;
}

} // namespace qa
