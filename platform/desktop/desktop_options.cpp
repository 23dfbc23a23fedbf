// SPDX-License-Identifier: MIT
#include "platform/desktop/desktop_options.h"

#include <cstring>
#include <iterator>
#include <vector>

#include "hopfall_version.h"
#include "platform/options/option_table.h"

namespace {

// X resource ids have their top three bits clear.
constexpr uint32_t kMaxWindowId = 0x1FFFFFFF;

// These ids are what the switch in ParseDesktopOptions turns on. Rows that choose between values
// of one setting share an id and differ only in setsTo: --left, --down and --right are all
// kOptionDrift. A new choice for such a setting therefore needs a row but no new case.
enum DesktopOptionId : int32_t {
  kOptionHelp,
  kOptionVersion,
  kOptionWindow,
  kOptionRoot,
  kOptionWindowId,
  kOptionCount,
  kOptionBackground,  // the settings' ptnNum
  kOptionDrift,       // dirNum
  kOptionSway,        // sinNum
  kOptionFade,        // fdoNum
  kOptionMonitors,    // monNum
  kOptionScale,       // scale
  kOptionPrintSettings,
  kOptionHost,     // --wayland, --x11
  kOptionOutput,   // --output NAME
  kOptionDisplay,  // -display D
  kOptionFps,      // -fps, -no-fps
  kOptionIgnored,  // xscreensaver's and the X toolkit's options every hack takes
};

// --window excludes the other places: with -window-id through group 1, with -root in
// ParseDesktopOptions. -root with -window-id is how xscreensaver's settings start a preview, and
// means the named window. Every setting may be repeated, the last one counts.
// name, id, kind, group, minimum, maximum, setsTo, valueOptional, choices, heading, usage, help
const CommandOption kDesktopRows[] = {
    {"-help", kOptionHelp, kValueIgnored, 0, 0, 0, 0, false, nullptr, nullptr, nullptr, nullptr},
    {"-h", kOptionHelp, kValueIgnored, 0, 0, 0, 0, false, nullptr, nullptr, nullptr, nullptr},
    {"--version", kOptionVersion, kValueNone, 0, 0, 0, 0, false, nullptr, nullptr, "--version",
     "print the version and exit"},
    {"--print-settings", kOptionPrintSettings, kValueNone, 0, 0, 0, 0, false, nullptr, nullptr,
     "--print-settings",
     "print which settings file a run reads and the settings it gives (with\n"
     "the options below put over them), and exit"},
    {"--window", kOptionWindow, kValueSize, 1, kMinWindowSide, kMaxWindowSide, 0, true, nullptr,
     "\nwhere (default: the whole screen, closing on a key, a button or a pointer move):\n",
     "--window [WxH]",
     "in an ordinary window (default 800x600); Escape closes it; sides 16\n"
     "to 16384, at most 8192x8192 pixels in all, as for any window below"},
    {"-root", kOptionRoot, kValueNone, 2, 0, 0, 0, false, nullptr, nullptr, "-root",
     "on the root window, for xscreensaver;\n"
     "in XSCREENSAVER_WINDOW instead when that is set"},
    {"-window-id", kOptionWindowId, kValueHex, 1, 1, kMaxWindowId, 0, false, nullptr, nullptr,
     "-window-id ID",
     "in the window ID (decimal or 0x hex), for xscreensaver, with or without -root;\n"
     "with neither option, XSCREENSAVER_WINDOW names the window"},
    {"--count", kOptionCount, kValueNumber, 0, kFlakeCountLeast, kFlakeCountMost, 0, false, nullptr,
     "\nsettings (override the settings file for this run; the file is not changed):\n",
     "--count N", "number of sprites, 20 to 200"},
    {"--desktop", kOptionBackground, kValueFile, 0, 0, 0, kBackgroundDesktop, true, nullptr,
     nullptr, "--desktop [FILE]",
     "fall over the desktop picture, or over the picture in FILE\n"
     "(PNG or BMP; each monitor shows it from its top left corner)"},
    {"--black", kOptionBackground, kValueNone, 0, 0, 0, kBackgroundBlack, false, nullptr, nullptr,
     "--black", "fall over black"},
    {"--jerky", kOptionSway, kValueNone, 0, 0, 0, kSwayJerky, false, nullptr, nullptr,
     "--jerky, --smooth", "how the sprites sway"},
    {"--smooth", kOptionSway, kValueNone, 0, 0, 0, kSwaySmooth, false, nullptr, nullptr, nullptr,
     nullptr},
    {"--left", kOptionDrift, kValueNone, 0, 0, 0, kDriftLeft, false, nullptr, nullptr,
     "--left, --down, --right", "which way they drift"},
    {"--down", kOptionDrift, kValueNone, 0, 0, 0, kDriftDown, false, nullptr, nullptr, nullptr,
     nullptr},
    {"--right", kOptionDrift, kValueNone, 0, 0, 0, kDriftRight, false, nullptr, nullptr, nullptr,
     nullptr},
    {"--fade", kOptionFade, kValueNone, 0, 0, 0, kFadeOn, false, nullptr, nullptr,
     "--fade, --no-fade", "whether they fade near the bottom"},
    {"--no-fade", kOptionFade, kValueNone, 0, 0, 0, kFadeOff, false, nullptr, nullptr, nullptr,
     nullptr},
    {"--primary-only", kOptionMonitors, kValueNone, 0, 0, 0, kMonitorsPrimary, false, nullptr,
     nullptr, "--primary-only, --all-monitors",
     "full screen, -root or --window on several monitors: flakes on\n"
     "the primary alone (the others black), or on each its own"},
    {"--all-monitors", kOptionMonitors, kValueNone, 0, 0, 0, kMonitorsAll, false, nullptr, nullptr,
     nullptr, nullptr},
    {"--scale", kOptionScale, kValueNumber, 0, 1, kMostScale, 0, false, nullptr, nullptr,
     "--scale N",
     "draw the sprites N times larger, 1 to 4 (default: SCALE in Hopfall.ini,\n"
     "or from the screen's DPI, Xft.dpi / 96 rounded)"},
    {"--wayland", kOptionHost, kValueNone, 3, 0, 0, kHostWayland, false, nullptr,
     "\ndesktop (default: Wayland when WAYLAND_DISPLAY names a compositor that answers, else "
     "X11):\n",
     "--wayland, --x11",
     "run on that one; -root, -window-id and XSCREENSAVER_WINDOW\n"
     "are X11's"},
    {"--x11", kOptionHost, kValueNone, 3, 0, 0, kHostX11, false, nullptr, nullptr, nullptr,
     nullptr},
    {"--output", kOptionOutput, kValueName, 0, 0, 0, 0, false, nullptr, nullptr, "--output NAME",
     "Wayland: the output that comes first (the one --primary-only\n"
     "keeps the flakes on) instead of the first the compositor lists"},
    // What xscreensaver's framework gives every hack: its own options and the X toolkit's. A hack
    // refusing one would leave the user a black screen, so all are taken.
    {"-display", kOptionDisplay, kValueFile, 0, 0, 0, 0, false, nullptr,
     "\nxscreensaver's options for every hack:\n", "-display D",
     "the X display to draw on instead of DISPLAY's"},
    {"-fps", kOptionFps, kValueNone, 0, 0, 0, 1, false, nullptr, nullptr, "-fps, -no-fps",
     "show the frame rate and the load in the bottom left corner, or not"},
    {"-no-fps", kOptionFps, kValueNone, 0, 0, 0, 0, false, nullptr, nullptr, nullptr, nullptr},
};

// xscreensaver's and the X toolkit's options every hack is given, which this saver takes and has
// no use for: those that take a value, then those that stand alone ('+' ones included, which the
// table cannot spell, so they are matched by name).
const char* const kIgnoredWithValue[] = {
    "-delay",       "-visual",      "-geometry", "-background",       "-bg",          "-foreground",
    "-fg",          "-bordercolor", "-bd",       "-borderwidth",      "-bw",          "-font",
    "-fn",          "-name",        "-title",    "-selectionTimeout", "-xnllanguage", "-xrm",
    "-xtsessionID",
};
// The first character decides who matches a name: '-' names become table rows in DesktopTable, '+'
// names are compared by IsIgnoredPlusOption. A name starting with anything else would be picked up
// by neither.
const char* const kIgnoredAlone[] = {"-install", "-noinstall",  "-mono", "-pair",
                                     "-iconic",  "-reverse",    "-rv",   "-synchronous",
                                     "+rv",      "+synchronous"};

// The rows above and a row for each ignored name, the first carrying the note --help shows.
const OptionTable& DesktopTable() {
  // Built once, on the first call, and kept for the life of the process. The OptionTable below
  // holds a bare pointer into this vector, so the rows must not be added to or moved once it
  // exists.
  static const std::vector<CommandOption> rows = [] {
    std::vector<CommandOption> all(std::begin(kDesktopRows), std::end(kDesktopRows));
    for (const char* name : kIgnoredWithValue)
      all.push_back({name, kOptionIgnored, kValueFile, 0, 0, 0, 0, false, nullptr, nullptr, nullptr,
                     nullptr});
    for (const char* name : kIgnoredAlone) {
      if (name[0] == '-')
        all.push_back({name, kOptionIgnored, kValueNone, 0, 0, 0, 0, false, nullptr, nullptr,
                       nullptr, nullptr});
    }
    // The index just past the fixed rows is the first ignored name, "-delay". The reference is
    // taken only after both loops, because a later push_back could move the elements and leave it
    // dangling. The other ignored rows keep a null usage and help, so one note speaks for them
    // all.
    CommandOption& first = all[std::size(kDesktopRows)];
    first.usageName = "-delay N, -visual V, -install, -geometry G, -mono";
    first.help =
        "taken and ignored with a note on stderr, as are -noinstall,\n"
        "-pair and the X toolkit's options (-bg C, -fg C, -fn F, -xrm R,\n"
        "-name N, -title T, -iconic, -rv, +rv, -synchronous, ...)";
    return all;
  }();
  // Numbers of up to nine digits: they fit an int32_t whatever they hold.
  static const OptionTable table = {rows.data(), rows.size(), true,         9, "xX",
                                    0,           kOptionHelp, "try --help", 21};
  return table;
}

// 1 when `arg` is one of the ignored options that start with '+'.
int IsIgnoredPlusOption(const char* arg) {
  for (const char* name : kIgnoredAlone) {
    // The whole argument has to match: "+rv" is taken here, while "+rvx" is not and goes on to
    // ReadOption like any other argument.
    if (name[0] == '+' && std::strcmp(arg, name) == 0) return 1;
  }
  return 0;
}

const char kUsageHead[] =
    "usage: hopfall [where] [settings]\n"
    "       hopfall render --help   the saver's frames as files, no display needed\n"
    "Rabbits, carrots and flowers fall over the desktop picture.\n";
// The memory figure is worked out from the area limit: 8192 x 8192 is 67,108,864 pixels, and 20
// bytes for each makes 1,342,177,280, just under 1.4 GB. A side of 16384 leaves at most 4096 for
// the other. Change these numbers together with the limits they describe.
const char kUsageTail[] =
    "\n"
    "Settings are read from ./Hopfall.ini where the current folder has one, otherwise from\n"
    "$XDG_CONFIG_HOME/hopfall/Hopfall.ini (~/.config/hopfall/Hopfall.ini), both in the Windows\n"
    "saver's format; --print-settings says which.\n"
    "In a window given by -root or -window-id the saver never closes on input; it stops on\n"
    "SIGTERM. A window may be up to 16384 pixels a side and 8192x8192 in area: a W x H window\n"
    "takes up to 20 x W x H bytes (10 at 16 bits), under 1.4 GB at the limit. Exit codes: 0 done,\n"
    "1 no display, no such window or the X server gone, 2 bad command line or a window too "
    "large.\n";

// `place` is whatever made the run an X11 one, and may be XSCREENSAVER_WINDOW, which the user
// never typed; naming it shows where the conflict comes from. Returns the exit code so that the
// caller can return the call itself.
int RefuseWaylandWithX11Place(const char* place, std::string* error) {
  *error = std::string("--wayland: ") + place + " is an X11 window";
  return kExitUsage;
}

// The message opens with the option just read, which is the second of the two: "-root --window"
// complains about --window, "--window -root" about -root.
int RefuseWindowWithRoot(const OptionFound& found, std::string* error) {
  *error = found.name + ": give only one of --window and -root";
  return kExitUsage;
}

}  // namespace

