#include "engine/text_filter.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "common/error_codes.h"
#include "engine/text_dictionary.h"
#include "tests/engine/engine_rig.h"

namespace nza {
namespace {

using test::Bytes;

std::unique_ptr<FilterSet> Dictionary() {
  auto f = std::make_unique<FilterSet>();
  f->BuildDictionary();
  return f;
}

Bytes Str(const std::string& s) { return Bytes(s.begin(), s.end()); }

// head, then "the " repeated (which halves) up to length, then tail at the end.
Bytes Padded(const Bytes& head, size_t length, const Bytes& tail = {}) {
  Bytes b = head;
  while (b.size() + 4 <= length - tail.size()) {
    const Bytes unit = Str("the ");
    b.insert(b.end(), unit.begin(), unit.end());
  }
  while (b.size() < length - tail.size()) b.push_back('.');
  b.insert(b.end(), tail.begin(), tail.end());
  return b;
}

TEST(TextDictionary, TrieAndCodes) {
  auto f = Dictionary();
  EXPECT_EQ(f->trieNodeCount, 160u);
  EXPECT_EQ(f->codeLimit, 252u);
  const std::pair<uint32_t, const char*> codes[] = {{130, "ac"}, {138, "at"},  {153, "io"},   {179, "he"},
                                                    {214, "th"}, {218, "all"}, {235, "the"},  {244, "that"},
                                                    {251, "tion"}};
  for (auto [code, group] : codes) EXPECT_STREQ(kTextGroups[f->codeGroup[code]], group) << code;
  // Groups that are prefixes of longer ones.
  int prefixes = 0;
  for (int i = 0; i < kGroupCount; ++i)
    for (int j = 0; j < kGroupCount; ++j)
      if (i != j && std::strncmp(kTextGroups[i], kTextGroups[j], std::strlen(kTextGroups[i])) == 0) {
        ++prefixes;
        break;
      }
  EXPECT_EQ(prefixes, 16);
}

TEST(TextFilter, Examples) {
  struct Case {
    const char* name;
    Bytes head;
    Bytes want;
  };
  const Case cases[] = {
      {"the", Str("the "), {235, ' '}},
      {"capital", Str("The "), {'T', 179, ' '}},
      {"their", Str("their "), {235, 'i', 'r', ' '}},
      {"nation", Str("nation "), {'n', 138, 153, 'n', ' '}},
      {"escape 254", {254, ' '}, {254, 254, ' '}},
      {"escape 200", {200, ' '}, {254, 200, ' '}},
      {"escape 130", {130, ' '}, {254, 130, ' '}},
      {"129 stays", {129, ' '}, {129, ' '}},
      {"longest group", Str("withall "), {246, 218, ' '}},
  };
  auto f = Dictionary();
  for (const auto& c : cases) {
    Bytes b = Padded(c.head, 20000);
    const Bytes original = b;
    ASSERT_EQ(TextEncode(*f, b.data(), static_cast<uint32_t>(b.size())), 1) << c.name;
    EXPECT_EQ(Bytes(b.begin(), b.begin() + c.want.size()), c.want) << c.name;
    ASSERT_EQ(TextDecode(*f, b.data(), static_cast<uint32_t>(b.size())), kOk) << c.name;
    EXPECT_EQ(b, original) << c.name;
  }
}

TEST(TextFilter, LastFiveBytesHoldNoGroup) {
  auto f = Dictionary();
  // "at" starts 6 bytes before the end and is taken; "the" starts 4 before and is not.
  Bytes b = Padded({}, 20000, Str("atthe."));
  const Bytes original = b;
  ASSERT_EQ(TextEncode(*f, b.data(), 20000), 1);
  const Bytes tail = {138, 't', 'h', 'e', '.'};
  // The filtered bytes end with the tail, followed by space padding.
  const auto at = std::search(b.begin(), b.end(), tail.begin(), tail.end());
  ASSERT_NE(at, b.end());
  EXPECT_TRUE(std::all_of(at + 5, b.end(), [](uint8_t c) { return c == ' '; }));
  ASSERT_EQ(TextDecode(*f, b.data(), 20000), kOk);
  EXPECT_EQ(b, original);
  // Escapes are still made in the last bytes.
  Bytes e = Padded({}, 20000, {200, 'a', 't'});
  ASSERT_EQ(TextEncode(*f, e.data(), 20000), 1);
  const Bytes escTail = {254, 200, 'a', 't'};
  EXPECT_NE(std::search(e.begin(), e.end(), escTail.begin(), escTail.end()), e.end());
}

TEST(TextFilter, Declines) {
  auto f = Dictionary();
  struct Case {
    const char* name;
    Bytes in;
    int want;
  };
  // n pairs "th" (one code each) and enough dots for 50000 bytes: the output
  // is n + (50000 - 2n) bytes, against the limit 0.82 x 50000 = 41000.
  auto pairs = [](size_t n) {
    Bytes b;
    for (size_t i = 0; i < n; ++i) b.insert(b.end(), {'t', 'h'});
    b.resize(50000, '.');
    return b;
  };
  const Case cases[] = {
      {"16383 bytes", Padded({}, 16383), 0},
      {"16384 bytes", Padded({}, 16384), 1},
      {"output exactly 0.82 n", pairs(9000), 1},
      {"one byte more", pairs(8999), 0},
      {"no letters", Bytes(20000, '.'), 0},
      {"all high bytes", Bytes(20000, 0xC8), 0},
  };
  for (const auto& c : cases) {
    Bytes b = c.in;
    EXPECT_EQ(TextEncode(*f, b.data(), static_cast<uint32_t>(b.size())), c.want) << c.name;
    if (c.want == 0) {
      EXPECT_EQ(b, c.in) << c.name << ": a declined run keeps its bytes";
    }
  }
}

TEST(TextFilter, RoundTripsRealTextAndOddBytes) {
  auto f = Dictionary();
  Bytes text = test::EnglishText();
  Bytes odd = text;
  for (size_t i = 0; i < odd.size(); i += 97) odd[i] = static_cast<uint8_t>(128 + i % 128);
  for (const Bytes& in : {text, odd}) {
    Bytes b = in;
    ASSERT_EQ(TextEncode(*f, b.data(), static_cast<uint32_t>(b.size())), 1);
    ASSERT_EQ(TextDecode(*f, b.data(), static_cast<uint32_t>(b.size())), kOk);
    EXPECT_EQ(b, in);
  }
}

// Short blocks of every length from 1 to 48 bytes (160 for the second unit)
// built from groups of two, three and four letters, escapes and plain bytes,
// so that expansions end on and across every position near the block's end;
// checked against a plain reading of the filtered format. In the second unit
// the escapes are 15 bytes apart, so that runs of eight bytes without one
// start at every position relative to them.
TEST(TextFilter, DecodesEveryShortLengthLikeThePlainExpansion) {
  auto f = Dictionary();
  struct Unit {
    Bytes bytes;
    uint32_t longest;
  };
  const Unit units[] = {
      {{235, 'x', 251, 254, 200, 156, ' ', 246, 254, 'q'}, 48},
      {{'a', 235, 'b', 200, 'c', 156, 246, ' ', 'x', 251, 'y', 140, 'z', 254, 200}, 160},
  };
  for (const Unit& unit : units) {
    for (uint32_t length = 1; length <= unit.longest; ++length) {
      Bytes in;
      while (in.size() < length) in.insert(in.end(), unit.bytes.begin(), unit.bytes.end());
      in.resize(length);
      Bytes want;
      int wantResult = kOk;
      for (uint32_t k = 0; want.size() < length; ++k) {
        if (k >= length) {
          wantResult = kErrDamaged;
          break;
        }
        const uint8_t b = in[k];
        if (b >= kFirstGroupCode && b < kGroupCodeLimit) {
          const std::string group = kTextGroups[b - kFirstGroupCode];
          if (group.size() > length - want.size()) {
            wantResult = kErrDamaged;
            break;
          }
          want.insert(want.end(), group.begin(), group.end());
        } else if (b == kTextEscape && k + 1 < length && in[k + 1] >= kFirstGroupCode) {
          want.push_back(in[++k]);
        } else {
          want.push_back(b);
        }
      }
      Bytes b = in;
      ASSERT_EQ(TextDecode(*f, b.data(), length), wantResult) << length;
      if (wantResult == kOk) {
        EXPECT_EQ(b, want) << length;
      }
    }
  }
}

TEST(TextFilter, DamagedInputStaysInside) {
  auto f = Dictionary();
  struct Case {
    const char* name;
    Bytes in;
    int want;
  };
  Bytes groupAtEnd(1000, 'a');
  groupAtEnd.back() = 235;  // "the" where one byte is left
  Bytes escapes(1000);
  for (size_t i = 0; i < escapes.size(); ++i) escapes[i] = i & 1 ? 200 : 254;  // half as many bytes out
  Bytes lone(1000, 'a');
  lone.back() = 254;  // a 254 at the end stands for itself
  const Case cases[] = {
      {"group past the end", groupAtEnd, kErrDamaged},
      {"input runs out", escapes, kErrDamaged},
      {"254 at the end", lone, kOk},
      {"codes 252..255 stand for themselves", {252, 253, 255, 254, 1}, kOk},
  };
  for (const auto& c : cases) {
    Bytes b = c.in;  // exactly sized: any write past it is caught by the sanitizers
    EXPECT_EQ(TextDecode(*f, b.data(), static_cast<uint32_t>(b.size())), c.want) << c.name;
    if (c.want == kOk) {
      EXPECT_EQ(b, c.in) << c.name;
    }
  }
}

}  // namespace
}  // namespace nza
