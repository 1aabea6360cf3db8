// Run on Linux only: the reference conversions come from the converter
// library that the Linux build links.
#include "qlcrypt/codeconv/code_converter.h"

#include <gtest/gtest.h>
#include <opencc.h>

#include <cstdio>
#include <functional>
#include <optional>
#include <random>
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

using testing_support::kSampleApplication;
using testing_support::gbk;
using testing_support::SampleInstallation;
using testing_support::tMessageOf;

// Used by the test that runs without a SampleInstallation and so has no applicationKey() to ask.
const std::string kKey = codeconv::applicationKey(kSampleApplication);

// Big5 of a text as the converter library and iconv give it, one character
// at a time (the table converts characters, never phrases).
std::string referenceBig5(std::u16string_view text) {
  // One converter is opened on the first call and reused by later ones. Each char16_t is converted
  // alone, so the text must hold no surrogate pairs.
  static opencc_t cc = opencc_open(OPENCC_DEFAULT_CONFIG_SIMP_TO_TRAD);
  std::string out;
  for (char16_t c : text) {
    std::string utf8, big5;
    platform::wideToMultiByte(65001, std::u16string(1, c), utf8);
    // The returned buffer belongs to OpenCC's allocator: it must stay alive until convertCodePage
    // has read it and then go back through opencc_convert_utf8_free.
    char *trad = opencc_convert_utf8(cc, utf8.c_str(), utf8.size());
    platform::convertCodePage(65001, 950, trad, big5);
    opencc_convert_utf8_free(trad);
    out += big5;
  }
  return out;
}

// Changes only the registry, which a converter reads while it is constructed, so call this before
// making the converter under test. LanguageValueSelectsTheMode relies on "InstallPath" surviving
// the write.
void setLanguageValue(const SampleInstallation &sample, const std::string &language) {
  ASSERT_TRUE(WriteReg(HKEY_LOCAL_MACHINE, sample.applicationKey(), {{"Language", language}}));
}

// Held as GBK because the exceptions carry GBK bytes and the tests compare whole strings.
const std::string kNoFunctions = gbk(u"编码转换模块取加密函数地址时失败");
const std::string kLanguageFailed = gbk(u"编码转换模块设置语言时出错");

// Names match exactly: "english" and "Traditional Chinese " with its trailing space both end in
// mode 0x86, yet GetLanguage still returns them as written in the registry.
TEST(CodeConverter, LanguageValueSelectsTheMode) {
  SampleInstallation sample;
  struct Case {
    const char *language;
    unsigned char mode;
  } cases[] = {
      {"Traditional Chinese", 0x88}, {"English", 0x00}, {"German", 0x00}, {"French", 0x00},
      {"Japanese", 0x80},            {"Simplified Chinese", 0x86},       {"", 0x86},
      {"english", 0x86},             {"Traditional Chinese ", 0x86},
  };
  for (const Case &c : cases) {
    setLanguageValue(sample, c.language);
    // A new converter for each case, since the value just written takes effect at construction.
    TCodeConverter cv(sample.module, sample.application);
    EXPECT_EQ(c.mode, cv.GetMode()) << c.language;
    EXPECT_EQ(c.language, cv.GetLanguage());
    EXPECT_EQ(sample.installPath(), cv.GetInstallPath());
  }
}

