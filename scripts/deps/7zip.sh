# The PPMd variant I (revision 1) codec's decoder from Debian's 7zip source
# package: Igor Pavlov's C code after Dmitry Shkarin's PPMd var.I, with
# Dmitry Subbotin's range coder. Every file taken is public domain, as its
# head and debian/copyright say (the rest of 7-Zip is LGPL; none of it is used).
package=7zip
version=22.01+really26.01+dfsg-0+deb12u1
library="7-Zip PPMd decoder (Ppmd8)"
licence="public domain"
libs=7zppmd
defines=
licenses=
methods="98 (PPMd)"
build() {
  local headers="Ppmd8.h Ppmd.h CpuArch.h 7zTypes.h Compiler.h Precomp.h"
  (cd C && for f in Ppmd8 Ppmd8Dec; do $CC $CFLAGS -c $f.c -o $f.o || exit 1; done) || return 1
  $AR rcs "$PREFIX/lib/lib7zppmd.a" C/Ppmd8.o C/Ppmd8Dec.o || return 1
  mkdir -p "$PREFIX/include/7zip" && (cd C && cp $headers "$PREFIX/include/7zip/") || return 1
  # The licence as the files state it: each one's head.
  for f in Ppmd8.c Ppmd8Dec.c $headers; do
    echo "== C/$f"; sed -n '1,/\*\//p' "C/$f"
  done >"$PREFIX/licenses/public-domain-files.txt"
}
