// What a call came to, inside the plug-in. Every export maps its outcome to
// the interface's result codes in one place, ResultCode.
#ifndef TOLVA_OUTCOME_H
#define TOLVA_OUTCOME_H

#include "spi_api.h"

enum class Outcome {
  Ok,
  NotImplemented,  // the input is not a file, or GetFile's output is not memory
  CannotOpen,      // the archive file cannot be opened
  NoEndRecord,     // no end record: not a ZIP archive
  NoLocalHeader,   // no local header at the position asked for
  BadData,         // the compressed data is not valid
  CutData,         // the file ends, or the compressed data runs out, before the entry's end
  NoMemory,        // a block or working memory cannot be had
  NoSuchEntry,     // GetFileInfo by name: no entry has the name
  Aborted,         // the first progress call asked to stop: no block
  AbortedAtEnd,    // the last progress call asked to stop: the complete block is the host's
};

inline int ResultCode(Outcome outcome) {
  switch (outcome) {
    case Outcome::Ok:
      return SpiOk;
    case Outcome::NotImplemented:
      return SpiNotImplemented;
    case Outcome::CannotOpen:
      return SpiReadError;
    case Outcome::NoEndRecord:
    case Outcome::NoLocalHeader:
    case Outcome::BadData:
    case Outcome::CutData:
      return SpiCorrupt;
    case Outcome::NoMemory:
      return SpiNoMemory;
    case Outcome::NoSuchEntry:
      return SpiOtherError;
    case Outcome::Aborted:
    case Outcome::AbortedAtEnd:
      return SpiAborted;
  }
  return SpiCorrupt;
}

#endif
