// SPDX-License-Identifier: MIT
#include "shell/host_switch.h"

namespace {

bool IsBlank(char c) {
  return c == ' ' || c == '\t';
}

// Stops just past the closing quote, or at the first blank after an unquoted name. An unclosed
// quote runs to the terminator, which ParseHostSwitch takes as no switch.
const char* SkipProgramName(const char* p) {
  while (IsBlank(*p)) ++p;
  if (*p == '"') {
    ++p;
    while (*p != '\0' && *p != '"') ++p;
    if (*p == '"') ++p;
  } else {
    while (*p != '\0' && !IsBlank(*p)) ++p;
  }
  return p;
}

// A decimal handle; saturates rather than wrapping into some other window's handle.
uint64_t ReadHandle(const char* p) {
  while (IsBlank(*p)) ++p;
  uint64_t value = 0;
  while (*p >= '0' && *p <= '9') {
    uint64_t digit = static_cast<uint64_t>(*p - '0');
    // Tested before multiplying, so nothing wraps: 18446744073709551615 is still read exactly, and
    // one more saturates.
    if (value > (UINT64_MAX - digit) / 10) return UINT64_MAX;
    value = value * 10 + digit;
    ++p;
  }
  return value;
}

}  // namespace

HostSwitch ParseHostSwitch(const char* commandLine) {
  HostSwitch result{kHostDialog, 0};
  if (commandLine == nullptr) return result;
  const char* p = SkipProgramName(commandLine);
  while (IsBlank(*p) || *p == '-' || *p == '/') ++p;
  // Only this one letter counts, so "/settings" runs full screen just as "/s" does.
  switch (*p) {
    case '\0':
      return result;
    case 's':
    case 'S':
      result.mode = kHostFullScreen;
      return result;
    case 'p':
    case 'P':
    case 'l':
    case 'L':
      result.mode = kHostPreview;
      result.window = ReadHandle(p + 1);
      return result;
    case 'c':
    case 'C':
      result.mode = kHostConfigure;
      ++p;
      // Both "/c:1234" and "/c 1234" give 1234; without digits the handle is 0.
      if (*p == ':') ++p;
      result.window = ReadHandle(p);
      return result;
    case 'a':
    case 'A':
      result.mode = kHostPassword;
      return result;
    default:
      result.mode = kHostInvalid;
      return result;
  }
}

bool CursorTravelCloses(int32_t startX, int32_t startY, int32_t x, int32_t y) {
  // Widened before subtracting, as two int32_t positions can differ by more than an int32_t holds.
  int64_t dx = static_cast<int64_t>(x) - startX;
  int64_t dy = static_cast<int64_t>(y) - startY;
  // Moving 2 across and 2 down makes 4 and stays open; 3 and 2 closes.
  return (dx < 0 ? -dx : dx) + (dy < 0 ? -dy : dy) > 4;
}
