#include "platform/headless/render_options.h"

#include <cstdio>
#include <cstring>

namespace {

const char kUsage[] =
    "usage: hopfall render --out PATH [--frames N] [--size WxH] [--depth 16|24|32] [--seed T]\n"
    "                      [--desktop FILE] [--preview WxH] [--sprites FILE]\n"
    "Runs the saver on an in-memory display with a virtual clock and writes the frames it\n"
    "presents; the same options, settings and files give the same frames.\n"
    "  --out PATH      NAME%03d.bmp or NAME%d.png: one file per frame, %d is the frame number\n"
    "                  (1..N; a name without %d is allowed for one frame); NAME.gif: one\n"
    "                  animated GIF of all frames. Bitmaps keep the display's pixel format.\n"
    "  --frames N      frames to write, 1..100000 (default 1)\n"
    "  --size WxH      the screen (default 640x480)\n"
    "  --depth D       the display's bits per pixel: 16, 24 or 32 (default 32)\n"
    "  --seed T        the tick count the saver reads at start (default: the real one)\n"
    "  --desktop FILE  the picture under the saver, BMP or PNG (default: a generated wallpaper)\n"
    "  --preview WxH   run as the preview, in a W x H child window centred on the screen\n"
    "  --sprites FILE  the sprite sheet, a bitmap or a PD container (default: the built-in one)\n"
    "  --discard       in place of --out: make the frames and drop them (up to 100000000), for\n"
    "                  long runs and timing\n"
    "Settings are read from ./Hopfall.ini, as the saver reads them.\n";

constexpr uint64_t kAnyNumber = 999999999999;  // twelve digits: never overflows, always too big

// A decimal number of digits only, no sign, at most `maximum`.
bool ReadNumber(const char* text, size_t length, uint64_t maximum, uint64_t* value) {
  if (length == 0 || length > 12) return false;
  uint64_t n = 0;
  for (size_t i = 0; i < length; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    n = n * 10 + static_cast<uint64_t>(text[i] - '0');
  }
  if (n > maximum) return false;
  *value = n;
  return true;
}

// "WxH" with both sides 1..kMaxRenderSide and the area within kMaxRenderPixels.
bool ReadSize(const char* text, int32_t* width, int32_t* height, std::string* reason) {
  const char* cross = std::strchr(text, 'x');
  uint64_t w = 0, h = 0;
  if (cross == nullptr || !ReadNumber(text, static_cast<size_t>(cross - text), kAnyNumber, &w) ||
      !ReadNumber(cross + 1, std::strlen(cross + 1), kAnyNumber, &h)) {
    *reason = "is not WIDTHxHEIGHT";
    return false;
  }
  if (w == 0 || h == 0 || w > kMaxRenderSide || h > kMaxRenderSide) {
    *reason = "needs sides of 1 to " + std::to_string(kMaxRenderSide) + " pixels";
    return false;
  }
  if (static_cast<int64_t>(w * h) > kMaxRenderPixels) {
    *reason = "is more than " + std::to_string(kMaxRenderPixels) + " pixels";
    return false;
  }
  *width = static_cast<int32_t>(w);
  *height = static_cast<int32_t>(h);
  return true;
}

bool EndsWithNoCase(const std::string& text, const char* ending) {
  const size_t n = std::strlen(ending);
  if (text.size() < n) return false;
  for (size_t i = 0; i < n; ++i) {
    char c = text[text.size() - n + i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != ending[i]) return false;
  }
  return true;
}

// Splits --out around its %d. The only conversion accepted is %d with an optional 0 flag and a
// width up to 10; any other % is refused, so the name can never act as a format.
bool ReadOutPattern(RenderOptions* options, std::string* reason) {
  const std::string& out = options->outPath;
  if (out.empty()) {
    *reason = "--out needs a file name";
    return false;
  }
  if (out.size() >= kMaxRenderPath) {
    *reason = "--out is too long";
    return false;
  }
  if (EndsWithNoCase(out, ".bmp")) {
    options->outputKind = kOutputBmp;
  } else if (EndsWithNoCase(out, ".png")) {
    options->outputKind = kOutputPng;
  } else if (EndsWithNoCase(out, ".gif")) {
    options->outputKind = kOutputGif;
  } else {
    *reason = "--out must end in .bmp, .png or .gif";
    return false;
  }
  options->numbered = false;
  for (size_t i = 0; i < out.size(); ++i) {
    if (out[i] != '%') continue;
    size_t j = i + 1;
    bool zero = false;
    if (j < out.size() && out[j] == '0') zero = true, ++j;
    int32_t width = 0;
    size_t digits = 0;
    while (j < out.size() && out[j] >= '0' && out[j] <= '9' && digits < 2) {
      width = width * 10 + (out[j] - '0');
      ++j, ++digits;
    }
    if (j >= out.size() || out[j] != 'd' || (zero && digits == 0) || width > 10) {
      *reason = "--out may hold only %d (with an optional width, e.g. %03d) and no other %";
      return false;
    }
    if (options->numbered) {
      *reason = "--out holds more than one %d";
      return false;
    }
    options->numbered = true;
    options->zeroPad = zero;
    options->numberWidth = width;
    options->outPrefix = out.substr(0, i);
    options->outSuffix = out.substr(j + 1);
    i = j;
  }
  if (options->outputKind == kOutputGif && options->numbered) {
    *reason = "--out: a GIF holds every frame in one file, so its name takes no %d";
    return false;
  }
  if (options->outputKind != kOutputGif && !options->numbered && options->frames > 1) {
    *reason = "--out needs a %d for more than one frame (e.g. frame%03d.bmp)";
    return false;
  }
  if (!options->numbered) options->outPrefix = out;
  return true;
}

}  // namespace

