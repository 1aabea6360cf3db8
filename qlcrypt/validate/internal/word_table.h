// The bilingual word table: words of the system kept twice, as GBK bytes and
// as Big5 bytes (a word has the same number of bytes in both). It is built
// while the library loads and never changes afterwards, so any thread may
// read it without a lock.
#pragma once

#include <string>

namespace validate {

enum class Word {
  Sheng,    // 省
  Shi,      // 市
  Zizhiqu,  // 自治区
  Xian,     // 县
  Zhou,     // 州
  Meng,     // 盟
  Diqu,     // 地区
  Kouan,    // 口岸
  Linqu,    // 林区
  Count
};

struct BilingualWord {
  std::string gb;
  std::string big5;
};

// The entry of the word; valid from library load to unload.
const BilingualWord &bilingualWord(Word w);

}  // namespace validate
