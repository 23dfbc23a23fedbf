// The settings file reader and writer on arbitrary text: no crash, no read outside the text; the
// text read in pieces of any size (as a file arrives, read by read) gives what it gives whole;
// what is written back reads back as written, changes no other key, and is written again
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
  for (const char* key : kKeys) {
    const int32_t whole = ProfileTextReadInt(text, "HOPFALL2", key, 100);
    int32_t value = 0;
    pieces.at = 0;
    if (ProfileReadInt(source, "HOPFALL2", key, 100, &value) != 0 || value != whole) std::abort();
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
  return 0;
}
