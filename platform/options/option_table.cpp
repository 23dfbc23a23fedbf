// SPDX-License-Identifier: MIT
#include "platform/options/option_table.h"

#include <cstring>

namespace {

// The name with its dashes taken off the way an either-dash table reads it: one dash, and a
// second one when more follows ("--" alone stays an unknown "-").
const char* Undashed(const char* name) {
  // A row name without a dash gives null, and SameName then never matches it in an either-dash
  // table.
  if (name[0] != '-') return nullptr;
  // "-root" and "--root" both become "root".
  return (name[1] == '-' && name[2] != '\0') ? name + 2 : name + 1;
}

// Without eitherDash the written word must equal the row's name, dashes included. With it, both
// sides lose their dashes first, so one row answers to either spelling.
bool SameName(const OptionTable& table, const char* written, size_t length, const char* name) {
  if (table.eitherDash) {
    // The written word is not terminated at `length` (it may go on with "=value").
    if (length == 0 || written[0] != '-') return false;
    // The same rule as Undashed, told by length because the word may run on: in "--size=4x4" the
    // length is 6, two dashes go and "size" is compared.
    const size_t dashes = (length > 2 && written[1] == '-') ? 2 : 1;
    written += dashes, length -= dashes;
    name = Undashed(name);
    if (name == nullptr) return false;
  }
  // Equal lengths are required, so "--out" is not taken for "--output".
  return std::strlen(name) == length && std::strncmp(written, name, length) == 0;
}

// The first matching row wins. The pointer leads into the table itself, which lets ReadOption
// compare rows by address.
const CommandOption* FindRow(const OptionTable& table, const char* written, size_t length) {
  for (size_t i = 0; i < table.count; ++i) {
    if (SameName(table, written, length, table.rows[i].name)) return &table.rows[i];
  }
  return nullptr;
}

std::string Number(int64_t n) {
  return std::to_string(n);
}

// "16|24|32" as "16, 24 or 32".
std::string ChoiceWords(const char* choices) {
  std::string words = choices;
  // The last bar is replaced first, so the loop below finds only those that become commas. A
  // single choice has no bar and stays as it is.
  const size_t last = words.rfind('|');
  if (last != std::string::npos) words.replace(last, 1, " or ");
  for (size_t bar = words.find('|'); bar != std::string::npos; bar = words.find('|'))
    words.replace(bar, 1, ", ");
  return words;
}

// What the option's value must be, in words, for messages.
std::string ValueWords(const CommandOption& row) {
  const std::string range = "from " + Number(row.minimum) + " to " + Number(row.maximum);
  switch (row.kind) {
    case kValueNumber:
      return "a number " + range;
    case kValueHex:
      return "a number " + range + " in decimal or 0x hex";
    case kValueSize:
      return "a size WxH, each side " + range;
    case kValueFile:
      return "a file name";
    case kValueText:
      // For this kind the choices field holds the description itself, not alternatives split by
      // bars.
      return row.choices;
    case kValueChoice:
      return ChoiceWords(row.choices);
    case kValueName:
      return "a name";
    default:
      return "no value";
  }
}

bool StartsWithDigit(const char* text) {
  return text != nullptr && text[0] >= '0' && text[0] <= '9';
}

// Whether the word after an option whose value may be left out is its value.
bool IsOptionalValue(const CommandOption& row, const char* next) {
  // A file name may be any non-empty word without a leading dash; other kinds need a leading
  // digit. A word that fails is left for the next ReadOption call. The file branch reads next
  // directly, so it must not be null.
  return row.kind == kValueFile ? next[0] != '-' && next[0] != '\0' : StartsWithDigit(next);
}

bool InRange(const CommandOption& row, int64_t n) {
  return n >= row.minimum && n <= row.maximum;
}

// Checks the value against the row and reads it into *found; a reason for the refusal otherwise.
bool ReadValue(const OptionTable& table, const CommandOption& row, OptionFound* found,
               std::string* reason) {
  // Cases that break out share the "is not ..." message at the end; a size sets its own reasons
  // because it can fail in several ways.
  const char* value = found->value;
  switch (row.kind) {
    case kValueNumber:
      if (ReadDecimal(value, std::strlen(value), table.maxDigits, &found->number) == 0 &&
          InRange(row, found->number))
        return true;
      break;
    case kValueHex:
      // The row's maximum is the limit here, not the table's digit count, so leading zeros do no
      // harm.
      if (ReadDecimalOrHex(value, row.maximum, &found->number) == 0 && InRange(row, found->number))
        return true;
      break;
    case kValueSize: {
      const size_t widthDigits = std::strspn(value, "0123456789");
      // For "640x480" widthDigits is 3 and this points at "480". When nothing follows the digits
      // it points past the terminator, and the first test below stops before it is read. That test
      // is also needed because strchr would find the terminator in sizeCrosses.
      const char* height = value + widthDigits + 1;
      int64_t w = 0, h = 0;
      if (value[widthDigits] == '\0' ||
          std::strchr(table.sizeCrosses, value[widthDigits]) == nullptr ||
          ReadDecimal(value, widthDigits, table.maxDigits, &w) != 0 ||
          ReadDecimal(height, std::strlen(height), table.maxDigits, &h) != 0) {
        *reason = "is not WIDTHxHEIGHT";
        return false;
      }
      if (!InRange(row, w) || !InRange(row, h)) {
        *reason =
            "needs sides of " + Number(row.minimum) + " to " + Number(row.maximum) + " pixels";
        return false;
      }
      // A maxArea of 0 means no limit. Sides can each be in range and still fail together:
      // 16384x8192 is 134217728 pixels, over a limit of 67108864.
      if (table.maxArea != 0 && w * h > table.maxArea) {
        *reason = "is more than " + Number(table.maxArea) + " pixels";
        return false;
      }
      // The range check has passed, so narrowing keeps the value as long as the row's maximum fits
      // in 32 bits.
      found->width = static_cast<int32_t>(w);
      found->height = static_cast<int32_t>(h);
      return true;
    }
    case kValueChoice: {
      const size_t length = std::strlen(value);
      for (const char* word = row.choices; *word != '\0';) {
        const size_t wordLength = std::strcspn(word, "|");
        // Whole words only: "1" does not match "16". The match is then read as a number, so the
        // choices must be decimal.
        if (wordLength == length && std::strncmp(word, value, length) == 0)
          return ReadDecimal(value, length, table.maxDigits, &found->number) == 0;
        word += wordLength + (word[wordLength] == '|' ? 1 : 0);
      }
      break;
    }
    default:
      // Text, file and name values pass as they stand; ReadOption has already refused empty files
      // and names.
      return true;
  }
  *reason = "is not " + ValueWords(row);
  return false;
}

}  // namespace

