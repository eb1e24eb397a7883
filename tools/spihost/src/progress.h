// The progress line of extract and test: shown on a console only, and only
// when the job is big enough to be worth watching. It moves when the plug-in
// calls GetFile's progress callback and between entries; since the plug-in
// calls it only at an entry's start and end, the line says which entry is
// being read and how big it is, so a long wait on one entry is explained.
#ifndef SPIHOST_PROGRESS_H
#define SPIHOST_PROGRESS_H

#include <windows.h>

#include <cstdint>
#include <string>

#include "entry_names.h"
#include "host/spi_api.h"

enum class ProgressMode { Auto, Always, Never };

class Progress {
 public:
  // `entries` and `totalBytes` (uncompressed) say how big the job is.
  Progress(ProgressMode mode, size_t entries, uint64_t totalBytes, uint64_t largestEntry);
  ~Progress() { Clear(); }
  Progress(const Progress&) = delete;
  Progress& operator=(const Progress&) = delete;

  // An entry begins: the count moves on, the line is redrawn.
  void BeginEntry(const Entry& entry);
  // The entry is done; its bytes are counted.
  void EndEntry();
  // Removes the line so that a message can be written.
  void Clear();

  // For GetFile: the callback and the value it is given back.
  ProgressCallback Callback() const { return shown_ ? &OnProgress : nullptr; }
  SpiLongPtr CallbackData() { return reinterpret_cast<SpiLongPtr>(this); }

 private:
  static int SPI_API OnProgress(int num, int denom, SpiLongPtr data);
  void Draw(uint64_t doneInEntry);

  bool shown_;
  bool drawn_ = false;
  size_t width_;  // characters the line may take: one less than the terminal's
  DWORD lastDraw_ = 0;
  size_t entries_;
  size_t index_ = 0;
  uint64_t total_;
  uint64_t done_ = 0;
  uint64_t entrySize_ = 0;
  std::string what_;  // "inflating docs/readme.txt (274 bytes)"
};

// Whether stderr is a console (or a terminal under Wine).
bool StderrIsConsole();

// "274 bytes", "1.5 KiB", "64.0 MiB".
std::string SizeText(uint64_t bytes);

// The tail of text that fits in `width` bytes, after "...", never cutting
// a character of the names' encoding.
std::string FitFromTheEnd(const std::string& text, size_t width);

#endif
