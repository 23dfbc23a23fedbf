#include "platform/soft/profile_text.h"

#include <cstring>
#include <vector>

namespace {

struct Line {
  std::string text;  // without its line end
};

const char kByteOrderMark[] = "\xEF\xBB\xBF";

bool HasByteOrderMark(const std::string& text) {
  return text.compare(0, 3, kByteOrderMark) == 0;
}

std::vector<Line> SplitLines(const std::string& text) {
  std::vector<Line> lines;
  size_t start = 0;
  // A UTF-8 byte order mark before the first line is not part of it.
  if (HasByteOrderMark(text)) start = 3;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    size_t next = end == std::string::npos ? text.size() : end + 1;
    if (end == std::string::npos) end = text.size();
    size_t stop = end;
    if (stop > start && text[stop - 1] == '\r') --stop;
    lines.push_back(Line{text.substr(start, stop - start)});
    start = next;
  }
  return lines;
}

bool IsBlank(char c) {
  return c == ' ' || c == '\t';
}

std::string Trim(const std::string& s) {
  size_t b = 0, e = s.size();
  while (b < e && IsBlank(s[b])) ++b;
  while (e > b && (IsBlank(s[e - 1]) || s[e - 1] == '\r')) --e;
  return s.substr(b, e - b);
}

bool SameName(const std::string& a, const char* b) {
  size_t n = std::strlen(b);
  if (a.size() != n) return false;
  for (size_t i = 0; i < n; ++i) {
    char x = a[i], y = b[i];
    if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 32);
    if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 32);
    if (x != y) return false;
  }
  return true;
}

// The section name of a header line "[name]" (text after ']' ignored), or false.
bool SectionName(const std::string& line, std::string* name) {
  std::string t = Trim(line);
  if (t.empty() || t[0] != '[') return false;
  size_t close = t.find(']');
  std::string inner = close == std::string::npos ? t.substr(1) : t.substr(1, close - 1);
  *name = Trim(inner);
  return true;
}

// The key and value of a line "key=value"; false for comments and lines with no '='.
bool KeyValue(const std::string& line, std::string* key, std::string* value) {
  std::string t = Trim(line);
  if (t.empty() || t[0] == ';') return false;
  size_t eq = t.find('=');
  if (eq == std::string::npos) return false;
  *key = Trim(t.substr(0, eq));
  *value = Trim(t.substr(eq + 1));
  return true;
}

// Where a section's lines are: the index of its header, and one past its last line.
struct SectionSpan {
  bool found = false;
  size_t header = 0;
  size_t end = 0;
};

SectionSpan FindSection(const std::vector<Line>& lines, const char* section) {
  SectionSpan span;
  for (size_t i = 0; i < lines.size(); ++i) {
    std::string name;
    if (!SectionName(lines[i].text, &name)) continue;
    if (span.found) {
      span.end = i;
      return span;
    }
    if (SameName(name, section)) {
      span.found = true;
      span.header = i;
    }
  }
  span.end = lines.size();
  return span;
}

// The line index of the first occurrence of `key` in the section, or npos.
size_t FindKey(const std::vector<Line>& lines, const SectionSpan& span, const char* key,
               std::string* value) {
  for (size_t i = span.header + 1; i < span.end; ++i) {
    std::string k, v;
    if (KeyValue(lines[i].text, &k, &v) && SameName(k, key)) {
      if (value != nullptr) *value = v;
      return i;
    }
  }
  return std::string::npos;
}

}  // namespace

int32_t ProfileTextReadInt(const std::string& text, const char* section, const char* key,
                           int32_t defaultValue) {
  std::vector<Line> lines = SplitLines(text);
  SectionSpan span = FindSection(lines, section);
  if (!span.found) return defaultValue;
  std::string value;
  if (FindKey(lines, span, key, &value) == std::string::npos) return defaultValue;
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
      value.back() == value.front()) {
    value = value.substr(1, value.size() - 2);
  }
  if (value.empty()) return defaultValue;
  size_t i = 0;
  while (i < value.size() && IsBlank(value[i])) ++i;
  bool negative = false;
  if (i < value.size() && (value[i] == '-' || value[i] == '+')) negative = value[i++] == '-';
  // Past 32 bits the number saturates: a huge value never wraps round into a valid one.
  int64_t result = 0;
  while (i < value.size() && value[i] >= '0' && value[i] <= '9') {
    if (result <= INT32_MAX) result = result * 10 + (value[i] - '0');
    ++i;
  }
  if (negative) result = -result;
  if (result > INT32_MAX) return INT32_MAX;
  if (result < INT32_MIN) return INT32_MIN;
  return static_cast<int32_t>(result);
}

std::string ProfileTextWriteString(const std::string& text, const char* section, const char* key,
                                   const char* value) {
  std::vector<Line> lines = SplitLines(text);
  SectionSpan span = FindSection(lines, section);
  std::string entry = std::string(key) + "=" + value;
  if (!span.found) {
    lines.push_back(Line{std::string("[") + section + "]"});
    lines.push_back(Line{entry});
  } else {
    size_t at = FindKey(lines, span, key, nullptr);
    if (at != std::string::npos) {
      lines[at].text = entry;
    } else {
      // After the section's last non-blank line, so blank separators stay between sections.
      size_t insert = span.end;
      while (insert > span.header + 1 && Trim(lines[insert - 1].text).empty()) --insert;
      lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(insert), Line{entry});
    }
  }
  // The mark stays: without it a second one behind it would become part of the first line.
  std::string out = HasByteOrderMark(text) ? kByteOrderMark : "";
  for (const Line& line : lines) {
    out += line.text;
    out += "\r\n";
  }
  return out;
}