// Takes digits only, with no sign or blanks, and leaves *value alone on failure. The digit limit
// is what prevents overflow: any number of up to 18 digits fits in 64 bits. Leading zeros count
// towards it.
int ReadDecimal(const char* text, size_t length, int32_t maxDigits, int64_t* value) {
  if (length == 0 || length > static_cast<size_t>(maxDigits)) return -1;
  int64_t n = 0;
  for (size_t i = 0; i < length; ++i) {
    if (text[i] < '0' || text[i] > '9') return -1;
    n = n * 10 + (text[i] - '0');
  }
  *value = n;
  return 0;
}

// "0x1F" is read as 1, then 1 * 16 + 15 = 31. A bare "0x" is refused because no digit follows, and
// *value is written only on success.
int ReadDecimalOrHex(const char* text, int64_t maximum, int64_t* value) {
  const char* p = text;
  int base = 10;
  if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
    base = 16;
    p += 2;
  }
  if (*p == '\0') return -1;
  int64_t n = 0;
  for (; *p != '\0'; ++p) {
    int digit;
    if (*p >= '0' && *p <= '9') {
      digit = *p - '0';
    } else if (base == 16 && *p >= 'a' && *p <= 'f') {
      digit = *p - 'a' + 10;
    } else if (base == 16 && *p >= 'A' && *p <= 'F') {
      digit = *p - 'A' + 10;
    } else {
      return -1;
    }
    n = n * base + digit;
    if (n > maximum) return -1;  // stops long before the number could overflow
  }
  *value = n;
  return 0;
}

