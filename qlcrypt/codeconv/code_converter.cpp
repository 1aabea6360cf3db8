#include "qlcrypt/codeconv/code_converter.h"

#include <cstring>
#include <new>
#include <optional>

#include "qlcrypt/codeconv/application_key.h"
#include "qlcrypt/codeconv/internal/install_folder.h"
#include "qlcrypt/config/stl_util.h"
#include "qlcrypt/host/registry.h"
#include "qlcrypt/platform/files.h"
#include "qlcrypt/platform/paths.h"
#include "qlcrypt/text/exception.h"

namespace {

// "编码转换模块取加密函数地址时失败"
const char kNoCipherFunctions[] =
    "\xb1\xe0\xc2\xeb\xd7\xaa\xbb\xbb\xc4\xa3\xbf\xe9\xc8\xa1\xbc\xd3\xc3\xdc\xba\xaf\xca\xfd\xb5\xd8"
    "\xd6\xb7\xca\xb1\xca\xa7\xb0\xdc";
// "编码转换模块设置语言时出错"
const char kLanguageFailed[] =
    "\xb1\xe0\xc2\xeb\xd7\xaa\xbb\xbb\xc4\xa3\xbf\xe9\xc9\xe8\xd6\xc3\xd3\xef\xd1\xd4\xca\xb1\xb3\xf6\xb4\xed";

// Full-width marks that TranslateMessage keeps apart: "：", "。", "！", "？", "，".
const char *const kWideMarks[] = {"\xa3\xba", "\xa1\xa3", "\xa3\xa1", "\xa3\xbf", "\xa3\xac"};

unsigned char modeOf(const std::string &language) {
  if (language == "Traditional Chinese") return TCodeConverter::kModeBig5;
  if (language == "English" || language == "German" || language == "French")
    return TCodeConverter::kModeDictionary;
  if (language == "Japanese") return TCodeConverter::kModeJapanese;
  return TCodeConverter::kModeNone;
}

}  // namespace

TCodeConverter::TCodeConverter(platform::ModuleHandle module, const std::string &applicationName) {
  cipher_ = codeconv::CipherFunctions::of(module);
  if (!cipher_.found()) throw TException(kNoCipherFunctions);

  StringMap values;
  std::string language = "Simplified Chinese";
  if (ReadReg(HKEY_LOCAL_MACHINE, codeconv::applicationKey(applicationName), values)) {
    installPath_ = codeconv::folderPrefix(values["InstallPath"]);
    language = values["Language"];
  }
  if (!SetLanguage(language)) throw TException(kLanguageFailed);
}

TCodeConverter::~TCodeConverter() = default;

bool TCodeConverter::SetLanguage(const std::string &language) {
  language_ = language;
  mode_ = modeOf(language);
  if (mode_ == kModeBig5) return LoadTables();
  if (mode_ == kModeDictionary || mode_ == kModeJapanese) LoadDictionary();
  return true;
}

bool TCodeConverter::LoadTables() {
  loadError_.clear();
  try {
    if (big5ToGb_.empty()) LoadTable(big5ToGb_, kBig5ToGbSize, "Big5ToGB.dat");
    if (gbToBig5_.empty()) LoadTable(gbToBig5_, kGbToBig5Size, "GBToBig5.dat");
  } catch (const TException &e) {
    loadError_ = e.GetMessageA();
    return false;
  }
  return true;
}

// The first `size` bytes of the table file (a longer file gives its first
// bytes); the table stays empty (not loaded) on failure.
void TCodeConverter::LoadTable(std::vector<unsigned char> &table, size_t size, const char *name) {
  std::vector<unsigned char> bytes;
  try {
    bytes.assign(size, 0);
  } catch (const std::bad_alloc &) {
    throw TException("No enough memory");
  }
  std::optional<std::string> path = platform::fileSystemPath(installPath_ + "SysData\\" + name);
  std::string content;
  if (!path || !platform::readWholeFile(*path, content)) throw TException(std::string("Open ") + name + " failed");
  if (content.size() < size) throw TException(std::string("Read ") + name + " failed");
  std::memcpy(bytes.data(), content.data(), size);
  table.swap(bytes);
}

