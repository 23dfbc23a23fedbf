// SPDX-License-Identifier: MIT
// What anyone can hand the saver as its sprite resource: something that is not the sheet. The saver
// must load what is valid and run, never crash. (Damaged settings files: saver_settings_test.cpp.)
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "imaging/drawing_surface.h"
#include "platform/headless/soft_saver_run.h"
#include "platform/soft/soft_platform.h"
#include "shell/saver_lifecycle.h"
#include "temp_dir.h"
#include "tools/pdpack/pd_encode.h"

namespace {

using Bytes = std::vector<uint8_t>;

// A small 8-bit bitmap, bottom-up, all pixels of palette entry 1 (white).
Bytes WhiteBitmap(int32_t width, int32_t height) {
  // Rows are padded to a multiple of four bytes: a width of 48 stays 48, a width of 50 would take
  // 52.
  const uint32_t stride = (static_cast<uint32_t>(width) + 3) & ~3u;
  // File header, info header and a full 256-entry colour table put the first pixel at byte 1078,
  // so a 48 x 48 bitmap is 1078 + 2304 = 3382 bytes.
  const uint32_t offset = 14 + 40 + 256 * 4;
  Bytes b(offset + stride * static_cast<uint32_t>(height), 0);
  // Copied bytewise because header fields such as those at 2 and 10 are not aligned for a 32-bit
  // store.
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

// Atomic because the count grows while the test thread sleeps and polls it.
std::atomic<int> presents{0};
void CountPresent(void*, const SoftPresent&) {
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
    SoftSetPresentHook(CountPresent, nullptr);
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
  // Takes the bytes by value, so each case damages its own copy and the good bitmap stays intact;
  // the four bytes at the offset must lie inside it.
  auto with = [](Bytes b, size_t at, uint32_t value) {
    std::memcpy(&b[at], &value, 4);
    return b;
  };
  // 600 bytes end inside the colour table, which runs from 54 to 1078, so the headers are whole
  // but no pixel is left.
  Bytes truncated(good.begin(), good.begin() + 600);
  Bytes wrongSignature = good;
  wrongSignature[0] = 'M';
  Bytes packedDamaged(packed.begin(), packed.begin() + packed.size() / 2);
  // In the plain bitmap, offset 14 holds the header size, 18 the width, 22 the height and 46 the
  // colour count. 100000 rows of 48 bytes would need 4800000 bytes where 2304 follow the table.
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
  SoftSaverRun run{};
  run.screenWidth = 96, run.screenHeight = 72, run.bitsPerPixel = 32;
  run.commandLine = "hopfall /s";
  run.virtualClock = true, run.clockStart = 1000;
  run.presentHook = CountPresent;
  OpenSoftDisplay(run);
  WriteFile("Hopfall.ini", "[HOPFALL2]\r\nCHRNUM=20\r\n");
  for (const ResourceCase& c : cases) {
    // An empty resource is still a resource that was found.
    static const uint8_t kNothing = 0;
    // An empty vector may return null from data(), so the empty case passes a real address with
    // length 0.
    const uint8_t* bytes = c.bytes.empty() ? &kNothing : c.bytes.data();
    run.sprites = bytes, run.spritesLength = static_cast<uint32_t>(c.bytes.size());
    // Zeroed before the run starts, so that presents from the previous case cannot satisfy the
    // wait below.
    presents = 0;
    StartSoftSaverRun(&run);
    const SaverRun* saver = SaverRunOf(run.window);
    ASSERT_NE(saver, nullptr) << c.name;
    const DrawingSurface& SpriteSurface = saver->SpriteSurface;
    ASSERT_NE(SpriteSurface.pixels, nullptr) << c.name;
    // The picture is white throughout, so its first pixel tells whether it arrived, whichever way
    // up the rows are stored.
    const bool loaded = SpriteSurface.pixels[0] == 255 && SpriteSurface.pixels[1] == 255;
    EXPECT_EQ(loaded, c.loads) << c.name;
    // A run that stops presenting fails the check after 20 seconds instead of hanging the test;
    // the steady clock ignores changes to the system time.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (presents.load() < 3 && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::microseconds(100));
    EXPECT_GE(presents.load(), 3) << c.name << ": the saver runs";
    FinishSoftSaverRun(run);
    // Checked after every case, so anything a rejected resource left behind is reported under that
    // case's name.
    EXPECT_EQ(SoftLiveObjects(), 0) << c.name;
  }
}

}  // namespace