// Checks ordinary text against an independent conversion, then the byte sequences at which pairing
// of lead and trail bytes could go wrong, then random bytes.
TEST(CodeConverter, TraditionalChineseConvertsCharactersThroughTheTable) {
  SampleInstallation sample("Traditional Chinese");
  TCodeConverter cv(sample.module, sample.application);
  ASSERT_EQ(0x88, cv.GetMode());
  const std::u16string text = u"中国人民银行广东省深圳市分行汇款账户余额查询，确定！";
  EXPECT_EQ(referenceBig5(text), cv.Translate(gbk(text)));
  const std::string big5Bank = "\xbb\xc8\xa6\xe6";              // 銀行 in Big5
  EXPECT_EQ(big5Bank, cv.Translate(gbk(u"银行")));

  // Appended after odd sequences to prove that the scan is still aligned. In "trail 0x7F", 0x81
  // 0x7F is passed over as one pair, so the next character still converts to its Big5 bytes BB C8.
  const std::string yin = gbk(u"银");
  struct Case {
    const char *what;
    std::string in, out;
  } cases[] = {
      {"ASCII", "Account 0123-45 ~!@", "Account 0123-45 ~!@"},
      {"empty", "", ""},
      {"lone lead byte at the end", "ab" + yin.substr(0, 1), "ab" + yin.substr(0, 1)},
      {"character then lone lead", yin + yin.substr(0, 1), big5Bank.substr(0, 2) + yin.substr(0, 1)},
      {"trail 0x7F", "\x81\x7f" + yin, "\x81\x7f" + big5Bank.substr(0, 2)},
      {"trail 0xFF", "\xb0\xff", "\xb0\xff"},
      {"trail below 0x40", "\xb0\x3f\xb0\x0a", "\xb0\x3f\xb0\x0a"},
      {"bytes 0x80 and 0xFF", "\x80\xff" + yin, "\x80\xff" + big5Bank.substr(0, 2)},
      {"no Big5 form: replacement", gbk(u"丨"), "\xa1\x48"},
  };
  for (const Case &c : cases) EXPECT_EQ(c.out, cv.Translate(c.in)) << c.what;
  // Long texts: every position of an ASCII run and of a character.
  std::string longIn, longOut;
  // The runs are 0 to 10 bytes long, so the character starts at both even and odd offsets. The 40
  // rounds add 186 ASCII bytes and 40 two-byte characters, 266 bytes in all.
  for (int i = 0; i < 40; ++i) {
    longIn += std::string(static_cast<size_t>(i % 11), 'x') + yin;
    longOut += std::string(static_cast<size_t>(i % 11), 'x') + big5Bank.substr(0, 2);
  }
  EXPECT_EQ(longOut, cv.Translate(longIn));

  // Any bytes: the length stays and bytes below 0x40 (never a trail byte)
  // stay where they are; the sanitizer build checks the reads.
  std::mt19937 rng(7);
  // The fixed seed makes a failing round repeatable.
  for (int round = 0; round < 2000; ++round) {
    std::string in(rng() % 40, '\0');
    // About two bytes in three are 0x80 or above, which makes lead bytes, broken pairs and lone
    // leads at the end frequent. Lengths run from 0 to 39, so empty input occurs too.
    for (char &b : in) b = static_cast<char>(rng() % 3 ? 0x80 + rng() % 128 : rng() % 128);
    std::string out = cv.Translate(in);
    ASSERT_EQ(in.size(), out.size());
    for (size_t i = 0; i < in.size(); ++i) {
      // Such a byte is either ASCII on its own or the trail of a pair that is left alone, so it
      // must come out at the same index.
      if (static_cast<unsigned char>(in[i]) < 0x40) {
        ASSERT_EQ(in[i], out[i]);
      }
    }
  }
}

// The two expected columns differ where a text ends in a mark. Translate looks up "确定！" as a
// whole, finds no entry and returns it, while TranslateMessage looks up "确定" and adds the
// translated mark, giving "OK!". A half-width "?" is added back untouched.
TEST(CodeConverter, DictionaryLanguagesReplaceWholeTexts) {
  SampleInstallation sample("English");
  TCodeConverter cv(sample.module, sample.application);
  struct Case {
    std::u16string in;
    std::string translated, message;
  } cases[] = {
      {u"人民币", "Renminbi", "Renminbi"},
      {u"确定！", gbk(u"确定！"), "OK!"},
      {u"确定：", gbk(u"确定："), "OK:"},
      {u"确定。", gbk(u"确定。"), "OK."},
      {u"确定,", gbk(u"确定,"), "OK,"},
      {u"确定?", gbk(u"确定?"), "OK?"},
      {u"未知文字", gbk(u"未知文字"), gbk(u"未知文字")},
      {u"！", "!", "!"},  // under three bytes: translated whole
      {u"", "", ""},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(c.translated, cv.Translate(gbk(c.in)));
    EXPECT_EQ(c.message, cv.TranslateMessage(gbk(c.in)));
  }
  // Traditional Chinese keeps a half-width mark and converts a full-width one.
  ASSERT_TRUE(cv.SetLanguage("Traditional Chinese"));
  // Also shows that SetLanguage on a live converter switches from dictionary to table without a
  // new construction.
  EXPECT_EQ(referenceBig5(u"确定！"), cv.TranslateMessage(gbk(u"确定！")));
  EXPECT_EQ(referenceBig5(u"确定") + "?", cv.TranslateMessage(gbk(u"确定?")));
}

