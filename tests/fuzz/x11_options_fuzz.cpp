// The X11 host's command line from arbitrary bytes: NUL-separated arguments, the last word standing
// in for XSCREENSAVER_WINDOW. Whatever is accepted must name one place within the limits.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/x11/x11_options.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<std::string> words{"hopfall"};
  std::string word;
  for (size_t i = 0; i < size; ++i) {
    if (data[i] == 0) {
      words.push_back(word);
      word.clear();
    } else {
      word.push_back(static_cast<char>(data[i]));
    }
  }
  std::vector<const char*> args;
  for (const std::string& w : words) args.push_back(w.c_str());

  X11Options options{};
  std::string error;
  const int status =
      ParseX11Options(static_cast<int>(args.size()), args.data(), word.c_str(), &options, &error);
  if (status != 0) {
    if (status != kExitUsage || error.empty()) std::abort();  // a refusal is exit 2 and says why
    return 0;
  }
  if (options.mode == kX11Window &&
      (options.windowWidth < kMinWindowSide || options.windowWidth > kMaxWindowSide ||
       options.windowHeight < kMinWindowSide || options.windowHeight > kMaxWindowSide)) {
    std::abort();
  }
  if (options.mode == kX11ForeignWindow && options.windowId == 0) std::abort();
  const int32_t count = options.overrides.chrNum;
  if (count != 0 && (count < 20 || count > 200)) std::abort();
  return 0;
}
