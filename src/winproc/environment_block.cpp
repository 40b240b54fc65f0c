#include "winproc/environment_block.h"

#include <windows.h>

#include <algorithm>

#include "base/wide_string.h"

namespace ostrel::winproc {

namespace {

// The name of an entry: up to the first "=" that is not its first character.
std::wstring_view entry_name(std::wstring_view entry) {
  const std::size_t equals = entry.find(L'=', 1);
  return entry.substr(0, equals);
}

// Case-insensitive ordinal comparison, the order Windows keeps environment names in.
int compare_names(std::wstring_view a, std::wstring_view b) {
  const int result = CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(),
                                          static_cast<int>(b.size()), TRUE);
  return result - CSTR_EQUAL;
}

}  // namespace

std::wstring environment_block(const std::vector<std::wstring>& inherited,
                               const std::vector<std::pair<std::string, std::string>>& additions) {
  std::vector<std::wstring> entries = inherited;
  for (const auto& [name, value] : additions) {
    const std::wstring wide_name = base::to_wide(name);
    std::erase_if(entries, [&](const std::wstring& entry) {
      return compare_names(entry_name(entry), wide_name) == 0;
    });
    entries.push_back(wide_name + L"=" + base::to_wide(value));
  }
  std::ranges::stable_sort(entries, [](const std::wstring& a, const std::wstring& b) {
    return compare_names(entry_name(a), entry_name(b)) < 0;
  });

  std::wstring block;
  for (const std::wstring& entry : entries) {
    block += entry;
    block.push_back(L'\0');
  }
  // An empty block still needs its two terminating NULs.
  if (entries.empty())
    block.push_back(L'\0');
  block.push_back(L'\0');
  return block;
}

std::vector<std::wstring> split_environment_block(const wchar_t* block) {
  std::vector<std::wstring> entries;
  if (block == nullptr)
    return entries;
  for (const wchar_t* entry = block; *entry != L'\0';) {
    std::wstring text(entry);
    entry += text.size() + 1;
    entries.push_back(std::move(text));
  }
  return entries;
}

}  // namespace ostrel::winproc
