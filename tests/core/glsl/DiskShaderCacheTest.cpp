// The disk shader cache over files in a directory each test makes for
// itself: the records byte for byte, the limits, the inline and
// out-of-line values, restarts, corrupt and hostile files, read-only files,
// the size limit, the process-wide callbacks, processes storing at once and
// the warm-up thread.
#include "core/glsl/DiskShaderCache.h"
#include "core/context/Settings.h"

#include <gtest/gtest.h>

#include <ftw.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <new>
#include <string>
#include <vector>

namespace qa {
namespace {

using Bytes = std::vector<uint8_t>;

// The cache files are this name plus ".idx" and ".sch" inside the test's directory; path() builds
// the same names, so tests can read and damage the files behind the cache's back.
const char* const kName = "CACHETEST";
// Nine bytes, the longest key a store accepts, so it fills the key field of a record without
// padding.
const Bytes kKey = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x08};

// Callback for nftw. A non-zero return ends the walk, so the first entry that cannot be removed
// leaves the rest of the tree in place.
int removeEntry(const char* path, const struct stat*, int, FTW*) { return std::remove(path); }

// Byte i is seed + 7 * i modulo 256, so valueOf(3, 1) is 1, 8, 15. Values of different seeds
// differ at every position, which lets a comparison tell which store a loaded value came from.
Bytes valueOf(size_t length, uint8_t seed) {
  Bytes value(length);
  for (size_t i = 0; i < length; ++i)
    value[i] = uint8_t(seed + i * 7);
  return value;
}

// A five-byte key from the low 24 bits of n, lowest byte first: keyOf(1000) is E8 03 00 C0 DE.
// Numbers below 2^24 give distinct keys.
Bytes keyOf(uint32_t n) { return {uint8_t(n), uint8_t(n >> 8), uint8_t(n >> 16), 0xC0, 0xDE}; }

// Gives a test its own temporary root and one cache object over files two directory levels below
// it. The helpers store and load through the cache but read and write the files directly, so what
// a test expects of the bytes on disk does not depend on the cache's own reader.
class DiskCacheFiles : public ::testing::Test {
protected:
  void SetUp() override {
    // The settings outlive a test, so they are put back to the defaults here and again in
    // TearDown. The preload is then switched off, which keeps the warm-up thread out of tests that
    // do not ask for it.
    settings() = defaultSettings();
    settings().OGL_disableShaderCachePreload = 1;
    const char* temporary = std::getenv("TMPDIR");
    // mkdtemp replaces the six X characters in place, so it needs the string's own writable
    // buffer, and the finished path is read back from the same string.
    std::string pattern = std::string(temporary && *temporary ? temporary : "/tmp") + "/qa-disk-cache-XXXXXX";
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    root = pattern;
    // Neither level exists yet; opening the cache has to create both. The trailing slash matters
    // because path() appends the file name directly.
    directory = root + "/a/b/";
  }

  void TearDown() override {
    // Closed before the files go. The walk visits a directory after its contents, since a
    // directory must be empty to be removed, and does not follow symbolic links.
    closeShaderCache(cache);
    nftw(root.c_str(), removeEntry, 16, FTW_DEPTH | FTW_PHYS);
    settings() = defaultSettings();
  }

  /// Closes the cache (if open) and opens it again over the same files.
  bool reopen() {
    // The object is destroyed and built again in the same storage, so no in-memory state carries
    // over and a later load can be answered only from the files. It also serves as a first open,
    // as the corruption test uses it.
    closeShaderCache(cache);
    cache.~DiskShaderCache();
    new (&cache) DiskShaderCache;
    return openShaderCache(cache, directory.c_str(), kName);
  }

  void store(const Bytes& key, const Bytes& value) {
    storeShaderCacheValue(cache, key.data(), key.size(), value.data(), value.size());
  }

  // Asks for the length with a null buffer, then loads into a buffer of exactly that size. A miss
  // has length 0 and gives an empty vector, as does a second call that reports another length.
  Bytes load(const Bytes& key) {
    const uint32_t length = loadShaderCacheValue(cache, key.data(), key.size(), nullptr, 0);
    Bytes value(length);
    if (length && loadShaderCacheValue(cache, key.data(), key.size(), value.data(), length) != length)
      return {};
    return value;
  }

  std::string path(const char* suffix) const { return directory + kName + suffix; }

  // A missing file has size 0 here and so reads as an empty vector, the same as an empty file.
  Bytes fileBytes(const char* suffix) const {
    Bytes bytes(fileSize(suffix));
    std::ifstream in(path(suffix), std::ios::binary);
    in.read(reinterpret_cast<char*>(bytes.data()), std::streamsize(bytes.size()));
    return bytes;
  }

