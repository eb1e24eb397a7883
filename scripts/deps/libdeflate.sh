# libdeflate from Debian's libdeflate source package (MIT licence).
package=libdeflate
version=1.14-1
library=libdeflate
licence="MIT"
libs=deflate
defines=
licenses=COPYING
methods="8 through libdeflate (zlib decodes it alone)"
# No -march: lib/x86/cpu_features.c picks the BMI2 decoder at run time (GCC's
# target attribute; cpuid answers under Wine as natively), so both DLLs run on
# any x86 and take the faster decoder where the processor has it.
build() {
  local sources
  sources=$(ls lib/*.c lib/*/*.c)
  echo "$sources" | tr ' ' '\n' | xargs -P "$JOBS" -I{} sh -c \
    '$0 '"$CFLAGS"' -I. -c {} -o {}.o' "$CC" || return 1
  $AR rcs "$PREFIX/lib/libdeflate.a" $(for s in $sources; do echo "$s.o"; done) &&
    cp libdeflate.h "$PREFIX/include/"
}
