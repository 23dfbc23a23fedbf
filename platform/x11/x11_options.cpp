// SPDX-License-Identifier: MIT
#include "platform/x11/x11_options.h"

#include <cstring>
#include <vector>

#include "hopfall_version.h"
#include "platform/options/option_table.h"

namespace {

// X resource ids have their top three bits clear.
constexpr uint32_t kMaxWindowId = 0x1FFFFFFF;

// The ids join the rows of kX11Rows to the cases in ParseX11Options. Rows that set the same thing
// share an id and differ in setsTo, as --left, --down and --right do. An id with a row but no case
// would be accepted and do nothing.
enum X11OptionId : int32_t {
  kX11HelpOption,
  kX11VersionOption,
  kX11WindowOption,
  kX11RootOption,
  kX11WindowIdOption,
  kX11Count,
  kX11Background,  // the settings' ptnNum
  kX11Drift,       // dirNum
  kX11Sway,        // sinNum
  kX11Fade,        // fdoNum
  kX11Monitors,    // monNum
  kX11Scale,       // scale
  kX11PrintSettingsOption,
  kX11Host,     // --wayland, --x11
  kX11Output,   // --output NAME
  kX11Display,  // -display D
  kX11Fps,      // -fps, -no-fps
  kX11Ignored,  // xscreensaver's and the X toolkit's options every hack takes
};

// --window excludes the other places: with -window-id through group 1, with -root in
// ParseX11Options. -root with -window-id is how xscreensaver's settings start a preview, and
// means the named window. Every setting may be repeated, the last one counts.
// name, id, kind, group, minimum, maximum, setsTo, valueOptional, choices, heading, usage, help
const CommandOption kX11Rows[] = {
    {"-help", kX11HelpOption, kValueIgnored, 0, 0, 0, 0, false, nullptr, nullptr, nullptr, nullptr},
    {"-h", kX11HelpOption, kValueIgnored, 0, 0, 0, 0, false, nullptr, nullptr, nullptr, nullptr},
    {"--version", kX11VersionOption, kValueNone, 0, 0, 0, 0, false, nullptr, nullptr, "--version",
     "print the version and exit"},
    {"--print-settings", kX11PrintSettingsOption, kValueNone, 0, 0, 0, 0, false, nullptr, nullptr,
     "--print-settings",
     "print which settings file a run reads and the settings it gives (with\n"
     "the options below put over them), and exit"},
    {"--window", kX11WindowOption, kValueSize, 1, kMinWindowSide, kMaxWindowSide, 0, true, nullptr,
     "\nwhere (default: the whole screen, closing on a key, a button or a pointer move):\n",
     "--window [WxH]",
     "in an ordinary window (default 800x600); Escape closes it; sides 16\n"
     "to 16384, at most 8192x8192 pixels in all, as for any window below"},
    {"-root", kX11RootOption, kValueNone, 2, 0, 0, 0, false, nullptr, nullptr, "-root",
     "on the root window, for xscreensaver;\n"
     "in XSCREENSAVER_WINDOW instead when that is set"},
    {"-window-id", kX11WindowIdOption, kValueHex, 1, 1, kMaxWindowId, 0, false, nullptr, nullptr,
     "-window-id ID",
     "in the window ID (decimal or 0x hex), for xscreensaver, with or without -root;\n"
     "with neither option, XSCREENSAVER_WINDOW names the window"},
    {"--count", kX11Count, kValueNumber, 0, kFlakeCountLeast, kFlakeCountMost, 0, false, nullptr,
     "\nsettings (override the settings file for this run; the file is not changed):\n",
     "--count N", "number of sprites, 20 to 200"},
    {"--desktop", kX11Background, kValueFile, 0, 0, 0, kBackgroundDesktop, true, nullptr, nullptr,
     "--desktop [FILE]",
     "fall over the desktop picture, or over the picture in FILE\n"
     "(PNG or BMP; each monitor shows it from its top left corner)"},
    {"--black", kX11Background, kValueNone, 0, 0, 0, kBackgroundBlack, false, nullptr, nullptr,
     "--black", "fall over black"},
    {"--jerky", kX11Sway, kValueNone, 0, 0, 0, kSwayJerky, false, nullptr, nullptr,
     "--jerky, --smooth", "how the sprites sway"},
    {"--smooth", kX11Sway, kValueNone, 0, 0, 0, kSwaySmooth, false, nullptr, nullptr, nullptr,
     nullptr},
    {"--left", kX11Drift, kValueNone, 0, 0, 0, kDriftLeft, false, nullptr, nullptr,
     "--left, --down, --right", "which way they drift"},
    {"--down", kX11Drift, kValueNone, 0, 0, 0, kDriftDown, false, nullptr, nullptr, nullptr,
     nullptr},
    {"--right", kX11Drift, kValueNone, 0, 0, 0, kDriftRight, false, nullptr, nullptr, nullptr,
     nullptr},
    {"--fade", kX11Fade, kValueNone, 0, 0, 0, kFadeOn, false, nullptr, nullptr, "--fade, --no-fade",
     "whether they fade near the bottom"},
    {"--no-fade", kX11Fade, kValueNone, 0, 0, 0, kFadeOff, false, nullptr, nullptr, nullptr,
     nullptr},
    {"--primary-only", kX11Monitors, kValueNone, 0, 0, 0, kMonitorsPrimary, false, nullptr, nullptr,
     "--primary-only, --all-monitors",
     "full screen, -root or --window on several monitors: flakes on\n"
     "the primary alone (the others black), or on each its own"},
    {"--all-monitors", kX11Monitors, kValueNone, 0, 0, 0, kMonitorsAll, false, nullptr, nullptr,
     nullptr, nullptr},
    {"--scale", kX11Scale, kValueNumber, 0, 1, kMostScale, 0, false, nullptr, nullptr, "--scale N",
     "draw the sprites N times larger, 1 to 4 (default: SCALE in Hopfall.ini,\n"
     "or from the screen's DPI, Xft.dpi / 96 rounded)"},
    {"--wayland", kX11Host, kValueNone, 3, 0, 0, kHostWayland, false, nullptr,
     "\ndesktop (default: Wayland when WAYLAND_DISPLAY names a compositor that answers, else "
     "X11):\n",
     "--wayland, --x11",
     "run on that one; -root, -window-id and XSCREENSAVER_WINDOW\n"
     "are X11's"},
    {"--x11", kX11Host, kValueNone, 3, 0, 0, kHostX11, false, nullptr, nullptr, nullptr, nullptr},
    {"--output", kX11Output, kValueName, 0, 0, 0, 0, false, nullptr, nullptr, "--output NAME",
     "Wayland: the output that comes first (the one --primary-only\n"
     "keeps the flakes on) instead of the first the compositor lists"},
    // What xscreensaver's framework gives every hack: its own options and the X toolkit's. A hack
    // refusing one would leave the user a black screen, so all are taken.
    {"-display", kX11Display, kValueFile, 0, 0, 0, 0, false, nullptr,
     "\nxscreensaver's options for every hack:\n", "-display D",
     "the X display to draw on instead of DISPLAY's"},
    {"-fps", kX11Fps, kValueNone, 0, 0, 0, 1, false, nullptr, nullptr, "-fps, -no-fps",
     "show the frame rate and the load in the bottom left corner, or not"},
    {"-no-fps", kX11Fps, kValueNone, 0, 0, 0, 0, false, nullptr, nullptr, nullptr, nullptr},
    {"-delay", kX11Ignored, kValueFile, 0, 0, 0, 0, false, nullptr, nullptr,
     "-delay N, -visual V, -install, -geometry G, -mono",
     "taken and ignored with a note on stderr, as are -noinstall,\n"
     "-pair and the X toolkit's options (-bg C, -fg C, -fn F, -xrm R,\n"
     "-name N, -title T, -iconic, -rv, +rv, -synchronous, ...)"},
    {"-visual", kX11Ignored, kValueFile, 0, 0, 0, 0, false, nullptr, nullptr, nullptr, nullptr},
    {"-geometry", kX11Ignored, kValueFile, 0, 0, 0, 0, false, nullptr, nullptr, nullptr, nullptr},
    {"-install", kX11Ignored, kValueNone, 0, 0, 0, 0, false, nullptr, nullptr, nullptr, nullptr},
    {"-noinstall", kX11Ignored, kValueNone, 0, 0, 0, 0, false, nullptr, nullptr, nullptr, nullptr},
    {"-mono", kX11Ignored, kValueNone, 0, 0, 0, 0, false, nullptr, nullptr, nullptr, nullptr},
    {"-pair", kX11Ignored, kValueNone, 0, 0, 0, 0, false, nullptr, nullptr, nullptr, nullptr},
    {"-background", kX11Ignored, kValueFile, 0, 0, 0, 0, false, nullptr, nullptr, nullptr, nullptr},
    {"-bg", kX11Ignored, kValueFile, 0, 0, 0, 0, false, nullptr, nullptr, nullptr, nullptr},
    {"-foreground", kX11Ignored, kValueFile, 0, 0, 0, 0, false, nullptr, nullptr, nullptr, nullptr},
    {"-fg", kX11Ignored, kValueFile, 0, 0, 0, 0, false, nullptr, nullptr, nullptr, nullptr},
    {"-bordercolor", kX11Ignored, kValueFile, 0, 0, 0, 0, false, nullptr, nullptr, nullptr,
     nullptr},
    {"-bd", kX11Ignored, kValueFile, 0, 0, 0, 0, false, nullptr, nullptr, nullptr, nullptr},
    {"-borderwidth", kX11Ignored, kValueFile, 0, 0, 0, 0, false, nullptr, nullptr, nullptr,
     nullptr},
    {"-bw", kX11Ignored, kValueFile, 0, 0, 0, 0, false, nullptr, nullptr, nullptr, nullptr},
    {"-font", kX11Ignored, kValueFile, 0, 0, 0, 0, false, nullptr, nullptr, nullptr, nullptr},
    {"-fn", kX11Ignored, kValueFile, 0, 0, 0, 0, false, nullptr, nullptr, nullptr, nullptr},
    {"-name", kX11Ignored, kValueFile, 0, 0, 0, 0, false, nullptr, nullptr, nullptr, nullptr},
    {"-title", kX11Ignored, kValueFile, 0, 0, 0, 0, false, nullptr, nullptr, nullptr, nullptr},
    {"-iconic", kX11Ignored, kValueNone, 0, 0, 0, 0, false, nullptr, nullptr, nullptr, nullptr},
    {"-reverse", kX11Ignored, kValueNone, 0, 0, 0, 0, false, nullptr, nullptr, nullptr, nullptr},
    {"-rv", kX11Ignored, kValueNone, 0, 0, 0, 0, false, nullptr, nullptr, nullptr, nullptr},
    {"-synchronous", kX11Ignored, kValueNone, 0, 0, 0, 0, false, nullptr, nullptr, nullptr,
     nullptr},
    {"-selectionTimeout", kX11Ignored, kValueFile, 0, 0, 0, 0, false, nullptr, nullptr, nullptr,
     nullptr},
    {"-xnllanguage", kX11Ignored, kValueFile, 0, 0, 0, 0, false, nullptr, nullptr, nullptr,
     nullptr},
    {"-xrm", kX11Ignored, kValueFile, 0, 0, 0, 0, false, nullptr, nullptr, nullptr, nullptr},
    {"-xtsessionID", kX11Ignored, kValueFile, 0, 0, 0, 0, false, nullptr, nullptr, nullptr,
     nullptr},
};

// The X toolkit's two options that start with '+', which the table cannot spell.
const char* const kPlusOptions[] = {"+rv", "+synchronous"};

// Numbers of up to nine digits: they fit an int32_t whatever they hold.
const OptionTable kX11Table = {
    kX11Rows, sizeof kX11Rows / sizeof kX11Rows[0], true, 9, "xX", 0, kX11HelpOption, "try --help",
    21};

// X11Usage puts the table's help lines between this head and the tail, so an option's help belongs
// in its row and only general text here.
const char kUsageHead[] =
    "usage: hopfall [where] [settings]\n"
    "       hopfall render --help   the saver's frames as files, no display needed\n"
    "Rabbits, carrots and flowers fall over the desktop picture.\n";
// The limits here are plain text and must be changed by hand along with kMaxWindowSide and
// kMaxWindowArea. The 20 bytes are five window-sized surfaces at 4 bytes a pixel (see
// kMaxWindowArea): 8192 x 8192 x 20 is 1,342,177,280 bytes.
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

// Sets the message and hands back the exit code, so the caller refuses in one statement. With
// -root the message reads "--wayland: -root is an X11 window".
int RefuseWaylandWithX11Place(const char* place, std::string* error) {
  *error = std::string("--wayland: ") + place + " is an X11 window";
  return kExitUsage;
}

// `found` is the later of the two options, since each is checked against the flag the earlier one
// set. The table's groups cannot do this: -root must stay allowed with -window-id, which shares
// group 1 with --window.
int RefuseWindowWithRoot(const OptionFound& found, std::string* error) {
  *error = found.name + ": give only one of --window and -root";
  return kExitUsage;
}

}  // namespace

