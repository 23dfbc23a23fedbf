// SPDX-License-Identifier: MIT
#include "platform/desktop/desktop_options.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

namespace {

struct Parsed {
  int status;
  DesktopOptions options;
  std::string error;
};

// The arguments as one line, to name a case.
std::string Joined(const std::vector<const char*>& args) {
  std::string line;
  for (const char* arg : args) line += (line.empty() ? "" : " ") + std::string(arg);
  return line.empty() ? "(none)" : line;
}

Parsed Parse(std::vector<const char*> args, const char* screensaverWindow = nullptr) {
  args.insert(args.begin(), "hopfall");
  Parsed parsed{};
  parsed.status = ParseDesktopOptions(static_cast<int>(args.size()), args.data(), screensaverWindow,
                                      &parsed.options, &parsed.error);
  return parsed;
}

TEST(DesktopOptions, ChoosesWhereToDraw) {
  struct Case {
    std::vector<const char*> args;
    const char* environment;
    DesktopMode mode;
    int32_t width, height;
    uint32_t windowId;
  } cases[] = {
      {{}, nullptr, kDesktopFullScreen, 0, 0, 0},
      {{}, "", kDesktopFullScreen, 0, 0, 0},
      {{"--window"}, nullptr, kDesktopWindow, 800, 600, 0},
      {{"--window", "640x480"}, nullptr, kDesktopWindow, 640, 480, 0},
      {{"--window=1024X768", "--black"}, nullptr, kDesktopWindow, 1024, 768, 0},
      {{"-window", "--count", "30"}, nullptr, kDesktopWindow, 800, 600, 0},
      {{"-root"}, nullptr, kDesktopRoot, 0, 0, 0},
      {{"-window-id", "4194305"}, nullptr, kDesktopForeignWindow, 0, 0, 4194305},
      {{"--window-id", "0x400001"}, nullptr, kDesktopForeignWindow, 0, 0, 0x400001},
      {{}, "0x1c00007", kDesktopForeignWindow, 0, 0, 0x1c00007},
      {{}, "29360135", kDesktopForeignWindow, 0, 0, 29360135},
      // The command line wins over the environment, except that xscreensaver's window stands in
      // for the root.
      {{"-root"}, "0x1c00007", kDesktopRoot, 0, 0, 0x1c00007},
      {{"-window-id", "77"}, "0x1c00007", kDesktopForeignWindow, 0, 0, 77},
      {{"--window"}, "garbage", kDesktopWindow, 800, 600, 0},
      // xscreensaver's settings start the preview with both: the named window wins over the
      // root, in either order and with either dash, and over XSCREENSAVER_WINDOW too.
      {{"--root", "--window-id", "0x200EE5"}, nullptr, kDesktopForeignWindow, 0, 0, 0x200EE5},
      {{"-root", "-window-id", "0x200EE5"}, nullptr, kDesktopForeignWindow, 0, 0, 0x200EE5},
      {{"--window-id", "0x200EE5", "--root"}, nullptr, kDesktopForeignWindow, 0, 0, 0x200EE5},
      {{"-window-id=99", "--root"}, nullptr, kDesktopForeignWindow, 0, 0, 99},
      {{"--root", "--window-id", "0x200EE5"}, "0x1c00007", kDesktopForeignWindow, 0, 0, 0x200EE5},
      {{"-window-id", "0x200EE5", "-root"}, "0x1c00007", kDesktopForeignWindow, 0, 0, 0x200EE5},
      {{"--root"}, nullptr, kDesktopRoot, 0, 0, 0},
      {{"--root"}, "0x1c00007", kDesktopRoot, 0, 0, 0x1c00007},
      {{"--count", "50", "--help"}, nullptr, kDesktopHelp, 0, 0, 0},
      {{"-h"}, nullptr, kDesktopHelp, 0, 0, 0},
      // --version answers at once, whatever else the line or the environment holds.
      {{"--version"}, nullptr, kDesktopVersion, 0, 0, 0},
      {{"-version"}, nullptr, kDesktopVersion, 0, 0, 0},
      {{"-root", "--count", "50", "--version"}, "not-a-window", kDesktopVersion, 0, 0, 0},
  };
  for (const Case& c : cases) {
    Parsed parsed = Parse(c.args, c.environment);
    const std::string label = Joined(c.args);
    ASSERT_EQ(parsed.status, 0) << label << ": " << parsed.error;
    EXPECT_EQ(parsed.options.mode, c.mode) << label;
    if (c.mode == kDesktopWindow) {
      EXPECT_EQ(parsed.options.windowWidth, c.width) << label;
      EXPECT_EQ(parsed.options.windowHeight, c.height) << label;
    }
    if (c.mode == kDesktopForeignWindow || c.mode == kDesktopRoot) {
      EXPECT_EQ(parsed.options.windowId, c.windowId) << label;
    }
  }
}

TEST(DesktopOptions, SettingsOverrideOnlyWhatIsGiven) {
  // What is not named keeps the file's value; of two contrary options the last one wins.
  const struct {
    std::vector<const char*> args;
    SaverSettings file;      // what Hopfall.ini gave
    SaverSettings expected;  // after the command line's overrides
  } cases[] = {
      {{"--count", "20", "--black", "--right", "--smooth", "--no-fade"},
       {100, 1, 2, 1, 1, 0, 1, 0},
       {20, 2, 3, 2, 2, 0, 1, 0}},
      {{"--count=200", "--left", "--down", "--fade"},
       {77, 2, 3, 2, 2, 1, 1, 0},
       {200, 2, 2, 2, 1, 1, 1, 0}},
      {{"--desktop", "--jerky"}, {50, 2, 1, 2, 2, 0, 1, 0}, {50, 1, 1, 1, 2, 0, 1, 0}},
      {{"--all-monitors"}, {50, 2, 1, 2, 2, 0, 1, 0}, {50, 2, 1, 2, 2, 0, 2, 0}},
      {{"--all-monitors", "--primary-only"}, {50, 2, 1, 2, 2, 0, 2, 0}, {50, 2, 1, 2, 2, 0, 1, 0}},
      {{"--scale", "3"}, {50, 2, 1, 2, 2, 0, 2, 0}, {50, 2, 1, 2, 2, 0, 2, 3}},
      {{"--scale", "2", "--scale=1"}, {50, 2, 1, 2, 2, 0, 2, 4}, {50, 2, 1, 2, 2, 0, 2, 1}},
      {{"--print-settings", "--count", "40"}, {50, 2, 1, 2, 2, 0, 2, 0}, {40, 2, 1, 2, 2, 0, 2, 0}},
  };
  for (const auto& c : cases) {
    Parsed parsed = Parse(c.args);
    ASSERT_EQ(parsed.status, 0) << c.args[0] << ": " << parsed.error;
    SaverSettings settings = c.file;
    ApplySettingOverrides(parsed.options.overrides, &settings);
    EXPECT_EQ(settings.chrNum, c.expected.chrNum) << c.args[0];
    EXPECT_EQ(settings.ptnNum, c.expected.ptnNum) << c.args[0];
    EXPECT_EQ(settings.dirNum, c.expected.dirNum) << c.args[0];
    EXPECT_EQ(settings.sinNum, c.expected.sinNum) << c.args[0];
    EXPECT_EQ(settings.fdoNum, c.expected.fdoNum) << c.args[0];
    EXPECT_EQ(settings.isPreview, c.expected.isPreview) << c.args[0];
    EXPECT_EQ(settings.monNum, c.expected.monNum) << c.args[0];
    EXPECT_EQ(settings.scale, c.expected.scale) << c.args[0];
    EXPECT_EQ(parsed.options.printSettings, std::string(c.args[0]) == "--print-settings");
  }
}

// What xscreensaver's framework gives every hack is taken, whatever else the line holds: -display
// and -fps are honoured, the rest named in one note, values and all, as written.
TEST(DesktopOptions, TakesTheOptionsXscreensaverGivesEveryHack) {
  const struct {
    std::vector<const char*> args;
    const char* display;
    bool fps;
    const char* note;  // "" when there is none
  } cases[] = {
      {{"-root", "-fps"}, "", true, ""},
      {{"--fps", "--count", "30", "--no-fps"}, "", false, ""},
      {{"-no-fps", "-fps"}, "", true, ""},
      {{"-display", ":5", "-root"}, ":5", false, ""},
      {{"--display=remote:0.1", "-display", ":7"}, ":7", false, ""},
      {{"-root", "-delay", "10000", "-visual", "default", "-install", "-mono", "-fps"},
       "",
       true,
       "ignoring -delay 10000, -visual default, -install, -mono"},
      {{"--geometry", "640x480-0-0", "-noinstall", "-pair", "--window", "320x240"},
       "",
       false,
       "ignoring --geometry 640x480-0-0, -noinstall, -pair"},
      // The X toolkit's own, '+' ones included; a value that starts with '-' is still a value.
      {{"-bg", "black", "-fg", "#fff", "-fn", "fixed", "-xrm", "*foo: bar", "+rv", "-rv",
        "-synchronous", "+synchronous", "-name", "x", "-title", "-y-", "-iconic"},
       "",
       false,
       "ignoring -bg black, -fg #fff, -fn fixed, -xrm *foo: bar, +rv, -rv, -synchronous, "
       "+synchronous, -name x, -title -y-, -iconic"},
      // A value is shown on one line, whatever it holds (here a line break).
      {{"-delay", "1\n2"}, "", false, "ignoring -delay 1\\n2"},
  };
  for (const auto& c : cases) {
    Parsed parsed = Parse(c.args);
    const std::string label = Joined(c.args);
    ASSERT_EQ(parsed.status, 0) << label << ": " << parsed.error;
    EXPECT_EQ(parsed.options.displayName, c.display) << label;
    EXPECT_EQ(parsed.options.showFps, c.fps) << label;
    if (c.note[0] == '\0') {
      EXPECT_EQ(parsed.options.ignoredNote, "") << label;
    } else {
      EXPECT_EQ(parsed.options.ignoredNote.rfind(c.note, 0), 0u)
          << label << ": " << parsed.options.ignoredNote;
      EXPECT_NE(parsed.options.ignoredNote.find("no use"), std::string::npos) << label;
      EXPECT_EQ(parsed.options.ignoredNote.find('\n'), std::string::npos) << label;
    }
  }
  // They change nothing else: the place, the settings.
  Parsed parsed = Parse({"-delay", "5", "--window", "320x240", "-mono", "--count", "40", "-fps"});
  ASSERT_EQ(parsed.status, 0) << parsed.error;
  EXPECT_EQ(parsed.options.mode, kDesktopWindow);
  EXPECT_EQ(parsed.options.windowWidth, 320);
  EXPECT_EQ(parsed.options.overrides.chrNum, 40);
}

// Everything from outside is refused with exit code 2 and a message naming what was wrong.
TEST(DesktopOptions, RefusesBadInputWithAOneLineMessage) {
  struct Case {
    std::vector<const char*> args;
    const char* environment;
    const char* mentions;
  } cases[] = {
      {{"--count"}, nullptr, "--count"},
      {{"--count", "19"}, nullptr, "'19'"},
      {{"--count", "201"}, nullptr, "'201'"},
      {{"--scale", "0"}, nullptr, "'0'"},
      {{"--scale", "5"}, nullptr, "'5'"},
      {{"--count", "-50"}, nullptr, "'-50'"},
      {{"--count", "50x"}, nullptr, "'50x'"},
      {{"--count", "99999999999"}, nullptr, "'99999999999'"},
      {{"--count="}, nullptr, "''"},
      {{"--window", "15x600"}, nullptr, "'15x600'"},
      {{"--window", "800x16385"}, nullptr, "'800x16385'"},
      {{"--window", "800x"}, nullptr, "'800x'"},
      {{"--window=big"}, nullptr, "'big'"},
      {{"-window-id"}, nullptr, "-window-id"},
      {{"-window-id", "0"}, nullptr, "'0'"},
      {{"-window-id", "0x"}, nullptr, "'0x'"},
      {{"-window-id", "12ab"}, nullptr, "'12ab'"},
      {{"-window-id", "0x20000000"}, nullptr, "'0x20000000'"},
      {{"-window-id", "99999999999999999999"}, nullptr, "'99999999999999999999'"},
      {{}, "not-a-window", "XSCREENSAVER_WINDOW"},
      {{"-root"}, "0x", "XSCREENSAVER_WINDOW"},
      // --window excludes both xscreensaver places, whatever the order and the dashes; each
      // place is given once.
      {{"--window", "-root"}, nullptr, "only one"},
      {{"--root", "--window"}, nullptr, "only one"},
      {{"-window", "640x480", "-window-id", "5"}, nullptr, "only one"},
      {{"--window-id", "5", "--window"}, nullptr, "only one"},
      {{"-root", "-window-id", "5", "--window"}, nullptr, "only one"},
      {{"-root", "--root"}, nullptr, "twice"},
      {{"-window-id", "5", "-root", "--window-id", "6"}, nullptr, "twice"},
      {{"--black=yes"}, nullptr, "--black"},
      {{"--version=2"}, nullptr, "--version"},
      {{"--sparkle"}, nullptr, "--sparkle"},
      {{"/s"}, nullptr, "/s"},
      // xscreensaver's options that take a value need one.
      {{"-root", "-display"}, nullptr, "-display"},
      {{"-display="}, nullptr, "-display"},
      {{"-delay"}, nullptr, "-delay"},
      {{"-fps=1"}, nullptr, "-fps"},
      {{"+fps"}, nullptr, "+fps"},
  };
  for (const Case& c : cases) {
    Parsed parsed = Parse(c.args, c.environment);
    const std::string label = Joined(c.args);
    EXPECT_EQ(parsed.status, kExitUsage) << label;
    EXPECT_NE(parsed.error.find(c.mentions), std::string::npos) << label << ": " << parsed.error;
    EXPECT_EQ(parsed.error.find('\n'), std::string::npos) << label;
  }
}

// The version printed is the one project() in CMakeLists.txt declares, and --help lists it.
TEST(DesktopOptions, VersionLineIsTheProjectVersion) {
  std::ifstream cmakeLists(std::string(HOPFALL_SOURCE_DIR) + "/CMakeLists.txt");
  ASSERT_TRUE(cmakeLists.good());
  std::string line;
  std::string version;
  const std::string marker = "project(Hopfall VERSION ";
  while (version.empty() && std::getline(cmakeLists, line)) {
    if (line.compare(0, marker.size(), marker) == 0) {
      version = line.substr(marker.size(), line.find(' ', marker.size()) - marker.size());
    }
  }
  ASSERT_FALSE(version.empty());
  EXPECT_EQ(std::string(DesktopVersionLine()), "hopfall " + version + "\n");
  EXPECT_NE(std::string(DesktopUsage()).find("--version"), std::string::npos);
}

}  // namespace

