// TCodeConverter's readers. The first byte picks which; the rest is the
// file. Tables: the bytes fill both GB/Big5 table files, cut to their size,
// short of it or past it (picked too); texts taken from the same bytes keep
// their length when the tables load, and stay as they are when they do not.
// Dictionary: the bytes are the dictionary's plain text, encrypted through
// the cipher module as the installation holds it; the converter's
// dictionary is that text read as "\r\n" lines, and translates each key to
// its value.
#include <stdlib.h>

#include <fstream>
#include <optional>

#include "qlcrypt/codeconv/code_converter.h"
#include "qlcrypt/codeconv/application_key.h"
#include "qlcrypt/config/stl_util.h"
#include "qlcrypt/exports/confcrypt_flat.h"
#include "fuzz/fuzz_check.h"
#include "qlcrypt/platform/files.h"
#include "qlcrypt/host/registry.h"
#include "qlcrypt/text/exception.h"

namespace {

const char kTables[] = "FuzzTables";
const char kDictionary[] = "FuzzDictionary";

struct Installation {
  std::string folder;  // with the final separator, as InstallPath holds it
  platform::ModuleHandle module = nullptr;
  ConfEncryptFile_fn encrypt = nullptr;
};

const Installation &installation() {
  static const Installation inst = [] {
    Installation i;
    const std::string root = fuzz::scratchDir();
    setenv("QLCRYPT_REGISTRY_DIR", (root + "/registry").c_str(), 1);
    setenv("QLCRYPT_CONFIG_KEY_FILE", (root + "/config.key").c_str(), 1);
    i.folder = root + "/install/";
    if (!platform::makeDirectories(i.folder + "SysData") || !platform::makeDirectories(i.folder + "SysProp"))
      abort();
    std::string error;
    i.module = platform::loadModule(CONFCRYPT_LIBRARY_FILE, &error);
    if (!i.module) abort();
    auto create = reinterpret_cast<ConfCreateKeyFile_fn>(
        platform::procByOrdinal(i.module, CONFCRYPT_ORDINAL_ConfCreateKeyFile));
    i.encrypt = reinterpret_cast<ConfEncryptFile_fn>(
        platform::procByOrdinal(i.module, CONFCRYPT_ORDINAL_ConfEncryptFile));
    if (!create || !i.encrypt || !create((root + "/config.key").c_str())) abort();
    for (auto [app, language] : {std::pair{kTables, "Traditional Chinese"}, std::pair{kDictionary, "English"}}) {
      if (!WriteReg(HKEY_LOCAL_MACHINE, codeconv::applicationKey(app), {{"InstallPath", i.folder}, {"Language", language}})) abort();
    }
    return i;
  }();
  return inst;
}

void writeFile(const std::string &path, const std::string &bytes) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!f) abort();
}

// size bytes made of the input over and over (zeros for an empty one).
std::string cycled(const std::string &in, size_t size) {
  std::string out(size, '\0');
  for (size_t i = 0; !in.empty() && i < size; ++i) out[i] = in[i % in.size()];
  return out;
}

void tables(const Installation &inst, unsigned char pick, const std::string &in) {
  const long shift = pick % 3 == 0 ? 0 : pick % 3 == 1 ? -1 - static_cast<long>(in.size() % 64) : 7;
  writeFile(inst.folder + "SysData/GBToBig5.dat", cycled(in, TCodeConverter::kGbToBig5Size + shift));
  writeFile(inst.folder + "SysData/Big5ToGB.dat", cycled(in, TCodeConverter::kBig5ToGbSize + shift));
  std::optional<TCodeConverter> cv;
  try {
    cv.emplace(inst.module, kTables);
  } catch (const TException &) {
    FUZZ_CHECK(shift < 0);  // a short table is the only way the language fails
    return;
  }
  FUZZ_CHECK(shift >= 0);
  const std::string text = in.substr(0, 4096);
  FUZZ_CHECK(cv->Translate(text).size() == text.size());
  (void)cv->TranslateMessage(text);
}

void dictionary(const Installation &inst, const std::string &in) {
  const std::string path = inst.folder + "SysProp/DictEng.dat";
  if (!inst.encrypt(path.c_str(), reinterpret_cast<const unsigned char *>(in.data()),
                    static_cast<uint32_t>(in.size())))
    abort();
  TCodeConverter cv(inst.module, kDictionary);
  StringMap expected;
  STLUtil::ParseString(in, expected, "\r\n");
  FUZZ_CHECK(cv.GetDictionary() == expected);
  TIni ini;
  for (const auto &[key, value] : expected) {
    FUZZ_CHECK(cv.Translate(key) == value);
    ini.WriteProperty("S", "k" + std::to_string(ini.GetSection("S").size()), key);
  }
  cv.TranslateIni(ini);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size == 0 || size > 65536) return 0;
  const Installation &inst = installation();
  const std::string in = fuzz::bytes(data + 1, size - 1);
  if (data[0] & 1)
    dictionary(inst, in);
  else
    tables(inst, static_cast<unsigned char>(data[0] >> 1), in);
  return 0;
}
