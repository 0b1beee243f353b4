#!/usr/bin/env bash
# Runs the engine over archives nobody on this project made and compares what it extracts with
# `7zz x` and `bsdtar -x` of the same archive (names, kinds, bytes, link targets), and what it
# lists with what it extracts. Every run has `timeout` and `/usr/bin/time -v` around it; runs
# past BENCH_FOREIGN_SECONDS seconds or past 1 GiB of memory are named. Inputs:
#   - Debian packages from /var/cache/apt/archives (BENCH_FOREIGN_DEBS of them, default 40,
#     spread over the sizes below 30 MB);
#   - test archives of Python, Go and libarchive wherever they are on this machine;
#   - archives made here by the real tools from one source tree: zip, GNU tar (gnu, posix,
#     oldgnu, ustar, v7; sparse, hard links, long names; gzip, bzip2, xz, zstd, lzip, lz4, lzma),
#     bsdtar (pax, ustar, gnutar, cpio, newc, iso9660, shar, zip, 7zip, xar, ar), GNU cpio,
#     genisoimage, pzstd and 7zz (7z, zip, tar, wim);
#   - damaged shapes (damaged-archives.py): each must end in a failure, and one that ends in
#     success is named as "damage reported as success";
#   - any archives given as arguments.
# The totals line counts inputs that come out identical to a reference, better (holding more
# than every reference, or read where none reads), worse (less or other than every reference,
# or refused where one reads), failed everywhere; "loss reported as success" names what the
# engine left out or changed while it said it succeeded.
#
#   bench/scripts/foreign-archives.sh [ARCHIVE...]
#   BUILD_DIR (<repo>/build)  BENCH_ENGINE (the brimvale-bench to run)  BENCH_FOREIGN_DEBS (40)
#   BENCH_FOREIGN_SECONDS (60, the timeout of each run)  BENCH_FOREIGN_CAP_MB (4096, each run's
#   address space)  BENCH_FOREIGN_JSON (a file for the per-archive results)
set -euo pipefail
# shellcheck source-path=SCRIPTDIR source=common.sh
source "$(dirname "$0")/common.sh"
engine=${BENCH_ENGINE:-$bench}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
made=$tmp/made
src=$tmp/src
mkdir -p "$made" "$src"

# The source tree: what archivers are asked to keep.
make_tree() {
    cd "$src"
    mkdir -p docs/sub "empty folder" "deep/$(printf 'd%.0s' {1..60})/$(printf 'e%.0s' {1..60})"
    printf 'read me\n' >docs/readme.txt
    : >docs/empty.txt
    printf 'notes\n' >"docs/sub/notes 1.txt"
    printf 'dash\n' >./-dash.txt
    printf 'dashes\n' >./----notes.txt
    printf 'data\n' >"docs/数据.txt"
    printf 'long\n' >"deep/$(printf 'd%.0s' {1..60})/$(printf 'e%.0s' {1..60})/$(printf 'f%.0s' {1..120}).txt"
    head -c 300000 /dev/urandom >docs/random.bin
    printf 'run me\n' >docs/tool.sh && chmod 755 docs/tool.sh
    ln -s readme.txt docs/link-to-readme
    ln -s ../docs docs/sub/up-link
    ln docs/readme.txt docs/hard-readme.txt
    truncate -s 8M sparse.bin && printf 'middle' | dd of=sparse.bin bs=1 seek=4000000 conv=notrunc status=none
    cd - >/dev/null
}