bool TCodeConverter::LoadDictionary() {
  dictionary_.clear();
  std::string path = installPath_ + "SysProp\\Dict" + language_.substr(0, 3) + ".dat";
  std::string text;
  if (!cipher_.decryptFile(path, text)) return false;
  STLUtil::ParseString(text, dictionary_, "\r\n");
  return true;
}

std::string TCodeConverter::Translate(const std::string &text) const {
  switch (mode_) {
    case kModeBig5:
      return TranslateBig5(text);
    case kModeDictionary:
    case kModeJapanese: {
      auto it = dictionary_.find(text);
      return it == dictionary_.end() ? text : it->second;
    }
    default:
      return text;
  }
}

// Byte offsets into the GB-to-Big5 table: of a lead byte's row, of a trail
// byte's column; negative (far enough that no sum is an offset) for bytes
// that are no lead or no trail.
namespace {

struct GbOffsets {
  int lead[256];
  int trail[256];
  GbOffsets() {
    for (int b = 0; b < 256; ++b) {
      lead[b] = b >= 0x81 && b <= 0xFE ? (b - 0x81) * 190 * 2 : -(1 << 20);
      trail[b] = b >= 0x40 && b <= 0xFE && b != 0x7F ? (b - 0x40 - (b >= 0x80 ? 1 : 0)) * 2 : -(1 << 20);
    }
  }
};
const GbOffsets kGbOffsets;

}  // namespace

std::string TCodeConverter::TranslateBig5(const std::string &text) const {
  if (gbToBig5_.size() != kGbToBig5Size) return text;
  std::string out(text);
  const auto *in = reinterpret_cast<const unsigned char *>(text.data());
  auto *dst = reinterpret_cast<unsigned char *>(&out[0]);
  const unsigned char *table = gbToBig5_.data();
  const size_t n = text.size();
  size_t i = 0;
  // A lead byte as the last byte stays, so only pairs are looked at.
  while (i + 1 < n) {
    // Runs of ASCII bytes stay as they are: skip them eight at a time.
    if (in[i] < 0x80) {
      uint64_t word;
      while (i + 8 <= n && (std::memcpy(&word, in + i, sizeof word), (word & 0x8080808080808080ull) == 0))
        i += 8;
      if (i + 1 >= n) break;
      if (in[i] < 0x80) {
        ++i;
        continue;
      }
    }
    int row = kGbOffsets.lead[in[i]];
    if (row < 0) {  // 0x80, 0xFF
      ++i;
      continue;
    }
    // A valid lead byte takes its trail byte with it; a pair whose trail byte
    // is below 0x40, 0x7F or 0xFF stays as it is.
    int offset = row + kGbOffsets.trail[in[i + 1]];
    if (offset >= 0) std::memcpy(dst + i, table + offset, 2);
    i += 2;
  }
  return out;
}

std::string TCodeConverter::TranslateMessage(const std::string &text) const {
  if (text.size() < 3) return Translate(text);
  char last = text.back();
  if (last == ':' || last == '.' || last == '!' || last == '?' || last == ',')
    return Translate(text.substr(0, text.size() - 1)) + last;
  std::string tail = text.substr(text.size() - 2);
  for (const char *mark : kWideMarks)
    if (tail == mark) return Translate(text.substr(0, text.size() - 2)) + Translate(tail);
  return Translate(text);
}

void TCodeConverter::TranslateIni(TIni &ini) const {
  if (mode_ == kModeNone) return;
  for (const std::string &section : ini.ListSection()) {
    if (mode_ != kModeBig5 && section == "PBPVCCOD") continue;
    StringPairList entries = ini.GetSection(section);
    for (auto &entry : entries) entry.second = TranslateMessage(entry.second);
    ini.SetSection(section, entries);
  }
}

void TCodeConverter::TranslateIniPlus(TIniPlus &ini) const {
  if (mode_ == kModeNone) return;
  for (const std::string &section : ini.ListSectionName())
    for (StringMap &record : ini[section])
      for (auto &field : record) field.second = TranslateMessage(field.second);
}
