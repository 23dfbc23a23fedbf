// SPDX-License-Identifier: MIT
#include "platform/headless/frame_files.h"

#include <fcntl.h>
#include <gif_lib.h>
#include <png.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "imaging/byte_order.h"
#include "imaging/pixel_format.h"
#include "platform/options/option_table.h"

namespace {

constexpr int kTransparent = 255;  // GIF index left for "unchanged since the last frame"
constexpr int kPaletteColours = 255;

int Fail(FrameWriter* writer, const std::string& reason) {
  writer->error = reason;
  return -1;
}

// Why `path` could not be written, errno `cause` saying it: a FIFO's "no such device" is said
// plainly.
std::string Why(const char* path, int cause) {
  struct stat info {};
  if (cause == ENXIO && stat(path, &info) == 0 && S_ISFIFO(info.st_mode))
    return "a FIFO no one reads";
  return std::strerror(cause);
}

// "cannot write 'PATH': WHY", errno saying why.
int FailWriting(FrameWriter* writer, const char* path) {
  const int cause = errno != 0 ? errno : EIO;
  writer->failure = cause;
  return Fail(writer, "cannot write " + QuotedValue(path) + ": " + Why(path, cause));
}

// The ordered-dither offsets: they break the palette's bands into a fine, still pattern (still,
// so unchanged areas stay unchanged from frame to frame and the GIF stays small).
const int8_t kBayer[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};

struct ColourBox {
  int lo[3];
  int hi[3];
  uint64_t count;
};

// Shrinks a box of 5-bit colours to the colours it really holds; false when it holds none.
bool ShrinkBox(const std::vector<uint32_t>& histogram, ColourBox* box) {
  int lo[3] = {31, 31, 31}, hi[3] = {0, 0, 0};
  uint64_t count = 0;
  for (int r = box->lo[0]; r <= box->hi[0]; ++r)
    for (int g = box->lo[1]; g <= box->hi[1]; ++g)
      for (int b = box->lo[2]; b <= box->hi[2]; ++b) {
        const uint32_t n = histogram[Pack555(r, g, b)];
        if (n == 0) continue;
        count += n;
        const int v[3] = {r, g, b};
        for (int c = 0; c < 3; ++c) {
          if (v[c] < lo[c]) lo[c] = v[c];
          if (v[c] > hi[c]) hi[c] = v[c];
        }
      }
  if (count == 0) return false;
  for (int c = 0; c < 3; ++c) box->lo[c] = lo[c], box->hi[c] = hi[c];
  box->count = count;
  return true;
}

// Median cut over the first frame's 5-5-5 colours: the palette of the whole GIF. Integer only,
// so the same frames always give the same file.
int MakePalette(const uint8_t* rgb, int32_t width, int32_t height, GifColorType* palette) {
  std::vector<uint32_t> histogram(32768, 0);
  for (int64_t i = 0; i < int64_t{width} * height; ++i)
    ++histogram[Pack555From8(rgb[i * 3], rgb[i * 3 + 1], rgb[i * 3 + 2])];
  std::vector<ColourBox> boxes;
  ColourBox all{{0, 0, 0}, {31, 31, 31}, 0};
  if (ShrinkBox(histogram, &all)) boxes.push_back(all);
  while (static_cast<int>(boxes.size()) < kPaletteColours) {
    int best = -1;
    uint64_t bestScore = 0;
    for (size_t i = 0; i < boxes.size(); ++i) {
      int range = 0;
      for (int c = 0; c < 3; ++c) range = std::max(range, boxes[i].hi[c] - boxes[i].lo[c]);
      const uint64_t score = boxes[i].count * static_cast<uint64_t>(range);
      if (range > 0 && score > bestScore) best = static_cast<int>(i), bestScore = score;
    }
    if (best < 0) break;
    ColourBox box = boxes[best];
    int axis = 0;
    for (int c = 1; c < 3; ++c)
      if (box.hi[c] - box.lo[c] > box.hi[axis] - box.lo[axis]) axis = c;
    // Split where half of the box's pixels lie below.
    uint64_t below = 0;
    int cut = box.lo[axis];
    for (int v = box.lo[axis]; v < box.hi[axis]; ++v) {
      ColourBox slice = box;
      slice.lo[axis] = slice.hi[axis] = v;
      if (ShrinkBox(histogram, &slice)) below += slice.count;
      cut = v;
      if (below * 2 >= box.count) break;
    }
    ColourBox low = box, high = box;
    low.hi[axis] = cut;
    high.lo[axis] = cut + 1;
    const bool haveLow = ShrinkBox(histogram, &low);
    const bool haveHigh = ShrinkBox(histogram, &high);
    boxes[best] = haveLow ? low : high;
    if (haveLow && haveHigh) boxes.push_back(high);
  }
  int colours = 0;
  for (const ColourBox& box : boxes) {
    uint64_t sum[3] = {0, 0, 0};
    for (int r = box.lo[0]; r <= box.hi[0]; ++r)
      for (int g = box.lo[1]; g <= box.hi[1]; ++g)
        for (int b = box.lo[2]; b <= box.hi[2]; ++b) {
          const uint32_t n = histogram[Pack555(r, g, b)];
          sum[0] += uint64_t{n} * Widen5To8(r), sum[1] += uint64_t{n} * Widen5To8(g);
          sum[2] += uint64_t{n} * Widen5To8(b);
        }
    palette[colours].Red = static_cast<uint8_t>((sum[0] + box.count / 2) / box.count);
    palette[colours].Green = static_cast<uint8_t>((sum[1] + box.count / 2) / box.count);
    palette[colours].Blue = static_cast<uint8_t>((sum[2] + box.count / 2) / box.count);
    ++colours;
  }
  for (int i = colours; i < 256; ++i) palette[i] = GifColorType{0, 0, 0};
  return colours;
}

void MakeLookup(const GifColorType* palette, int colours, uint8_t* lookup) {
  for (int c = 0; c < 32768; ++c) {
    const int r = Widen5To8(Red555(c)), g = Widen5To8(Green555(c)), b = Widen5To8(Blue555(c));
    int best = 0, bestDistance = 1 << 30;
    for (int i = 0; i < colours; ++i) {
      const int dr = r - palette[i].Red, dg = g - palette[i].Green, db = b - palette[i].Blue;
      const int d = dr * dr * 3 + dg * dg * 4 + db * db * 2;
      if (d < bestDistance) best = i, bestDistance = d;
    }
    lookup[c] = static_cast<uint8_t>(best);
  }
}

void ToIndices(const FrameWriter* writer, uint8_t* indices) {
  const uint8_t* rgb = writer->rgb.data();
  for (int32_t y = 0; y < writer->height; ++y) {
    for (int32_t x = 0; x < writer->width; ++x, rgb += 3) {
      const int d = kBayer[y & 3][x & 3] - 8;
      int v[3];
      for (int c = 0; c < 3; ++c) {
        v[c] = rgb[c] + d;
        v[c] = v[c] < 0 ? 0 : (v[c] > 255 ? 255 : v[c]);
      }
      *indices++ = writer->lookup[Pack555From8(v[0], v[1], v[2])];
    }
  }
}

int PutGifLoop(GifFileType* gif) {
  static const GifByteType kApplication[] = {'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0'};
  static const GifByteType kLoopForever[] = {1, 0, 0};
  if (EGifPutExtensionLeader(gif, APPLICATION_EXT_FUNC_CODE) == GIF_ERROR) return -1;
  if (EGifPutExtensionBlock(gif, sizeof kApplication, kApplication) == GIF_ERROR) return -1;
  if (EGifPutExtensionBlock(gif, sizeof kLoopForever, kLoopForever) == GIF_ERROR) return -1;
  if (EGifPutExtensionTrailer(gif) == GIF_ERROR) return -1;
  return 0;
}

// Writes the pending frame with its delay: whole for the first, else only the rectangle that
// changed, with unchanged pixels transparent over the frame before.
int EmitPending(FrameWriter* writer, uint32_t delay) {
  GifFileType* gif = writer->gif;
  const int32_t w = writer->width, h = writer->height;
  const bool first = writer->pendingFrame == 1;
  int32_t left = 0, top = 0, right = w - 1, bottom = h - 1;
  if (!first) {
    left = w, top = h, right = -1, bottom = -1;
    for (int32_t y = 0; y < h; ++y) {
      const uint8_t* a = &writer->pending[static_cast<size_t>(y) * w];
      const uint8_t* b = &writer->written[static_cast<size_t>(y) * w];
      if (std::memcmp(a, b, static_cast<size_t>(w)) == 0) continue;
      if (top > y) top = y;
      bottom = y;
      for (int32_t x = 0; x < w; ++x) {
        if (a[x] == b[x]) continue;
        if (left > x) left = x;
        if (right < x) right = x;
      }
    }
    if (right < 0) left = top = right = bottom = 0;  // nothing moved: one transparent pixel
  }
  GraphicsControlBlock control{};
  control.DisposalMode = DISPOSE_DO_NOT;
  control.UserInputFlag = false;
  control.DelayTime = static_cast<int>(delay);
  control.TransparentColor = first ? NO_TRANSPARENT_COLOR : kTransparent;
  GifByteType extension[4];
  EGifGCBToExtension(&control, extension);
  if (EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, extension) == GIF_ERROR) return -1;
  const int32_t boxWidth = right - left + 1;
  if (EGifPutImageDesc(gif, left, top, boxWidth, bottom - top + 1, false, nullptr) == GIF_ERROR)
    return -1;
  for (int32_t y = top; y <= bottom; ++y) {
    uint8_t* a = &writer->pending[static_cast<size_t>(y) * w + left];
    uint8_t* b = &writer->written[static_cast<size_t>(y) * w + left];
    // The line goes out from `a`, so the transparent marks are made there, after `b` is updated.
    for (int32_t x = 0; x < boxWidth; ++x) {
      if (first || a[x] != b[x]) {
        b[x] = a[x];
      } else {
        a[x] = kTransparent;
      }
    }
    if (EGifPutLine(gif, a, boxWidth) == GIF_ERROR) return -1;
  }
  writer->pendingFrame = 0;
  return 0;
}