// A missing or damaged dictionary is no construction error: the mode stays that of the language
// and lookups fall back to the input text.
TEST(CodeConverter, LanguagesWithoutUsableDictionaryLeaveTexts) {
  SampleInstallation sample("German");  // the sample has no German dictionary
  TCodeConverter german(sample.module, sample.application);
  EXPECT_TRUE(german.GetDictionary().empty());
  EXPECT_EQ(gbk(u"人民币"), german.Translate(gbk(u"人民币")));

  // An English dictionary that no longer decrypts.
  const std::string dict = sample.installPath() + "SysProp/DictEng.dat";
  std::string bytes = testing_support::readFile(dict);
  // One flipped bit in the middle keeps the file's length, so the load has to fail on content and
  // not on size.
  bytes[bytes.size() / 2] ^= 0x20;
  testing_support::writeFile(dict, bytes);
  setLanguageValue(sample, "English");
  TCodeConverter english(sample.module, sample.application);
  // The mode follows the language name alone, even though no dictionary was loaded.
  EXPECT_EQ(0x00, english.GetMode());
  EXPECT_TRUE(english.GetDictionary().empty());
  EXPECT_FALSE(english.LoadDictionary());
  EXPECT_EQ(gbk(u"人民币"), english.Translate(gbk(u"人民币")));

  for (const char *language : {"", "Simplified Chinese"}) {
    setLanguageValue(sample, language);
    TCodeConverter none(sample.module, sample.application);
    // The second text is not valid GBK: a pair with trail 0x7F, then a lone lead byte. Mode 0x86
    // must return even that byte for byte, and must not split off the final "！" of the first.
    for (const std::string &s : {gbk(u"人民币！"), std::string("\x81\x7f\xd6")})
      EXPECT_EQ(s, none.TranslateMessage(s));
  }
}

// An empty temporary folder stands in for the registry, so the first block must run before the
// second one creates the key.
TEST(CodeConverter, RegistryAndModuleFailures) {
  testing_support::TempDir dir;
  testing_support::ScopedSetting registry{"REGISTRY_DIR", dir.path()};
  platform::ModuleHandle confcrypt = platform::loadModule(CONFCRYPT_LIBRARY_FILE);
  ASSERT_TRUE(confcrypt);
  {
    // No key: no folder, Simplified Chinese.
    TCodeConverter cv(confcrypt, kSampleApplication);
    EXPECT_EQ(0x86, cv.GetMode());
    EXPECT_EQ("Simplified Chinese", cv.GetLanguage());
    EXPECT_EQ("", cv.GetInstallPath());
  }
  {
    // A key without values: the empty language.
    ASSERT_TRUE(WriteReg(HKEY_LOCAL_MACHINE, kKey, {}));
    TCodeConverter cv(confcrypt, kSampleApplication);
    EXPECT_EQ(0x86, cv.GetMode());
    EXPECT_EQ("", cv.GetLanguage());
  }
  // No module, and a module that has the release ordinal but not the decrypt one.
  EXPECT_EQ(kNoFunctions, tMessageOf([&] { TCodeConverter(nullptr, kSampleApplication); }));
  EXPECT_EQ(kNoFunctions, tMessageOf([&] { TCodeConverter(testing_support::library(), kSampleApplication); }));
  // Released only here, after the blocks above have destroyed their converters, because a
  // converter relies on the caller to keep the module loaded.
  platform::freeModule(confcrypt);
}

