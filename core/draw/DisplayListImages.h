// Pixel rectangles and texture images in display lists: glBitmap,
// glPolygonStipple, glDrawPixels and the texture image and sub-image
// commands in their plain, texture-name and texture-unit forms.
//
// The save entry copies the client image (or the part of the bound unpack
// buffer it names) into the list under the unpack state of compile time:
// skips, row length, image height and alignment are resolved, so the copy
// is a plain image whose rows are padded to 4 bytes (1 for GL_BITMAP).
// Pixel bytes are copied unchanged; the node keeps the swap-bytes flag of
// compile time. Replay installs an unpack record that describes the copy
// as the context's active pixel store for the one call of the ordinary
// implementation. Proxy targets run at once and are not recorded.
//
// A node holds the command's arguments before the image as 32-bit words
// from byte 4, then the swap-bytes flag, the copy's row alignment and the
// copy's 8-byte address at the next multiple of 8 (null for no image).
// glPolygonStipple's node has the address at 8, the flag at 16 and the
// alignment at 20.
#pragma once

#include "core/context/CurrentContext.h"
#include "core/context/GlContext.h"
#include "core/context/NeighbourServices.h"
#include "core/dispatch/detail/EntryPointTemplates.h"

#include <GL/gl.h>

#include <cstdint>
#include <cstring>
#include <tuple>
#include <type_traits>
#include <utility>

namespace qa {

/// The command kinds the image encoders tell apart.
enum class ImageCall : uint8_t {
  TexImage,
  TexSubImage,
  DrawPixels,
  Bitmap,
  PolygonStipple,
  ColorTable,
  ColorSubTable,
  CompressedImage,
  CompressedSubImage,
};

/// One image command: its kind, its image dimensions and the number of
/// leading arguments (a texture name or unit) before the target.
struct ImageShape {
  ImageCall call;
  uint8_t dims;
  uint8_t lead;
};

/// Where the fields after the n argument words lie.
struct ImageNodeLayout {
  uint32_t swapOffset;
  uint32_t alignmentOffset;
  uint32_t imageOffset;
  uint32_t size;
};

constexpr bool compressedImageCall(ImageCall call) {
  return call == ImageCall::CompressedImage || call == ImageCall::CompressedSubImage;
}

/// Compressed nodes have no swap or alignment field (offsets 0): their
/// image follows the words at the next multiple of 8. A colour table keeps
/// its alignment at 24 and the swap-bytes flag in the word after it.
constexpr ImageNodeLayout imageNodeLayout(ImageCall call, uint32_t words) {
  if (call == ImageCall::PolygonStipple)
    return {16, 20, 8, 24};
  if (call == ImageCall::ColorTable)
    return {28, 24, 32, 40};
  if (compressedImageCall(call)) {
    const uint32_t image = (4 + 4 * words + 7) & ~7u;
    return {0, 0, image, image + 8};
  }
  const uint32_t image = (12 + 4 * words + 7) & ~7u;
  return {4 + 4 * words, 8 + 4 * words, image, image + 8};
}

/// What a save entry does after the recorder has looked at the call.
enum class ImageRecordResult : uint8_t {
  /// Recorded (a node, an error node, or nothing the call calls for).
  Done,
  /// A proxy target: the ordinary implementation runs at once.
  ExecuteNow,
};

/// Records one image command whose arguments before the image are words.
ImageRecordResult recordImageCommand(GlContext* ctx, const ImageShape& shape, uint32_t opcode,
                                     const uint32_t* words, uint32_t count, const void* pixels);

/// The unpack record replay installs for a node: the defaults, with the
/// node's swap-bytes flag and alignment.
PixelStoreState replayUnpackState(const uint8_t* node, const ImageNodeLayout& layout);

/// Copies of a w x h (x d) client image of the client layout (format class
/// f, type code t) under the context's unpack state, rows padded to a; null
/// when the image has no bytes or no area can be had.
uint8_t* captureImageForList(GlContext* ctx, uint32_t f, uint32_t t, int32_t w, int32_t h, uint32_t a,
                             const uint8_t* source);
uint8_t* captureImage3DForList(GlContext* ctx, uint32_t f, uint32_t t, int32_t w, int32_t h, int32_t d, uint32_t a,
                               const uint8_t* source);

/// For one replayed call: the unpack buffer binding shows the context's
/// name-0 buffer, so the ordinary implementation reads the list's copy as
/// client memory whatever the application has bound. No reference
/// changes hands; the binding is put back as it was.
class ReplayUnpackBufferHidden {
public:
  explicit ReplayUnpackBufferHidden(GlContext* ctx);
  ~ReplayUnpackBufferHidden();
  ReplayUnpackBufferHidden(const ReplayUnpackBufferHidden&) = delete;
  ReplayUnpackBufferHidden& operator=(const ReplayUnpackBufferHidden&) = delete;

private:
  GlContext* ctx_;
  BufferObject* bound_;
};

namespace list_detail {

template <typename T> uint32_t imageWord(T value) {
  static_assert(sizeof(T) == 4, "image commands take 32-bit arguments before the image");
  uint32_t word;
  std::memcpy(&word, &value, 4);
  return word;
}

template <typename T> T imageArgument(const uint8_t* node, uint32_t index) {
  T value;
  std::memcpy(&value, node + 4 + 4 * index, 4);
  return value;
}

template <Slot Owner, uint32_t Opcode, ImageCall Call, uint8_t Dims, uint8_t Lead, typename F> struct ImageNode;

template <Slot Owner, uint32_t Opcode, ImageCall Call, uint8_t Dims, uint8_t Lead, typename R, typename... A>
struct ImageNode<Owner, Opcode, Call, Dims, Lead, R(APIENTRY*)(A...)> {
  static constexpr ImageShape Shape{Call, Dims, Lead};
  static constexpr uint32_t kWords = sizeof...(A) - 1;
  static constexpr ImageNodeLayout kLayout = imageNodeLayout(Shape.call, kWords);
  /// Replay installs the copy's unpack record even for a null image.
  static constexpr bool kAlwaysInstall =
      Shape.call != ImageCall::TexImage && Shape.call != ImageCall::Bitmap && !compressedImageCall(Shape.call);
  /// Compressed images run under the pixel-store state of the call.
  static constexpr bool kNeverInstall = compressedImageCall(Shape.call);
  using Arguments = std::tuple<A...>;

