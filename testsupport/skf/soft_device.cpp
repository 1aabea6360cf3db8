// Devices, applications, PINs and containers of the software SKF module.
#include <openssl/rand.h>

#include <algorithm>

#include "qlcrypt/token/skf/internal/name_list.h"
#include "testsupport/skf/soft_state.h"

using namespace skfsoft;

namespace {

// The standard's bounds of names and PINs.
constexpr size_t kMaxName = 64;
// Lengths in bytes, both ends included: a PIN of 6 or of 16 is accepted, one of 5 or of 17 is not.
constexpr size_t kMinPin = 6, kMaxPin = 16;

// Fills a fixed field of DEVINFO: the rest is zeroed and longer text is cut. Text that fills the
// whole field has no zero after it, so a reader must go by the field's size.
void copyText(char *field, size_t size, const std::string &text) {
  std::memset(field, 0, size);
  std::memcpy(field, text.data(), std::min(size, text.size()));
}

// Checks a PIN argument and copies it to out. On false, rv holds the code to return:
// SAR_INVALIDPARAMERR for a null pointer, SAR_PIN_LEN_RANGE for a bad length. On true, rv is left
// alone.
bool pinArg(const char *s, std::string &out, SKF_ULONG &rv) {
  if (!textArg(s, kMaxPin, out)) {
    rv = s ? SAR_PIN_LEN_RANGE : SAR_INVALIDPARAMERR;
    return false;
  }
  if (out.size() < kMinPin) {
    rv = SAR_PIN_LEN_RANGE;
    return false;
  }
  return true;
}

// Null for any type but the two known ones. The callers dereference the result at once, so they
// must refuse other types first, as they do with SAR_USER_TYPE_INVALID.
Pin *pinOf(Application &a, SKF_ULONG type) {
  return type == ADMIN_TYPE ? &a.admin : type == USER_TYPE ? &a.user : nullptr;
}

// Closes the handles that hang from an application handle.
void dropApplication(State &s, uintptr_t app) {
  // erase gives back the next valid iterator, which is why the loop steps forward itself only when
  // the entry stays.
  for (auto it = s.cons.begin(); it != s.cons.end();) it = it->second.app == app ? s.cons.erase(it) : std::next(it);
  s.apps.erase(app);
}

}  // namespace

// Lists the names of the readers; bPresent is passed on to the store, which makes the choice. No
// device handle is needed, since this is how a caller finds a name for SKF_ConnectDev.
SKFSOFT_EXPORT SKF_ULONG SKFAPI SKF_EnumDev(SKF_BOOL bPresent, SKF_LPSTR szNameList, SKF_ULONG *pulSize) {
  return guarded([&](State &s) {
    return giveBytes(token::skf::makeNameList(s.store().readers(bPresent != 0)), szNameList, pulSize);
  });
}

// A reader that exists but has no device to read is no error: the call succeeds and reports the
// absent state. Only a name the store does not know is refused.
SKFSOFT_EXPORT SKF_ULONG SKFAPI SKF_GetDevState(SKF_LPSTR szDevName, SKF_ULONG *pulDevState) {
  return guarded([&](State &s) {
    std::string name;
    if (!pulDevState || !textArg(szDevName, kMaxName, name)) return SAR_INVALIDPARAMERR;
    Device d;
    const Store store = s.store();
    if (!store.readerExists(name)) return SAR_INVALIDPARAMERR;
    *pulDevState = store.read(name, d) ? DEV_PRESENT_STATE : DEV_ABSENT_STATE;
    return SAR_OK;
  });
}

SKFSOFT_EXPORT SKF_ULONG SKFAPI SKF_ConnectDev(SKF_LPSTR szName, SKF_DEVHANDLE *phDev) {
  return guarded([&](State &s) {
    std::string name;
    if (!phDev || !textArg(szName, kMaxName, name)) return SAR_INVALIDPARAMERR;
    const Store store = s.store();
    if (!store.readerExists(name)) return SAR_INVALIDPARAMERR;
    Device d;
    // The reader is known at this point, so a failed read is reported as a removed device and not
    // as a bad name.
    if (!store.read(name, d)) return SAR_DEVICE_REMOVED;
    const uintptr_t h = s.next();
    // The handle records the id of the device found now as well as the reader's name.
    s.devs[h] = DevObj{name, d.id};
    *phDev = reinterpret_cast<SKF_DEVHANDLE>(h);
    return SAR_OK;
  });
}

