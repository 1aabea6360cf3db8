// The declarations of the smart-key interface (GM/T 0016-2012, "SKF") with
// the algorithm identifiers of GM/T 0006, written from the standard's
// definitions: its types, packed structures, result codes and the functions
// the token library calls, as pointer types to bind from a maker's module.
//
// Widths: the standard's ULONG is 32 bits and its BOOL a 32-bit integer
// (4 bytes) on every system. Some makers' headers make either `long`, which
// is 8 bytes on 64-bit Linux; the structures below keep the standard's
// widths, and DEVINFO is read only up to the fields that every layout has
// (device_info.h).
//
// Calling convention: the functions are __stdcall on 32-bit Windows (SKFAPI),
// the platform's C convention elsewhere.
#pragma once

#include <stdint.h>

#if defined(_WIN32) && !defined(_WIN64)
// With __stdcall the called function removes its arguments from the stack. A pointer type without
// it would leave the stack wrong after each call on 32-bit Windows, so each PFN_ type below
// carries SKFAPI.
#define SKFAPI __stdcall
#else
#define SKFAPI
#endif

#ifdef __cplusplus
extern "C" {
#endif

// Fixed-width types, so that the structures and calls below have the same layout with every
// compiler, whatever the size of its long.
typedef int8_t SKF_INT8;
typedef int16_t SKF_INT16;
typedef int32_t SKF_INT32;
typedef uint8_t SKF_UINT8;
typedef uint16_t SKF_UINT16;
typedef uint32_t SKF_UINT32;
typedef uint8_t SKF_BYTE;
// A full 4-byte integer, not C++'s one-byte bool: an SKF_BOOL * handed to a module must point to 4
// writable bytes.
typedef int32_t SKF_BOOL;
typedef uint32_t SKF_ULONG;
// Not const, even where a function only takes a name or a PIN in, so a caller with a const string
// has to cast or copy it.
typedef char *SKF_LPSTR;
// The handle types are all the same void pointer, so the compiler does not notice a container
// handle passed where a device or application handle belongs.
typedef void *SKF_HANDLE;
typedef SKF_HANDLE SKF_DEVHANDLE;
typedef SKF_HANDLE SKF_HAPPLICATION;
typedef SKF_HANDLE SKF_HCONTAINER;

#define SKF_TRUE 1
#define SKF_FALSE 0

/* Bounds of the key structures. */
#define MAX_RSA_MODULUS_LEN 256
// Room for 65537 as 00 01 00 01; a larger exponent than 32 bits cannot be expressed.
#define MAX_RSA_EXPONENT_LEN 4
// In bits: 512 / 8 gives 64-byte fields, twice what a 256-bit SM2 number needs. The unused first
// 32 bytes are zero.
#define ECC_MAX_XCOORDINATE_BITS_LEN 512
#define ECC_MAX_YCOORDINATE_BITS_LEN 512
#define ECC_MAX_MODULUS_BITS_LEN 512
// Twice the 16-byte block of SM4, so an SM4 IV fills only half of the field and IVLen has to state
// the length.
#define MAX_IV_LEN 32

/* Result codes. */
#define SAR_OK 0x00000000u
// The failures run without a gap from 0x0A000001 to 0x0A000032. The u suffix keeps them unsigned
// like SKF_ULONG, so comparing them with a result involves no change of sign.
#define SAR_FAIL 0x0A000001u
#define SAR_UNKNOWNERR 0x0A000002u
#define SAR_NOTSUPPORTYETERR 0x0A000003u
#define SAR_FILEERR 0x0A000004u
#define SAR_INVALIDHANDLEERR 0x0A000005u
#define SAR_INVALIDPARAMERR 0x0A000006u
#define SAR_READFILEERR 0x0A000007u
#define SAR_WRITEFILEERR 0x0A000008u
#define SAR_NAMELENERR 0x0A000009u
#define SAR_KEYUSAGEERR 0x0A00000Au
#define SAR_MODULUSLENERR 0x0A00000Bu
#define SAR_NOTINITIALIZEERR 0x0A00000Cu
#define SAR_OBJERR 0x0A00000Du
#define SAR_MEMORYERR 0x0A00000Eu
#define SAR_TIMEOUTERR 0x0A00000Fu
#define SAR_INDATALENERR 0x0A000010u
#define SAR_INDATAERR 0x0A000011u
#define SAR_GENRANDERR 0x0A000012u
#define SAR_HASHOBJERR 0x0A000013u
#define SAR_HASHERR 0x0A000014u
#define SAR_GENRSAKEYERR 0x0A000015u
#define SAR_RSAMODULUSLENERR 0x0A000016u
#define SAR_CSPIMPRTPUBKEYERR 0x0A000017u
#define SAR_RSAENCERR 0x0A000018u
#define SAR_RSADECERR 0x0A000019u
#define SAR_HASHNOTEQUALERR 0x0A00001Au
#define SAR_KEYNOTFOUNTERR 0x0A00001Bu
#define SAR_CERTNOTFOUNTERR 0x0A00001Cu
#define SAR_NOTEXPORTERR 0x0A00001Du
#define SAR_DECRYPTPADERR 0x0A00001Eu
#define SAR_MACLENERR 0x0A00001Fu
// Matters for the calls that take a buffer with its size behind a pointer, such as SKF_EnumDev and
// SKF_ExportCertificate.
#define SAR_BUFFER_TOO_SMALL 0x0A000020u
#define SAR_KEYINFOTYPEERR 0x0A000021u
#define SAR_NOT_EVENTERR 0x0A000022u
#define SAR_DEVICE_REMOVED 0x0A000023u
// The code does not carry the number of tries left; that comes through the pulRetryCount argument
// of the PIN functions.
#define SAR_PIN_INCORRECT 0x0A000024u
#define SAR_PIN_LOCKED 0x0A000025u
#define SAR_PIN_INVALID 0x0A000026u
#define SAR_PIN_LEN_RANGE 0x0A000027u
#define SAR_USER_ALREADY_LOGGED_IN 0x0A000028u
#define SAR_USER_PIN_NOT_INITIALIZED 0x0A000029u
#define SAR_USER_TYPE_INVALID 0x0A00002Au
#define SAR_APPLICATION_NAME_INVALID 0x0A00002Bu
#define SAR_APPLICATION_EXISTS 0x0A00002Cu
#define SAR_USER_NOT_LOGGED_IN 0x0A00002Du
#define SAR_APPLICATION_NOT_EXISTS 0x0A00002Eu
#define SAR_FILE_ALREADY_EXIST 0x0A00002Fu
#define SAR_NO_ROOM 0x0A000030u
#define SAR_FILE_NOT_EXIST 0x0A000031u
#define SAR_REACH_MAX_CONTAINER_COUNT 0x0A000032u

/* Algorithm identifiers (GM/T 0006). Block ciphers: the cipher in the
 * second byte, the mode in the first. */
#define SGD_SM1_ECB 0x00000101u
// Cipher and mode combine by OR: 0x100 | 0x02 = 0x102. The mode values are single bits, as are the
// cipher values, which is what lets cipherOf and modeOf take an identifier apart with a mask.
#define SGD_SM1_CBC 0x00000102u
#define SGD_SM1_CFB 0x00000104u
#define SGD_SM1_OFB 0x00000108u
#define SGD_SM1_MAC 0x00000110u
#define SGD_SSF33_ECB 0x00000201u
#define SGD_SSF33_CBC 0x00000202u
#define SGD_SSF33_CFB 0x00000204u
#define SGD_SSF33_OFB 0x00000208u
#define SGD_SSF33_MAC 0x00000210u
// The cipher for key pairs to import. cipherOf gives 0x400 and modeOf gives 1.
#define SGD_SM4_ECB 0x00000401u
#define SGD_SM4_CBC 0x00000402u
#define SGD_SM4_CFB 0x00000404u
#define SGD_SM4_OFB 0x00000408u
#define SGD_SM4_MAC 0x00000410u
// Shares no bit with the SM2 identifiers, which have 0x00020000 set and 0x00010000 clear, so
// capsHaveRsa and capsHaveSm2 answer independently of each other.
#define SGD_RSA 0x00010000u
/* SM2 in GM/T 0016's own table: signature and encryption. */
#define SGD_SM2_1 0x00020100u
// The standard's number for key exchange in this table, yet the same number as SGD_SM2_1_GMT0006,
// a signature. The number alone therefore does not tell the use; one must know which table a
// module follows.
#define SGD_SM2_2 0x00020200u
#define SGD_SM2_3 0x00020400u
/* SM2 in GM/T 0006: SM2 as a whole, then signature, key exchange and
 * encryption. The token library accepts both tables (algorithms.h). */
#define SGD_SM2_GMT0006 0x00020100u
#define SGD_SM2_1_GMT0006 0x00020200u
// Equal to SGD_SM2_3, which is encryption in the other table. A switch with a case for both names
// would not compile.
#define SGD_SM2_2_GMT0006 0x00020400u
// The one number of this table that the other lacks, which is why kAnySm2 and isSm2Id add only
// this name to the three above.
#define SGD_SM2_3_GMT0006 0x00020800u
// The hash identifiers are numbered apart from the ciphers: 1, 2 and 4 are also the ECB, CBC and
// CFB mode bits. They belong with AlgHashCap and hash arguments, not with modeOf.
#define SGD_SM3 0x00000001u
#define SGD_SHA1 0x00000002u
#define SGD_SHA256 0x00000004u

/* PIN types. */
#define ADMIN_TYPE 0u
// Goes into the ulPINType argument of SKF_VerifyPIN, SKF_ChangePIN and SKF_GetPINInfo.
// SKF_UnblockPIN has no such argument, as it takes the administrator's PIN and the new user PIN
// together.
#define USER_TYPE 1u
/* Container types (SKF_GetContainerType). */
#define CONTAINER_TYPE_NONE 0u
#define CONTAINER_TYPE_RSA 1u
#define CONTAINER_TYPE_ECC 2u
/* Device states (SKF_GetDevState). */
#define DEV_ABSENT_STATE 0u
// The state is asked by device name and not by handle, so it needs no connection first.
#define DEV_PRESENT_STATE 1u
#define DEV_UNKNOW_STATE 2u
/* Padding of BLOCKCIPHERPARAM. */
#define SKF_NO_PADDING 0u
// Adds 1 to a whole block of bytes, so the output is longer than the input: with 16-byte blocks,
// 16 bytes become 32 and 20 also become 32.
#define SKF_PKCS5_PADDING 1u
/* Access rights of files and applications. */
#define SECURE_NEVER_ACCOUNT 0x00000000u
// The administrator's and the user's rights are separate bits, 0x01 and 0x10, so 0x11 holds both;
// 0xFF contains the two as well.
#define SECURE_ADM_ACCOUNT 0x00000001u
#define SECURE_USER_ACCOUNT 0x00000010u
#define SECURE_ANYONE_ACCOUNT 0x000000FFu

#pragma pack(push, 1)

// Two single bytes. From here to the end of the pack section, structures have no padding between
// or after their fields, because a module reads and writes them by exact offset.
typedef struct Struct_Version {
  SKF_UINT8 major;
  SKF_UINT8 minor;
} VERSION;

/* The device's description. MaxECCBufferSize and MaxBufferSize are missing
 * from some texts of the standard (and from modules built after them). */
typedef struct Struct_DEVINFO {
  VERSION Version;
  // A text may fill its field with no NUL at the end, so it must be read with the field's size, as
  // fieldText does, and not as a C string.
  char Manufacturer[64];
  char Issuer[64];
  char Label[32];
  // Serves as the token number when keys are listed, so a device that leaves it empty is not
  // offered.
  char SerialNumber[32];
  VERSION HWVersion;
  VERSION FirmwareVersion;
  // At offset 2 + 64 + 64 + 32 + 32 + 2 + 2 = 198, which is no multiple of 4. Without packing the
  // compiler would move it to 200 and shift everything after it.
  SKF_ULONG AlgSymCap;
  SKF_ULONG AlgAsymCap;
  SKF_ULONG AlgHashCap;
  SKF_ULONG DevAuthAlgId;
  SKF_ULONG TotalSpace;
  // The last field inside the 24 bytes from AlgSymCap on that readDeviceInfo copies to tell 4-byte
  // from 8-byte masks.
  SKF_ULONG FreeSpace;
  // Where a module lacks this field and the next, Reserved starts at offset 222 and not 230. Hand
  // modules a DevInfoBuffer of 1024 bytes and not a bare DEVINFO, since layouts differ in size
  // too.
  SKF_ULONG MaxECCBufferSize;
  SKF_ULONG MaxBufferSize;
  SKF_UINT8 Reserved[64];
} DEVINFO, *PDEVINFO;

/* Big-endian numbers right-aligned in their fields. */
typedef struct Struct_RSAPUBLICKEYBLOB {
  SKF_ULONG AlgID;
  // Tells how much of Modulus counts: 1024 bits are 128 bytes, at indexes 128 to 255 when
  // right-aligned, while 2048 bits fill the field.
  SKF_ULONG BitLen;
  SKF_UINT8 Modulus[MAX_RSA_MODULUS_LEN];
  SKF_UINT8 PublicExponent[MAX_RSA_EXPONENT_LEN];
} RSAPUBLICKEYBLOB, *PRSAPUBLICKEYBLOB;

// The first four fields match RSAPUBLICKEYBLOB; the rest is secret, so a filled structure should
// be wiped after use.
typedef struct Struct_RSAPRIVATEKEYBLOB {
  SKF_ULONG AlgID;
  SKF_ULONG BitLen;
  SKF_UINT8 Modulus[MAX_RSA_MODULUS_LEN];
  SKF_UINT8 PublicExponent[MAX_RSA_EXPONENT_LEN];
  SKF_UINT8 PrivateExponent[MAX_RSA_MODULUS_LEN];
  // Half the modulus width, as each of the two primes of a 2048-bit key has 1024 bits, or 128
  // bytes. The exponents and the coefficient are remainders modulo a prime or less, so the same
  // width holds them.
  SKF_UINT8 Prime1[MAX_RSA_MODULUS_LEN / 2];
  SKF_UINT8 Prime2[MAX_RSA_MODULUS_LEN / 2];
  SKF_UINT8 Prime1Exponent[MAX_RSA_MODULUS_LEN / 2];
  SKF_UINT8 Prime2Exponent[MAX_RSA_MODULUS_LEN / 2];
  SKF_UINT8 Coefficient[MAX_RSA_MODULUS_LEN / 2];
} RSAPRIVATEKEYBLOB, *PRSAPRIVATEKEYBLOB;

typedef struct Struct_ECCPUBLICKEYBLOB {
  // The fields below have a fixed size whatever the key, so this is the only statement of the
  // key's length. For SM2 it is 256, and each number is in bytes 32 to 63 of its field.
  SKF_ULONG BitLen;
  SKF_UINT8 XCoordinate[ECC_MAX_XCOORDINATE_BITS_LEN / 8];
  SKF_UINT8 YCoordinate[ECC_MAX_YCOORDINATE_BITS_LEN / 8];
} ECCPUBLICKEYBLOB, *PECCPUBLICKEYBLOB;

typedef struct Struct_ECCPRIVATEKEYBLOB {
  SKF_ULONG BitLen;
  // Secret in the clear. Its 64 bytes are four SM4 blocks, so the whole field, zeros included, can
  // be encrypted without padding.
  SKF_UINT8 PrivateKey[ECC_MAX_MODULUS_BITS_LEN / 8];
} ECCPRIVATEKEYBLOB, *PECCPRIVATEKEYBLOB;

/* SM2 cipher text in the order C1 C3 C2: the point, the SM3 hash, then
 * CipherLen bytes of cipher, which run on past the declared one byte. */
typedef struct Struct_ECCCIPHERBLOB {
  SKF_UINT8 XCoordinate[ECC_MAX_XCOORDINATE_BITS_LEN / 8];
  SKF_UINT8 YCoordinate[ECC_MAX_XCOORDINATE_BITS_LEN / 8];
  // A plain string of bytes that fills its field, unlike the two coordinates, which are
  // right-aligned numbers.
  SKF_UINT8 HASH[32];
  // Counts the cipher bytes alone, without the point and the hash. At offset 160, it must be
  // checked against the real buffer size before Cipher is read.
  SKF_ULONG CipherLen;
  // A blob takes 164 + CipherLen bytes: 165 for one byte of cipher, 264 for 100. A variable of
  // this type has room for one only, so longer ciphers need a byte buffer, and copying the
  // structure by value cuts them off.
  SKF_UINT8 Cipher[1];
} ECCCIPHERBLOB, *PECCCIPHERBLOB;

typedef struct Struct_ECCSIGNATUREBLOB {
  // Fixed-width numbers and not DER, so leading zeros stay. DER drops them and puts a 00 before a
  // number whose top bit is set, which is why signatures need converting in both directions.
  SKF_UINT8 r[ECC_MAX_XCOORDINATE_BITS_LEN / 8];
  SKF_UINT8 s[ECC_MAX_XCOORDINATE_BITS_LEN / 8];
} ECCSIGNATUREBLOB, *PECCSIGNATUREBLOB;

typedef struct Struct_BLOCKCIPHERPARAM {
  SKF_UINT8 IV[MAX_IV_LEN];
  // The number of IV bytes in use, from the start of the field; ECB uses no IV.
  SKF_ULONG IVLen;
  SKF_ULONG PaddingType;
  SKF_ULONG FeedBitLen;
} BLOCKCIPHERPARAM, *PBLOCKCIPHERPARAM;

/* An ECC key pair to import: the private key field (the 64-byte field of
 * ECCPRIVATEKEYBLOB) under a symmetric key, that key SM2-encrypted to the
 * container's signing key; the cipher blob ends the structure and its
 * cipher runs on past it. */
typedef struct SKF_ENVELOPEDKEYBLOB {
  SKF_ULONG Version;
  SKF_ULONG ulSymmAlgID;
  SKF_ULONG ulBits;
  // Exactly the PrivateKey field and not the whole ECCPRIVATEKEYBLOB: its BitLen is outside the
  // encryption and ulBits states the length instead.
  SKF_UINT8 cbEncryptedPriKey[64];
  // The pair's own public key, in the clear. It lets whoever opens the blob check that the
  // decrypted private key belongs to it.
  ECCPUBLICKEYBLOB PubKey;
  // Has to stay last, because its cipher runs on past the end: a 16-byte SM4 key makes the blob
  // 373 + 15 = 388 bytes. SKF_ImportECCKeyPair takes no length, so CipherLen is all that tells a
  // module where the blob ends.
  ECCCIPHERBLOB ECCCipherBlob;
} ENVELOPEDKEYBLOB, *PENVELOPEDKEYBLOB;

#pragma pack(pop)

/* The functions, as X(name, return-free parameter list, bytes of the
 * arguments on a 32-bit stack): the last gives the __stdcall decoration
 * (_Name@N, Name@N) under which some modules export them. */
#define SKF_FUNCTIONS(X)                                                                                     \
  X(SKF_EnumDev, (SKF_BOOL bPresent, SKF_LPSTR szNameList, SKF_ULONG * pulSize), 12)                       \
  X(SKF_ConnectDev, (SKF_LPSTR szName, SKF_DEVHANDLE * phDev), 8)                                           \
  X(SKF_DisConnectDev, (SKF_DEVHANDLE hDev), 4)                                                             \
  X(SKF_GetDevState, (SKF_LPSTR szDevName, SKF_ULONG * pulDevState), 8)                                     \
  X(SKF_GetDevInfo, (SKF_DEVHANDLE hDev, DEVINFO * pDevInfo), 8)                                            \
  X(SKF_ChangePIN,                                                                                          \
    (SKF_HAPPLICATION hApplication, SKF_ULONG ulPINType, SKF_LPSTR szOldPin, SKF_LPSTR szNewPin,            \
     SKF_ULONG * pulRetryCount),                                                                            \
    20)                                                                                                     \
  X(SKF_GetPINInfo,                                                                                         \
    (SKF_HAPPLICATION hApplication, SKF_ULONG ulPINType, SKF_ULONG * pulMaxRetryCount,                      \
     SKF_ULONG * pulRemainRetryCount, SKF_BOOL * pbDefaultPin),                                             \
    20)                                                                                                     \
  X(SKF_VerifyPIN,                                                                                          \
    (SKF_HAPPLICATION hApplication, SKF_ULONG ulPINType, SKF_LPSTR szPIN, SKF_ULONG * pulRetryCount), 16)   \
  X(SKF_UnblockPIN,                                                                                         \
    (SKF_HAPPLICATION hApplication, SKF_LPSTR szAdminPIN, SKF_LPSTR szNewUserPIN, SKF_ULONG * pulRetryCount), \
    16)                                                                                                     \
  X(SKF_ClearSecureState, (SKF_HAPPLICATION hApplication), 4)                                               \
  X(SKF_EnumApplication, (SKF_DEVHANDLE hDev, SKF_LPSTR szAppName, SKF_ULONG * pulSize), 12)                \
  X(SKF_OpenApplication, (SKF_DEVHANDLE hDev, SKF_LPSTR szAppName, SKF_HAPPLICATION * phApplication), 12)   \
  X(SKF_CloseApplication, (SKF_HAPPLICATION hApplication), 4)                                               \
  X(SKF_CreateContainer,                                                                                    \
    (SKF_HAPPLICATION hApplication, SKF_LPSTR szContainerName, SKF_HCONTAINER * phContainer), 12)           \
  X(SKF_DeleteContainer, (SKF_HAPPLICATION hApplication, SKF_LPSTR szContainerName), 8)                     \
  X(SKF_OpenContainer,                                                                                      \
    (SKF_HAPPLICATION hApplication, SKF_LPSTR szContainerName, SKF_HCONTAINER * phContainer), 12)           \
  X(SKF_CloseContainer, (SKF_HCONTAINER hContainer), 4)                                                     \
  X(SKF_EnumContainer, (SKF_HAPPLICATION hApplication, SKF_LPSTR szContainerName, SKF_ULONG * pulSize), 12) \
  X(SKF_GetContainerType, (SKF_HCONTAINER hContainer, SKF_ULONG * pulContainerType), 8)                     \
  X(SKF_ImportCertificate,                                                                                  \
    (SKF_HCONTAINER hContainer, SKF_BOOL bSignFlag, SKF_BYTE * pbCert, SKF_ULONG ulCertLen), 16)            \
  X(SKF_ExportCertificate,                                                                                  \
    (SKF_HCONTAINER hContainer, SKF_BOOL bSignFlag, SKF_BYTE * pbCert, SKF_ULONG * pulCertLen), 16)         \
  X(SKF_GenRandom, (SKF_DEVHANDLE hDev, SKF_BYTE * pbRandom, SKF_ULONG ulRandomLen), 12)                    \
  X(SKF_GenRSAKeyPair, (SKF_HCONTAINER hContainer, SKF_ULONG ulBitsLen, RSAPUBLICKEYBLOB * pBlob), 12)      \
  X(SKF_ImportRSAKeyPair,                                                                                   \
    (SKF_HCONTAINER hContainer, SKF_ULONG ulSymAlgId, SKF_BYTE * pbWrappedKey, SKF_ULONG ulWrappedKeyLen,   \
     SKF_BYTE * pbEncryptedData, SKF_ULONG ulEncryptedDataLen),                                             \
    24)                                                                                                     \
  X(SKF_RSASignData,                                                                                        \
    (SKF_HCONTAINER hContainer, SKF_BYTE * pbData, SKF_ULONG ulDataLen, SKF_BYTE * pbSignature,             \
     SKF_ULONG * pulSignLen),                                                                               \
    20)                                                                                                     \
  X(SKF_GenECCKeyPair, (SKF_HCONTAINER hContainer, SKF_ULONG ulAlgId, ECCPUBLICKEYBLOB * pBlob), 12)        \
  X(SKF_ImportECCKeyPair, (SKF_HCONTAINER hContainer, ENVELOPEDKEYBLOB * pEnvelopedKeyBlob), 8)             \
  X(SKF_ECCSignData,                                                                                        \
    (SKF_HCONTAINER hContainer, SKF_BYTE * pbData, SKF_ULONG ulDataLen, ECCSIGNATUREBLOB * pSignature), 16) \
  X(SKF_ExtECCVerify,                                                                                       \
    (SKF_DEVHANDLE hDev, ECCPUBLICKEYBLOB * pECCPubKeyBlob, SKF_BYTE * pbData, SKF_ULONG ulDataLen,         \
     ECCSIGNATUREBLOB * pSignature),                                                                        \
    20)                                                                                                     \
  X(SKF_ExportPublicKey,                                                                                    \
    (SKF_HCONTAINER hContainer, SKF_BOOL bSignFlag, SKF_BYTE * pbBlob, SKF_ULONG * pulBlobLen), 16)         \
  X(SKF_ImportSessionKey,                                                                                   \
    (SKF_HCONTAINER hContainer, SKF_ULONG ulAlgId, SKF_BYTE * pbWrapedData, SKF_ULONG ulWrapedLen,          \
     SKF_HANDLE * phKey),                                                                                   \
    20)                                                                                                     \
  X(SKF_EncryptInit, (SKF_HANDLE hKey, BLOCKCIPHERPARAM EncryptParam), 48)                                  \
  X(SKF_Encrypt,                                                                                            \
    (SKF_HANDLE hKey, SKF_BYTE * pbData, SKF_ULONG ulDataLen, SKF_BYTE * pbEncryptedData,                   \
     SKF_ULONG * pulEncryptedLen),                                                                          \
    20)                                                                                                     \
  X(SKF_DecryptInit, (SKF_HANDLE hKey, BLOCKCIPHERPARAM DecryptParam), 48)                                  \
  X(SKF_Decrypt,                                                                                            \
    (SKF_HANDLE hKey, SKF_BYTE * pbEncryptedData, SKF_ULONG ulEncryptedLen, SKF_BYTE * pbData,              \
     SKF_ULONG * pulDataLen),                                                                               \
    20)                                                                                                     \
  X(SKF_DecryptUpdate,                                                                                      \
    (SKF_HANDLE hKey, SKF_BYTE * pbEncryptedData, SKF_ULONG ulEncryptedLen, SKF_BYTE * pbData,              \
     SKF_ULONG * pulDataLen),                                                                               \
    20)                                                                                                     \
  X(SKF_DecryptFinal, (SKF_HANDLE hKey, SKF_BYTE * pbDecryptedData, SKF_ULONG * pulDecryptedDataLen), 12)   \
  X(SKF_DigestInit,                                                                                         \
    (SKF_DEVHANDLE hDev, SKF_ULONG ulAlgID, ECCPUBLICKEYBLOB * pPubKey, unsigned char *pucID,               \
     SKF_ULONG ulIDLen, SKF_HANDLE *phHash),                                                                \
    24)                                                                                                     \
  X(SKF_Digest,                                                                                             \
    (SKF_HANDLE hHash, SKF_BYTE * pbData, SKF_ULONG ulDataLen, SKF_BYTE * pbHashData, SKF_ULONG * pulHashLen), \
    20)                                                                                                     \
  X(SKF_DigestUpdate, (SKF_HANDLE hHash, SKF_BYTE * pbData, SKF_ULONG ulDataLen), 12)                       \
  X(SKF_DigestFinal, (SKF_HANDLE hHash, SKF_BYTE * pHashData, SKF_ULONG * pulHashLen), 12)                  \
  X(SKF_CloseHandle, (SKF_HANDLE hHandle), 4)

/* A pointer type per function: PFN_SKF_EnumDev and so on. */
#define SKF_DECLARE_POINTER(name, params, stack) typedef SKF_ULONG(SKFAPI *PFN_##name) params;
// Makes one typedef per entry, for instance PFN_SKF_EnumDev, and ignores the stack size. This line
// must come after the structures, as the parameter lists are only compiled here. The sizes count 4
// bytes per pointer or integer: SKF_EnumDev has three arguments, hence 12 and _SKF_EnumDev@12,
// while SKF_EncryptInit takes a handle and a 44-byte structure by value, hence 48. A wrong size in
// a new entry would not fail the build here but would give a decorated name that no module
// exports.
SKF_FUNCTIONS(SKF_DECLARE_POINTER)
#undef SKF_DECLARE_POINTER

#ifdef __cplusplus
}
#endif

