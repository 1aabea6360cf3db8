// Makes the sample client installation in a folder, for trying the library
// and the command-line tool by hand:
//
//   qlcrypt_make_install <folder> [language]
//
// The installation goes to <folder>/install, its registry key to the store
// <folder>/registry and the key file to <folder>/config.key, unless the
// settings REGISTRY_DIR or CONFIG_KEY_FILE are set already. Prints the
// settings that make the library find it.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "qlcrypt/platform/files.h"
#include "qlcrypt/platform/environment.h"
#include "qlcrypt/platform/settings.h"
#include "testdata/sample_install.h"

int main(int argc, char **argv) {
  if (argc < 2 || argc > 3) {
    std::fprintf(stderr, "usage: qlcrypt_make_install <folder> [language]\n");
    return 2;
  }
  const std::string folder = argv[1];
  const std::string language = argc == 3 ? argv[2] : "Simplified Chinese";
  if (!platform::makeDirectories(folder)) {
    std::fprintf(stderr, "qlcrypt_make_install: cannot create %s\n", folder.c_str());
    return 1;
  }
  if (!platform::environmentVariable("QLCRYPT_REGISTRY_DIR"))
    platform::setEnvironmentVariable("QLCRYPT_REGISTRY_DIR", folder + "/registry");
  if (!platform::environmentVariable("QLCRYPT_CONFIG_KEY_FILE"))
    platform::setEnvironmentVariable("QLCRYPT_CONFIG_KEY_FILE", folder + "/config.key");
  std::string error;
  if (!testing_support::makeSampleInstallation(folder + "/install", testing_support::kSampleApplication, language, QLCRYPT_CODE_TABLES_DIR,
                            CONFCRYPT_LIBRARY_FILE, &error)) {
    std::fprintf(stderr, "qlcrypt_make_install: %s\n", error.c_str());
    return 1;
  }
  std::printf("export QLCRYPT_REGISTRY_DIR='%s'\nexport QLCRYPT_CONFIG_KEY_FILE='%s'\n# application %s\n",
              platform::setting("REGISTRY_DIR").c_str(), platform::setting("CONFIG_KEY_FILE").c_str(),
              testing_support::kSampleApplication);
  return 0;
}