// Closes the device handle with all that hangs from it: application handles, their container
// handles, session keys and hashes. Each of these refers to the device by number, so one left
// behind would point to a handle that is gone.
SKFSOFT_EXPORT SKF_ULONG SKFAPI SKF_DisConnectDev(SKF_DEVHANDLE hDev) {
  return guarded([&](State &s) {
    const uintptr_t dev = reinterpret_cast<uintptr_t>(hDev);
    if (!s.devOf(dev)) return SAR_INVALIDHANDLEERR;
    for (auto it = s.apps.begin(); it != s.apps.end();) {
      const uintptr_t app = it->first;
      // Step on before dropApplication erases this entry; an iterator to an erased entry must not
      // be advanced.
      ++it;
      if (s.apps[app].dev == dev) dropApplication(s, app);
    }
    for (auto it = s.keys.begin(); it != s.keys.end();) it = it->second.dev == dev ? s.keys.erase(it) : std::next(it);
    for (auto it = s.hashes.begin(); it != s.hashes.end();)
      it = it->second.dev == dev ? s.hashes.erase(it) : std::next(it);
    s.devs.erase(dev);
    return SAR_OK;
  });
}

// Mixes the texts of the stored device with fixed values for versions, sizes and ciphers. The
// structure is filled locally and copied at the end, so a failed call leaves the caller's one
// untouched.
SKFSOFT_EXPORT SKF_ULONG SKFAPI SKF_GetDevInfo(SKF_DEVHANDLE hDev, DEVINFO *pDevInfo) {
  return guarded([&](State &s) {
    DevObj *dev = State::find(s.devs, hDev);
    if (!dev) return SAR_INVALIDHANDLEERR;
    if (!pDevInfo) return SAR_INVALIDPARAMERR;
    return s.onDevice(*dev, [&](Device &d, bool &) {
      DEVINFO info{};
      info.Version = {1, 0};
      copyText(info.Manufacturer, sizeof info.Manufacturer, d.manufacturer);
      copyText(info.Issuer, sizeof info.Issuer, d.issuer);
      copyText(info.Label, sizeof info.Label, d.label);
      copyText(info.SerialNumber, sizeof info.SerialNumber, d.serial);
      info.HWVersion = {1, 0};
      info.FirmwareVersion = {1, 0};
      info.AlgSymCap = SGD_SM4_ECB | SGD_SM4_CBC;
      // The device's table0006 flag decides which set of SM2 identifiers is reported; RSA is
      // reported in both cases.
      info.AlgAsymCap = SGD_RSA | (d.table0006 ? SGD_SM2_GMT0006 | SGD_SM2_1_GMT0006 | SGD_SM2_3_GMT0006
                                               : SGD_SM2_1 | SGD_SM2_3);
      info.AlgHashCap = SGD_SM3 | SGD_SHA1 | SGD_SHA256;
      info.DevAuthAlgId = SGD_SM4_ECB;
      // Constants, not measured: creating containers or importing certificates does not change the
      // free space reported.
      info.TotalSpace = 65536;
      info.FreeSpace = 32768;
      info.MaxECCBufferSize = 1024;
      info.MaxBufferSize = 4096;
      *pDevInfo = info;
      return SAR_OK;
    });
  });
}

SKFSOFT_EXPORT SKF_ULONG SKFAPI SKF_GenRandom(SKF_DEVHANDLE hDev, SKF_BYTE *pbRandom, SKF_ULONG ulRandomLen) {
  return guarded([&](State &s) {
    DevObj *dev = State::find(s.devs, hDev);
    if (!dev) return SAR_INVALIDHANDLEERR;
    // Zero bytes are refused as well as more than 4096, so a caller that needs more must ask in
    // pieces.
    if (!pbRandom || ulRandomLen == 0 || ulRandomLen > 4096) return SAR_INVALIDPARAMERR;
    return s.onDevice(*dev, [&](Device &, bool &) {
      return RAND_bytes(pbRandom, static_cast<int>(ulRandomLen)) == 1 ? SAR_OK : SAR_GENRANDERR;
    });
  });
}

SKFSOFT_EXPORT SKF_ULONG SKFAPI SKF_EnumApplication(SKF_DEVHANDLE hDev, SKF_LPSTR szAppName, SKF_ULONG *pulSize) {
  return guarded([&](State &s) {
    DevObj *dev = State::find(s.devs, hDev);
    if (!dev) return SAR_INVALIDHANDLEERR;
    return s.onDevice(*dev, [&](Device &d, bool &) {
      std::vector<std::string> names;
      // The application's name is the key of the map; the names are listed without any login.
      for (const auto &a : d.apps) names.push_back(a.first);
      return giveBytes(token::skf::makeNameList(names), szAppName, pulSize);
    });
  });
}

