// Errors as values: every operation that can fail returns Result<T>.
//
// The message is the exact text a user sees (the bridge hands it to the page unchanged); the code
// is for decisions only and never shown.
#pragma once

#include <expected>
#include <string>
#include <utility>

namespace ostrel::base {

enum class ErrorCode {
  invalid_argument,  // the input breaks a rule (bad JSON, blank id, empty command)
  not_found,         // a program, file or folder does not exist
  io,                // the operating system refused a file or process operation
  other,
};

struct Error {
  ErrorCode code = ErrorCode::other;
  std::string message;
};

template <typename T>
using Result = std::expected<T, Error>;

inline std::unexpected<Error> fail(ErrorCode code, std::string message) {
  return std::unexpected(Error{code, std::move(message)});
}

}  // namespace ostrel::base
