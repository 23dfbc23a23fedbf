// SPDX-License-Identifier: MIT
// `hopfall render`'s command line from arbitrary bytes: NUL-separated arguments. Whatever is
// accepted must describe a run within the limits, and its frame names must be formed safely.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz_words.h"
#include "platform/headless/render_options.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::vector<std::string> words = FuzzWords(data, size);
  std::vector<const char*> args;
  for (const std::string& w : words) args.push_back(w.c_str());

  RenderOptions options = DefaultRenderOptions();
  std::string error;
  if (ParseRenderOptions(static_cast<int>(args.size()), args.data(), &options, &error) != 0) {
    if (error.empty()) std::abort();  // a refusal always says why
    return 0;
  }
  if (options.help) return 0;
  if (options.screenWidth < 1 || options.screenWidth > kMaxRenderSide || options.screenHeight < 1 ||
      options.screenHeight > kMaxRenderSide ||
      int64_t{options.screenWidth} * options.screenHeight > kMaxRenderPixels ||
      options.frames < 1 ||
      options.frames > (options.outputKind == kOutputNone ? kMaxDiscardFrames : kMaxRenderFrames) ||
      (options.depth != 16 && options.depth != 24 && options.depth != 32)) {
    std::abort();
  }
  char path[kMaxRenderPath + 64];
  for (int32_t frame : {1, options.frames}) FormatFramePath(options, frame, path, sizeof path);
  return 0;
}
