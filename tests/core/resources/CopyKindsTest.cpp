// The class of a copy from the sample count, the two formats and the
// selected plane of a depth-stencil destination.
#include "core/resources/CopyKinds.h"
#include "core/resources/PixelFormatTable.h"

#include <gtest/gtest.h>

namespace qa {
namespace {

// Runs a table of copies through chooseCopyKind, looking up each row's two formats with
// pixelFormat first, and compares the kind returned with the one the row expects.
TEST(CopyKinds, TheDestinationThenTheSourceThenTheSignsDecide) {
  // Rows fill this by position, and source and destination share a type, so swapping them still
  // compiles but tests the opposite copy: Rgba8i into Rgba8ui expects SignedIntoUnsigned, the
  // reverse Color.
  struct Case {
    const char* what;
    int32_t samples;
    PixelFormatRow source, destination;
    bool stencilSelected;
    CopyKind kind;
  };
  using R = PixelFormatRow;
  // The first row has a colour source, so its Stencil can come only from the destination and
  // selector; the R8ui row has a colour destination, so its Stencil must come from the source.
  const Case cases[] = {
      {"stencil plane of a depth-stencil destination, colour source", 1, R::Rgba8, R::Depth24Stencil8, true,
       CopyKind::Stencil},
      {"depth plane of a depth-stencil destination", 1, R::Depth24Stencil8, R::Depth24Stencil8, false, CopyKind::Depth},
      {"depth plane from a multisampled source", 4, R::Depth24Stencil8, R::Depth24Stencil8, false,
       CopyKind::MultisampleDepth},
      {"a depth-only destination ignores the selector", 1, R::DepthComponent32f, R::DepthComponent32f, true,
       CopyKind::Depth},
      {"a stencil source into colour", 1, R::StencilIndex8, R::R8ui, false, CopyKind::Stencil},
      {"a multisampled colour source", 2, R::Rgba8, R::Rgba8, false, CopyKind::MultisampleColor},
      {"signed integer into unsigned integer", 1, R::Rgba8i, R::Rgba8ui, false, CopyKind::SignedIntoUnsigned},
      {"unsigned integer into signed integer", 1, R::Rgba8ui, R::Rgba8i, false, CopyKind::Color},
      {"signed integer into signed integer", 1, R::R16i, R::R32i, false, CopyKind::Color},
      {"float into unsigned integer: float is no integer format", 1, R::Rgba16f, R::Rgba8ui, false, CopyKind::Color},
      {"signed integer into normalised", 1, R::Rgba8i, R::Rgba8, false, CopyKind::Color},
  };
  for (const Case& c : cases) {
    // Every row fails at the same source line, so the trace tells which one it was.
    SCOPED_TRACE(c.what);
    // Both lookups are dereferenced directly, so a format used in the table needs an entry in
    // pixelFormat. EXPECT lets later rows run after a mismatch.
    EXPECT_EQ(chooseCopyKind(c.samples, *pixelFormat(c.source), *pixelFormat(c.destination), c.stencilSelected),
              c.kind);
  }
}

} // namespace
} // namespace qa
