// Calls into the installed core and the installed bridge library.
#include <biometric_auth/biometric_auth.h>
#include <checker/compat_check.hpp>

#include <cstdio>

int main() {
  std::int32_t available = -1;
  std::int32_t type = -1;
  std::int32_t error = -1;
  if (biometric_is_available(&available, &type, &error) != 0) {
    std::puts("biometric_is_available failed");
    return 1;
  }
  if (vantoro::checker::password_preview("pa55word!") != "pa55...") {
    std::puts("password_preview gave the wrong text");
    return 1;
  }
  std::puts("consumer ok");
  return 0;
}
