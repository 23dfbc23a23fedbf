// The private-profile (INI) format on text in memory, with the behaviour of the Windows functions
// that the saver depends on. The file functions of the in-memory platform are built on these.
#pragma once

#include <cstdint>
#include <string>

// GetPrivateProfileIntA on the file's text. Sections and keys are found without regard to case,
// with blanks trimmed; the first section and the first key of a name count; a line starting with
// ';' is a comment. The value is the decimal number its text begins with (blanks, an optional
// sign, digits; surrounding quotes dropped), held at the 32-bit limits where the system's reader
// would wrap; 0 when it begins with no number; `defaultValue` when the file, section, key or value
// text is missing.
int32_t ProfileTextReadInt(const std::string& text, const char* section, const char* key,
                           int32_t defaultValue);

// WritePrivateProfileStringA on the file's text: replaces the key's value where it stands, adds a
// missing key at the end of its section and a missing section at the end of the text. Other
// sections and keys keep their order. Every line is written back ending in CR LF.
std::string ProfileTextWriteString(const std::string& text, const char* section, const char* key,
                                   const char* value);
