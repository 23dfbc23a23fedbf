// SPDX-License-Identifier: MIT
// The settings file reader and writer on arbitrary text (UTF-16 too, after its byte order mark):
// no crash, no read outside the text; the text read in pieces of any size (as a file arrives, read
// by read) gives what it gives whole; several keys read or written at once give what each in turn
// gives; what is written back reads back as written, changes no other key, and is written again
// unchanged.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/soft/profile_text.h"

namespace {

// The text in pieces of 1 to 13 bytes, their sizes taken from the text itself.
struct Pieces {
  const std::string* text;
  size_t at;
  size_t next;
};

int64_t ReadPieces(void* context, char* buffer, size_t capacity) {
  Pieces* pieces = static_cast<Pieces*>(context);
  const std::string& text = *pieces->text;
  size_t n = text.size() - pieces->at;
  if (n == 0) return 0;
  const size_t size = 1 + static_cast<uint8_t>(text[pieces->next++ % text.size()]) % 13;
  if (n > size) n = size;
  if (n > capacity) n = capacity;
  text.copy(buffer, n, pieces->at);
  pieces->at += n;
  return static_cast<int64_t>(n);
}

bool RewindPieces(void* context) {
  static_cast<Pieces*>(context)->at = 0;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  Pieces pieces = {&text, 0, 0};
  const ProfileSource source = {ReadPieces, RewindPieces, &pieces};

  static const char* const kKeys[] = {"CHRNUM", "PTNNUM", "DIRNUM", "SINNUM", "FDONUM"};
  static const int32_t kDefaults[] = {100, 1, 2, 1, 1};
  int32_t together[5];
  if (ProfileReadInts(source, "HOPFALL2", kKeys, kDefaults, together, 5) != 0) std::abort();
  for (size_t k = 0; k < 5; ++k) {
    const int32_t whole = ProfileTextReadInt(text, "HOPFALL2", kKeys[k], kDefaults[k]);
    int32_t value = 0;
    pieces.at = 0;
    if (ProfileReadInt(source, "HOPFALL2", kKeys[k], kDefaults[k], &value) != 0 || value != whole ||
        together[k] != whole)
      std::abort();
  }

  const std::string written = ProfileTextWriteString(text, "HOPFALL2", "CHRNUM", "150");
  std::string out;
  pieces.at = 0;
  if (ProfileWriteString(source, "HOPFALL2", "CHRNUM", "150", ProfileStringSink(&out)) != 0 ||
      out != written)
    std::abort();
  if (ProfileTextReadInt(written, "HOPFALL2", "CHRNUM", -1) != 150) std::abort();
  // The other keys, of this section and another, read as they did.
  if (ProfileTextReadInt(written, "HOPFALL2", "PTNNUM", -1) !=
          ProfileTextReadInt(text, "HOPFALL2", "PTNNUM", -1) ||
      ProfileTextReadInt(written, "X", "A", -1) != ProfileTextReadInt(text, "X", "A", -1)) {
    std::abort();
  }
  // Writing the same value again changes nothing.
  if (ProfileTextWriteString(written, "HOPFALL2", "CHRNUM", "150") != written) std::abort();
  // Several keys written at once leave what writing each in turn leaves.
  static const char* const kValues[] = {"150", "2", "3", "2", "2"};
  std::string oneByOne = text;
  for (size_t k = 0; k < 5; ++k)
    oneByOne = ProfileTextWriteString(oneByOne, "HOPFALL2", kKeys[k], kValues[k]);
  std::string atOnce;
  pieces.at = 0;
  if (ProfileWriteStrings(source, "HOPFALL2", kKeys, kValues, 5, ProfileStringSink(&atOnce)) != 0 ||
      atOnce != oneByOne)
    std::abort();
  return 0;
}
