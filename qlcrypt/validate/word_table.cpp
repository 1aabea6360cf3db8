#include "qlcrypt/validate/internal/word_table.h"

#include <cstddef>

#include "qlcrypt/platform/internal/load_hook.h"

namespace validate {
namespace {

constexpr std::size_t kWords = static_cast<std::size_t>(Word::Count);

struct Source {
  const char *gb;
  const char *big5;
};

// In the order of Word. The Big5 forms are the traditional characters.
constexpr Source kSource[kWords] = {
    {"\xca\xa1", "\xac\xd9"},                                  // 省
    {"\xca\xd0", "\xa5\xab"},                                  // 市
    {"\xd7\xd4\xd6\xce\xc7\xf8", "\xa6\xdb\xaa\x76\xb0\xcf"},  // 自治区 / 自治區
    {"\xcf\xd8", "\xbf\xa4"},                                  // 县 / 縣
    {"\xd6\xdd", "\xa6\x7b"},                                  // 州
    {"\xc3\xcb", "\xb7\xf9"},                                  // 盟
    {"\xb5\xd8\xc7\xf8", "\xa6\x61\xb0\xcf"},                  // 地区 / 地區
    {"\xbf\xda\xb0\xb6", "\xa4\x66\xa9\xa4"},                  // 口岸
    {"\xc1\xd6\xc7\xf8", "\xaa\x4c\xb0\xcf"},                  // 林区 / 林區
};

BilingualWord table[kWords];

void setUp() {
  for (std::size_t i = 0; i < kWords; ++i) {
    table[i].gb = kSource[i].gb;
    table[i].big5 = kSource[i].big5;
  }
}

void release() {
  for (BilingualWord &w : table) {
    w.gb.clear();
    w.gb.shrink_to_fit();
    w.big5.clear();
    w.big5.shrink_to_fit();
  }
}

// Defined after the table, so in this file's order of construction the table
// exists before the hook fills it and is destroyed after the hook empties it.
platform::LoadHook hook(setUp, release);

}  // namespace

const BilingualWord &bilingualWord(Word w) { return table[static_cast<std::size_t>(w)]; }

}  // namespace validate