// Makes text fit for a one-line message: readable ASCII and well-formed UTF-8 pass through, the
// rest becomes escapes. The length is explicit, so a zero byte inside shows as \x00 instead of
// ending the text.
std::string EscapedText(const char* text, size_t length) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string shown;
  shown.reserve(length);
  auto escapeByte = [&shown](uint8_t byte) {
    shown += "\\x";
    shown += kHex[byte >> 4];
    shown += kHex[byte & 15];
  };
  const auto* bytes = reinterpret_cast<const uint8_t*>(text);
  for (size_t i = 0; i < length;) {
    const uint8_t c = bytes[i];
    // The backslash is doubled so that a typed "\n" cannot be mistaken for an escaped line break.
    if (c == '\n' || c == '\r' || c == '\t' || c == '\\') {
      shown += '\\';
      shown += c == '\n' ? 'n' : c == '\r' ? 'r' : c == '\t' ? 't' : '\\';
      ++i;
      continue;
    }
    if (c < 0x20 || c == 0x7F) {
      escapeByte(c);
      ++i;
      continue;
    }
    if (c < 0x80) {
      shown += static_cast<char>(c);
      ++i;
      continue;
    }
    // A UTF-8 sequence: its length from the lead byte, and the range its second byte must lie in
    // (no overlong forms, no surrogates, nothing past U+10FFFF).
    size_t size = 0;
    uint8_t low = 0x80, high = 0xBF;
    // Lead bytes outside these three ranges leave size at 0 and are escaped: stray continuation
    // bytes, C0 and C1, and F5 upwards.
    if (c >= 0xC2 && c <= 0xDF) {
      size = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
      size = 3;
      if (c == 0xE0) low = 0xA0;
      if (c == 0xED) high = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      size = 4;
      if (c == 0xF0) low = 0x90;
      if (c == 0xF4) high = 0x8F;
    }
    // The length test comes before the second byte is read, so a sequence cut off at the end is
    // never read past.
    bool valid = size != 0 && i + size <= length && bytes[i + 1] >= low && bytes[i + 1] <= high;
    for (size_t k = 2; valid && k < size; ++k) valid = bytes[i + k] >= 0x80 && bytes[i + k] <= 0xBF;
    if (!valid) {
      // Only the lead byte is escaped and reading resumes right after it, so a broken sequence
      // swallows nothing: C3 41 shows as \xC3A.
      escapeByte(c);
      ++i;
      continue;
    }
    // Readable unless it is a C1 control (U+0080..U+009F) or a line or paragraph separator
    // (U+2028, U+2029): those would break or garble the line as the others do.
    const bool control = (c == 0xC2 && bytes[i + 1] <= 0x9F) ||
                         (c == 0xE2 && bytes[i + 1] == 0x80 && (bytes[i + 2] & 0xFE) == 0xA8);
    for (size_t k = 0; k < size; ++k) {
      if (control) {
        escapeByte(bytes[i + k]);
      } else {
        shown += static_cast<char>(bytes[i + k]);
      }
    }
    i += size;
  }
  return shown;
}

std::string QuotedValue(const char* value) {
  return "'" + EscapedText(value, std::strlen(value)) + "'";
}

std::string QuotedValue(const std::string& value) {
  return "'" + EscapedText(value.data(), value.size()) + "'";
}

// The reason must read on from the value, as in "--depth '7' is not 16, 24 or 32".
std::string RefuseValue(const std::string& name, const char* value, const std::string& reason) {
  return name + " " + QuotedValue(value) + " " + reason;
}

// Looks at every word, even one that would be another option's value, and moves no cursor. Whole
// words are compared, so a help option with "=value" attached does not count.
int AsksForHelp(const OptionTable& table, int count, const char* const* args) {
  for (int i = 0; i < count && args[i] != nullptr; ++i) {
    const CommandOption* row = FindRow(table, args[i], std::strlen(args[i]));
    if (row != nullptr && row->id == table.helpId) return 1;
  }
  return 0;
}