  size_t fileSize(const char* suffix) const {
    struct stat status = {};
    return stat(path(suffix).c_str(), &status) == 0 ? size_t(status.st_size) : 0;
  }

  // Replaces the whole file. The tests close the cache first and reopen it afterwards, so that the
  // changed bytes are read by an open.
  void writeFile(const char* suffix, const Bytes& bytes) const {
    std::ofstream out(path(suffix), std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  }

  /// Record n of the index file (after the header).
  Bytes indexRecord(size_t n) const {
    // Record n starts at 6 + 20 * n, so record 1 covers bytes 26 to 45. A file too short to hold
    // the whole record gives an empty vector, which callers check before they index into it.
    const Bytes index = fileBytes(".idx");
    const size_t start = kShaderCacheHeaderSize + n * kShaderCacheRecordSize;
    if (index.size() < start + kShaderCacheRecordSize)
      return {};
    return Bytes(index.begin() + long(start), index.begin() + long(start + kShaderCacheRecordSize));
  }

  std::string root;
  std::string directory;
  DiskShaderCache cache;
};

// The two records of the cache's own description, byte for byte.
TEST_F(DiskCacheFiles, RecordsAreWrittenByteForByte) {
  ASSERT_TRUE(openShaderCache(cache, directory.c_str(), kName));
  store(kKey, {0x61, 0x62, 0x63});
  // Bytes 0 to 8 hold the key, byte 9 its length, bytes 10 to 13 the value length with the lowest
  // byte first, bytes 14 to 18 the value itself when it fits, and byte 19 the check byte.
  EXPECT_EQ(indexRecord(0), (Bytes{0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x08, 0x09,
                                   0x03, 0x00, 0x00, 0x00, 0x61, 0x62, 0x63, 0x00, 0x00, 0x40}));
  const Bytes header = {0x53, 0x43, 0x31, 0x00, 0x46, 0x5F};
  const Bytes index = fileBytes(".idx");
  EXPECT_EQ(Bytes(index.begin(), index.begin() + 6), header);

  // Both files are removed so that the same key can be stored again: with the old record present
  // the first value would win, and the data end would no longer be 6.
  closeShaderCache(cache);
  std::remove(path(".idx").c_str());
  std::remove(path(".sch").c_str());
  ASSERT_TRUE(reopen());
  const Bytes sixteen = valueOf(16, 1);
  store(kKey, sixteen);
  // Sixteen bytes do not fit in the record, so bytes 14 to 17 hold the offset in the data file
  // instead: 6, directly after that file's header. Byte 18 stays 0.
  EXPECT_EQ(indexRecord(0), (Bytes{0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x08, 0x09,
                                   0x10, 0x00, 0x00, 0x00, 0x06, 0x00, 0x00, 0x00, 0x00, 0x35}));
  const Bytes data = fileBytes(".sch");
  // The data file has its full default size from the first open, however little is stored, so its
  // length says nothing about where the data ends.
  ASSERT_EQ(data.size(), kDefaultShaderCacheFileSize);
  EXPECT_EQ(Bytes(data.begin(), data.begin() + 6), header);
  EXPECT_EQ(Bytes(data.begin() + 6, data.begin() + 22), sixteen);
  EXPECT_EQ(load(kKey), sixteen);
}

// The directory levels are made with mode 0700.
TEST_F(DiskCacheFiles, MissingDirectoryLevelsAreCreatedForTheOwnerOnly) {
  ASSERT_TRUE(openShaderCache(cache, directory.c_str(), kName));
  for (const std::string& level : {root + "/a", root + "/a/b"}) {
    struct stat status = {};
    ASSERT_EQ(stat(level.c_str(), &status), 0) << level;
    EXPECT_EQ(status.st_mode & 0777, 0700u) << level;
  }
}

// Names shorter than four bytes contain no whole word and give the starting value unchanged. In
// the pairs below, "spinniXYZ" and "spinniXYW" both mix "spin" and "niXY" and drop the ninth
// character, while "abcd" and "abce" differ inside a whole word. The length is not mixed in
// either, so "spinning1" and "spinning12" share a hash.
TEST(ExecutableNameHash, OnlyWholeWordsAreMixed) {
  for (const char* name : {"", "a", "ab", "abc"}) {
    char text[32];
    formatShaderCacheName(executableNameHash(name, std::strlen(name)), text, sizeof text);
    EXPECT_STREQ(text, "71374491B5C0FBCF") << '"' << name << '"';
  }
  const struct {
    const char* first;
    const char* second;
    bool shared;
  } pairs[] = {
      {"spinning", "spinning", true},  {"spinningX", "spinningY", true},  {"spinniXYZ", "spinniXYW", true},
      {"spinning", "spinninh", false}, {"spinning1", "spinning12", true}, {"abcd", "abce", false},
  };
  for (const auto& pair : pairs)
    EXPECT_EQ(executableNameHash(pair.first, std::strlen(pair.first)) ==
                  executableNameHash(pair.second, std::strlen(pair.second)),
              pair.shared)
        << pair.first << " " << pair.second;
}

// The mix of one word, computed here from the lookup2 steps.
TEST(ExecutableNameHash, OneWordFollowsTheMixingSteps) {
  // The starting b and c are the two halves of the text expected for short names above. The word
  // enters through a, first character lowest, so "abcd" is 0x64636261. Each step uses the results
  // of those before it, so the order cannot change, and the subtractions rely on unsigned
  // wrap-around.
  uint32_t a = 0x428A2F98u, b = 0x71374491u, c = 0xB5C0FBCFu;
  a ^= uint32_t('a') | uint32_t('b') << 8 | uint32_t('c') << 16 | uint32_t('d') << 24;
  a -= b;
  a -= c;
  a ^= c >> 13;
  b -= c;
  b -= a;
  b ^= a << 8;
  c -= a;
  c -= b;
  c ^= b >> 13;
  a -= b;
  a -= c;
  a ^= c >> 12;
  b -= c;
  b -= a;
  b ^= a << 16;
  c -= a;
  c -= b;
  c ^= b >> 5;
  a -= b;
  a -= c;
  a ^= c >> 3;
  b -= c;
  b -= a;
  b ^= a << 10;
  c -= a;
  c -= b;
  c ^= b >> 15;
  // The name is six characters long, so "ef" must have no effect. The upper half of the result is
  // b and the lower half is c.
  EXPECT_EQ(executableNameHash("abcdef", 6), uint64_t(b) << 32 | c);
}

TEST_F(DiskCacheFiles, StoresOutsideTheLimitsAreIgnored) {
  ASSERT_TRUE(openShaderCache(cache, directory.c_str(), kName));
  const struct {
    size_t keyLength;
    size_t valueLength;
    bool stored;
  } cases[] = {
      {10, 8, false},
      {9, 8, true},
      {1, 1, true},
      {9, kShaderCacheMaxValueLength + 1, false},
      {8, kShaderCacheMaxValueLength, true},
  };
  uint8_t seed = 0;
  for (const auto& c : cases) {
    // The seed is raised while the key is built, so the key and the value below use the same new
    // seed: the first case has key bytes 0xA1 and seed 1. A different key per case keeps an
    // earlier store from deciding a later one.
    const Bytes key(c.keyLength, uint8_t(0xA0 + ++seed));
    const Bytes value = valueOf(c.valueLength, seed);
    const Bytes indexBefore = fileBytes(".idx");
    store(key, value);
    // An accepted store appends one 20-byte record and an ignored one appends nothing, so the
    // growth of the index file shows which happened even for a key too long to be looked up.
    EXPECT_EQ(fileBytes(".idx").size(), indexBefore.size() + (c.stored ? kShaderCacheRecordSize : 0))
        << c.keyLength << " " << c.valueLength;
    if (c.keyLength <= kShaderCacheMaxKeyLength) {
      EXPECT_EQ(load(key), c.stored ? value : Bytes()) << c.keyLength << " " << c.valueLength;
    }
  }
}

TEST_F(DiskCacheFiles, TheFirstStoreUnderAKeyWins) {
  ASSERT_TRUE(openShaderCache(cache, directory.c_str(), kName));
  // Three bytes stay inside the record and forty go to the data file, so the rule is checked for
  // both kinds of value.
  for (size_t length : {3u, 40u}) {
    const Bytes key = keyOf(uint32_t(length));
    const Bytes first = valueOf(length, 1);
    store(key, first);
    const Bytes index = fileBytes(".idx");
    const Bytes data = fileBytes(".sch");
    store(key, valueOf(length, 2));
    // A longer value under the same key must not replace the first one either. Comparing both
    // files whole also rules out a store that writes data and then leaves it without a record.
    store(key, valueOf(length + 10, 3));
    EXPECT_EQ(load(key), first) << length;
    EXPECT_EQ(fileBytes(".idx"), index) << length;
    EXPECT_EQ(fileBytes(".sch"), data) << length;
  }
}

// Five bytes stay in the record and still advance the data end; six go to
// the data file at the data end.
TEST_F(DiskCacheFiles, ShortValuesStayInTheirRecord) {
  ASSERT_TRUE(openShaderCache(cache, directory.c_str(), kName));
  const Bytes five = {1, 2, 3, 4, 5};
  const Bytes six = {6, 7, 8, 9, 10, 11};
  // The data end starts at 6, after the header. The five inline bytes move it to 11 although
  // nothing is written to the data file, and the six-byte value then takes bytes 11 to 16.
  store(keyOf(1), five);
  store(keyOf(2), six);
  const Bytes inlineRecord = indexRecord(0);
  ASSERT_EQ(inlineRecord.size(), kShaderCacheRecordSize);
  EXPECT_EQ(Bytes(inlineRecord.begin() + 14, inlineRecord.begin() + 19), five);
  const Bytes outOfLine = indexRecord(1);
  ASSERT_EQ(outOfLine.size(), kShaderCacheRecordSize);
  EXPECT_EQ(Bytes(outOfLine.begin() + 14, outOfLine.begin() + 19), (Bytes{11, 0, 0, 0, 0})) << "6 + 5";
  const Bytes data = fileBytes(".sch");
  EXPECT_EQ(Bytes(data.begin() + 11, data.begin() + 17), six);
  EXPECT_EQ(Bytes(data.begin() + 6, data.begin() + 11), Bytes(5, 0)) << "inline values leave a gap of zeros";
  EXPECT_EQ(load(keyOf(1)), five);
  EXPECT_EQ(load(keyOf(2)), six);
}

TEST_F(DiskCacheFiles, SizeQueriesAndKeyLengths) {
  ASSERT_TRUE(openShaderCache(cache, directory.c_str(), kName));
  const Bytes value = valueOf(30, 4);
  // The key ends in a zero byte, so padding "ab" with zeros gives the same key bytes. Only the
  // stored key length tells the two apart.
  store({'a', 'b', 0}, value);
  uint8_t buffer[40];
  std::memset(buffer, 0xEE, sizeof buffer);
  const uint8_t key3[] = {'a', 'b', 0};
  // The return value is the length of the stored value, not the number of bytes copied: with room
  // for 29 of 30 bytes the call still returns 30 and leaves the 0xEE fill alone. Callers have to
  // compare it with their buffer size before they use the buffer.
  EXPECT_EQ(loadShaderCacheValue(cache, key3, 3, buffer, 0), 30u);
  EXPECT_EQ(loadShaderCacheValue(cache, key3, 3, buffer, 29), 30u);
  EXPECT_EQ(buffer[0], 0xEE) << "a short buffer gets nothing";
  EXPECT_EQ(loadShaderCacheValue(cache, key3, 3, buffer, 40), 30u);
  EXPECT_EQ(Bytes(buffer, buffer + 30), value);
  EXPECT_EQ(loadShaderCacheValue(cache, "ab", 2, buffer, 40), 0u) << "the same padded key of another length";
  EXPECT_EQ(loadShaderCacheValue(cache, "ab\0\0", 4, buffer, 40), 0u);
  EXPECT_EQ(loadShaderCacheValue(cache, "abcdefghij", 10, buffer, 40), 0u);
}

TEST_F(DiskCacheFiles, ATruncatedLastRecordIsLeftOut) {
  ASSERT_TRUE(openShaderCache(cache, directory.c_str(), kName));
  for (uint32_t n = 0; n < 3; ++n)
    store(keyOf(n), valueOf(10 + n, uint8_t(n)));
  closeShaderCache(cache);
  Bytes index = fileBytes(".idx");
  // Three records make 6 + 3 * 20 = 66 bytes. Cutting 13 leaves 53: the header, two whole records
  // and 7 bytes of the third. An incomplete tail costs that record alone, unlike the damage in the
  // next test, which empties the cache.
  index.resize(index.size() - 13);
  writeFile(".idx", index);
  ASSERT_TRUE(reopen());
  EXPECT_EQ(load(keyOf(0)), valueOf(10, 0));
  EXPECT_EQ(load(keyOf(1)), valueOf(11, 1));
  EXPECT_EQ(load(keyOf(2)), Bytes());
  // The next store starts on a record boundary, so the file stays whole.
  store(keyOf(7), valueOf(17, 7));
  // Appending after the 7 leftover bytes would give 73 and put the later records off their
  // boundaries. The size of 66 shows that the new record took the place of the partial one.
  EXPECT_EQ(fileBytes(".idx").size(), kShaderCacheHeaderSize + 3 * kShaderCacheRecordSize);
  ASSERT_TRUE(reopen());
  EXPECT_EQ(load(keyOf(1)), valueOf(11, 1));
  EXPECT_EQ(load(keyOf(7)), valueOf(17, 7));
}

// One flipped bit anywhere in a record, or a duplicate key, resets both
// files: the cache opens empty.
TEST_F(DiskCacheFiles, CorruptIndexFilesAreReplacedByEmptyOnes) {
  // The byte is an offset within record 1 of the index file. Flipping 0x04 in byte 12 adds 0x40000
  // to the value length, and 0x10 in byte 16 adds 0x100000 to the data offset.
  const struct {
    const char* what;
    size_t byte;
    uint8_t mask;
    bool duplicate;
  } cases[] = {
      {"key", 0, 0x01, false},     {"key length", 9, 0x80, false},  {"value length", 12, 0x04, false},
      {"offset", 16, 0x10, false}, {"check byte", 19, 0x02, false}, {"duplicate key", 0, 0, true},
  };
  for (const auto& c : cases) {
    // From the second round on, the files still hold keyOf(3) from the round before, so record 0
    // is that key and record 1 is keyOf(1). The checks below hold for either layout.
    ASSERT_TRUE(reopen()) << c.what;
    store(keyOf(1), valueOf(40, 1));
    store(keyOf(2), valueOf(50, 2));
    closeShaderCache(cache);
    Bytes index = fileBytes(".idx");
    // The duplicate is a byte-for-byte copy of record 0, file bytes 6 to 25, with its check byte
    // still matching. The repeated key alone has to cause the reset.
    if (c.duplicate)
      index.insert(index.end(), index.begin() + 6, index.begin() + 26);
    else
      index[kShaderCacheHeaderSize + kShaderCacheRecordSize + c.byte] ^= c.mask;
    writeFile(".idx", index);
    ASSERT_TRUE(reopen()) << c.what;
    // In the first round keyOf(1) sits in the undamaged record 0 and must still miss, because a
    // reset drops the good records together with the bad one.
    EXPECT_EQ(load(keyOf(1)), Bytes()) << c.what;
    EXPECT_EQ(fileSize(".idx"), kShaderCacheHeaderSize) << c.what;
    const Bytes data = fileBytes(".sch");
    ASSERT_EQ(data.size(), kDefaultShaderCacheFileSize) << c.what;
    EXPECT_EQ(Bytes(data.begin() + 6, data.begin() + 46), Bytes(40, 0)) << c.what << ": a fresh data file";
    store(keyOf(3), valueOf(40, 3));
    EXPECT_EQ(indexRecord(0)[14], 6) << c.what << ": the data end starts again after the header";
  }
}

// Records that claim more than any store writes, or data past the mapping,
// miss; the 32-bit sum of offset and length would wrap and read before
// the mapping.
TEST_F(DiskCacheFiles, RecordsPointingOutsideTheMappingMiss) {
  ASSERT_TRUE(openShaderCache(cache, directory.c_str(), kName));
  store(keyOf(100), valueOf(20, 5));
  closeShaderCache(cache);
  // The three keys are one byte long and are put straight into the index file, as no store would
  // write such records. They are well formed, so the open accepts them and it is the load that has
  // to turn them down.
  const ShaderCacheKey hugeLength = {1};
  const ShaderCacheKey farOffset = {2};
  const ShaderCacheKey pastEnd = {3};
  // In the second record 0xFFFFFFF0 + 0x20 wraps to 0x10 in 32 bits, which would look like an end
  // inside the mapping. The third starts 0x80 bytes before the end of the file and claims 0x100,
  // so it runs 0x80 bytes over.
  Bytes index = fileBytes(".idx");
  const ShaderCacheRecord records[] = {
      makeShaderCacheRecord(hugeLength, 1, nullptr, 0xFFFFFFF0u, 6),
      makeShaderCacheRecord(farOffset, 1, nullptr, 0x20, 0xFFFFFFF0u),
      makeShaderCacheRecord(pastEnd, 1, nullptr, 0x100, uint32_t(kDefaultShaderCacheFileSize - 0x80)),
  };
  for (const ShaderCacheRecord& record : records)
    index.insert(index.end(), record.bytes, record.bytes + kShaderCacheRecordSize);
  writeFile(".idx", index);
  ASSERT_TRUE(reopen());
  Bytes buffer(0x40000);
  for (const ShaderCacheKey& key : {hugeLength, farOffset, pastEnd}) {
    // A buffer that is too small would still return the stored length, so a result of 0 can only
    // mean a miss.
    const uint32_t length = loadShaderCacheValue(cache, key.data(), 1, buffer.data(), buffer.size());
    EXPECT_EQ(length, 0u) << int(key[0]);
  }
  // This value was stored before the records were added. That it still loads shows the open kept
  // the files and did not reset them as it does for corrupt ones.
  EXPECT_EQ(load(keyOf(100)), valueOf(20, 5));
  store(keyOf(101), valueOf(30, 6));
  EXPECT_EQ(load(keyOf(101)), valueOf(30, 6)) << "the skipped length does not stop stores";
}

TEST_F(DiskCacheFiles, ValuesSurviveARestartAndNewOnesFollowThem) {
  ASSERT_TRUE(openShaderCache(cache, directory.c_str(), kName));
  store(keyOf(1), valueOf(20, 1));
  store(keyOf(2), {9, 9});
  ASSERT_TRUE(reopen());
  EXPECT_EQ(load(keyOf(1)), valueOf(20, 1));
  EXPECT_EQ(load(keyOf(2)), (Bytes{9, 9}));
  store(keyOf(3), valueOf(30, 3));
  const Bytes record = indexRecord(2);
  ASSERT_EQ(record.size(), kShaderCacheRecordSize);
  // 6 for the header, 20 for the first value and 2 for the inline one give 28. The inline value
  // counts after a restart just as it did when it was stored, so the data end comes out the same.
  EXPECT_EQ(record[14], 6 + 20 + 2) << "after all data of the earlier run";
  ASSERT_TRUE(reopen());
  EXPECT_EQ(load(keyOf(1)), valueOf(20, 1));
  EXPECT_EQ(load(keyOf(3)), valueOf(30, 3));
}

TEST_F(DiskCacheFiles, TheDataFileGrowsBySteps) {
  ASSERT_TRUE(openShaderCache(cache, directory.c_str(), kName));
  uint32_t n = 0;
  // The loop ends with the store that changes the file size, and n then counts the stores made,
  // that one included. Three values of the largest length fit behind the 6-byte header in the
  // default size; the fourth does not.
  while (fileSize(".sch") == kDefaultShaderCacheFileSize) {
    store(keyOf(n), valueOf(kShaderCacheMaxValueLength, uint8_t(n)));
    ++n;
  }
  EXPECT_EQ(fileSize(".sch"), 2 * kDefaultShaderCacheFileSize);
  EXPECT_EQ(n, 4u) << "the fourth value would end past the first mebibyte";
  // Growing the file must keep the three values stored before it as well as the one that caused
  // it.
  for (uint32_t i = 0; i < n; ++i)
    EXPECT_EQ(load(keyOf(i)), valueOf(kShaderCacheMaxValueLength, uint8_t(i))) << i;
}

// Read-only files: the values load, stores change nothing.
TEST_F(DiskCacheFiles, ReadOnlyFilesLoadAndRefuseStores) {
  ASSERT_TRUE(openShaderCache(cache, directory.c_str(), kName));
  store(keyOf(1), valueOf(20, 1));
  store(keyOf(2), {4});
  closeShaderCache(cache);
  // The directories were made with mode 0700. The child may run as another user, who needs search
  // permission on all three levels to reach the files.
  for (const std::string& level : {root, root + "/a", root + "/a/b"})
    chmod(level.c_str(), 0755);
  chmod(path(".idx").c_str(), 0444);
  chmod(path(".sch").c_str(), 0444);
  const Bytes index = fileBytes(".idx");
  const Bytes data = fileBytes(".sch");
  // Run where the permissions hold: an owner other than root.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  // The child reports through its exit code: 10 the user could not be changed, 11 the open failed,
  // 12 stores are not marked refused, 13 the data-file value is wrong, 14 the inline value is
  // wrong, 15 a store took effect. _exit ends it without running the fixture's TearDown, which
  // would delete the files the parent still compares.
  if (child == 0) {
    if (geteuid() == 0 && setuid(65534) != 0)
      _exit(10);
    DiskShaderCache readOnly;
    if (!openShaderCache(readOnly, directory.c_str(), kName))
      _exit(11);
    if (!readOnly.storesRefused)
      _exit(12);
    Bytes value(20);
    if (loadShaderCacheValue(readOnly, keyOf(1).data(), 5, value.data(), 20) != 20 || value != valueOf(20, 1))
      _exit(13);
    uint8_t small = 0;
    if (loadShaderCacheValue(readOnly, keyOf(2).data(), 5, &small, 1) != 1 || small != 4)
      _exit(14);
    const Bytes more = valueOf(30, 3);
    storeShaderCacheValue(readOnly, keyOf(3).data(), 5, more.data(), more.size());
    if (loadShaderCacheValue(readOnly, keyOf(3).data(), 5, nullptr, 0) != 0)
      _exit(15);
    closeShaderCache(readOnly);
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(fileBytes(".idx"), index);
  EXPECT_EQ(fileBytes(".sch"), data);
}

// Two processes store the same and different keys at once, each growing
// the data file; a third finds every value, and no reset happened.
TEST_F(DiskCacheFiles, ProcessesStoringAtOnceKeepEveryValue) {
  // Each process stores 120 values of at least 9000 bytes, 1,080,000 bytes in all, which is more
  // than the first mebibyte. The data file therefore has to grow while the other process may have
  // it open.
  constexpr uint32_t kShared = 60;
  constexpr uint32_t kOwn = 60;
  constexpr size_t kLength = 9000;
  int go[2];
  ASSERT_EQ(pipe(go), 0);
  pid_t children[2];
  for (uint32_t c = 0; c < 2; ++c) {
    children[c] = fork();
    ASSERT_GE(children[c], 0);
    if (children[c] != 0)
      continue;
    // The child gives up its write end, then blocks until the parent sends a byte. Both children
    // are forked by then, so they start close together. If the pipe closes without a byte, read
    // returns 0 and the child exits with 20.
    close(go[1]);
    char start = 0;
    if (read(go[0], &start, 1) != 1)
      _exit(20);
    // Opened after the fork, so the two processes share the files and no cache state in memory.
    DiskShaderCache own;
    if (!openShaderCache(own, directory.c_str(), kName))
      _exit(21);
    // Shared and own keys alternate, so both processes store at once.
    for (uint32_t i = 0; i < kShared + kOwn; ++i) {
      // Odd i give the shared keys 0 to 59. Even i give a process its own keys, 1000 to 1059 in
      // the first child and 2000 to 2059 in the second.
      const uint32_t n = i % 2 ? i / 2 : 1000 * (c + 1) + i / 2;
      const Bytes key = keyOf(n);
      // The value depends on n alone, so both processes offer identical bytes for a shared key and
      // it does not matter whose store comes first.
      const Bytes value = valueOf(kLength + n % 7, uint8_t(n));
      storeShaderCacheValue(own, key.data(), key.size(), value.data(), value.size());
    }
    closeShaderCache(own);
    _exit(0);
  }
  close(go[0]);
  // Two bytes, one for each child: a child reads a single byte, so one byte would release only one
  // of them.
  const char start[2] = {1, 1};
  ASSERT_EQ(write(go[1], start, 2), 2);
  close(go[1]);
  for (pid_t child : children) {
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
  }
  ASSERT_TRUE(openShaderCache(cache, directory.c_str(), kName));
  std::vector<uint32_t> keys;
  for (uint32_t i = 0; i < kShared; ++i)
    keys.push_back(i);
  for (uint32_t c = 0; c < 2; ++c)
    for (uint32_t i = 0; i < kOwn; ++i)
      keys.push_back(1000 * (c + 1) + i);
  for (uint32_t n : keys)
    EXPECT_EQ(load(keyOf(n)), valueOf(kLength + n % 7, uint8_t(n))) << n;
  // 60 shared and 120 own keys make 180 records, or 6 + 180 * 20 = 3606 bytes. A shared key
  // appended by both processes would make the file longer.
  EXPECT_EQ(fileBytes(".idx").size(), kShaderCacheHeaderSize + keys.size() * kShaderCacheRecordSize)
      << "every key once, nothing reset";
}

// The warm-up thread runs after an open unless the setting says no, and is
// joined before the data file is remapped.
TEST_F(DiskCacheFiles, TheWarmUpThreadIsJoinedBeforeARemap) {
  ASSERT_TRUE(openShaderCache(cache, directory.c_str(), kName));
  // Three values of the largest length fill the data file so far that the next one of that length
  // forces it to grow. The store of keyOf(9) below depends on this.
  for (uint32_t n = 0; n < 3; ++n)
    store(keyOf(n), valueOf(kShaderCacheMaxValueLength, uint8_t(n)));
  for (int preload : {0, 1}) {
    settings().OGL_disableShaderCachePreload = preload;
    ASSERT_TRUE(reopen());
    EXPECT_EQ(cache.warmupRunning, preload == 0) << preload;
  }
  settings().OGL_disableShaderCachePreload = 0;
  ASSERT_TRUE(reopen());
  ASSERT_TRUE(cache.warmupRunning);
  EXPECT_EQ(load(keyOf(1)), valueOf(kShaderCacheMaxValueLength, 1)) << "loads run beside the warm-up";
  store(keyOf(9), valueOf(kShaderCacheMaxValueLength, 9));
  EXPECT_FALSE(cache.warmupRunning) << "the growth joined it";
  EXPECT_EQ(load(keyOf(9)), valueOf(kShaderCacheMaxValueLength, 9));
  ASSERT_TRUE(reopen());
  EXPECT_TRUE(cache.warmupRunning);
  // TearDown closes the same cache once more, so closing has to work on one that is closed
  // already.
  closeShaderCache(cache);
  EXPECT_FALSE(cache.warmupRunning) << "the teardown joined it";
}

// The process-wide callbacks: creation on first use, the size limit from
// the setting, and the caches switched off when the files cannot be made.
class ProcessShaderCache : public DiskCacheFiles {
protected:
  // The base class resets the settings, so the cache is switched on after it has run. The tests in
  // this fixture go through the process-wide callbacks and leave the inherited cache object
  // unopened.
  void SetUp() override {
    DiskCacheFiles::SetUp();
    createDiskCacheMutex();
    settings().OGL_disableShaderCache = 0;
  }

  void TearDown() override {
    // The process-wide cache is destroyed while its files still exist; the base class then removes
    // the directory. Clearing the override keeps a later test from being sent to the deleted path.
    destroyShaderCache();
    setShaderCacheDirectoryOverride(nullptr);
    DiskCacheFiles::TearDown();
  }

  static void put(const Bytes& key, const Bytes& value) {
    shaderCacheStore(key.data(), int64_t(key.size()), value.data(), int64_t(value.size()));
  }

  // The same two calls as load(), but the callback's lengths are signed, so a result of 0 or less
  // is taken as a miss before it is used as a size.
  static Bytes get(const Bytes& key) {
    const int64_t length = shaderCacheLoad(key.data(), int64_t(key.size()), nullptr, 0);
    Bytes value(size_t(length > 0 ? length : 0));
    if (length > 0 && shaderCacheLoad(key.data(), int64_t(key.size()), value.data(), length) != length)
      return {};
    return value;
  }
};

TEST_F(ProcessShaderCache, TheFilesAreNamedByTheExecutablesName) {
  // The directory has to be set before the first put, because that call creates the cache and its
  // files.
  setShaderCacheDirectoryOverride(directory.c_str());
  put(keyOf(1), valueOf(12, 1));
  EXPECT_EQ(get(keyOf(1)), valueOf(12, 1));
  char baseName[4096] = {};
  getExecutableBaseName(baseName, sizeof baseName);
  char name[32];
  formatShaderCacheName(executableNameHash(baseName, std::strlen(baseName)), name, sizeof name);
  struct stat status = {};
  EXPECT_EQ(stat((directory + name + ".idx").c_str(), &status), 0) << name;
  EXPECT_EQ(stat((directory + name + ".sch").c_str(), &status), 0) << name;
  EXPECT_EQ(settings().OGL_disableShaderCache, 0);
}

TEST_F(ProcessShaderCache, AMillionByteLimitRefusesTheFirstGrowth) {
  setShaderCacheDirectoryOverride(directory.c_str());
  // The limit is below the 1,048,576 bytes the data file has from the start. The file is still
  // made and takes three values; what the limit stops is the growth the fourth one needs.
  settings().OGL_maxShaderCacheSize = 1000000;
  for (uint32_t n = 0; n < 3; ++n)
    put(keyOf(n), valueOf(kShaderCacheMaxValueLength, uint8_t(n)));
  put(keyOf(3), valueOf(kShaderCacheMaxValueLength, 3));
  EXPECT_EQ(get(keyOf(3)), Bytes()) << "the fourth value needs the file to grow";
  // Two bytes would fit in the record and need no growth, so this miss shows that one refused
  // growth ends storing altogether. Loads of the earlier values go on working.
  put(keyOf(4), {1, 2});
  EXPECT_EQ(get(keyOf(4)), Bytes()) << "stores stay refused";
  for (uint32_t n = 0; n < 3; ++n)
    EXPECT_EQ(get(keyOf(n)), valueOf(kShaderCacheMaxValueLength, uint8_t(n))) << n;
}

TEST_F(ProcessShaderCache, ACacheThatCannotBeMadeSwitchesTheCachesOff) {
  const std::string file = root + "/plain";
  // A plain file stands where a directory level is needed, so creating the levels below it fails
  // whatever the user's permissions are, even for root.
  std::ofstream(file) << "x";
  setShaderCacheDirectoryOverride((file + "/cache/").c_str());
  // This load is the first use, so it is what tries to make the cache. It reports a miss and
  // leaves the setting at 1, after which the store below has no effect.
  EXPECT_EQ(get(keyOf(1)), Bytes());
  EXPECT_EQ(settings().OGL_disableShaderCache, 1);
  put(keyOf(1), {1});
  EXPECT_EQ(get(keyOf(1)), Bytes());
}

} // namespace
} // namespace qa
