#include "progress.h"

#include <cstdio>

namespace {

// Below these a job finishes before a progress line could be read.
constexpr size_t kManyEntries = 50;
constexpr uint64_t kLargeEntry = 4u << 20;
constexpr uint64_t kLargeTotal = 16u << 20;
constexpr size_t kLineWidth = 79;
// A console under Wine takes milliseconds a line: redrawing for each of many
// small entries would cost more than extracting them.
constexpr DWORD kRedrawMilliseconds = 100;

}  // namespace

bool StderrIsConsole() {
  DWORD mode;
  return GetConsoleMode(GetStdHandle(STD_ERROR_HANDLE), &mode) != 0;
}

Progress::Progress(ProgressMode mode, size_t entries, uint64_t totalBytes, uint64_t largestEntry)
    : entries_(entries), total_(totalBytes) {
  bool big = entries > kManyEntries || largestEntry >= kLargeEntry || totalBytes >= kLargeTotal;
  shown_ = mode == ProgressMode::Always || (mode == ProgressMode::Auto && big && StderrIsConsole());
}

void Progress::BeginEntry(const std::string& name, uint64_t size) {
  ++index_;
  name_ = name;
  entrySize_ = size;
  Draw(0);
}

void Progress::EndEntry() {
  done_ += entrySize_;
  entrySize_ = 0;
}

void Progress::Clear() {
  if (!drawn_) return;
  std::fprintf(stderr, "\r%*s\r", static_cast<int>(kLineWidth), "");
  std::fflush(stderr);
  drawn_ = false;
}

int SPI_API Progress::OnProgress(int num, int denom, LONG data) {
  auto* self = reinterpret_cast<Progress*>(static_cast<intptr_t>(data));
  uint64_t part = denom > 0 && num >= 0 ? self->entrySize_ * static_cast<uint64_t>(num) /
                                              static_cast<uint64_t>(denom)
                                        : 0;
  self->Draw(part);
  return 0;  // never ask the plug-in to stop
}

void Progress::Draw(uint64_t doneInEntry) {
  if (!shown_) return;
  DWORD now = GetTickCount();
  if (drawn_ && now - lastDraw_ < kRedrawMilliseconds) return;
  lastDraw_ = now;
  uint64_t done = done_ + doneInEntry;
  unsigned percent = total_ == 0 ? 100 : static_cast<unsigned>(done * 100 / total_);
  char head[64];
  int n = std::snprintf(head, sizeof head, "\r%3u%% [%zu/%zu] ", percent, index_, entries_);
  std::string line = std::string(head, n) + name_;
  if (line.size() > kLineWidth) line.resize(kLineWidth);  // may cut a character: display only
  std::fprintf(stderr, "%s%*s", line.c_str(), static_cast<int>(kLineWidth + 1 - line.size()), "");
  std::fflush(stderr);
  drawn_ = true;
}
