# libdeflate from Debian's libdeflate source package (MIT licence).
package=libdeflate
version=1.14-1
library=libdeflate
licence="MIT"
libs=deflate
defines=
licenses=COPYING
methods="8 through libdeflate (zlib decodes it alone)"
build() {
  local sources
  sources=$(ls lib/*.c lib/*/*.c)
  echo "$sources" | tr ' ' '\n' | xargs -P "$JOBS" -I{} sh -c \
    '$0 '"$CFLAGS"' -I. -c {} -o {}.o' "$CC" || return 1
  $AR rcs "$PREFIX/lib/libdeflate.a" $(for s in $sources; do echo "$s.o"; done) &&
    cp libdeflate.h "$PREFIX/include/"
}
