#include "platform/soft/profile_text.h"

#include <cstring>

namespace {

const char kByteOrderMark[] = "\xEF\xBB\xBF";
const size_t kMarkLength = 3;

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
  kLineValue,   // the looked-for key's value, to the line's end
  kLineIgnored  // nothing on the rest of the line can matter
};

struct Scan {
  const char* section;
  const char* key;
  bool readValue;

  // The byte order mark: how much of it the text began with so far, and whether that is settled.
  size_t markHeld;
  bool markSettled;
  bool mark;

  ScanPhase phase;
  uint64_t offset;  // of the next byte
  bool lineOpen;
  uint64_t lineStart;
  LinePart part;
  bool lineSolid;   // holds a character that is no blank or CR: not a blank line
  bool lineHeader;  // its first character is '['
  bool lineIsKey;   // the looked-for key, in the looked-for section
  NameMatch name;
  ValueNumber number;

  bool sectionFound;
  uint64_t filledEnd;    // the end of the section's header or of its last line that is not blank
  uint64_t insertStart;  // where a missing key goes: the line starting there, or the text's end
  bool keyFound;
  uint64_t keyStart;  // where the key's line starts
  ValueNumber keyValue;
};

void ScanStart(Scan* scan, const char* section, const char* key, bool readValue) {
  *scan = Scan{};
  scan->section = section;
  scan->key = key;
  scan->readValue = readValue;
  scan->phase = kSeekingSection;
}

void ScanLineStart(Scan* scan) {
  scan->lineOpen = true;
  scan->lineStart = scan->offset;
  scan->part = kLineLead;
  scan->lineSolid = false;
  scan->lineHeader = false;
  scan->lineIsKey = false;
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
  if (scan->lineIsKey) {
    scan->keyFound = true;
    scan->keyStart = scan->lineStart;
    scan->keyValue = scan->number;
    scan->phase = kScanFinished;
    return;
  }
  if (scan->lineSolid) scan->filledEnd = scan->offset;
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
      NameStart(&scan->name, scan->key);
      scan->part = kLineKey;
      [[fallthrough]];
    case kLineKey:
      if (c == '=') {
        scan->lineIsKey = NameMatched(scan->name);
        if (scan->lineIsKey && scan->readValue) {
          ValueStart(&scan->number);
          scan->part = kLineValue;
        } else {
          scan->part = kLineIgnored;
        }
        return;
      }
      NameFeed(&scan->name, c);
      if (!scan->name.same && scan->lineSolid) scan->part = kLineIgnored;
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
// else for a gigabyte; runs of bare line ends are passed eight at a time.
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

void ScanBytes(Scan* scan, const char* bytes, size_t count) {
  // A UTF-8 byte order mark before the first line is not part of it; the beginning of one is.
  while (!scan->markSettled && count > 0) {
    if (*bytes != kByteOrderMark[scan->markHeld]) {
      scan->markSettled = true;
      ScanText(scan, kByteOrderMark, scan->markHeld);
      break;
    }
    ++bytes;
    --count;
    if (++scan->markHeld == kMarkLength) scan->mark = scan->markSettled = true;
  }
  if (scan->markSettled) ScanText(scan, bytes, count);
}

void ScanEnd(Scan* scan) {
  if (!scan->markSettled) {
    scan->markSettled = true;
    ScanText(scan, kByteOrderMark, scan->markHeld);
  }
  if (scan->phase == kScanFinished) return;
  if (scan->lineOpen) ScanLineEnd(scan);
  if (scan->phase == kInSection) ScanSectionEnd(scan);
}

// The whole source through the scan, stopping once nothing further can change what it found.
int ScanSource(const ProfileSource& source, Scan* scan) {
  char buffer[kProfileChunk];
  while (scan->phase != kScanFinished) {
    const int64_t got = source.read(source.context, buffer, sizeof buffer);
    if (got < 0) return -1;
    if (got == 0) break;
    ScanBytes(scan, buffer, static_cast<size_t>(got));
  }
  ScanEnd(scan);
  return 0;
}

// --- The copy: every line again, ending in CR LF, with the key's line put in -----------------

struct Copy {
  const Scan* plan;
  const char* section;
  const char* key;
  const char* value;
  ProfileSink sink;
  bool failed;
  size_t used;
  char out[kProfileChunk];

  uint64_t markLeft;  // bytes of the byte order mark still to pass over
  uint64_t offset;    // of the next byte, as the scan counted
  bool lineOpen;
  bool replacing;  // the key's old line: dropped, its new one is already out
  bool heldCr;     // a CR that ends the bytes so far: dropped if the line ends right after it
};

void Flush(Copy* copy) {
  if (copy->used > 0 && !copy->failed &&
      !copy->sink.write(copy->sink.context, copy->out, copy->used))
    copy->failed = true;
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

void PutEntry(Copy* copy) {
  PutText(copy, copy->key);
  PutText(copy, "=");
  PutText(copy, copy->value);
  PutText(copy, "\r\n");
}

bool InsertsAt(const Scan& plan, uint64_t offset) {
  return plan.sectionFound && !plan.keyFound && plan.insertStart == offset;
}

void CopyLineStart(Copy* copy) {
  copy->lineOpen = true;
  copy->heldCr = false;
  copy->replacing = copy->plan->keyFound && copy->plan->keyStart == copy->offset;
  if (copy->replacing || InsertsAt(*copy->plan, copy->offset)) PutEntry(copy);
}

void CopyLineEnd(Copy* copy) {
  if (!copy->replacing) PutText(copy, "\r\n");
  copy->lineOpen = false;
}

// Empty lines ending in a bare LF, each written back as CR LF: the common bulk, done in runs.
// Stops where the key goes in.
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
  if (copy->markLeft > 0) {
    const size_t skip = count < copy->markLeft ? count : static_cast<size_t>(copy->markLeft);
    copy->markLeft -= skip;
    bytes += skip;
    count -= skip;
  }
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
  if (InsertsAt(*copy->plan, copy->offset)) PutEntry(copy);
  if (!copy->plan->sectionFound) {
    PutText(copy, "[");
    PutText(copy, copy->section);
    PutText(copy, "]\r\n");
    PutEntry(copy);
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

}  // namespace

ProfileSink ProfileStringSink(std::string* text) {
  return ProfileSink{AppendText, text};
}

int ProfileReadInt(const ProfileSource& source, const char* section, const char* key,
                   int32_t defaultValue, int32_t* value) {
  Scan scan;
  ScanStart(&scan, section, key, true);
  if (ScanSource(source, &scan) != 0) return -1;
  *value = scan.keyFound ? ValueResult(scan.keyValue, defaultValue) : defaultValue;
  return 0;
}

int ProfileWriteString(const ProfileSource& source, const char* section, const char* key,
                       const char* value, const ProfileSink& sink) {
  Scan plan;
  ScanStart(&plan, section, key, false);
  if (ScanSource(source, &plan) != 0 || !source.rewind(source.context)) return -1;

  Copy copy = {};
  copy.plan = &plan;
  copy.section = section;
  copy.key = key;
  copy.value = value;
  copy.sink = sink;
  copy.markLeft = plan.mark ? kMarkLength : 0;
  if (plan.mark) PutText(&copy, kByteOrderMark);
  char buffer[kProfileChunk];
  for (;;) {
    const int64_t got = source.read(source.context, buffer, sizeof buffer);
    if (got < 0) return -1;
    if (got == 0) break;
    CopyText(&copy, buffer, static_cast<size_t>(got));
    if (copy.failed) return -1;
  }
  CopyEnd(&copy);
  return copy.failed ? -1 : 0;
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
