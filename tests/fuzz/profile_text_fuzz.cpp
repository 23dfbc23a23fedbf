// The settings file reader and writer on arbitrary text: no crash, no read outside the text, and
// what is written back reads back as written.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/soft/profile_text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  static const char* const kKeys[] = {"CHRNUM", "PTNNUM", "DIRNUM", "SINNUM", "FDONUM"};
  for (const char* key : kKeys) ProfileTextReadInt(text, "HOPFALL2", key, 100);

  const std::string written = ProfileTextWriteString(text, "HOPFALL2", "CHRNUM", "150");
  if (ProfileTextReadInt(written, "HOPFALL2", "CHRNUM", -1) != 150) std::abort();
  // Writing the same value again changes nothing.
  if (ProfileTextWriteString(written, "HOPFALL2", "CHRNUM", "150") != written) std::abort();
  return 0;
}
