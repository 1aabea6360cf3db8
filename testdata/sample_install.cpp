/*
 * Builds a client installation on disk from texts held in the code. The tables are UTF-16 literals
 * that become GBK with CRLF line ends, and are then encrypted into SysProp by functions bound from
 * the cipher module. The conversion tables are copied to SysData unencrypted. The registry key
 * comes last, so a run that fails earlier registers nothing. The settings for the key file and the
 * registry must be in place before the call.
 */
#include "testdata/sample_install.h"

#include "qlcrypt/codeconv/application_key.h"
#include "qlcrypt/exports/confcrypt_flat.h"
#include "qlcrypt/host/registry.h"
#include "qlcrypt/platform/files.h"
#include "qlcrypt/platform/module.h"
#include "qlcrypt/platform/paths.h"
#include "qlcrypt/platform/settings.h"
#include "qlcrypt/platform/textconv.h"

namespace testing_support {
namespace {

// Code page 936 is GBK: ASCII stays one byte and a Chinese character takes two, so "10=元" gives 5
// bytes.
std::string gbk(std::u16string_view text) {
  std::string out;
  platform::wideToMultiByte(936, text, out);
  return out;
}

// Lines joined with "\r\n", as the client's files are written.
std::string crlf(std::u16string_view text) {
  // Every '\n' gains a '\r' without a look at what precedes it, so the literals must hold bare
  // '\n'; "\r\n" would come out as "\r\r\n".
  std::u16string out;
  for (char16_t c : text) {
    if (c == u'\n') out += u'\r';
    out += c;
  }
  return gbk(out);
}

// The raw literal opens directly with the section header, so the file has no blank first line.
// Codes 10, 21 and 32 appear in all three currency sections; 35, 43 and 12 have a name only.
const char16_t kSysParam[] = uR"([PBCCYNBR]
10=人民币
21=港币
32=美元
35=欧元
43=日元
12=英镑
[CURRENCYICON]
10=rmb.ico
21=hkd.ico
32=usd.ico
[CURRENCYUNIT]
10=元
21=港元
32=美元
[BANKNO]
102100099996=中国工商银行
103100000026=中国农业银行
104100000004=中国银行
105100000017=中国建设银行
301290000007=交通银行
308584000013=招商银行
[NCCORPST]
01=国有企业
02=集体企业
03=私营企业
04=外资企业
[NCCTFTYP]
P01=居民身份证
P02=护照
C01=营业执照
C02=组织机构代码证
[PBCNRCOD]
CN=中国
HK=中国香港
US=美国
JP=日本
[AGCTYP]
1=代发工资
2=代扣费用
[AGPTYP]
01=单位代理
02=个人代理
[SALTYP]
1=月工资
2=奖金
3=津贴
[NCBUSCOD]
N02030=支付
N02031=汇款
N03010=代发工资
N06010=账户查询
[NCSTLCHN]
N=普通
F=快速
R=实时
[NCUSRTYP]
1=操作员
2=审批员
3=管理员
[NCUSRSTS]
A=正常
L=锁定
C=注销
[ACINTCOD]
01=活期利息
02=定期利息
[STSCOD]
0=成功
1=失败
[ACACCITM]
201=单位活期存款
215=单位定期存款
[ACINTTYP]
1=按日计息
2=按月计息
[NCREQSTA]
OPR=待审批
FIN=完成
[NCRTNFLG]
S=成功
F=失败
B=退票
[NCOPRCHN]
1=网上银行
2=柜台
[NCGRTOPR]
01=经办
02=审批
[NCORDSTA]
A=已受理
B=处理中
[NCORDSTS]
S=已完成
C=已撤销
[EMERGENCY]
01=系统将于今晚二十二时停机维护
[NCBUSCTL.CTLDTA]
N02030=单笔限额5000000
[SYSPARAM]
VERSION=3.2.1
CLIENTNAME=企业网上银行
[OTHER]
MAX_PACKAGE_PAYOPR=200
MAX_PACKAGE_PAYAUTH=300
[ATTACH]
MAX_NUM=10
[FILETRANSFER]
FILTER=文本文件(*.txt)|*.txt|所有文件(*.*)|*.*
[LINKER]
QLHOME=https://ebank.example.com/corporate/
)";

// TREE.0 lists the top-level codes and TREE.32 the codes below 32, named in PBCTYCOD. Codes such
// as 11 have no TREE section of their own.
const char16_t kCity[] = uR"([PBPVCCOD]
11=北京市
12=天津市
31=上海市
32=江苏省
44=广东省
50=重庆市
[PBCTYCOD]
3201=南京市
3205=苏州市
4401=广州市
4403=深圳市
[TREE.0]
11
12
31
32
44
50
[TREE.32]
3201
3205
[TREE.44]
4401
4403
)";

// LOUSDPPS and LOGRTTYP hold lists in their values, so only the first '=' of such a line separates
// key from value.
const char16_t kHostParam[] = uR"([HOSTPARAM]
HOSTADDR=ebank.example.com
HOSTPORT=443
LOUSDPPS=01=流动资金;02=固定资产投资;03=贸易融资
LOGRTTYP=1=信用;2=保证;3=抵押;4=质押
[HOSTEXPAND]
TIMEOUT=60
RETRY=3
)";

