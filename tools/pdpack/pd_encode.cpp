// SPDX-License-Identifier: MIT
#include "tools/pdpack/pd_encode.h"

#include <cstddef>

#include "imaging/byte_order.h"
#include "imaging/unpack_resource.h"

namespace {

// The decoder's ring holds the last 4096 bytes output, and zeros before the first byte. So the
// encoder matches against the input preceded by 4096 zeros, at distances 1 to 4096, and turns a
// distance into the ring position the decoder will read from.
constexpr uint32_t kHistory = kRingSize;
constexpr uint32_t kHashBits = 13;
constexpr uint32_t kNone = 0xFFFFFFFF;
constexpr uint32_t kChainLimit = 512;  // candidates tried per position; plenty for 24x24 art

uint32_t HashAt(const uint8_t* p) {
  return ((p[0] << 10) ^ (p[1] << 5) ^ p[2]) & ((1u << kHashBits) - 1);
}

}  // namespace

int PdEncode(const uint8_t* data, uint32_t length, std::vector<uint8_t>* container) {
  container->clear();
  if (data == nullptr || length == 0) return -1;
  container->push_back('P');
  container->push_back('D');
  AppendLe32(container, 0);
  AppendLe32(container, length);

  std::vector<uint8_t> text(kHistory, 0);
  text.insert(text.end(), data, data + length);
  const uint32_t end = static_cast<uint32_t>(text.size());
  std::vector<uint32_t> head(1u << kHashBits, kNone);
  std::vector<uint32_t> previous(end, kNone);
  auto insert = [&](uint32_t at) {
    if (at + 3 > end) return;
    const uint32_t h = HashAt(&text[at]);
    previous[at] = head[h];
    head[h] = at;
  };
  // The zeros before the data are matchable history too. A match that starts deeper in them than
  // the last 18 reads only zeros, as one starting there does, so those 18 stand for them all.
  for (uint32_t at = kHistory - kMaxReference; at < kHistory; ++at) insert(at);

  size_t flagIndex = 0;
  int item = 8;
  uint32_t cursor = kHistory;
  while (cursor < end) {
    if (item == 8) {
      flagIndex = container->size();
      container->push_back(0);
      item = 0;
    }
    uint32_t bestLength = 0;
    uint32_t bestStart = 0;
    const uint32_t limit = end - cursor < kMaxReference ? end - cursor : kMaxReference;
    if (limit >= kMinReference) {
      uint32_t candidate = head[HashAt(&text[cursor])];
      for (uint32_t tries = 0; candidate != kNone && tries < kChainLimit; ++tries) {
        const uint32_t start = candidate;
        if (cursor - start > kHistory) break;
        uint32_t n = 0;
        while (n < limit && text[start + n] == text[cursor + n]) ++n;
        if (n > bestLength) {
          bestLength = n;
          bestStart = start;
          if (n == limit) break;
        }
        candidate = previous[start];
      }
    }
    if (bestLength >= kMinReference) {
      // Output index cursor - kHistory sits at ring position kRingStart + index; the match
      // starts (cursor - bestStart) bytes earlier, in the ring or in its zeros.
      const uint32_t position = (kRingStart + bestStart - kHistory) & (kRingSize - 1);
      container->push_back(static_cast<uint8_t>(position & 0xFF));
      container->push_back(
          static_cast<uint8_t>(((position >> 8) << 4) | (bestLength - kMinReference)));
      for (uint32_t k = 0; k < bestLength; ++k) insert(cursor + k);
      cursor += bestLength;
    } else {
      (*container)[flagIndex] |= static_cast<uint8_t>(1u << item);
      container->push_back(text[cursor]);
      insert(cursor);
      cursor += 1;
    }
    ++item;
  }
  return 0;
}
