#include "progress.h"

#include <cstdio>
#include <cstdlib>

#include "entry_names.h"
#include "listing_format.h"

namespace {

// Below these a job finishes before a progress line could be read.
constexpr size_t kManyEntries = 50;
constexpr uint64_t kLargeEntry = 4u << 20;
constexpr uint64_t kLargeTotal = 16u << 20;
// When neither COLUMNS nor the console says how wide the terminal is.
constexpr size_t kDefaultColumns = 80;
// Narrower than this, the counts alone fill the line.
constexpr size_t kFewestColumns = 20;
// A console under Wine takes milliseconds a line: redrawing for each of many
// small entries would cost more than extracting them.
constexpr DWORD kRedrawMilliseconds = 100;

// The terminal's width: COLUMNS (which scripts/spihost sets from the
// terminal, as Wine's console may not know it), else the console's window.
size_t TerminalColumns() {
  const char* columns = std::getenv("COLUMNS");
  long n = columns != nullptr ? std::strtol(columns, nullptr, 10) : 0;
  if (n <= 0) {
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (GetConsoleScreenBufferInfo(GetStdHandle(STD_ERROR_HANDLE), &info)) {
      n = info.srWindow.Right - info.srWindow.Left + 1;
    }
  }
  if (n <= 0) n = kDefaultColumns;
  return static_cast<size_t>(n) < kFewestColumns ? kFewestColumns : static_cast<size_t>(n);
}

}  // namespace

bool StderrIsConsole() {
  DWORD mode;
  return GetConsoleMode(GetStdHandle(STD_ERROR_HANDLE), &mode) != 0;
}

std::string SizeText(uint64_t bytes) {
  if (bytes < 1024) return std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes");
  static const char* const kUnits[] = {"KiB", "MiB", "GiB"};
  double value = static_cast<double>(bytes) / 1024;
  int unit = 0;
  while (value >= 1024 && unit < 2) {
    value /= 1024;
    ++unit;
  }
  char text[32];
  std::snprintf(text, sizeof text, "%.1f %s", value, kUnits[unit]);
  return text;
}

std::string FitFromTheEnd(const std::string& text, size_t width) {
  if (text.size() <= width) return text;
  if (width <= 3) return std::string(width, '.');
  size_t need = text.size() - (width - 3);  // bytes to drop at least
  size_t at = 0;
  while (at < need) at += NameCharLength(text, at);
  return "..." + text.substr(at < text.size() ? at : text.size());
}

Progress::Progress(ProgressMode mode, size_t entries, uint64_t totalBytes, uint64_t largestEntry)
    : width_(TerminalColumns() - 1), entries_(entries), total_(totalBytes) {
  bool big = entries > kManyEntries || largestEntry >= kLargeEntry || totalBytes >= kLargeTotal;
  shown_ = mode == ProgressMode::Always || (mode == ProgressMode::Auto && big && StderrIsConsole());
}

void Progress::BeginEntry(const Entry& entry) {
  ++index_;
  entrySize_ = entry.filesize;
  const char* verb = MethodText(entry.method) == "Deflate" ? "inflating " : "extracting ";
  what_ = verb + WithSlashes(EntryName(entry)) + " (" + SizeText(entry.filesize) + ")";
  Draw(0);
}

void Progress::EndEntry() {
  done_ += entrySize_;
  entrySize_ = 0;
}

void Progress::Clear() {
  if (!drawn_) return;
  std::fprintf(stderr, "\r%*s\r", static_cast<int>(width_), "");
  std::fflush(stderr);
  drawn_ = false;
}

int SPI_API Progress::OnProgress(int num, int denom, SpiLongPtr data) {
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
  int n = std::snprintf(head, sizeof head, "%3u%% [%zu/%zu] ", percent, index_, entries_);
  std::string line = std::string(head, n);
  line = line.size() < width_ ? line + FitFromTheEnd(what_, width_ - line.size())
                              : line.substr(0, width_);
  // Padded to the width, so a shorter line covers a longer one.
  std::fprintf(stderr, "\r%s%*s", line.c_str(), static_cast<int>(width_ - line.size()), "");
  std::fflush(stderr);
  drawn_ = true;
}
