// Under AddressSanitizer, fresh heap memory is filled with a non-zero byte
// only up to 4 KiB by default. The tests check that no block handed to the
// host holds bytes the plug-in never wrote, so every block a test makes is
// filled: a missed zero-fill then shows up as 0xBE bytes. (Blocks of
// gigabytes claimed by hostile archives stay above the limit.)
extern "C" const char* __asan_default_options() { return "max_malloc_fill_size=16777216"; }