// What main decides before any display is touched: the host a command line runs on, from the
// options and the environment (XSCREENSAVER_WINDOW, WAYLAND_DISPLAY, whether the compositor
// answers), or exit code 2. The compositor is asked only when nothing else decides.
TEST(DesktopHostChoice, FollowsTheOptionsThenTheEnvironment) {
  constexpr int kRefused = -1;
  const struct {
    std::vector<const char*> args;
    const char* screensaverWindow;
    const char* waylandDisplay;
    bool answers;  // the compositor WAYLAND_DISPLAY names
    int host;      // a LinuxHost, or kRefused: exit code 2
    bool asked;    // whether the compositor was tried
  } cases[] = {
      {{}, nullptr, nullptr, true, kHostX11, false},
      {{}, nullptr, "", true, kHostX11, false},
      {{}, nullptr, "wayland-1", true, kHostWayland, true},
      {{}, nullptr, "wayland-1", false, kHostX11, true},
      {{"--window"}, nullptr, "wayland-1", true, kHostWayland, true},
      {{"--x11"}, nullptr, "wayland-1", true, kHostX11, false},
      {{"--wayland"}, nullptr, nullptr, false, kHostWayland, false},
      {{"--wayland", "--x11"}, nullptr, "wayland-1", true, kRefused, false},  // one of the two
      // X11's places decide for X11, whatever the session is
      {{"-root"}, nullptr, "wayland-1", true, kHostX11, false},
      {{"-window-id", "0x42"}, nullptr, "wayland-1", true, kHostX11, false},
      {{}, "0x42", "wayland-1", true, kHostX11, false},
      {{"-display", ":1"}, nullptr, "wayland-1", true, kHostX11, false},
      {{"--wayland", "-root"}, nullptr, "wayland-1", true, kRefused, false},
      {{"--wayland", "-window-id", "7"}, nullptr, "wayland-1", true, kRefused, false},
      {{"--wayland"}, "0x42", "wayland-1", true, kRefused, false},
      {{"-display", ":1", "--wayland"}, nullptr, "wayland-1", true, kRefused, false},
      // --output is a Wayland output's name
      {{"--output", "DP-1"}, nullptr, "wayland-1", true, kHostWayland, true},
      {{"--output", "DP-1"}, nullptr, "wayland-1", false, kRefused, true},
      {{"--output", "DP-1", "--x11"}, nullptr, "wayland-1", true, kRefused, false},
      {{"--output", "DP-1"}, "0x42", nullptr, false, kRefused, false},
  };
  for (const auto& c : cases) {
    const std::string label =
        Joined(c.args) + " XSCREENSAVER_WINDOW=" +
        (c.screensaverWindow != nullptr ? c.screensaverWindow : "(unset)") +
        " WAYLAND_DISPLAY=" + (c.waylandDisplay != nullptr ? c.waylandDisplay : "(unset)") +
        (c.answers ? " (answers)" : "");
    Parsed parsed = Parse(c.args, c.screensaverWindow);
    struct Compositor {
      bool answers;
      bool asked;
    } compositor{c.answers, false};
    int host = kRefused;
    std::string error;
    if (parsed.status == 0) {
      const LinuxHost chosen = ChooseLinuxHost(
          parsed.options, c.waylandDisplay,
          [](void* context) {
            Compositor& it = *static_cast<Compositor*>(context);
            it.asked = true;
            return it.answers;
          },
          &compositor);
      if (RefuseOptionsForHost(parsed.options, chosen, &error) == 0) host = chosen;
    } else {
      EXPECT_EQ(parsed.status, kExitUsage) << label;
      error = parsed.error;
    }
    EXPECT_EQ(host, c.host) << label;
    EXPECT_EQ(compositor.asked, c.asked) << label;
    if (c.host == kRefused) {
      EXPECT_FALSE(error.empty()) << label;
    }
  }
}

