// The sample installation of a test or benchmark: made in a fresh temporary
// folder, with REGISTRY_DIR and CONFIG_KEY_FILE pointing into it while the
// object lives, and the cipher module loaded as a client loads it. Each one is
// registered under an application name of its own: on Windows the registry is
// the system's, shared by every test process running at the same time.
#pragma once

#include <stdexcept>
#include <string>

#include "qlcrypt/codeconv/application_key.h"
#include "qlcrypt/platform/module.h"
#include "testdata/sample_install.h"
#include "testsupport/test_support.h"

namespace testing_support {

class SampleInstallation {
 public:
  explicit SampleInstallation(const std::string &language = "Simplified Chinese") {
    std::string error;
    if (!makeSampleInstallation(dir.file("install"), application, language, QLCRYPT_CODE_TABLES_DIR, CONFCRYPT_LIBRARY_FILE,
              &error))
      throw std::runtime_error("sample installation: " + error);
    module = platform::loadModule(CONFCRYPT_LIBRARY_FILE, &error);
    if (!module) throw std::runtime_error("cannot load " CONFCRYPT_LIBRARY_FILE ": " + error);
  }
  ~SampleInstallation() { platform::freeModule(module); }
  SampleInstallation(const SampleInstallation &) = delete;
  SampleInstallation &operator=(const SampleInstallation &) = delete;

  std::string installPath() const { return dir.file("install") + "/"; }
  // The application's registry key under HKEY_LOCAL_MACHINE.
  std::string applicationKey() const { return codeconv::applicationKey(application); }

  testing_support::TempDir dir;
  // kSampleApplication and the temporary folder's unique name.
  const std::string application =
      kSampleApplication + ("-" + dir.path().substr(dir.path().find_last_of('/') + 1));
  testing_support::ScopedSetting registry{"REGISTRY_DIR", dir.file("registry")};
  testing_support::ScopedSetting key{"CONFIG_KEY_FILE", dir.file("config.key")};
  platform::ModuleHandle module = nullptr;
};

}  // namespace testing_support
