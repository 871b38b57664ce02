// The settings store as a key of the current user's registry hive.
#include "platform/settings_store.h"

#include <windows.h>

#include <algorithm>
#include <array>

namespace qxhevc {
namespace {

constexpr const char* kKeyPath = "SoftWare\\Quorvex\\Runbench\\Settings";

// Takes a value of any type. False when it is missing or larger than the buffer.
bool query_value(const char* name, void* buffer, DWORD size) {
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_CURRENT_USER, kKeyPath, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) return false;
  const LSTATUS result = RegQueryValueExA(key, name, nullptr, nullptr, static_cast<BYTE*>(buffer), &size);
  RegCloseKey(key);
  return result == ERROR_SUCCESS;
}

}  // namespace

std::optional<std::uint32_t> read_stored_number(const char* name) {
  std::uint32_t value = 0;
  if (!query_value(name, &value, sizeof(value))) return std::nullopt;
  return value;
}

std::optional<std::string> read_stored_text(const char* name) {
  // The registry's strings may come with or without a terminator.
  std::array<char, kStoredTextBufferSize> buffer{};
  if (!query_value(name, buffer.data(), static_cast<DWORD>(buffer.size()))) return std::nullopt;
  const auto end = std::find(buffer.begin(), buffer.end(), '\0');
  if (end == buffer.end()) return std::nullopt;
  return std::string(buffer.begin(), end);
}

void write_stored_number(const char* name, std::uint32_t value) noexcept {
  char key_class[] = "Total Frame";
  HKEY key = nullptr;
  if (RegCreateKeyExA(HKEY_CURRENT_USER, kKeyPath, 0, key_class, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS,
                      nullptr, &key, nullptr) != ERROR_SUCCESS) {
    return;
  }
  RegSetValueExA(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof(value));
  RegCloseKey(key);
}

}  // namespace qxhevc
