// The colour formats the anti-aliasing post-process can work on, by the
// hardware surface format of the attachment: the format the attachment is
// viewed and bound as an image with, and the format of the working copy
// of its colours. The pass writes the attachment through an image binding
// and samples the copy, so only formats that both allow are processed.
#pragma once

#include <cstdint>

namespace qa {

/// The two GL formats the pass uses for an attachment.
struct CmaaAttachmentFormats {
  /// The alias textures, their views and every image binding of the
  /// attachment.
  uint32_t imageFormat;
  /// The working colour copy (an sRGB format for an sRGB attachment).
  uint32_t copyFormat;
};

/// The formats of an attachment of hardware surface format \p hwFormat;
/// false for a format the pass cannot process (out is then untouched).
bool cmaaAttachmentFormats(uint32_t hwFormat, CmaaAttachmentFormats& out);

} // namespace qa