// The output for `path` as a stream, `held` when it was opened before (the first frame's, opened
// with the writer); null with errno set when it cannot be begun.
FILE* OpenOutputStream(const char* path, OutputFile* held, OutputFile* out) {
  if (held != nullptr) {
    *out = *held;
  } else if (OpenOutputFile(path, out) != 0) {
    return nullptr;
  }
  FILE* file = fdopen(out->fd, "wb");
  if (file == nullptr) {
    const int cause = errno;
    close(out->fd);
    DiscardOutputFile(out);
    errno = cause;
  }
  return file;
}

// Closes the stream and puts the file in place when everything was written (`written`), else
// removes it. 0 when in place; -1 with errno set to what went wrong first (`cause` for a write).
int FinishOutputStream(FILE* file, OutputFile* out, bool written, int cause) {
  // A full disk may show only now, when the last buffered bytes go out.
  if (std::fclose(file) != 0 && written) {
    written = false;
    cause = errno;
  }
  if (!written) {
    errno = cause != 0 ? cause : EIO;
    DiscardOutputFile(out);
    return -1;
  }
  return CommitOutputFile(out);
}

uint32_t DelayCentiseconds(uint32_t milliseconds) {
  const uint32_t delay = (milliseconds + 5) / 10;
  return delay < 2 ? 2 : delay;  // browsers slow down anything faster than 2/100 s
}