// Gives a new handle at each call, even for an application that is already open. The login flags
// and the application key are kept in the handle's own AppObj, so a PIN verified through one
// handle does not log in another.
SKFSOFT_EXPORT SKF_ULONG SKFAPI SKF_OpenApplication(SKF_DEVHANDLE hDev, SKF_LPSTR szAppName,
                                                    SKF_HAPPLICATION *phApplication) {
  return guarded([&](State &s) {
    DevObj *dev = State::find(s.devs, hDev);
    std::string name;
    if (!dev) return SAR_INVALIDHANDLEERR;
    if (!phApplication || !textArg(szAppName, kMaxName, name)) return SAR_INVALIDPARAMERR;
    return s.onDevice(*dev, [&](Device &d, bool &) {
      if (!d.apps.count(name)) return SAR_APPLICATION_NOT_EXISTS;
      const uintptr_t h = s.next();
      AppObj &app = s.apps[h];
      // The handle keeps its device's number and the application's name, not a pointer into the
      // device data handed to this call.
      app.dev = reinterpret_cast<uintptr_t>(hDev);
      app.name = name;
      *phApplication = reinterpret_cast<SKF_HAPPLICATION>(h);
      return SAR_OK;
    });
  });
}

SKFSOFT_EXPORT SKF_ULONG SKFAPI SKF_CloseApplication(SKF_HAPPLICATION hApplication) {
  return guarded([&](State &s) {
    if (!State::find(s.apps, hApplication)) return SAR_INVALIDHANDLEERR;
    // The handles of containers opened through this application handle are closed with it.
    dropApplication(s, reinterpret_cast<uintptr_t>(hApplication));
    return SAR_OK;
  });
}

// Logs out both PIN types but leaves the handles open. Container calls that go through needUser
// then fail with SAR_USER_NOT_LOGGED_IN until the user PIN is verified again.
SKFSOFT_EXPORT SKF_ULONG SKFAPI SKF_ClearSecureState(SKF_HAPPLICATION hApplication) {
  return guarded([&](State &s) {
    AppObj *app = State::find(s.apps, hApplication);
    if (!app) return SAR_INVALIDHANDLEERR;
    app->user = app->admin = false;
    app->appKey.wipe();
    return SAR_OK;
  });
}

// Checks a PIN and, when it is right, leaves the application key in the handle, where privateKey
// and storeKeyPair take it from. The retry count is reported on success and failure alike, but not
// when an argument is refused before the application is reached.
SKFSOFT_EXPORT SKF_ULONG SKFAPI SKF_VerifyPIN(SKF_HAPPLICATION hApplication, SKF_ULONG ulPINType, SKF_LPSTR szPIN,
                                              SKF_ULONG *pulRetryCount) {
  return guarded([&](State &s) {
    std::string pin;
    SKF_ULONG bad = SAR_OK;
    if (ulPINType != ADMIN_TYPE && ulPINType != USER_TYPE) return SAR_USER_TYPE_INVALID;
    if (!pinArg(szPIN, pin, bad)) return bad;
    return s.onApplication(hApplication, [&](AppObj &app, Device &d, Application &a, bool &write) {
      Pin &p = *pinOf(a, ulPINType);
      Secret key;
      // Remembered to see whether the check changed the count. Only then is the device marked for
      // writing, so a verification that leaves the count as it was does not rewrite it.
      const uint32_t before = p.remaining;
      const SKF_ULONG rv = checkPin(p, a.iterations, bindingOf(d, app.name), pin, key);
      platform::wipe(pin);
      write = p.remaining != before;
      if (pulRetryCount) *pulRetryCount = p.remaining;
      bool &flag = ulPINType == ADMIN_TYPE ? app.admin : app.user;
      if (rv != SAR_OK) {
        // A wrong PIN ends the login of its type.
        flag = false;
        // Both logins share the one application key, so it goes only when neither is left. With
        // the user logged in, a wrong admin PIN clears the admin flag and keeps the key.
        if (!app.user && !app.admin) app.appKey.wipe();
        return rv;
      }
      flag = true;
      app.appKey = key;
      return SAR_OK;
    });
  });
}