// Either file can fail the language, although Translate only goes from GBK to Big5. A file one
// byte short (47879) is refused, while extra bytes after the expected size are ignored.
TEST(CodeConverter, BadTableFilesFailTheLanguage) {
  SampleInstallation sample("Traditional Chinese");
  const std::string data = sample.installPath() + "SysData/";
  const std::string gb = testing_support::readFile(data + "GBToBig5.dat");
  const std::string big5 = testing_support::readFile(data + "Big5ToGB.dat");
  ASSERT_EQ(47880u, gb.size());
  ASSERT_EQ(27946u, big5.size());
  struct Case {
    const char *what;
    std::optional<std::string> gbFile, big5File;  // nullopt: missing
    std::string error;                            // empty: loads
  } cases[] = {
      {"both good", gb, big5, ""},
      {"GB table missing", std::nullopt, big5, "Open GBToBig5.dat failed"},
      {"Big5 table missing", gb, std::nullopt, "Open Big5ToGB.dat failed"},
      {"GB table short", gb.substr(0, 47879), big5, "Read GBToBig5.dat failed"},
      {"Big5 table empty", gb, std::string(), "Read Big5ToGB.dat failed"},
      {"GB table oversized: its first bytes", gb + "extra", big5, ""},
  };
  for (const Case &c : cases) {
    // Both files go first, so that a nullopt case is really missing and not left over from the
    // previous case.
    std::remove((data + "GBToBig5.dat").c_str());
    std::remove((data + "Big5ToGB.dat").c_str());
    if (c.gbFile) testing_support::writeFile(data + "GBToBig5.dat", *c.gbFile);
    if (c.big5File) testing_support::writeFile(data + "Big5ToGB.dat", *c.big5File);
    if (c.error.empty()) {
      TCodeConverter cv(sample.module, sample.application);
      EXPECT_EQ(referenceBig5(u"银行"), cv.Translate(gbk(u"银行"))) << c.what;
    } else {
      // The constructor reports only the general text, and no object remains to ask for
      // GetLoadError; the specific text is therefore checked through SetLanguage below.
      EXPECT_EQ(kLanguageFailed, tMessageOf([&] { TCodeConverter(sample.module, sample.application); })) << c.what;
      // The same failure through SetLanguage: false, its text, and texts stay unchanged.
      setLanguageValue(sample, "");
      TCodeConverter cv(sample.module, sample.application);
      EXPECT_FALSE(cv.SetLanguage("Traditional Chinese")) << c.what;
      EXPECT_EQ(c.error, cv.GetLoadError()) << c.what;
      EXPECT_EQ(gbk(u"银行"), cv.Translate(gbk(u"银行"))) << c.what;
      // Restores the value for the next case, whose constructor must again try to load the tables.
      setLanguageValue(sample, "Traditional Chinese");
    }
  }
}

// The key 4401 appears twice on purpose: a translation that worked by key could change one entry
// twice or lose the other.
TEST(CodeConverter, TranslatesDocumentsEntryByEntry) {
  SampleInstallation sample("English");
  TIni source;
  source.LoadFromStream(gbk(u"[PBPVCCOD]\n44=广东省\n[PBCTYCOD]\n4401=广州市\n4401=深圳市\n"
                            u"[MSG]\nok=确定！\nx=未知\n"));
  TIniPlus records;
  records.LoadStream(gbk(u"[R]\r\nA=人民币 ;B=确定： ;\r\nA=港币 ;\r\n"), true);

  TCodeConverter cv(sample.module, sample.application);
  TIni ini = source;
  cv.TranslateIni(ini);
  // ToString writes the sections in its own order, not that of the source, and with CRLF. 广东省
  // stays because its section is "PBPVCCOD".
  EXPECT_EQ(gbk(u"[MSG]\r\nok=OK!\r\nx=未知\r\n[PBCTYCOD]\r\n4401=Guangzhou\r\n4401=Shenzhen\r\n"
                u"[PBPVCCOD]\r\n44=广东省\r\n"),
            ini.ToString());
  TIniPlus plus = records;
  cv.TranslateIniPlus(plus);
  EXPECT_EQ("Renminbi", plus.GetField("R", "A", 0));
  EXPECT_EQ("OK:", plus.GetField("R", "B", 0));
  EXPECT_EQ("Hong Kong Dollar", plus.GetField("R", "A", 1));

  // Traditional Chinese converts the provinces too, and each entry once.
  ASSERT_TRUE(cv.SetLanguage("Traditional Chinese"));
  // Starts again from the source, since TranslateIni works in place and ini now holds English
  // texts.
  ini = source;
  cv.TranslateIni(ini);
  EXPECT_EQ(referenceBig5(u"广东省"), ini.GetProperty("PBPVCCOD", "44"));
  StringPairList cities = ini.GetSection("PBCTYCOD");
  ASSERT_EQ(2u, cities.size());
  // A second pass would read Big5 bytes as GBK and spoil the text, so equality here also proves a
  // single conversion.
  EXPECT_EQ(referenceBig5(u"广州市"), cities[0].second);
  EXPECT_EQ(referenceBig5(u"深圳市"), cities[1].second);

  // Simplified Chinese touches nothing.
  ASSERT_TRUE(cv.SetLanguage("Simplified Chinese"));
  ini = source;
  plus = records;
  cv.TranslateIni(ini);
  cv.TranslateIniPlus(plus);
  // Comparing the serialized forms covers every entry and record at once.
  EXPECT_EQ(source.ToString(), ini.ToString());
  EXPECT_EQ(records.ToStream(), plus.ToStream());
}

}  // namespace
