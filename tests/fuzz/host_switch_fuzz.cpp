// SPDX-License-Identifier: MIT
// The host's switch parsing and the saver's run-mode scan on arbitrary command lines.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/soft/soft_platform.h"
#include "shell/host_switch.h"
#include "shell/saver_lifecycle.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string line(reinterpret_cast<const char*>(data), size);  // stops at a NUL, as C does
  const HostSwitch parsed = ParseHostSwitch(line.c_str());
  if (parsed.mode < kHostDialog || parsed.mode > kHostInvalid) std::abort();
  SoftSetCommandLine(line.c_str());
  const int preview = ScanRunMode();
  if (preview != 0 && preview != 1) std::abort();
  return 0;
}
