// SPDX-License-Identifier: MIT
#include "imaging/unpack_resource.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tools/pdpack/pd_encode.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes Container(uint32_t size, const Bytes& stream) {
  Bytes c = {'P', 'D', 0xAA, 0xBB, 0xCC, 0xDD};  // the field the decoder ignores
  for (int i = 0; i < 4; ++i) c.push_back(static_cast<uint8_t>(size >> (8 * i)));
  c.insert(c.end(), stream.begin(), stream.end());
  return c;
}

// Output of the decoder for `container`, into a buffer of exactly `capacity` bytes (so a write
// past it is caught by the sanitizers), plus a result.
struct Unpacked {
  uint32_t result;
  Bytes out;
};

Unpacked Unpack(const Bytes& container, uint32_t capacity) {
  Unpacked u{0, Bytes(capacity, 0xEE)};
  // The source is copied to its exact length so a read past it is caught too.
  Bytes source(container);
  u.result =
      UnpackResource(u.out.data(), source.data(), static_cast<uint32_t>(source.size()), capacity);
  return u;
}

// `count` literals 0, 1, 2 ... in groups of eight.
Bytes Literals(uint32_t count) {
  Bytes s;
  for (uint32_t i = 0; i < count; ++i) {
    if (i % 8 == 0)
      s.push_back(count - i >= 8 ? 0xFF : static_cast<uint8_t>((1u << (count - i)) - 1));
    s.push_back(static_cast<uint8_t>(i * 7 + 1));
  }
  return s;
}
uint8_t LiteralValue(uint32_t i) {
  return static_cast<uint8_t>(i * 7 + 1);
}

TEST(UnpackResource, DeclinesWhatIsNotAContainerThatFits) {
  struct Case {
    const char* name;
    Bytes source;
    uint32_t capacity;
  };
  const Case cases[] = {
      {"plain bitmap", {'B', 'M', 0, 0, 0, 0, 8, 0, 0, 0, 0xFF, 1, 2, 3}, 64},
      {"shorter than the header", {'P', 'D', 0, 0, 0, 0, 8, 0, 0}, 64},
      {"empty", {}, 64},
      {"unpacked size 0", Container(0, {0xFF, 1, 2, 3}), 64},
      {"one byte over the capacity", Container(9, Literals(9)), 8},
      {"size far over the capacity", Container(0xFFFFFFFF, Literals(8)), 1u << 20},
      {"signature reversed", {'D', 'P', 0, 0, 0, 0, 1, 0, 0, 0, 0xFF, 1}, 64},
  };
  for (const Case& c : cases) {
    Unpacked u = Unpack(c.source, c.capacity);
    EXPECT_EQ(u.result, 0u) << c.name;
    EXPECT_EQ(u.out, Bytes(c.capacity, 0xEE)) << c.name << ": destination touched";
  }
}

TEST(UnpackResource, SizeEqualToCapacityIsUnpacked) {
  Unpacked u = Unpack(Container(8, Literals(8)), 8);
  ASSERT_EQ(u.result, 8u);
  for (uint32_t i = 0; i < 8; ++i) EXPECT_EQ(u.out[i], LiteralValue(i));
}

// Hand-made streams and what they decode to.
TEST(UnpackResource, DecodesLiteralsAndAbsoluteRingReferences) {
  struct Case {
    const char* name;
    Bytes stream;
    Bytes expected;
  };
  const Bytes abc = {'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h'};
  const Case cases[] = {
      {"flag 0xFF: eight literals", {0xFF, 'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h'}, abc},
      // Flag bits are taken lowest first; 1 is a literal.
      {"flag 0x05: literal, reference, literal", {0x05, 'x', 0x00, 0x00, 'y'}, {'x', 0, 0, 0, 'y'}},
      {"reference to position 0 first: zeros of its length", {0x00, 0x00, 0x0F}, Bytes(18, 0)},
      {"low nibble 0 is the shortest run", {0x00, 0x00, 0x00}, Bytes(3, 0)},
      // 'A' lands at 4078; a reference there of 18 repeats it, reading what it writes.
      {"one behind the write position repeats the last byte",
       {0x01, 'A', 0xEE, 0xFF},
       Bytes(19, 'A')},
      // Positions 4078..4095 start at 0 like the rest of the ring.
      {"the write position's own slots start at zero", {0x00, 0xEE, 0xFF}, Bytes(18, 0)},
  };
  for (const Case& c : cases) {
    const uint32_t size = static_cast<uint32_t>(c.expected.size());
    Unpacked u = Unpack(Container(size, c.stream), size);
    EXPECT_EQ(u.result, size) << c.name;
    EXPECT_EQ(u.out, c.expected) << c.name;
  }
}

TEST(UnpackResource, FlagZeroIsEightReferencesOfTwoBytes) {
  // Eight references of 3 to 10 bytes at position 0: 52 zeros, then a literal group.
  Bytes stream = {0x00};
  uint32_t zeros = 0;
  for (uint8_t n = 0; n < 8; ++n) {
    stream.push_back(0x00);
    stream.push_back(n);
    zeros += n + 3u;
  }
  stream.insert(stream.end(), {0x01, 'z'});
  Unpacked u = Unpack(Container(zeros + 1, stream), zeros + 1);
  ASSERT_EQ(u.result, zeros + 1);
  EXPECT_EQ(u.out, [&] {
    Bytes e(zeros, 0);
    e.push_back('z');
    return e;
  }());
}