// The PNG into `held` when given, else a file of its own.
int PutRgbPng(const char* path, OutputFile* held, const uint8_t* rgb, int32_t width,
              int32_t height) {
  OutputFile out;
  FILE* file = OpenOutputStream(path, held, &out);
  if (file == nullptr) return -1;
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(width);
  image.height = static_cast<png_uint_32>(height);
  image.format = PNG_FORMAT_RGB;
  errno = 0;
  const bool ok = png_image_write_to_stdio(&image, file, 0, rgb, 0, nullptr) != 0;
  const int cause = errno;
  png_image_free(&image);
  return FinishOutputStream(file, &out, ok, cause);
}

// The bitmap into `held` when given, else a file of its own.
int PutDisplayBmp(const char* path, OutputFile* held, const uint8_t* pixels, int32_t rowStride,
                  int32_t width, int32_t height, int32_t bitsPerPixel) {
  const uint32_t fileStride =
      static_cast<uint32_t>(((int64_t{width} * bitsPerPixel + 31) / 32) * 4);
  const uint32_t imageSize = fileStride * static_cast<uint32_t>(height);
  uint8_t header[54] = {'B', 'M'};
  PutLe32(header + 2, 54 + imageSize);
  PutLe32(header + 10, 54);
  PutLe32(header + 14, 40);
  PutLe32(header + 18, static_cast<uint32_t>(width));
  PutLe32(header + 22, static_cast<uint32_t>(height));  // positive: rows bottom-up
  PutLe16(header + 26, 1);
  PutLe16(header + 28, static_cast<uint32_t>(bitsPerPixel));
  PutLe32(header + 34, imageSize);  // compression 0 (BI_RGB): 16 bits are 5-5-5
  OutputFile out;
  FILE* file = OpenOutputStream(path, held, &out);
  if (file == nullptr) return -1;
  bool ok = std::fwrite(header, 1, sizeof header, file) == sizeof header;
  const uint32_t rowBytes = static_cast<uint32_t>(width * (bitsPerPixel / 8));
  static const uint8_t kPad[4] = {0, 0, 0, 0};
  for (int32_t y = height - 1; y >= 0 && ok; --y) {
    ok = std::fwrite(pixels + static_cast<size_t>(y) * rowStride, 1, rowBytes, file) == rowBytes;
    if (ok && fileStride > rowBytes)
      ok = std::fwrite(kPad, 1, fileStride - rowBytes, file) == fileStride - rowBytes;
  }
  return FinishOutputStream(file, &out, ok, errno);
}

}  // namespace

