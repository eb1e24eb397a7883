// Working memory of one export call: a fixed local block, released when the
// call's scope ends. Allocation failure is a value (Data() stays null), never
// an exception, so every export can turn it into a result code.
#ifndef TOLVA_COMMON_WORK_BUFFER_H
#define TOLVA_COMMON_WORK_BUFFER_H

#include <windows.h>

#include <cstddef>
#include <cstdint>

class WorkBuffer {
 public:
  WorkBuffer() = default;
  WorkBuffer(const WorkBuffer&) = delete;
  WorkBuffer& operator=(const WorkBuffer&) = delete;
  ~WorkBuffer() { Release(); }

  // Allocates `size` bytes (at least one, so Data() of an empty buffer is
  // still a valid address). False when the memory cannot be had.
  bool Allocate(size_t size) {
    Release();
    data_ = static_cast<uint8_t*>(LocalAlloc(LMEM_FIXED, size > 0 ? size : 1));
    size_ = data_ != nullptr ? size : 0;
    return data_ != nullptr;
  }
  void Release() {
    if (data_ != nullptr) LocalFree(data_);
    data_ = nullptr;
    size_ = 0;
  }
  void Swap(WorkBuffer& other) {
    uint8_t* data = data_;
    size_t size = size_;
    data_ = other.data_;
    size_ = other.size_;
    other.data_ = data;
    other.size_ = size;
  }
  uint8_t* Data() const { return data_; }
  size_t Size() const { return size_; }

 private:
  uint8_t* data_ = nullptr;
  size_t size_ = 0;
};

#endif