const char16_t kFieldDefinitions[] = uR"([ACCNBR]
NAME=账号
TYPE=N
LEN=20
[TRSAMT]
NAME=金额
TYPE=M
LEN=15
)";

// The upper bound of 20 digits for ACCNBR matches its LEN in kFieldDefinitions.
const char16_t kPatterns[] = uR"([PATTERN]
ACCNBR=^[0-9]{10,20}$
TELNBR=^[0-9-]{7,20}$
)";

// CODE repeats within the section, so each line is a record and not a unique key.
const char16_t kFinanceFormats[] = uR"([BALANCE]
CODE=1 ;ITEM=资产 ;
CODE=2 ;ITEM=负债 ;
CODE=3 ;ITEM=所有者权益 ;
)";

const char16_t kReportContents[] = uR"([R001]
COL=账号 ;WIDTH=20 ;
COL=余额 ;WIDTH=15 ;
)";

// Unlike the other tables, this one ends without a line break.
const char16_t kReportDescriptions[] = u"R001=账户余额表\nR002=交易明细表";

const char16_t kEnglish[] = uR"(人民币=Renminbi
港币=Hong Kong Dollar
美元=US Dollar
中国银行=Bank of China
招商银行=China Merchants Bank
操作员=Operator
审批员=Approver
管理员=Administrator
广东省=Guangdong
广州市=Guangzhou
深圳市=Shenzhen
北京市=Beijing
账号=Account number
确定=OK
取消=Cancel
成功=Succeeded
！=!
：=:
。=.
，=,
？=?
)";

}  // namespace

// Builds the texts anew on each call, as they stand before encryption, so decrypted files can be
// compared with them.
std::vector<SamplePlainFile> samplePlainFiles() {
  return {
      {"sysparam.ini", crlf(kSysParam)},          {"city.ini", crlf(kCity)},
      {"hostparam.ini", crlf(kHostParam)},        {"flddef.ini", crlf(kFieldDefinitions)},
      {"pattern.ini", crlf(kPatterns)},           {"financefmt.ini", crlf(kFinanceFormats)},
      {"repcontent.ini", crlf(kReportContents)},  {"repdescript.ini", crlf(kReportDescriptions)},
      {"DictEng.dat", crlf(kEnglish)},
  };
}

bool makeSampleInstallation(const std::string &installFolder, const std::string &application, const std::string &language,
          const std::string &tablesDir, const std::string &confcryptFile, std::string *error) {
  // Returns false so that callers can report and leave in one statement; error may be null.
  auto fail = [&](const std::string &what) {
    if (error) *error = what;
    return false;
  };
  std::string loadError;
  platform::ModuleHandle module = platform::loadModule(confcryptFile, &loadError);
  if (!module) return fail("cannot load " + confcryptFile + ": " + loadError);
  auto encrypt = reinterpret_cast<ConfEncryptFile_fn>(
      platform::procByOrdinal(module, CONFCRYPT_ORDINAL_ConfEncryptFile));
  auto createKey = reinterpret_cast<ConfCreateKeyFile_fn>(
      platform::procByOrdinal(module, CONFCRYPT_ORDINAL_ConfCreateKeyFile));
  // Frees the module on every return below, including the one for missing functions. The two
  // function pointers must not be used after that.
  struct Unload {
    platform::ModuleHandle m;
    ~Unload() { platform::freeModule(m); }
  } unload{module};
  if (!encrypt || !createKey) return fail("the cipher module lacks its encrypt functions");

  const std::string keyFile = platform::setting("CONFIG_KEY_FILE");
  // An existing key file is kept; createKey runs only when there is none.
  if (!platform::fileExists(keyFile) && !createKey(keyFile.c_str())) return fail("cannot create " + keyFile);

  const std::string sysProp = platform::joinPath(installFolder, "SysProp");
  const std::string sysData = platform::joinPath(installFolder, "SysData");
  if (!platform::makeDirectories(sysProp) || !platform::makeDirectories(sysData))
    return fail("cannot create the folders of " + installFolder);
  for (const SamplePlainFile &f : samplePlainFiles()) {
    std::string path = platform::joinPath(sysProp, f.name);
    // The length is passed explicitly, as a 32-bit count of GBK bytes.
    if (!encrypt(path.c_str(), reinterpret_cast<const unsigned char *>(f.text.data()),
                 static_cast<uint32_t>(f.text.size())))
      return fail("cannot encrypt " + path);
  }
  for (const char *table : {"GBToBig5.dat", "Big5ToGB.dat"}) {
    std::string bytes;
    if (!platform::readWholeFile(platform::joinPath(tablesDir, table), bytes))
      return fail("cannot read " + platform::joinPath(tablesDir, table));
    if (!platform::replaceFileAtomically(platform::joinPath(sysData, table), bytes))
      return fail("cannot write " + platform::joinPath(sysData, table));
  }
  // The registered path always ends in '/': "x/install" becomes "x/install/". The empty test must
  // come first, since back() on an empty string is undefined.
  std::string installPath = installFolder;
  if (installPath.empty() || installPath.back() != '/') installPath += '/';
  if (!WriteReg(HKEY_LOCAL_MACHINE, codeconv::applicationKey(application),
                {{"InstallPath", installPath}, {"Language", language}}))
    return fail("cannot write the registry key of " + application);
  return true;
}

}  // namespace testing_support
