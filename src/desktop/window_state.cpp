/*
 * Keeps window placements in a single JSON object with one entry per label. Loading and saving
 * both go through read_file_json, which turns a missing or malformed file into an empty object, so
 * neither has to treat that case apart. A load accepts an entry only once its types and ranges are
 * checked; a save replaces one entry in the whole document and writes everything back.
 */
#include "desktop/window_state.h"

#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "catalogue/catalogue_file.h"
#include "catalogue/data_dir.h"
#include "desktop/identity.h"

namespace ostrel::desktop {

namespace fs = std::filesystem;
using nlohmann::json;

fs::path default_app_folder() {
  // The catalogue's default folder, without its OSTREL_DATA_DIR override.
  auto root = catalogue::user_data_root();
  if (root)
    return *root / kAppId;
  return fs::temp_directory_path() / kAppId;
}

fs::path window_state_file() {
  return default_app_folder() / ".window-state.json";
}

namespace {

json read_file_json(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in)
    return json::object();
  std::stringstream text;
  text << in.rdbuf();
  json doc = json::parse(text.str(), nullptr, /*allow_exceptions=*/false);
  // A failed parse yields a discarded value, which is not an object either, so this one test
  // covers bad syntax and a wrong root type.
  return doc.is_object() ? doc : json::object();
}

}  // namespace

std::optional<WindowPlacement> load_window_placement(const fs::path& file,
                                                     const std::string& label) {
  json doc = read_file_json(file);
  auto it = doc.find(label);
  if (it == doc.end() || !it->is_object())
    return std::nullopt;
  const json& e = *it;
  auto int_of = [&](const char* key) -> std::optional<int> {
    auto v = e.find(key);
    if (v == e.end() || !v->is_number_integer())
      return std::nullopt;
    auto n = v->get<long long>();
    // The range is checked before the narrowing cast: 3000000000 is refused here instead of being
    // cast to int.
    if (n < -100000 || n > 100000)
      return std::nullopt;
    return static_cast<int>(n);
  };
  // Unlike a bad number, a missing or mistyped flag does not reject the entry; it reads as false.
  auto bool_of = [&](const char* key) {
    auto v = e.find(key);
    return v != e.end() && v->is_boolean() && v->get<bool>();
  };
  auto x = int_of("x"), y = int_of("y"), w = int_of("width"), h = int_of("height");
  // Negative x and y are accepted, but a width or height of 0 is not.
  if (!x || !y || !w || !h || *w <= 0 || *h <= 0)
    return std::nullopt;
  return WindowPlacement{
      *x, *y, *w, *h, bool_of("maximized"), bool_of("fullscreen"), bool_of("decorated")};
}

base::Result<void> save_window_placement(const fs::path& file, const std::string& label,
                                         const WindowPlacement& p) {
  json doc = read_file_json(file);
  doc[label] = json{{"x", p.x},
                    {"y", p.y},
                    {"width", p.width},
                    {"height", p.height},
                    {"maximized", p.maximized},
                    {"fullscreen", p.fullscreen},
                    {"decorated", p.decorated}};
  if (auto made = catalogue::create_data_dir(file.parent_path()); !made)
    return made;
  return catalogue::save_file(file, doc.dump(2) + '\n');
}

}  // namespace ostrel::desktop
