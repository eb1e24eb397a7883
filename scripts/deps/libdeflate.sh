# libdeflate from Debian's libdeflate source package (MIT licence).
package=libdeflate
version=1.14-1
# The cache keeps a build per revision of this recipe's patches.
revision=zlib-answers
library=libdeflate
licence="MIT"
libs=deflate
defines=
licenses=COPYING
methods="8 through libdeflate (zlib decodes it alone)"
# No -march: lib/x86/cpu_features.c picks the BMI2 decoder at run time (GCC's
# target attribute; cpuid answers under Wine as natively), so both DLLs run on
# any x86 and take the faster decoder where the processor has it.
# Where zlib calls a stream bad, libdeflate must not call it good: zlib's
# answer stands whenever libdeflate fails, so each place where libdeflate is
# the more lenient is made to fail. Dynamic blocks of more than 286 length or
# 30 distance codes, an incomplete code-length code, and fixed blocks (whose
# codes hold length codes 286 and 287 and distance codes 30 and 31, which
# libdeflate decodes as lengths and distances) are left to zlib.
patch_for_zlib_answers() {
  local template=lib/decompress_template.h decompress=lib/deflate_decompress.c
  local counts='num_offset_syms = 1 + ((bitbuf >> 8) \& BITMASK(5));'
  local fixed='if (d->static_codes_loaded)$'
  local incomplete='if (unlikely(codespace_used < (1U << max_codeword_len))) {'
  local precode='if (decode_results == precode_decode_results) return false;'
  local limit='SAFETY_CHECK(num_litlen_syms <= 286 \&\& num_offset_syms <= 30);'
  sed -i "s|^\(\t*\)$counts|&\n\1$limit|" "$template" &&
    sed -i "s|^\(\t*\)$fixed|\1SAFETY_CHECK(false);\n&|" "$template" &&
    sed -i "s|^\(\t*\)$incomplete|&\n\1\t$precode|" "$decompress" &&
    [ "$(grep -c 'SAFETY_CHECK(num_litlen_syms <= 286' "$template")" = 1 ] &&
    [ "$(grep -c 'SAFETY_CHECK(false);' "$template")" = 1 ] &&
    [ "$(grep -c 'decode_results == precode_decode_results' "$decompress")" = 1 ]
}
build() {
  patch_for_zlib_answers || return 1
  local sources
  sources=$(ls lib/*.c lib/*/*.c)
  echo "$sources" | tr ' ' '\n' | xargs -P "$JOBS" -I{} sh -c \
    '$0 '"$CFLAGS"' -I. -c {} -o {}.o' "$CC" || return 1
  $AR rcs "$PREFIX/lib/libdeflate.a" $(for s in $sources; do echo "$s.o"; done) &&
    cp libdeflate.h "$PREFIX/include/"
}