// Proves the old PIN, then sets the new one for the same application key, so the private keys
// wrapped with that key need no new wrapping. The login flags of the handle do not change.
SKFSOFT_EXPORT SKF_ULONG SKFAPI SKF_ChangePIN(SKF_HAPPLICATION hApplication, SKF_ULONG ulPINType, SKF_LPSTR szOldPin,
                                              SKF_LPSTR szNewPin, SKF_ULONG *pulRetryCount) {
  return guarded([&](State &s) {
    std::string oldPin, newPin;
    SKF_ULONG bad = SAR_OK;
    if (ulPINType != ADMIN_TYPE && ulPINType != USER_TYPE) return SAR_USER_TYPE_INVALID;
    // Both PINs are checked for length before the old one is tried, so a new PIN that is too short
    // costs no try.
    if (!pinArg(szOldPin, oldPin, bad) || !pinArg(szNewPin, newPin, bad)) return bad;
    return s.onApplication(hApplication, [&](AppObj &app, Device &d, Application &a, bool &write) {
      Pin &p = *pinOf(a, ulPINType);
      Secret key;
      const std::string binding = bindingOf(d, app.name);
      const uint32_t before = p.remaining;
      SKF_ULONG rv = checkPin(p, a.iterations, binding, oldPin, key);
      // A wrong old PIN must be saved too, or the tries used up would be forgotten.
      write = p.remaining != before;
      if (rv == SAR_OK) {
        if (!setPin(p, a.iterations, binding, newPin, key)) rv = SAR_FAIL;
        p.isDefault = false;
        write = true;
      }
      platform::wipe(oldPin);
      platform::wipe(newPin);
      if (pulRetryCount) *pulRetryCount = p.remaining;
      return rv;
    });
  });
}

// Readable without a login, and it uses up no try. All three outputs are required, unlike the
// retry count of the PIN calls, which may be null.
SKFSOFT_EXPORT SKF_ULONG SKFAPI SKF_GetPINInfo(SKF_HAPPLICATION hApplication, SKF_ULONG ulPINType,
                                               SKF_ULONG *pulMaxRetryCount, SKF_ULONG *pulRemainRetryCount,
                                               SKF_BOOL *pbDefaultPin) {
  return guarded([&](State &s) {
    if (ulPINType != ADMIN_TYPE && ulPINType != USER_TYPE) return SAR_USER_TYPE_INVALID;
    if (!pulMaxRetryCount || !pulRemainRetryCount || !pbDefaultPin) return SAR_INVALIDPARAMERR;
    return s.onApplication(hApplication, [&](AppObj &, Device &, Application &a, bool &) {
      const Pin &p = *pinOf(a, ulPINType);
      *pulMaxRetryCount = p.maxRetries;
      *pulRemainRetryCount = p.remaining;
      *pbDefaultPin = p.isDefault ? SKF_TRUE : SKF_FALSE;
      return SAR_OK;
    });
  });
}

// Sets a new user PIN without the old one. The admin PIN yields the application key, which is then
// put under the new user PIN, so the containers' private keys survive. Nobody is logged in by this
// call.
SKFSOFT_EXPORT SKF_ULONG SKFAPI SKF_UnblockPIN(SKF_HAPPLICATION hApplication, SKF_LPSTR szAdminPIN,
                                               SKF_LPSTR szNewUserPIN, SKF_ULONG *pulRetryCount) {
  return guarded([&](State &s) {
    std::string adminPin, newPin;
    SKF_ULONG bad = SAR_OK;
    if (!pinArg(szAdminPIN, adminPin, bad) || !pinArg(szNewUserPIN, newPin, bad)) return bad;
    return s.onApplication(hApplication, [&](AppObj &app, Device &d, Application &a, bool &write) {
      Secret key;
      const std::string binding = bindingOf(d, app.name);
      const uint32_t before = a.admin.remaining;
      SKF_ULONG rv = checkPin(a.admin, a.iterations, binding, adminPin, key);
      write = a.admin.remaining != before;
      // This is the admin PIN's count, the one this call can use up, not that of the user PIN
      // being replaced.
      if (pulRetryCount) *pulRetryCount = a.admin.remaining;
      if (rv == SAR_OK) {
        if (!setPin(a.user, a.iterations, binding, newPin, key)) rv = SAR_FAIL;
        a.user.isDefault = false;
        write = true;
      }
      platform::wipe(adminPin);
      platform::wipe(newPin);
      return rv;
    });
  });
}

