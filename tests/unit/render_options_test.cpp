// SPDX-License-Identifier: MIT
// `hopfall render`: the command line read into its record, the refusals that write nothing, and
// the files it writes.
#include "platform/headless/render_options.h"

#include <dirent.h>
#include <gif_lib.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/headless/desktop_picture.h"
#include "platform/headless/frame_files.h"
#include "platform/headless/headless_render.h"
#include "render_child.h"
#include "temp_dir.h"

namespace {

using Args = std::vector<std::string>;

// Lends ParseRenderOptions pointers into `args`, so `args` must outlive the call. The first word
// is an option, with no program name before it. The result is passed on as it is: the tests expect
// 0 for an accepted line and -1, with `error` filled, for a refused one.
int Parse(const Args& args, RenderOptions* options, std::string* error) {
  std::vector<const char*> argv;
  for (const std::string& a : args) argv.push_back(a.c_str());
  return ParseRenderOptions(static_cast<int>(argv.size()), argv.data(), options, error);
}

// A path that does not fit the 64 bytes comes back as "(too long)", which matches none of the
// expected paths, so the failure shows up as a plain mismatch.
std::string PathOf(const RenderOptions& options, int32_t frame) {
  char path[64];
  if (FormatFramePath(options, frame, path, sizeof path) != 0) return "(too long)";
  return path;
}

// What a good command line should give; every field starts at the defaults and each case names
// only what it changes.
struct GoodLine {
  Args args;
  RenderOutputKind kind = kOutputBmp;
  int32_t frames = 1, width = 640, height = 480, depth = 32;
  bool seedGiven = false;
  uint32_t seed = 0;
  int32_t previewWidth = 0;  // 0: not a preview
  int32_t frame = 1;         // the frame whose file name is checked
  const char* path = "";
};

TEST(RenderOptions, GoodCommandLines) {
  // The count must match the indexes filled below. A case left unfilled would have no words at
  // all, and an empty line is refused for its lack of --out.
  std::vector<GoodLine> cases(8);
  cases[0].args = {"--out", "f.bmp"};
  cases[0].path = "f.bmp";

  // The seed is 2^32 - 1, the largest a uint32_t holds; one more is among the refused lines below.
  // Frame 7 through %03d gives 007.
  cases[1].args = {"--out",   "out/frame%03d.png", "--frames", "12",     "--size",
                   "320x200", "--depth",           "16",       "--seed", "4294967295"};
  cases[1].kind = kOutputPng;
  cases[1].frames = 12, cases[1].width = 320, cases[1].height = 200, cases[1].depth = 16;
  cases[1].seedGiven = true, cases[1].seed = 4294967295u;
  cases[1].frame = 7, cases[1].path = "out/frame007.png";

  // The same options in their `--name=value` form. An explicit seed of 0 must still set
  // `seedGiven`, since the value alone cannot be told from the default. A GIF holds all frames in
  // one file, so frame 60 has the plain name.
  cases[2].args = {"--out=a.gif", "--frames=60", "--preview=152x112", "--seed=0"};
  cases[2].kind = kOutputGif;
  cases[2].frames = 60, cases[2].seedGiven = true, cases[2].seed = 0;
  cases[2].previewWidth = 152;
  cases[2].frame = 60, cases[2].path = "a.gif";

  // The ending counts in upper case too, and 100000 is the highest frame count for numbered files:
  // 100001 is refused below.
  cases[3].args = {"--depth", "24", "--out", "F%d.BMP", "--frames", "100000"};
  cases[3].frames = 100000, cases[3].depth = 24;
  cases[3].frame = 100000, cases[3].path = "F100000.BMP";

  // 16384 x 4096 is 67108864 pixels, exactly the most a screen may have, and a preview may be as
  // large as the screen itself. %4d pads with blanks, so frame 3 becomes three blanks and a 3.
  cases[4].args = {"--out", "x%4d.bmp", "--size", "16384x4096", "--preview", "16384x4096"};
  cases[4].width = 16384, cases[4].height = 4096, cases[4].previewWidth = 16384;
  cases[4].frame = 3, cases[4].path = "x   3.bmp";

  // Digits in front of the % belong to the name and are not a field width: "100" followed by frame
  // 5 gives 1005.
  cases[5].args = {"--out", "100%d.bmp"};
  cases[5].frame = 5, cases[5].path = "1005.bmp";

  // With nothing to write, the frame count may go past the 100000 allowed for files, and the frame
  // path is empty.
  cases[6].args = {"--discard", "--frames", "1000000", "--size", "64x48"};
  cases[6].kind = kOutputNone;
  cases[6].frames = 1000000, cases[6].width = 64, cases[6].height = 48;
  cases[6].path = "";

  // Two monitors: the screen is the rectangle around them.
  cases[7].args = {"--out", "m.gif", "--monitors", "640x400+640+200,640x600+0+0"};
  // The first monitor spans 640 to 1280 across and 200 to 600 down, the second 0 to 640 and 0 to
  // 600. The rectangle around both is 1280 x 600, whatever order they are listed in.
  cases[7].kind = kOutputGif;
  cases[7].width = 1280, cases[7].height = 600;
  cases[7].path = "m.gif";

  for (const auto& c : cases) {
    RenderOptions o;
    std::string error;
    // A refused line ends the test here, because the fields compared below would tell nothing
    // about it.
    ASSERT_EQ(Parse(c.args, &o, &error), 0) << c.path << ": " << error;
    EXPECT_EQ(o.outputKind, c.kind) << c.path;
    EXPECT_EQ(o.frames, c.frames) << c.path;
    EXPECT_EQ(o.screenWidth, c.width) << c.path;
    EXPECT_EQ(o.screenHeight, c.height) << c.path;
    EXPECT_EQ(o.depth, c.depth) << c.path;
    EXPECT_EQ(o.seedGiven, c.seedGiven) << c.path;
    EXPECT_EQ(o.seed, c.seed) << c.path;
    EXPECT_EQ(o.preview, c.previewWidth != 0) << c.path;
    EXPECT_EQ(o.previewWidth, c.previewWidth) << c.path;
    EXPECT_EQ(PathOf(o, c.frame), c.path);
    EXPECT_FALSE(o.help);
  }
  RenderOptions o;
  std::string error;
  // Without --help this line would be refused twice over: a side of 0 is out of range and --out is
  // lacking.
  ASSERT_EQ(Parse({"--size", "0x0", "--help"}, &o, &error), 0);
  EXPECT_TRUE(o.help) << "help wins over anything else on the line";
}

// Several numbers are picked to catch wrapping in 32 bits: a width of 4294967297 would become 1
// and a seed of 4294967296 would become 0, both acceptable values. "0x10" as a size is a width of
// 0 and a height of 10, not a hexadecimal number.
TEST(RenderOptions, BadCommandLinesSayWhy) {
  const struct {
    Args args;
    // A part of the message, looked up anywhere in it, so the words around it may change without
    // breaking the case.
    const char* reason;
  } cases[] = {
      {{}, "--out is required"},
      {{"--out"}, "--out needs a value"},
      {{"--out", ""}, "needs a file name"},
      {{"--out", "a.jpg"}, ".bmp, .png or .gif"},
      {{"--out", "a%s.bmp"}, "only %d"},
      {{"--out", "a%n%d.bmp"}, "only %d"},
      {{"--out", "a%%d.bmp"}, "only %d"},
      {{"--out", "a%-3d.bmp"}, "only %d"},
      {{"--out", "a%099d.bmp"}, "only %d"},
      {{"--out", "a%11d.bmp"}, "only %d"},
      {{"--out", "a%0d.bmp"}, "only %d"},
      {{"--out", "a%d%.bmp"}, "only %d"},
      {{"--out", "a%d_%d.bmp", "--frames", "2"}, "more than one %d"},
      {{"--out", "a%d.gif"}, "takes no %d"},
      {{"--out", "a.bmp", "--frames", "2"}, "needs a %d"},
      {{"--out", "a%d.bmp", "--frames", "0"}, "--frames '0'"},
      {{"--out", "a%d.bmp", "--frames", "-1"}, "--frames '-1'"},
      {{"--out", "a%d.bmp", "--frames", "100001"}, "more than 100000"},
      {{"--discard", "--frames", "100000001"}, "--frames '100000001'"},
      {{"--discard", "--out", "a.bmp"}, "takes no --out"},
      {{"--out", "a%d.bmp", "--frames", "1e3"}, "--frames '1e3'"},
      {{"--out", "a.bmp", "--size", "0x10"}, "sides of 1 to 16384"},
      {{"--out", "a.bmp", "--size", "16385x10"}, "sides of 1 to 16384"},
      {{"--out", "a.bmp", "--size", "4294967297x1"}, "sides of 1 to 16384"},
      {{"--out", "a.bmp", "--size", "16384x16384"}, "more than 67108864 pixels"},
      {{"--out", "a.bmp", "--size", "-5x10"}, "is not WIDTHxHEIGHT"},
      {{"--out", "a.bmp", "--size", "640*480"}, "is not WIDTHxHEIGHT"},
      {{"--out", "a.bmp", "--size", "640x"}, "is not WIDTHxHEIGHT"},
      {{"--out", "a.bmp", "--depth", "8"}, "not 16, 24 or 32"},
      {{"--out", "a.bmp", "--depth", "320"}, "not 16, 24 or 32"},
      {{"--out", "a.bmp", "--seed", "-1"}, "--seed '-1'"},
      {{"--out", "a.bmp", "--scale", "5"}, "--scale '5'"},
      {{"--out", "a.bmp", "--scale", "0"}, "--scale '0'"},
      {{"--out", "a.bmp", "--seed", "4294967296"}, "--seed '4294967296'"},
      {{"--out", "a.bmp", "--preview", "641x10"}, "larger than the screen 640x480"},
      {{"--out", "a.bmp", "--size", "100x100", "--preview", "100x101"}, "larger than the screen"},
      {{"--out", "a.bmp", "--preview", "0x10"}, "sides of 1"},
      {{"--out", "a.bmp", "--desktop", ""}, "--desktop needs a file name"},
      {{"--out", "a.bmp", "--monitors", "640x480"}, "--monitors '640x480' is not WxH+X+Y"},
      {{"--out", "a.bmp", "--monitors", ""}, "--monitors '' is not WxH+X+Y"},
      {{"--out", "a.bmp", "--monitors"}, "--monitors needs a value (a list WxH+X+Y,...)"},
      {{"--out", "a.bmp", "--monitors", "64x48+0+0,64x48+10+10"}, "monitors that overlap"},
      {{"--out", "a.bmp", "--monitors", "16384x4096+0+0,1x1+0+4096"}, "the size limits"},
      {{"--out", "a.bmp", "--size", "64x48", "--monitors", "64x48+0+0"}, "only one of --size"},
      {{"--out", "a.bmp", "--monitors", "64x48+0+0", "--preview", "32x24"}, "no --monitors"},
      {{"--out", "a.bmp", "--out", "b.bmp"}, "--out is given twice"},
      {{"--out", "a.bmp", "--fps", "10"}, "unknown option '--fps'"},
      {{"--out", "a.bmp", "extra"}, "unknown option 'extra'"},
  };
  for (const auto& c : cases) {
    // Fresh for each line, so that a message found in `error` comes from this line and not from
    // the one before.
    RenderOptions o;
    std::string error;
    EXPECT_EQ(Parse(c.args, &o, &error), -1) << c.reason;
    EXPECT_NE(error.find(c.reason), std::string::npos) << "'" << error << "' lacks " << c.reason;
    EXPECT_EQ(error.find('\n'), std::string::npos) << "one line: " << error;
  }
}

TEST(RenderOptions, FramePathNeverOverrunsItsBuffer) {
  RenderOptions o;
  std::string error;
  ASSERT_EQ(Parse({"--out", "frame%010d.bmp", "--frames", "2"}, &o, &error), 0);
  // Too short for the 19 characters of the name; the call must report that instead of handing back
  // a name cut short, which would be a different file.
  char small[15];
  EXPECT_EQ(FormatFramePath(o, 2, small, sizeof small), -1);
  // Exactly enough: 5 letters, 10 digits, 4 characters of ending and the closing NUL make 20.
  char fits[20];
  ASSERT_EQ(FormatFramePath(o, 2, fits, sizeof fits), 0);
  EXPECT_STREQ(fits, "frame0000000002.bmp");
}

class RenderRefusal : public InTempDir {
 protected:
  // Sorted because readdir promises no order, and two listings are compared as whole vectors. The
  // entries "." and ".." are in both and do no harm.
  static std::vector<std::string> Listing() {
    std::vector<std::string> names;
    DIR* dir = opendir(".");
    while (dirent* entry = readdir(dir)) names.push_back(entry->d_name);
    closedir(dir);
    std::sort(names.begin(), names.end());
    return names;
  }
  static int Render(const Args& args) { return RenderInProcess(args); }
};

// A picture header that promises more pixels than the file holds.
std::string TruncatedBmp() {
  // The header fields are little-endian and the values are below 256, so setting the low byte is
  // enough. They say 54 bytes before the pixels, a 40-byte info header, 100 x 100 pixels, 1 plane
  // and 24 bits. That calls for 300 x 100 = 30000 bytes of pixels, and 100 follow.
  std::string b(54, '\0');
  b[0] = 'B', b[1] = 'M', b[10] = 54, b[14] = 40, b[18] = 100, b[22] = 100, b[26] = 1, b[28] = 24;
  return b + std::string(100, '\x7f');
}

TEST_F(RenderRefusal, BadInputIsExitTwoAndWritesNothing) {
  WriteFile("notes.txt", "not a picture");
  WriteFile("short.bmp", TruncatedBmp());
  // The signature is a real one, so the refusal has to come from reading what follows it.
  WriteFile("fake.png", std::string("\x89PNG\r\n\x1a\n", 8) + "garbage after the signature");
  WriteFile("empty.bmp", "");
  ASSERT_EQ(mkdir("folder.bmp", 0755), 0);
  ASSERT_EQ(mkdir("run1", 0755), 0);
  // A link that points to itself: following it fails with ELOOP.
  ASSERT_EQ(symlink("loop.bmp", "loop.bmp"), 0);
  // Taken after the setup and shared by all cases, so a file left behind by one case also fails
  // those after it.
  const std::vector<std::string> before = Listing();
  const Args cases[] = {
      {"--out", "f%d.bmp", "--depth", "8"},
      {"--out", "f.gif", "--desktop", "missing.bmp"},
      {"--out", "f.gif", "--desktop", "notes.txt"},
      {"--out", "f.gif", "--desktop", "short.bmp"},
      {"--out", "f.gif", "--desktop", "fake.png"},
      {"--out", "f.gif", "--desktop", "folder.bmp"},
      {"--out", "f.gif", "--desktop", "/dev/zero"},
      {"--out", "f.gif", "--sprites", "missing.bmp"},
      {"--out", "f.gif", "--sprites", "notes.txt"},
      {"--out", "f.gif", "--sprites", "empty.bmp"},
      {"--out", "no/such/folder/f%d.png"},
      {"--out", "folder.bmp"},
      // The folder part is a file; the second frame's folder is missing; a link that loops.
      {"--out", "notes.txt/f%d.png"},
      {"--out", "run%d/f.bmp", "--frames", "2"},
      {"--out", "loop.bmp"},
  };
  for (const Args& args : cases) {
    EXPECT_EQ(Render(args), kRenderBadInput) << args.back();
    EXPECT_EQ(Listing(), before) << args.back();
  }
}

class DisplayBitmap : public InTempDir {};

TEST_F(DisplayBitmap, KeepsTheDisplayBytesAndReadsBackTheirHighBits) {
  RgbPicture picture{3,
                     2,
                     {0xFF, 0x80, 0x07, 0x08, 0x10, 0x18, 0x00, 0x00, 0x00,  //
                      0x12, 0x34, 0x56, 0xFE, 0xFD, 0xFC, 0x87, 0x65, 0x43}};
  for (int bits : {16, 24, 32}) {
    // Rows are rounded up to a multiple of 4 bytes: three pixels take 6 of 8 bytes at 16 bits, 9
    // of 12 at 24 bits and all 12 at 32 bits.
    const int32_t stride = ((3 * bits + 31) / 32) * 4;
    std::vector<uint8_t> screen(static_cast<size_t>(stride) * 2 + 8, 0xAA);
    PutPictureOnScreen(picture, screen.data(), stride, 3, 2, bits);
    if (bits == 16) {
      // Five bits for each colour, red highest, low byte first in memory. The first pixel FF 80 07
      // loses its low three bits and becomes 31, 16, 0.
      EXPECT_EQ(screen[0] | (screen[1] << 8), (31 << 10) | (16 << 5) | 0) << "red, green, blue";
    }
    if (bits == 32) {
      // The buffer began as 0xAA, so a zero here shows that the unused fourth byte of the pixel
      // was written, not skipped.
      EXPECT_EQ(screen[3], 0);
    }
    ASSERT_EQ(WriteDisplayBmp("display.bmp", screen.data(), stride, 3, 2, bits), 0);
    std::vector<uint8_t> file;
    std::string error;
    ASSERT_EQ(ReadWholeFile("display.bmp", 1 << 20, &file, &error), 0);
    // 54 bytes of headers and two full rows with their padding: 70 bytes at 16 bits, 78 at 24 and
    // 32.
    ASSERT_EQ(file.size(), 54u + stride * 2u);
    // Bottom-up rows, each the display's bytes as they were.
    EXPECT_EQ(0, std::memcmp(&file[54], &screen[stride], static_cast<size_t>(3 * bits / 8)));
    RgbPicture back{};
    ASSERT_EQ(DecodeBmpPicture(file.data(), file.size(), &back, &error), 0) << error;
    for (size_t i = 0; i < picture.rgb.size(); ++i) {
      const int v = picture.rgb[i];
      // At 16 bits the top five bits survive and the top three are repeated below them, so that
      // full brightness stays full: 0xFF reads back as 0xFF, 0x87 as 0x80 | 4 = 0x84. The other
      // depths lose nothing.
      const int expected = bits == 16 ? ((v & 0xF8) | (v >> 5)) : v;
      EXPECT_EQ(back.rgb[i], expected) << bits << " bits, byte " << i;
    }
  }
}

// Seven sleeps of 15.625 ms are 109.375 ms, the first multiple to reach 100 ms (six give 93.75),
// and in hundredths of a second that rounds to 11.
TEST_F(RenderRefusal, GifHoldsEveryFrameWithTheDelayBetweenPresents) {
  const struct {
    Args args;
    int delay;  // 1/100 s
  } cases[] = {
      // One Sleep(1) of 15.625 ms per frame: faster than a GIF may go, so the floor of 2.
      {{"--out", "a.gif", "--frames", "4", "--size", "64x48", "--seed", "5"}, 2},
      // The preview waits out 100 ms in 15.625 ms sleeps: 7 of them.
      {{"--out", "a.gif", "--frames", "4", "--size", "64x48", "--seed", "5", "--preview", "32x24"},
       11},
  };
  for (const auto& c : cases) {
    ASSERT_EQ(Render(c.args), 0);
    int status = 0;
    GifFileType* gif = DGifOpenFileName("a.gif", &status);
    ASSERT_NE(gif, nullptr);
    // Reads all images and their extension blocks into memory; the image count and the delays
    // below are taken from there.
    ASSERT_EQ(DGifSlurp(gif), GIF_OK);
    // The case with --preview has ten words and the other eight, so the word count tells them
    // apart; adding options to the first case would upset this. The GIF takes the preview's width,
    // not the screen's.
    EXPECT_EQ(gif->SWidth, c.args.size() > 8 ? 32 : 64);
    ASSERT_EQ(gif->ImageCount, 4);
    for (int i = 0; i < gif->ImageCount; ++i) {
      GraphicsControlBlock control{};
      // Fails for a frame that has no graphics control block, so each frame must carry its own
      // delay.
      ASSERT_EQ(DGifSavedExtensionToGCB(gif, i, &control), GIF_OK);
      EXPECT_EQ(control.DelayTime, c.delay) << "frame " << i + 1;
    }
    DGifCloseFile(gif, &status);
  }
}

}  // namespace
