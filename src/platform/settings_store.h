// The user's named values: a registry key on Windows, a text file elsewhere.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace qxhevc {

// A text is read into a buffer of this many bytes, its terminator included.
inline constexpr std::size_t kStoredTextBufferSize = 255;
inline constexpr std::size_t kMaxStoredTextSize = kStoredTextBufferSize - 1;

// Empty when the store or the value is missing, or the value is malformed or too long.
std::optional<std::uint32_t> read_stored_number(const char* name);
std::optional<std::string> read_stored_text(const char* name);

// Creates the store if need be and keeps its other values. A failure leaves the store as it was.
void write_stored_number(const char* name, std::uint32_t value) noexcept;

}  // namespace qxhevc
