#include "host/extraction.h"

#include <cstring>

#include "decode/inflate.h"
#include "decode/methods.h"
#include "common/work_buffer.h"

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
  WorkBuffer compressed;
  if (wanted > SIZE_MAX || !compressed.Allocate(static_cast<size_t>(wanted))) {
    return Outcome::NoMemory;
  }
  uint64_t got = ReadFully(file, compressed.Data(), wanted);
  file.Close();
  DecodeJob job;
  job.input = compressed.Data();
  job.inputSize = static_cast<size_t>(got);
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

}  // namespace

Outcome ExtractEntry(ArchiveFile& file, const ZipEntry& entry, uint64_t dataStart,
                     HostBlock* block) {
  const zip::EntryFields& fields = entry.fields;
  if (!block->Allocate(fields.uncompressedSize, false)) return Outcome::NoMemory;
  uint8_t* out = block->Lock();
  if (out == nullptr && fields.uncompressedSize > 0) return Outcome::NoMemory;
  if (!file.MoveTo(dataStart)) return Outcome::CutData;
  const CompressionMethod* method = FindMethod(fields.method);
  Decoder decode = method != nullptr ? method->decode : Inflate;
  Outcome outcome = fields.method == zip::kMethodStored
                        ? ReadStored(file, fields, out)
                        : DecodeEntry(file, entry, dataStart, decode, out);
  block->Unlock();
  return outcome;
}