SKFSOFT_EXPORT SKF_ULONG SKFAPI SKF_EnumContainer(SKF_HAPPLICATION hApplication, SKF_LPSTR szContainerName,
                                                  SKF_ULONG *pulSize) {
  return guarded([&](State &s) {
    return s.onApplication(hApplication, [&](AppObj &, Device &, Application &a, bool &) {
      std::vector<std::string> names;
      for (const auto &c : a.containers) names.push_back(c.first);
      return giveBytes(token::skf::makeNameList(names), szContainerName, pulSize);
    });
  });
}

// Creating and opening a container give a handle to it.
static SKF_ULONG containerHandle(SKF_HAPPLICATION hApplication, SKF_LPSTR szContainerName, SKF_HCONTAINER *phContainer,
                                 bool create) {
  return guarded([&](State &s) {
    std::string name;
    // An empty name is refused here, for creating as for opening.
    if (!phContainer || !textArg(szContainerName, kMaxName, name) || name.empty()) return SAR_INVALIDPARAMERR;
    return s.onApplication(hApplication, [&](AppObj &app, Device &, Application &a, bool &write) {
      if (create) {
        // Only creating needs the user's login; a container may be opened without one, to read its
        // type, public keys or certificates.
        if (!app.user) return SAR_USER_NOT_LOGGED_IN;
        if (a.containers.count(name)) return SAR_FILE_ALREADY_EXIST;
        a.containers[name] = Container{};
        write = true;
      } else if (!a.containers.count(name)) {
        return SAR_FILE_NOT_EXIST;
      }
      const uintptr_t h = s.next();
      // Holds the number of the application handle, by which dropApplication finds the containers
      // to close.
      s.cons[h] = ConObj{reinterpret_cast<uintptr_t>(hApplication), name};
      *phContainer = reinterpret_cast<SKF_HCONTAINER>(h);
      return SAR_OK;
    });
  });
}

// Does not fall back to opening: a name already in use gives SAR_FILE_ALREADY_EXIST and no handle.
SKFSOFT_EXPORT SKF_ULONG SKFAPI SKF_CreateContainer(SKF_HAPPLICATION hApplication, SKF_LPSTR szContainerName,
                                                    SKF_HCONTAINER *phContainer) {
  return containerHandle(hApplication, szContainerName, phContainer, true);
}

SKFSOFT_EXPORT SKF_ULONG SKFAPI SKF_OpenContainer(SKF_HAPPLICATION hApplication, SKF_LPSTR szContainerName,
                                                  SKF_HCONTAINER *phContainer) {
  return containerHandle(hApplication, szContainerName, phContainer, false);
}

// Removes the container with its keys and certificates, by name; no container handle is needed,
// and open ones do not prevent it.
SKFSOFT_EXPORT SKF_ULONG SKFAPI SKF_DeleteContainer(SKF_HAPPLICATION hApplication, SKF_LPSTR szContainerName) {
  return guarded([&](State &s) {
    std::string name;
    if (!textArg(szContainerName, kMaxName, name)) return SAR_INVALIDPARAMERR;
    return s.onApplication(hApplication, [&](AppObj &app, Device &, Application &a, bool &write) {
      if (!app.user) return SAR_USER_NOT_LOGGED_IN;
      if (!a.containers.erase(name)) return SAR_FILE_NOT_EXIST;
      // Handles to this container opened through the same application handle are closed, since the
      // name they hold leads nowhere now.
      for (auto it = s.cons.begin(); it != s.cons.end();)
        it = it->second.app == reinterpret_cast<uintptr_t>(hApplication) && it->second.name == name ? s.cons.erase(it)
                                                                                                     : std::next(it);
      write = true;
      return SAR_OK;
    });
  });
}

SKFSOFT_EXPORT SKF_ULONG SKFAPI SKF_CloseContainer(SKF_HCONTAINER hContainer) {
  return guarded([&](State &s) { return s.cons.erase(reinterpret_cast<uintptr_t>(hContainer)) ? SAR_OK : SAR_INVALIDHANDLEERR; });
}

// Needs no login. The type is the one storeKeyPair recorded with the last key pair stored.
SKFSOFT_EXPORT SKF_ULONG SKFAPI SKF_GetContainerType(SKF_HCONTAINER hContainer, SKF_ULONG *pulContainerType) {
  return guarded([&](State &s) {
    if (!pulContainerType) return SAR_INVALIDPARAMERR;
    return s.onContainer(hContainer, [&](ContainerCall &c, bool &) {
      *pulContainerType = c.container->type;
      return SAR_OK;
    });
  });
}
