// SPDX-License-Identifier: MIT
// The picture on the headless screen under the saver: read from a BMP or PNG file, or our own
// generated wallpaper; then put on the screen in the display's pixel format.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// 8-bit red, green, blue per pixel, top-down rows of width * 3 bytes.
struct RgbPicture {
  int32_t width;
  int32_t height;
  std::vector<uint8_t> rgb;
};

// Reads a regular file of at most `maxBytes` bytes. 0 when read; -1 with a reason otherwise.
int ReadWholeFile(const std::string& path, size_t maxBytes, std::vector<uint8_t>* bytes,
                  std::string* error);

// Uncompressed Windows bitmaps of 16, 24 or 32 bits per pixel (plain or with bit-field masks),
// bottom-up or top-down. Every size and offset is checked against the bytes given.
int DecodeBmpPicture(const uint8_t* bytes, size_t length, RgbPicture* picture, std::string* error);
// Any PNG libpng reads; transparency is laid on black.
int DecodePngPicture(const uint8_t* bytes, size_t length, RgbPicture* picture, std::string* error);
// A BMP or PNG file, told apart by its first bytes.
int LoadPictureFile(const std::string& path, RgbPicture* picture, std::string* error);

// Our default desktop: a soft gradient sky with a few window-like panels and a taskbar, a pure
// function of the size (integer arithmetic only, so every build draws the same pixels).
void GenerateWallpaper(int32_t width, int32_t height, RgbPicture* picture);

// Writes the picture at 0,0 of a screen of the given size and depth (16 as 5-5-5, 24, 32), keeping
// the high bits of each channel. What the picture does not cover stays as it is (black on a new
// screen); what lies beyond the screen is cropped.
void PutPictureOnScreen(const RgbPicture& picture, uint8_t* screen, int32_t rowStride,
                        int32_t width, int32_t height, int32_t bitsPerPixel);
