// SPDX-License-Identifier: MIT
#include "platform/soft/profile_text.h"

#include <cstring>

namespace {

// --- The text's encoding: its byte order mark, read and written -------------------------------

enum TextEncoding : uint8_t { kEncodingBytes, kEncodingUtf8, kEncodingUtf16Le, kEncodingUtf16Be };

const char kUtf8Mark[] = "\xEF\xBB\xBF";
const size_t kMarkLength = 3;

// UTF-16 read a little at a time: each code unit becomes at most three bytes of text.
constexpr size_t kUtf16Chunk = 16384;

// The source's text after its byte order mark, UTF-16 given as UTF-8. Each UTF-16 code unit is
// encoded on its own (a surrogate too, in three bytes), so the writer encodes the same units
// back; an odd byte at the end is not a unit and is dropped, as the system's reader drops it.
struct TextInput {
  ProfileSource source;
  TextEncoding encoding;
  bool settled;
  char head[kMarkLength];  // the first bytes, read to tell the encoding
  size_t headHeld;
  size_t headPassed;  // of them, handed on as text or taken as the mark
  int oddByte;        // UTF-16: the first half of a unit, or -1
  uint8_t raw[kUtf16Chunk];
};

void InputStart(TextInput* input, const ProfileSource& source) {
  input->source = source;
  input->encoding = kEncodingBytes;
  input->settled = false;
  input->headHeld = input->headPassed = 0;
  input->oddByte = -1;
}

bool HeadIs(const TextInput& input, const char* mark, size_t length) {
  return input.headHeld >= length && std::memcmp(input.head, mark, length) == 0;
}

// Reads the first bytes (as few as the source gives at a time) and settles the encoding.
bool Settle(TextInput* input) {
  while (input->headHeld < kMarkLength) {
    const int64_t got = input->source.read(input->source.context, input->head + input->headHeld,
                                           kMarkLength - input->headHeld);
    if (got < 0) return false;
    if (got == 0) break;
    input->headHeld += static_cast<size_t>(got);
  }
  input->settled = true;
  if (HeadIs(*input, kUtf8Mark, kMarkLength)) {
    input->encoding = kEncodingUtf8;
    input->headPassed = kMarkLength;
  } else if (HeadIs(*input, "\xFF\xFE", 2) || HeadIs(*input, "\xFE\xFF", 2)) {
    input->encoding = input->head[0] == '\xFF' ? kEncodingUtf16Le : kEncodingUtf16Be;
    // The byte after the mark is the first half of the first unit.
    if (input->headHeld > 2) input->oddByte = static_cast<uint8_t>(input->head[2]);
    input->headPassed = input->headHeld;
  }
  return true;
}

size_t PutUnit(uint32_t unit, char* out) {
  if (unit < 0x80) {
    out[0] = static_cast<char>(unit);
    return 1;
  }
  if (unit < 0x800) {
    out[0] = static_cast<char>(0xC0 | unit >> 6);
    out[1] = static_cast<char>(0x80 | (unit & 0x3F));
    return 2;
  }
  out[0] = static_cast<char>(0xE0 | unit >> 12);
  out[1] = static_cast<char>(0x80 | (unit >> 6 & 0x3F));
  out[2] = static_cast<char>(0x80 | (unit & 0x3F));
  return 3;
}

// UTF-16 units as UTF-8, at least one byte of it unless the text has ended.
int64_t ReadUtf16(TextInput* input, char* out, size_t capacity) {
  const bool little = input->encoding == kEncodingUtf16Le;
  size_t produced = 0;
  while (produced == 0) {
    size_t room = (capacity / 3) * 2;
    if (room > sizeof input->raw) room = sizeof input->raw;
    size_t held = 0;
    if (input->oddByte >= 0) input->raw[held++] = static_cast<uint8_t>(input->oddByte);
    const int64_t got = input->source.read(input->source.context,
                                           reinterpret_cast<char*>(input->raw) + held, room - held);
    if (got < 0) return -1;
    if (got == 0) return 0;  // a half unit left over is dropped
    held += static_cast<size_t>(got);
    size_t at = 0;
    for (; at + 2 <= held; at += 2) {
      const uint32_t unit = little ? (input->raw[at] | input->raw[at + 1] << 8)
                                   : (input->raw[at] << 8 | input->raw[at + 1]);
      produced += PutUnit(unit, out + produced);
    }
    input->oddByte = at < held ? input->raw[at] : -1;
  }
  return static_cast<int64_t>(produced);
}

// Up to `capacity` (at least 3) bytes of text: how many, 0 at its end, -1 when reading failed.
int64_t InputRead(TextInput* input, char* out, size_t capacity) {
  if (!input->settled && !Settle(input)) return -1;
  if (input->encoding == kEncodingUtf16Le || input->encoding == kEncodingUtf16Be)
    return ReadUtf16(input, out, capacity);
  if (input->headPassed < input->headHeld) {
    size_t n = input->headHeld - input->headPassed;
    if (n > capacity) n = capacity;
    std::memcpy(out, input->head + input->headPassed, n);
    input->headPassed += n;
    return static_cast<int64_t>(n);
  }
  return input->source.read(input->source.context, out, capacity);
}

bool InputRewind(TextInput* input) {
  if (!input->source.rewind(input->source.context)) return false;
  InputStart(input, input->source);
  return true;
}

// The writer's text into the sink in the input's encoding, its mark first. UTF-8 sequences a
// write leaves unfinished are finished by the next one.
struct TextOutput {
  ProfileSink sink;
  TextEncoding encoding;
  uint8_t sequence[3];
  size_t sequenceHeld;
  size_t sequenceLength;
  bool failed;
};

bool SinkWrite(TextOutput* output, const char* bytes, size_t count) {
  if (!output->failed && !output->sink.write(output->sink.context, bytes, count))
    output->failed = true;
  return !output->failed;
}

void OutputStart(TextOutput* output, const ProfileSink& sink, TextEncoding encoding) {
  *output = TextOutput{sink, encoding, {0, 0, 0}, 0, 0, false};
  if (encoding == kEncodingUtf8) SinkWrite(output, kUtf8Mark, kMarkLength);
  if (encoding == kEncodingUtf16Le) SinkWrite(output, "\xFF\xFE", 2);
  if (encoding == kEncodingUtf16Be) SinkWrite(output, "\xFE\xFF", 2);
}

struct Units {
  TextOutput* output;
  char bytes[8192];
  size_t used;
};

void PutUnitOut(Units* units, uint32_t unit) {
  if (units->used == sizeof units->bytes) {
    SinkWrite(units->output, units->bytes, units->used);
    units->used = 0;
  }
  const bool little = units->output->encoding == kEncodingUtf16Le;
  units->bytes[units->used++] = static_cast<char>(little ? unit & 0xFF : unit >> 8);
  units->bytes[units->used++] = static_cast<char>(little ? unit >> 8 : unit & 0xFF);
}

// A sequence cut short: each of its bytes a unit of its own, as anything that is no sequence.
void PutHeldBytes(Units* units) {
  TextOutput* output = units->output;
  for (size_t i = 0; i < output->sequenceHeld; ++i) PutUnitOut(units, output->sequence[i]);
  output->sequenceHeld = output->sequenceLength = 0;
}

void PutUtf16(TextOutput* output, const char* text, size_t count) {
  Units units;
  units.output = output;
  units.used = 0;
  for (size_t i = 0; i < count; ++i) {
    const uint8_t c = static_cast<uint8_t>(text[i]);
    if (output->sequenceLength > 0) {
      if ((c & 0xC0) == 0x80) {
        output->sequence[output->sequenceHeld++] = c;
        if (output->sequenceHeld < output->sequenceLength) continue;
        const uint8_t* s = output->sequence;
        PutUnitOut(&units, output->sequenceLength == 2
                               ? static_cast<uint32_t>((s[0] & 0x1F) << 6 | (s[1] & 0x3F))
                               : static_cast<uint32_t>((s[0] & 0x0F) << 12 | (s[1] & 0x3F) << 6 |
                                                       (s[2] & 0x3F)));
        output->sequenceHeld = output->sequenceLength = 0;
        continue;
      }
      PutHeldBytes(&units);
    }
    if (c >= 0xC0 && c <= 0xEF) {
      output->sequence[0] = c;
      output->sequenceHeld = 1;
      output->sequenceLength = c < 0xE0 ? 2 : 3;
    } else {
      PutUnitOut(&units, c);
    }
  }
  if (units.used > 0) SinkWrite(output, units.bytes, units.used);
}

bool OutputWrite(TextOutput* output, const char* text, size_t count) {
  if (output->encoding == kEncodingUtf16Le || output->encoding == kEncodingUtf16Be) {
    PutUtf16(output, text, count);
    return !output->failed;
  }
  return SinkWrite(output, text, count);
}

bool OutputEnd(TextOutput* output) {
  if (output->sequenceHeld > 0) {
    Units units;
    units.output = output;
    units.used = 0;
    PutHeldBytes(&units);
    if (units.used > 0) SinkWrite(output, units.bytes, units.used);
  }
  return !output->failed;
}

// --- Names and values, as the text arrives -----------------------------------------------------

bool IsBlank(char c) {
  return c == ' ' || c == '\t';
}

// Trimmed from the end of a line, a name or a value (so the CR of a CR LF never counts).
bool IsTrailingSpace(char c) {
  return IsBlank(c) || c == '\r';
}

bool IsQuote(char c) {
  return c == '"' || c == '\'';
}

char Upper(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
}

// A section or key name compared with text as it arrives: equal when the text, without its
// leading blanks and its trailing blanks and CRs, is the name regardless of case. A few counters,
// however long the text.
struct NameMatch {
  const char* name;
  uint64_t nameLength;
  uint64_t length;       // characters after the leading blanks
  uint64_t solidLength;  // up to the last one that is no trailing space
  bool started;          // past the leading blanks
  bool same;             // nothing so far rules the name out
};

void NameStart(NameMatch* match, const char* name) {
  *match = NameMatch{name, std::strlen(name), 0, 0, false, true};
}

void NameFeed(NameMatch* match, char c) {
  if (!match->started) {
    if (IsBlank(c)) return;
    match->started = true;
  }
  const uint64_t at = match->length++;
  const bool trailing = IsTrailingSpace(c);
  if (!trailing) match->solidLength = match->length;
  // Before the name's end every character must be the name's; past it only what trimming drops.
  if (at < match->nameLength) {
    if (Upper(c) != Upper(match->name[at])) match->same = false;
  } else if (!trailing) {
    match->same = false;
  }
}

bool NameMatched(const NameMatch& match) {
  return match.same && match.solidLength == match.nameLength;
}

enum NumberStage : uint8_t { kNumberLead, kNumberDigits, kNumberDone };

// A value's leading decimal number, taken as the value arrives. Whether surrounding quotes are
// dropped is known only at the line's end, so the number is read from behind an opening quote
// at once; without the closing one the value begins with a quote and so with no number.
struct ValueNumber {
  bool started;  // past the leading blanks
  char first;
  uint64_t length;
  uint64_t solidLength;
  char lastSolid;
  NumberStage stage;
  bool negative;
  int64_t magnitude;  // stops growing past 32 bits: the result is held at the limits
};

void ValueStart(ValueNumber* number) {
  *number = ValueNumber{false, 0, 0, 0, 0, kNumberLead, false, 0};
}

void ValueFeed(ValueNumber* number, char c) {
  if (!number->started) {
    if (IsBlank(c)) return;
    number->started = true;
    number->first = c;
  }
  const uint64_t at = number->length++;
  if (!IsTrailingSpace(c)) {
    number->solidLength = number->length;
    number->lastSolid = c;
  }
  if (at == 0 && IsQuote(c)) return;
  if (number->stage == kNumberLead) {
    if (IsBlank(c)) return;
    number->stage = kNumberDigits;
    if (c == '+' || c == '-') {
      number->negative = c == '-';
      return;
    }
  }
  if (number->stage == kNumberDigits) {
    if (c >= '0' && c <= '9') {
      if (number->magnitude <= INT32_MAX) number->magnitude = number->magnitude * 10 + (c - '0');
    } else {
      number->stage = kNumberDone;
    }
  }
}

int32_t ValueResult(const ValueNumber& number, int32_t defaultValue) {
  if (number.solidLength == 0) return defaultValue;
  if (IsQuote(number.first)) {
    if (number.solidLength < 2 || number.lastSolid != number.first) return 0;
    if (number.solidLength == 2) return defaultValue;  // nothing between the quotes
  }
  const int64_t result = number.negative ? -number.magnitude : number.magnitude;
  if (result > INT32_MAX) return INT32_MAX;
  if (result < INT32_MIN) return INT32_MIN;
  return static_cast<int32_t>(result);
}

// --- Where things are: one pass over the lines ------------------------------------------------
// Places in the text are byte offsets after the byte order mark: the copy finds them again by
// counting bytes, with no line numbers kept.

enum ScanPhase : uint8_t { kSeekingSection, kInSection, kScanFinished };

// What is left to look at on the current line.
enum LinePart : uint8_t {
  kLineLead,    // blanks before the first character
  kLineKey,     // a key's name, up to '='
  kLineHeader,  // a section's name, up to ']'
  kLineValue,   // a looked-for key's value, to the line's end
  kLineIgnored  // nothing on the rest of the line can matter
};

struct Scan {
  const char* section;
  const char* const* keys;
  size_t keyCount;
  bool readValues;

