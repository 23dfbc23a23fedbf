// SPDX-License-Identifier: MIT
// Every message of `hopfall render` (and of the X11 host's command line, which shares the option
// reader) is one line, whatever the values it echoes hold.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/headless/headless_render.h"
#include "platform/options/option_table.h"
#include "render_child.h"
#include "temp_dir.h"

namespace {

std::string Shown(const std::string& text) {
  return EscapedText(text.data(), text.size());
}

TEST(RenderMessages, ValuesAreShownOnOneLine) {
  const struct {
    std::string text;
    std::string shown;
  } cases[] = {
      {"frame%03d.bmp", "frame%03d.bmp"},
      {"64x48\n", "64x48\\n"},
      {"a\rb\tc", "a\\rb\\tc"},
      {"back\\slash", "back\\\\slash"},  // so that "\n" typed as two characters stays apart
      {std::string("nul\0end", 7), "nul\\x00end"},
      {"\x1b[31mred\x7f", "\\x1B[31mred\\x7F"},
      // Readable UTF-8 stays as it is.
      {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x90\x87", "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x90\x87"},
      // C1 controls and the Unicode line and paragraph separators break lines too.
      {"a\xc2\x85z", "a\\xC2\\x85z"},
      {"a\xe2\x80\xa8z\xe2\x80\xa9", "a\\xE2\\x80\\xA8z\\xE2\\x80\\xA9"},
      // Not UTF-8: a lone continuation, a cut sequence, an overlong form, a surrogate, past
      // U+10FFFF, bytes that never occur.
      {"\x80", "\\x80"},
      {"ab\xe2\x82", "ab\\xE2\\x82"},
      {"\xc0\xaf", "\\xC0\\xAF"},
      {"\xed\xa0\x80", "\\xED\\xA0\\x80"},
      {"\xf4\x90\x80\x80", "\\xF4\\x90\\x80\\x80"},
      {"\xff\xfe", "\\xFF\\xFE"},
  };
  for (const auto& c : cases) EXPECT_EQ(Shown(c.text), c.shown) << c.shown;
  EXPECT_EQ(QuotedValue("a\nb"), "'a\\nb'");
}

class RenderMessageLines : public InTempDir {};

// Each bad value reaches the message that refuses it, escaped, and the message stays one line.
TEST_F(RenderMessageLines, EchoedValuesAreEscaped) {
  WriteFile("bad\nsheet.bmp", "BMxx");
  const struct {
    std::vector<std::string> args;
    const char* says;
  } cases[] = {
      {{"--out", "f.bmp", "--size", "64x48\n"}, "--size '64x48\\n' is not WIDTHxHEIGHT"},
      {{"--out", "f.bmp", "--bogus\n"}, "unknown option '--bogus\\n'"},
      {{"--discard=\n"}, "--discard takes no value, not '\\n'"},
      {{"--out", "f.bmp", "--desktop", "no\x1b[2Jsuch.bmp"}, "cannot open 'no\\x1B[2Jsuch.bmp'"},
      {{"--out", "f.bmp", "--sprites", "bad\nsheet.bmp"},
       "--sprites 'bad\\nsheet.bmp' is a bitmap cut short in its header"},
      {{"--out", "new\nfolder/f.bmp"}, "no folder 'new\\nfolder'"},
  };
  for (const auto& c : cases) {
    const RenderEnd end = RenderInChild(c.args);
    EXPECT_EQ(end.exitCode, kRenderBadInput) << c.says;
    EXPECT_TRUE(OneLine(end.stderrText)) << end.stderrText;
    EXPECT_NE(end.stderrText.find(c.says), std::string::npos) << end.stderrText;
  }
}

}  // namespace
