// The progress line of extract and test: shown on a console only, and only
// when the job is big enough to be worth watching. It moves when the plug-in
// calls GetFile's progress callback and between entries.
#ifndef SPIHOST_PROGRESS_H
#define SPIHOST_PROGRESS_H

#include <windows.h>

#include <cstdint>
#include <string>

#include "spi_api.h"

enum class ProgressMode { Auto, Always, Never };

class Progress {
 public:
  // `entries` and `totalBytes` (uncompressed) say how big the job is.
  Progress(ProgressMode mode, size_t entries, uint64_t totalBytes, uint64_t largestEntry);
  ~Progress() { Clear(); }

  // An entry of `size` bytes begins: the count moves on, the line is redrawn.
  void BeginEntry(const std::string& name, uint64_t size);
  // The entry is done; its bytes are counted.
  void EndEntry();
  // Removes the line so that a message can be written to stderr.
  void Clear();

  // For GetFile: the callback and the value it is given back.
  ProgressCallback Callback() const { return shown_ ? &OnProgress : nullptr; }
  LONG CallbackData() { return static_cast<LONG>(reinterpret_cast<intptr_t>(this)); }

 private:
  static int SPI_API OnProgress(int num, int denom, LONG data);
  void Draw(uint64_t doneInEntry);

  bool shown_;
  bool drawn_ = false;
  DWORD lastDraw_ = 0;
  size_t entries_;
  size_t index_ = 0;
  uint64_t total_;
  uint64_t done_ = 0;
  uint64_t entrySize_ = 0;
  std::string name_;
};

// Whether stderr is a console (or a terminal under Wine).
bool StderrIsConsole();

#endif