TEST(UnpackResource, ReferenceBitsAndRingWrap) {
  // 336 literals fill ring positions 4078..4095 and 0..317: output byte i sits at (4078 + i) mod
  // 4096. Then b0 = 0x34, b1 = 0x12 names position 0x134 (output 326..330), length 5; and
  // b0 = 0xFF, b1 = 0xF0 names position 4095 with length 3, wrapping to positions 0 and 1.
  const uint32_t n = 336;
  Bytes stream = Literals(n);
  stream.insert(stream.end(), {0x00, 0x34, 0x12, 0xFF, 0xF0});
  Unpacked u = Unpack(Container(n + 8, stream), n + 8);
  ASSERT_EQ(u.result, n + 8);
  for (uint32_t k = 0; k < 5; ++k) EXPECT_EQ(u.out[n + k], LiteralValue(326 + k)) << k;
  for (uint32_t k = 0; k < 3; ++k) EXPECT_EQ(u.out[n + 5 + k], LiteralValue(17 + k)) << k;
}

TEST(UnpackResource, EndTestComesAfterEachWholeGroup) {
  // Unpacked size 3, but the first group is decoded whole: eight bytes are written.
  Unpacked roomy = Unpack(Container(3, Literals(16)), 16);
  EXPECT_EQ(roomy.result, 3u);
  for (uint32_t i = 0; i < 8; ++i) EXPECT_EQ(roomy.out[i], LiteralValue(i));
  EXPECT_EQ(roomy.out[8], 0xEE) << "the second group was decoded";

  // The capacity bounds the rest of the group, inside a reference too.
  Unpacked tight = Unpack(Container(3, Literals(16)), 5);
  EXPECT_EQ(tight.result, 3u);
  Unpacked inReference = Unpack(Container(2, {0x00, 0x00, 0x0F}), 4);
  EXPECT_EQ(inReference.result, 2u);
  EXPECT_EQ(inReference.out, Bytes(4, 0));
}

TEST(UnpackResource, StreamEndingInsideItsLastGroupIsComplete) {
  // Ten literals: the second group holds two of its eight items.
  Unpacked u = Unpack(Container(10, Literals(10)), 64);
  ASSERT_EQ(u.result, 10u);
  for (uint32_t i = 0; i < 10; ++i) EXPECT_EQ(u.out[i], LiteralValue(i));
}

// A stream that ends short of the unpacked size is damaged: 0, so the caller falls back to the
// source, which the bitmap loader refuses. The half-written buffer is never taken for a picture.
TEST(UnpackResource, DamagedStreamYieldsZero) {
  struct Case {
    const char* name;
    Bytes stream;
  };
  const Case cases[] = {
      {"no stream at all", {}},
      {"flag byte only", {0xFF}},
      {"literals stop early", Literals(9)},
      {"reference cut after its first byte", {0x00, 0x00}},
      {"ends after a whole group", Literals(8)},
  };
  for (const Case& c : cases) {
    Unpacked u = Unpack(Container(40, c.stream), 64);
    EXPECT_EQ(u.result, 0u) << c.name;
  }
}

Bytes Sample(const std::string& kind, uint32_t size) {
  Bytes b(size);
  uint32_t state = 12345;
  for (uint32_t i = 0; i < size; ++i) {
    state = state * 214013 + 2531011;
    if (kind == "zeros") b[i] = 0;
    if (kind == "noise") b[i] = static_cast<uint8_t>(state >> 16);
    if (kind == "runs") b[i] = static_cast<uint8_t>((i / 37) % 5 == 0 ? state >> 16 : i / 300);
    // Rows of 24-pixel cells, repeating with small changes, like a sprite sheet.
    if (kind == "cells") b[i] = static_cast<uint8_t>(((i % 144) / 24) * 40 + ((i / 144) % 24 == 3));
  }
  return b;
}

TEST(UnpackResource, RoundTripsThroughThePacker) {
  struct Case {
    const char* kind;
    uint32_t size;
  };
  const Case cases[] = {{"noise", 1},    {"zeros", 1},     {"zeros", 5000},    {"noise", 9000},
                        {"runs", 70000}, {"cells", 42062}, {"zeros", 1u << 20}};
  for (const Case& c : cases) {
    const Bytes data = Sample(c.kind, c.size);
    Bytes container;
    ASSERT_EQ(PdEncode(data.data(), c.size, &container), 0);
    // Exact capacity: the packer's last group must not need room past the data.
    Unpacked u = Unpack(container, c.size);
    EXPECT_EQ(u.result, c.size) << c.kind << " " << c.size;
    EXPECT_TRUE(u.out == data) << c.kind << " " << c.size;
    // The ring starts afresh on every call.
    Unpacked again = Unpack(container, c.size);
    EXPECT_TRUE(again.out == data) << c.kind << " " << c.size << " second call";
    if (std::string(c.kind) == "zeros" && c.size > 1000) {
      EXPECT_LT(container.size(), c.size / 8) << "runs of zeros should pack";
    }
  }
}

TEST(UnpackResource, PackerRefusesEmptyInput) {
  Bytes container = {1, 2, 3};
  EXPECT_EQ(PdEncode(nullptr, 0, &container), -1);
  EXPECT_TRUE(container.empty());
}

}  // namespace
