// The interface record of the back-end compiler library.
#pragma once

namespace qa {

/// When the back-end interface exists: calls the back end's destroy
/// operation when it was opened, closes the library, frees the record.
/// Nothing happens when the interface was never made.
void destroyVxcInterface();

}  // namespace qa
