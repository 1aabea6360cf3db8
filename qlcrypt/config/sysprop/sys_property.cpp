/*
 * Finds the installation folder in the registry, decrypts the files of its subfolder into six
 * in-memory documents and answers code, name and parameter lookups from them. Construction settles
 * the folder, the cipher functions and the converter; the documents stay empty until LoadWithKey
 * runs. File text passes through LoadEncryptStream into a parser, and translation comes last, once
 * the documents are filled. The lookups read codes_, which merges three files and the loan lists
 * derived from host parameters.
 */
#include "qlcrypt/config/sysprop/sys_property.h"

#include "qlcrypt/codeconv/application_key.h"
#include "qlcrypt/codeconv/internal/install_folder.h"
#include "qlcrypt/config/stl_util.h"
#include "qlcrypt/host/registry.h"
#include "qlcrypt/text/exception.h"
#include "qlcrypt/text/str_util.h"

namespace {

// "读注册表出错"
const char kRegistryFailed[] = "\xb6\xc1\xd7\xa2\xb2\xe1\xb1\xed\xb3\xf6\xb4\xed";
// "SysProperty取加密函数地址失败"
const char kNoCipherFunctions[] =
    "SysProperty\xc8\xa1\xbc\xd3\xc3\xdc\xba\xaf\xca\xfd\xb5\xd8\xd6\xb7\xca\xa7\xb0\xdc";

// 北京市, 上海市, 重庆市, 天津市: cities that are provinces of their own.
const char *const kMunicipalities[] = {"\xb1\xb1\xbe\xa9\xca\xd0", "\xc9\xcf\xba\xa3\xca\xd0",
                                       "\xd6\xd8\xc7\xec\xca\xd0", "\xcc\xec\xbd\xf2\xca\xd0"};

// Section names shared by the plain lookups, the municipality handling and the tree, so that these
// read the same tables.
const char kProvinces[] = "PBPVCCOD";
const char kCities[] = "PBCTYCOD";

// Built-in addresses of GetLinker.
const std::pair<const char *, const char *> kLinkers[] = {
    {"QLHOME", "https://ebank.example.com/"},
    {"DEMO", "https://ebank.example.com/demo/"},
    {"FAQ", "https://ebank.example.com/faq/"},
    {"SERVICE", "https://ebank.example.com/service/"},
    {"MSGBOARD", "https://ebank.example.com/msgboard/"},
    {"HOME", "https://www.example.com/"},
};

// An unreadable key throws, but a key without InstallPath does not: operator[] then yields an
// empty string and the result is the relative folder "SysProp\".
std::string baseFolderOf(const std::string &applicationName) {
  StringMap values;
  if (!ReadReg(HKEY_LOCAL_MACHINE, codeconv::applicationKey(applicationName), values))
    throw TException(kRegistryFailed);
  // folderPrefix supplies the separator, so the stored path may come with or without a final one.
  return codeconv::folderPrefix(values["InstallPath"]) + "SysProp\\";
}

// Checks the functions once, during construction, so that the load methods can use cipher_ without
// testing it again.
codeconv::CipherFunctions cipherFunctions(platform::ModuleHandle module) {
  codeconv::CipherFunctions f = codeconv::CipherFunctions::of(module);
  if (!f.found()) throw TException(kNoCipherFunctions);
  return f;
}

}  // namespace

// Members are initialized in the order the header declares them, which fixes which error wins: the
// registry is read first, then the cipher functions are resolved, then the converter is built.
// With an unknown application and a module lacking the functions, the registry text is thrown.
TSysProperty::TSysProperty(const std::string &applicationName, platform::ModuleHandle module)
    : applicationName_(applicationName),
      baseFolder_(baseFolderOf(applicationName)),
      cipher_(cipherFunctions(module)),
      converter_(module, applicationName) {}

TSysProperty::~TSysProperty() = default;

bool TSysProperty::LoadEncryptStream(const std::string &path, std::string &text) const {
  return cipher_.decryptFile(path, text);
}

