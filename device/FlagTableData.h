//===- device/FlagTableData.h - Shared shape of the flag-table data -------===//
//
// Private to the SKU and workaround initialisers: the column of each
// initialiser in the unconditional-bit tables, and how a row is applied.
//
//===----------------------------------------------------------------------===//

#ifndef QA_DEVICE_FLAGTABLEDATA_H
#define QA_DEVICE_FLAGTABLEDATA_H

#include <cstdint>

namespace qa {

/// Columns of the unconditional-bit tables, one per initialiser.
enum InitColumn : unsigned {
  ColDWKDesktop,
  ColDWKMobile,
  ColSLQ,
  ColTMBDesktop,
  ColTMBMobile,
  ColMRN,
  ColPVN,
  ColVDK,
  ColCBK,
  ColLNM,
  ColHZT,
  ColPYN,
  NumInitColumns
};

/// The bits one byte gets on every device, per initialiser.
struct BaseBitsRow {
  uint8_t Byte;
  uint8_t Masks[NumInitColumns];
};

/// ORs a column of Rows into Bytes.
template <unsigned N>
void applyBaseBits(uint8_t *Bytes, const BaseBitsRow (&Rows)[N], InitColumn Col) {
  for (const BaseBitsRow &R : Rows)
    Bytes[R.Byte] |= R.Masks[Col];
}

} // namespace qa

#endif // QA_DEVICE_FLAGTABLEDATA_H
