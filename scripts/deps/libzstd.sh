# libzstd from Debian's libzstd source package (BSD licence, or GPLv2).
package=libzstd
version=1.5.4+dfsg2-5
library=libzstd
licence="BSD (dual BSD and GPLv2, used under BSD)"
libs=zstd
defines=
licenses="LICENSE COPYING"
methods="93 (Zstandard)"
# The single-threaded library, without the legacy formats.
build() {
  local flags="$CFLAGS -DZSTD_LEGACY_SUPPORT=0 -DXXH_NAMESPACE=ZSTD_"
  local sources
  sources=$(ls lib/common/*.c lib/compress/*.c lib/decompress/*.c)
  # The assembly decoder loop is used where the library's own check allows it.
  [ -n "$HOST" ] || sources="$sources lib/decompress/huf_decompress_amd64.S"
  echo "$sources" | tr ' ' '\n' | xargs -P "$JOBS" -I{} sh -c \
    '$0 '"$flags"' -c {} -o {}.o' "$CC" || return 1
  $AR rcs "$PREFIX/lib/libzstd.a" $(for s in $sources; do echo "$s.o"; done) &&
    cp lib/zstd.h lib/zstd_errors.h lib/zdict.h "$PREFIX/include/"
}
