// What a call came to, inside the plug-in. Every export maps its outcome to
// the interface's result codes in one place, ResultCode (host/result_code.h).
#ifndef TOLVA_COMMON_OUTCOME_H
#define TOLVA_COMMON_OUTCOME_H

enum class Outcome {
  Ok,
  CannotOpen,      // the archive file cannot be opened
  NoEndRecord,     // no end record: not a ZIP archive
  NoLocalHeader,   // no local header at the position asked for
  BadData,         // the compressed data is not valid
  UnsupportedMethod,  // the entry's compression method is not one tolva decodes
  Encrypted,       // the entry is encrypted (flag bit 0, or method 99): not decoded
  CutData,         // the file ends, or the compressed data runs out, before the entry's end
  UnknownSize,     // a streamed entry in memory whose data does not tell where it ends
  SizeMismatch,    // a streamed entry's data descriptor gives other sizes than its data
  NoMemory,        // a block or working memory cannot be had
  NoSuchEntry,     // GetFileInfo by name: no entry has the name
  NoOutputFolder,  // GetFile to a folder: the folder does not exist (or is not one)
  BadOutputName,   // GetFile to a folder: the entry's name cannot be a file's name there
  WriteFailed,     // GetFile to a folder: the file could not be made, written or moved in place
  Aborted,         // the first progress call asked to stop: no block
  AbortedAtEnd,    // the last progress call asked to stop: the complete block or file is the host's
  NoSuchDialog,    // ConfigurationDlg: no dialog has that number
  CannotShow,      // ConfigurationDlg: the dialog could not be shown
};

#endif