// Every option xscreensaver's framework and the X toolkit give all hacks is taken, alone, with a
// value where it has one, and named in the note.
TEST(DesktopOptions, TakesEachIgnoredOptionByName) {
  const char* const withValue[] = {
      "-delay",       "-visual",      "-geometry",   "-background",
      "-bg",          "-foreground",  "-fg",         "-bordercolor",
      "-bd",          "-borderwidth", "-bw",         "-font",
      "-fn",          "-name",        "-title",      "-selectionTimeout",
      "-xnllanguage", "-xrm",         "-xtsessionID"};
  const char* const alone[] = {"-install", "-noinstall", "-mono", "-pair",        "-iconic",
                               "-reverse", "-rv",        "+rv",   "-synchronous", "+synchronous"};
  for (const char* name : withValue) {
    Parsed parsed = Parse({name, "v", "--count", "30"});
    ASSERT_EQ(parsed.status, 0) << name << ": " << parsed.error;
    EXPECT_EQ(parsed.options.ignoredNote.rfind(std::string("ignoring ") + name + " v (", 0), 0u)
        << name << ": " << parsed.options.ignoredNote;
    EXPECT_EQ(parsed.options.overrides.chrNum, 30) << name;
  }
  for (const char* name : alone) {
    Parsed parsed = Parse({name, "--count", "30"});
    ASSERT_EQ(parsed.status, 0) << name << ": " << parsed.error;
    EXPECT_EQ(parsed.options.ignoredNote.rfind(std::string("ignoring ") + name + " (", 0), 0u)
        << name << ": " << parsed.options.ignoredNote;
    EXPECT_EQ(parsed.options.overrides.chrNum, 30) << name;
  }
}
