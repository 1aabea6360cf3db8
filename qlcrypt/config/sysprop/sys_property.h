// TSysProperty: the client's code tables and parameters, read from encrypted
// files in the "SysProp\" folder of its installation. The folder is the
// value "InstallPath" of HKEY_LOCAL_MACHINE\SOFTWARE\ZRB\<application
// name>\Application; the files are decrypted through the sibling module
// whose handle the caller passes in (ordinals 29 and 4; the caller loads and
// keeps it) and translated into the client's language by the owned
// TCodeConverter. Which file fills which section: docs/sys_property.md.
//
// Lookups of absent sections or keys give empty results; construction
// throws TException with GBK texts.
//
// Threads: an object has no lock; one thread uses it at a time, its code
// converter with it. Distinct objects (copies too) may be used from
// different threads at once.
#pragma once

#include <string>

#include "qlcrypt/codeconv/code_converter.h"
#include "qlcrypt/config/ini.h"
#include "qlcrypt/config/ini_plus.h"
#include "qlcrypt/platform/compiler.h"
#include "qlcrypt/platform/module.h"
#include "qlcrypt/text/containers.h"

class QLCRYPT_API TSysProperty {
 public:
  // Default numeric parameters, used when their keys are missing or empty.
  static constexpr int kDefaultMaxPackageOpr = 100;
  static constexpr int kDefaultMaxPackageAuth = 100;
  static constexpr int kDefaultCertRenewDays = 30;
  static constexpr int kDefaultAttachMaxNum = 5;

  // Throws "读注册表出错" when the registry key cannot be read,
  // "SysProperty取加密函数地址失败" when the module lacks either function, and
  // what the code converter throws. Loads no file: see LoadWithKey.
  TSysProperty(const std::string &applicationName, platform::ModuleHandle module);
  virtual ~TSysProperty();
  TSysProperty(const TSysProperty &) = default;
  TSysProperty &operator=(const TSysProperty &) = default;

  // Decrypts one file (a full path) into text; false (text unchanged) when it
  // does not decrypt.
  bool LoadEncryptStream(const std::string &path, std::string &text) const;
  // Decrypt, then TIni::LoadFromStream / TIniPlus::LoadStream (line breaks
  // inside values restored) / STLUtil::ParseString at "\r\n".
  bool LoadEncryptIni(const std::string &path, TIni &ini) const;
  bool LoadEncryptIniPlus(const std::string &path, TIniPlus &ini) const;
  bool LoadEncryptProp(const std::string &path, StringMap &map) const;

  // Reloads the dictionary of the language, empties every document, loads the
  // code-table files of the base folder and translates them. Files that do
  // not decrypt are skipped; false when any of them did not.
  bool LoadWithKey();
  // Empties every document; the dictionary and the language stay.
  void Clear();

  // Name -> code (first entry holding the name) and code -> name.
  std::string GetCcyNbr(const std::string &name) const;
  std::string GetC_CcyNbr(const std::string &code) const;
  std::string GetBbkNbr(const std::string &name) const;
  std::string GetC_BbkNbr(const std::string &code) const;
  std::string GetApvCod(const std::string &name) const;
  std::string GetC_ApvCod(const std::string &code) const;
  std::string GetCorPst(const std::string &name) const;
  std::string GetC_CorPst(const std::string &code) const;
  std::string GetCtfTyp(const std::string &name) const;
  std::string GetC_CtfTyp(const std::string &code) const;
  std::string GetCtnCod(const std::string &name) const;
  std::string GetC_CtnCod(const std::string &code) const;
  std::string GetAgcTyp(const std::string &name) const;
  std::string GetC_AgcTyp(const std::string &code) const;
  std::string GetAgpTyp(const std::string &name) const;
  std::string GetC_AgpTyp(const std::string &code) const;
  std::string GetSalTyp(const std::string &name) const;
  std::string GetC_SalTyp(const std::string &code) const;
  std::string GetBusCod(const std::string &name) const;
  std::string GetC_BusCod(const std::string &code) const;
  std::string GetStlChn(const std::string &name) const;
  std::string GetC_StlChn(const std::string &code) const;
  // Cities ("PBCTYCOD"); the municipalities 北京市, 上海市, 重庆市 and 天津市
  // (GBK, or as the language writes them) are looked up as provinces.
  std::string GetCtyCod(const std::string &name) const;
  std::string GetC_CtyCod(const std::string &code) const;
  // Code -> name of the other tables.
  std::string GetC_UsrTyp(const std::string &code) const;
  std::string GetC_UsrSts(const std::string &code) const;
  std::string GetC_IntCod(const std::string &code) const;
  std::string GetC_StsCod(const std::string &code) const;
  std::string GetC_AccItm(const std::string &code) const;
  std::string GetC_IntTyp(const std::string &code) const;
  std::string GetC_ReqSts(const std::string &code) const;
  std::string GetC_RtnFlg(const std::string &code) const;
  std::string GetC_OprChn(const std::string &code) const;
  std::string GetC_OprCod(const std::string &code) const;
  std::string GetC_OrdSta(const std::string &code) const;
  std::string GetC_OrdSts(const std::string &code) const;
  std::string GetCcyIco(const std::string &code) const;  // currency code -> icon file
  std::string GetCcyUnt(const std::string &code) const;  // currency code -> unit name
  std::string GetEmergency(const std::string &code) const;  // notice code -> text
  std::string GetBusCtr(const std::string &busCod) const;   // business code -> control data