// Decrypts into a local string first, so a file that fails leaves the caller's document as it was.
bool TSysProperty::LoadEncryptIni(const std::string &path, TIni &ini) const {
  std::string text;
  if (!LoadEncryptStream(path, text)) return false;
  ini.LoadFromStream(text);
  return true;
}

// The true argument asks LoadStream to restore line breaks inside values.
bool TSysProperty::LoadEncryptIniPlus(const std::string &path, TIniPlus &ini) const {
  std::string text;
  if (!LoadEncryptStream(path, text)) return false;
  ini.LoadStream(text, true);
  return true;
}

bool TSysProperty::LoadEncryptProp(const std::string &path, StringMap &map) const {
  std::string text;
  if (!LoadEncryptStream(path, text)) return false;
  STLUtil::ParseString(text, map, "\r\n");
  return true;
}

// Order matters throughout: dictionary, Clear, files, derived sections, translation. A failing
// file only turns the result false; the remaining steps still run on what was loaded.
bool TSysProperty::LoadWithKey() {
  unsigned char mode = converter_.GetMode();
  if (mode == TCodeConverter::kModeDictionary || mode == TCodeConverter::kModeJapanese)
    converter_.LoadDictionary();
  // Without this, a file that fails now would leave its document from the previous load in place,
  // already translated, and the translation below would run over it a second time.
  Clear();
  bool all = true;

  // The code tables of three files form one document; a section found in
  // several of them collects the entries of all, in this order.
  std::string codeText;
  for (const char *name : {"sysparam.ini", "city.ini", "hostparam.ini"}) {
    std::string text;
    if (LoadEncryptStream(baseFolder_ + name, text)) {
      codeText += text;
      // Keeps the last line of one file apart from the first line of the next when a file ends
      // without a line break.
      codeText += "\r\n";
    } else {
      all = false;
    }
  }
  codes_.LoadFromStream(codeText);
  // Host parameters LOUSDPPS (loan purposes) and LOGRTTYP (loan guarantee
  // types) carry their code tables as "code=name" items joined by ";";
  // each becomes a code section of its own.
  for (const char *entry : {"LOUSDPPS", "LOGRTTYP"}) {
    // For example, "01=A;02=B;" becomes a section with the lines "01=A" and "02=B", which
    // GetProperty(entry, "02") then answers with "B". Needs codes_ loaded, and runs before
    // translation so that the new sections are translated too.
    std::string list = codes_.GetProperty("HOSTPARAM", entry);
    if (list.empty()) continue;
    StringList items;
    STLUtil::ParseString(list, ";", items);
    StringList lines;
    for (const std::string &item : items)
      if (!item.empty()) lines.push_back(item);
    codes_.AddSection(entry, lines);
  }

  // The load stands left of && on purpose: with all on the left, one earlier failure would
  // short-circuit and skip the remaining files.
  all = LoadEncryptIni(baseFolder_ + "flddef.ini", fieldDefinitions_) && all;
  all = LoadEncryptIni(baseFolder_ + "pattern.ini", patterns_) && all;
  all = LoadEncryptIniPlus(baseFolder_ + "financefmt.ini", financeFormats_) && all;
  all = LoadEncryptIniPlus(baseFolder_ + "repcontent.ini", reportContents_) && all;
  all = LoadEncryptProp(baseFolder_ + "repdescript.ini", reportDescriptions_) && all;

  // Display texts into the client's language; the patterns are matched
  // against data and stay as they are.
  converter_.TranslateIni(codes_);
  converter_.TranslateIni(fieldDefinitions_);
  converter_.TranslateIniPlus(financeFormats_);
  converter_.TranslateIniPlus(reportContents_);
  // Only the values change; the keys stay as the files give them, so callers find a description
  // under the same key in each language.
  if (converter_.GetMode() != TCodeConverter::kModeNone)
    for (auto &entry : reportDescriptions_) entry.second = converter_.TranslateMessage(entry.second);
  return all;
}

// Afterwards lookups behave as before the first load: names and codes come back empty and the
// numeric getters return their defaults.
void TSysProperty::Clear() {
  codes_.Clear();
  fieldDefinitions_.Clear();
  patterns_.Clear();
  financeFormats_.Clear();
  reportContents_.Clear();
  reportDescriptions_.clear();
}