void PixelsToRgb(const uint8_t* pixels, int32_t rowStride, int32_t width, int32_t height,
                 int32_t bitsPerPixel, uint8_t* rgb) {
  const int32_t bytesPerPixel = bitsPerPixel / 8;
  for (int32_t y = 0; y < height; ++y) {
    const uint8_t* p = pixels + static_cast<size_t>(y) * rowStride;
    for (int32_t x = 0; x < width; ++x, p += bytesPerPixel, rgb += 3) {
      if (bitsPerPixel == 16) {
        const uint32_t v = Le16(p);
        rgb[0] = Widen5To8(Red555(v));
        rgb[1] = Widen5To8(Green555(v));
        rgb[2] = Widen5To8(Blue555(v));
      } else {
        rgb[0] = p[2];
        rgb[1] = p[1];
        rgb[2] = p[0];
      }
    }
  }
}

int WriteRgbPng(const char* path, const uint8_t* rgb, int32_t width, int32_t height) {
  return PutRgbPng(path, nullptr, rgb, width, height);
}

int WriteDisplayBmp(const char* path, const uint8_t* pixels, int32_t rowStride, int32_t width,
                    int32_t height, int32_t bitsPerPixel) {
  return PutDisplayBmp(path, nullptr, pixels, rowStride, width, height, bitsPerPixel);
}

int OpenFrameWriter(FrameWriter* writer, RenderOutputKind kind, const char* firstPath,
                    int32_t width, int32_t height, int32_t bitsPerPixel) {
  writer->kind = kind;
  writer->width = width;
  writer->height = height;
  writer->bitsPerPixel = bitsPerPixel;
  writer->gif = nullptr;
  writer->firstHeld = false;
  writer->paletteMade = false;
  writer->pendingFrame = 0;
  writer->pendingTime = 0;
  writer->lastDelay = 2;
  writer->failure = 0;
  writer->error.clear();
  const size_t pixels = static_cast<size_t>(width) * static_cast<size_t>(height);
  if (kind == kOutputNone) return 0;
  if (kind != kOutputBmp) writer->rgb.assign(pixels * 3, 0);
  OutputFile* first = kind == kOutputGif ? &writer->gifFile : &writer->firstFile;
  if (OpenOutputFile(firstPath, first) != 0) {
    writer->failure = errno;
    return Fail(writer,
                "cannot write " + QuotedValue(firstPath) + ": " + Why(firstPath, writer->failure));
  }
  if (kind != kOutputGif) {
    writer->firstHeld = true;
    return 0;
  }
  writer->pending.assign(pixels, 0);
  writer->written.assign(pixels, 0);
  writer->lookup.assign(32768, 0);
  writer->gifPath = firstPath;
  int status = 0;
  writer->gif = EGifOpenFileHandle(writer->gifFile.fd, &status);
  if (writer->gif == nullptr) {
    close(writer->gifFile.fd);
    DiscardOutputFile(&writer->gifFile);
    return Fail(writer, "cannot create " + QuotedValue(firstPath));
  }
  EGifSetGifVersion(writer->gif, true);
  return 0;
}

