//===- metrics/QueryRegisterProgramming.cpp - Registers a query writes ----===//

#include "metrics/QueryRegisterProgramming.h"

#include "metrics/MetricsClient.h"

#include <cstring>

namespace qa {

namespace {

// Builds a query's begin and end register lists from a table keyed by generation name.
// programNullHardwareQuery splits one caller buffer into flags and data and passes them to
// programQueryTypes, which clears everything and then walks the types. The row of an available
// type reaches the record through mergeRegisterWrites. A generation without a row leaves both
// lists empty.
constexpr uint32_t QueryTypeCount = 38;
constexpr uint32_t FlagBytes = 8;
constexpr uint32_t DataBytes = 252;
/// Bits 29..30 of a type's control word select the lists it programs.
constexpr uint32_t ListSelectionMask = 0x60000000;
/// Only type 0 is available, on every generation that has a table, and
/// only its control word selects lists.
constexpr uint32_t ControlWords[QueryTypeCount] = {0x20000000};

struct TypeZeroRow {
  const char *generation;
  uint32_t reg;
  uint32_t beginValue;
  uint32_t endValue;
};

// The two values of a row share their high half, and the end value's low half is zero.
constexpr TypeZeroRow TypeZeroRows[] = {
    {"Orv7_5", 0x20C0, 0x001C001C, 0x001C0000}, {"Orv8", 0x20C0, 0x001C001C, 0x001C0000},
    {"Orv9", 0x20D8, 0x00030003, 0x00030000},   {"Orv10", 0x20D8, 0x00030003, 0x00030000},
    {"Orv11", 0x20D8, 0x00030003, 0x00030000},
};

// Null for an unlisted generation; typeAvailable then refuses every type, so the row is not
// dereferenced.
const TypeZeroRow *typeZeroRow(const char *Generation) {
  for (const TypeZeroRow &Row : TypeZeroRows)
    if (std::strcmp(Row.generation, Generation) == 0)
      return &Row;
  return nullptr;
}

/// The generations with an availability table are those of the type-0
/// rows; every table holds 1 for type 0 and 0 for the rest.
bool typeAvailable(const TypeZeroRow *Row, uint32_t Type) { return Row && Type == 0; }

void programType(RegisterProgrammingRecord &Record, const TypeZeroRow &Row, uint8_t *Flags) {
  if (Flags)
    Flags[0] |= 1;
  const RegisterWrite Begin{Row.reg, Row.beginValue}, End{Row.reg, Row.endValue};
  mergeRegisterWrites(Record, &Begin, 1, &End, 1);
}

void mergeList(PmRegEntry *Entries, uint32_t &Count, const RegisterWrite *Pairs, uint32_t PairCount) {
  for (uint32_t I = 0; I < PairCount; ++I) {
    PmRegEntry *Listed = nullptr;
    for (uint32_t J = 0; J < Count && !Listed; ++J)
      if (Entries[J].offset == Pairs[I].offset)
        Listed = &Entries[J];
    // With 0x00030003 listed, a pair of value 0x00040000 for the same register turns the entry
    // into 0x00070003. A value with a nonzero low half gets an entry of its own even when the
    // register is listed.
    if (Listed && (Pairs[I].value & 0xFFFF) == 0) {
      Listed->value |= Pairs[I].value;
      continue;
    }
    if (Count < PmMaxEntries) {
      Entries[Count].offset = Pairs[I].offset;
      Entries[Count].value = Pairs[I].value;
      ++Count;
    }
  }
}

} // namespace

void mergeRegisterWrites(RegisterProgrammingRecord &Record, const RegisterWrite *Begin, uint32_t BeginCount,
                         const RegisterWrite *End, uint32_t EndCount) {
  // Every pair counts as an append here, even one that would be merged. Testing both lists before
  // touching either keeps begin and end matched.
  if (!Begin || !End || Record.beginCount + BeginCount > PmMaxEntries || Record.endCount + EndCount > PmMaxEntries)
    return;
  mergeList(Record.beginEntries, Record.beginCount, Begin, BeginCount);
  mergeList(Record.endEntries, Record.endCount, End, EndCount);
}

int programQueryTypes(RegisterProgrammingRecord *Record, uint8_t *Flags, uint8_t *Data, uint32_t DataSize) {
  if (!Record)
    return 0;
  std::memset(Record, 0, sizeof(*Record));
  if (Flags)
    std::memset(Flags, 0, FlagBytes);
  if (Data)
    std::memset(Data, 0, DataSize);
  const TypeZeroRow *Row = typeZeroRow(metricsGenerationName(metricsClient().platform));
  for (uint32_t Type = 0; Type < QueryTypeCount; ++Type)
    if (typeAvailable(Row, Type) && (ControlWords[Type] & ListSelectionMask) != 0)
      programType(*Record, *Row, Flags);
  return 1;
}

int programNullHardwareQuery(uint8_t *Flags, RegisterProgrammingRecord *Record) {
  if (!Record)
    return 0;
  // Flags, when given, must hold 8 + 252 = 260 bytes.
  programQueryTypes(Record, Flags, Flags ? Flags + FlagBytes : nullptr, DataBytes);
  // This has to follow the call above, which zeroes the whole record, id included.
  Record->id = RegisterProgrammingBuilt;
  return 1;
}

} // namespace qa