// Defines both directions over one section: GetKey searches by name, GetProperty reads by code.
// Names are compared with the loaded tables, thus with translated texts where the converter
// changed them.
#define QLCRYPT_LOOKUP_PAIR(Name, section)                                      \
  std::string TSysProperty::Get##Name(const std::string &name) const {          \
    return codes_.GetKey(section, name);                                        \
  }                                                                             \
  std::string TSysProperty::GetC_##Name(const std::string &code) const {        \
    return codes_.GetProperty(section, code);                                   \
  }
// Code to name only. The argument carries the C_ prefix itself where the method has one, as in
// C_UsrTyp for GetC_UsrTyp.
#define QLCRYPT_LOOKUP(Name, section)                                           \
  std::string TSysProperty::Get##Name(const std::string &code) const {          \
    return codes_.GetProperty(section, code);                                   \
  }

QLCRYPT_LOOKUP_PAIR(CcyNbr, "PBCCYNBR")
QLCRYPT_LOOKUP_PAIR(BbkNbr, "BANKNO")
QLCRYPT_LOOKUP_PAIR(ApvCod, kProvinces)
QLCRYPT_LOOKUP_PAIR(CorPst, "NCCORPST")
QLCRYPT_LOOKUP_PAIR(CtfTyp, "NCCTFTYP")
QLCRYPT_LOOKUP_PAIR(CtnCod, "PBCNRCOD")
QLCRYPT_LOOKUP_PAIR(AgcTyp, "AGCTYP")
QLCRYPT_LOOKUP_PAIR(AgpTyp, "AGPTYP")
QLCRYPT_LOOKUP_PAIR(SalTyp, "SALTYP")
QLCRYPT_LOOKUP_PAIR(BusCod, "NCBUSCOD")
QLCRYPT_LOOKUP_PAIR(StlChn, "NCSTLCHN")
QLCRYPT_LOOKUP(C_UsrTyp, "NCUSRTYP")
QLCRYPT_LOOKUP(C_UsrSts, "NCUSRSTS")
QLCRYPT_LOOKUP(C_IntCod, "ACINTCOD")
QLCRYPT_LOOKUP(C_StsCod, "STSCOD")
QLCRYPT_LOOKUP(C_AccItm, "ACACCITM")
QLCRYPT_LOOKUP(C_IntTyp, "ACINTTYP")
QLCRYPT_LOOKUP(C_ReqSts, "NCREQSTA")
QLCRYPT_LOOKUP(C_RtnFlg, "NCRTNFLG")
QLCRYPT_LOOKUP(C_OprChn, "NCOPRCHN")
QLCRYPT_LOOKUP(C_OprCod, "NCGRTOPR")
QLCRYPT_LOOKUP(C_OrdSta, "NCORDSTA")
QLCRYPT_LOOKUP(C_OrdSts, "NCORDSTS")
QLCRYPT_LOOKUP(CcyIco, "CURRENCYICON")
QLCRYPT_LOOKUP(CcyUnt, "CURRENCYUNIT")
QLCRYPT_LOOKUP(Emergency, "EMERGENCY")
QLCRYPT_LOOKUP(BusCtr, "NCBUSCTL.CTLDTA")

#undef QLCRYPT_LOOKUP_PAIR
#undef QLCRYPT_LOOKUP

bool TSysProperty::IsMunicipality(const std::string &name, std::string *gbkName) const {
  // Accepts the GBK spelling or the converter's translation of it, and hands back the GBK one as a
  // common form. On false, gbkName is not written.
  for (const char *m : kMunicipalities) {
    if (name == m || name == converter_.Translate(m)) {
      *gbkName = m;
      return true;
    }
  }
  return false;
}

