// The uniform store's serialised record, carried by program binaries and
// the link cache. One walker per record serves both directions; the reader
// relies on the writer's field order alone, so the two must never be
// written apart. Read input is untrusted: every count is held against the
// bytes left before anything is sized by it, every index is checked before
// a table is indexed with it, and the store read back must hold together
// as a link leaves it before anyone uses it.
#include "core/glsl/UniformStore.h"

#include "core/glsl/UniformValueKinds.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <new>
#include <type_traits>

namespace qa {
namespace {

// Tells the shared walkers their direction. It is tested with a plain if, so both branches must
// compile for both stream types even though one of them never runs.
template <class Stream> constexpr bool kReading = std::is_same<Stream, BinaryReadStream>::value;

// Upper limit of the nameLength that blockRecord derives on reading; the name itself keeps its
// full length.
constexpr uint32_t kMaxBlockNameLength = 256;
// The function slot count needs a fixed limit: slots can be empty and then take no bytes, so the
// bytes left say nothing about how large the count may be.
constexpr uint32_t kMaxSubroutineSlots = 256;
// Bounds a subroutine uniform's location plus its element count, so a few bytes of array sizes
// cannot ask for a huge slot table.
constexpr uint32_t kMaxSubroutineLocations = 1024;
constexpr uint32_t kAtomicBindingLimit = 8;
constexpr int32_t kLastTextureTarget = 11;
// Stands in the stream for "no type", so it must stay larger than any position in a stage's type
// list.
constexpr uint32_t kNoTypeRecord = 0xFFFFFFFFu;

constexpr uint8_t kBindlessSampler = 13;
constexpr uint8_t kBindlessImage = 14;

// The least bytes of each counted entry: a string is at least its NUL.
constexpr uint64_t kLeastPresentEntryBytes = 1;
// The value type, the zero mask, the count and the first component. An all-zero run stores no
// component bytes, so this is the true minimum. All these sums must follow the fields they
// describe: one that is too large would refuse valid records.
constexpr uint64_t kLeastInitialValueBytes = 2 + 1 + 4 + 4;
constexpr uint64_t kU32Bytes = 4;
// An 8-byte record index and one 4-byte index per stage.
constexpr uint64_t kLeastSchemeBytes = 8 + kUniformStageCount * 4;
constexpr uint64_t kLeastTypeBytes = 1 + 4 + 4;
// In order: the type position, the name's NUL, the location, the dimension flag with its 4-byte
// count, then the current subroutine, default value, call site count and the count of the
// compatible map.
constexpr uint64_t kLeastSubroutineUniformBytes = 4 + 1 + 4 + 5 + 4 * 4;
constexpr uint64_t kLeastAtomicBufferBytes = 1 + 4 + 4 + 4;
constexpr uint64_t kLeastExplicitLocationBytes = 4 + 4 + 1;
constexpr uint64_t kLeastPlaceholderBytes = 1 + 4;

bool isSamplerCode(int32_t code) { return code >= 0x140F && code <= 0x143E; }
bool isImageOrCounterCode(int32_t code) { return code >= 0x1440 && code <= 0x1461; }
// The same range as above without its last code, the atomic counter, because only true images can
// go to the handle list.
bool isImageCode(int32_t code) { return code >= 0x1440 && code <= 0x1460; }
constexpr int32_t kAtomicCounterCode = 0x1461;

// Takes a non-const reference, although it only reads, so that the same call in a shared walker
// fits both directions.
template <class T> void field(BinaryWriteStream &stream, T &value) { writeStreamValue(stream, value); }
// After an error this leaves value as it was. Walkers can therefore run on without a test after
// each field, but a local must be given a value before it is read into.
template <class T> void field(BinaryReadStream &stream, T &value) {
  if (stream.ok())
    readStreamValue(stream, value);
}

void text(BinaryWriteStream &stream, std::string &value) { writeStreamString(stream, value); }
void text(BinaryReadStream &stream, std::string &value) {
  if (stream.ok())
    readStreamString(stream, value);
}

/// A count: the writer writes \p count; the reader reads it and keeps it
/// only when that many entries of at least \p leastBytes fit in the bytes
/// left. False ends the walk of the list.
bool countField(BinaryWriteStream &stream, uint32_t &count, uint64_t) {
  // The writer has nothing to check, so it takes any count and always lets the walk go on.
  field(stream, count);
  return true;
}
bool countField(BinaryReadStream &stream, uint32_t &count, uint64_t leastBytes) {
  // Zeroed first, so a count that could not be read is 0 and not whatever size the caller passed
  // in. With 20 bytes left and entries of at least 11 bytes, a count of 2 is refused because it
  // would need 22.
  count = 0;
  field(stream, count);
  return stream.ok() && countFitsStream(stream, count, leastBytes);
}

void malformed(BinaryStream &stream) { stream.setError(BinaryStreamError::Malformed); }
void outOfMemory(BinaryStream &stream) {
  stream.beginSection("ERROR");
  stream.setError(BinaryStreamError::OutOfMemory);
  stream.endSection("ERROR");
}

//===----------------------------------------------------------------------===//
// Generic forms
//===----------------------------------------------------------------------===//

template <class Stream, class T> void u32List(Stream &stream, std::vector<T> &values) {
  // The count is checked at 4 bytes per entry, so an element of any other size would make that
  // check wrong.
  static_assert(sizeof(T) == 4, "a uint32 list");
  uint32_t count = uint32_t(values.size());
  if (!countField(stream, count, kU32Bytes))
    return;
  // The list is replaced only once its count is accepted. If the stream fails inside the loop, the
  // entries not reached stay 0.
  if (kReading<Stream>)
    values.assign(count, T(0));
  for (T &value : values)
    field(stream, value);
}

/// A map of fixed-size keys and values in ascending key order; the reader
/// keeps the first of two equal keys.
template <class Stream, class K, class V> void scalarMap(Stream &stream, std::map<K, V> &map) {
  uint32_t count = uint32_t(map.size());
  if (!countField(stream, count, sizeof(K) + sizeof(V)))
    return;
  if (!kReading<Stream>) {
    for (auto &entry : map) {
      // Map keys are const while field takes a non-const reference, so the key is written through
      // a copy.
      K key = entry.first;
      field(stream, key);
      field(stream, entry.second);
    }
    return;
  }
  map.clear();
  for (uint32_t i = 0; i < count && stream.ok(); ++i) {
    K key{};
    V value{};
    field(stream, key);
    field(stream, value);
    // A pair goes in only when both halves were read, so a record that breaks off leaves no
    // half-read entry.
    if (stream.ok())
      map.emplace(key, value);
  }
}

/// The location remap in the form of a scalar map of 32-bit keys and
/// values.
void remapRecord(BinaryWriteStream &stream, UniformLocationRemap &remap) {
  uint32_t count = remap.size();
  field(stream, count);
  for (UniformLocationMove move : remap) {
    // Source before target, four bytes each, just as scalarMap writes a key and its value.
    field(stream, move.from);
    field(stream, move.to);
  }
}
void remapRecord(BinaryReadStream &stream, UniformLocationRemap &remap) {
  remap.clear();
  uint32_t count = 0;
  if (!countField(stream, count, 2 * kU32Bytes))
    return;
  for (uint32_t i = 0; i < count && stream.ok(); ++i) {
    UniformLocationMove move;
    field(stream, move.from);
    field(stream, move.to);
    // A refused insert is reported as a shortage of memory and not as a malformed record.
    if (stream.ok() && !remap.insert(move.from, move.to))
      outOfMemory(stream);
  }
}

template <class Stream> void u32Set(Stream &stream, std::set<uint32_t> &set) {
  uint32_t count = uint32_t(set.size());
  if (!countField(stream, count, kU32Bytes))
    return;
  if (!kReading<Stream>) {
    for (uint32_t key : set)
      field(stream, key);
    return;
  }
  // Equal keys collapse in the set, so it can end up smaller than the stored count.
  set.clear();
  for (uint32_t i = 0; i < count && stream.ok(); ++i) {
    uint32_t key = 0;
    field(stream, key);
    if (stream.ok())
      set.insert(key);
  }
}

void symbolMap(BinaryWriteStream &stream, __GLshaderSymbolMap &map) { map.write(stream); }
void symbolMap(BinaryReadStream &stream, __GLshaderSymbolMap &map) {
  // Cleared even when the stream has already failed, so names from the store's former contents do
  // not survive a broken read.
  map.clear();
  if (stream.ok())
    map.read(stream);
}

/// A dimension word: flag 1 and the inline word, or flag 0 and the entries.
void arrayDimensions(BinaryWriteStream &stream, DimensionList &dims) {
  // An inline word holds its dimensions in itself and can be stored as it is. The other form is
  // spelled out: two dimensions 2 and 3 become flag 0, count 2, then 2 and 3.
  uint8_t inlineForm = isInlineDimensionList(dims) ? 1 : 0;
  field(stream, inlineForm);
  if (inlineForm) {
    field(stream, dims);
    return;
  }
  uint32_t count = getDimensionCount(dims);
  field(stream, count);
  for (uint32_t i = 0; i < count; ++i) {
    int32_t entry = getDimension(dims, i);
    field(stream, entry);
  }
}

/// The entries of a dimension word in either form, checked as the inline
/// decoder needs them; false with the stream's error set otherwise.
bool readDimensionEntries(BinaryReadStream &stream, std::vector<uint32_t> &entries) {
  uint8_t inlineForm = 0;
  field(stream, inlineForm);
  if (!stream.ok())
    return false;
  if (inlineForm == 1) {
    DimensionList word = 0;
    field(stream, word);
    // The word must prove to be inline before getDimensionCount is asked about it, so the order of
    // these tests matters.
    if (!stream.ok() || !isInlineDimensionList(word) || getDimensionCount(word) > kInlineDimensionLimit) {
      malformed(stream);
      return false;
    }
    entries.clear();
    for (uint32_t i = 0; i < getDimensionCount(word); ++i)
      entries.push_back(uint32_t(getDimension(word, i)));
    return true;
  }
  // The flag has two valid values; any other is an error and is not taken for the long form.
  if (inlineForm != 0) {
    malformed(stream);
    return false;
  }
  uint32_t count = 0;
  if (!countField(stream, count, kU32Bytes))
    return false;
  entries.assign(count, 0);
  for (uint32_t &entry : entries)
    field(stream, entry);
  return stream.ok();
}

void arrayDimensions(BinaryReadStream &stream, DimensionList &dims) {
  std::vector<uint32_t> entries;
  if (!readDimensionEntries(stream, entries))
    return;
  // The old list is freed only after the new entries have been read whole, so a failed read leaves
  // dims as it was.
  freeDimensionList(dims);
  dims = makeDimensionList(entries);
  // The entries were not empty, so a result without dimensions means that the list could not be
  // made.
  if (!entries.empty() && getDimensionCount(dims) == 0)
    outOfMemory(stream);
}

void variableType(BinaryWriteStream &stream, __GLSLvariableType &type) { type.write(stream); }
void variableType(BinaryReadStream &stream, __GLSLvariableType &type) {
  if (stream.ok())
    type.read(stream);
}

//===----------------------------------------------------------------------===//
// Uniform records
//===----------------------------------------------------------------------===//

/// The bytes of one initializer component of \p valueType.
uint32_t componentBytes(int16_t valueType) {
  if (valueType >= 0x1404 && valueType <= 0x1406)
    return 4;
  if (valueType == 0x1407)
    return 1;
  return 8;
}

bool componentIsZero(int16_t valueType, const uint8_t *bytes) {
  // The bytes themselves are compared, so a value with only its sign bit set is not zero and is
  // stored in full.
  if (valueType >= 0x1404 && valueType <= 0x1406)
    return bytes[0] == 0 && bytes[1] == 0 && bytes[2] == 0 && bytes[3] == 0;
  if (valueType == 0x1407)
    return bytes[0] == 0;
  if (valueType == 0x140A) {
    double value = 0;
    // Copied out because the byte pointer need not be aligned for a double.
    std::memcpy(&value, bytes, sizeof value);
    return value == 0.0;
  }
  // The remaining types are never treated as zero, so their bytes are always written.
  return false;
}

// The value type goes first because it sets the component size for the rest. A bit in the mask
// marks a component left out of the stream. Four-byte components 1, 0, 0, 2 give mask 6 and 8
// stored bytes instead of 16.
template <class Stream> void initialValue(Stream &stream, UniformInitialValue &run) {
  field(stream, run.valueType);
  uint32_t size = componentBytes(run.valueType);
  uint8_t zeroMask = 0;
  // Only the writer derives the mask; the reader takes it from the stream and fills the marked
  // components with zeros.
  if (!kReading<Stream>)
    for (uint32_t k = 0; k < 4; ++k)
      zeroMask |= uint8_t(componentIsZero(run.valueType, run.components + k * size) ? 1u << k : 0u);
  field(stream, zeroMask);
  for (uint32_t k = 0; k < 4 && stream.ok(); ++k) {
    if (!(zeroMask & (1u << k)))
      stream.transfer(run.components + k * size, size);
    else if (kReading<Stream>)
      std::fill(run.components + k * size, run.components + (k + 1) * size, uint8_t(0));
  }
  field(stream, run.count);
  field(stream, run.firstComponent);
}

template <class Stream> void initialValues(Stream &stream, std::vector<UniformInitialValue> &runs) {
  uint32_t count = uint32_t(runs.size());
  if (!countField(stream, count, kLeastInitialValueBytes))
    return;
  if (kReading<Stream>)
    runs.assign(count, UniformInitialValue{});
  for (UniformInitialValue &run : runs)
    if (stream.ok())
      initialValue(stream, run);
}

// Some fields are stored only under a condition, and each condition uses a value walked earlier:
// rows and columns, blockIndex, or the type code. Those must stay ahead of what depends on them,
// or the reader would take other fields than the writer wrote.
template <class Stream> void uniformRecord(Stream &stream, __GLSLuniform &u) {
  stream.beginSection("__GLSLuniform");
  field(stream, u.firstLocation);
  text(stream, u.name);
  field(stream, u.glType);
  field(stream, u.baseType);
  field(stream, u.stageMask);
  field(stream, u.active);
  field(stream, u.rows);
  field(stream, u.columns);
  arrayDimensions(stream, u.arrayDims);
  field(stream, u.arrayStride);
  field(stream, u.arrayElement);
  // Row order has a meaning only for a matrix, so for scalars and vectors it is not stored and
  // reads back as 0.
  if (u.rows > 1 && u.columns > 1)
    field(stream, u.rowMajor);
  else if (kReading<Stream>)
    u.rowMajor = 0;
  field(stream, u.blockIndex);
  if (u.blockIndex != -1) {
    text(stream, u.queryName);
    field(stream, u.blockOffset);
  } else if (kReading<Stream>) {
    // A uniform outside a block gets offset -1, the value getActiveUniformsParam then reports for
    // it.
    u.queryName.clear();
    u.blockOffset = -1;
  }
  field(stream, u.layout);
  variableType(stream, u.variableType);
  // Taken after variableType has been walked, since this code decides which of the following
  // fields are present.
  int32_t code = u.variableType.baseTypeCode;
  if (isImageOrCounterCode(code)) {
    field(stream, u.imageQualifiers);
    field(stream, u.imageFormat);
  }
  if (isSamplerCode(code) || isImageOrCounterCode(code)) {
    field(stream, u.binding);
    field(stream, u.atomicOffset);
  }
  if (isSamplerCode(code))
    field(stream, u.textureTarget);
  field(stream, u.hasInitialValues);
  initialValues(stream, u.initialValues);
  field(stream, u.isBaseElement);
  field(stream, u.isHandle);
  // These sizes are computed from the dimensions, rows and columns and are not stored, so they
  // cannot disagree with them. An array [3][4] of 3x3 matrices gets arraySize 12, slotCount 36,
  // componentCount 9 and innermostArraySize 4.
  if (kReading<Stream>) {
    uint64_t product = getDimensionProduct(u.arrayDims);
    uint32_t dimensions = getDimensionCount(u.arrayDims);
    // A product past the table is refused by the table check.
    u.arraySize = product > UINT32_MAX ? UINT32_MAX : uint32_t(product);
    u.slotCount = u.arraySize * u.columns;
    u.componentCount = u.rows * u.columns;
    u.innermostArraySize = dimensions ? uint32_t(getDimension(u.arrayDims, dimensions - 1)) : 1;
  }
  stream.endSection("__GLSLuniform");
}

/// A present byte and, when 1, the record; the reader allocates it.
void presentUniform(BinaryWriteStream &stream, __GLSLuniform *&record) {
  uint8_t present = record ? 1 : 0;
  field(stream, present);
  if (record)
    uniformRecord(stream, *record);
}
void presentUniform(BinaryReadStream &stream, __GLSLuniform *&record) {
  uint8_t present = 0;
  field(stream, present);
  if (!stream.ok() || present == 0)
    return;
  // record refers to the caller's table entry, so the new object belongs to the table before its
  // fields are read. A read that breaks off leaves a partly filled record there, not a leaked one.
  record = new (std::nothrow) __GLSLuniform();
  if (!record) {
    outOfMemory(stream);
    return;
  }
  uniformRecord(stream, *record);
}

/// Makes \p records \p count empty entries; false when memory is short.
bool resetToNulls(std::vector<__GLSLuniform *> &records, uint32_t count) {
  records.assign(count, nullptr);
  return true;
}
// Same contract for the two table types, but only this table's resize can report failure through
// its result.
bool resetToNulls(UniformRecordTable &records, uint32_t count) {
  records.clear();
  return records.resize(count, nullptr);
}

/// A uniform-pointer list; the reader destroys the records it held first.
template <class Stream, class Table> void uniformList(Stream &stream, Table &records) {
  uint32_t count = uint32_t(records.size());
  // The old records are deleted and the list emptied before the count is read, so a refused count
  // leaves an empty list and no dangling pointers.
  if (kReading<Stream>) {
    for (__GLSLuniform *record : records)
      delete record;
    records.clear();
  }
  if (!countField(stream, count, kLeastPresentEntryBytes))
    return;
  // All entries start as null, so after an error the ones not reached can still be deleted or
  // skipped.
  if (kReading<Stream> && !resetToNulls(records, count)) {
    outOfMemory(stream);
    return;
  }
  for (__GLSLuniform *&record : records)
    if (stream.ok())
      presentUniform(stream, record);
}

//===----------------------------------------------------------------------===//
// Block records
//===----------------------------------------------------------------------===//

/// The mLocations index of each record, sorted by record address for the
/// block writer's lookups; one block, no per-entry allocation.
class RecordIndexMap {
public:
  // Sorting once lets every member lookup be a binary search instead of a scan of the whole
  // location table.
  void build(const UniformRecordTable &locations) {
    entries.reserve(locations.size());
    for (uint32_t i = 0; i < locations.size(); ++i)
      if (locations[i])
        entries.emplace_back(locations[i], i);
    // Equal addresses keep the first index: a record is entered once.
    std::stable_sort(entries.begin(), entries.end(),
                     [](const Entry &a, const Entry &b) { return a.first < b.first; });
  }
  /// The record's index, 0 when the table does not hold it.
  uint32_t find(const __GLSLuniform *record) const {
    auto found = std::lower_bound(entries.begin(), entries.end(), record,
                                  [](const Entry &entry, const __GLSLuniform *key) { return entry.first < key; });
    return found != entries.end() && found->first == record ? found->second : 0;
  }

private:
  using Entry = std::pair<const __GLSLuniform *, uint32_t>;
  std::vector<Entry> entries;
};

// Members are stored as positions in mLocations, because the blocks only refer to records that the
// location table holds. The reader therefore needs that table complete before it reads any block.
void blockMembers(BinaryWriteStream &stream, __GLuniformBlock &block, const RecordIndexMap &indices,
                  const UniformRecordTable &) {
  uint32_t count = uint32_t(block.members.size());
  field(stream, count);
  for (const __GLSLuniform *member : block.members) {
    uint32_t index = indices.find(member);
    field(stream, index);
  }
}
void blockMembers(BinaryReadStream &stream, __GLuniformBlock &block, const RecordIndexMap &,
                  const UniformRecordTable &locations) {
  block.members.clear();
  uint32_t count = 0;
  if (!countField(stream, count, kU32Bytes))
    return;
  block.members.reserve(count);
  for (uint32_t i = 0; i < count && stream.ok(); ++i) {
    uint32_t index = 0;
    field(stream, index);
    if (!stream.ok())
      return;
    // An empty position is refused as well as one past the end, since getUniformRecordIndex
    // follows member pointers without testing them.
    if (index >= locations.size() || !locations[index]) {
      malformed(stream);
      return;
    }
    block.members.push_back(locations[index]);
  }
}

// The writer uses indices and the reader uses locations; both are passed so that one walker can
// serve the two directions.
template <class Stream>
void blockRecord(Stream &stream, __GLuniformBlock &block, const RecordIndexMap &indices,
                 const UniformRecordTable &locations) {
  stream.beginSection("__GLuniformBlock");
  field(stream, block.sealed);
  field(stream, block.binding);
  text(stream, block.name);
  field(stream, block.dataSize);
  field(stream, block.arrayIndex);
  field(stream, block.stageMask);
  for (int32_t &slot : block.stageSlots)
    field(stream, slot);
  u32List(stream, block.activeUniformIndices);
  if (stream.ok())
    blockMembers(stream, block, indices, locations);
  // The length is derived from the name and capped: a 300-character name gets nameLength 256.
  if (kReading<Stream>)
    block.nameLength = std::min<uint32_t>(uint32_t(block.name.size()), kMaxBlockNameLength);
  stream.endSection("__GLuniformBlock");
}

//===----------------------------------------------------------------------===//
// Subroutine records
//===----------------------------------------------------------------------===//

template <class Stream> void subroutineFunction(Stream &stream, SubroutineFunctionEntry &entry) {
  text(stream, entry.name);
  field(stream, entry.symbolId);
  u32List(stream, entry.typeIndexes);
  uint32_t bits = uint32_t(entry.typeBits.size());
  if (!countField(stream, bits, 1))
    return;
  if (kReading<Stream>)
    entry.typeBits.assign(bits, false);
  for (uint32_t b = 0; b < bits && stream.ok(); ++b) {
    // A packed bit has no address to pass by reference, so each one travels through a local byte.
    uint8_t bit = entry.typeBits[b] ? 1 : 0;
    field(stream, bit);
    if (kReading<Stream>)
      entry.typeBits[b] = bit != 0;
  }
}

template <class Stream> void subroutineType(Stream &stream, SubroutineTypeEntry &entry) {
  text(stream, entry.name);
  field(stream, entry.typeIndex);
  u32List(stream, entry.compatibleIndexes);
}

void subroutineDimensions(BinaryWriteStream &stream, __GLSubroutineUniform &record) {
  std::vector<uint32_t> entries(record.arraySizes.begin(), record.arraySizes.end());
  // The sizes are put into a temporary dimension list so that they are stored in the same form as
  // a uniform's dimensions. The list belongs to this function and is freed after the write.
  DimensionList dims = makeDimensionList(entries);
  arrayDimensions(stream, dims);
  freeDimensionList(dims);
}
void subroutineDimensions(BinaryReadStream &stream, __GLSubroutineUniform &record) {
  std::vector<uint32_t> entries;
  if (readDimensionEntries(stream, entries))
    record.arraySizes.assign(entries.begin(), entries.end());
}

// Neither the type nor the array element is written here. stageUniforms stores the type as a
// position ahead of this record, and it writes only element 0 of an array.
template <class Stream> void subroutineUniform(Stream &stream, __GLSubroutineUniform &record) {
  stream.beginSection("__GLSubroutineUniform");
  text(stream, record.name);
  field(stream, record.location);
  subroutineDimensions(stream, record);
  field(stream, record.currentSubroutine);
  field(stream, record.defaultValue);
  field(stream, record.callSiteCount);
  scalarMap(stream, record.compatibleIndexes);
  stream.endSection("__GLSubroutineUniform");
}

/// The record's locations lie inside the stage's location limit.
bool subroutineLocationsFit(const __GLSubroutineUniform &record) {
  if (record.location < 0 || uint32_t(record.location) >= kMaxSubroutineLocations)
    return false;
  uint64_t end = uint64_t(record.location);
  uint64_t elements = 1;
  for (int32_t size : record.arraySizes) {
    elements *= size > 0 ? uint64_t(size) : 1;
    if (end + elements > kMaxSubroutineLocations)
      return false;
  }
  return true;
}

// The table owns its functions, types and uniform records. Each slot is deleted on its own, so no
// record may stand in two slots. The name maps are emptied too, as they refer to slots that are
// now gone.
void clearStageTable(StageSubroutineTable &table) {
  for (SubroutineFunctionEntry *entry : table.functions)
    delete entry;
  for (SubroutineTypeEntry *entry : table.types)
    delete entry;
  for (__GLSubroutineUniform *record : table.uniformSlots)
    delete record;
  table.functions.clear();
  table.types.clear();
  table.uniformSlots.clear();
  table.functionNames.clear();
  table.uniformNames.clear();
}

// Writes the slot total and then each occupied slot with its number; the number of entries is not
// stored. With 4 slots of which 1 and 3 are used, the stream holds 4, then 1 and its entry, then 3
// and its entry.
void stageFunctions(BinaryWriteStream &stream, StageSubroutineTable &table) {
  uint32_t slots = uint32_t(table.functions.size());
  field(stream, slots);
  for (uint32_t i = 0; i < slots; ++i) {
    if (!table.functions[i])
      continue;
    field(stream, i);
    subroutineFunction(stream, *table.functions[i]);
  }
}
void stageFunctions(BinaryReadStream &stream, StageSubroutineTable &table) {
  uint32_t slots = 0;
  field(stream, slots);
  if (!stream.ok())
    return;
  if (slots > kMaxSubroutineSlots) {
    malformed(stream);
    return;
  }
  // Slots come in ascending order and the last one is occupied, so the
  // walk ends after at most F entries.
  int64_t previous = -1;
  while (stream.ok() && previous + 1 < int64_t(slots)) {
    uint32_t slot = 0;
    field(stream, slot);
    if (!stream.ok())
      return;
    // Requiring each slot to exceed the previous one makes the loop end and keeps a slot from
    // being filled twice.
    if (slot >= slots || int64_t(slot) <= previous) {
      malformed(stream);
      return;
    }
    auto *entry = new (std::nothrow) SubroutineFunctionEntry();
    if (!entry) {
      outOfMemory(stream);
      return;
    }
    subroutineFunction(stream, *entry);
    // The entry goes to the table even when its fields broke off, since nothing here deletes it.
    table.addFunction(entry->name, int32_t(slot), entry);
    previous = slot;
  }
}

void stageTypes(BinaryWriteStream &stream, StageSubroutineTable &table) {
  uint32_t count = uint32_t(table.types.size());
  field(stream, count);
  for (SubroutineTypeEntry *entry : table.types) {
    // A missing type is written as an empty entry, because uniforms refer to types by position and
    // skipping one would shift all that follow.
    SubroutineTypeEntry empty;
    subroutineType(stream, entry ? *entry : empty);
  }
}
void stageTypes(BinaryReadStream &stream, StageSubroutineTable &table) {
  uint32_t count = 0;
  if (!countField(stream, count, kLeastTypeBytes))
    return;
  table.types.reserve(count);
  for (uint32_t i = 0; i < count && stream.ok(); ++i) {
    auto *entry = new (std::nothrow) SubroutineTypeEntry();
    if (!entry) {
      outOfMemory(stream);
      return;
    }
    // Added before its fields are read, so a broken read leaves the entry owned by the table.
    table.types.push_back(entry);
    subroutineType(stream, *entry);
  }
}

void stageUniforms(BinaryWriteStream &stream, StageSubroutineTable &table) {
  uint32_t count = 0;
  // This count and the loop below must use the same condition, or the reader would expect a
  // different number of records.
  for (const __GLSubroutineUniform *record : table.uniformSlots)
    count += record && record->arrayElementIndex == 0 ? 1 : 0;
  field(stream, count);
  for (__GLSubroutineUniform *record : table.uniformSlots) {
    if (!record || record->arrayElementIndex != 0)
      continue;
    // The type's position in the stage's type list; a uniform no call uses
    // has none.
    uint32_t type = kNoTypeRecord;
    for (size_t t = 0; t < table.types.size(); ++t)
      if (table.types[t] == record->type)
        type = uint32_t(t);
    field(stream, type);
    subroutineUniform(stream, *record);
  }
}
void stageUniforms(BinaryReadStream &stream, StageSubroutineTable &table) {
  uint32_t count = 0;
  if (!countField(stream, count, kLeastSubroutineUniformBytes))
    return;
  for (uint32_t i = 0; i < count && stream.ok(); ++i) {
    uint32_t type = 0;
    field(stream, type);
    if (!stream.ok())
      return;
    // The types of the stage have been read by now, so the position can be checked before it is
    // used.
    if (type != kNoTypeRecord && type >= table.types.size()) {
      malformed(stream);
      return;
    }
    auto *record = new (std::nothrow) __GLSubroutineUniform();
    if (!record) {
      outOfMemory(stream);
      return;
    }
    record->type = type == kNoTypeRecord ? nullptr : table.types[type];
    subroutineUniform(stream, *record);
    // The record is not in the table yet, so it has to be deleted here. The location check must
    // come before addUniform, which places the record in the slots.
    if (!stream.ok() || !subroutineLocationsFit(*record)) {
      delete record;
      malformed(stream);
      return;
    }
    if (!table.addUniform(record)) {
      outOfMemory(stream);
      return;
    }
  }
  // Active indices are renumbered without gaps in slot order: records in slots 0, 1 and 4 get 0, 1
  // and 2.
  int32_t ordinal = 0;
  for (__GLSubroutineUniform *record : table.uniformSlots)
    if (record)
      record->activeIndex = ordinal++;
}

//===----------------------------------------------------------------------===//
// Store members
//===----------------------------------------------------------------------===//

template <class Stream> void stageWords(Stream &stream, uint32_t (&words)[kUniformStageCount]) {
  for (uint32_t &word : words)
    field(stream, word);
}

template <class Stream> void atomicCounterBuffers(Stream &stream, std::vector<AtomicCounterBuffer> &buffers) {
  uint32_t count = uint32_t(buffers.size());
  if (!countField(stream, count, kLeastAtomicBufferBytes))
    return;
  // Every buffer starts from its default state, which is what the ones not reached keep if the
  // stream fails.
  if (kReading<Stream>)
    buffers.assign(count, AtomicCounterBuffer{});
  for (AtomicCounterBuffer &buffer : buffers) {
    field(stream, buffer.binding);
    field(stream, buffer.dataSize);
    field(stream, buffer.activeCounterCount);
    u32List(stream, buffer.activeUniformIndices);
  }
}

using ExplicitLocations = std::map<uint32_t, ProgramUniformsImpl::ExplicitLocation>;

void explicitLocations(BinaryWriteStream &stream, ExplicitLocations &map) {
  uint32_t count = uint32_t(map.size());
  field(stream, count);
  for (auto &entry : map) {
    uint32_t location = entry.first;
    field(stream, location);
    field(stream, entry.second.locationCount);
    text(stream, entry.second.name);
  }
}
void explicitLocations(BinaryReadStream &stream, ExplicitLocations &map) {
  map.clear();
  uint32_t count = 0;
  if (!countField(stream, count, kLeastExplicitLocationBytes))
    return;
  for (uint32_t i = 0; i < count && stream.ok(); ++i) {
    uint32_t location = 0;
    ProgramUniformsImpl::ExplicitLocation entry;
    field(stream, location);
    field(stream, entry.locationCount);
    text(stream, entry.name);
    // Only a whole entry is kept, and a repeated location leaves the first one in place.
    if (stream.ok())
      map.emplace(location, std::move(entry));
  }
}

void placeholderLocations(BinaryWriteStream &stream, std::map<std::string, int32_t> &map) {
  uint32_t count = uint32_t(map.size());
  field(stream, count);
  for (auto &entry : map) {
    std::string name = entry.first;
    text(stream, name);
    field(stream, entry.second);
  }
}
void placeholderLocations(BinaryReadStream &stream, std::map<std::string, int32_t> &map) {
  map.clear();
  uint32_t count = 0;
  if (!countField(stream, count, kLeastPlaceholderBytes))
    return;
  for (uint32_t i = 0; i < count && stream.ok(); ++i) {
    std::string name;
    int32_t location = 0;
    text(stream, name);
    field(stream, location);
    // As in the other maps, a repeated name keeps its first location.
    if (stream.ok())
      map.emplace(std::move(name), location);
  }
}

/// The scheme's record as its mLocations index (first match); a measuring
/// pass writes 0, only the size counts there.
void schemeRecord(BinaryWriteStream &stream, ImageUniformScheme &scheme,
                  const UniformRecordTable &locations) {
  uint64_t index = 0;
  // The linear search is spared when only the size is wanted, since an index takes 8 bytes
  // whatever its value. scheme.uniform must be in the table: for a record that is not, the index
  // is the table's size, which the reader refuses.
  if (stream.getMode() != BinaryStreamMode::Counting)
    index = uint64_t(std::find(locations.begin(), locations.end(), scheme.uniform) - locations.begin());
  field(stream, index);
}
void schemeRecord(BinaryReadStream &stream, ImageUniformScheme &scheme,
                  const UniformRecordTable &locations) {
  uint64_t index = 0;
  field(stream, index);
  if (!stream.ok())
    return;
  if (index >= locations.size() || !locations[index]) {
    malformed(stream);
    return;
  }
  scheme.uniform = locations[index];
}

} // namespace

//===----------------------------------------------------------------------===//
// Store walk
//===----------------------------------------------------------------------===//

template <class Stream> void ProgramUniformsImpl::walkUniformEntries(Stream &stream) {
  stream.beginSection("UNIFORMS");
  // Everything this pass or a later one fills in is emptied first, so appending below does not add
  // to old contents.
  if (kReading<Stream>) {
    clearRecords();
    mUniformNames.clear();
    mActiveUniforms.clear();
    mBuiltInUniformIds.clear();
    mActiveBuiltIns.clear();
  }
  field(stream, mActiveUniformCount);
  uint32_t count = uint32_t(mLocations.size());
  if (countField(stream, count, kLeastPresentEntryBytes)) {
    // If the table cannot be made, the error set here stops the loop at its first test.
    if (kReading<Stream> && !resetToNulls(mLocations, count))
      outOfMemory(stream);
    for (__GLSLuniform *&record : mLocations) {
      if (!stream.ok())
        break;
      stream.beginSection("UNIFORM ENTRY");
      presentUniform(stream, record);
      stream.endSection("UNIFORM ENTRY");
    }
  }
  if (kReading<Stream> && stream.ok()) {
    // The names are not entered here: the stored name map read later
    // replaces whatever this pass would enter.
    for (__GLSLuniform *record : mLocations) {
      if (!record || !record->active)
        continue;
      int32_t code = record->variableType.baseTypeCode;
      uint8_t layout = record->variableType.bindlessLayout;
      bool handle = layout == kBindlessSampler || layout == kBindlessImage;
      if (isSamplerCode(code))
        (handle ? mHandleUniforms : mSamplerUniforms).push_back(record);
      else if (isImageCode(code) && handle)
        mHandleUniforms.push_back(record);
    }
    // Gives active records their index in location order: active locations 0, 2 and 5 become 0, 1
    // and 2. The stored list read later replaces mActiveUniforms, but rebuildAtomicCounterBuffers
    // needs it before that.
    for (uint32_t i = 0; i < mLocations.size(); ++i) {
      if (mLocations[i] && mLocations[i]->active) {
        mLocations[i]->activeIndex = int32_t(mActiveUniforms.size());
        mActiveUniforms.push_back(i);
      }
    }
  }
  stream.endSection("UNIFORMS");
}

template <class Stream> void ProgramUniformsImpl::walkUniformBlocks(Stream &stream) {
  stream.beginSection("UNIFORMS BLOCK");
  RecordIndexMap indices;
  // The writer needs the record positions, while the reader needs the old blocks gone, because
  // their member pointers referred to records already deleted.
  if (!kReading<Stream>) {
    indices.build(mLocations);
  } else {
    for (__GLuniformBlock *&block : mUniformBlocks) {
      delete block;
      block = nullptr;
    }
    mLegacyUniformBlock = __GLuniformBlock();
    mBlockNames.clear();
  }
  stream.beginSection("LEGACY UNIFORM BLOCK");
  blockRecord(stream, mLegacyUniformBlock, indices, mLocations);
  stream.endSection("LEGACY UNIFORM BLOCK");
  field(stream, mUniformBlockCount);
  // The count is reset to 0 before the error is set, so no later loop runs past the fixed array of
  // blocks.
  if (kReading<Stream> && stream.ok() && mUniformBlockCount > kMaxUniformBlocks) {
    mUniformBlockCount = 0;
    malformed(stream);
  }
  for (uint32_t j = 0; j < mUniformBlockCount && stream.ok(); ++j) {
    if (kReading<Stream>) {
      mUniformBlocks[j] = new (std::nothrow) __GLuniformBlock();
      if (!mUniformBlocks[j]) {
        outOfMemory(stream);
        break;
      }
    }
    blockRecord(stream, *mUniformBlocks[j], indices, mLocations);
    if (kReading<Stream> && stream.ok())
      insertName(mBlockNames, mUniformBlocks[j]->name, int32_t(j));
  }
  // After a failure the count is cut back to the blocks that exist. They are filled from slot 0
  // upwards, so the first null marks their number: if 5 were announced and the third broke off, 3
  // remain.
  if (kReading<Stream> && !stream.ok())
    mUniformBlockCount = uint32_t(std::find(mUniformBlocks, mUniformBlocks + kMaxUniformBlocks, nullptr) -
                                  mUniformBlocks);
  stream.endSection("UNIFORMS BLOCK");
}

template <class Stream> void ProgramUniformsImpl::walkImageUniformSchemes(Stream &stream) {
  stream.beginSection("IMAGE UNIFORM SCHEMES");
  uint32_t count = uint32_t(mImageUniformSchemes.size());
  if (countField(stream, count, kLeastSchemeBytes)) {
    // Each entry starts as a fresh scheme, so whatever the stream does not carry has its initial
    // value.
    if (kReading<Stream>)
      mImageUniformSchemes.assign(count, newImageUniformScheme());
    for (ImageUniformScheme &scheme : mImageUniformSchemes) {
      if (!stream.ok())
        break;
      schemeRecord(stream, scheme, mLocations);
      for (int32_t &index : scheme.stageIndices)
        field(stream, index);
    }
  }
  stream.endSection("IMAGE UNIFORM SCHEMES");
}

// Derives the counter buffers from the active uniform records. It must run while mActiveUniforms
// is still the list walkUniformEntries just built, since its entries are followed without a check.
void ProgramUniformsImpl::rebuildAtomicCounterBuffers() {
  mAtomicCounterBuffers.clear();
  mAtomicCounterBufferOfUniform.clear();
  for (uint32_t s = 0; s < kStageCount; ++s) {
    mStageAtomicBufferSets[s].clear();
    mStageAtomicBufferLists[s].clear();
  }
  mHasAtomicCounters = 0;
  for (uint32_t index : mActiveUniforms) {
    __GLSLuniform *record = mLocations[index];
    if (record->variableType.baseTypeCode != kAtomicCounterCode)
      continue;
    addAtomicCounterToBuffers(record, 255);
    mHasAtomicCounters = 1;
  }
}

template <class Stream> void ProgramUniformsImpl::walkSubroutines(Stream &stream) {
  stream.beginSection("SUBROUTINES");
  bool any = false;
  for (StageSubroutineTable &table : mStageSubroutines) {
    // Looked at before the table is cleared. When writing, a store with no functions in any stage
    // needs just one zero byte; when reading, the stored byte replaces this result.
    any = any || !table.functions.empty();
    if (kReading<Stream>)
      clearStageTable(table);
  }
  uint8_t present = any ? 1 : 0;
  field(stream, present);
  if (stream.ok() && present) {
    // All stages' functions come first, then all types, then all uniforms. A uniform names its
    // type by position, so a stage's types must exist before its uniforms are read.
    for (StageSubroutineTable &table : mStageSubroutines)
      if (stream.ok())
        stageFunctions(stream, table);
    for (StageSubroutineTable &table : mStageSubroutines)
      if (stream.ok())
        stageTypes(stream, table);
    for (StageSubroutineTable &table : mStageSubroutines)
      if (stream.ok())
        stageUniforms(stream, table);
  }
  stream.endSection("SUBROUTINES");
}

// The order of this list is the format. Uniform records come first, because the blocks and image
// schemes refer to them by index. After an error the remaining reads leave their scalar fields as
// they are, so only the steps that follow pointers are guarded.
template <class Stream> void ProgramUniformsImpl::walkSerialized(Stream &stream) {
  stream.beginSection("ProgramUniformsImpl");
  stream.beginSection("ProgramUniformsImpl");
  field(stream, mHasUniformBlocks);
  stageWords(stream, mStageBindingSlotCounts);
  walkUniformEntries(stream);
  if (stream.ok())
    walkUniformBlocks(stream);
  if (stream.ok())
    walkImageUniformSchemes(stream);
  stream.beginSection("ATOMIC COUNTERS");
  // Nothing is stored in this section; the reader derives the buffers here, and the stored buffer
  // tables further down then replace them.
  if (kReading<Stream> && stream.ok())
    rebuildAtomicCounterBuffers();
  stream.endSection("ATOMIC COUNTERS");
  stream.endSection("ProgramUniformsImpl");
  if (stream.ok())
    walkSubroutines(stream);
  field(stream, uniformIndexBase);
  // These words are in the stream twice, and both places must stay for the following fields to
  // line up. On reading, the second set is the one that remains.
  stageWords(stream, mStageBindingSlotCounts);
  field(stream, mBuiltInStateBits);
  stageWords(stream, mStageBlockSlotCounts);
  stageWords(stream, mStageBlockLimits);
  symbolMap(stream, mUniformNames);
  u32Set(stream, mBuiltInUniformIds);
  // Replaces the list derived in walkUniformEntries, which is why serializedTablesConsistent
  // checks these indices again.
  u32List(stream, mActiveUniforms);
  field(stream, mHasAtomicCounters);
  atomicCounterBuffers(stream, mAtomicCounterBuffers);
  for (std::map<uint32_t, uint8_t> &set : mStageAtomicBufferSets)
    scalarMap(stream, set);
  for (std::vector<uint32_t> &list : mStageAtomicBufferLists)
    u32List(stream, list);
  remapRecord(stream, mLocationRemap);
  u32List(stream, mActiveBuiltIns);
  symbolMap(stream, mBlockNames);
  explicitLocations(stream, mExplicitLocations);
  scalarMap(stream, mPendingAtomicCounters);
  scalarMap(stream, mAtomicCounterBufferOfUniform);
  placeholderLocations(stream, mPlaceholderLocations);
  stream.beginSection("mBuiltInUniforms");
  uniformList(stream, mBuiltInUniforms);
  stream.endSection("mBuiltInUniforms");
  stream.beginSection("mTempUniforms");
  uniformList(stream, mTempUniforms);
  stream.endSection("mTempUniforms");
  stream.endSection("ProgramUniformsImpl");
}

void ProgramUniformsImpl::writeSerialized(BinaryWriteStream &stream) const {
  // The write direction of the walk only reads the store.
  const_cast<ProgramUniformsImpl *>(this)->walkSerialized(stream);
}

void ProgramUniformsImpl::readSerialized(BinaryReadStream &stream) {
  walkSerialized(stream);
  // The check has to wait for the whole walk, since it needs uniformIndexBase and the name maps,
  // which come late in the stream. Its failure is reported as the stream's error.
  if (stream.ok() && !serializedTablesConsistent())
    malformed(stream);
}

//===----------------------------------------------------------------------===//
// Consistency of a store read back
//===----------------------------------------------------------------------===//

namespace {

bool initialValuesInside(const __GLSLuniform &record) {
  for (const UniformInitialValue &run : record.initialValues) {
    // The zero test on componentCount guards the division and remainder below.
    if (run.count < 1 || run.count > 4 || record.componentCount == 0)
      return false;
    // firstComponent counts from the start of the whole array, and a run must stay inside its own
    // element. With 3 components, element 2 covers 6 to 8: a run of 2 from 7 passes since 1 + 2 =
    // 3, but a run of 3 gives 4 and is refused.
    if (run.firstComponent / record.componentCount != record.arrayElement ||
        run.firstComponent % record.componentCount + run.count > record.componentCount)
      return false;
  }
  return true;
}

// Rows and columns of 1 to 4 keep a record at 16 components at most. A texture target of -1 is
// allowed beside the numbered ones.
bool recordShapeSound(const __GLSLuniform &record) {
  return record.rows >= 1 && record.rows <= 4 && record.columns >= 1 && record.columns <= 4 &&
         record.textureTarget >= -1 && record.textureTarget <= kLastTextureTarget && initialValuesInside(record);
}

// The storage build takes a slot's value kind from the type code, and the
// setters check baseType: both must be what the link gave the record. A
// user uniform's baseType is derived from its type, a built-in's is its
// type code.
bool userTypeAsLinked(const __GLSLuniform &record) {
  return uniformTypeIsKnown(record.variableType.baseTypeCode) && record.baseType == baseTypeOf(record.variableType);
}

bool builtInTypeAsLinked(const __GLSLuniform &record) {
  int16_t code = record.variableType.baseTypeCode;
  return uniformTypeIsKnown(code) && record.baseType == uint16_t(code);
}

bool blockSound(const __GLuniformBlock &block) {
  if (block.binding > kMaxUniformBlockBinding)
    return false;
  // A slot of -1 is accepted as a block without a slot in that stage; any other must lie below the
  // stage's limit.
  for (int32_t slot : block.stageSlots)
    if (slot < -1 || slot >= int32_t(kStageUniformBlockLimit))
      return false;
  return true;
}

} // namespace

bool ProgramUniformsImpl::serializedTablesConsistent() const {
  const size_t size = mLocations.size();
  // Takes a 64-bit index so that sums of location and element can be tested before anything is
  // narrowed.
  auto present = [&](uint64_t index) { return index < size && mLocations[index]; };
  // Every record sits at its own location and every head's run of elements
  // is whole; the run is walked from its head only, so the check is linear.
  for (size_t i = 0; i < size; ++i) {
    const __GLSLuniform *record = mLocations[i];
    if (!record)
      continue;
    const uint64_t first = record->firstLocation;
    // A three-element array at 10 must have elements 0, 1 and 2 at 10, 11 and 12. The sums are
    // formed in 64 bits, so large stored values cannot wrap past the comparison with size.
    if (first + record->arrayElement != i || record->arrayElement >= record->arraySize ||
        first + record->arraySize > size || !recordShapeSound(*record) || !userTypeAsLinked(*record))
      return false;
    if (record->arrayElement != 0)
      continue;
    // Each element must name the same first location and size as its head, because lookups add an
    // element number to the head and use the record found there.
    for (uint64_t e = 1; e < record->arraySize; ++e)
      if (!present(first + e) || mLocations[first + e]->firstLocation != first ||
          mLocations[first + e]->arraySize != record->arraySize)
        return false;
  }
  for (const __GLSLuniform *record : mBuiltInUniforms)
    if (record && (!recordShapeSound(*record) || !builtInTypeAsLinked(*record)))
      return false;
  for (const __GLSLuniform *record : mTempUniforms)
    if (record && (!recordShapeSound(*record) || !userTypeAsLinked(*record)))
      return false;
  for (const auto &entry : mUniformNames.index) {
    if (entry.second < 0)
      return false;
    uint32_t value = uint32_t(entry.second);
    // Smaller values are built-in ids, which do not index mLocations.
    if (value < uniformIndexBase)
      continue;
    uint32_t location = value - uniformIndexBase;
    // A user name has to lead to the head of its array. getUniformElementRecordIndex adds the
    // element to this position, so a name leading to element 1 would shift every result by one.
    if (!present(location) || mLocations[location]->firstLocation != location)
      return false;
  }
  for (uint32_t index : mActiveUniforms)
    if (!present(index))
      return false;
  // A built-in id names a registered built-in record.
  auto builtInPresent = [&](uint32_t id) {
    // Ids from uniformIndexBase upwards belong to user uniforms, so a built-in id must lie below
    // it as well as inside its own table.
    return id < uniformIndexBase && id < mBuiltInUniforms.size() && mBuiltInUniforms[id];
  };
  for (uint32_t id : mActiveBuiltIns)
    if (!builtInPresent(id))
      return false;
  for (uint32_t id : mBuiltInUniformIds)
    if (!builtInPresent(id))
      return false;
  if (!blockSound(mLegacyUniformBlock))
    return false;
  // The slots up to the stored count must all be filled.
  for (uint32_t j = 0; j < mUniformBlockCount; ++j)
    if (!mUniformBlocks[j] || !blockSound(*mUniformBlocks[j]))
      return false;
  for (const AtomicCounterBuffer &buffer : mAtomicCounterBuffers)
    if (buffer.binding >= kAtomicBindingLimit)
      return false;
  // Keys are buffer indices, the same ones getAtomicCounterBufferParam searches for, so each must
  // name an existing buffer; the values are held to the binding limit.
  for (const auto &set : mStageAtomicBufferSets)
    for (const auto &entry : set)
      if (entry.first >= mAtomicCounterBuffers.size() || entry.second >= kAtomicBindingLimit)
        return false;
  // The mapped value is handed out as a uniform's counter buffer index, so it must be usable with
  // the buffer queries.
  for (const auto &entry : mAtomicCounterBufferOfUniform)
    if (entry.second >= mAtomicCounterBuffers.size())
      return false;
  return true;
}

} // namespace qa
