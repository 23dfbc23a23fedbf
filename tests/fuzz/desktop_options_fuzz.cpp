// SPDX-License-Identifier: MIT
// The desktop hosts' command line from arbitrary bytes: NUL-separated arguments, the last word
// standing in for XSCREENSAVER_WINDOW. Whatever is accepted must name one place within the
// limits, and the note on the options ignored must stay one line.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz_words.h"
#include "platform/desktop/desktop_options.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<std::string> words = FuzzWords(data, size);
  const std::string environment = words.back();
  words.back() = "hopfall";  // argv[0]; the words before the last are the arguments
  std::vector<const char*> args{words.back().c_str()};
  for (size_t i = 0; i + 1 < words.size(); ++i) args.push_back(words[i].c_str());

  DesktopOptions options{};
  std::string error;
  const int status = ParseDesktopOptions(static_cast<int>(args.size()), args.data(),
                                         environment.c_str(), &options, &error);
  if (status != 0) {
    if (status != kExitUsage || error.empty()) std::abort();  // a refusal is exit 2 and says why
    return 0;
  }
  if (options.mode == kDesktopWindow &&
      (options.windowWidth < kMinWindowSide || options.windowWidth > kMaxWindowSide ||
       options.windowHeight < kMinWindowSide || options.windowHeight > kMaxWindowSide)) {
    std::abort();
  }
  if (options.mode == kDesktopForeignWindow && options.windowId == 0) std::abort();
  // The note on xscreensaver's ignored options goes to stderr as one line, whatever they held.
  if (options.ignoredNote.find('\n') != std::string::npos) std::abort();
  const int32_t count = options.overrides.chrNum;
  if (count != 0 && (count < 20 || count > 200)) std::abort();
  return 0;
}
