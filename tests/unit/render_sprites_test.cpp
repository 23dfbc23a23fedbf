// SPDX-License-Identifier: MIT
// `hopfall render --sprites`: a sheet the saver would draw no sprites from is refused before
// rendering, with one line saying why; every sheet it would draw from is taken.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "imaging/drawing_surface.h"
#include "imaging/load_bitmap.h"
#include "imaging/unpack_resource.h"
#include "platform/headless/sprite_sheet_check.h"
#include "resources/sprite_sheet_data.h"
#include "surface_rig.h"
#include "tools/pdpack/pd_encode.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Feeds intact and damaged copies of the built-in sprite sheet both to CheckSpriteSheet and to the
// saver's own unpack-and-load path, and requires the two to agree on each. The helpers derive
// cases from the good sheet by patching a header field, cutting off the end or packing the whole.
// SaverDrawsSheet supplies the reference answer: it loads the same bytes onto a sprite surface and
// looks for anything drawn.
Bytes BuiltInSheet() {
  uint32_t length = 0;
  const uint8_t* bytes = BuiltInSpriteSheet(&length);
  return Bytes(bytes, bytes + length);
}

// Stores the low `size` bytes of `value`, lowest first as bitmap headers hold them: 300 in 4 bytes
// becomes 2C 01 00 00. `b` is a copy, so the caller's sheet stays intact; at + size must lie
// within it.
Bytes With(Bytes b, size_t at, uint32_t value, int size) {
  for (int k = 0; k < size; ++k) b[at + k] = static_cast<uint8_t>(value >> (8 * k));
  return b;
}

Bytes Cut(const Bytes& b, size_t length) {
  return Bytes(b.begin(), b.begin() + static_cast<std::ptrdiff_t>(length));
}

// EXPECT, since ASSERT cannot be used in a function that returns a value.
Bytes Packed(const Bytes& b) {
  Bytes packed;
  EXPECT_EQ(PdEncode(b.data(), static_cast<uint32_t>(b.size()), &packed), 0);
  return packed;
}

// Whether the saver, taking `bytes` as its resource the way it does at start (unpacked when it is
// a container, then loaded), draws anything onto its sprite surface.
bool SaverDrawsSheet(const Bytes& bytes) {
  SurfaceRig rig;
  OpenSurfaceRig(&rig, 32);
  EXPECT_EQ(CreateDrawingSurface(&SpriteSurface, rig.windowDc, kSpriteSurfaceWidth,
                                 kSpriteSurfaceHeight, 32),
            0);
  Bytes decode(kDecodeBufferSize);
  const uint8_t* bitmap = bytes.data();
  uint32_t length = static_cast<uint32_t>(bytes.size());
  const uint32_t unpacked = UnpackResource(decode.data(), bitmap, length, kDecodeBufferSize);
  // Zero means nothing was unpacked and the raw bytes are loaded. Otherwise pointer and length
  // must switch to the decode buffer together.
  if (unpacked != 0) bitmap = decode.data(), length = unpacked;
  LoadBitmapToSurface(&SpriteSurface, 0, 0, bitmap, length);
  bool drawn = false;
  const size_t size = static_cast<size_t>(SpriteSurface.rowStride) * kSpriteSurfaceHeight;
  // One nonzero byte counts as drawn, which relies on the surface starting out all zero.
  for (size_t i = 0; i < size && !drawn; ++i) drawn = SpriteSurface.pixels[i] != 0;
  CloseSurfaceRig(&rig);
  return drawn;
}

TEST(RenderSprites, RefusedExactlyWhenTheSaverWouldDrawNothing) {
  // The built-in sheet (our generator's 144 x 288, 8 bits, 256 colours) and damaged copies of it.
  const Bytes sheet = BuiltInSheet();
  // 54 + 1024 + 41472 = 42550 bytes. The cuts below depend on this layout: 30 falls in the
  // headers, 500 in the colour table (54 to 1077), 20000 in the rows.
  ASSERT_EQ(sheet.size(), 54u + 1024u + 144u * 288u);
  const Bytes deep = With(sheet, 28, 32, 2);
  Bytes text = {'G', 'I', 'F', '8', '9', 'a', 0, 0};
  // Offsets patched in the plain sheet: 14 header size, 18 width, 22 height, 28 bits per pixel, 30
  // compression, 46 colour count. In a packed one, offset 6 holds the unpacked length.
  const struct {
    const char* name;
    Bytes bytes;
    const char* says;  // null: taken
  } cases[] = {
      {"the sheet", sheet, nullptr},
      {"the sheet packed", Packed(sheet), nullptr},
      {"a GIF", text, "neither a bitmap nor a PD container"},
      {"one byte", Bytes{'B'}, "neither a bitmap nor a PD container"},
      {"BMxx", Bytes{'B', 'M', 'x', 'x'}, "a bitmap cut short in its header"},
      {"cut in the information header", Cut(sheet, 30), "a bitmap cut short in its header"},
      {"information header of 13 bytes", With(sheet, 14, 13, 4),
       "an information header of 13 bytes"},
      {"32 bits per pixel", deep, "a bitmap of 32 bits per pixel (the saver loads 8 or 24)"},
      {"RLE8", With(sheet, 30, 1, 4), "a compressed bitmap (RLE8;"},
      {"300 colours", With(sheet, 46, 300, 4), "a bitmap of 300 colours"},
      {"cut in the colour table", Cut(sheet, 500), "a bitmap cut short in its colour table"},
      {"cut in the rows", Cut(sheet, 20000),
       "a bitmap cut short in its rows (144 x 288 pixels claimed)"},
      {"rows top-down", With(sheet, 22, static_cast<uint32_t>(-288), 4),
       "a bitmap stored top-down"},
      {"no width", With(sheet, 18, 0, 4), "a bitmap of 0 x 288 pixels"},
      {"PD header cut", Bytes{'P', 'D', 0, 0, 0}, "a PD container cut short in its header"},
      {"PD of nothing", With(Packed(sheet), 6, 0, 4), "a PD container that unpacks to nothing"},
      {"PD over the decode buffer", With(Packed(sheet), 6, 2u << 20, 4),
       "unpacks to 2097152 bytes, more than the saver's 1048576"},
      {"PD stream cut", Cut(Packed(sheet), 3000),
       "a PD container whose stream ends before its 42550 bytes"},
      {"PD of a 32-bit bitmap", Packed(deep),
       "a PD container holding a bitmap of 32 bits per pixel"},
  };
  for (const auto& c : cases) {
    std::string reason;
    const int result = CheckSpriteSheet(c.bytes.data(), c.bytes.size(), &reason);
    if (c.says == nullptr) {
      EXPECT_EQ(result, 0) << c.name << ": " << reason;
    } else {
      EXPECT_EQ(result, -1) << c.name;
      EXPECT_NE(reason.find(c.says), std::string::npos) << c.name << ": '" << reason << "'";
    }
    // Checked for taken and refused sheets alike, so a check stricter or laxer than the loader
    // fails here.
    EXPECT_EQ(SaverDrawsSheet(c.bytes), c.says == nullptr) << c.name;
  }
}

}  // namespace