  // Whole sections; an absent one is created empty (TIni operator[]).
  StringMap GetSysParam();    // "SYSPARAM"
  StringMap GetHostParam();   // "HOSTPARAM"
  StringMap GetHostExpand();  // "HOSTEXPAND"
  StringMap GetCities();      // "PBCTYCOD"
  StringMap GetProvince();    // "PBPVCCOD"
  // The children of a node of the province and city tree, in their order,
  // with their names: the keys of section "TREE.<node>" ("TREE.0": the
  // provinces). Empty for a leaf or an unknown node.
  StringPairList GetAllChild(const std::string &node);

  // Section "OTHER" keys MAX_PACKAGE_PAYOPR, MAX_PACKAGE_PAYAUTH,
  // CERT_RENEW_DAYS, section "ATTACH" key MAX_NUM, by StrUtil::ToInt; the
  // defaults above when the key is missing or empty.
  int GetMaxPackageOpr() const;
  int GetMaxPackageAuth() const;
  int GetCertRenewDays() const;
  int GetAttachMaxNum() const;
  // Section "FILETRANSFER" key FILTER split at "|"; empty when there is none.
  StringList GetFilter() const;
  // Section "LINKER" entry of the key, else the built-in address for QLHOME,
  // DEMO, FAQ, SERVICE, MSGBOARD and HOME (DefaultLinker); empty for others.
  std::string GetLinker(const std::string &key) const;
  // The built-in address of QLHOME, DEMO, FAQ, SERVICE, MSGBOARD or HOME;
  // empty for other keys.
  static std::string DefaultLinker(const std::string &key);

  // The folder of the files, the documents as last loaded and the owned code
  // converter; valid as long as this object, changed by LoadWithKey and Clear.
  const std::string &GetBaseFolder() const { return baseFolder_; }
  const TIni &GetCodeTables() const { return codes_; }
  const TIni &GetFieldDefinitions() const { return fieldDefinitions_; }
  const TIni &GetPatterns() const { return patterns_; }
  const TIniPlus &GetFinanceFormats() const { return financeFormats_; }
  const TIniPlus &GetReportContents() const { return reportContents_; }
  const StringMap &GetReportDescriptions() const { return reportDescriptions_; }
  const TCodeConverter &GetCodeConverter() const { return converter_; }
  TCodeConverter &GetCodeConverter() { return converter_; }

 private:
  int Number(const std::string &section, const std::string &key, int fallback) const;
  bool IsMunicipality(const std::string &name, std::string *gbkName) const;

  std::string applicationName_;
  std::string baseFolder_;
  codeconv::CipherFunctions cipher_;
  TCodeConverter converter_;
  TIni codes_;
  TIni fieldDefinitions_;
  TIni patterns_;
  TIniPlus financeFormats_;
  TIniPlus reportContents_;
  StringMap reportDescriptions_;
};
