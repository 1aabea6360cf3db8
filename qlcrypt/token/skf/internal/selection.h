// Which key, application and container the token library uses.
//  - Keys: the devices SKF_EnumDev lists as present, in its order; a device
//    that does not connect or describe itself (a card reader with no key, a
//    key pulled out meanwhile) or has no serial number is left out. The
//    token number is the device's serial number; a second key is a second
//    token number.
//  - Application: the one named (the SKF_APPLICATION setting) when given,
//    else the first one listed.
//  - Container: the one named (SKF_CONTAINER) when given, else the first
//    listed that holds a signing certificate, else the first with a signing
//    key, else the first listed; none when the application has none.
#pragma once

#include <string>
#include <vector>

#include "qlcrypt/token/skf/internal/device_info.h"
#include "qlcrypt/token/skf/internal/skf_module.h"

namespace token::skf {

struct KeyInfo {
  std::string device;  // the name SKF_ConnectDev takes
  DeviceInfo info;
};
// The present keys; the code of a failing SKF_EnumDev in rv (SAR_OK otherwise).
std::vector<KeyInfo> presentKeys(const SkfFunctions &f, SKF_ULONG &rv);

struct ContainerFacts {
  std::string name;
  SKF_ULONG type = CONTAINER_TYPE_NONE;
  bool signCert = false, signKey = false;
};
// What an open application's container holds (false for what cannot be read).
ContainerFacts probeContainer(const SkfFunctions &f, SKF_HAPPLICATION app, const std::string &name);

// The choices above; empty when there is nothing to choose or the named one is missing.
std::string chooseApplication(const std::vector<std::string> &apps, const std::string &wanted);
std::string chooseContainer(const std::vector<ContainerFacts> &containers, const std::string &wanted);

}  // namespace token::skf