RenderOptions DefaultRenderOptions() {
  RenderOptions o{};
  o.outputKind = kOutputBmp;
  o.frames = 1;
  o.screenWidth = 640;
  o.screenHeight = 480;
  o.depth = 32;
  return o;
}

const char* RenderUsage() {
  return kUsage;
}

int ParseRenderOptions(int count, const char* const* args, RenderOptions* options,
                       std::string* error) {
  *options = DefaultRenderOptions();
  error->clear();
  bool seen[8] = {};
  bool haveOut = false;
  bool discard = false;
  static const char* const kNames[] = {"--out",  "--frames",  "--size",    "--depth",
                                       "--seed", "--desktop", "--preview", "--sprites"};
  // Asking for help anywhere gets help, whatever else the line holds.
  for (int i = 0; i < count; ++i) {
    if (args[i] != nullptr &&
        (std::strcmp(args[i], "--help") == 0 || std::strcmp(args[i], "-h") == 0)) {
      options->help = true;
      return 0;
    }
  }
  for (int i = 0; i < count; ++i) {
    const char* arg = args[i] != nullptr ? args[i] : "";
    if (std::strcmp(arg, "--discard") == 0) {
      discard = true;
      continue;
    }
    // --name VALUE or --name=VALUE
    const char* equals = std::strchr(arg, '=');
    const size_t nameLength =
        equals != nullptr ? static_cast<size_t>(equals - arg) : std::strlen(arg);
    int which = -1;
    for (int n = 0; n < 8; ++n) {
      if (std::strlen(kNames[n]) == nameLength && std::strncmp(arg, kNames[n], nameLength) == 0)
        which = n;
    }
    if (which < 0) {
      *error = std::string("unknown option '") + arg + "' (see hopfall render --help)";
      return -1;
    }
    const char* value = nullptr;
    if (equals != nullptr) {
      value = equals + 1;
    } else if (i + 1 < count && args[i + 1] != nullptr) {
      value = args[++i];
    } else {
      *error = std::string(kNames[which]) + " needs a value";
      return -1;
    }
    if (seen[which]) {
      *error = std::string(kNames[which]) + " is given twice";
      return -1;
    }
    seen[which] = true;
    std::string reason;
    uint64_t number = 0;
    switch (which) {
      case 0:
        options->outPath = value;
        haveOut = true;
        break;
      case 1:
        if (!ReadNumber(value, std::strlen(value), kMaxDiscardFrames, &number) || number == 0) {
          *error = std::string("--frames '") + value + "' is not a number from 1 to " +
                   std::to_string(kMaxRenderFrames);
          return -1;
        }
        options->frames = static_cast<int32_t>(number);
        break;
      case 2:
        if (!ReadSize(value, &options->screenWidth, &options->screenHeight, &reason)) {
          *error = std::string("--size '") + value + "' " + reason;
          return -1;
        }
        break;
      case 3:
        if (std::strcmp(value, "16") != 0 && std::strcmp(value, "24") != 0 &&
            std::strcmp(value, "32") != 0) {
          *error = std::string("--depth '") + value + "' is not 16, 24 or 32";
          return -1;
        }
        options->depth = (value[0] - '0') * 10 + (value[1] - '0');
        break;
      case 4:
        if (!ReadNumber(value, std::strlen(value), UINT32_MAX, &number)) {
          *error = std::string("--seed '") + value + "' is not a number from 0 to 4294967295";
          return -1;
        }
        options->seed = static_cast<uint32_t>(number);
        options->seedGiven = true;
        break;
      case 5:
      case 7:
        if (value[0] == '\0') {
          *error = std::string(kNames[which]) + " needs a file name";
          return -1;
        }
        (which == 5 ? options->desktopPath : options->spritesPath) = value;
        break;
      case 6:
        if (!ReadSize(value, &options->previewWidth, &options->previewHeight, &reason)) {
          *error = std::string("--preview '") + value + "' " + reason;
          return -1;
        }
        options->preview = true;
        break;
      default:
        break;
    }
  }
  if (discard && haveOut) {
    *error = "--discard writes no frames, so it takes no --out";
    return -1;
  }
  if (!discard && !haveOut) {
    *error = "--out is required (see hopfall render --help)";
    return -1;
  }
  if (!discard && options->frames > kMaxRenderFrames) {
    *error = "--frames " + std::to_string(options->frames) + " is more than " +
             std::to_string(kMaxRenderFrames) + " files or GIF frames";
    return -1;
  }
  if (options->preview && (options->previewWidth > options->screenWidth ||
                           options->previewHeight > options->screenHeight)) {
    *error = "--preview " + std::to_string(options->previewWidth) + "x" +
             std::to_string(options->previewHeight) + " is larger than the screen " +
             std::to_string(options->screenWidth) + "x" + std::to_string(options->screenHeight);
    return -1;
  }
  if (discard) {
    options->outputKind = kOutputNone;
    return 0;
  }
  if (!ReadOutPattern(options, error)) return -1;
  return 0;
}

int FormatFramePath(const RenderOptions& options, int32_t frame, char* path, size_t size) {
  if (path == nullptr || size == 0) return -1;
  path[0] = '\0';
  char number[24] = "";
  if (options.numbered) {
    // Our own format strings; the user's text is only ever copied.
    const int n = options.zeroPad ? std::snprintf(number, sizeof number, "%0*ld",
                                                  options.numberWidth, static_cast<long>(frame))
                                  : std::snprintf(number, sizeof number, "%*ld",
                                                  options.numberWidth, static_cast<long>(frame));
    if (n < 0 || static_cast<size_t>(n) >= sizeof number) return -1;
  }
  const size_t prefix = options.outPrefix.size();
  const size_t digits = std::strlen(number);
  const size_t suffix = options.numbered ? options.outSuffix.size() : 0;
  if (prefix + digits + suffix + 1 > size) return -1;
  std::memcpy(path, options.outPrefix.data(), prefix);
  std::memcpy(path + prefix, number, digits);
  if (suffix != 0) std::memcpy(path + prefix + digits, options.outSuffix.data(), suffix);
  path[prefix + digits + suffix] = '\0';
  return 0;
}