const char* DesktopUsage() {
  // Static, so the pointer handed out stays valid after the return; the text is put together on
  // the first call only.
  static const std::string usage = kUsageHead + OptionHelpLines(DesktopTable()) + kUsageTail;
  return usage.c_str();
}

const char* DesktopVersionLine() {
  // The literals are joined at compile time, so HOPFALL_VERSION has to be a string literal, not a
  // number or a variable.
  return "hopfall " HOPFALL_VERSION "\n";
}

// One result, 0, covers null, text that does not parse and a written "0", so callers need a single
// test. The bound passed down, 0x1FFFFFFF, fits a uint32_t, so the cast at the end loses nothing.
uint32_t ParseWindowId(const char* text) {
  int64_t id = 0;
  if (text == nullptr || ReadDecimalOrHex(text, kMaxWindowId, &id) != 0) return 0;
  return static_cast<uint32_t>(id);
}

// Works in two steps. The loop records each argument; what depends on a combination
// (XSCREENSAVER_WINDOW, X11 places against --wayland) is settled after it, so "--wayland -root"
// and "-root --wayland" are refused alike. On kExitUsage *options may be half filled and is not to
// be used.
int ParseDesktopOptions(int argc, const char* const* argv, const char* screensaverWindow,
                        DesktopOptions* options, std::string* error) {
  *options = DesktopOptions{};
  options->mode = kDesktopFullScreen;
  const char* x11Place = nullptr;  // -root or -window-id, for the refusal of --wayland
  error->clear();
  bool placeGiven = false;
  bool windowGiven = false;  // --window
  bool rootGiven = false;
  bool windowIdGiven = false;
  std::vector<std::string> ignored;
  OptionCursor cursor{1, {}};  // argv[0] is the program
  while (cursor.next < argc && argv[cursor.next] != nullptr) {
    const char* arg = argv[cursor.next];
    // Tested before ReadOption because these names have no row in the table. They take no value,
    // so the cursor moves by exactly one; for other arguments the loop relies on ReadOption to
    // move it.
    if (IsIgnoredPlusOption(arg)) {
      ignored.push_back(arg);
      ++cursor.next;
      continue;
    }
    OptionFound found;
    if (ReadOption(DesktopTable(), argc, argv, &cursor, &found, error) != 0) return kExitUsage;
    const int32_t setsTo = found.row->setsTo;
    switch (found.row->id) {
      case kOptionHelp:
        // Returns at once: later arguments are not read and the checks after the loop are skipped,
        // so "-help -root --wayland" still shows the help.
        options->mode = kDesktopHelp;
        return 0;
      case kOptionVersion:
        options->mode = kDesktopVersion;
        return 0;
      case kOptionWindow:
        // The table's groups do not keep --window and -root apart, so each of the two cases looks
        // for the other; both checks are needed to catch either order.
        if (rootGiven) return RefuseWindowWithRoot(found, error);
        windowGiven = true;
        options->mode = kDesktopWindow;
        // The size is optional: a bare --window leaves value null and gives 800x600, while
        // "--window 640x480" gives 640 and 480.
        options->windowWidth = found.value != nullptr ? found.width : kDefaultWindowWidth;
        options->windowHeight = found.value != nullptr ? found.height : kDefaultWindowHeight;
        placeGiven = true;
        break;
      case kOptionRoot:
        if (windowGiven) return RefuseWindowWithRoot(found, error);
        rootGiven = true;
        // Together with the kOptionWindowId case, which sets its mode unconditionally, this makes
        // the order irrelevant: "-root -window-id 0x1a" and "-window-id 0x1a -root" both end as
        // kDesktopForeignWindow with id 26.
        if (!windowIdGiven) options->mode = kDesktopRoot;  // a named window wins
        placeGiven = true;
        x11Place = "-root";
        break;
      case kOptionWindowId:
        windowIdGiven = true;
        options->mode = kDesktopForeignWindow;
        options->windowId = static_cast<uint32_t>(found.number);
        placeGiven = true;
        x11Place = "-window-id";
        break;
      case kOptionCount:
        options->overrides.chrNum = static_cast<int32_t>(found.number);
        break;
      case kOptionBackground:
        // Mode and file are replaced together: "--desktop a.png --black" ends black with no file,
        // and "--desktop a.png --desktop" goes back to the desktop's own picture instead of
        // keeping a.png.
        options->overrides.ptnNum = setsTo;
        // The last of --desktop and --black counts, file and all.
        options->desktopFile = found.value != nullptr ? found.value : "";
        break;
      case kOptionHost:
        options->host = static_cast<LinuxHost>(setsTo);
        break;
      case kOptionOutput:
        // Assigning a null pointer to a std::string is undefined, so this relies on the row
        // requiring a value (valueOptional is false). Whether the name can be used at all is left
        // to RefuseOptionsForHost, once the host is known.
        options->outputName = found.value;
        break;
      case kOptionDrift:
        options->overrides.dirNum = setsTo;
        break;
      case kOptionSway:
        options->overrides.sinNum = setsTo;
        break;
      case kOptionFade:
        options->overrides.fdoNum = setsTo;
        break;
      case kOptionMonitors:
        options->overrides.monNum = setsTo;
        break;
      case kOptionScale:
        options->overrides.scale = static_cast<int32_t>(found.number);
        break;
      case kOptionPrintSettings:
        // Does not return as help and version do: the remaining arguments are still read, since
        // their overrides belong in the settings to be printed.
        options->printSettings = true;
        break;
      case kOptionDisplay:
        options->displayName = found.value;
        // Ties the run to X11 without counting as a place: placeGiven stays false, so
        // XSCREENSAVER_WINDOW is still looked at. A place named earlier is kept for the message.
        if (x11Place == nullptr) x11Place = "-display";  // an X display, named
        break;
      case kOptionFps:
        options->showFps = setsTo != 0;
        break;
      case kOptionIgnored:
        // Kept as typed, name and value, for the note: "-delay 20000". The value goes through
        // EscapedText since it is arbitrary text bound for stderr.
        ignored.push_back(found.value != nullptr
                              ? found.name + " " +
                                    EscapedText(found.value, std::strlen(found.value))
                              : found.name);
        break;
      default:
        break;
    }
  }

  // xscreensaver names its own window here; for -root it stands in for the root, as a virtual
  // root does.
  const bool rootOrNothing = !placeGiven || options->mode == kDesktopRoot;
  // An empty variable counts as unset. With --window or -window-id the variable is not looked at,
  // so a malformed value cannot fail those runs.
  if (rootOrNothing && screensaverWindow != nullptr && screensaverWindow[0] != '\0') {
    options->windowId = ParseWindowId(screensaverWindow);
    if (options->windowId == 0) {
      *error = RefuseValue("XSCREENSAVER_WINDOW", screensaverWindow, "is no window id");
      return kExitUsage;
    }
    if (!placeGiven) options->mode = kDesktopForeignWindow;
    if (x11Place == nullptr) x11Place = "XSCREENSAVER_WINDOW";
  }
  // Has to follow the XSCREENSAVER_WINDOW step, which can set x11Place too. Turning kHostEither
  // into kHostX11 here also means ChooseLinuxHost returns at its first line and never tries
  // Wayland for such a run.
  if (x11Place != nullptr) {
    if (options->host == kHostWayland) return RefuseWaylandWithX11Place(x11Place, error);
    options->host = kHostX11;
  }
  for (const std::string& option : ignored) {
    // The note starts empty, so its emptiness marks the first entry: "-mono -rv" becomes "ignoring
    // -mono, -rv" before the closing remark is added.
    options->ignoredNote += (options->ignoredNote.empty() ? "ignoring " : ", ") + option;
  }
  if (!ignored.empty()) {
    options->ignoredNote +=
        " (xscreensaver gives every hack these; this saver has no use for them)";
  }
  return 0;
}

// The result is never kHostEither. The tests run from cheapest to dearest, with canReach last; it
// is called without a null check, so it must be given whenever the options leave the host open and
// waylandDisplay is not empty.
LinuxHost ChooseLinuxHost(const DesktopOptions& options, const char* waylandDisplay,
                          bool (*canReach)(void* context), void* context) {
  if (options.host != kHostEither) return options.host;
  if (waylandDisplay == nullptr || waylandDisplay[0] == '\0') return kHostX11;
  return canReach(context) ? kHostWayland : kHostX11;
}

// `host` must be the resolved one from ChooseLinuxHost: with kHostEither, --output would pass
// unnoticed and then meet X11. The opposite case, X11 places on Wayland, needs no check here
// because ParseDesktopOptions has already refused it.
int RefuseOptionsForHost(const DesktopOptions& options, LinuxHost host, std::string* error) {
  if (host == kHostX11 && !options.outputName.empty()) {
    *error = "--output names a Wayland output; on X11 the primary monitor comes first";
    return kExitUsage;
  }
  return 0;
}