int WriteFrame(FrameWriter* writer, int32_t frame, const char* path, const uint8_t* pixels,
               int32_t rowStride, uint32_t timeMs) {
  const int32_t w = writer->width, h = writer->height;
  if (writer->kind == kOutputNone) return 0;
  // The first frame goes into the file opened with the writer.
  OutputFile* held = writer->firstHeld ? &writer->firstFile : nullptr;
  writer->firstHeld = false;
  if (writer->kind == kOutputBmp) {
    if (PutDisplayBmp(path, held, pixels, rowStride, w, h, writer->bitsPerPixel) != 0)
      return FailWriting(writer, path);
    return 0;
  }
  PixelsToRgb(pixels, rowStride, w, h, writer->bitsPerPixel, writer->rgb.data());
  if (writer->kind == kOutputPng) {
    if (PutRgbPng(path, held, writer->rgb.data(), w, h) != 0) return FailWriting(writer, path);
    return 0;
  }
  const char* gifPath = writer->gifPath.c_str();
  if (writer->gif == nullptr) return -1;
  if (!writer->paletteMade) {
    GifColorType palette[256];
    const int colours = MakePalette(writer->rgb.data(), w, h, palette);
    MakeLookup(palette, colours, writer->lookup.data());
    ColorMapObject* map = GifMakeMapObject(256, palette);
    const bool ok = map != nullptr &&
                    EGifPutScreenDesc(writer->gif, w, h, 8, 0, map) != GIF_ERROR &&
                    PutGifLoop(writer->gif) == 0;
    GifFreeMapObject(map);
    if (!ok) return FailWriting(writer, gifPath);
    writer->paletteMade = true;
  }
  // A frame's delay is the time until the next present, so each frame waits for the next.
  if (writer->pendingFrame != 0) {
    writer->lastDelay = DelayCentiseconds(timeMs - writer->pendingTime);
    if (EmitPending(writer, writer->lastDelay) != 0) return FailWriting(writer, gifPath);
  }
  ToIndices(writer, writer->pending.data());
  writer->pendingFrame = frame;
  writer->pendingTime = timeMs;
  return 0;
}

int CloseFrameWriter(FrameWriter* writer, bool complete) {
  if (writer->firstHeld) {  // no frame came
    close(writer->firstFile.fd);
    DiscardOutputFile(&writer->firstFile);
    writer->firstHeld = false;
  }
  if (writer->gif == nullptr) return writer->error.empty() ? 0 : -1;
  const std::string& path = writer->gifPath;
  bool ok = complete && writer->error.empty();
  if (ok && writer->pendingFrame != 0 && EmitPending(writer, writer->lastDelay) != 0) {
    FailWriting(writer, path.c_str());
    ok = false;
  }
  // Closing writes the trailer and the last buffered bytes: a full disk may show only here.
  int status = 0;
  errno = 0;
  if (EGifCloseFile(writer->gif, &status) == GIF_ERROR && ok) {
    FailWriting(writer, path.c_str());
    ok = false;
  }
  writer->gif = nullptr;
  if (!ok) {
    DiscardOutputFile(&writer->gifFile);
    return -1;
  }
  if (CommitOutputFile(&writer->gifFile) != 0) {
    return Fail(writer, "cannot put the GIF in place as " + QuotedValue(path) + ": " +
                            std::strerror(errno));
  }
  return 0;
}
