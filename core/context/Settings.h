// The settings block: every behaviour switch, limit and debug aid of the
// driver, one typed field per setting, in one process-wide record.
//
// Values start as the built-in defaults; during the first screen creation
// each setting that is not fixed may be overridden by an environment variable
// of the same name or, failing that, by a line "NAME VALUE" of the
// configuration file, but only when OGL_userName passes the access check.
// After loadSettings() the block is read without locks by every thread.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qa {

/// One field per row of the settings table, in table order. Integer and
/// boolean settings are signed 32-bit; strings are NUL-terminated text.
struct SettingsValues {
#define QA_SETTING_INT int32_t
#define QA_SETTING_BOOL int32_t
#define QA_SETTING_STRING const char*
#define SETTING(name, type, def, fixed) QA_SETTING_##type name;
#include "core/context/SettingsTable.def"
#undef SETTING
#undef QA_SETTING_INT
#undef QA_SETTING_BOOL
#undef QA_SETTING_STRING
};

/// The process-wide settings record.
struct SettingsBlock {
  /// Bound of a compute shader's local-size product; 0 until the screen
  /// device adjusts it.
  uint64_t maxComputeWorkGroupInvocations;
  /// 0 until loadSettings() has copied the defaults, then 1.
  uint32_t loaded;
  SettingsValues values;
  /// 0 until the device-dependent settings have been adjusted, then 1.
  uint8_t deviceAdjusted;
};

enum class SettingType : uint32_t { Integer = 0, Boolean = 1, String = 2 };

/// One row of the settings table.
struct SettingEntry {
  const char* name;
  SettingType type;
  /// Offset of the setting's field inside SettingsValues.
  uint32_t field;
  /// 1: never overridden.
  uint8_t fixed;
};

/// Number of rows of the settings table.
constexpr size_t kSettingCount = 0
#define SETTING(name, type, def, fixed) +1
#include "core/context/SettingsTable.def"
#undef SETTING
    ;

/// The settings table, in table order.
const SettingEntry* settingsTable();

/// The built-in defaults image.
const SettingsValues& defaultSettings();

namespace detail {
/// The process-wide block's storage; read it through settingsBlock().
extern SettingsBlock settingsStorage;
} // namespace detail

/// The process-wide block. Inline: hot paths read settings on every call.
inline SettingsBlock& settingsBlock() { return detail::settingsStorage; }

/// The values of the process-wide block, for readers.
inline SettingsValues& settings() { return settingsBlock().values; }

/// "OGL_enableCMAA" as contexts read it. A multisampled window turns the
/// post-process off for every later context of the process, without
/// writing the settings block other threads read meanwhile.
bool cmaaEnabledForProcess();
void disableCmaaForProcess();

/// Fills the process-wide block once per process: defaults, then overrides
/// from the environment and the configuration file. Later calls return at
/// once; concurrent first calls load once.
void loadSettings();

/// Frees the copies of string overrides, the process block's string
/// settings going back to their defaults first; called when the driver is
/// unloaded.
void releaseSettingOverrideStrings();

/// Looks a name up, environment first, then the configuration file. On
/// success the buffer holds the value cut to capacity - 1 characters.
bool getConfigValue(const char* name, char* buffer, size_t capacity);

/// The configuration-file half of getConfigValue().
bool readConfigFileValue(const char* name, char* buffer, size_t capacity);

/// Writes the base name of the running executable, cut to capacity - 1
/// characters. Leaves the buffer untouched when the name cannot be read.
void getExecutableBaseName(char* buffer, size_t capacity);

/// Where overrides come from. The driver uses the environment (unless the
/// process runs with raised privileges) and the fixed configuration file;
/// tests name their own file and environment.
struct SettingsSources {
  /// Path of the configuration file.
  const char* configPath;
  /// Environment lookup; null means no environment at all.
  const char* (*getEnvironment)(const char* name);
  /// Where "ENV ..." echo lines go.
  void (*echo)(const char* line);
};

/// The sources of a process: the file at configPath and, unless the process
/// runs with raised privileges, its environment; echo lines go to standard
/// error.
SettingsSources settingsSourcesOfProcess(const char* configPath, bool privileged);

/// The sources the driver itself uses: settingsSourcesOfProcess with the
/// fixed configuration file and the process's own privilege.
SettingsSources driverSettingsSources();

/// loadSettings() on a given block from given sources, ignoring the block's
/// loaded flag. For the driver's one load and for tests.
void loadSettingsInto(SettingsBlock& block, const SettingsSources& sources);

/// getConfigValue() from given sources.
bool getConfigValueFrom(const SettingsSources& sources, const char* name, char* buffer,
                        size_t capacity);

/// readConfigFileValue() on a given file.
bool readConfigFileValueAt(const char* path, const char* name, char* buffer, size_t capacity);

/// getExecutableBaseName() reading a given symbolic link.
void getExecutableBaseNameFrom(const char* linkPath, char* buffer, size_t capacity);

/// The access check on an OGL_userName value.
bool settingsAccessGranted(const char* userName);

}  // namespace qa
