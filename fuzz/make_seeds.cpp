// Writes the seed corpora of the fuzzers, made with the library's own
// writers and the certificate fixtures:
//   qlcrypt_fuzz_seeds <corpus folder> <fixture folder> <code table folder>
// Each fuzzer's seeds go to <corpus folder>/<fuzzer>/, one file per seed,
// in the input layout of that fuzzer (leading selector bytes included).
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include "qlcrypt/codec/base64.h"
#include "qlcrypt/codec/lzw.h"
#include "qlcrypt/config/ini.h"
#include "qlcrypt/config/ini_plus.h"
#include "qlcrypt/config/properties.h"
#include "qlcrypt/config/stl_util.h"
#include "qlcrypt/crypto/certificate.h"
#include "qlcrypt/platform/files.h"
#include "qlcrypt/host/registry.h"

namespace fs = std::filesystem;

namespace {

std::string g_out;
// Last number given out per fuzzer. A new name starts at 0 and is incremented before use, so its
// first file is seed1. Numbering runs on across the functions below, so reordering their calls
// renames files.
std::map<std::string, int> g_count;

// Makes the fuzzer's folder when needed and overwrites a file of the same number. A stream that
// failed to open also fails the test after the write, so both cases end the program with status 1.
void seed(const std::string &fuzzer, const std::string &bytes) {
  fs::create_directories(g_out + "/" + fuzzer);
  std::ofstream f(g_out + "/" + fuzzer + "/seed" + std::to_string(++g_count[fuzzer]),
                  std::ios::binary | std::ios::trunc);
  f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!f) {
    std::cerr << "cannot write a seed of " << fuzzer << "\n";
    exit(1);
  }
}

std::string fixture(const std::string &dir, const std::string &name) {
  std::string bytes;
  if (!platform::readWholeFile(dir + "/" + name, bytes)) {
    std::cerr << "missing fixture " << name << "\n";
    exit(1);
  }
  return bytes;
}

// The length goes into one byte, so s must stay under 256 bytes; "," becomes the bytes 01 2C. This
// is the form that fuzz::takePrefix reads, which reduces the length modulo its max + 1.
std::string lengthPrefixed(const std::string &s) { return std::string(1, static_cast<char>(s.size())) + s; }

const std::vector<std::string> &samples() {
  // The explicit count keeps the leading zero byte, which would otherwise end the text at once; 9
  // also takes in the literal's closing zero.
  static const std::vector<std::string> s = {
      "", "a", "abc", "hello, world", std::string("\0\x01\xff\x80zero", 9),
      "\xd6\xd0\xce\xc4 GBK \xb2\xe2\xca\xd4", std::string(300, 'x'),
      [] {
        std::string r;
        // 7 and 13 share no factor, so the text runs through all of a to m in the order a, h, b, i
        // and so on, repeating every 13 bytes.
        for (int i = 0; i < 3000; ++i) r += static_cast<char>((i * 7) % 13 + 'a');
        return r;
      }()};
  return s;
}

void codecSeeds() {
  for (const std::string &s : samples()) {
    seed("base64_decode", Base64::Encode(s));
    // Of the samples, just the 3000-byte one is over this limit.
    if (s.size() <= 512) seed("base64_buffer", s);
    seed("lzw_roundtrip", s);
    seed("lzw_expand", TLzw(1, s).Compress());
  }
  // Hand-written forms that Encode would not give: missing padding, a line break inside a group,
  // and padding followed by more text. "YWI=" and "YQ==" are the regular ones beside them.
  for (const char *t : {"YWI=", "YWI", "YQ==", "YW\r\nJj", "YWJj=ZGVm", "YWJjYQ"}) seed("base64_decode", t);
  std::string longRun;
  // The product is unsigned because a signed int would overflow from i = 46341 on. The cut to
  // 65536 below is the largest input the lzw_roundtrip fuzzer accepts.
  for (int i = 0; i < 70000; ++i) longRun += static_cast<char>(static_cast<unsigned>(i) * static_cast<unsigned>(i) % 251u);
  seed("lzw_roundtrip", longRun.substr(0, 65536));
}

