/*
 * Turns a ZIP method number into a name through one fixed table and builds the messages that quote
 * it; the encryption message skips the table and tests only for kAesMethod.
 */
#include "zip_methods.h"

namespace {

struct Known {
  uint16_t number;
  const char* name;
};

// Numbers may share a name (2 to 5, or 20 and 93). One left out, such as 7, gets "" and its
// message ends after the number.
const Known kMethods[] = {
    {0, "Stored"},     {1, "Shrink"},       {2, "Reduce"},        {3, "Reduce"},
    {4, "Reduce"},     {5, "Reduce"},       {6, "Implode"},       {8, "Deflate"},
    {9, "Deflate64"},  {10, "DCL Implode"}, {12, "BZip2"},        {14, "LZMA"},
    {16, "IBM CMPSC"}, {18, "IBM TERSE"},   {19, "IBM LZ77"},     {20, "Zstandard"},
    {93, "Zstandard"}, {94, "MP3"},         {95, "XZ"},           {96, "JPEG"},
    {97, "WavPack"},   {98, "PPMd"},        {kAesMethod, "AES"},
};

}  // namespace

std::string ZipMethodName(uint16_t method) {
  for (const Known& k : kMethods) {
    if (k.number == method) return k.name;
  }
  return "";
}

std::string UnsupportedMethodMessage(uint16_t method) {
  std::string name = ZipMethodName(method);
  return "unsupported compression method " + std::to_string(method) +
         (name.empty() ? "" : " (" + name + ")");
}

std::string EncryptedMessage(uint16_t method) {
  return std::string("encrypted entries are not supported (") +
         (method == kAesMethod ? "AES" : "ZipCrypto") + ")";
}
