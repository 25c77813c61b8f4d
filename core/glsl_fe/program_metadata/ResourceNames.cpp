//===- core/glsl_fe/program_metadata/ResourceNames.cpp - Names of resources ===//
//
// The subscript parser, the name table and its serialised form.
//
//===----------------------------------------------------------------------===//
#include "core/glsl_fe/program_metadata/ResourceNames.h"

#include <climits>
#include <cstring>

namespace qa {

void ResourceIndexList::clear() {
  count = 0;
  overflow.clear();
}

// The first kInlineCapacity indices sit in the fixed array and later ones go to overflow. The
// count covers both, so it also tells which store the next index belongs to.
void ResourceIndexList::append(int32_t index) {
  if (count < kInlineCapacity)
    inlineIndices[count] = index;
  else
    overflow.push_back(index);
  ++count;
}

// The caller keeps k below count; nothing here checks it.
int32_t ResourceIndexList::get(uint64_t k) const {
  return k < kInlineCapacity ? inlineIndices[k] : overflow[k - kInlineCapacity];
}

namespace {

constexpr const char *kBlanks = " \t";

bool isSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
bool isDecimal(char c) { return c >= '0' && c <= '9'; }

int32_t digitValue(char c) {
  if (isDecimal(c))
    return c - '0';
  if (c >= 'a' && c <= 'f')
    return c - 'a' + 10;
  if (c >= 'A' && c <= 'F')
    return c - 'A' + 10;
  // 99 is above every base used, so a character that is no digit ends the digit loop through the
  // same comparison.
  return 99;
}

/// One integer in the forms a "%i" conversion takes (leading white space,
/// a sign, "0x" hexadecimal, leading-"0" octal, else decimal), starting at
/// \p at. False when there is none or its value leaves [INT_MIN, INT_MAX];
/// \p at ends after its last digit.
bool scanInteger(const std::string &text, size_t &at, int64_t &value) {
  while (at < text.size() && isSpace(text[at]))
    ++at;
  bool negative = false;
  if (at < text.size() && (text[at] == '+' || text[at] == '-'))
    negative = text[at++] == '-';
  int32_t base = 10;
  if (at < text.size() && text[at] == '0') {
    base = 8;
    // The prefix is taken only when a hexadecimal digit follows it. Otherwise the text reads as
    // octal 0 and the scan stops at the 'x'.
    if (at + 2 < text.size() && (text[at + 1] == 'x' || text[at + 1] == 'X') && digitValue(text[at + 2]) < 16) {
      base = 16;
      at += 2;
    }
  }
  // Only the "0x" prefix is skipped, so a lone "0" still has its own digit to read and gives 0.
  size_t first = at;
  int64_t magnitude = 0;
  while (at < text.size() && digitValue(text[at]) < base) {
    magnitude = magnitude * base + digitValue(text[at++]);
    // Testing after each digit keeps the 64-bit magnitude from overflowing on long input. The
    // limit is one above INT_MAX because INT_MIN has that magnitude; the final range test rejects
    // the positive case.
    if (magnitude > int64_t(INT_MAX) + 1)
      return false;
  }
  if (at == first)
    return false;
  value = negative ? -magnitude : magnitude;
  return value >= INT_MIN && value <= INT_MAX;
}

/// Whether a second "%i" conversion would succeed at \p at.
bool anotherIntegerFollows(const std::string &text, size_t at) {
  while (at < text.size() && isSpace(text[at]))
    ++at;
  if (at < text.size() && (text[at] == '+' || text[at] == '-'))
    ++at;
  return at < text.size() && isDecimal(text[at]);
}

/// The one index of the bracket whose '[' is at \p open.
bool scanSubscript(const std::string &name, size_t open, int32_t &index) {
  size_t at = open + 1;
  int64_t value = 0;
  if (!scanInteger(name, at, value) || anotherIntegerFollows(name, at) || value < 0)
    return false;
  index = int32_t(value);
  return true;
}

} // namespace

// Splits trailing subscripts off a name, looking only behind the last dot. "a[1].b[2][3]" becomes
// "a[1].b" with the indices 2 and 3, while the earlier "[1]" stays part of the name. The name is
// changed only when the result is Parsed; a Malformed result can leave the indices read so far in
// the list.
int32_t parseResourceName(std::string &name, ResourceIndexList &list) {
  size_t start = name.find_first_not_of(kBlanks);
  // An empty or all-blank name starts at its end, so the search below finds nothing and the result
  // is NoSubscript.
  if (start == std::string::npos)
    start = name.size();
  size_t lastDot = name.rfind('.');
  size_t searchFrom = lastDot == std::string::npos ? start : lastDot;
  size_t baseEnd = name.find_first_of("[ \t", searchFrom);
  list.clear();
  if (baseEnd == std::string::npos)
    return ResourceNameResult::NoSubscript;

  size_t p = baseEnd;
  for (;;) {
    size_t open = name.find('[', p);
    // The ']' is sought behind the '[' when there is one, else from p, so that a stray ']' is
    // still noticed and rejected below.
    size_t close = name.find(']', open == std::string::npos ? p : open);
    if (close == std::string::npos) {
      if (open != std::string::npos)
        return ResourceNameResult::Malformed;
      break;
    }
    int32_t index = 0;
    if (open == std::string::npos || close == open + 1 || !scanSubscript(name, open, index))
      return ResourceNameResult::Malformed;
    list.append(index);
    p = name.find_first_not_of(kBlanks, close + 1);
    if (p == std::string::npos) {
      // With only blanks left, the next pass finds neither bracket and leaves the loop.
      p = name.size();
      continue;
    }
    // Only blanks may stand between or after subscripts, so "a[1]b" is malformed.
    if (name[p] != '[')
      return ResourceNameResult::Malformed;
  }
  // Reached without an index when a blank ended the base name but no bracket followed, as in "a ".
  // The name keeps its blank.
  if (list.count == 0)
    return ResourceNameResult::NoSubscript;
  name = name.substr(start, baseEnd - start);
  return ResourceNameResult::Parsed;
}

void __GLshaderSymbolMap::insert(const std::string &name, int32_t position, bool isArray) {
  lastKey = isArray ? name + "[0]" : name;
  // The first position of a repeated key stays, though lastKey has already been set to that key.
  // An array "a" is entered as "a[0]", so a lookup must use that spelling.
  index.emplace(lastKey, position);
}

bool __GLshaderSymbolMap::find(const std::string &key, int32_t &position) const {
  auto found = index.find(key);
  // A negative stored position counts as not found, and the caller's position is then left alone.
  if (found == index.end() || found->second < 0)
    return false;
  position = found->second;
  return true;
}

void __GLshaderSymbolMap::clear() {
  headerWord = 0;
  index.clear();
  lastKey.clear();
}

// The order is header word, entry count, key and position pairs, then the last key. Nothing in the
// data marks the parts, so read must follow the same order.
void __GLshaderSymbolMap::write(BinaryWriteStream &stream) const {
  stream.beginSection("__GLshaderSymbolMap");
  writeStreamValue(stream, headerWord);
  writeStreamValue(stream, uint32_t(index.size()));
  for (const auto &entry : index) {
    if (!stream.ok())
      break;
    writeStreamString(stream, entry.first);
    writeStreamValue(stream, entry.second);
  }
  writeStreamString(stream, lastKey);
  stream.endSection("__GLshaderSymbolMap");
}

void __GLshaderSymbolMap::read(BinaryReadStream &stream) {
  stream.beginSection("__GLshaderSymbolMap");
  readStreamValue(stream, headerWord);
  readEntries(stream, index);
  readStreamString(stream, lastKey);
  stream.endSection("__GLshaderSymbolMap");
}

// Entries read before an error stay in the map, so the caller has to check the stream. A repeated
// key keeps its first position.
void __GLshaderSymbolMap::readEntries(BinaryReadStream &stream, NameIndex &map) {
  map.clear();
  uint32_t count = 0;
  readStreamValue(stream, count);
  // Nothing is sized by the count: each entry consumes its own bytes, so a
  // count beyond the input ends in the stream's short-data error.
  if (!stream.ok() || count == 0)
    return;
  std::string key;
  for (uint32_t i = 0; i < count && stream.ok(); ++i) {
    int32_t position = 0;
    if (!readStreamString(stream, key))
      break;
    readStreamValue(stream, position);
    // A position that could not be read in full must not be entered under its key.
    if (stream.ok())
      map.emplace(key, position);
  }
}

void writeStreamString(BinaryWriteStream &stream, const std::string &text) {
  // The extra byte is the closing NUL, which is how the reader finds the end. Text with a NUL
  // inside would be cut there and put the reader out of step.
  stream.write(text.c_str(), text.size() + 1);
}

bool readStreamString(BinaryReadStream &stream, std::string &text) {
  text.clear();
  if (!stream.ok())
    return false;
  uint64_t remaining = stream.getRemaining();
  const uint8_t *start = stream.getPosition();
  // The search is bounded by the bytes left, so an unterminated string ends in the Malformed error
  // instead of a read past the input.
  const void *end = remaining ? std::memchr(start, 0, size_t(remaining)) : nullptr;
  if (!end) {
    stream.setError(BinaryStreamError::Malformed);
    return false;
  }
  uint64_t length = uint64_t(static_cast<const uint8_t *>(end) - start);
  text.assign(reinterpret_cast<const char *>(start), size_t(length));
  // Skips the NUL too: "ab" has length 2 and consumes 3 bytes, and an empty string consumes 1.
  stream.skip(length + 1);
  return stream.ok();
}

// Meant to run before anything is sized by a count from the input. With 200 bytes left, 10 records
// of at least 24 bytes need 240 and are refused; an exact fit passes.
bool countFitsStream(BinaryReadStream &stream, uint64_t count, uint64_t leastRecordBytes) {
  if (!stream.ok())
    return false;
  // Both factors fit in 32 bits in every caller, so the product cannot wrap.
  if (count * leastRecordBytes > stream.getRemaining()) {
    stream.setError(BinaryStreamError::Malformed);
    return false;
  }
  return true;
}

} // namespace qa
