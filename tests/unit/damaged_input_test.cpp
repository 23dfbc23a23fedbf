// What anyone can hand the saver: a settings file edited by hand or damaged, and a sprite
// resource replaced by something that is not the sheet. The saver must load defaults or what is
// valid, and run, never crash.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "imaging/drawing_surface.h"
#include "platform/soft/soft_platform.h"
#include "settings/saver_settings.h"
#include "shell/animation_control.h"
#include "shell/saver_lifecycle.h"
#include "temp_dir.h"
#include "tools/pdpack/pd_encode.h"

namespace {

using Bytes = std::vector<uint8_t>;

struct SettingsCase {
  const char* name;
  std::string text;
  SaverSettings expected;  // isPreview not compared
};

class DamagedSettings : public InTempDir {};

TEST_F(DamagedSettings, LoadDefaultsOrTheValidValues) {
  const SaverSettings defaults{100, 1, 2, 1, 1, 0};
  std::string big(10 * 1024 * 1024, 'x');
  for (size_t i = 79; i < big.size(); i += 80) big[i] = '\n';
  const std::string binaryBefore("\x00\xff\xfe[HOPFALL2]\x00\nCHRNUM=150\n", 26);
  const std::string binaryInside(
      "[HOPFALL2]\n\x00\xff\nCHRNUM=150\n\x01\x02=\x03\nDIRNUM=\x80\x81\n", 40);
  const SettingsCase cases[] = {
      {"huge numbers", "[HOPFALL2]\nCHRNUM=4294967396\nPTNNUM=99999999999999999999\n", defaults},
      {"huge negative", "[HOPFALL2]\nCHRNUM=-4294967196\n", defaults},
      {"binary bytes hiding the header", binaryBefore, defaults},
      {"binary bytes in the section", binaryInside, {150, 1, 2, 1, 1, 0}},
      {"missing =", "[HOPFALL2]\nCHRNUM 150\nPTNNUM\n=2\n", defaults},
      {"duplicate keys", "[HOPFALL2]\nCHRNUM=30\nCHRNUM=40\n", {30, 1, 2, 1, 1, 0}},
      {"duplicate sections",
       "[HOPFALL2]\nSINNUM=2\n[HOPFALL2]\nSINNUM=1\nFDONUM=2\n",
       {100, 1, 2, 2, 1, 0}},
      {"10 MB before the section", big + "\n[HOPFALL2]\nCHRNUM=42\n", {42, 1, 2, 1, 1, 0}},
      {"CRLF", "[HOPFALL2]\r\nDIRNUM=3\r\nFDONUM=2\r\n", {100, 1, 3, 1, 2, 0}},
      {"LF", "[HOPFALL2]\nDIRNUM=3\nFDONUM=2\n", {100, 1, 3, 1, 2, 0}},
      {"byte order mark", "\xEF\xBB\xBF[HOPFALL2]\nPTNNUM=2\n", {100, 2, 2, 1, 1, 0}},
      {"no line end at all", "[HOPFALL2]", defaults},
      {"only a bracket", "[", defaults},
      {"empty", "", defaults},
  };
  for (const SettingsCase& c : cases) {
    WriteFile("Hopfall.ini", c.text);
    saverSettings = SaverSettings{-1, -1, -1, -1, -1, 0};
    LoadSettings();
    EXPECT_EQ(saverSettings.chrNum, c.expected.chrNum) << c.name;
    EXPECT_EQ(saverSettings.ptnNum, c.expected.ptnNum) << c.name;
    EXPECT_EQ(saverSettings.dirNum, c.expected.dirNum) << c.name;
    EXPECT_EQ(saverSettings.sinNum, c.expected.sinNum) << c.name;
    EXPECT_EQ(saverSettings.fdoNum, c.expected.fdoNum) << c.name;
  }
}

// A small 8-bit bitmap, bottom-up, all pixels of palette entry 1 (white).
Bytes WhiteBitmap(int32_t width, int32_t height) {
  const uint32_t stride = (static_cast<uint32_t>(width) + 3) & ~3u;
  const uint32_t offset = 14 + 40 + 256 * 4;
  Bytes b(offset + stride * static_cast<uint32_t>(height), 0);
  auto put32 = [&b](size_t at, uint32_t v) { std::memcpy(&b[at], &v, 4); };
  b[0] = 'B';
  b[1] = 'M';
  put32(2, static_cast<uint32_t>(b.size()));
  put32(10, offset);
  put32(14, 40);
  put32(18, static_cast<uint32_t>(width));
  put32(22, static_cast<uint32_t>(height));
  b[26] = 1;
  b[28] = 8;
  std::memset(&b[54 + 4], 255, 3);  // entry 1
  for (uint32_t i = offset; i < b.size(); ++i) b[i] = 1;
  return b;
}

std::atomic<int> presents{0};
void CountPresent(PlatformWindow) {
  presents.fetch_add(1);
}

struct ResourceCase {
  const char* name;
  Bytes bytes;
  bool loads;  // the sheet area of the sprite surface holds the picture afterwards
};

class DamagedSprites : public InTempDir {
 protected:
  void SetUp() override {
    InTempDir::SetUp();
    SoftResetPlatform();
    SoftSetPresentHook(CountPresent);
  }
  void TearDown() override {
    SoftResetPlatform();
    InTempDir::TearDown();
  }
};

TEST_F(DamagedSprites, TheSaverRunsWithWhatCouldBeLoaded) {
  const Bytes good = WhiteBitmap(48, 48);
  Bytes packed;
  ASSERT_EQ(PdEncode(good.data(), static_cast<uint32_t>(good.size()), &packed), 0);
  auto with = [](Bytes b, size_t at, uint32_t value) {
    std::memcpy(&b[at], &value, 4);
    return b;
  };
  Bytes truncated(good.begin(), good.begin() + 600);
  Bytes wrongSignature = good;
  wrongSignature[0] = 'M';
  Bytes packedDamaged(packed.begin(), packed.begin() + packed.size() / 2);
  const ResourceCase cases[] = {
      {"plain bitmap", good, true},
      {"packed bitmap", packed, true},
      {"truncated", truncated, false},
      {"wrong signature", wrongSignature, false},
      {"rows claimed beyond the bytes", with(good, 22, 100000), false},
      {"width claimed beyond the bytes", with(good, 18, 0x40000000), false},
      {"colour count claimed beyond the bytes", with(good, 46, 0x7FFFFFFF), false},
      {"header size beyond the bytes", with(good, 14, 0xFFFFFFF0), false},
      {"packed size over the buffer", with(packed, 6, 0xFFFFFFFF), false},
      {"packed stream cut short", packedDamaged, false},
      {"no bytes", Bytes{}, false},
  };
  SoftUseVirtualClock(1000);
  SoftSetDisplay(96, 72, 32);
  SoftSetCommandLine("hopfall /s");
  WriteFile("Hopfall.ini", "[HOPFALL2]\r\nCHRNUM=20\r\n");
  for (const ResourceCase& c : cases) {
    // An empty resource is still a resource that was found.
    static const uint8_t kNothing = 0;
    const uint8_t* bytes = c.bytes.empty() ? &kNothing : c.bytes.data();
    SoftSetResource(kSpriteSheetResource, bytes, static_cast<uint32_t>(c.bytes.size()));
    PlatformWindow window = SoftCreateWindow(0, 0, 96, 72);
    presents = 0;
    ScreenSaverProc(window, kMessageCreate, 0, 0);
    ASSERT_NE(SpriteSurface.pixels, nullptr) << c.name;
    const bool loaded = SpriteSurface.pixels[0] == 255 && SpriteSurface.pixels[1] == 255;
    EXPECT_EQ(loaded, c.loads) << c.name;
    for (int i = 0; i < 20000 && presents.load() < 3; ++i)
      std::this_thread::sleep_for(std::chrono::microseconds(100));
    EXPECT_GE(presents.load(), 3) << c.name << ": the saver runs";
    ScreenSaverProc(window, kMessageDestroy, 0, 0);
    EXPECT_EQ(SoftLiveObjects(), 0) << c.name;
    SoftDestroyWindowRecord(window);
  }
}

}  // namespace
