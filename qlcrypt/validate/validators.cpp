#include "qlcrypt/validate/validators.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "qlcrypt/validate/internal/word_table.h"

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

bool isLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

bool isAlnum(char c) { return isDigit(c) || isLetter(c); }

template <typename Pred>
bool allBytes(const std::string &text, Pred pred) {
  for (char c : text)
    if (!pred(c)) return false;
  return true;
}

bool allDigits(const std::string &text) { return allBytes(text, isDigit); }

// The word occurs in the text and its first occurrence ends at the last byte:
// the text ends with the word and holds no earlier occurrence of it.
bool endsWithWord(const std::string &text, const std::string &word) {
  if (word.empty() || text.size() < word.size()) return false;
  std::size_t tail = text.size() - word.size();
  return std::memcmp(text.data() + tail, word.data(), word.size()) == 0 && text.find(word) == tail;
}

// Decimal value of a group of digit bytes (the caller checked them).
int digitsValue(const std::string &text, std::size_t pos, std::size_t n) {
  int v = 0;
  for (std::size_t i = pos; i < pos + n; ++i) v = v * 10 + (text[i] - '0');
  return v;
}

template <std::size_t N>
bool endsWithAny(const std::string &text, const validate::Word (&words)[N]) {
  if (text.size() > 20) return false;
  for (validate::Word w : words)
    if (endsWithWord(text, validate::bilingualWord(w).gb)) return true;
  for (validate::Word w : words)
    if (endsWithWord(text, validate::bilingualWord(w).big5)) return true;
  return false;
}

}  // namespace

int Min(int a, int b) { return b < a ? b : a; }

bool IsName(const std::string &text) {
  static const struct Forbidden {
    bool byte[256] = {};
    Forbidden() {
      static const char kBytes[] = "~`!@#$%^&*()|\\{}[]:;\"'<>,/?";
      static_assert(sizeof kBytes - 1 == 27, "27 forbidden name bytes");
      for (std::size_t i = 0; i + 1 < sizeof kBytes; ++i)
        byte[static_cast<unsigned char>(kBytes[i])] = true;
    }
  } forbidden;
  for (char c : text)
    if (forbidden.byte[static_cast<unsigned char>(c)]) return false;
  return true;
}

bool IsAllDigit(const std::string &text) { return allDigits(text); }

bool IsDate(const std::string &text) {
  if (text.size() != 8 || !allDigits(text)) return false;
  return IsDateA(digitsValue(text, 0, 4), digitsValue(text, 4, 2), digitsValue(text, 6, 2));
}

bool IsDateA(int year, int month, int day) {
  if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1) return false;
  static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  int days = kDays[month - 1];
  if (month == 2 && year % 4 == 0 && (year % 100 != 0 || year % 400 == 0)) days = 29;
  return day <= days;
}

bool IsTime(const std::string &text) {
  if (text.size() != 6 || !allDigits(text)) return false;
  return digitsValue(text, 0, 2) <= 23 && digitsValue(text, 2, 2) <= 59 &&
         digitsValue(text, 4, 2) <= 59;
}

bool IsCurrency(const std::string &text) {
  std::size_t begin = (!text.empty() && (text[0] == '+' || text[0] == '-')) ? 1 : 0;
  std::size_t point = text.find('.', begin);
  std::size_t intEnd = point == std::string::npos ? text.size() : point;
  std::size_t intLen = intEnd - begin;
  std::size_t fracLen = point == std::string::npos ? 0 : text.size() - point - 1;
  if (intLen == 0 || intLen > 13 || fracLen > 2) return false;
  for (std::size_t i = begin; i < text.size(); ++i)
    if (i != point && !isDigit(text[i])) return false;
  return true;
}

bool IsCertNo(const std::string &text) {
  return allBytes(text, [](char c) { return isAlnum(c) || c == '(' || c == ')' || c == '-'; });
}

bool IsAlphanumeric(const std::string &text) { return allBytes(text, isAlnum); }

bool IsMobil(const std::string &text) {
  return text.size() == 11 && allDigits(text) && text[0] == '1' && text[1] == '3';
}

bool IsTelphone(const std::string &text) {
  if (text.size() < 6 || text.size() > 22) return false;
  return allBytes(
      text, [](char c) { return isDigit(c) || c == ' ' || c == '(' || c == ')' || c == '-'; });
}

bool IsAllChar(const std::string &text) {
  return allBytes(text, [](char c) { return c >= 0x21 && c <= 0x7E; });
}

bool IsEmail(const std::string &text) {
  std::size_t at = text.find('@');
  return at != std::string::npos && at + 1 < text.size() && text.size() <= 35;
}

bool IsAccount(const std::string &text) {
  return text.size() >= 11 && text.size() <= 35 && allBytes(text, isAlnum);
}

bool IsProvince(const std::string &text) {
  using validate::Word;
  static const Word kWords[] = {Word::Sheng, Word::Shi, Word::Zizhiqu};
  return endsWithAny(text, kWords);
}

bool IsCity(const std::string &text) {
  using validate::Word;
  static const Word kWords[] = {Word::Shi,  Word::Xian,  Word::Zhou, Word::Meng,
                                Word::Diqu, Word::Kouan, Word::Linqu};
  return endsWithAny(text, kWords);
}

bool CheckLength(const std::string &text, int min, int max) {
  // Compared in 64 bits, so that no length wraps into a negative number.
  long long len = static_cast<long long>(text.size());
  return min <= len && len <= max;
}

bool IsSimplePasswd(const std::string &text) {
  if (text.size() < 2) return true;
  bool same = true, up = true, down = true;
  for (std::size_t i = 1; i < text.size(); ++i) {
    int prev = static_cast<unsigned char>(text[i - 1]);
    int cur = static_cast<unsigned char>(text[i]);
    same = same && cur == static_cast<unsigned char>(text[0]);
    up = up && cur == prev + 1;
    down = down && cur == prev - 1;
    if (!same && !up && !down) return false;
  }
  return true;
}