void configSeeds() {
  TIni ini;
  ini.WriteProperty("General", "Name", "value");
  ini.WriteProperty("General", "Empty", "");
  ini.WriteProperty("\xb2\xce\xca\xfd", "key", "\xd6\xd0\xce\xc4");
  // A repeated key and an entry without "=": the ini fuzzer expects a lookup of "a" to give the
  // first value, 1.
  ini.AddSection("Dup", {"a=1", "a=2", "flag"});
  seed("ini", ini.ToString());
  seed("ini", "; comment\r\n[S]\r\n k = v \r\n#x=y\r\n[S]\nz=1\n[T] extra\n");

  TIniPlus plus;
  plus.PutField("S", "a", "1", 0);
  plus.PutField("S", "b", "2", 0);
  // Goes into a second record of S, and its line break is there to exercise the flag that
  // LoadStream takes.
  plus.PutField("S", "a", "x\r\ny", 1);
  plus.PutField("Other", "code", "\xd6\xd0", 0);
  for (char flag : {'\0', '\1'}) {
    seed("ini_plus", flag + plus.ToStream());
    // The std::string is needed here: a char plus a bare literal would move the pointer instead of
    // putting the flag in front.
    seed("ini_plus", flag + std::string("[S]\r\na=1 ;b=2 ;\r\nc=3 ;\r\n[ S ]\r\n; note\r\n"));
  }

  TProperties props;
  props.AddProperty("alpha", "1");
  props.AddProperty("beta", "two words");
  props.AddProperty("empty", "");
  seed("properties", "#header\r\n" + props.ToString());
  seed("properties", "a=1\nb=2\r\n\n#c\n");

  // stl_util: form byte, separator, terminator, text.
  StringMapList records = {{{"a", "1"}, {"b", "2"}}, {{"c", "3"}}};
  StringMap header = {{"h", "x"}};
  StringTable table = {{"1", "2", "3"}, {"4", "", "6"}};
  const std::string sep = ",", term = ";";
  // The input is 00, 01 ",", 01 ";" and then the text. The form byte is built by count because a
  // "\0" literal would give an empty string.
  seed("stl_util", std::string(1, '\0') + lengthPrefixed(sep) + lengthPrefixed(term) + "a,b,,c");
  seed("stl_util", std::string(1, '\1') + lengthPrefixed("&") + lengthPrefixed(term) +
                       STLUtil::ToString(records[0], "&", false));
  seed("stl_util", std::string(1, '\2') + lengthPrefixed(sep) + lengthPrefixed(term) +
                       STLUtil::ToString(records, header, sep, term));
  seed("stl_util", std::string(1, '\3') + lengthPrefixed(sep) + lengthPrefixed(term) + "#h1,h2;" +
                       STLUtil::ToString(table, sep, term));
  seed("stl_util", std::string(1, '\4') + lengthPrefixed(sep) + lengthPrefixed(term) +
                       STLUtil::ToString(records[0], "\r\n", false));
}

void cryptoSeeds(const std::string &dir) {
  const char *certs[] = {"root.der", "inter.der", "leaf.der", "root2.der", "self_not_ca.der",
                         "self_no_bc.der", "self_pathlen300.der", "big.der", "ec_self.der"};
  std::string chain;
  for (const char *name : certs) {
    const std::string der = fixture(dir, name);
    seed("certificate", der);
    BCertificate cert;
    // A certificate that is refused, or whose public key cannot be given, still keeps its own seed
    // above and the name seeds already written; only the rest is skipped.
    try {
      if (cert.Load(der) > 0) {
        seed("asn_name", std::string(1, '\x10') + cert.Subject().Dump());
        seed("asn_name", std::string(1, '\x20') + cert.Issuer().Dump());
        seed("key", std::string(1, '\0') + cert.GetField("publicKey", ""));
      }
    } catch (...) {
    }
  }
  // The leading 1 makes the key fuzzer load these as private keys; the 0 used above selects public
  // ones.
  for (const char *name : {"root_key.der", "inter_key.der", "leaf_key.der"})
    seed("key", std::string(1, '\1') + fixture(dir, name));
  const std::string root = fixture(dir, "root.der"), inter = fixture(dir, "inter.der"),
                    leaf = fixture(dir, "leaf.der");
  // Bit 0 of the first byte selects a strict chain, so each order of certificates is tried loose
  // and strict.
  for (char strict : {'\0', '\1'}) {
    seed("cert_chain", strict + root + inter + leaf);
    seed("cert_chain", strict + leaf + inter + root + fixture(dir, "root2.der"));
    seed("cert_chain", strict + fixture(dir, "self_not_ca.der") + leaf);
  }
}

