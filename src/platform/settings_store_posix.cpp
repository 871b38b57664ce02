// The settings store as a text file of `Name=value` lines. Of two lines with one name the first counts, and
// lines of any other form are passed over and kept.
#include "platform/settings_store.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <new>
#include <string_view>
#include <system_error>

namespace qxhevc {
namespace {

namespace fs = std::filesystem;

// A file of this size is something else.
constexpr std::uintmax_t kMaxStoreSize = 1 << 20;

// Empty when the user has no configuration folder. A relative $XDG_CONFIG_HOME is invalid by XDG's rules.
fs::path store_path() {
  constexpr const char* kStore = "Quorvex/Runbench/Settings";
  const char* config = std::getenv("XDG_CONFIG_HOME");
  if (config != nullptr && config[0] == '/') return fs::path(config) / kStore;
  const char* home = std::getenv("HOME");
  if (home != nullptr && home[0] == '/') return fs::path(home) / ".config" / kStore;
  return {};
}

// A store that does not exist is an empty text; one that cannot be read whole gives none.
std::optional<std::string> read_store(const fs::path& path) {
  std::error_code error;
  const std::uintmax_t size = fs::file_size(path, error);  // also fails for a pipe, which would block us
  if (error == std::errc::no_such_file_or_directory) return std::string();
  if (error || size > kMaxStoreSize) return std::nullopt;

  // Another encoder may have replaced the file since we took its size.
  std::ifstream file(path, std::ios::binary);
  std::string text;
  for (char byte = 0; file.get(byte);) text += byte;
  if (!file.eof()) return std::nullopt;
  return text;
}

struct Extent {
  std::size_t offset;
  std::size_t size;
};

// Where in the text the value of `name` lies, without its line end.
std::optional<Extent> find_value(std::string_view text, std::string_view name) {
  for (std::size_t start = 0; start < text.size();) {
    const std::size_t end = std::min(text.find('\n', start), text.size());
    std::string_view line = text.substr(start, end - start);
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (line.starts_with(name) && line.substr(name.size()).starts_with('=')) {
      return Extent{start + name.size() + 1, line.size() - name.size() - 1};
    }
    start = end + 1;
  }
  return std::nullopt;
}

void set_value(std::string& text, const std::string& name, const std::string& value) {
  if (const std::optional<Extent> old = find_value(text, name)) {
    text.replace(old->offset, old->size, value);
    return;
  }
  if (!text.empty() && text.back() != '\n') text += '\n';
  text += name + '=' + value + '\n';
}

// Writes beside the file and renames, so that nobody ever sees half of the text.
void replace_file(const fs::path& path, const std::string& text) {
  std::string temporary = path.native() + ".XXXXXX";
  const int file = mkstemp(temporary.data());
  if (file < 0) return;
  if (struct stat old{}; stat(path.c_str(), &old) == 0) fchmod(file, old.st_mode);
  const bool written =
      write(file, text.data(), text.size()) == static_cast<ssize_t>(text.size()) && fsync(file) == 0;
  const bool closed = close(file) == 0;
  if (!written || !closed || std::rename(temporary.c_str(), path.c_str()) != 0) unlink(temporary.c_str());
}

}  // namespace

std::optional<std::string> read_stored_text(const char* name) {
  const std::string text = read_store(store_path()).value_or("");
  const std::optional<Extent> extent = find_value(text, name);
  if (!extent || extent->size > kMaxStoredTextSize) return std::nullopt;
  std::string value = text.substr(extent->offset, extent->size);
  if (value.find('\0') != std::string::npos) return std::nullopt;
  return value;
}

std::optional<std::uint32_t> read_stored_number(const char* name) {
  const std::string digits = read_stored_text(name).value_or("");
  const char* const end = digits.data() + digits.size();
  std::uint32_t value = 0;
  const std::from_chars_result parsed = std::from_chars(digits.data(), end, value);
  if (parsed.ec != std::errc() || parsed.ptr != end) return std::nullopt;
  return value;
}

void write_stored_number(const char* name, std::uint32_t value) noexcept {
  try {
    std::error_code error;
    const fs::path path = fs::weakly_canonical(store_path(), error);  // a link to the store stays a link
    if (path.empty()) return;
    std::optional<std::string> text = read_store(path);
    if (!text) return;
    set_value(*text, name, std::to_string(value));
    fs::create_directories(path.parent_path(), error);
    replace_file(path, *text);
  } catch (const std::bad_alloc&) {
    // Like any other failure, this leaves the store as it was.
  }
}

}  // namespace qxhevc