std::string TSysProperty::GetCtyCod(const std::string &name) const {
  std::string gbk;
  if (IsMunicipality(name, &gbk)) {
    // The province section is in GBK or, once translated, in the language's
    // spelling; the name may be given in either.
    for (const std::string &spelling : {name, gbk, converter_.Translate(gbk)}) {
      // In a table left in GBK, a translated name fails at first and the GBK spelling finds the
      // code. In a translated table, a GBK name fails twice and its translation finds it.
      std::string code = codes_.GetKey(kProvinces, spelling);
      if (!code.empty()) return code;
    }
    return std::string();
  }
  return codes_.GetKey(kCities, name);
}

// City table first. A code found only among the provinces counts when its name is a municipality:
// "11" gives 北京市, while "44" (广东省) gives an empty string.
std::string TSysProperty::GetC_CtyCod(const std::string &code) const {
  std::string name = codes_.GetProperty(kCities, code);
  if (!name.empty()) return name;
  std::string province = codes_.GetProperty(kProvinces, code);
  std::string gbk;
  return IsMunicipality(province, &gbk) ? province : std::string();
}

// These are not const because operator[] may add the section. They return copies, so edits by the
// caller do not reach codes_.
StringMap TSysProperty::GetSysParam() { return codes_["SYSPARAM"]; }
StringMap TSysProperty::GetHostParam() { return codes_["HOSTPARAM"]; }
StringMap TSysProperty::GetHostExpand() { return codes_["HOSTEXPAND"]; }
StringMap TSysProperty::GetCities() { return codes_[kCities]; }
StringMap TSysProperty::GetProvince() { return codes_[kProvinces]; }

// Node "44" reads the keys of "TREE.44", such as 4401 and 4403. A code named in neither table is
// still listed, with an empty name.
StringPairList TSysProperty::GetAllChild(const std::string &node) {
  StringPairList children;
  for (const std::string &code : codes_.ListKey("TREE." + node)) {
    std::string name = codes_.GetProperty(kCities, code);
    if (name.empty()) name = codes_.GetProperty(kProvinces, code);
    children.emplace_back(code, name);
  }
  return children;
}

// The fallback covers only a missing or empty value; other text, numeric or not, goes to ToInt.
int TSysProperty::Number(const std::string &section, const std::string &key, int fallback) const {
  std::string value = codes_.GetProperty(section, key);
  return value.empty() ? fallback : StrUtil::ToInt(value);
}

int TSysProperty::GetMaxPackageOpr() const {
  return Number("OTHER", "MAX_PACKAGE_PAYOPR", kDefaultMaxPackageOpr);
}
int TSysProperty::GetMaxPackageAuth() const {
  return Number("OTHER", "MAX_PACKAGE_PAYAUTH", kDefaultMaxPackageAuth);
}
int TSysProperty::GetCertRenewDays() const {
  return Number("OTHER", "CERT_RENEW_DAYS", kDefaultCertRenewDays);
}
int TSysProperty::GetAttachMaxNum() const { return Number("ATTACH", "MAX_NUM", kDefaultAttachMaxNum); }

StringList TSysProperty::GetFilter() const {
  std::string filter = codes_.GetProperty("FILETRANSFER", "FILTER");
  StringList out;
  // A value "Text|*.txt|All|*.*" yields four entries, description and mask in turn.
  if (!filter.empty()) STLUtil::ParseString(filter, "|", out);
  return out;
}

// An entry in the loaded files overrides the built-in address, and an empty entry counts as
// missing. Before LoadWithKey the built-in addresses already answer.
std::string TSysProperty::GetLinker(const std::string &key) const {
  std::string address = codes_.GetProperty("LINKER", key);
  return address.empty() ? DefaultLinker(key) : address;
}

// Static, so it needs no installation. Keys match exactly, including case.
std::string TSysProperty::DefaultLinker(const std::string &key) {
  for (const auto &[name, address] : kLinkers)
    if (key == name) return address;
  return std::string();
}

// Emitted here so that the library exports them (a Windows DLL exports only
// what it defines).
constexpr int TSysProperty::kDefaultMaxPackageOpr;
constexpr int TSysProperty::kDefaultMaxPackageAuth;
constexpr int TSysProperty::kDefaultCertRenewDays;
constexpr int TSysProperty::kDefaultAttachMaxNum;
