# libbz2 from Debian's bzip2 source package (BSD-style licence).
package=bzip2
version=1.0.8-5
library=libbz2
licence="BSD-style (bzip2's own)"
libs=bz2
defines=
licenses=LICENSE
methods="12 (bzip2)"
# The library alone, without its stdio functions: a DLL never prints.
build() {
  local objs=()
  for f in blocksort huffman crctable randtable compress decompress bzlib; do
    $CC $CFLAGS -DBZ_NO_STDIO -c $f.c -o $f.o || return 1
    objs+=($f.o)
  done
  $AR rcs "$PREFIX/lib/libbz2.a" "${objs[@]}" && cp bzlib.h "$PREFIX/include/"
}