  ScanPhase phase;
  uint64_t offset;  // of the next byte
  bool lineOpen;
  uint64_t lineStart;
  LinePart part;
  bool lineSolid;   // holds a character that is no blank or CR: not a blank line
  bool lineHeader;  // its first character is '['
  int lineKey;      // the looked-for key not found before that this line holds, or -1
  NameMatch name;   // the section's name on a header line
  NameMatch keyNames[kProfileTextKeysMost];  // each key's name on a line of the section
  ValueNumber number;

  bool sectionFound;
  uint64_t filledEnd;    // the end of the section's header or of its last line that is not blank
  uint64_t insertStart;  // where missing keys go: the line starting there, or the text's end
  size_t keysFound;
  bool keyFound[kProfileTextKeysMost];
  uint64_t keyStart[kProfileTextKeysMost];  // where each key's line starts
  ValueNumber keyValue[kProfileTextKeysMost];
};

void ScanStart(Scan* scan, const char* section, const char* const* keys, size_t keyCount,
               bool readValues) {
  *scan = Scan{};
  scan->section = section;
  scan->keys = keys;
  scan->keyCount = keyCount;
  scan->readValues = readValues;
  scan->phase = kSeekingSection;
}

void ScanLineStart(Scan* scan) {
  scan->lineOpen = true;
  scan->lineStart = scan->offset;
  scan->part = kLineLead;
  scan->lineSolid = false;
  scan->lineHeader = false;
  scan->lineKey = -1;
}

void ScanSectionEnd(Scan* scan) {
  scan->insertStart = scan->filledEnd;
  scan->phase = kScanFinished;
}

// The line ended; scan->offset is past its '\n' (or at the text's end).
void ScanLineEnd(Scan* scan) {
  scan->lineOpen = false;
  if (scan->lineHeader) {
    // The first section of the name counts: the next header ends it.
    if (scan->phase == kInSection) {
      ScanSectionEnd(scan);
    } else if (NameMatched(scan->name)) {
      scan->sectionFound = true;
      scan->filledEnd = scan->offset;
      scan->phase = kInSection;
    }
    return;
  }
  if (scan->phase != kInSection) return;
  if (scan->lineKey >= 0) {
    const size_t k = static_cast<size_t>(scan->lineKey);
    scan->keyFound[k] = true;
    scan->keyStart[k] = scan->lineStart;
    scan->keyValue[k] = scan->number;
    // Once every key is found nothing further can change the answers or the copy.
    if (++scan->keysFound == scan->keyCount) {
      scan->phase = kScanFinished;
      return;
    }
  }
  if (scan->lineSolid) scan->filledEnd = scan->offset;
}

// A key's line: each character of the name goes to the matches of the keys not found yet.
void ScanKeyName(Scan* scan, char c) {
  if (c == '=') {
    for (size_t k = 0; k < scan->keyCount; ++k) {
      if (!scan->keyFound[k] && NameMatched(scan->keyNames[k])) scan->lineKey = static_cast<int>(k);
    }
    if (scan->lineKey >= 0 && scan->readValues) {
      ValueStart(&scan->number);
      scan->part = kLineValue;
    } else {
      scan->part = kLineIgnored;
    }
    return;
  }
  bool anySame = false;
  for (size_t k = 0; k < scan->keyCount; ++k) {
    if (scan->keyFound[k]) continue;
    NameFeed(&scan->keyNames[k], c);
    anySame = anySame || scan->keyNames[k].same;
  }
  if (!anySame && scan->lineSolid) scan->part = kLineIgnored;
}

// One character of a line other than its '\n'. The line is left for kLineIgnored only once what
// it is has been settled: inside the section that includes whether it is blank.
void ScanCharacter(Scan* scan, char c) {
  if (!IsTrailingSpace(c)) scan->lineSolid = true;
  switch (scan->part) {
    case kLineLead:
      if (IsBlank(c)) return;
      if (c == '[') {
        scan->lineHeader = true;
        if (scan->phase != kSeekingSection) {
          scan->part = kLineIgnored;  // any header ends the section
          return;
        }
        NameStart(&scan->name, scan->section);
        scan->part = kLineHeader;
        return;
      }
      if (scan->phase != kInSection || c == ';') {
        scan->part = kLineIgnored;
        return;
      }
      for (size_t k = 0; k < scan->keyCount; ++k) NameStart(&scan->keyNames[k], scan->keys[k]);
      scan->part = kLineKey;
      [[fallthrough]];
    case kLineKey:
      ScanKeyName(scan, c);
      return;
    case kLineHeader:
      if (c == ']') {
        scan->part = kLineIgnored;  // text after it does not count
        return;
      }
      NameFeed(&scan->name, c);
      if (!scan->name.same) scan->part = kLineIgnored;
      return;
    case kLineValue:
      ValueFeed(&scan->number, c);
      return;
    case kLineIgnored:
      return;
  }
}

bool IsLineSpace(char c) {
  return IsTrailingSpace(c) || c == '\n';
}

// Past the blank lines that start at `bytes`, all of them whole: the place after the last one's
// '\n'. Blank lines change nothing the scan or the copy looks for, and a file may hold nothing
// else; runs of bare line ends are passed eight at a time.
const char* PastBlankLines(const char* bytes, const char* end) {
  const uint64_t kLineFeeds = 0x0A0A0A0A0A0A0A0Aull;
  const char* after = bytes;
  const char* at = bytes;
  while (at < end) {
    if (end - at >= 8) {
      uint64_t word;
      std::memcpy(&word, at, sizeof word);
      if (word == kLineFeeds) {
        at += 8;
        after = at;
        continue;
      }
    }
    const char c = *at;
    if (!IsLineSpace(c)) break;
    ++at;
    if (c == '\n') after = at;
  }
  return after;
}

// Text after the byte order mark.
void ScanText(Scan* scan, const char* bytes, size_t count) {
  const char* const end = bytes + count;
  while (bytes < end && scan->phase != kScanFinished) {
    if (!scan->lineOpen) {
      const char* after = PastBlankLines(bytes, end);
      scan->offset += static_cast<uint64_t>(after - bytes);
      bytes = after;
      if (bytes == end) return;
      ScanLineStart(scan);
    }
    if (scan->part == kLineIgnored) {
      const char* newline =
          static_cast<const char*>(std::memchr(bytes, '\n', static_cast<size_t>(end - bytes)));
      const char* next = newline == nullptr ? end : newline + 1;
      scan->offset += static_cast<uint64_t>(next - bytes);
      bytes = next;
      if (newline != nullptr) ScanLineEnd(scan);
      continue;
    }
    const char c = *bytes++;
    ++scan->offset;
    if (c == '\n') {
      ScanLineEnd(scan);
    } else {
      ScanCharacter(scan, c);
    }
  }
}

void ScanEnd(Scan* scan) {
  if (scan->phase == kScanFinished) return;
  if (scan->lineOpen) ScanLineEnd(scan);
  if (scan->phase == kInSection) ScanSectionEnd(scan);
}

// The whole text through the scan, stopping once nothing further can change what it found.
int ScanInput(TextInput* input, Scan* scan) {
  char buffer[kProfileChunk];
  while (scan->phase != kScanFinished) {
    const int64_t got = InputRead(input, buffer, sizeof buffer);
    if (got < 0) return -1;
    if (got == 0) break;
    ScanText(scan, buffer, static_cast<size_t>(got));
  }
  ScanEnd(scan);
  return 0;
}

// --- The copy: every line again, ending in CR LF, with the keys' lines put in ----------------

struct Copy {
  const Scan* plan;
  const char* section;
  const char* const* values;
  TextOutput* output;
  size_t used;
  char out[kProfileChunk];

