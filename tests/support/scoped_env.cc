// Environment variables for tests. On Windows they go through the wide API, as the program
// reads them (platform::get_env), so values beyond ASCII arrive intact.
#include "tests/support/scoped_env.h"

#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>

namespace testing_support {
namespace {

#ifdef _WIN32
std::wstring wide(const std::string& utf8) {
  return std::filesystem::path(std::u8string(utf8.begin(), utf8.end())).wstring();
}

std::string utf8(const std::wstring& text) {
  const std::u8string bytes = std::filesystem::path(text).u8string();
  return std::string(bytes.begin(), bytes.end());
}
#endif

std::optional<std::string> get(const std::string& name) {
#ifdef _WIN32
  const wchar_t* value = _wgetenv(wide(name).c_str());
  if (value == nullptr) return std::nullopt;
  return utf8(value);
#else
  const char* value = std::getenv(name.c_str());
  if (value == nullptr) return std::nullopt;
  return std::string(value);
#endif
}

void put(const std::string& name, const std::optional<std::string>& value) {
#ifdef _WIN32
  // An empty value removes the variable.
  _wputenv_s(wide(name).c_str(), value ? wide(*value).c_str() : L"");
#else
  if (value) {
    ::setenv(name.c_str(), value->c_str(), 1);
  } else {
    ::unsetenv(name.c_str());
  }
#endif
}

}  // namespace

ScopedEnv::ScopedEnv(std::string name, const std::optional<std::string>& value)
    : name_(std::move(name)), saved_(get(name_)) {
  put(name_, value);
}

ScopedEnv::~ScopedEnv() {
  put(name_, saved_);
}

void ScopedEnv::set(const std::optional<std::string>& value) {
  put(name_, value);
}

}  // namespace testing_support