#ifdef __cplusplus
// Checked at compile time and for C++ only, as older C has no static_assert. A changed type or
// lost packing then stops the build and does not corrupt memory in a call.
static_assert(sizeof(SKF_ULONG) == 4 && sizeof(SKF_BOOL) == 4, "the standard's widths");
// 198 bytes up to the masks, eight 4-byte numbers (32) and 64 reserved bytes make 294.
static_assert(sizeof(DEVINFO) == 294, "DEVINFO as the standard lays it out");
// 4 + 64 + 64 = 132 and 64 + 64 = 128. These sums would hold without packing too, so they guard
// the field widths.
static_assert(sizeof(ECCPUBLICKEYBLOB) == 132 && sizeof(ECCSIGNATUREBLOB) == 128, "ECC blobs");
// 64 + 64 + 32 + 4 + 1 = 165, which unpacked would be rounded up to 168; and 32 + 3 * 4 = 44, the
// size that the stack counts of SKF_EncryptInit and SKF_DecryptInit rely on.
static_assert(sizeof(ECCCIPHERBLOB) == 165 && sizeof(BLOCKCIPHERPARAM) == 44, "cipher blobs");
// 4 + 4 + 256 + 4 = 268; the private blob adds 256 for its exponent and five times 128, giving
// 1164.
static_assert(sizeof(RSAPUBLICKEYBLOB) == 268 && sizeof(RSAPRIVATEKEYBLOB) == 1164, "RSA blobs");
// Written as a sum of its parts: three 4-byte numbers, the encrypted field, the public key and the
// cipher blob, 373 in all.
static_assert(sizeof(ENVELOPEDKEYBLOB) == 12 + 64 + 132 + 165, "the enveloped key pair");
#endif
