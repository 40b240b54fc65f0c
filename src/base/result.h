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
  interrupted,       // the call was cut short before anything happened (a signal); call again
  not_resumed,       // a process host could not let a suspended process run (no message)
  other,
};

struct Error {
  ErrorCode code = ErrorCode::other;
  std::string message;
};

// std::expected<T, Error> that the compiler makes callers look at: dropping a returned Result is
// a warning, and an error under -Werror. Where a failure is truly of no interest, say so with
// `(void)`. Everything else is std::expected's.
template <typename T>
class [[nodiscard]] Result : public std::expected<T, Error> {
 public:
  using std::expected<T, Error>::expected;
  Result() = default;
  // From what std::expected's own operations (and_then, transform, …) return.
  Result(std::expected<T, Error> other) : std::expected<T, Error>(std::move(other)) {}
};

inline std::unexpected<Error> fail(ErrorCode code, std::string message) {
  return std::unexpected(Error{code, std::move(message)});
}

}  // namespace ostrel::base
