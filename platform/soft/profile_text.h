// SPDX-License-Identifier: MIT
// The private-profile (INI) format with the behaviour of the Windows functions that the saver
// depends on, read as a stream: a file of any size and shape is read and rewritten with the same
// fixed amount of memory, buffers of kProfileChunk bytes and a few counters. A line of any length
// is one line, as the system's own reader takes it (it keeps no line limit): its section or key
// name and its value are found however many bytes it holds. The file functions of the in-memory
// platform are built on these.
//
// The text's first bytes tell its encoding, as they tell the system's reader: a UTF-8 byte order
// mark, a UTF-16 one (either byte order), or none (the bytes as they are). UTF-16 text is read as
// the same text in UTF-8 would be, and written back in UTF-16 of its own byte order, its mark
// first; a UTF-8 mark stays too.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// How much of the text is held at a time, reading and writing.
constexpr size_t kProfileChunk = 65536;
// The most keys one read or write takes.
constexpr size_t kProfileTextKeysMost = 8;

// Where the text comes from.
struct ProfileSource {
  // Up to `capacity` bytes into `buffer`: how many, 0 at the end of the text, -1 when reading
  // failed.
  int64_t (*read)(void* context, char* buffer, size_t capacity);
  // Back to the start of the text (the writer reads it twice); false when that failed.
  bool (*rewind)(void* context);
  void* context;
};

// Where rewritten text goes: false when not all of `count` bytes were taken.
struct ProfileSink {
  bool (*write)(void* context, const char* bytes, size_t count);
  void* context;
};

// A sink that appends to `text`.
ProfileSink ProfileStringSink(std::string* text);

// GetPrivateProfileIntA on the text, for `count` keys of one section (at most kProfileTextKeysMost,
// all different) in one pass: values[i] as the system gives keys[i] with defaults[i]. Sections
// and keys are found without regard to case, with blanks trimmed; the first section and the first
// key of a name count; a line starting with ';' is a comment. The value is the decimal number its
// text begins with (blanks, an optional sign, digits; surrounding quotes dropped), held at the
// 32-bit limits where the system's reader would wrap; 0 when it begins with no number; the
// default when the section, key or value text is missing. Reading stops where every answer is
// known. 0 with the values set; -1 when the source failed.
int ProfileReadInts(const ProfileSource& source, const char* section, const char* const* keys,
                    const int32_t* defaults, int32_t* values, size_t count);
// The same for one key.
int ProfileReadInt(const ProfileSource& source, const char* section, const char* key,
                   int32_t defaultValue, int32_t* value);

// WritePrivateProfileStringA from the source's text to the sink, for `count` keys of one section
// (at most kProfileTextKeysMost, all different) at once, as calls for each in turn would leave it:
// replaces a key's value where it stands, adds the missing keys in their order after the last
// line of their section that is not blank, and a missing section at the end. Other sections and
// keys keep their order and text; every line is written back ending in CR LF. Reads the text
// twice (first where things are, then a copy), so nothing of it is held. 0 when written; -1 when
// the source or sink failed.
int ProfileWriteStrings(const ProfileSource& source, const char* section, const char* const* keys,
                        const char* const* values, size_t count, const ProfileSink& sink);
// The same for one key.
int ProfileWriteString(const ProfileSource& source, const char* section, const char* key,
                       const char* value, const ProfileSink& sink);

// The same on text in memory.
int32_t ProfileTextReadInt(const std::string& text, const char* section, const char* key,
                           int32_t defaultValue);
std::string ProfileTextWriteString(const std::string& text, const char* section, const char* key,
                                   const char* value);
