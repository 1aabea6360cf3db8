/*
 * Turns message codes into texts for the user in the current language. The code is the row number
 * in a constant table, and the language, process-wide state behind a mutex, picks the column. The
 * overload with a number builds on the plain one and fills in the placeholder.
 */
#include "qlcrypt/token/common/internal/texts.h"

#include <mutex>

namespace token::common {
namespace {

// One message in simplified Chinese, English and traditional Chinese, chosen by the codes "chn",
// "eng" and "fan".
struct Entry {
  const char16_t *chn;
  const char16_t *eng;
  const char16_t *fan;
};

// In the order of Msg. "%d" stands for a number.
const Entry kTexts[] = {
    {u"令牌库未初始化", u"token library not initialised", u"令牌庫未初始化"},
    {u"未找到令牌", u"no token present", u"未找到令牌"},
    {u"令牌已锁定：口令错误次数过多", u"token locked: too many wrong PINs", u"令牌已鎖定：口令錯誤次數過多"},
    {u"口令错误，还可尝试%d次", u"wrong PIN, %d attempts left", u"口令錯誤，還可嘗試%d次"},
    {u"未选择令牌", u"no token selected", u"未選擇令牌"},
    {u"未验证口令", u"PIN not verified", u"未驗證口令"},
    {u"令牌中没有签名证书", u"no signing certificate on the token", u"令牌中沒有簽名證書"},
    {u"令牌中没有加密证书", u"no encryption certificate on the token", u"令牌中沒有加密證書"},
    {u"令牌中没有签名密钥", u"no signing key on the token", u"令牌中沒有簽名密鑰"},
    {u"令牌中没有加密密钥", u"no encryption key on the token", u"令牌中沒有加密密鑰"},
    {u"输入数据无效", u"invalid input data", u"輸入數據無效"},
    {u"证书无效", u"invalid certificate", u"證書無效"},
    {u"证书与令牌中的密钥不匹配", u"certificate does not match the key on the token",
     u"證書與令牌中的密鑰不匹配"},
    {u"私钥无效", u"invalid private key", u"私鑰無效"},
    {u"数据类型无效", u"unknown data kind", u"數據類型無效"},
    {u"数字信封解密失败", u"envelope cannot be opened", u"數字信封解密失敗"},
    {u"密码运算失败", u"cryptographic operation failed", u"密碼運算失敗"},
    {u"写入令牌失败", u"token storage cannot be written", u"寫入令牌失敗"},
    {u"令牌设置无效", u"unusable token setting", u"令牌設置無效"},
    {u"密钥无法解开，请重新验证口令", u"key cannot be unlocked, verify the PIN again",
     u"密鑰無法解開，請重新驗證口令"},
    {u"口令不能为空", u"PIN must not be empty", u"口令不能為空"},
    {u"口令错误", u"wrong PIN", u"口令錯誤"},
    {u"令牌正忙，请稍后再试", u"token busy, try again later", u"令牌正忙，請稍後再試"},
    {u"令牌模块无法加载", u"token module cannot be loaded", u"令牌模組無法載入"},
    {u"令牌操作失败，错误码%d", u"token operation failed, code %d", u"令牌操作失敗，錯誤碼%d"},
    {u"新口令不符合令牌的要求", u"the token does not accept the new PIN", u"新口令不符合令牌的要求"},
    {u"SM2签名密钥不能用于MD5签名", u"an SM2 signing key does not sign with MD5", u"SM2簽名密鑰不能用於MD5簽名"},
    {u"令牌不支持SM2密钥和证书", u"the token does not support SM2 keys and certificates",
     u"令牌不支援SM2密鑰和證書"},
    {u"内存不足", u"out of memory", u"記憶體不足"},
    {u"令牌不支持数字信封的内容加密算法", u"the token cannot decrypt the envelope's content cipher",
     u"令牌不支援數字信封的內容加密演算法"},
};

// Checks the number of rows, not their order: two swapped rows still compile and show the wrong
// texts. It also relies on CipherUnsupported being the last Msg, so a message added after it needs
// this line changed too.
static_assert(sizeof kTexts / sizeof kTexts[0] == static_cast<size_t>(Msg::CipherUnsupported) + 1,
              "one text per message");

std::mutex languageMutex;
std::string currentLanguage = "chn";

}  // namespace

void setLanguage(const std::string &code) {
  // An unknown code is ignored without an error and the language stays as it was, so
  // currentLanguage only ever holds one of these three.
  if (code != "chn" && code != "eng" && code != "fan") return;
  std::lock_guard<std::mutex> g(languageMutex);
  currentLanguage = code;
}

// Returns a copy made under the lock, so a caller never holds a reference to a string that
// setLanguage is changing.
std::string language() {
  std::lock_guard<std::mutex> g(languageMutex);
  return currentLanguage;
}

// A "%d" in the text stays in place here; messages that carry a number need the other overload.
std::u16string text(Msg m) {
  const Entry &e = kTexts[static_cast<size_t>(m)];
  std::string lang = language();
  return lang == "eng" ? e.eng : lang == "fan" ? e.fan : e.chn;
}

std::u16string text(Msg m, long number) {
  // English counts one attempt, not "1 attempts".
  std::u16string t = m == Msg::WrongPin && number == 1 && language() == "eng" ? u"wrong PIN, %d attempt left" : text(m);
  size_t at = t.find(u"%d");
  // A text without a placeholder comes back whole and the number is dropped.
  if (at == std::u16string::npos) return t;
  std::string digits = std::to_string(number);
  // For WrongPin and 3 in English, at is 11, so "wrong PIN, " + "3" + " attempts left" are joined;
  // the 2 skips "%d".
  return t.substr(0, at) + std::u16string(digits.begin(), digits.end()) + t.substr(at + 2);
}

}  // namespace token::common