  uint64_t offset;  // of the next byte, as the scan counted
  bool lineOpen;
  bool replacing;  // a key's old line: dropped, its new one is already out
  bool heldCr;     // a CR that ends the bytes so far: dropped if the line ends right after it
};

void Flush(Copy* copy) {
  if (copy->used > 0) OutputWrite(copy->output, copy->out, copy->used);
  copy->used = 0;
}

void Put(Copy* copy, const char* bytes, size_t count) {
  while (count > 0) {
    if (copy->used == sizeof copy->out) Flush(copy);
    size_t n = sizeof copy->out - copy->used;
    if (n > count) n = count;
    std::memcpy(copy->out + copy->used, bytes, n);
    copy->used += n;
    bytes += n;
    count -= n;
  }
}

void PutText(Copy* copy, const char* text) {
  Put(copy, text, std::strlen(text));
}

void PutEntry(Copy* copy, size_t k) {
  PutText(copy, copy->plan->keys[k]);
  PutText(copy, "=");
  PutText(copy, copy->values[k]);
  PutText(copy, "\r\n");
}

// The keys the section lacks, in their order.
void PutMissingEntries(Copy* copy) {
  for (size_t k = 0; k < copy->plan->keyCount; ++k) {
    if (!copy->plan->keyFound[k]) PutEntry(copy, k);
  }
}

bool InsertsAt(const Scan& plan, uint64_t offset) {
  return plan.sectionFound && plan.keysFound < plan.keyCount && plan.insertStart == offset;
}

void CopyLineStart(Copy* copy) {
  copy->lineOpen = true;
  copy->heldCr = false;
  copy->replacing = false;
  const Scan& plan = *copy->plan;
  for (size_t k = 0; k < plan.keyCount; ++k) {
    if (plan.keyFound[k] && plan.keyStart[k] == copy->offset) {
      copy->replacing = true;
      PutEntry(copy, k);
    }
  }
  if (InsertsAt(plan, copy->offset)) PutMissingEntries(copy);
}

void CopyLineEnd(Copy* copy) {
  if (!copy->replacing) PutText(copy, "\r\n");
  copy->lineOpen = false;
}

// Empty lines ending in a bare LF, each written back as CR LF: the common bulk, done in runs.
// Stops where the keys go in.
const char* CopyEmptyLines(Copy* copy, const char* bytes, const char* end) {
  const char* at = bytes;
  while (at < end && *at == '\n' && !InsertsAt(*copy->plan, copy->offset)) {
    if (copy->used + 2 > sizeof copy->out) Flush(copy);
    copy->out[copy->used++] = '\r';
    copy->out[copy->used++] = '\n';
    ++at;
    ++copy->offset;
  }
  return at;
}

void CopyText(Copy* copy, const char* bytes, size_t count) {
  const char* const end = bytes + count;
  while (bytes < end) {
    if (!copy->lineOpen) {
      bytes = CopyEmptyLines(copy, bytes, end);
      if (bytes == end) return;
      CopyLineStart(copy);
    }
    const char* newline =
        static_cast<const char*>(std::memchr(bytes, '\n', static_cast<size_t>(end - bytes)));
    const size_t length = static_cast<size_t>((newline == nullptr ? end : newline) - bytes);
    if (length > 0 && !copy->replacing) {
      // A CR held from the bytes before was inside the line after all.
      if (copy->heldCr) PutText(copy, "\r");
      copy->heldCr = bytes[length - 1] == '\r';
      Put(copy, bytes, length - (copy->heldCr ? 1 : 0));
    }
    if (newline == nullptr) {
      copy->offset += length;
      return;
    }
    copy->offset += length + 1;
    CopyLineEnd(copy);
    bytes = newline + 1;
  }
}

void CopyEnd(Copy* copy) {
  if (copy->lineOpen) CopyLineEnd(copy);
  if (InsertsAt(*copy->plan, copy->offset)) PutMissingEntries(copy);
  if (!copy->plan->sectionFound) {
    PutText(copy, "[");
    PutText(copy, copy->section);
    PutText(copy, "]\r\n");
    PutMissingEntries(copy);
  }
  Flush(copy);
}

// --- Text in memory as a source and a sink ----------------------------------------------------

struct TextSource {
  const std::string* text;
  size_t at;
};

int64_t ReadText(void* context, char* buffer, size_t capacity) {
  TextSource* source = static_cast<TextSource*>(context);
  size_t n = source->text->size() - source->at;
  if (n > capacity) n = capacity;
  std::memcpy(buffer, source->text->data() + source->at, n);
  source->at += n;
  return static_cast<int64_t>(n);
}

bool RewindText(void* context) {
  static_cast<TextSource*>(context)->at = 0;
  return true;
}

bool AppendText(void* context, const char* bytes, size_t count) {
  static_cast<std::string*>(context)->append(bytes, count);
  return true;
}

bool KeysFit(size_t count) {
  return count > 0 && count <= kProfileTextKeysMost;
}

}  // namespace

