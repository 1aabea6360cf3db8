/*
 * Runs TSysProperty against a sample installation that each test creates for itself, with its own
 * registry values, encrypted files and module. Expected names are written as UTF-16 and converted
 * with gbk, or given as raw bytes for Traditional Chinese, because the object returns narrow
 * strings. The tests cover lookups in both directions, sections and parameters, translation, files
 * that fail to decrypt, a folder name ending in a backslash byte, and the texts thrown by
 * construction. Several tests alter files or registry values midway, so their statements depend on
 * order.
 */
#include "qlcrypt/config/sysprop/sys_property.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>

#include "qlcrypt/codeconv/application_key.h"
#include "qlcrypt/host/registry.h"
#include "qlcrypt/platform/textconv.h"
#include "testdata/sample_fixture.h"
#include "testsupport/file_bytes.h"
#include "testsupport/test_support.h"
#include "testsupport/utility_texts.h"
#include "qlcrypt/text/exception.h"

namespace {

using testing_support::gbk;
using testing_support::SampleInstallation;
using testing_support::tMessageOf;

using Lookup = std::string (TSysProperty::*)(const std::string &) const;

// One table row tested in both directions, through member pointers; the name is converted to GBK
// when it is compared.
struct Pair {
  Lookup byName, byCode;
  const char *code;
  std::u16string name;
};

// Name -> code and code -> name over the sample's tables.
const Pair kPairs[] = {
    {&TSysProperty::GetCcyNbr, &TSysProperty::GetC_CcyNbr, "32", u"美元"},
    {&TSysProperty::GetBbkNbr, &TSysProperty::GetC_BbkNbr, "308584000013", u"招商银行"},
    {&TSysProperty::GetApvCod, &TSysProperty::GetC_ApvCod, "44", u"广东省"},
    {&TSysProperty::GetCorPst, &TSysProperty::GetC_CorPst, "03", u"私营企业"},
    {&TSysProperty::GetCtfTyp, &TSysProperty::GetC_CtfTyp, "C01", u"营业执照"},
    {&TSysProperty::GetCtnCod, &TSysProperty::GetC_CtnCod, "HK", u"中国香港"},
    {&TSysProperty::GetAgcTyp, &TSysProperty::GetC_AgcTyp, "2", u"代扣费用"},
    {&TSysProperty::GetAgpTyp, &TSysProperty::GetC_AgpTyp, "01", u"单位代理"},
    {&TSysProperty::GetSalTyp, &TSysProperty::GetC_SalTyp, "3", u"津贴"},
    {&TSysProperty::GetBusCod, &TSysProperty::GetC_BusCod, "N02031", u"汇款"},
    {&TSysProperty::GetStlChn, &TSysProperty::GetC_StlChn, "R", u"实时"},
    {&TSysProperty::GetCtyCod, &TSysProperty::GetC_CtyCod, "4403", u"深圳市"},
    {&TSysProperty::GetCtyCod, &TSysProperty::GetC_CtyCod, "11", u"北京市"},  // a municipality
    {&TSysProperty::GetCtyCod, &TSysProperty::GetC_CtyCod, "50", u"重庆市"},
};

// For tables that offer only code to name.
struct Single {
  Lookup byCode;
  const char *code;
  std::u16string value;
};

// Values are the untranslated ones, so these rows hold only for a sample created without a
// language.
const Single kSingles[] = {
    {&TSysProperty::GetC_UsrTyp, "2", u"审批员"},     {&TSysProperty::GetC_UsrSts, "L", u"锁定"},
    {&TSysProperty::GetC_IntCod, "02", u"定期利息"},  {&TSysProperty::GetC_StsCod, "1", u"失败"},
    {&TSysProperty::GetC_AccItm, "215", u"单位定期存款"}, {&TSysProperty::GetC_IntTyp, "2", u"按月计息"},
    {&TSysProperty::GetC_ReqSts, "FIN", u"完成"},     {&TSysProperty::GetC_RtnFlg, "B", u"退票"},
    {&TSysProperty::GetC_OprChn, "1", u"网上银行"},   {&TSysProperty::GetC_OprCod, "02", u"审批"},
    {&TSysProperty::GetC_OrdSta, "B", u"处理中"},     {&TSysProperty::GetC_OrdSts, "C", u"已撤销"},
    {&TSysProperty::GetCcyIco, "21", u"hkd.ico"},     {&TSysProperty::GetCcyUnt, "10", u"元"},
    {&TSysProperty::GetEmergency, "01", u"系统将于今晚二十二时停机维护"},
    {&TSysProperty::GetBusCtr, "N02030", u"单笔限额5000000"},
};

// Walks both tables above, checking each row's hit and, with a key the sample does not hold, its
// empty result.
TEST(SysProperty, EveryLookupOfTheSample) {
  SampleInstallation sample;
  TSysProperty prop(sample.application, sample.module);
  EXPECT_EQ(sample.installPath() + "SysProp\\", prop.GetBaseFolder());
  // Construction loads no file, so even a code the sample contains gives an empty string here.
  EXPECT_EQ("", (prop.*kPairs[0].byCode)(kPairs[0].code)) << "nothing before LoadWithKey";
  ASSERT_TRUE(prop.LoadWithKey());

  for (const Pair &p : kPairs) {
    // The row's code and name must map onto each other, which needs the name to belong to the
    // first entry holding it.
    EXPECT_EQ(p.code, (prop.*p.byName)(gbk(p.name))) << p.code;
    EXPECT_EQ(gbk(p.name), (prop.*p.byCode)(p.code)) << p.code;
    EXPECT_EQ("", (prop.*p.byName)("no such name"));
    EXPECT_EQ("", (prop.*p.byCode)("no such code"));
  }
  for (const Single &s : kSingles) {
    EXPECT_EQ(gbk(s.value), (prop.*s.byCode)(s.code)) << s.code;
    EXPECT_EQ("", (prop.*s.byCode)("no such code"));
  }
  // A province that is no municipality is no city.
  EXPECT_EQ("", prop.GetC_CtyCod("44"));
  // The name exists as a province but is no municipality, so only the city table is searched and
  // nothing is found.
  EXPECT_EQ("", prop.GetCtyCod(gbk(u"广东省")));
}

// Sample values differ from the built-in defaults where possible, so that a getter returning its
// default by mistake would fail.
TEST(SysProperty, SectionsTreeAndParameters) {
  SampleInstallation sample;
  TSysProperty prop(sample.application, sample.module);
  ASSERT_TRUE(prop.LoadWithKey());

  EXPECT_EQ("3.2.1", prop.GetSysParam()["VERSION"]);
  EXPECT_EQ("443", prop.GetHostParam()["HOSTPORT"]);
  EXPECT_EQ("60", prop.GetHostExpand()["TIMEOUT"]);
  // Counts only the city section; municipalities live among the provinces and are not included.
  EXPECT_EQ(4u, prop.GetCities().size());
  EXPECT_EQ(gbk(u"江苏省"), prop.GetProvince()["32"]);

  // The list is compared in order, and each code comes paired with its name from the city table.
  EXPECT_EQ((StringPairList{{"4401", gbk(u"广州市")}, {"4403", gbk(u"深圳市")}}), prop.GetAllChild("44"));
  StringPairList provinces = prop.GetAllChild("0");
  // Asserted, not expected, because the next line indexes the list.
  ASSERT_EQ(6u, provinces.size());
  EXPECT_EQ(std::make_pair(std::string("11"), gbk(u"北京市")), provinces[0]);
  EXPECT_TRUE(prop.GetAllChild("4401").empty());

  // The loan code lists of the host parameters become sections of their own.
  EXPECT_EQ(gbk(u"固定资产投资"), prop.GetCodeTables().GetProperty("LOUSDPPS", "02"));
  EXPECT_EQ(gbk(u"质押"), prop.GetCodeTables().GetProperty("LOGRTTYP", "4"));

  // The default is 100 for both package limits, so 200 and 300 can only come from the files.
  EXPECT_EQ(200, prop.GetMaxPackageOpr());
  EXPECT_EQ(300, prop.GetMaxPackageAuth());
  EXPECT_EQ(TSysProperty::kDefaultCertRenewDays, prop.GetCertRenewDays());  // not in the sample
  EXPECT_EQ(10, prop.GetAttachMaxNum());
  // Three separators give four entries, with the descriptions in GBK.
  EXPECT_EQ((StringList{gbk(u"文本文件(*.txt)"), "*.txt", gbk(u"所有文件(*.*)"), "*.*"}), prop.GetFilter());

  // The file's entry wins over the built-in address of the same key; the keys in the loop below
  // have no such entry and fall back.
  EXPECT_EQ("https://ebank.example.com/corporate/", prop.GetLinker("QLHOME"));
  for (const char *key : {"DEMO", "FAQ", "SERVICE", "MSGBOARD", "HOME"}) {
    EXPECT_EQ(TSysProperty::DefaultLinker(key), prop.GetLinker(key));
    EXPECT_EQ(0u, prop.GetLinker(key).find("https://")) << key;
  }
  EXPECT_EQ("", prop.GetLinker("OTHER"));

  EXPECT_EQ(gbk(u"账号"), prop.GetFieldDefinitions().GetProperty("ACCNBR", "NAME"));
  EXPECT_EQ("^[0-9]{10,20}$", prop.GetPatterns().GetProperty("PATTERN", "ACCNBR"));
  EXPECT_EQ(gbk(u"负债"), prop.GetFinanceFormats().GetField("BALANCE", "ITEM", 1));
  EXPECT_EQ("15", prop.GetReportContents().GetField("R001", "WIDTH", 1));
  EXPECT_EQ(gbk(u"交易明细表"), prop.GetReportDescriptions().at("R002"));

  // Copies are whole and independent.
  TSysProperty copy = prop;
  prop.Clear();
  EXPECT_EQ("", prop.GetC_CcyNbr("32"));
  EXPECT_TRUE(prop.GetFilter().empty());
  // The sample's 200 is gone after Clear, and the default takes over.
  EXPECT_EQ(TSysProperty::kDefaultMaxPackageOpr, prop.GetMaxPackageOpr());
  EXPECT_EQ(gbk(u"美元"), copy.GetC_CcyNbr("32"));
}

// Two languages that treat the province table differently: English leaves it in GBK, Traditional
// Chinese converts it. Together they exercise the spellings GetCtyCod tries.
TEST(SysProperty, TranslatedIntoTheLanguage) {
  {
    SampleInstallation sample("English");
    TSysProperty prop(sample.application, sample.module);
    ASSERT_TRUE(prop.LoadWithKey());
    EXPECT_EQ("Renminbi", prop.GetC_CcyNbr("10"));
    EXPECT_EQ("10", prop.GetCcyNbr("Renminbi"));
    // A text without a dictionary entry keeps its GBK form instead of turning empty.
    EXPECT_EQ(gbk(u"欧元"), prop.GetC_CcyNbr("35"));  // not in the dictionary
    EXPECT_EQ(gbk(u"广东省"), prop.GetC_ApvCod("44"));  // provinces stay
    EXPECT_EQ("Shenzhen", prop.GetC_CtyCod("4403"));
    // "Beijing" is recognized through the translation of 北京市, misses in the GBK province table,
    // and is found on the second try under the GBK spelling.
    EXPECT_EQ("11", prop.GetCtyCod("Beijing"));
    EXPECT_EQ("11", prop.GetCtyCod(gbk(u"北京市")));
    EXPECT_EQ("Account number", prop.GetFieldDefinitions().GetProperty("ACCNBR", "NAME"));
  }
  {
    SampleInstallation sample("Traditional Chinese");
    TSysProperty prop(sample.application, sample.module);
    ASSERT_TRUE(prop.LoadWithKey());
    // If the documents were kept and translated again, text already converted would be converted
    // twice and the byte comparisons below would fail.
    ASSERT_TRUE(prop.LoadWithKey()) << "a second load starts from the files again";
    const std::string renminbi = "\xa4\x48\xa5\xc1\xb9\xf4";   // 人民幣
    const std::string guangdong = "\xbc\x73\xaa\x46\xac\xd9";  // 廣東省
    const std::string beijing = "\xa5\x5f\xa8\xca\xa5\xab";    // 北京市
    EXPECT_EQ(renminbi, prop.GetC_CcyNbr("10"));
    EXPECT_EQ("10", prop.GetCcyNbr(renminbi));
    EXPECT_EQ(guangdong, prop.GetC_ApvCod("44"));
    EXPECT_EQ("11", prop.GetCtyCod(beijing));
    // Here the table holds converted names, so the GBK spelling misses and its translation finds
    // the code.
    EXPECT_EQ("11", prop.GetCtyCod(gbk(u"北京市")));  // the GBK spelling too
    EXPECT_EQ("50", prop.GetCtyCod(gbk(u"重庆市")));
    EXPECT_EQ(beijing, prop.GetC_CtyCod("11"));
    // Patterns are matched against data, so they must come through a translating load unaltered.
    EXPECT_EQ("^[0-9]{10,20}$", prop.GetPatterns().GetProperty("PATTERN", "ACCNBR"));
  }
}

// Goes from single files to a partly damaged folder and then to a replaced key, each step building
// on the state the last one left.
TEST(SysProperty, FilesThatDoNotDecrypt) {
  SampleInstallation sample;
  TSysProperty prop(sample.application, sample.module);
  const std::string folder = prop.GetBaseFolder();
  // A marker value, to show that a failed load does not touch the output.
  std::string text = "unchanged";
  EXPECT_FALSE(prop.LoadEncryptStream(folder + "missing.ini", text));
  EXPECT_EQ("unchanged", text);
  ASSERT_TRUE(prop.LoadEncryptStream(folder + "city.ini", text));
  // Index 1 is the plain text of city.ini in the sample's list, so the decrypted text is compared
  // as a whole.
  EXPECT_EQ(testing_support::samplePlainFiles()[1].text, text);
  StringMap map = {{"kept", "1"}};
  EXPECT_FALSE(prop.LoadEncryptProp(folder + "missing.ini", map));
  // The entry put in beforehand survives, since a failed decryption returns before parsing.
  EXPECT_EQ(1u, map.size());

  // One altered file and one missing: the others still load.
  const std::string sysparam = sample.installPath() + "SysProp/sysparam.ini";
  std::string bytes = testing_support::readFile(sysparam);
  // Flipping a single bit is enough for the file to be refused.
  bytes[30] ^= 1;
  testing_support::writeFile(sysparam, bytes);
  std::remove((sample.installPath() + "SysProp/repdescript.ini").c_str());
  // False is the only sign of the two bad files; the expectations below show which data is absent
  // and which still loaded.
  EXPECT_FALSE(prop.LoadWithKey());
  // The currency table comes from the altered sysparam.ini, while the cities come from city.ini
  // and remain.
  EXPECT_EQ("", prop.GetC_CcyNbr("10"));
  EXPECT_EQ(gbk(u"深圳市"), prop.GetC_CtyCod("4403"));
  EXPECT_TRUE(prop.GetReportDescriptions().empty());
  EXPECT_EQ(gbk(u"账号"), prop.GetFieldDefinitions().GetProperty("ACCNBR", "NAME"));

  // Under another key nothing opens.
  std::remove(sample.dir.file("config.key").c_str());
  testing_support::writeFile(sample.dir.file("config.key"), std::string(64, 'a'));
  EXPECT_FALSE(prop.LoadWithKey());
  // This code was found after the previous load, so the empty result also shows that LoadWithKey
  // clears old data before it reads.
  EXPECT_EQ("", prop.GetC_CtyCod("4403"));
}

// A bytewise check for a final separator would mistake the trail byte 5C for one and join the
// folder to "SysProp" without a separator.
TEST(SysProperty, InstallPathInGbkWithBackslashTrailBytes) {
  SampleInstallation sample("Traditional Chinese");
  // 信誠 (GBK D0 C5 D5 5C: the last byte is a backslash as a trail byte) as the
  // folder name, given without a final separator.
  const std::u16string folder = u"\u4fe1\u8aa0";
  std::string utf8, ansi;
  platform::wideToMultiByte(65001, folder, utf8);
  platform::wideToMultiByte(936, folder, ansi);
  // Guards the premise: the test proves nothing unless the converted name really ends in that
  // byte.
  ASSERT_EQ('\\', ansi.back());
  std::error_code renamed;
  // The disk gets the UTF-8 name and the registry the code page 936 bytes, so loading succeeds
  // only if the path is converted on the way to the file system.
  std::filesystem::rename(std::filesystem::u8path(sample.dir.file("install")),
                          std::filesystem::u8path(sample.dir.file(utf8)), renamed);
  ASSERT_FALSE(renamed) << renamed.message();
  const std::string key = sample.applicationKey();
  ASSERT_TRUE(WriteReg(HKEY_LOCAL_MACHINE, key, {{"InstallPath", sample.dir.path() + "\\" + ansi}}));

  TSysProperty prop(sample.application, sample.module);
  // Two backslash bytes stand before "SysProp": the first is the second half of 誠, the second is
  // the separator that was added.
  EXPECT_EQ(sample.dir.path() + "\\" + ansi + "\\SysProp\\", prop.GetBaseFolder());
  ASSERT_TRUE(prop.LoadWithKey());
  EXPECT_EQ("\xa4\x48\xa5\xc1\xb9\xf4", prop.GetC_CcyNbr("10"));  // 人民幣: tables and files found
}

// Follows the order of construction: registry, then cipher functions, then converter. Each case
// satisfies the earlier steps so that the intended one fails.
TEST(SysProperty, ConstructionTexts) {
  SampleInstallation sample;
  const std::string registryFailed = gbk(u"读注册表出错");
  const std::string noFunctions = gbk(u"SysProperty取加密函数地址失败");
  EXPECT_EQ(registryFailed, tMessageOf([&] { TSysProperty("NoSuchApplication", sample.module); }));
  // The application is known, so the registry step passes and the null module is what fails.
  EXPECT_EQ(noFunctions, tMessageOf([&] { TSysProperty(sample.application, nullptr); }));
  // A Windows DLL gives its named exports the ordinals the .def leaves free,
  // 29 among them: there this library is no module without that ordinal.
  if (!testing_support::windowsBuild()) {
    EXPECT_EQ(noFunctions, tMessageOf([&] { TSysProperty(sample.application, testing_support::library()); }));
  }
  // The code converter's failures pass through.
  std::remove((sample.installPath() + "SysData/GBToBig5.dat").c_str());
  const std::string key = sample.applicationKey();
  ASSERT_TRUE(WriteReg(HKEY_LOCAL_MACHINE, key, {{"Language", "Traditional Chinese"}}));
  EXPECT_EQ(gbk(u"编码转换模块设置语言时出错"), tMessageOf([&] { TSysProperty(sample.application, sample.module); }));
  // A key without InstallPath: files are looked for under "SysProp\" and not found.
  ASSERT_TRUE(WriteReg(HKEY_LOCAL_MACHINE, codeconv::applicationKey("Bare"), {}));
  TSysProperty bare("Bare", sample.module);
  EXPECT_EQ("SysProp\\", bare.GetBaseFolder());
  // With no installation folder the relative path leads to no files, which shows up here and not
  // in the constructor.
  EXPECT_FALSE(bare.LoadWithKey());
}

}  // namespace
