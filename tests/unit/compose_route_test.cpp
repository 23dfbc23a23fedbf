// SPDX-License-Identifier: MIT
// Flakes are blended straight onto the work surface. The saver used to make the same bytes by a
// round trip through the scratch cell of the sprite sheet (copy the cell under the flake out,
// blend the flake over it there, copy it back); that route is kept here as the reference, and the
// two are run over the same fields and backgrounds, with cells that reach past the work surface's
// right and bottom edges as a preview nearly as large as the screen puts them.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "animation/flake_model.h"
#include "animation/frame_loop.h"
#include "animation/sprite_sheet.h"
#include "frame_rig.h"
#include "imaging/blend_with_mask.h"
#include "imaging/drawing_surface.h"
#include "settings/saver_settings.h"

namespace {

void ComposeThroughScratchCell(SaverRun* saver, FlakeField* field) {
  DrawingSurface& SpriteSurface = saver->SpriteSurface;
  const DrawingSurface& WorkSurface = saver->WorkSurface;
  for (int32_t i = 0; i < field->flakeCount; ++i) {
    Flake* flake = &field->flakes[i];
    PrepareFlake(field, flake);
    int32_t dx = 0, dy = 0;
    FlakeDrawPosition(field, flake, &dx, &dy);
    PlatformCopyBlock(SpriteSurface.dc, kScratchCellX, kScratchCellY, kCellSize, kCellSize,
                      WorkSurface.dc, dx, dy);
    BlendWithMask(&SpriteSurface, kScratchCellX, kScratchCellY, kCellSize, kCellSize,
                  &SpriteSurface, ColourCellX(flake->kind), ColourCellY(), &SpriteSurface,
                  MaskCellX(flake->kind), MaskCellY(flake->fadeLevel));
    PlatformCopyBlock(WorkSurface.dc, dx, dy, kCellSize, kCellSize, SpriteSurface.dc, kScratchCellX,
                      kScratchCellY);
    AdvanceFade(field, flake, dy);
  }
}

std::vector<uint8_t> WorkBytes(const DrawingSurface& WorkSurface) {
  return std::vector<uint8_t>(WorkSurface.pixels,
                              WorkSurface.pixels + WorkSurface.rowStride * WorkSurface.height);
}

TEST(ComposeRoute, StraightOntoTheWorkSurfaceGivesTheScratchCellsBytes) {
  for (int bits : {16, 24, 32}) {
    // A 322 x 242 screen: the work surface is 386 x 307.
    SoftSaverRun run{};
    run.screenWidth = 322, run.screenHeight = 242, run.bitsPerPixel = bits;
    SaverRun* saver = OpenFrameRig(&run, "hopfall /s");
    ASSERT_NE(saver, nullptr);
    DrawingSurface& WorkSurface = saver->WorkSurface;

    // Full screen, and previews whose field runs past the work surface on the right and below.
    const PlatformRect clients[] = {{0, 0, 322, 242}, {0, 0, 320, 240}, {0, 0, 300, 200}};
    for (int mode = 0; mode < 3; ++mode) {
      saver->saverSettings = SaverSettings{200, 1, 2, 1, 1, mode == 0 ? 0 : 1, kMonitorsPrimary, 0};
      uint32_t seed = 12345u + static_cast<uint32_t>(bits * 10 + mode);
      for (int round = 0; round < 20; ++round) {
        FlakeField field{};
        SetUpFlakeField(*saver, &field, clients[mode]);
        field.flakeCount = 200;
        SeedRandom(&field, seed++);
        // Every kind and fade level, anywhere a flake can be drawn, most of them near the edges.
        for (int32_t i = 0; i < field.flakeCount; ++i) {
          Flake& f = field.flakes[i];
          const bool nearEdge = NextRandom(&field) % 4 != 0;
          f.x = nearEdge ? field.fieldWidth + 32 - NextRandom(&field) % 48
                         : NextRandom(&field) % (field.fieldWidth + 33);
          f.y = nearEdge ? field.fieldHeight + 31 - NextRandom(&field) % 48
                         : NextRandom(&field) % (field.fieldHeight + 32);
          f.kind = static_cast<int16_t>(NextRandom(&field) % kFlakeKinds);
          f.fadeLevel = static_cast<int16_t>(NextRandom(&field) % (kMaxFadeLevel + 1));
          f.swayPhase = 0;
        }
        for (int32_t i = 0; i < WorkSurface.rowStride * WorkSurface.height; ++i)
          WorkSurface.pixels[i] = static_cast<uint8_t>(NextRandom(&field));
        const std::vector<uint8_t> background = WorkBytes(WorkSurface);

        FlakeField reference = field;
        ComposeThroughScratchCell(saver, &reference);
        const std::vector<uint8_t> expected = WorkBytes(WorkSurface);
        std::memcpy(WorkSurface.pixels, background.data(), background.size());
        ComposeFlakes(saver, &field, nullptr);
        ASSERT_EQ(WorkBytes(WorkSurface), expected)
            << bits << " bpp, mode " << mode << ", round " << round;
        ASSERT_EQ(0, std::memcmp(&field, &reference, sizeof field)) << "the model moves alike";
      }
    }
    FinishSoftSaverRun(run);
  }
  SoftResetPlatform();
}

}  // namespace
