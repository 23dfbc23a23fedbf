#include "platform/x11/x11_options.h"

#include <cstdio>
#include <cstring>

const char kX11Usage[] =
    "usage: hopfall [where] [settings]\n"
    "       hopfall render --help   the saver's frames as files, no display needed\n"
    "Rabbits, carrots and flowers fall over the desktop picture.\n"
    "\n"
    "where (default: the whole screen, closing on a key, a button or a pointer move):\n"
    "  --window [WxH]     in an ordinary window (default 800x600); Escape closes it\n"
    "  -root              on the root window, for xscreensaver\n"
    "  -window-id ID      in the window ID (decimal or 0x hex), for xscreensaver;\n"
    "                     without either, XSCREENSAVER_WINDOW names the window\n"
    "\n"
    "settings (override ./Hopfall.ini for this run; the file is not changed):\n"
    "  --count N          number of sprites, 20 to 200\n"
    "  --desktop          fall over the desktop picture\n"
    "  --black            fall over black\n"
    "  --jerky, --smooth  how the sprites sway\n"
    "  --left, --down, --right\n"
    "                     which way they drift\n"
    "  --fade, --no-fade  whether they fade near the bottom\n"
    "\n"
    "In a window given by -root or -window-id the saver never closes on input; it stops on\n"
    "SIGTERM. Exit codes: 0 done, 1 no display or no such window, 2 bad command line.\n";

namespace {

// Options that set one field to one value.
struct FlagOption {
  const char* name;
  int32_t SettingOverrides::*field;
  int32_t value;
};

const FlagOption kFlags[] = {
    {"-desktop", &SettingOverrides::ptnNum, 1}, {"-black", &SettingOverrides::ptnNum, 2},
    {"-left", &SettingOverrides::dirNum, 1},    {"-down", &SettingOverrides::dirNum, 2},
    {"-right", &SettingOverrides::dirNum, 3},   {"-jerky", &SettingOverrides::sinNum, 1},
    {"-smooth", &SettingOverrides::sinNum, 2},  {"-fade", &SettingOverrides::fdoNum, 1},
    {"-no-fade", &SettingOverrides::fdoNum, 2},
};

constexpr int32_t kMinCount = 20;
constexpr int32_t kMaxCount = 200;
// X resource ids have their top three bits clear.
constexpr uint32_t kMaxWindowId = 0x1FFFFFFF;

// A plain decimal number of at most nine digits, nothing before or after it; -1 otherwise.
int32_t ParseSmallNumber(const char* text, const char** end) {
  int32_t value = 0;
  int digits = 0;
  const char* p = text;
  while (*p >= '0' && *p <= '9') {
    if (++digits > 9) return -1;
    value = value * 10 + (*p - '0');
    ++p;
  }
  if (digits == 0) return -1;
  *end = p;
  return value;
}

bool ParseCount(const char* text, int32_t* count) {
  const char* end = nullptr;
  int32_t value = ParseSmallNumber(text, &end);
  if (value < 0 || *end != '\0' || value < kMinCount || value > kMaxCount) return false;
  *count = value;
  return true;
}

bool ParseSize(const char* text, int32_t* width, int32_t* height) {
  const char* end = nullptr;
  int32_t w = ParseSmallNumber(text, &end);
  if (w < 0 || (*end != 'x' && *end != 'X')) return false;
  int32_t h = ParseSmallNumber(end + 1, &end);
  if (h < 0 || *end != '\0') return false;
  if (w < kMinWindowSide || w > kMaxWindowSide || h < kMinWindowSide || h > kMaxWindowSide)
    return false;
  *width = w;
  *height = h;
  return true;
}

bool LooksLikeSize(const char* text) {
  return text != nullptr && text[0] >= '0' && text[0] <= '9';
}

int Fail(char* error, size_t errorSize, const char* format, const char* what) {
  if (error != nullptr && errorSize > 0) std::snprintf(error, errorSize, format, what);
  return kExitUsage;
}

// "--name" and "-name" are the same option; xscreensaver writes one dash, GNU style two.
const char* OneDash(const char* arg) {
  return (arg[0] == '-' && arg[1] == '-' && arg[2] != '\0') ? arg + 1 : arg;
}

// Splits "-name=value" into the name (copied into `name`) and the value; null when no '='.
const char* SplitValue(const char* arg, char* name, size_t nameSize) {
  const char* equals = std::strchr(arg, '=');
  size_t length = equals == nullptr ? std::strlen(arg) : static_cast<size_t>(equals - arg);
  if (length >= nameSize) length = nameSize - 1;
  std::memcpy(name, arg, length);
  name[length] = '\0';
  return equals == nullptr ? nullptr : equals + 1;
}

}  // namespace

