#include "qlcrypt/text/amount.h"

#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <system_error>

#include "qlcrypt/text/str_util.h"

namespace {

constexpr std::size_t kHostLength = 15;
constexpr int kSignShift = 25;  // "1" + 25 == "J"

struct Split {
  std::string integer;
  std::string fraction;
};

// Integer part before the first ".", fraction after it (empty without one).
Split splitAmount(const std::string &text) {
  std::size_t point = text.find('.');
  if (point == std::string::npos) return {text, std::string()};
  return {text.substr(0, point), text.substr(point + 1)};
}

std::string twoDecimals(const std::string &fraction) {
  return StrUtil::FillChar(fraction, 2, '0', true);
}

std::string withoutLeadingZeros(const std::string &digits) {
  std::string r = StrUtil::CutStartChar(digits, '0');
  return r.empty() ? std::string("0") : r;
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Optional sign and digits up to the first other byte, as a 64-bit integer.
// Values beyond the range stop at its ends, as the run-time conversion does.
long long toInt64(const std::string &text) {
  std::size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  const unsigned long long limit =
      negative ? static_cast<unsigned long long>(std::numeric_limits<long long>::max()) + 1
               : static_cast<unsigned long long>(std::numeric_limits<long long>::max());
  unsigned long long v = 0;
  for (; i < text.size() && isDigit(text[i]); ++i) {
    unsigned d = static_cast<unsigned>(text[i] - '0');
    if (v > (limit - d) / 10) {
      v = limit;
      break;
    }
    v = v * 10 + d;
  }
  if (!negative) return static_cast<long long>(v);
  return v == limit ? std::numeric_limits<long long>::min() : -static_cast<long long>(v);
}

// Groups the digits by three from the right: 1234567 -> 1,234,567.
std::string groupByThree(const std::string &digits) {
  std::string r;
  r.reserve(digits.size() + digits.size() / 3);
  std::size_t head = digits.size() % 3;
  if (head == 0 && !digits.empty()) head = 3;
  r.append(digits, 0, head);
  for (std::size_t i = head; i < digits.size(); i += 3) {
    r += ',';
    r.append(digits, i, 3);
  }
  return r;
}

bool isSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

}  // namespace

std::string FormatINRT(const std::string &rate, bool addPercent) {
  if (addPercent && !rate.empty()) return rate + "%";
  return rate;
}

std::string INRTToAs400(const std::string &rate) {
  Split s = splitAmount(rate);
  return StrUtil::FillChar(s.integer, 4, '0', false) + StrUtil::FillChar(s.fraction, 7, '0', true);
}

std::string As400ToCurrency(const std::string &host) {
  std::string t = host;
  if (t.size() < kHostLength) t.insert(0, kHostLength - t.size(), '0');
  unsigned char last = static_cast<unsigned char>(t[kHostLength - 1]);
  bool negative = last >= 'J';
  if (last == '}')
    last = '0';
  else if (last > 'I')
    last = static_cast<unsigned char>(last - kSignShift);
  std::string r = negative ? "-" : "";
  r += withoutLeadingZeros(t.substr(0, 13));
  r += '.';
  r += t[13];
  r += static_cast<char>(last);
  return r;
}

std::string As400ToStrF(const std::string &host) { return CurrencyToStrF(As400ToCurrency(host)); }

std::string CurrencyToAs400(const std::string &currency) {
  bool negative = !currency.empty() && currency[0] == '-';
  Split s = splitAmount(negative ? currency.substr(1) : currency);
  std::string r = StrUtil::FillChar(s.integer + twoDecimals(s.fraction),
                                    static_cast<int>(kHostLength), '0', false);
  if (negative) {
    char &c = r[kHostLength - 1];
    c = c == '0' ? '}' : static_cast<char>(static_cast<unsigned char>(c) + kSignShift);
  }
  return r;
}

std::string CurrencyToStrF(const std::string &currency) {
  std::string t = currency.empty() ? std::string("0") : currency;
  bool negative = t[0] == '-';
  if (t[0] == '-' || t[0] == '+') t.erase(0, 1);
  Split s = splitAmount(t);
  std::string r = negative ? "-" : "";
  r += groupByThree(s.integer);
  r += '.';
  r += twoDecimals(s.fraction);
  return r;
}

std::string StrFToAs400(const std::string &formatted) {
  return CurrencyToAs400(StrFToCurrency(formatted));
}

std::string StrFToCurrency(const std::string &formatted) {
  std::string t;
  t.reserve(formatted.size());
  for (char c : formatted)
    if (c != ',') t += c;
  t = StrUtil::CutStartChar(t, '0');
  if (t.empty() || t[0] == '.') t.insert(0, 1, '0');
  return t;
}

std::string StrToCurrency(const std::string &amount) {
  if (amount.empty()) return std::string();
  std::string t = StrFToCurrency(amount);
  bool negative = t[0] == '-';
  if (negative) t.erase(0, 1);
  Split s = splitAmount(t);
  std::string r = negative ? "-" : "";
  r += std::to_string(toInt64(s.integer));
  r += '.';
  r += twoDecimals(s.fraction);
  return r;
}

double CurrencyToDouble(const std::string &currency) {
  // The longest prefix of the form: spaces, sign, digits [. digits] [e [sign] digits].
  const char *text = currency.data();
  std::size_t n = currency.size(), i = 0;
  while (i < n && isSpace(text[i])) ++i;
  bool negative = false;
  if (i < n && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  std::size_t begin = i;
  std::size_t digits = 0;
  while (i < n && isDigit(text[i])) ++i, ++digits;
  if (i < n && text[i] == '.') {
    ++i;
    while (i < n && isDigit(text[i])) ++i, ++digits;
  }
  if (digits == 0) return 0.0;
  std::size_t end = i;
  if (i < n && (text[i] == 'e' || text[i] == 'E')) {
    std::size_t j = i + 1;
    if (j < n && (text[j] == '+' || text[j] == '-')) ++j;
    if (j < n && isDigit(text[j])) {
      while (j < n && isDigit(text[j])) ++j;
      end = j;
    }
  }
  double v = 0.0;
  std::from_chars_result res = std::from_chars(text + begin, text + end, v);
  if (res.ec == std::errc::result_out_of_range) {
    // Too large or too small for a double: the decimal order of magnitude
    // (significant integer digits, or minus the zeros after the point, plus
    // the exponent) tells which.
    std::size_t k = begin;
    while (k < end && text[k] == '0') ++k;
    long long order = 0;
    while (k < end && isDigit(text[k])) ++k, ++order;
    if (order == 0 && k < end && text[k] == '.')
      for (++k; k < end && text[k] == '0'; ++k) --order;
    while (k < end && text[k] != 'e' && text[k] != 'E') ++k;
    if (k < end) {
      long long ex = toInt64(std::string(text + k + 1, text + end));
      // Bounded so that the sum cannot overflow; any such exponent is far
      // beyond the range of a double.
      const long long bound = 1LL << 50;
      order += ex > bound ? bound : ex < -bound ? -bound : ex;
    }
    v = order > 0 ? HUGE_VAL : 0.0;
  }
  return negative ? -v : v;
}

double StrFToDouble(const std::string &formatted) {
  return CurrencyToDouble(StrFToCurrency(formatted));
}

std::string GetCurInteger(const std::string &host) {
  std::string t = StrUtil::FillChar(host, static_cast<int>(kHostLength), '0', false);
  return withoutLeadingZeros(t.substr(0, 13));
}
