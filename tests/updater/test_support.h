// Shared pieces of the updater's tests: a scratch folder, file helpers, and real minisign key
// pairs made per run with Debian's minisign tool.
#pragma once

#include <sodium.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

namespace ostrel::updater::testing {

namespace fs = std::filesystem;

using Bytes = std::vector<std::uint8_t>;

inline Bytes read_bytes(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  return Bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

inline void write_bytes(const fs::path& path, const Bytes& bytes) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
}

inline Bytes to_bytes(const std::string& text) {
  return Bytes(text.begin(), text.end());
}

inline std::string base64(const Bytes& bytes) {
  std::string text(sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(text.data(), text.size(), bytes.data(), bytes.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  text.resize(text.size() - 1);  // the terminating NUL
  return text;
}

// A folder of its own, removed with everything in it.
class ScratchDir {
 public:
  ScratchDir() {
    std::string pattern = (fs::temp_directory_path() / "ostrel-updater-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr)
      throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
  }
  ~ScratchDir() {
    std::error_code ignored;
    fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ignored);
    fs::remove_all(path_, ignored);
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  const fs::path& path() const { return path_; }
  fs::path operator/(const std::string& name) const { return path_ / name; }

 private:
  fs::path path_;
};

inline void run(const std::string& command) {
  if (std::system((command + " >/dev/null 2>&1 </dev/null").c_str()) != 0)
    throw std::runtime_error("command failed: " + command);
}

// A minisign key pair without a password, made in `dir`.
class SigningKey {
 public:
  SigningKey(const fs::path& dir, const std::string& name)
      : public_file_(dir / (name + ".pub")), secret_file_(dir / (name + ".key")), dir_(dir) {
    run("minisign -G -W -f -p '" + public_file_.string() + "' -s '" + secret_file_.string() + "'");
  }

  // The "pubkey" setting: Base64 text of the public-key file.
  std::string pubkey_setting() const { return base64(read_bytes(public_file_)); }

  // The manifest's "signature" for `data`: Base64 text of its .minisig file, with minisign's own
  // trusted comment unless one is given.
  std::string sign(const Bytes& data, bool legacy = false,
                   const std::string& trusted_comment = "") const {
    const fs::path file = dir_ / ("signed-" + std::to_string(counter_++));
    write_bytes(file, data);
    run(std::string("minisign -S") + (legacy ? " -l" : "") + " -s '" + secret_file_.string() +
        "' -m '" + file.string() + "' -x '" + file.string() + ".minisig'" +
        (trusted_comment.empty() ? "" : " -t '" + trusted_comment + "'"));
    return base64(read_bytes(file.string() + ".minisig"));
  }

 private:
  fs::path public_file_;
  fs::path secret_file_;
  fs::path dir_;
  mutable int counter_ = 0;
};

}  // namespace ostrel::updater::testing
