# liblzma from Debian's xz-utils source package (liblzma: public domain).
package=xz-utils
version=5.4.1-1+deb12u1
library=liblzma
licence="public domain"
libs=lzma
defines=LZMA_API_STATIC
licenses="COPYING"
methods="14 (LZMA) and 95 (XZ)"
# The library only, single-threaded: a decode runs in the caller's thread.
build() {
  ./configure ${HOST:+--host=$HOST} --prefix="$PREFIX" CC="$CC" CFLAGS="$CFLAGS" \
    --enable-static --disable-shared --disable-threads --disable-nls --disable-doc \
    --disable-xz --disable-xzdec --disable-lzmadec --disable-lzmainfo \
    --disable-lzma-links --disable-scripts &&
    make -j"$JOBS" -C src/liblzma && make -C src/liblzma install &&
    rm -rf "$PREFIX/lib/pkgconfig" "$PREFIX/lib/liblzma.la"
}
