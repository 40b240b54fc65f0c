// The JSON reader against a second parser: whatever that parser accepts, the reader accepts, and
// what only the reader accepts is the leniency it allows in values it skips (numbers beyond a
// double's range, lone surrogate escapes).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "base/json_reader.h"
#include "base/utf8.h"

namespace {

// Accepts every event and records why the text was refused, if it was.
struct Refusal : nlohmann::json_sax<nlohmann::json> {
  bool null() override { return true; }
  bool boolean(bool) override { return true; }
  bool number_integer(number_integer_t) override { return true; }
  bool number_unsigned(number_unsigned_t) override { return true; }
  bool number_float(number_float_t, const string_t&) override { return true; }
  bool string(string_t&) override { return true; }
  bool binary(binary_t&) override { return true; }
  bool start_object(std::size_t) override { return true; }
  bool key(string_t&) override { return true; }
  bool end_object() override { return true; }
  bool start_array(std::size_t) override { return true; }
  bool end_array() override { return true; }
  bool parse_error(std::size_t, const std::string&,
                   const nlohmann::detail::exception& error) override {
    id = error.id;
    what = error.what();
    return false;
  }
  int id = 0;
  std::string what;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  if (!ostrel::base::is_valid_utf8(text))
    return 0;  // the reader's callers check this first
  if (text.starts_with("\xEF\xBB\xBF") || text.find('\0') != std::string_view::npos) {
    // The other parser skips a byte-order mark and ends the text at a NUL byte; JSON allows
    // neither, and ours refuses both.
    if (ostrel::base::read_json<std::string_view>(
            text, ostrel::base::JsonPlace::omit,
            [](ostrel::base::JsonReader& reader) { return reader.read_raw(); }))
      std::abort();
    return 0;
  }
  auto raw = ostrel::base::read_json<std::string_view>(
      text, ostrel::base::JsonPlace::line_column,
      [](ostrel::base::JsonReader& reader) { return reader.read_raw(); });
  Refusal refusal;
  const bool strict = nlohmann::json::sax_parse(text, &refusal);
  if (strict && !raw)
    std::abort();  // valid JSON refused
  if (!strict && raw) {
    const bool out_of_range = refusal.id == 406;
    const bool surrogate = refusal.what.find("surrogate") != std::string::npos;
    if (!out_of_range && !surrogate)
      std::abort();  // invalid JSON accepted
  }
  return 0;
}