// codeconv: a selector byte (bit 0: dictionary), then the file's bytes.
void codeconvSeeds(const std::string &tables) {
  const std::string table = fixture(tables, "GBToBig5.dat");
  seed("codeconv", std::string(1, '\0') + table.substr(0, 8192));
  // Selector 2 gives pick 1, which makes the tables too short: 4096 % 64 is 0, so the shift is -1
  // and each file lacks one byte. Selector 0 above gives the exact size. The table must hold at
  // least 20000 bytes, or substr throws.
  seed("codeconv", std::string(1, '\2') + table.substr(20000, 4096));
  const StringMap words = {{"\xd6\xd0\xce\xc4", "Chinese"}, {"\xd5\xcb\xba\xc5", "Account"}, {"", "empty"}};
  seed("codeconv", std::string(1, '\1') + STLUtil::ToString(words, "\r\n", false));
  // Lines a dictionary reader must sort out: comment marks, a second "=" in a value, an empty line
  // and one with no pair.
  seed("codeconv", "\1;comment\r\n#x=y\r\nk=v=w\r\n\r\nno pair\r\n");
}

// None of these texts or their prefixes holds a zero byte, so plain C strings carry them whole.
void textSeeds() {
  for (const char *s : {"-123.45", "1234567.891", "0,000.25", "00000000001234N", "5.85", "12ab",
                        "0", "-0", "+5", "9999999999999.99", "1e999", "  -.5e-3"})
    seed("amount", s);
  for (const char *s : {"20240229", "235959", "13800138000", "a@b.cn", "6222000011112222333",
                        "(010) 1234-5678", "\xb1\xb1\xbe\xa9\xca\xd0", "abcdef", "111111"})
    seed("validators", std::string("\x05\x0a") + s);
  for (const char *s : {"\xd6\xd0\xce\xc4\\abc\\", "  trim me  ", "0x7fffffff", "-2147483649",
                        "a.b.c.d"})
    seed("str_util", std::string("\x04 ") + lengthPrefixed("\\") + s);
}

void registrySeeds() {
  const std::string root = g_out + "/.registry";
  // Clears what an interrupted run may have left, which would otherwise be picked up as seeds. The
  // variable must be set before the first WriteReg, so that the keys land in this folder.
  fs::remove_all(root);
  setenv("QLCRYPT_REGISTRY_DIR", root.c_str(), 1);
  // Covers an empty value, a name and a value of 255 bytes, a value of 300, and names and values
  // outside ASCII.
  const std::vector<StringMap> keys = {
      {{"InstallPath", "C:\\Program Files\\Client"}},
      {{"Language", "chn"}, {"empty", ""}, {std::string(255, 'n'), std::string(255, 'v')}},
      {{"\xd3\xef\xd1\xd4", "\xd6\xd0\xce\xc4"}, {"Long", std::string(300, 'x')}}};
  for (size_t i = 0; i < keys.size(); ++i) {
    const std::string sub = "SOFTWARE\\Seed" + std::to_string(i);
    if (!WriteReg(HKEY_CURRENT_USER, sub, keys[i])) {
      std::cerr << "cannot write registry seeds\n";
      exit(1);
    }
  }
  // The seeds are the raw files WriteReg left. They are written beside root, not under it, so the
  // walk does not meet its own output. Directory order is unspecified, so the numbers may differ
  // between systems.
  for (const auto &e : fs::recursive_directory_iterator(root)) {
    std::string bytes;
    if (e.is_regular_file() && e.file_size() > 0 && platform::readWholeFile(e.path().string(), bytes))
      seed("registry_values", bytes);
  }
  fs::remove_all(root);
}

}  // namespace

int main(int argc, char **argv) {
  if (argc != 4) {
    std::cerr << "usage: qlcrypt_fuzz_seeds <corpus folder> <fixture folder> <code table folder>\n";
    return 2;
  }
  // Must come before the seed functions, which build their paths from it. A failure in one of them
  // ends the program and leaves the seeds written so far.
  g_out = argv[1];
  codecSeeds();
  configSeeds();
  cryptoSeeds(argv[2]);
  textSeeds();
  codeconvSeeds(argv[3]);
  registrySeeds();
  return 0;
}
