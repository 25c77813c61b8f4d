// The FormatInfo table, the client layout ids and the product-family
// override.
#include "core/resources/FormatInfo.h"

#include "core/resources/PixelFormatTable.h"
#include "device/KernelDevice.h"

#include <mutex>

namespace qa {
namespace {

// A negative row stands for a view without a descriptor and gives null, so a reader of a view has
// to allow for that. There is no upper check; the row must exist in pixelFormatTable.
constexpr const PixelFormatDescriptor* descriptorRow(int32_t row) {
  return row < 0 ? nullptr : &pixelFormatTable[row];
}

#define VIEW(Row, Scale, Kind, Conversion, Override, Shader, Variant) \
  FormatView { descriptorRow(Row), Scale, Kind, Conversion, Override, Shader, Variant }

// Writable: the product-family override copies its alternates over twelve
// records, once, before any context reads them.
FormatInfo gFormatInfo[kFormatIdCount] = {
#define FORMAT_INFO(Id, ...) FormatInfo{__VA_ARGS__},
#include "core/resources/FormatInfoTable.def"
#undef FORMAT_INFO
};

// The record replaces the table entry at id as a whole, so it has to carry the unchanged fields as
// well.
struct FormatInfoAlternate {
  FormatId id;
  FormatInfo record;
};

// With FORMAT_INFO expanding to nothing, this pass over the .def file keeps just the alternates.
constexpr FormatInfoAlternate kFamily18Alternates[] = {
#define FORMAT_INFO(...)
#define FORMAT_INFO_ALTERNATE(Id, ...) {Id, FormatInfo{__VA_ARGS__}},
#include "core/resources/FormatInfoTable.def"
#undef FORMAT_INFO
};

#undef VIEW

// Building gFormatInfo drops the Id argument and places records by position. This pass keeps the
// ids alone, so that the order can be checked at compile time.
constexpr uint16_t kRecordIds[] = {
#define FORMAT_INFO(Id, ...) Id,
#include "core/resources/FormatInfoTable.def"
#undef FORMAT_INFO
};

// The loop finds a swapped, repeated or skipped id; the final count finds records absent from the
// end, which the loop would accept.
constexpr bool recordsAreInIdOrder() {
  for (uint32_t i = 0; i < sizeof kRecordIds / sizeof kRecordIds[0]; ++i)
    if (kRecordIds[i] != i) return false;
  return sizeof kRecordIds / sizeof kRecordIds[0] == kFormatIdCount;
}
static_assert(recordsAreInIdOrder(), "FormatInfoTable.def holds ids 0-436 in order");
static_assert(sizeof kFamily18Alternates / sizeof kFamily18Alternates[0] == 12,
              "product family 18 replaces twelve records");

// clientLayoutIds hands ids out row by row, in column order, without gaps;
// each row is its first id and its columns.
struct ClientLayoutRow {
  uint16_t firstId;
  // Bit t is set when the class has a layout for type code t.
  uint32_t columns;
};

// Both ends are included: columnRange(1, 3) is 15 & ~1 = 14, bits 1 to 3. Shifting 2u by last, not
// 1u by last + 1, keeps last = 31 defined: the shift gives 0 and the subtraction wraps to all
// ones.
constexpr uint32_t columnRange(uint32_t first, uint32_t last) {
  return ((2u << last) - 1) & ~((1u << first) - 1);
}
constexpr uint32_t column(uint32_t c) { return 1u << c; }

constexpr uint32_t kPlain = columnRange(TypeByte, TypeFloat);
constexpr uint32_t kFourComponentPacked =
    column(TypeUnsignedShort4444) | column(TypeUnsignedShort5551) | column(TypeUnsignedInt8888) |
    column(TypeUnsignedInt1010102) | column(TypeUnsignedShort4444Rev) |
    column(TypeUnsignedShort1555Rev) | column(TypeUnsignedInt8888Rev) |
    column(TypeUnsignedInt2101010Rev);
constexpr uint32_t kThreeComponentPacked =
    column(TypeUnsignedByte332) | column(TypeUnsignedShort565) | column(TypeUnsignedByte233Rev) |
    column(TypeUnsignedShort565Rev) | column(TypeUnsignedInt10f11f11fRev) |
    column(TypeUnsignedInt5999Rev);

// The row index is the format class. Adding a column to a row moves the first id of each later
// row, and with it the FormatInfo records those ids select.
constexpr ClientLayoutRow kClientLayoutRows[kClientFormatClassCount] = {
    {0, columnRange(TypeByte, TypeBitmap)},
    {9, kPlain},
    {17, kPlain},
    {25, kPlain},
    {33, kPlain},
    {41, kPlain | kThreeComponentPacked | column(TypeUnsignedInt8888Rev) |
             column(TypeUnsignedInt2101010Rev)},
    {57, kPlain | kThreeComponentPacked | column(TypeUnsignedInt8888Rev)},
    {72, kPlain | kFourComponentPacked},
    {88, kPlain | kFourComponentPacked},
    {104, kPlain | kFourComponentPacked},
    {120, kPlain},
    {128, kPlain | kFourComponentPacked},
    {144, kPlain | kThreeComponentPacked},
    {158, kPlain},
    {166, kPlain},
    {174, kPlain | kFourComponentPacked},
    {190, kPlain | kThreeComponentPacked},
    {204, kPlain | kFourComponentPacked},
    {220, kPlain | kThreeComponentPacked},
    {234, kPlain},
    {242, kPlain},
    {250, kPlain},
    {258, kPlain},
    {266, kPlain},
    {274, kPlain},
    {282, columnRange(TypeByte, TypeBitmap) | column(TypeUnsignedInt248) |
              column(TypeFloat32UnsignedInt248Rev)},
    {293, kPlain | column(TypeUnsignedInt248) | column(TypeFloat32UnsignedInt248Rev) |
              column(TypeDepth24InWords)},
    {304, column(TypeUnsignedInt248) | column(TypeFloat32UnsignedInt248Rev)},
};

constexpr uint32_t columnCount(uint32_t columns) {
  uint32_t n = 0;
  // Each step clears the lowest set bit, so 0b1011 takes three rounds.
  for (; columns; columns &= columns - 1) ++n;
  return n;
}

constexpr bool rowsLeaveNoGaps() {
  for (uint32_t r = 1; r < kClientFormatClassCount; ++r)
    if (kClientLayoutRows[r].firstId !=
        kClientLayoutRows[r - 1].firstId + columnCount(kClientLayoutRows[r - 1].columns))
      return false;
  const ClientLayoutRow& last = kClientLayoutRows[kClientFormatClassCount - 1];
  // The last row starts at 304 and has two columns, so the surface formats have to begin at 306.
  return last.firstId + columnCount(last.columns) == kFirstSurfaceFormatId;
}
static_assert(rowsLeaveNoGaps(), "client layout ids run from 0 to 305 without gaps");

// The struct wraps the array because a function can't return a bare one.
struct ClientLayoutTable {
  uint16_t ids[kClientFormatClassCount][kClientTypeCodeCount];
};

constexpr ClientLayoutTable buildClientLayoutTable() {
  ClientLayoutTable table = {};
  for (uint32_t r = 0; r < kClientFormatClassCount; ++r) {
    uint16_t next = kClientLayoutRows[r].firstId;
    // The id advances on set columns only; a hole gets kNoFormatId and uses up no id. In the row
    // starting at 9, TypeByte gets 9 and TypeFloat 16.
    for (uint32_t t = 0; t < kClientTypeCodeCount; ++t)
      table.ids[r][t] = kClientLayoutRows[r].columns & column(t) ? next++ : kNoFormatId;
  }
  return table;
}

constexpr ClientLayoutTable kClientLayouts = buildClientLayoutTable();

} // namespace

// Indexing through this reference skips the range checks that clientLayoutId makes.
const uint16_t (&clientLayoutIds)[kClientFormatClassCount][kClientTypeCodeCount] =
    kClientLayouts.ids;

// A negative id cast to unsigned becomes a huge number and also gives null. The pointer refers to
// the shared table itself, so it sees records replaced by updateFormatTableForPlatform.
const FormatInfo* lookupFormatInfo(uint32_t id) {
  return id < kFormatIdCount ? &gFormatInfo[id] : nullptr;
}

FormatId clientLayoutId(uint32_t formatClass, uint32_t typeCode) {
  if (formatClass >= kClientFormatClassCount || typeCode >= kClientTypeCodeCount)
    return kNoFormatId;
  return kClientLayouts.ids[formatClass][typeCode];
}

// Formats pair up by sharing an equivalentId. One whose equivalentId is kNoFormatId pairs with
// nothing, not even itself.
bool isMemoryCopyPair(uint32_t sourceId, uint32_t destinationId) {
  const FormatInfo* source = lookupFormatInfo(sourceId);
  const FormatInfo* destination = lookupFormatInfo(destinationId);
  return source && destination && source->equivalentId != kNoFormatId &&
         source->equivalentId == destination->equivalentId;
}

// True is returned solely by the call that performed the copy; later calls on the same family get
// false, as other families do.
bool updateFormatTableForPlatform(const HardwareInfo& hardware) {
  if (hardware.Platform.eProductFamily != PRODUCT_VARDOCK) return false;
  // The table is process-wide: a second screen must not rewrite records
  // that contexts of the first are reading.
  static std::once_flag applied;
  bool wrote = false;
  // Concurrent callers wait here until the copy is complete, so none returns with the table half
  // replaced.
  std::call_once(applied, [&wrote] {
    for (const FormatInfoAlternate& alternate : kFamily18Alternates)
      gFormatInfo[alternate.id] = alternate.record;
    wrote = true;
  });
  return wrote;
}

} // namespace qa
