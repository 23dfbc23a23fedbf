// SPDX-License-Identifier: MIT
// Small renders compared byte for byte with the frames committed under tests/golden/. A mismatch
// leaves the actual frame and a diff image (changed pixels red) in golden-failures/ of the build
// tree, which git ignores. HOPFALL_RECORD=1 rewrites the expectations instead: only on purpose,
// after a change meant to alter the picture, and with the new frames looked at before they are
// committed.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ostream>
#include <string>
#include <vector>

#include "platform/headless/desktop_picture.h"
#include "platform/headless/frame_files.h"
#include "platform/headless/headless_render.h"
#include "temp_dir.h"

namespace {

struct GoldenCase {
  const char* name;
  const char* settings;  // Hopfall.ini, or "" for none (every setting at its default)
  std::vector<std::string> args;
  int32_t frames;
  std::vector<int32_t> compared;  // the frames kept as expectations
};

// Small screens keep the files small. The flakes start above the top and fall in, so the later
// frames carry most of them; on a screen this short the fade line lies above the top, so the cases
// that should show whole flakes turn fading off and one tall case shows it on.
const char kNoFade[] = "[HOPFALL2]\r\nFDONUM=2\r\n";
const GoldenCase kCases[] = {
    {"desktop-32",
     kNoFade,
     {"--size", "128x96", "--depth", "32", "--seed", "4242"},
     40,
     {1, 20, 40}},
    {"desktop-24", kNoFade, {"--size", "128x96", "--depth", "24", "--seed", "4242"}, 40, {20, 40}},
    {"desktop-16", kNoFade, {"--size", "128x96", "--depth", "16", "--seed", "4242"}, 40, {20, 40}},
    {"black-32-fading",
     "[HOPFALL2]\r\nCHRNUM=40\r\nPTNNUM=2\r\nDIRNUM=3\r\nSINNUM=2\r\nFDONUM=1\r\n",
     {"--size", "96x160", "--depth", "32", "--seed", "77"},
     60,
     {30, 60}},
    {"black-16",
     "[HOPFALL2]\r\nCHRNUM=60\r\nPTNNUM=2\r\nDIRNUM=1\r\nSINNUM=1\r\nFDONUM=2\r\n",
     {"--size", "128x96", "--depth", "16", "--seed", "77"},
     40,
     {20, 40}},
    {"preview-24",
     "[HOPFALL2]\r\nCHRNUM=200\r\nFDONUM=2\r\n",
     {"--size", "128x96", "--depth", "24", "--seed", "9", "--preview", "80x60"},
     30,
     {1, 15, 30}},
    // Two monitors: the primary at the top-left, or below and to the right of the other; the
    // primary alone with flakes (the rest black), or each monitor its own.
    {"monitors-top-left-primary-32",
     "[HOPFALL2]\r\nCHRNUM=40\r\nFDONUM=2\r\nMONNUM=1\r\n",
     {"--monitors", "96x64+0+0,64x80+96+0", "--depth", "32", "--seed", "31"},
     40,
     {1, 40}},
    {"monitors-top-left-every-24",
     "[HOPFALL2]\r\nCHRNUM=40\r\nFDONUM=2\r\nMONNUM=2\r\n",
     {"--monitors", "96x64+0+0,64x80+96+0", "--depth", "24", "--seed", "31"},
     40,
     {1, 40}},
    {"monitors-lower-right-primary-32",
     "[HOPFALL2]\r\nCHRNUM=40\r\nPTNNUM=1\r\nMONNUM=1\r\n",
     {"--monitors", "80x56+64+40,64x64+0+0", "--depth", "32", "--seed", "31"},
     40,
     {1, 40}},
    {"monitors-lower-right-every-16",
     "[HOPFALL2]\r\nCHRNUM=40\r\nDIRNUM=3\r\nSINNUM=2\r\nMONNUM=2\r\n",
     {"--monitors", "80x56+64+40,64x64+0+0", "--depth", "16", "--seed", "31"},
     40,
     {1, 40}},
    // Sprites twice their size, as on a screen scaled to 200 %: from the option over the desktop,
    // and from the file over black with fading.
    {"scale-2-desktop-32",
     "[HOPFALL2]\r\nCHRNUM=30\r\nFDONUM=2\r\n",
     {"--size", "256x192", "--depth", "32", "--seed", "4242", "--scale", "2"},
     40,
     {20, 40}},
    {"scale-2-black-16-fading",
     "[HOPFALL2]\r\nCHRNUM=30\r\nPTNNUM=2\r\nDIRNUM=1\r\nSINNUM=2\r\nSCALE=2\r\n",
     {"--size", "192x320", "--depth", "16", "--seed", "77"},
     60,
     {30, 60}},
};

void PrintTo(const GoldenCase& c, std::ostream* out) {
  *out << c.name;
}

std::string FrameName(int32_t frame) {
  char name[32];
  std::snprintf(name, sizeof name, "frame%02d.bmp", static_cast<int>(frame));
  return name;
}

class GoldenFrames : public InTempDir, public ::testing::WithParamInterface<GoldenCase> {
 protected:
  std::string KeepFailure(const GoldenCase& c, const std::string& frameName,
                          const std::string& actual, const std::string& expected);
};

// The actual frame and a diff picture for whoever looks into a failure; returns what was kept.
std::string GoldenFrames::KeepFailure(const GoldenCase& c, const std::string& frameName,
                                      const std::string& actual, const std::string& expected) {
  const std::string folder = std::string(HOPFALL_GOLDEN_FAILURES) + "/" + c.name;
  const std::string command = "mkdir -p '" + folder + "'";
  if (std::system(command.c_str()) != 0) return "(could not keep the actual frame)";
  const std::string actualName = folder + "/" + frameName;
  WriteFile(actualName, actual);
  RgbPicture a{}, e{};
  std::string error;
  const auto* actualBytes = reinterpret_cast<const uint8_t*>(actual.data());
  const auto* expectedBytes = reinterpret_cast<const uint8_t*>(expected.data());
  if (DecodeBmpPicture(actualBytes, actual.size(), &a, &error) == 0 &&
      DecodeBmpPicture(expectedBytes, expected.size(), &e, &error) == 0 && a.width == e.width &&
      a.height == e.height) {
    std::vector<uint8_t> diff(a.rgb.size());
    for (size_t i = 0; i < diff.size(); i += 3) {
      const bool same =
          a.rgb[i] == e.rgb[i] && a.rgb[i + 1] == e.rgb[i + 1] && a.rgb[i + 2] == e.rgb[i + 2];
      for (int k = 0; k < 3; ++k)
        diff[i + k] = same ? static_cast<uint8_t>(e.rgb[i + k] / 4) : (k == 0 ? 255 : 0);
    }
    const std::string diffName =
        folder + "/" + frameName.substr(0, frameName.size() - 4) + "-diff.png";
    if (WriteRgbPng(diffName.c_str(), diff.data(), a.width, a.height) == 0)
      return actualName + " and " + diffName;
  }
  return actualName;
}

TEST_P(GoldenFrames, RenderMatchesTheCommittedFrames) {
  const GoldenCase& c = GetParam();
  if (c.settings[0] != '\0') WriteFile("Hopfall.ini", c.settings);
  std::vector<std::string> args = c.args;
  for (const char* extra : {"--out", "frame%02d.bmp", "--frames"}) args.push_back(extra);
  args.push_back(std::to_string(c.frames));
  std::vector<const char*> argv;
  for (const std::string& a : args) argv.push_back(a.c_str());
  ASSERT_EQ(RenderCommand(static_cast<int>(argv.size()), argv.data()), 0);

  const bool record =
      std::getenv("HOPFALL_RECORD") != nullptr && std::string(std::getenv("HOPFALL_RECORD")) == "1";
  const std::string goldenFolder = std::string(HOPFALL_SOURCE_DIR) + "/tests/golden/" + c.name;
  for (int32_t frame : c.compared) {
    const std::string name = FrameName(frame);
    const std::string actual = ReadFile(name);
    ASSERT_FALSE(actual.empty()) << name << " was not written";
    if (record) {
      ASSERT_EQ(std::system(("mkdir -p '" + goldenFolder + "'").c_str()), 0);
      WriteFile(goldenFolder + "/" + name, actual);
      continue;
    }
    const std::string expected = ReadFile(goldenFolder + "/" + name);
    if (actual != expected) {
      ADD_FAILURE()
          << c.name << "/" << name << " differs from " << goldenFolder << "/" << name
          << ".\n  Actual frame and diff: " << KeepFailure(c, name, actual, expected)
          << "\n  If the change to the picture is meant, look at them, then accept it with:"
             "\n    HOPFALL_RECORD=1 "
          << HOPFALL_UNIT_TESTS_PATH << " --gtest_filter='Renders/GoldenFrames.*'"
          << "\n  (or `make golden-record`) and commit the new frames.";
    }
  }
  if (record) std::printf("recorded %s\n", goldenFolder.c_str());
}

INSTANTIATE_TEST_SUITE_P(Renders, GoldenFrames, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<GoldenCase>& info) {
                           std::string name = info.param.name;
                           for (char& ch : name)
                             if (ch == '-') ch = '_';
                           return name;
                         });

}  // namespace