  static void APIENTRY save(A... args) {
    GlContext* ctx = getCurrentGlContext();
    const Arguments all{args...};
    uint32_t words[kWords + 1] = {};
    pack(words, all, std::make_index_sequence<kWords>{});
    if (recordImageCommand(ctx, Shape, Opcode, words, kWords, std::get<kWords>(all)) ==
        ImageRecordResult::ExecuteNow)
      (ctx->execTable->*dispatch_detail::SlotTraits<Owner>::member)(args...);
  }

  static void replay(GlContext* ctx, const uint8_t* node) {
    uint64_t address;
    std::memcpy(&address, node + kLayout.imageOffset, 8);
    const void* image = reinterpret_cast<const void*>(uintptr_t(address));
    PixelStoreState record = replayUnpackState(node, kLayout);
    if (!kNeverInstall && (kAlwaysInstall || image))
      ctx->pixelTransfer.activePixelStore = &record;
    {
      ReplayUnpackBufferHidden hidden(ctx);
      call(ctx, node, image, std::make_index_sequence<kWords>{});
    }
    if (!kNeverInstall)
      ctx->pixelTransfer.activePixelStore = nullptr;
  }

private:
  template <size_t... I> static void pack(uint32_t* words, const Arguments& all, std::index_sequence<I...>) {
    ((words[I] = imageWord(std::get<I>(all))), ...);
  }
  template <size_t... I>
  static void call(GlContext* ctx, [[maybe_unused]] const uint8_t* node, const void* image,
                   std::index_sequence<I...>) {
    using Pixels = std::tuple_element_t<kWords, Arguments>;
    (ctx->execTable->*dispatch_detail::SlotTraits<Owner>::member)(
        imageArgument<std::tuple_element_t<I, Arguments>>(node, I)..., static_cast<Pixels>(image));
  }
};

} // namespace list_detail

} // namespace qa