ProfileSink ProfileStringSink(std::string* text) {
  return ProfileSink{AppendText, text};
}

int ProfileReadInts(const ProfileSource& source, const char* section, const char* const* keys,
                    const int32_t* defaults, int32_t* values, size_t count) {
  if (!KeysFit(count)) return -1;
  TextInput input;
  InputStart(&input, source);
  Scan scan;
  ScanStart(&scan, section, keys, count, true);
  if (ScanInput(&input, &scan) != 0) return -1;
  for (size_t k = 0; k < count; ++k) {
    values[k] = scan.keyFound[k] ? ValueResult(scan.keyValue[k], defaults[k]) : defaults[k];
  }
  return 0;
}

int ProfileReadInt(const ProfileSource& source, const char* section, const char* key,
                   int32_t defaultValue, int32_t* value) {
  return ProfileReadInts(source, section, &key, &defaultValue, value, 1);
}

int ProfileWriteStrings(const ProfileSource& source, const char* section, const char* const* keys,
                        const char* const* values, size_t count, const ProfileSink& sink) {
  if (!KeysFit(count)) return -1;
  TextInput input;
  InputStart(&input, source);
  Scan plan;
  ScanStart(&plan, section, keys, count, false);
  if (ScanInput(&input, &plan) != 0) return -1;
  const TextEncoding encoding = input.encoding;
  if (!InputRewind(&input)) return -1;

  TextOutput output;
  OutputStart(&output, sink, encoding);
  Copy copy = {};
  copy.plan = &plan;
  copy.section = section;
  copy.values = values;
  copy.output = &output;
  char buffer[kProfileChunk];
  for (;;) {
    const int64_t got = InputRead(&input, buffer, sizeof buffer);
    if (got < 0) return -1;
    if (got == 0) break;
    CopyText(&copy, buffer, static_cast<size_t>(got));
    if (output.failed) return -1;
  }
  CopyEnd(&copy);
  return OutputEnd(&output) ? 0 : -1;
}

int ProfileWriteString(const ProfileSource& source, const char* section, const char* key,
                       const char* value, const ProfileSink& sink) {
  return ProfileWriteStrings(source, section, &key, &value, 1, sink);
}

int32_t ProfileTextReadInt(const std::string& text, const char* section, const char* key,
                           int32_t defaultValue) {
  TextSource text_source = {&text, 0};
  const ProfileSource source = {ReadText, RewindText, &text_source};
  int32_t value = defaultValue;
  ProfileReadInt(source, section, key, defaultValue, &value);
  return value;
}

std::string ProfileTextWriteString(const std::string& text, const char* section, const char* key,
                                   const char* value) {
  TextSource text_source = {&text, 0};
  const ProfileSource source = {ReadText, RewindText, &text_source};
  std::string written;
  ProfileWriteString(source, section, key, value, ProfileStringSink(&written));
  return written;
}
