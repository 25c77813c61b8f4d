//===- core/glsl_fe/preprocessor/PreprocessorTokens.cpp - Token streams ---===//
//
// The byte encoding of token sequences in pool blocks: writing, reading back
// into a PpToken (re-creating the token text), paste texts, positions.
//
//===----------------------------------------------------------------------===//
#include "core/glsl_fe/preprocessor/PreprocessorTokens.h"

#include "core/glsl_fe/base/PoolAllocator.h"

#include <cstring>

namespace qa {

namespace {

// Stores tokens as a compact byte sequence in a chain of pool blocks and turns the bytes back into
// tokens. A token is an optional prefix byte with its flags, one code byte and, for identifiers
// and constants, its text with a NUL. Writing goes to the last block while reading has its own
// position, so a stream can be rewound and read again. append and read must agree on the encoding,
// and peekCode repeats the decoding of the prefix and code. Paste text differs: appendText joins
// pieces into one string, which read hands out whole.
constexpr const char *kOperatorTexts[] = {
    "&&", "||", "^^", "+=", "-=", "*=", "/=", "%=", "==", "!=", "<=",
    ">=", "<<", ">>", "++", "--", "<<=", ">>=", "&=", "|=", "^=",
};

// The three bits combine to the values 1 to 7. Readers take a byte in that range for a prefix, so
// no token code may be stored as one of them.
constexpr uint8_t kPrefixSpace = 1;
constexpr uint8_t kPrefixComment = 2;
constexpr uint8_t kPrefixRawByte = 4;

// Relies on the codes from kPpIdentifier to kPpFloatConstant being contiguous. append uses it to
// decide whether a text follows the code, and read must consume a text for the same codes.
bool carriesText(int32_t code) { return code >= kPpIdentifier && code <= kPpFloatConstant; }

bool isIdentifierChar(int c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

int digitValue(int c) {
  if (c >= '0' && c <= '9')
    return c - '0';
  if (c >= 'a' && c <= 'f')
    return c - 'a' + 10;
  if (c >= 'A' && c <= 'F')
    return c - 'A' + 10;
  // Larger than either letter-digit radix, so readNumberText drops suffixes and other non-digits
  // by its range test.
  return 99;
}

bool isFloatChar(int c) {
  return (c >= '0' && c <= '9') || c == '.' || c == 'e' || c == 'E' || c == 'f' || c == 'F' || c == 'l' ||
         c == 'L' || c == '+' || c == '-';
}

/// Writes characters into a token's buffer, never beyond capacity - 1.
class TextWriter {
public:
  explicit TextWriter(PpToken &token) : token(token) {}
  void put(char c) {
    // Keeps one place for the NUL: capacity 4 takes three characters. Capacity 0 takes none, and
    // finish then writes nothing either.
    if (length + 1 < token.capacity)
      token.text[length++] = c;
  }
  void put(const char *text) {
    while (*text)
      put(*text++);
  }
  void finish() {
    if (token.capacity)
      token.text[length] = '\0';
  }

private:
  PpToken &token;
  uint32_t length = 0;
};

} // namespace

const char *getPpOperatorText(int32_t code) {
  if (code < kPpAndAnd || code > kPpXorAssign)
    return nullptr;
  // The texts must stay in the order of the codes, as the code is the index: kPpAndAnd + 2 gives
  // "^^".
  return kOperatorTexts[code - kPpAndAnd];
}

TokenStream *TokenStream::create(PoolAllocator *pool) {
  if (!pool)
    return nullptr;
  void *memory = pool->allocate(sizeof(TokenStream));
  void *blockMemory = pool->allocate(sizeof(TokenBlock));
  if (!memory || !blockMemory)
    return nullptr;
  TokenStream *stream = new (memory) TokenStream();
  TokenBlock *block = static_cast<TokenBlock *>(blockMemory);
  block->next = nullptr;
  block->readOffset = 0;
  block->fill = 0;
  // One empty block serves as start, read position and write position, so a new stream can be read
  // or written at once.
  stream->first = stream->current = stream->last = block;
  stream->pool = pool;
  return stream;
}

// Answers false on a released stream, which has no last block, and when no new block can be had;
// the contents are unchanged in both cases.
bool TokenStream::putByte(uint8_t byte) {
  if (!last)
    return false;
  if (last->fill == TokenBlock::kDataSize) {
    TokenBlock *block = static_cast<TokenBlock *>(pool->allocate(sizeof(TokenBlock)));
    if (!block)
      return false;
    block->next = nullptr;
    block->readOffset = 0;
    block->fill = 0;
    last->next = block;
    last = block;
  }
  last->data[last->fill++] = byte;
  return true;
}

// Fills the last block in one copy, then lets putByte add a block along with one byte, after which
// bulk copying resumes. With room for 3, five bytes go as 3, 1 and 1. On failure the part already
// written stays.
bool TokenStream::putBytes(const char *bytes, uint32_t count) {
  while (count > 0) {
    if (last && last->fill < TokenBlock::kDataSize) {
      uint32_t room = TokenBlock::kDataSize - last->fill;
      uint32_t chunk = count < room ? count : room;
      std::memcpy(last->data + last->fill, bytes, chunk);
      last->fill += chunk;
      bytes += chunk;
      count -= chunk;
      continue;
    }
    if (!putByte(static_cast<uint8_t>(*bytes)))
      return false;
    ++bytes;
    --count;
  }
  return true;
}

// Codes from 256 up are stored less 128, so 300 becomes 172 and codes up to 383 fit in a byte. A
// raw character such as 200 keeps its value and needs kPrefixRawByte, or it would be read back as
// 328. That mark is written only when a token is passed.
bool TokenStream::append(int32_t code, const PpToken *token) {
  uint8_t prefix = 0;
  if (token) {
    prefix = (token->spaceBefore ? kPrefixSpace : 0) | (token->commentBefore ? kPrefixComment : 0);
    if (code >= 128 && code <= 255)
      prefix |= kPrefixRawByte;
  }
  if (prefix && !putByte(prefix))
    return false;
  uint8_t codeByte = static_cast<uint8_t>(code >= kPpNewline ? code - 128 : code);
  if (!putByte(codeByte))
    return false;
  if (!token || !carriesText(code))
    return true;
  return putBytes(token->text, static_cast<uint32_t>(std::strlen(token->text)) + 1);
}

int32_t TokenStream::getByte() {
  while (current) {
    if (current->readOffset < current->fill)
      return current->data[current->readOffset++];
    if (!current->next)
      return -1;
    current = current->next;
    // A block may hold an offset from an earlier pass, so it is reset on entry. At the end,
    // current stays on the last block, and bytes appended later can still be read.
    current->readOffset = 0;
  }
  return -1;
}

int32_t TokenStream::peekByte() {
  int32_t byte = getByte();
  // getByte may have moved to the next block, but current is then the block the byte came from, so
  // stepping back one is right.
  if (byte >= 0)
    --current->readOffset;
  return byte;
}

void TokenStream::readIdentifierText(PpToken &token) {
  uint32_t length = 0;
  while (current) {
    if (current->readOffset == current->fill) {
      if (!current->next)
        break;
      current = current->next;
      current->readOffset = 0;
      continue;
    }
    // Characters that do not fit are still consumed up to the NUL, which leaves the stream at the
    // start of the next token.
    uint8_t c = current->data[current->readOffset++];
    if (c == 0)
      break;
    if (isIdentifierChar(c) && length + 1 < token.capacity)
      token.text[length++] = static_cast<char>(c);
  }
  if (token.capacity)
    token.text[length] = '\0';
}

// Rebuilds text, base and value from the digits. "0x1F" gives base 16 and 31, "017" gives base 8
// and 15, and a lone "0" has base 8. A stored suffix is dropped, and 'u' is put back from the
// code, so "12u" stays "12u". Values beyond 32 bits wrap.
void TokenStream::readNumberText(int32_t code, PpToken &token) {
  TextWriter writer(token);
  int32_t c = getByte();
  uint32_t radix = 10;
  if (c == '0' && (peekByte() == 'x' || peekByte() == 'X')) {
    getByte();
    radix = 16;
    writer.put("0x");
    c = getByte();
  } else if (c == '0') {
    radix = 8;
  }
  uint32_t value = 0;
  for (; c > 0; c = getByte()) {
    uint32_t digit = static_cast<uint32_t>(digitValue(c));
    if (digit >= radix)
      continue;
    writer.put(static_cast<char>(c));
    value = value * radix + digit;
  }
  if (code == kPpUintConstant)
    writer.put('u');
  writer.finish();
  token.base = static_cast<int32_t>(radix);
  token.value = static_cast<int32_t>(value);
}

// Restores the text alone; token.value is not set here.
void TokenStream::readFloatText(PpToken &token) {
  TextWriter writer(token);
  for (int32_t c = getByte(); c > 0; c = getByte())
    if (isFloatChar(c))
      writer.put(static_cast<char>(c));
  writer.finish();
}

void TokenStream::readPasteText(PpToken &token) {
  // The paste text runs to the end of the stream and ends with its NUL.
  TokenBlock *block = current;
  uint32_t start = block ? block->readOffset : 0;
  bool inOneBlock = block && (!block->next || block->next->fill == 0);
  if (inOneBlock) {
    // The text is used in place without a copy, so the pointer depends on the block's bytes
    // staying as they are.
    token.rawText = reinterpret_cast<const char *>(block->data + start);
    token.rawLength = static_cast<int32_t>(std::strlen(token.rawText));
    block->readOffset = block->fill;
    return;
  }
  uint64_t total = 0;
  // The bytes before the read position are left out: a first block filled to 100 and read to 90,
  // then one with 20, gives 10 + 20, plus one for the NUL.
  for (TokenBlock *b = block; b; b = b->next)
    total += (b == block ? b->fill - start : b->fill);
  char *copy = static_cast<char *>(pool->allocate(total + 1));
  if (!copy) {
    token.rawText = "";
    token.rawLength = 0;
    return;
  }
  uint64_t length = 0;
  for (int32_t c = getByte(); c > 0; c = getByte())
    copy[length++] = static_cast<char>(c);
  copy[length] = '\0';
  while (getByte() >= 0) {
  }
  token.rawText = copy;
  token.rawLength = static_cast<int32_t>(length);
}

int32_t TokenStream::read(PpToken &token) {
  token.rawText = nullptr;
  token.rawLength = 0;
  int32_t byte = getByte();
  uint8_t prefix = 0;
  // A byte from 1 to 7 is the prefix, and the code follows it. Without a prefix both flags are
  // cleared, so nothing remains from the token read before.
  if (byte >= 1 && byte <= 7) {
    prefix = static_cast<uint8_t>(byte);
    byte = getByte();
  }
  if (byte < 0) {
    token.spaceBefore = token.commentBefore = 0;
    return kPpEndOfInput;
  }
  token.spaceBefore = (prefix & kPrefixSpace) ? 1 : 0;
  token.commentBefore = (prefix & kPrefixComment) ? 1 : 0;
  int32_t code = byte;
  // The reverse of append: 172 becomes 300 unless the prefix marks a raw byte.
  if (byte >= 128 && !(prefix & kPrefixRawByte))
    code = byte + 128;

  switch (code) {
  case kPpIdentifier:
    readIdentifierText(token);
    break;
  case kPpIntConstant:
  case kPpUintConstant:
    readNumberText(code, token);
    break;
  case kPpFloatConstant:
    readFloatText(token);
    break;
  case kPpPasteText:
    readPasteText(token);
    break;
  // These codes have no stored text, so it is made from the code: the operator's spelling, the
  // character itself, or an empty text for others such as a line end.
  default: {
    TextWriter writer(token);
    if (const char *op = getPpOperatorText(code))
      writer.put(op);
    else if (code < kPpNewline)
      writer.put(static_cast<char>(code));
    writer.finish();
    break;
  }
  }
  return code;
}

// Decodes as read does but leaves the token text alone, then puts the position back. Blocks
// entered meanwhile need no repair, as their offsets are reset on entry.
int32_t TokenStream::peekCode() {
  StreamPosition position = savePosition();
  int32_t byte = getByte();
  uint8_t prefix = 0;
  if (byte >= 1 && byte <= 7) {
    prefix = static_cast<uint8_t>(byte);
    byte = getByte();
  }
  restorePosition(position);
  if (byte < 0)
    return kPpEndOfInput;
  return byte >= 128 && !(prefix & kPrefixRawByte) ? byte + 128 : byte;
}

bool TokenStream::appendText(int32_t code, const PpToken &token) {
  // Removes the NUL of the previous piece so that the texts run together: "foo" and then "1" end
  // up as "foo1" with a single NUL.
  if (last && last->fill > 0 && last->data[last->fill - 1] == 0)
    --last->fill;
  bool ok = true;
  if (code == kPpIdentifier || code == kPpIntConstant || code == kPpFloatConstant)
    ok = putBytes(token.text, static_cast<uint32_t>(std::strlen(token.text)));
  else if (code >= 32 && code <= 127)
    ok = putByte(static_cast<uint8_t>(code));
  return ok && putByte(0);
}

// Resetting the first block is enough, because the readers reset each later block when they move
// into it.
void TokenStream::rewind() {
  current = first;
  if (current)
    current->readOffset = 0;
}

StreamPosition TokenStream::savePosition() const {
  StreamPosition position;
  position.block = current;
  position.readOffset = current ? current->readOffset : 0;
  return position;
}

void TokenStream::restorePosition(const StreamPosition &position) {
  current = position.block;
  if (current)
    current->readOffset = position.readOffset;
}

// Drops the links without giving memory back to the pool. Afterwards read answers end of input and
// putByte fails.
void TokenStream::release() { first = current = last = nullptr; }

} // namespace qa
