// The one place where an outcome becomes one of the interface's result codes.
#ifndef TOLVA_HOST_RESULT_CODE_H
#define TOLVA_HOST_RESULT_CODE_H

#include "common/outcome.h"
#include "host/spi_api.h"

inline int ResultCode(Outcome outcome) {
  switch (outcome) {
    case Outcome::Ok:
      return SpiOk;
    case Outcome::NoSuchDialog:
      return SpiNotImplemented;
    case Outcome::CannotOpen:
      return SpiReadError;
    case Outcome::NoEndRecord:
    case Outcome::NoLocalHeader:
    case Outcome::BadData:
    case Outcome::UnsupportedMethod:
    case Outcome::Encrypted:
    case Outcome::CutData:
    case Outcome::UnknownSize:
    case Outcome::SizeMismatch:
      return SpiCorrupt;
    case Outcome::NoMemory:
      return SpiNoMemory;
    case Outcome::NoSuchEntry:
    case Outcome::NoOutputFolder:
    case Outcome::BadOutputName:
    case Outcome::WriteFailed:
    case Outcome::CannotShow:
      // The interface has no code of its own for a write that fails.
      return SpiOtherError;
    case Outcome::Aborted:
    case Outcome::AbortedAtEnd:
      return SpiAborted;
  }
  return SpiCorrupt;
}

#endif
