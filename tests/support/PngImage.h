//===- tests/support/PngImage.h - 8-bit RGBA images as PNG files ----------===//
//
// Writes an 8-bit RGBA image as a PNG (signature, IHDR, one zlib-deflated
// IDAT of unfiltered rows, IEND, each chunk with its CRC) and reads such a
// file back with zlib's inflate, checking every CRC, so the demo's picture
// can be compared byte for byte with the buffer it was taken from.
//
//===----------------------------------------------------------------------===//

#ifndef QA_TESTS_SUPPORT_PNGIMAGE_H
#define QA_TESTS_SUPPORT_PNGIMAGE_H

#include <zlib.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace qa::test {

struct RgbaImage {
  uint32_t Width = 0, Height = 0;
  /// Rows top first, four bytes a pixel: red, green, blue, alpha.
  std::vector<uint8_t> Bytes;
};

namespace png {

inline void put32(std::vector<uint8_t> &Out, uint32_t V) {
  for (int Shift = 24; Shift >= 0; Shift -= 8)
    Out.push_back(uint8_t(V >> Shift));
}

inline uint32_t get32(const uint8_t *P) { return uint32_t(P[0]) << 24 | uint32_t(P[1]) << 16 | uint32_t(P[2]) << 8 | P[3]; }

inline void chunk(std::vector<uint8_t> &Out, const char *Type, const std::vector<uint8_t> &Data) {
  put32(Out, uint32_t(Data.size()));
  const size_t Start = Out.size();
  Out.insert(Out.end(), Type, Type + 4);
  Out.insert(Out.end(), Data.begin(), Data.end());
  put32(Out, uint32_t(crc32(0, Out.data() + Start, uInt(Out.size() - Start))));
}

constexpr uint8_t Signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

} // namespace png

/// The PNG file of an image; empty when zlib fails.
inline std::vector<uint8_t> encodePng(const RgbaImage &Image) {
  std::vector<uint8_t> Raw;
  const size_t Row = size_t(Image.Width) * 4;
  for (uint32_t Y = 0; Y < Image.Height; ++Y) {
    Raw.push_back(0); // filter type 0: the row as it is
    Raw.insert(Raw.end(), Image.Bytes.begin() + Y * Row, Image.Bytes.begin() + (Y + 1) * Row);
  }
  uLongf Size = compressBound(uLong(Raw.size()));
  std::vector<uint8_t> Deflated(Size);
  if (compress2(Deflated.data(), &Size, Raw.data(), uLong(Raw.size()), Z_BEST_SPEED) != Z_OK)
    return {};
  Deflated.resize(Size);
  std::vector<uint8_t> Out(png::Signature, png::Signature + 8);
  std::vector<uint8_t> Header;
  png::put32(Header, Image.Width);
  png::put32(Header, Image.Height);
  Header.insert(Header.end(), {8, 6, 0, 0, 0}); // 8 bits, RGBA, deflate, no filter set, no interlace
  png::chunk(Out, "IHDR", Header);
  png::chunk(Out, "IDAT", Deflated);
  png::chunk(Out, "IEND", {});
  return Out;
}

/// Reads a PNG that encodePng's form describes; false (with Error) for any
/// other file, a bad CRC or a stream inflate refuses.
inline bool decodePng(const std::vector<uint8_t> &File, RgbaImage &Image, std::string &Error) {
  if (File.size() < 8 || std::memcmp(File.data(), png::Signature, 8) != 0)
    return Error = "no PNG signature", false;
  std::vector<uint8_t> Deflated;
  bool Ended = false;
  for (size_t At = 8; At + 12 <= File.size() && !Ended;) {
    const uint32_t Length = png::get32(&File[At]);
    if (At + 12 + Length > File.size())
      return Error = "a chunk runs past the file", false;
    const uint8_t *Type = &File[At + 4];
    if (png::get32(&File[At + 8 + Length]) != uint32_t(crc32(0, Type, Length + 4)))
      return Error = "bad CRC of chunk " + std::string(reinterpret_cast<const char *>(Type), 4), false;
    const uint8_t *Data = Type + 4;
    if (!std::memcmp(Type, "IHDR", 4)) {
      if (Length != 13 || Data[8] != 8 || Data[9] != 6 || Data[12] != 0)
        return Error = "not an 8-bit RGBA image without interlacing", false;
      Image.Width = png::get32(Data);
      Image.Height = png::get32(Data + 4);
    } else if (!std::memcmp(Type, "IDAT", 4)) {
      Deflated.insert(Deflated.end(), Data, Data + Length);
    } else if (!std::memcmp(Type, "IEND", 4)) {
      Ended = true;
    }
    At += 12 + Length;
  }
  if (!Ended)
    return Error = "no IEND chunk", false;
  const size_t Row = size_t(Image.Width) * 4;
  std::vector<uint8_t> Raw((Row + 1) * Image.Height);
  uLongf Size = uLongf(Raw.size());
  if (uncompress(Raw.data(), &Size, Deflated.data(), uLong(Deflated.size())) != Z_OK || Size != Raw.size())
    return Error = "inflate refused the image data", false;
  Image.Bytes.clear();
  for (uint32_t Y = 0; Y < Image.Height; ++Y) {
    if (Raw[Y * (Row + 1)] != 0)
      return Error = "a row with a filter", false;
    Image.Bytes.insert(Image.Bytes.end(), Raw.begin() + Y * (Row + 1) + 1, Raw.begin() + (Y + 1) * (Row + 1));
  }
  return true;
}

} // namespace qa::test

#endif // QA_TESTS_SUPPORT_PNGIMAGE_H
