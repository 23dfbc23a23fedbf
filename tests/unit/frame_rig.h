// SPDX-License-Identifier: MIT
// A saver window on the in-memory display with all a frame needs (the surfaces, the built-in sprite
// sheet, a desktop picture) and no worker, for tests that draw frames themselves.
#pragma once

#include <cstdint>

#include "animation/flake_model.h"
#include "animation/frame_loop.h"
#include "animation/sprite_scale.h"
#include "imaging/drawing_surface.h"
#include "imaging/load_bitmap.h"
#include "platform/headless/soft_saver_run.h"
#include "resources/sprite_sheet_data.h"
#include "shell/saver_lifecycle.h"

// What a host hands creation to put over the settings file: every stored setting of `s`.
inline SettingOverrides OverridesFor(const SaverSettings& s) {
  return SettingOverrides{s.chrNum, s.ptnNum, s.dirNum, s.sinNum, s.fdoNum, s.monNum, s.scale};
}

// `run` names the display (size, depth) and the window (full screen, or a preview's size); the
// command line says which. The screen shows a fixed pattern, which becomes the desktop picture.
// The saver's run when it made its surfaces, else null.
inline SaverRun* OpenFrameRig(SoftSaverRun* run, const char* commandLine) {
  run->commandLine = commandLine;
  run->sprites = nullptr;  // no resource: the saver makes its surfaces and starts no worker
  OpenSoftDisplay(*run);
  int32_t stride = 0;
  uint8_t* screen = SoftScreenPixels(&stride);
  for (int32_t y = 0; y < run->screenHeight; ++y)
    for (int32_t x = 0; x < stride; ++x)
      screen[y * stride + x] = static_cast<uint8_t>(x * 5 ^ y * 3);
  if (StartSoftSaverRun(run) != 1) return nullptr;
  SaverRun* saver = SaverRunOf(run->window);
  if (saver == nullptr || saver->WorkSurface.dc == nullptr) return nullptr;
  uint32_t length = 0;
  const uint8_t* sheet = BuiltInSpriteSheet(&length);
  LoadBitmapToSurface(&saver->SpriteSurface, 0, 0, sheet, length);
  PrepareSpriteCells(saver);
  PlatformCopyDesktopUnderWindow(run->window, saver->ScreenSurface.dc, 0, 0, saver->screenWidth,
                                 saver->screenHeight);
  return saver;
}

// Flakes over the window's client area (put in `client`) from `seed`, spawned, and the frame
// damage started: where a test's own frames begin.
inline void StartFlakes(SaverRun* saver, PlatformWindow window, uint32_t seed, PlatformRect* client,
                        FlakeField* field, FrameDamage* damage) {
  PlatformClientRect(window, client);
  *field = FlakeField{};
  SeedRandom(field, seed);
  SetUpFlakeField(*saver, field, *client);
  SpawnFlakes(field, nullptr, nullptr);
  StartFrameDamage(saver, damage);
}

// The same on every monitor the saver draws: one field each, seeded `seed`, `seed` + 1, ...; how
// many there are.
inline int32_t StartMonitorFlakes(SaverRun* saver, PlatformWindow window, uint32_t seed,
                                  PlatformRect* client, FlakeField* fields, FrameDamage* damages) {
  PlatformClientRect(window, client);
  for (int32_t f = 0; f < kMostMonitors; ++f) {
    fields[f] = FlakeField{};
    SeedRandom(&fields[f], seed + static_cast<uint32_t>(f));
  }
  const int32_t count = SetUpMonitorFields(*saver, fields, *client);
  for (int32_t f = 0; f < count; ++f) {
    SpawnFlakes(&fields[f], nullptr, nullptr);
    StartFrameDamage(saver, &damages[f]);
  }
  return count;
}
