#include "host/extraction.h"

#include <cstring>

#include "common/work_buffer.h"
#include "decode/methods.h"

namespace {

// ReadFile counts in 32 bits; larger areas are read in pieces.
constexpr uint64_t kLargestRead = 0x40000000;

uint64_t ReadFully(ArchiveFile& file, uint8_t* out, uint64_t count) {
  uint64_t done = 0;
  while (done < count) {
    DWORD piece = static_cast<DWORD>(count - done < kLargestRead ? count - done : kLargestRead);
    DWORD got = file.Read(out + done, piece);
    done += got;
    if (got < piece) break;
  }
  return done;
}

void ZeroTail(uint8_t* out, uint64_t filled, uint64_t size) {
  if (filled < size) std::memset(out + filled, 0, static_cast<size_t>(size - filled));
}

// A stored entry is read straight into the block, never past its compressed
// bytes however large its uncompressed size claims to be.
Outcome ReadStored(ArchiveFile& file, const zip::EntryFields& entry, uint8_t* out) {
  uint64_t size = entry.uncompressedSize;
  uint64_t wanted = entry.compressedSize < size ? entry.compressedSize : size;
  uint64_t got = ReadFully(file, out, wanted);
  file.Close();
  if (got < wanted) return Outcome::CutData;
  ZeroTail(out, got, size);
  return Outcome::Ok;
}

// A compressed entry's bytes are held whole (no more of them than the file
// still has, whatever the header claims) and decoded into the block.
Outcome DecodeEntry(ArchiveFile& file, const ZipEntry& zipEntry, uint64_t dataStart,
                    Decoder decode, uint8_t* out) {
  const zip::EntryFields& entry = zipEntry.fields;
  uint64_t size = file.Size();
  uint64_t available = size > dataStart ? size - dataStart : 0;
  uint64_t wanted = entry.compressedSize < available ? entry.compressedSize : available;
  // An image's bytes are decoded where they are; a file's are read first.
  uint64_t inImage = 0;
  const uint8_t* input = file.View(dataStart, &inImage);
  WorkBuffer compressed;
  if (input == nullptr) {
    if (wanted > SIZE_MAX || !compressed.Allocate(static_cast<size_t>(wanted))) {
      return Outcome::NoMemory;
    }
    wanted = ReadFully(file, compressed.Data(), wanted);
    input = compressed.Data();
  }
  file.Close();
  DecodeJob job;
  job.input = input;
  job.inputSize = static_cast<size_t>(wanted);
  job.output = out;
  job.outputSize = static_cast<size_t>(entry.uncompressedSize);
  job.flags = zipEntry.flags;
  switch (decode(&job)) {
    case DecodeOutcome::Complete:
    case DecodeOutcome::Filled:
      ZeroTail(out, job.produced, job.outputSize);
      return Outcome::Ok;
    case DecodeOutcome::Truncated:
      return Outcome::CutData;
    case DecodeOutcome::NoMemory:
      return Outcome::NoMemory;
    case DecodeOutcome::BadData:
      break;
  }
  return Outcome::BadData;
}

// A streamed entry in an image has no directory to give its sizes: its
// stream is decoded until it ends, into a block doubled each time the stream
// outgrows it. Only a stream that says where it ends can be read so.
constexpr uint64_t kFirstStreamBlock = 64 * 1024;

// Every compressed stream says where it ends; LZMA's by its end marker,
// which the decoder looks for whatever flag bit 1 says (7-Zip's streamed
// entries set that bit in the central header only), and one without the
// marker runs out of input and is refused.
bool EndsByItself(const ZipEntry& entry) { return entry.fields.method != zip::kMethodStored; }

// Decodes the image's bytes from `input` on until the stream ends, leaving a
// block of exactly the bytes it gave; *consumed is how many it took.
Outcome DecodeUntilEnd(const ZipEntry& entry, Decoder decode, const uint8_t* input,
                       size_t inputSize, HostBlock* block, size_t* consumed, size_t* produced) {
  uint64_t capacity = kFirstStreamBlock;
  if (!block->Allocate(capacity, false)) return Outcome::NoMemory;
  for (;;) {
    DecodeJob job;
    job.input = input;
    job.inputSize = inputSize;
    job.output = block->Lock();
    job.outputSize = static_cast<size_t>(capacity);
    job.flags = entry.flags;
    job.sizeIsExact = false;  // the block is room to grow into, not the entry's size
    if (job.output == nullptr) return Outcome::NoMemory;
    DecodeOutcome decoded = decode(&job);
    block->Unlock();
    switch (decoded) {
      case DecodeOutcome::Complete:
        *consumed = job.consumed;
        *produced = job.produced;
        if (job.produced == 0) {
          block->Free();
          return block->Allocate(0, false) ? Outcome::Ok : Outcome::NoMemory;
        }
        return block->Resize(job.produced, false) ? Outcome::Ok : Outcome::NoMemory;
      case DecodeOutcome::Filled:
        if (capacity > SIZE_MAX / 2 || !block->Resize(capacity * 2, false)) {
          return Outcome::NoMemory;
        }
        capacity *= 2;
        break;
      case DecodeOutcome::Truncated:
        return Outcome::CutData;
      case DecodeOutcome::NoMemory:
        return Outcome::NoMemory;
      case DecodeOutcome::BadData:
        return Outcome::BadData;
    }
  }
}

Outcome ExtractStreamedImage(ArchiveFile& image, const ZipEntry& entry, Decoder decode,
                             uint64_t dataStart, HostBlock* block) {
  if (!EndsByItself(entry)) return Outcome::UnknownSize;
  uint64_t available = 0;
  const uint8_t* input = image.View(dataStart, &available);
  if (input == nullptr || available > SIZE_MAX) return Outcome::CutData;
  size_t consumed = 0, produced = 0;
  Outcome outcome = DecodeUntilEnd(entry, decode, input, static_cast<size_t>(available), block,
                                   &consumed, &produced);
  if (outcome != Outcome::Ok) return outcome;
  // The descriptor, where one stands after the stream, must tell its sizes.
  zip::DescriptorCheck check = zip::CheckDataDescriptor(
      input + consumed, static_cast<size_t>(available - consumed), consumed, produced);
  return check == zip::DescriptorCheck::Disagrees ? Outcome::SizeMismatch : Outcome::Ok;
}

}  // namespace

Outcome ExtractEntry(ArchiveFile& file, const ZipEntry& entry, uint64_t dataStart,
                     HostBlock* block) {
  const zip::EntryFields& fields = entry.fields;
  // Neither is ever handed over as raw bytes or decoded as something else.
  if ((entry.flags & zip::kFlagEncrypted) != 0 || fields.method == zip::kMethodAes) {
    return Outcome::Encrypted;
  }
  const CompressionMethod* method = FindMethod(fields.method);
  if (method == nullptr) return Outcome::UnsupportedMethod;
  if (file.IsImage() && (entry.flags & zip::kFlagDataDescriptor) != 0) {
    return ExtractStreamedImage(file, entry, method->decode, dataStart, block);
  }
  if (!block->Allocate(fields.uncompressedSize, false)) return Outcome::NoMemory;
  uint8_t* out = block->Lock();
  if (out == nullptr && fields.uncompressedSize > 0) return Outcome::NoMemory;
  if (!file.MoveTo(dataStart)) return Outcome::CutData;
  Outcome outcome = method->decode == nullptr
                        ? ReadStored(file, fields, out)
                        : DecodeEntry(file, entry, dataStart, method->decode, out);
  block->Unlock();
  return outcome;
}
