/*
 * Finds the connected keys and picks the application and the container to use on one. presentKeys
 * and probeContainer gather facts from the module without logging in; the two choose functions
 * decide from names and facts alone and return an empty string for no choice. presentKeys reports
 * a failed enumeration through rv, while a device that fails by itself is just left out.
 */
#include "qlcrypt/token/skf/internal/selection.h"

#include <algorithm>

#include "qlcrypt/token/skf/internal/name_list.h"

namespace token::skf {

std::vector<KeyInfo> presentKeys(const SkfFunctions &f, SKF_ULONG &rv) {
  std::vector<KeyInfo> keys;
  if (!f.SKF_EnumDev || !f.SKF_ConnectDev || !f.SKF_GetDevInfo || !f.SKF_DisConnectDev) {
    rv = SAR_NOTSUPPORTYETERR;
    return keys;
  }
  const auto devices = fetchNameList([&](char *b, SKF_ULONG *n) { return f.SKF_EnumDev(SKF_TRUE, b, n); }, rv);
  if (!devices) {
    // No list can come back although the last code was success; callers need an error code then.
    if (rv == SAR_OK) rv = SAR_FAIL;
    return keys;
  }
  for (const std::string &name : *devices) {
    SKF_DEVHANDLE h = nullptr;
    if (f.SKF_ConnectDev(const_cast<char *>(name.c_str()), &h) != SAR_OK) continue;
    DevInfoBuffer buf{};
    const bool described = f.SKF_GetDevInfo(h, &buf.info) == SAR_OK;
    // Disconnected before the result is looked at, so both paths release the handle.
    f.SKF_DisConnectDev(h);
    if (!described) continue;
    KeyInfo k{name, readDeviceInfo(buf)};
    if (!k.info.serial.empty()) keys.push_back(std::move(k));
  }
  return keys;
}

ContainerFacts probeContainer(const SkfFunctions &f, SKF_HAPPLICATION app, const std::string &name) {
  ContainerFacts facts;
  facts.name = name;
  SKF_HCONTAINER con = nullptr;
  if (!f.SKF_OpenContainer || f.SKF_OpenContainer(app, const_cast<char *>(name.c_str()), &con) != SAR_OK)
    return facts;
  SKF_ULONG type = CONTAINER_TYPE_NONE, n = 0;
  if (f.SKF_GetContainerType && f.SKF_GetContainerType(con, &type) == SAR_OK) facts.type = type;
  facts.signKey = f.SKF_ExportPublicKey && f.SKF_ExportPublicKey(con, SKF_TRUE, nullptr, &n) == SAR_OK && n > 0;
  // Reset, or the key's length could pass for a certificate's.
  n = 0;
  facts.signCert = f.SKF_ExportCertificate && f.SKF_ExportCertificate(con, SKF_TRUE, nullptr, &n) == SAR_OK && n > 0;
  if (f.SKF_CloseContainer) f.SKF_CloseContainer(con);
  return facts;
}

// A wanted name that is absent gives no choice, not the first application.
std::string chooseApplication(const std::vector<std::string> &apps, const std::string &wanted) {
  if (!wanted.empty()) return std::find(apps.begin(), apps.end(), wanted) != apps.end() ? wanted : std::string();
  return apps.empty() ? std::string() : apps.front();
}

std::string chooseContainer(const std::vector<ContainerFacts> &containers, const std::string &wanted) {
  if (!wanted.empty()) {
    for (const auto &c : containers)
      if (c.name == wanted) return wanted;
    return std::string();
  }
  // A signing certificate beats a signing key, which beats mere first place.
  for (const auto &c : containers)
    if (c.signCert) return c.name;
  for (const auto &c : containers)
    if (c.signKey) return c.name;
  return containers.empty() ? std::string() : containers.front().name;
}

}  // namespace token::skf
