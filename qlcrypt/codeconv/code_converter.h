// TCodeConverter: puts texts of the system property dictionary into the
// client's display language, read from the registry key
// HKEY_LOCAL_MACHINE\SOFTWARE\ZRB\<application name>\Application (values
// "InstallPath" and "Language"):
//
//   "Traditional Chinese"            mode 0x88: GBK converted to Big5 through
//                                    <InstallPath>SysData\GBToBig5.dat
//   "English", "German", "French"    mode 0x00: whole texts replaced through
//   "Japanese"                       mode 0x80: <InstallPath>SysProp\Dict<first
//                                    three bytes of the name>.dat, encrypted
//   anything else, also empty        mode 0x86: texts unchanged
//
// The dictionary is decrypted through the sibling module whose handle the
// caller passes in (its ordinals 29 decrypt and 4 release); the caller loads
// and keeps that module. Construction throws TException with GBK texts.
//
// Threads: a converter has no lock; one thread uses it at a time. Distinct
// converters (copies too) may be used from different threads at once.
#pragma once

#include <string>
#include <vector>

#include "qlcrypt/codeconv/cipher_functions.h"
#include "qlcrypt/config/ini.h"
#include "qlcrypt/config/ini_plus.h"
#include "qlcrypt/platform/compiler.h"
#include "qlcrypt/platform/module.h"
#include "qlcrypt/text/containers.h"

class QLCRYPT_API TCodeConverter {
 public:
  // The modes of GetMode: GBK to Big5 through the table, dictionary, Japanese
  // dictionary, texts unchanged; and the sizes of the two table files.
  static constexpr unsigned char kModeBig5 = 0x88;
  static constexpr unsigned char kModeDictionary = 0x00;
  static constexpr unsigned char kModeJapanese = 0x80;
  static constexpr unsigned char kModeNone = 0x86;
  static constexpr size_t kGbToBig5Size = 47880;
  static constexpr size_t kBig5ToGbSize = 27946;

  // Throws "编码转换模块取加密函数地址时失败" when the module lacks either
  // function, "编码转换模块设置语言时出错" when the language cannot be set
  // (the tables of Traditional Chinese do not load). Without the registry key
  // the folder is empty and the language "Simplified Chinese".
  TCodeConverter(platform::ModuleHandle module, const std::string &applicationName);
  ~TCodeConverter();
  TCodeConverter(const TCodeConverter &) = default;
  TCodeConverter &operator=(const TCodeConverter &) = default;

  // Sets the language and its mode (exact names above). Traditional Chinese
  // loads both tables when not loaded yet and gives the result of that; the
  // dictionary modes (re)load the dictionary, whose outcome does not matter.
  bool SetLanguage(const std::string &language);
  // Reloads the dictionary of the current language; empty when the file is
  // missing or does not decrypt. False then.
  bool LoadDictionary();

  // One text in the current language. Mode 0x88 keeps the length; a text
  // that ends on a lead byte keeps it, a pair with a trail byte below 0x40,
  // 0x7F or 0xFF stays as it is. Without the table (it failed to load), texts
  // stay unchanged.
  std::string Translate(const std::string &text) const;
  // Translate, keeping a final ":", ".", "!", "?", "," as it is, or a final
  // full-width "：", "。", "！", "？", "，" translated on its own.
  std::string TranslateMessage(const std::string &text) const;
  // Every value by TranslateMessage, each entry once, in place. Nothing in
  // mode 0x86; outside mode 0x88 the province codes ("PBPVCCOD") stay.
  void TranslateIni(TIni &ini) const;
  // Every field of every record by TranslateMessage; nothing in mode 0x86.
  void TranslateIniPlus(TIniPlus &ini) const;

  // The current language and mode, the folder of the installation (empty
  // without the registry key) and the dictionary as loaded.
  const std::string &GetLanguage() const { return language_; }
  unsigned char GetMode() const { return mode_; }
  const std::string &GetInstallPath() const { return installPath_; }
  const StringMap &GetDictionary() const { return dictionary_; }
  // The text of the last failed table load ("Open GBToBig5.dat failed" and
  // the like); empty when none failed.
  const std::string &GetLoadError() const { return loadError_; }

 private:
  bool LoadTables();
  void LoadTable(std::vector<unsigned char> &table, size_t size, const char *name);
  std::string TranslateBig5(const std::string &text) const;

  std::string installPath_;
  std::string language_;
  unsigned char mode_ = kModeNone;
  StringMap dictionary_;
  std::vector<unsigned char> big5ToGb_;
  std::vector<unsigned char> gbToBig5_;
  std::string loadError_;
  codeconv::CipherFunctions cipher_;
};
