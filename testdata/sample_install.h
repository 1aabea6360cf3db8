// A sample client installation for the tests, the benchmarks and the
// command-line tool: the registry key of an application with "InstallPath"
// and "Language", the encrypted code-table files under "SysProp\" (GBK
// texts: currencies, banks, provinces and cities, user types, business
// codes, parameters), an English dictionary "SysProp\DictEng.dat" and the
// conversion tables under "SysData\".
#pragma once

#include <string>
#include <vector>

namespace testing_support {

// Application name the sample is registered under.
constexpr const char kSampleApplication[] = "QLClient";

// Makes the installation in installFolder (created when missing). Uses the
// current settings: the key file of CONFIG_KEY_FILE (created when missing)
// and the registry store of REGISTRY_DIR. tablesDir holds GBToBig5.dat and
// Big5ToGB.dat; confcryptFile is the cipher module. False with a text in
// *error on failure.
bool makeSampleInstallation(const std::string &installFolder, const std::string &application, const std::string &language,
          const std::string &tablesDir, const std::string &confcryptFile, std::string *error);

// The plain files of the sample: name under SysProp\ and GBK text.
struct SamplePlainFile {
  std::string name;
  std::string text;
};
std::vector<SamplePlainFile> samplePlainFiles();

}  // namespace testing_support
