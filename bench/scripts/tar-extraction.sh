#!/usr/bin/env bash
# Tar extraction: the engine (archive library, staging, merge, with the progress sampler running)
# against `bsdtar -xf`, and against the other road the engine could take, a pipe of two tool
# runs (`7zz x -so | 7zz x -si -ttar`), into the same destination. Then checks that the engine
# and bsdtar give the same tree: names, bytes, links and permission bits.
#   BENCH_FILES (20000)  BENCH_TOTAL_MB (1024)  BENCH_RUNS (5)
#   BENCH_TAR_KINDS ("tar tar.gz tar.xz tar.zst")
#   BENCH_DEB: a .deb whose data.tar.* is measured and compared too (optional)
set -euo pipefail
# shellcheck source-path=SCRIPTDIR source=common.sh
source "$(dirname "$0")/common.sh"
runs=${BENCH_RUNS:-5}
kinds=${BENCH_TAR_KINDS:-tar tar.gz tar.xz tar.zst}

make_dataset
dest=$work/dest
# As root, bsdtar keeps owners and set-ID bits and ignores the umask unless told not to; the
# engine never does either.
bsdtar_x=(bsdtar --no-same-owner --no-same-permissions -xf)

# Packs $work/data into $work/archive.KIND once.
make_tarball() {  # KIND
    local archive=$work/archive.$1
    if [ -f "$archive" ] && [ "$archive" -nt "$work/.shape" ]; then
        return
    fi
    local compress=(cat)
    case $1 in
        tar.gz) compress=(gzip -1) ;;
        tar.xz) compress=(xz -1 -T0) ;;
        tar.zst) compress=(zstd -q -1 -T0) ;;
    esac
    (cd "$work/data" && tar -cf - .) | "${compress[@]}" >"$archive.part"
    mv "$archive.part" "$archive"
}

# Same names, bytes, link targets and permission bits under both folders.
compare_trees() {  # A B
    python3 - "$1" "$2" <<'PY'
import hashlib, os, stat, sys
def tree(root):
    out = {}
    for folder, dirs, files in os.walk(root):
        for name in dirs + files:
            path = os.path.join(folder, name)
            st = os.lstat(path)
            if stat.S_ISLNK(st.st_mode):
                what = 'link ' + os.readlink(path)
            elif stat.S_ISDIR(st.st_mode):
                what = 'folder %o' % stat.S_IMODE(st.st_mode)
            else:
                digest = hashlib.sha256(open(path, 'rb').read()).hexdigest()
                what = 'file %o %s' % (stat.S_IMODE(st.st_mode), digest)
            out[os.path.relpath(path, root)] = what
    return out
a, b = tree(sys.argv[1]), tree(sys.argv[2])
differ = sorted(k for k in set(a) | set(b) if a.get(k) != b.get(k))
for k in differ[:10]:
    print(f'  differs: {k}: engine {a.get(k)} | bsdtar {b.get(k)}')
print(f'  same tree as bsdtar: {"yes" if not differ else "NO"} ({len(a)} items)')
PY
}

measure() {  # LABEL ARCHIVE
    local label=$1 archive=$2
    local planned
    planned=$(python3 -c 'import os,sys; print(os.path.getsize(sys.argv[1]))' "$archive")
    # The tool refuses links that go up (status 2) and goes on: timed all the same.
    local pipe="7zz x -so -bd -- '$archive' | 7zz x -si -ttar -y -bd '-o$dest' >/dev/null"
    [ "${archive##*.}" = tar ] && pipe="7zz x -ttar -y -bd '-o$dest' -- '$archive' >/dev/null"
    pipe="{ $pipe; } 2>/dev/null || [ \$? -le 2 ]"
    hyperfine --runs "$runs" --warmup 1 --prepare "rm -rf '$dest'" \
        --export-json "$work/tar-$label.json" \
        -n bsdtar "mkdir -p '$dest' && ${bsdtar_x[*]} '$archive' -C '$dest'" \
        -n engine "'$bench' extract --monitor=$planned '$archive' '$dest' 2>/dev/null" \
        -n pipe "mkdir -p '$dest' && $pipe" >/dev/null
    python3 - "$work/tar-$label.json" "$label" <<'PY'
import json, sys
r = {x['command']: x for x in json.load(open(sys.argv[1]))['results']}
base = r['bsdtar']['mean']
print(f"{sys.argv[2]}: bsdtar {base:.3f}s  engine {r['engine']['mean']:.3f}s "
      f"(ratio {r['engine']['mean'] / base:.3f})  pipe {r['pipe']['mean']:.3f}s "
      f"(ratio {r['pipe']['mean'] / base:.3f})")
PY
    rm -rf "$dest" "$dest.bsdtar"
    "$bench" extract "$archive" "$dest" 2>/dev/null
    mkdir -p "$dest.bsdtar"
    "${bsdtar_x[@]}" "$archive" -C "$dest.bsdtar"
    compare_trees "$dest" "$dest.bsdtar"
    rm -rf "$dest" "$dest.bsdtar"
}

for kind in $kinds; do
    make_tarball "$kind"
    measure "$kind" "$work/archive.$kind"
done
if [ -n "${BENCH_DEB:-}" ]; then
    deb=$work/deb
    rm -rf "$deb" && mkdir -p "$deb"
    (cd "$deb" && ar x "$BENCH_DEB")
    measure "deb-data" "$(ls "$deb"/data.tar.*)"
fi