uint32_t ParseWindowId(const char* text) {
  if (text == nullptr) return 0;
  uint64_t value = 0;
  const char* p = text;
  int base = 10;
  if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
    base = 16;
    p += 2;
  }
  if (*p == '\0') return 0;
  for (; *p != '\0'; ++p) {
    int digit;
    if (*p >= '0' && *p <= '9') {
      digit = *p - '0';
    } else if (base == 16 && *p >= 'a' && *p <= 'f') {
      digit = *p - 'a' + 10;
    } else if (base == 16 && *p >= 'A' && *p <= 'F') {
      digit = *p - 'A' + 10;
    } else {
      return 0;
    }
    value = value * base + digit;
    if (value > kMaxWindowId) return 0;
  }
  return static_cast<uint32_t>(value);
}

int ParseX11Options(int argc, const char* const* argv, const char* screensaverWindow,
                    X11Options* options, char* error, size_t errorSize) {
  *options = X11Options{kX11FullScreen, 0, 0, 0, SettingOverrides{0, 0, 0, 0, 0}};
  if (error != nullptr && errorSize > 0) error[0] = '\0';
  bool placeGiven = false;

  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    if (arg == nullptr) break;
    char name[32];
    const char* value = SplitValue(OneDash(arg), name, sizeof name);
    const char* next = i + 1 < argc ? argv[i + 1] : nullptr;

    if (std::strcmp(name, "-help") == 0 || std::strcmp(name, "-h") == 0) {
      options->mode = kX11Help;
      return 0;
    }

    bool isFlag = false;
    for (const FlagOption& flag : kFlags) {
      if (std::strcmp(name, flag.name) == 0) {
        if (value != nullptr) return Fail(error, errorSize, "%s takes no value", arg);
        options->overrides.*flag.field = flag.value;
        isFlag = true;
      }
    }
    if (isFlag) continue;

    if (std::strcmp(name, "-count") == 0) {
      if (value == nullptr) {
        if (next == nullptr) return Fail(error, errorSize, "%s needs a number from 20 to 200", arg);
        value = next;
        ++i;
      }
      if (!ParseCount(value, &options->overrides.chrNum))
        return Fail(error, errorSize, "--count takes a number from 20 to 200, not '%s'", value);
      continue;
    }

    X11Mode place;
    if (std::strcmp(name, "-window") == 0) {
      place = kX11Window;
      options->windowWidth = kDefaultWindowWidth;
      options->windowHeight = kDefaultWindowHeight;
      if (value == nullptr && LooksLikeSize(next)) {
        value = next;
        ++i;
      }
      if (value != nullptr && !ParseSize(value, &options->windowWidth, &options->windowHeight)) {
        return Fail(error, errorSize,
                    "--window takes a size WxH, each side from 16 to 16384, not '%s'", value);
      }
    } else if (std::strcmp(name, "-root") == 0) {
      if (value != nullptr) return Fail(error, errorSize, "%s takes no value", arg);
      place = kX11Root;
    } else if (std::strcmp(name, "-window-id") == 0) {
      if (value == nullptr) {
        if (next == nullptr) return Fail(error, errorSize, "%s needs a window id", arg);
        value = next;
        ++i;
      }
      options->windowId = ParseWindowId(value);
      if (options->windowId == 0)
        return Fail(error, errorSize, "-window-id takes a window id in decimal or 0x hex, not '%s'",
                    value);
      place = kX11ForeignWindow;
    } else {
      return Fail(error, errorSize, "unknown option '%s' (try --help)", arg);
    }
    if (placeGiven) {
      return Fail(error, errorSize, "%s: give only one of --window, -root and -window-id", arg);
    }
    placeGiven = true;
    options->mode = place;
  }

  // xscreensaver names its own window here; for -root it stands in for the root, as a virtual
  // root does.
  const bool rootOrNothing = !placeGiven || options->mode == kX11Root;
  if (rootOrNothing && screensaverWindow != nullptr && screensaverWindow[0] != '\0') {
    options->windowId = ParseWindowId(screensaverWindow);
    if (options->windowId == 0)
      return Fail(error, errorSize, "XSCREENSAVER_WINDOW holds '%s', which is no window id",
                  screensaverWindow);
    if (!placeGiven) options->mode = kX11ForeignWindow;
  }
  return 0;
}

void ApplySettingOverrides(const SettingOverrides& overrides, SaverSettings* settings) {
  if (overrides.chrNum != 0) settings->chrNum = overrides.chrNum;
  if (overrides.ptnNum != 0) settings->ptnNum = overrides.ptnNum;
  if (overrides.dirNum != 0) settings->dirNum = overrides.dirNum;
  if (overrides.sinNum != 0) settings->sinNum = overrides.sinNum;
  if (overrides.fdoNum != 0) settings->fdoNum = overrides.fdoNum;
}
