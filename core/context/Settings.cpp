// The settings block: defaults image, table, and the environment and
// configuration-file overrides.
#include "core/context/Settings.h"

#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <sys/auxv.h>
#include <unistd.h>

namespace qa {

// Holds the process's one settings block and fills it from compiled-in defaults, then from
// overrides. loadSettings runs loadSettingsInto once; that looks up each changeable row of the
// table, in the environment first and the configuration file second, and applyOverride writes the
// converted text at the row's field offset. Row overrides are applied only when the OGL_userName
// lookup passes settingsAccessGranted. Replaced strings live in a chained list until
// releaseSettingOverrideStrings points the fields back at the defaults and frees them.
SettingsBlock detail::settingsStorage;

namespace {

constexpr const char* kConfigPath = "/etc/zarel/3d.conf";
constexpr const char* kEchoSwitch = "OGL_dumpEnvVariables";
constexpr const char* kUserNameSetting = "OGL_userName";
constexpr const char* kAccessValue = QA_SETTINGS_ACCESS_VALUE;
constexpr const char* kAuxKey = QA_SETTINGS_AUX_KEY;

// Every override lookup reads into a buffer of this size, so an applied value
// holds at most 63 characters.
constexpr size_t kValueBufferSize = 64;
// Configuration-file lines are read in pieces of at most 321 characters.
constexpr size_t kLineBufferSize = 322;
constexpr size_t kMaxKeyLength = 255;

// The initialisers are positional, so the rows of SettingsTable.def must follow the field order of
// SettingsValues.
constexpr SettingsValues kDefaults = {
#define SETTING(name, type, def, fixed) def,
#include "core/context/SettingsTable.def"
#undef SETTING
};

// These names exist for the token pasting in kTable: a row whose type column says BOOL becomes
// kTypeBOOL.
constexpr SettingType kTypeINT = SettingType::Integer;
constexpr SettingType kTypeBOOL = SettingType::Boolean;
constexpr SettingType kTypeSTRING = SettingType::String;

// Expands the same rows into name, type and byte offset. The type must match the field's real
// size, because applyOverride copies raw bytes to that offset.
constexpr SettingEntry kTable[] = {
#define SETTING(name, type, def, fixed) \
  {#name, kType##type, static_cast<uint32_t>(offsetof(SettingsValues, name)), fixed},
#include "core/context/SettingsTable.def"
#undef SETTING
};
static_assert(sizeof(kTable) / sizeof(kTable[0]) == kSettingCount);

SettingsBlock* const gSettings = &detail::settingsStorage;

// Copies at most capacity - 1 characters of text and terminates the copy.
void copyCut(const char* text, size_t length, char* buffer, size_t capacity) {
  if (capacity == 0) return;
  // One place is kept for the terminator: "hello" with capacity 4 becomes "hel".
  size_t n = length < capacity - 1 ? length : capacity - 1;
  std::memcpy(buffer, text, n);
  buffer[n] = '\0';
}

// Override strings live as long as the process: the block is never reset.
// They are chained from one static head so that they stay reachable.
struct OverrideString {
  OverrideString* next;
  char text[1];
};
OverrideString* gOverrideStrings = nullptr;
std::mutex gOverrideStringsMutex;

const char* keepOverrideString(const char* text) {
  size_t length = std::strlen(text);
  // The struct's size already includes one character of text, which leaves room for the
  // terminator.
  auto* node = static_cast<OverrideString*>(std::malloc(sizeof(OverrideString) + length));
  if (!node) return nullptr;
  std::memcpy(node->text, text, length + 1);
  // The node is complete before the lock is taken, so the mutex covers only the linking.
  std::lock_guard<std::mutex> lock(gOverrideStringsMutex);
  node->next = gOverrideStrings;
  gOverrideStrings = node;
  return node->text;
}

// strtol with base 0, as the configuration texts are specified.
long convertSettingText(const char* text) { return std::strtol(text, nullptr, 0); }

// Constant-time comparison, so the check does not reveal how much of a guess
// was right.
bool equalInConstantTime(const char* a, const char* b) {
  size_t la = std::strlen(a), lb = std::strlen(b);
  // Seeding with the length difference makes a bare prefix fail: lengths 2 and 3 give 1, even when
  // the first two characters agree.
  size_t diff = la ^ lb;
  for (size_t i = 0; i < la; ++i)
    diff |= static_cast<unsigned char>(a[i]) ^ static_cast<unsigned char>(i < lb ? b[i] : 0);
  return diff == 0;
}

void applyOverride(const SettingEntry& row, const char* text, SettingsValues& values,
                   bool echoOn, const SettingsSources& sources) {
  auto* field = reinterpret_cast<unsigned char*>(&values) + row.field;
  char line[kValueBufferSize + 128];
  switch (row.type) {
    case SettingType::Integer: {
      // Base 0 reads "0x10" as 16 and "010" as 8; text without a number gives 0. Going through
      // uint32_t keeps the low 32 bits, so "4294967295" is stored as -1 where long has 64 bits.
      int32_t v = static_cast<int32_t>(static_cast<uint32_t>(convertSettingText(text)));
      std::memcpy(field, &v, sizeof v);
      std::snprintf(line, sizeof line, "ENV %s = %d\n", row.name, v);
      break;
    }
    case SettingType::Boolean: {
      // Only a non-zero number switches a setting on: "2" is stored as 1, but "true" gives 0
      // because strtol finds no digits in it.
      int32_t v = convertSettingText(text) != 0;
      std::memcpy(field, &v, sizeof v);
      std::snprintf(line, sizeof line, "ENV %s = %d\n", row.name, v);
      break;
    }
    case SettingType::String: {
      // Without memory for the copy the setting keeps its previous text.
      const char* copy = keepOverrideString(text);
      if (!copy) return;
      // The field receives the address of the kept copy, not of text, because loadSettingsInto
      // reuses that buffer for every row.
      std::memcpy(field, &copy, sizeof copy);
      std::snprintf(line, sizeof line, "ENV %s = %s\n", row.name, copy);
      break;
    }
    default:
      return;
  }
  if (echoOn && sources.echo) sources.echo(line);
}

// secure_getenv itself returns null under secure execution, in addition to the null callback
// chosen for privileged processes.
const char* environmentOfProcess(const char* name) { return secure_getenv(name); }

void echoToStandardError(const char* line) { std::fputs(line, stderr); }

}  // namespace

const SettingEntry* settingsTable() { return kTable; }
const SettingsValues& defaultSettings() { return kDefaults; }

namespace {
std::atomic<bool> gCmaaDisabled{false};
}

bool cmaaEnabledForProcess() {
  // Both conditions are read on each call, so a disableCmaaForProcess call takes effect at the
  // next query whatever the setting says.
  return settings().OGL_enableCMAA && !gCmaaDisabled.load(std::memory_order_acquire);
}

void disableCmaaForProcess() { gCmaaDisabled.store(true, std::memory_order_release); }

bool settingsAccessGranted(const char* userName) {
  return userName && equalInConstantTime(userName, kAccessValue);
}

SettingsSources settingsSourcesOfProcess(const char* configPath, bool privileged) {
  // A set-user-ID or set-group-ID process takes nothing from its environment.
  return {configPath, privileged ? nullptr : environmentOfProcess, echoToStandardError};
}

SettingsSources driverSettingsSources() {
  // The kernel sets AT_SECURE for programs started with raised privileges, such as set-user-ID
  // ones; they then use the configuration file alone.
  return settingsSourcesOfProcess(kConfigPath, getauxval(AT_SECURE) != 0);
}

bool readConfigFileValueAt(const char* path, const char* name, char* buffer, size_t capacity) {
  FILE* file = std::fopen(path, "r");
  // A file that cannot be opened counts as holding no value, so callers keep their defaults.
  if (!file) return false;
  char line[kLineBufferSize];
  bool found = false;
  // The first matching line wins; later lines with the same key are not read.
  while (!found && std::fgets(line, sizeof line, file)) {
    const char* p = line;
    while (*p && std::isspace(static_cast<unsigned char>(*p))) ++p;
    // Splits off two words and ignores the rest: "OGL_x  0x10 note" gives key "OGL_x" and value
    // "0x10". A value from the file therefore cannot contain white space.
    const char* key = p;
    while (*p && !std::isspace(static_cast<unsigned char>(*p))) ++p;
    size_t keyLength = static_cast<size_t>(p - key);
    while (*p && std::isspace(static_cast<unsigned char>(*p))) ++p;
    const char* value = p;
    while (*p && !std::isspace(static_cast<unsigned char>(*p))) ++p;
    size_t valueLength = static_cast<size_t>(p - value);
    if (keyLength == 0 || valueLength == 0 || keyLength > kMaxKeyLength) continue;
    // Comparing the lengths first demands the full name, so a key that is only a prefix of it does
    // not match.
    if (std::strlen(name) != keyLength || std::strncmp(key, name, keyLength) != 0) continue;
    // Holds file values to 63 characters even when the caller's buffer is larger; copyCut then
    // applies the caller's own capacity.
    if (valueLength > kValueBufferSize - 1) valueLength = kValueBufferSize - 1;
    copyCut(value, valueLength, buffer, capacity);
    found = true;
  }
  std::fclose(file);
  return found;
}

bool getConfigValueFrom(const SettingsSources& sources, const char* name, char* buffer,
                        size_t capacity) {
  if (sources.getEnvironment) {
    // A variable that is set but empty still counts as found and hides the file's value.
    if (const char* text = sources.getEnvironment(name)) {
      copyCut(text, std::strlen(text), buffer, capacity);
      return true;
    }
  }
  return readConfigFileValueAt(sources.configPath, name, buffer, capacity);
}

void loadSettingsInto(SettingsBlock& block, const SettingsSources& sources) {
  block.values = kDefaults;
  // Set before the access check, so a block left with defaults alone also counts as loaded.
  block.loaded = 1;

  char value[kValueBufferSize];
  // Any non-empty text turns the echo on, even "0". The buffer is examined only after a successful
  // lookup, since a failed one leaves it unwritten.
  bool echoOn = getConfigValueFrom(sources, kEchoSwitch, value, sizeof value) && value[0] != '\0';

  if (!getConfigValueFrom(sources, kUserNameSetting, value, sizeof value) ||
      !settingsAccessGranted(value))
    return;

  for (const SettingEntry& row : kTable) {
    // Fixed rows keep their default whatever the environment or the file says.
    if (row.fixed) continue;
    if (getConfigValueFrom(sources, row.name, value, sizeof value))
      applyOverride(row, value, block.values, echoOn, sources);
  }

  // Comes after the row loop, so a text converting to exactly 1 overrides what the loop stored;
  // other numbers change nothing.
  if (getConfigValueFrom(sources, kAuxKey, value, sizeof value) &&
      static_cast<uint32_t>(convertSettingText(value)) == 1)
    block.values.OGL_auxEnableCcsUnifiedResource = 1;
}

void loadSettings() {
  // Concurrent first callers wait in call_once until the block is filled.
  static std::once_flag once;
  std::call_once(once, [] {
    if (gSettings->loaded) return;
    loadSettingsInto(*gSettings, driverSettingsSources());
  });
}

void releaseSettingOverrideStrings() {
  std::lock_guard<std::mutex> lock(gOverrideStringsMutex);
  // Fields go back to the default strings before the nodes are freed, so no setting points at
  // released memory. String pointers that callers read earlier become invalid here.
  for (const SettingEntry& row : kTable) {
    if (row.type != SettingType::String) continue;
    const auto* from = reinterpret_cast<const unsigned char*>(&kDefaults) + row.field;
    auto* to = reinterpret_cast<unsigned char*>(&gSettings->values) + row.field;
    std::memcpy(to, from, sizeof(const char*));
  }
  while (OverrideString* node = gOverrideStrings) {
    gOverrideStrings = node->next;
    std::free(node);
  }
}

bool getConfigValue(const char* name, char* buffer, size_t capacity) {
  // Reads the sources directly rather than the settings block, so it does not depend on
  // loadSettings having run.
  return getConfigValueFrom(driverSettingsSources(), name, buffer, capacity);
}

bool readConfigFileValue(const char* name, char* buffer, size_t capacity) {
  return readConfigFileValueAt(kConfigPath, name, buffer, capacity);
}

void getExecutableBaseNameFrom(const char* linkPath, char* buffer, size_t capacity) {
  // readlink adds no terminator; the zeroed array and the byte held back provide it.
  char target[4096] = {};
  ssize_t length = readlink(linkPath, target, sizeof target - 1);
  // On failure the caller's buffer stays untouched, so it should hold a usable text beforehand.
  if (length <= 0) return;
  const char* slash = std::strrchr(target, '/');
  // "/usr/bin/app" gives "app"; a target without a slash is taken whole.
  const char* base = slash ? slash + 1 : target;
  copyCut(base, std::strlen(base), buffer, capacity);
}

void getExecutableBaseName(char* buffer, size_t capacity) {
  getExecutableBaseNameFrom("/proc/self/exe", buffer, capacity);
}

}  // namespace qa
