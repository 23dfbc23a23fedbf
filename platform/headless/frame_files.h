// SPDX-License-Identifier: MIT
// Writing the presented frames: bitmaps in the display's own pixel format, PNG files, or one
// animated GIF. Every buffer is made once, before the first frame; a frame only fills them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/headless/output_file.h"
#include "platform/headless/render_options.h"

struct GifFileType;

// The writer of one run: what it writes, the frame size and depth, and its buffers.
struct FrameWriter {
  RenderOutputKind kind;
  int32_t width;
  int32_t height;
  int32_t bitsPerPixel;
  std::vector<uint8_t> rgb;  // PNG and GIF: the frame as 8-bit red, green, blue
  // GIF: palette indices of the frame waiting for its delay and of the last frame written (frames
  // after the first carry only what changed), and the colour lookup by 5-5-5 colour.
  GifFileType* gif;
  std::string gifPath;  // as --out names it
  OutputFile gifFile;   // the GIF's temporary file until it is whole
  // Bitmaps and PNGs: the first frame's file, opened with the writer (so that an output the run
  // cannot write, such as a FIFO no one reads, is found before anything is rendered) and held
  // until that frame is written.
  OutputFile firstFile;
  bool firstHeld;
  bool paletteMade;
  std::vector<uint8_t> pending;
  std::vector<uint8_t> written;
  std::vector<uint8_t> lookup;
  int32_t pendingFrame;  // 0 when nothing waits
  uint32_t pendingTime;
  uint32_t lastDelay;
  int failure;  // errno of the last open or write that failed, 0 when none did
  std::string error;
};

// Prepares the writer and opens its first file, `firstPath`: the GIF (beside its name until it is
// whole), or the first frame's bitmap or PNG. 0 when ready, -1 with writer->error and
// writer->failure set (ENXIO: the first file is a FIFO no one reads).
int OpenFrameWriter(FrameWriter* writer, RenderOutputKind kind, const char* firstPath,
                    int32_t width, int32_t height, int32_t bitsPerPixel);
// Writes frame `frame` (1-based) from pixels in the display's format, presented at `timeMs` of
// the virtual clock. `path` names the file for bitmaps and PNGs, each put in place whole. 0 when
// written; -1 with writer->error set ("cannot write 'f004.bmp': No space left on device").
int WriteFrame(FrameWriter* writer, int32_t frame, const char* path, const uint8_t* pixels,
               int32_t rowStride, uint32_t timeMs);
// Closes the writer. With `complete`, writes what still waits (the GIF's last frame) and puts
// the GIF in place; without, or when that fails, the unfinished GIF is removed. 0 when everything
// was written.
int CloseFrameWriter(FrameWriter* writer, bool complete);

// Converts display pixels (16 as 5-5-5, 24, 32) to 8-bit red, green, blue rows.
void PixelsToRgb(const uint8_t* pixels, int32_t rowStride, int32_t width, int32_t height,
                 int32_t bitsPerPixel, uint8_t* rgb);
// A plain 8-bit RGB PNG, put in place whole. 0 when written; -1 with errno set.
int WriteRgbPng(const char* path, const uint8_t* rgb, int32_t width, int32_t height);
// A bottom-up BI_RGB bitmap of display pixels, byte for byte (16 bits as 5-5-5), put in place
// whole. 0 when written; -1 with errno set.
int WriteDisplayBmp(const char* path, const uint8_t* pixels, int32_t rowStride, int32_t width,
                    int32_t height, int32_t bitsPerPixel);
