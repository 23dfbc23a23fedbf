// SPDX-License-Identifier: MIT
// The command lines of the programs built on the in-memory platform (`hopfall` and
// `hopfall render`). Each program declares its options once, in a table of rows; reading, the
// limits, the refusals and the --help lines all come from that table. Pure functions of the
// arguments, so every parser built on them can be tested and fuzzed without a display.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

enum OptionValueKind : int32_t {
  kValueNone,     // a switch; "--name=x" is refused
  kValueIgnored,  // a switch that lets "--name=x" pass and ignores the x
  kValueNumber,   // decimal digits only, minimum..maximum
  kValueHex,      // decimal, or hex after 0x, any number of digits, minimum..maximum
  kValueSize,     // WIDTHxHEIGHT, each side minimum..maximum
  kValueFile,     // a file name, not empty
  kValueChoice,   // one of the words of `choices`, e.g. "16|24|32"; read as a number
  kValueName,     // a name, not empty (an output's)
  kValueText,     // text the program reads and refuses itself; `choices` says what it is
};

struct CommandOption {
  const char* name;  // as --help spells it: "--out", "-root"
  int32_t id;        // the program's own name for what the option sets
  OptionValueKind kind;
  // Options of one nonzero group (1..15) may be given once between them; 0: as often as wanted,
  // the last one counts.
  int32_t group;
  int64_t minimum;  // kValueNumber, kValueHex, kValueSize (each side)
  int64_t maximum;
  int32_t setsTo;  // what a switch stands for, e.g. 2 for --black
  // The next word is the value only when it starts with a digit (a file: when it does not start
  // with '-').
  bool valueOptional;
  const char* choices;    // kValueChoice; kValueText: what the value is, for messages
  const char* heading;    // --help: a paragraph heading printed above this row, or null
  const char* usageName;  // --help: the left column ("--out PATH"); null: not listed
  const char* help;       // --help: the right column; '\n' goes on in the same column
};

struct OptionTable {
  const CommandOption* rows;
  size_t count;
  bool eitherDash;          // "-name" and "--name" are one option (xscreensaver writes one dash)
  int32_t maxDigits;        // the longest decimal number read, leading zeros included
  const char* sizeCrosses;  // what may stand between a size's sides
  int64_t maxArea;          // a size's width times height at most this; 0: no bound
  int32_t helpId;           // the row id that asks for --help
  const char* unknownHint;  // closes the message about an unknown option
  int32_t helpColumn;       // where the right column of --help starts
};

// An option as read: its row, its name as written, and its value.
struct OptionFound {
  const CommandOption* row;
  std::string name;   // as the command line wrote it, without "=value": for messages
  const char* value;  // the value's text, null when none was given
  int64_t number;     // kValueNumber, kValueHex, kValueChoice
  int32_t width;      // kValueSize
  int32_t height;
};

// Where reading stands in a command line.
struct OptionCursor {
  int next;                             // the argument read next
  const CommandOption* groupTaken[16];  // the option that took each group, [0] unused
};

// A plain decimal number of 1..maxDigits digits, nothing else; 0 and the value when it is one.
int ReadDecimal(const char* text, size_t length, int32_t maxDigits, int64_t* value);
// Decimal, or hex after "0x"/"0X", of any length, as long as it stays within `maximum`.
int ReadDecimalOrHex(const char* text, int64_t maximum, int64_t* value);

// Reads the option at args[cursor->next] with its value (=value or the next argument) and moves
// the cursor past them. Returns 0 with *found filled, or -1 with a one-line message naming the
// option and the value in *error. A null argument ends the line like the end of args does;
// call only while cursor->next < count and args[cursor->next] is not null.
int ReadOption(const OptionTable& table, int count, const char* const* args, OptionCursor* cursor,
               OptionFound* found, std::string* error);

// 1 when an argument is the help option's name exactly, wherever it stands.
int AsksForHelp(const OptionTable& table, int count, const char* const* args);

// Outside text as a message shows it, always on one line: control characters as \n, \r, \t or
// \xNN, bytes that are not UTF-8 as \xNN, a backslash as \\; readable UTF-8 as it is.
std::string EscapedText(const char* text, size_t length);
// The same between single quotes: every message that echoes a value names it this way.
std::string QuotedValue(const char* value);
std::string QuotedValue(const std::string& value);

// The one-line refusal of a value: "NAME 'VALUE' REASON".
std::string RefuseValue(const std::string& name, const char* value, const std::string& reason);

// The --help lines of every listed row, each name padded to the table's column.
std::string OptionHelpLines(const OptionTable& table);
