// The compression methods ZIP's writers use, by number, so that spihost can
// say which one an entry uses when the plug-in names none or cannot read it.
#ifndef SPIHOST_ZIP_METHODS_H
#define SPIHOST_ZIP_METHODS_H

#include <cstdint>
#include <string>

// The method's common name ("WavPack"), or "" for a number no writer uses.
std::string ZipMethodName(uint16_t method);

// "unsupported compression method 97 (WavPack)", the name left out when
// there is none.
std::string UnsupportedMethodMessage(uint16_t method);

// "encrypted entries are not supported (AES)", or "(ZipCrypto)" for the
// traditional encryption (flag bit 0 on any other method).
std::string EncryptedMessage(uint16_t method);

// AES encryption's method number: the real method is in its extra field.
constexpr uint16_t kAesMethod = 99;

#endif