// The text is put together on the first call and kept until the program ends, so the caller may
// hold the pointer and must not free it.
const char* X11Usage() {
  static const std::string usage = kUsageHead + OptionHelpLines(kX11Table) + kUsageTail;
  return usage.c_str();
}

// HOPFALL_VERSION has to be a string literal: the three pieces are joined at compile time.
const char* X11VersionLine() {
  return "hopfall " HOPFALL_VERSION "\n";
}

// 0 stands for failure, which costs no valid id because X uses 0 for no window. Null text and text
// ReadDecimalOrHex refuses both give it, and so does a plain "0". The limit of kMaxWindowId lets
// the cast keep the whole value.
uint32_t ParseWindowId(const char* text) {
  int64_t id = 0;
  if (text == nullptr || ReadDecimalOrHex(text, kMaxWindowId, &id) != 0) return 0;
  return static_cast<uint32_t>(id);
}

// Works in two passes: the loop takes the options in order, then the code after it settles what
// depends on the whole line, namely XSCREENSAVER_WINDOW, the choice of desktop and the note on
// ignored options. Returns 0, or kExitUsage with `error` set. `options` starts from its defaults
// on every call, but after a refusal it holds whatever was read up to then and should not be used.
// `screensaverWindow` may be null or empty, and both count as not set.
int ParseX11Options(int argc, const char* const* argv, const char* screensaverWindow,
                    X11Options* options, std::string* error) {
  *options = X11Options{};
  // Stays in force when neither an option nor XSCREENSAVER_WINDOW names a place.
  options->mode = kX11FullScreen;
  const char* x11Place = nullptr;  // -root or -window-id, for the refusal of --wayland
  error->clear();
  // Set by --window, -root and -window-id alike. It decides after the loop whether
  // XSCREENSAVER_WINDOW may pick the place.
  bool placeGiven = false;
  bool windowGiven = false;  // --window
  bool rootGiven = false;
  bool windowIdGiven = false;
  std::vector<std::string> ignored;
  OptionCursor cursor{1, {}};  // argv[0] is the program
  while (cursor.next < argc && argv[cursor.next] != nullptr) {
    const char* arg = argv[cursor.next];
    if (std::strcmp(arg, kPlusOptions[0]) == 0 || std::strcmp(arg, kPlusOptions[1]) == 0) {
      ignored.push_back(arg);
      // ReadOption is skipped for these two words, so the cursor is moved here; without this the
      // loop would meet the same word forever.
      ++cursor.next;
      continue;
    }
    OptionFound found;
    if (ReadOption(kX11Table, argc, argv, &cursor, &found, error) != 0) return kExitUsage;
    const int32_t setsTo = found.row->setsTo;
    switch (found.row->id) {
      // Help and version return at once: later words are not read, so a mistake after --help goes
      // unreported, while one before it still refuses the line. XSCREENSAVER_WINDOW is not looked
      // at either.
      case kX11HelpOption:
        options->mode = kX11Help;
        return 0;
      case kX11VersionOption:
        options->mode = kX11Version;
        return 0;
      case kX11WindowOption:
        // Catches -root before --window; the opposite order is caught under kX11RootOption. Both
        // checks are needed because each sees only what came earlier.
        if (rootGiven) return RefuseWindowWithRoot(found, error);
        windowGiven = true;
        options->mode = kX11Window;
        // The size is optional, and width and height are read only when a value came with the
        // option. "--window 640x480" gives 640 and 480, while "--window" alone gives the defaults.
        // The row's minimum and maximum are for a single side; the area is not checked in this
        // function.
        options->windowWidth = found.value != nullptr ? found.width : kDefaultWindowWidth;
        options->windowHeight = found.value != nullptr ? found.height : kDefaultWindowHeight;
        placeGiven = true;
        break;
      case kX11RootOption:
        if (windowGiven) return RefuseWindowWithRoot(found, error);
        rootGiven = true;
        // Makes the order of the two options irrelevant: "-root -window-id 5" and "-window-id 5
        // -root" both end in kX11ForeignWindow with id 5.
        if (!windowIdGiven) options->mode = kX11Root;  // a named window wins
        placeGiven = true;
        x11Place = "-root";
        break;
      case kX11WindowIdOption:
        windowIdGiven = true;
        options->mode = kX11ForeignWindow;
        // The row's range of 1 to kMaxWindowId makes the cast lossless.
        options->windowId = static_cast<uint32_t>(found.number);
        placeGiven = true;
        x11Place = "-window-id";
        break;
      case kX11Count:
        options->overrides.chrNum = static_cast<int32_t>(found.number);
        break;
      case kX11Background:
        options->overrides.ptnNum = setsTo;
        // The last of --desktop and --black counts, file and all.
        options->desktopFile = found.value != nullptr ? found.value : "";
        break;
      case kX11Host:
        // Not checked against the X11 places yet, since -root or -window-id may still follow
        // --wayland. The check comes after the loop.
        options->host = static_cast<LinuxHost>(setsTo);
        break;
      case kX11Output:
        options->outputName = found.value;
        break;
      case kX11Drift:
        options->overrides.dirNum = setsTo;
        break;
      case kX11Sway:
        options->overrides.sinNum = setsTo;
        break;
      case kX11Fade:
        options->overrides.fdoNum = setsTo;
        break;
      case kX11Monitors:
        options->overrides.monNum = setsTo;
        break;
      case kX11Scale:
        options->overrides.scale = static_cast<int32_t>(found.number);
        break;
      case kX11PrintSettingsOption:
        // Unlike help and version this reads on, because the settings printed include the options
        // given after it.
        options->printSettings = true;
        break;
      case kX11Display:
        options->displayName = found.value;
        // Leaves placeGiven alone: a display is not a window, so XSCREENSAVER_WINDOW can still
        // name one. It does tie the run to X11 below.
        if (x11Place == nullptr) x11Place = "-display";  // an X display, named
        break;
      case kX11Fps:
        options->showFps = setsTo != 0;
        break;
      case kX11Ignored:
        // A value is taken along with its option so that it is not read as an option itself, and
        // it is escaped before it goes into the note. An option without one, such as -mono, adds
        // just its name.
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
  const bool rootOrNothing = !placeGiven || options->mode == kX11Root;
  // With --window or -window-id the variable is not even parsed, so a bad value there does no
  // harm. It is read when no place was given, or when -root was given without -window-id.
  if (rootOrNothing && screensaverWindow != nullptr && screensaverWindow[0] != '\0') {
    options->windowId = ParseWindowId(screensaverWindow);
    // A value that is set but unreadable ends the run with a usage error, and no other window is
    // drawn on in its place.
    if (options->windowId == 0) {
      *error = RefuseValue("XSCREENSAVER_WINDOW", screensaverWindow, "is no window id");
      return kExitUsage;
    }
    // With no place given, the variable acts like -window-id. With -root the mode stays kX11Root
    // and the id goes along in windowId, so code handling that mode must look at windowId as well.
    if (!placeGiven) options->mode = kX11ForeignWindow;
    // Keeps an option from the command line as the name in the refusal; the variable is named only
    // when no option tied the run to X11.
    if (x11Place == nullptr) x11Place = "XSCREENSAVER_WINDOW";
  }
  if (x11Place != nullptr) {
    // The refusal has to come before host is set, which would overwrite the --wayland it looks
    // for. Setting kHostX11 then makes ChooseLinuxHost answer X11 without trying a compositor.
    // --window does not set x11Place, so on its own it leaves the desktop open.
    if (options->host == kHostWayland) return RefuseWaylandWithX11Place(x11Place, error);
    options->host = kHostX11;
  }
  for (const std::string& option : ignored) {
    // The note being empty marks the first option. "-mono -iconic" gives "ignoring -mono,
    // -iconic", with the reason added after the loop. A refused line returns earlier and leaves no
    // note.
    options->ignoredNote += (options->ignoredNote.empty() ? "ignoring " : ", ") + option;
  }
  if (!ignored.empty()) {
    options->ignoredNote +=
        " (xscreensaver gives every hack these; this saver has no use for them)";
  }
  return 0;
}

// A desktop settled by ParseX11Options wins, whether an option named it or an X11 place implied
// it. `canReach` is called at most once, and only when the choice is open and WAYLAND_DISPLAY is
// not empty; it must not be null then.
LinuxHost ChooseLinuxHost(const X11Options& options, const char* waylandDisplay,
                          bool (*canReach)(void* context), void* context) {
  if (options.host != kHostEither) return options.host;
  if (waylandDisplay == nullptr || waylandDisplay[0] == '\0') return kHostX11;
  // The variable may outlive its compositor, so a name alone is not enough: without an answer the
  // run falls back to X11.
  return canReach(context) ? kHostWayland : kHostX11;
}