# Each maker writes one archive of the tree into $made; one that fails (a tool or format this
# machine lacks) is passed over.
make_archives() {
    local out=$made
    local plain=(docs "empty folder" deep ./-dash.txt ./----notes.txt sparse.bin)
    cd "$src"
    try() { "$@" >/dev/null 2>&1 || echo "could not make: $*" >&2; }
    try zip -qry "$out/zip-links.zip" "${plain[@]}"
    try zip -qr "$out/zip-follow.zip" "${plain[@]}"
    try zip -qr0 "$out/zip-stored.zip" "${plain[@]}"
    for f in gnu posix oldgnu; do
        try tar --format=$f -cf "$out/gnutar-$f.tar" "${plain[@]}"
        try tar --format=$f -S -cf "$out/gnutar-$f-sparse.tar" "${plain[@]}"
    done
    try tar --format=ustar -cf "$out/gnutar-ustar.tar" docs "empty folder" ./-dash.txt
    try tar --format=v7 -cf "$out/gnutar-v7.tar" docs ./-dash.txt
    try tar -czf "$out/gnutar.tar.gz" "${plain[@]}"
    try tar -cjf "$out/gnutar.tar.bz2" "${plain[@]}"
    try tar -cJf "$out/gnutar.tar.xz" "${plain[@]}"
    try tar --zstd -cf "$out/gnutar.tar.zst" "${plain[@]}"
    try tar --lzip -cf "$out/gnutar.tar.lz" "${plain[@]}"
    try tar --lzma -cf "$out/gnutar.tar.lzma" "${plain[@]}"
    try tar -I lz4 -cf "$out/gnutar.tar.lz4" "${plain[@]}"
    try tar -cf "$out/gnutar-multi.tar" --label=volume docs
    for f in pax ustar gnutar cpio newc iso9660 shar zip 7zip xar v7tar; do
        try bsdtar --format=$f -cf "$out/bsdtar-$f.$f" "${plain[@]}"
    done
    try bsdtar --format=ar -cf "$out/bsdtar.ar" docs/readme.txt docs/random.bin
    try bsdtar -czf "$out/bsdtar.tgz" "${plain[@]}"
    try bsdtar --format=pax -cJf "$out/bsdtar-pax.txz" "${plain[@]}"
    find docs -print | cpio -o -H newc >"$out/cpio-newc.cpio" 2>/dev/null || true
    find docs -print | cpio -o -H odc >"$out/cpio-odc.cpio" 2>/dev/null || true
    find docs -print | cpio -o -H crc >"$out/cpio-crc.cpio" 2>/dev/null || true
    try genisoimage -quiet -R -J -o "$out/genisoimage.iso" docs
    tar -cf - "${plain[@]}" | pzstd -q -p 2 -o "$out/pzstd.tar.zst" 2>/dev/null || true
    tar -cf - "${plain[@]}" | zstd -q -o "$out/zstd.tar.zst" 2>/dev/null || true
    try 7zz a -t7z -snl -- "$out/sevenzip.7z" "${plain[@]}"
    try 7zz a -t7z -mx0 -snh -snl "$out/sevenzip-hard.7z" "${plain[@]}"
    try 7zz a -tzip -snl "$out/sevenzip.zip" "${plain[@]}"
    try 7zz a -ttar -snl "$out/sevenzip.tar" "${plain[@]}"
    try 7zz a -twim "$out/sevenzip.wim" docs
    try 7zz a -t7z -v200k "$out/sevenzip-split.7z" docs
    gzip -c docs/random.bin >"$out/single.gz"
    xz -c docs/readme.txt >"$out/single.xz"
    tar -cf - "${plain[@]}" | xz --format=lzma >"$out/xz-lzma.tlz"
    tar -cf - "${plain[@]}" | xz --format=lzma --lzma1=preset=6,lc=4 >"$out/xz-lzma-lc4.tlz"
    # Zips large enough to be extracted by runs side by side, with names a list file or a
    # command line could change: a byte-order mark, quotes around the name, the block of
    # private-use characters that stands for raw bytes, leading dashes.
    cd "$src/../big"
    try zip -qr0 "$out/big-names-zip.zip" .
    try 7zz a -tzip -mx1 "$out/big-names-7zz.zip" .
    # Names of that block send the archive to one run.
    printf 'pua\n' >$'pua\xee\xbe\x80.txt'
    printf 'pua\n' >$'x\xee\xbf\xbf'
    try zip -qr0 "$out/big-private-zip.zip" .
    try 7zz a -tzip -mx1 "$out/big-private-7zz.zip" .
    cd - >/dev/null
    find "$out" -type f -size 0 -delete
    python3 "$here/damaged-archives.py" "$out"
}

make_big_tree() {
    local big=$src/../big i name
    mkdir -p "$big/plain" "$big/\"quoted dir\""
    for i in $(seq 1 300); do head -c 65536 /dev/urandom >"$big/plain/f$i.bin"; done
    for name in $'\xef\xbb\xbfmarked.txt' '"quoted"' '""' '"' '----notes.txt' '----------' '-' \
        '"quoted dir"/"inner"'; do
        printf '%s\n' "$name" >"$big/$name"
    done
    for i in $(seq 1 80); do printf '%s\n' "$i" >"$big/plain/"$'\xef\xbb\xbf'"m$i"; done
}

inputs=("$@")
if [ ${#inputs[@]} -eq 0 ]; then
    make_tree
    make_big_tree
    make_archives
    for a in "$made"/*; do
        case $a in *.7z.00[2-9]) continue ;; esac
        inputs+=("$a")
    done
    # Packages spread over their sizes: every n-th by size, below 30 MB.
    mapfile -t debs < <(find /var/cache/apt/archives -maxdepth 1 -name '*.deb' -size -30M \
        -printf '%s %p\n' 2>/dev/null | sort -n | cut -d' ' -f2-)
    want=${BENCH_FOREIGN_DEBS:-40}
    if [ ${#debs[@]} -gt 0 ] && [ "$want" -gt 0 ]; then
        step=$(((${#debs[@]} + want - 1) / want))
        for ((i = 0; i < ${#debs[@]}; i += step)); do inputs+=("${debs[$i]}"); done
    fi
    # Test archives of other projects, where they are installed.
    while IFS= read -r -d '' a; do inputs+=("$a"); done < <(
        find /usr/lib/python3* /usr/share/go* /usr/lib/go* /usr/share/doc/libarchive* \
            -xdev -type f \( -name '*.zip' -o -name '*.tar' -o -name '*.tar.*' -o -name '*.tgz' \
            -o -name '*.7z' -o -name '*.rar' -o -name '*.cpio' -o -name '*.iso' -o -name '*.uu' \
            -o -name '*.xar' -o -name '*.lzh' -o -name '*.cab' \) -print0 2>/dev/null | head -z -n 200)
fi

python3 "$here/foreign-archives.py" "$engine" "${BENCH_FOREIGN_SECONDS:-60}" \
    "${BENCH_FOREIGN_JSON:-}" "${inputs[@]}"