// Reads one option and moves the cursor past it and any separate value. The caller must make sure
// a word is left, and must keep one cursor for the whole command line, since it remembers which
// groups are taken.
int ReadOption(const OptionTable& table, int count, const char* const* args, OptionCursor* cursor,
               OptionFound* found, std::string* error) {
  const char* arg = args[cursor->next++];
  // --name VALUE or --name=VALUE
  const char* equals = std::strchr(arg, '=');
  // Only the first "=" splits, so "--out=a=b" has the value "a=b".
  const size_t nameLength =
      equals != nullptr ? static_cast<size_t>(equals - arg) : std::strlen(arg);
  *found = OptionFound{};
  found->row = FindRow(table, arg, nameLength);
  found->name.assign(arg, nameLength);
  if (found->row == nullptr) {
    *error = "unknown option " + QuotedValue(arg) + " (" + table.unknownHint + ")";
    return -1;
  }
  const CommandOption& row = *found->row;
  const bool isSwitch = row.kind == kValueNone || row.kind == kValueIgnored;
  const char* next = cursor->next < count ? args[cursor->next] : nullptr;
  if (isSwitch) {
    // An ignored option may carry "=value", which is dropped; a plain switch may not.
    if (equals != nullptr && row.kind == kValueNone) {
      *error = found->name + " takes no value, not " + QuotedValue(equals + 1);
      return -1;
    }
  } else if (equals != nullptr) {
    found->value = equals + 1;
  } else if (next != nullptr && (!row.valueOptional || IsOptionalValue(row, next))) {
    // A required value is taken even if it starts with a dash; only an optional one is tested
    // first.
    found->value = next;
    ++cursor->next;
  } else if (!row.valueOptional) {
    *error = found->name + " needs a value (" + ValueWords(row) + ")";
    return -1;
  }
  // Group 0 is free of these checks. Any other number indexes groupTaken and must lie within it.
  // The reference lets the assignment at the end of this block record the row in the cursor.
  if (row.group != 0) {
    const CommandOption*& taken = cursor->groupTaken[row.group];
    if (taken == &row) {
      *error = found->name + " is given twice";
      return -1;
    }
    if (taken != nullptr) {
      std::string names;
      for (size_t i = 0; i < table.count; ++i) {
        if (table.rows[i].group != row.group) continue;
        if (!names.empty()) names += ", ";
        names += table.rows[i].name;
      }
      // Turns "a, b, c" into "a, b and c".
      const size_t lastComma = names.rfind(", ");
      if (lastComma != std::string::npos) names.replace(lastComma, 2, " and ");
      *error = found->name + ": give only one of " + names;
      return -1;
    }
    taken = &row;
  }
  // A switch, or an optional value left out: there is nothing to check.
  if (found->value == nullptr) return 0;
  // Catches "--name=" with nothing after it, which ReadValue would accept.
  if (row.kind == kValueFile && found->value[0] == '\0') {
    *error = found->name + " needs a file name";
    return -1;
  }
  if (row.kind == kValueName && found->value[0] == '\0') {
    *error = found->name + " needs a name";
    return -1;
  }
  std::string reason;
  if (!ReadValue(table, row, found, &reason)) {
    *error = RefuseValue(found->name, found->value, reason);
    return -1;
  }
  return 0;
}

std::string OptionHelpLines(const OptionTable& table) {
  const std::string indent(static_cast<size_t>(table.helpColumn), ' ');
  std::string text;
  for (size_t i = 0; i < table.count; ++i) {
    const CommandOption& row = table.rows[i];
    // Added before the test below, so a row left out of the help can still bring a heading.
    if (row.heading != nullptr) text += row.heading;
    if (row.usageName == nullptr) continue;
    std::string line = "  " + std::string(row.usageName);
    // At least two blanks must separate name and help. With a help column of 24, a line of 22
    // characters stays and one of 23 gets a line to itself.
    if (line.size() + 2 > indent.size()) {
      text += line + "\n";
      line = indent;
    }
    line.resize(indent.size(), ' ');
    for (const char* at = row.help; *at != '\0';) {
      const size_t length = std::strcspn(at, "\n");
      text += line + std::string(at, length) + "\n";
      // Further lines of the same help text start under the first, with no name.
      line = indent;
      at += length + (at[length] == '\n' ? 1 : 0);
    }
  }
  return text;
}
