// The display-list column of the entry-point list: one owning slot per
// opcode, numbered in ascending byte order of the canonical names, aliases
// sharing their owner's form, and the split of written and never-written
// numbers the node kinds give.
#include "core/dispatch/detail/ImplementationTable.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace qa {
namespace {

struct ListColumnRow {
  const char* name;
  const char* exec;
  uint64_t form;
  uint64_t ownerForm;
};

const std::vector<ListColumnRow>& listColumnRows() {
  static const std::vector<ListColumnRow> rows = {
#define QA_LIST_COLUMN_Immediate(Name, Exec)
#define QA_LIST_COLUMN_Noop(Name, Exec)
#define QA_LIST_COLUMN_ROW(Name, Exec) {#Name, #Exec, listRows::Name, listRows::Exec},
#define QA_LIST_COLUMN_Fixed(...) QA_LIST_COLUMN_ROW
#define QA_LIST_COLUMN_Vector(...) QA_LIST_COLUMN_ROW
#define QA_LIST_COLUMN_Begin(...) QA_LIST_COLUMN_ROW
#define QA_LIST_COLUMN_Half(...) QA_LIST_COLUMN_ROW
#define QA_LIST_COLUMN_DrawBuffers(...) QA_LIST_COLUMN_ROW
#define QA_LIST_COLUMN_Unaligned(...) QA_LIST_COLUMN_ROW
#define QA_LIST_COLUMN_Narrowed(...) QA_LIST_COLUMN_ROW
#define QA_LIST_COLUMN_Variant(...) QA_LIST_COLUMN_ROW
#define QA_LIST_COLUMN_ArrayDraw(...) QA_LIST_COLUMN_ROW
#define QA_LIST_COLUMN_MapDouble(...) QA_LIST_COLUMN_ROW
#define QA_LIST_COLUMN_Counted(...) QA_LIST_COLUMN_ROW
#define QA_LIST_COLUMN_Pixel(...) QA_LIST_COLUMN_ROW
#define QA_LIST_COLUMN_Table(...) QA_LIST_COLUMN_ROW
#define QA_LIST_COLUMN_Map(...) QA_LIST_COLUMN_ROW
#define GL_ENTRY(Name, Return, Params, Owns, Exec, Gles2, Gles1, List) QA_LIST_COLUMN_##List(Name, Exec)
#include "core/dispatch/EntryPoints.def"
  };
  return rows;
}

TEST(DisplayListForms, EveryOpcodeHasOneOwnerInAscendingByteOrder) {
  std::map<uint32_t, std::string> owners;
  for (const ListColumnRow& row : listColumnRows()) {
    EXPECT_LT(listFormOpcode(row.form), kListCommandOpcodes) << row.name;
    EXPECT_EQ(row.form, row.ownerForm) << row.name << " has the form of " << row.exec;
    if (std::strcmp(row.name, row.exec) == 0) {
      EXPECT_TRUE(owners.emplace(listFormOpcode(row.form), row.name).second) << row.name;
    }
  }
  ASSERT_EQ(owners.size(), size_t(kListCommandOpcodes));
  uint32_t expected = 0;
  const std::string* previous = nullptr;
  for (const auto& [opcode, name] : owners) {
    EXPECT_EQ(opcode, expected++) << name;
    if (previous) {
      EXPECT_LT(*previous, name) << "numbers follow the byte order of the names";
    }
    previous = &name;
  }
}

// 480 numbers written: 316 fixed-size (the four vector rectangles among
// them, each node holding both corners), 120 counted payloads, 21 pixel, 20
// table and compressed, 3 map and priority; 296 never: 275 variants, 11
// array draws, 10 double matrices and maps.
TEST(DisplayListForms, WrittenAndNeverWrittenNumbersSplitByKind) {
  std::map<std::string, uint32_t> counts;
  const std::map<ListFormKind, std::string> group = {
      {ListFormKind::Fixed, "fixed"},       {ListFormKind::Vector, "fixed"},    {ListFormKind::Begin, "fixed"},
      {ListFormKind::Half, "fixed"},        {ListFormKind::DrawBuffers, "fixed"}, {ListFormKind::Unaligned, "fixed"},
      {ListFormKind::Counted, "counted"},   {ListFormKind::Pixel, "pixel"},     {ListFormKind::Table, "table"},
      {ListFormKind::Map, "map"},           {ListFormKind::Variant, "variant"}, {ListFormKind::ArrayDraw, "array draw"},
      {ListFormKind::Narrowed, "double"},   {ListFormKind::MapDouble, "double"},
  };
  for (const ListColumnRow& row : listColumnRows())
    if (std::strcmp(row.name, row.exec) == 0)
      ++counts[group.at(listFormKind(row.form))];
  const std::map<std::string, uint32_t> expected = {
      {"fixed", 316}, {"counted", 120}, {"pixel", 21},      {"table", 20},
      {"map", 3},     {"variant", 275}, {"array draw", 11}, {"double", 10},
  };
  EXPECT_EQ(counts, expected);
}

} // namespace
} // namespace qa
