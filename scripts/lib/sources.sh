# SPDX-License-Identifier: MIT
# The pinned files of scripts/sources.txt, fetched and checked in the order
# docs/setup.md gives. Sourced by scripts/setup-deps.sh (run_logged, say, die)
# after scripts/lib/packages.sh (on_debian).
#   fetch_source LIB        SOURCE_FILE: a file of LIB in .deps/downloads that
#                           matches its pin; SOURCE_FROM: where it came from
#   unpack_source LIB DIR   DIR made anew from it, patched with patches/LIB/

# shellcheck source=debian-archive.sh
source "$REPO/scripts/lib/debian-archive.sh"

SOURCES_TABLE=$REPO/scripts/sources.txt
DOWNLOAD_DIR=$REPO/.deps/downloads

# matches FILE PATH: whether PATH has the size and SHA-256 pinned for FILE;
# if not, prints what it has.
matches() {
    local pin got
    pin=$(awk -v file="$1" '$1 !~ /^#/ && $2 == file { print $3 " bytes, SHA-256 " $4; exit }' "$SOURCES_TABLE")
    got="$(stat -c %s "$2") bytes, SHA-256 $(sha256sum <"$2" | cut -d' ' -f1)"
    [[ $got == "$pin" ]] || { echo "$got"; return 1; }
}

# get WHERE DEST: copies the file WHERE (a path) or downloads it (a URL) to
# DEST; on failure prints why. An unreachable host fails within seconds.
get() {
    if [[ $1 == *://* ]]; then
        curl --fail --location --silent --show-error --proto-redir =https,http --connect-timeout 10 \
            --speed-limit 1024 --speed-time 30 --output "$2" -- "$1" 2>&1 | sed 's/^curl: //'
    elif [[ -f $1 ]]; then cp -- "$1" "$2" 2>&1
    else echo "no such file" && return 1; fi
}

fetch_source() {
    local lib=$1 file where row place out mirror pins=() rows=() places=() tried=()
    mapfile -t rows < <(awk -v lib="$lib" '$1 == lib { print $2, $5 }' "$SOURCES_TABLE")
    mapfile -t pins < <(awk -v lib="$lib" '$1 == lib { printf "%s, %s bytes, SHA-256 %s\n", $2, $3, $4 }' "$SOURCES_TABLE")
    mkdir -p "$DOWNLOAD_DIR"
    for file in "${rows[@]%% *}"; do
        [[ -f $DOWNLOAD_DIR/$file ]] || continue
        out=$(matches "$file" "$DOWNLOAD_DIR/$file") && { SOURCE_FILE=$DOWNLOAD_DIR/$file SOURCE_FROM="the cache"; return 0; }
        say "deleting $DOWNLOAD_DIR/$file, which does not match its pin: $out"
        rm -f "$DOWNLOAD_DIR/$file"
    done

    # "FILE WHERE", in the order tried.
    for file in "${rows[@]%% *}"; do [[ -z ${ORVAN_SOURCES:-} ]] || places+=("$file ${ORVAN_SOURCES%/}/$file"); done
    # Debian's archive, as a Debian system's apt sources name it.
    mirror=${ORVAN_DEBIAN_MIRROR:-}
    [[ -n $mirror ]] || ! on_debian || mirror=$(debian_mirror 2>/dev/null) || mirror=
    for row in "${rows[@]}"; do
        [[ ${row#* } == debian:* ]] || continue
        if [[ -n $mirror ]]; then places+=("${row%% *} ${mirror%/}/${row#* debian:}")
        else tried+=("${row%% *} from a Debian archive: none known (not Debian, or no apt lists yet; no ORVAN_DEBIAN_MIRROR)"); fi
    done
    for row in "${rows[@]}"; do [[ ${row#* } == debian:* ]] || places+=("$row"); done

    for place in "${places[@]}"; do
        file=${place%% *} where=${place#* }
        say "fetching $file from $where"
        if out=$(get "$where" "$DOWNLOAD_DIR/$file.part") && out=$(matches "$file" "$DOWNLOAD_DIR/$file.part"); then
            mv "$DOWNLOAD_DIR/$file.part" "$DOWNLOAD_DIR/$file"
            # shellcheck disable=SC2034 # read by raylib-desktop.sh and raylib-web.sh
            SOURCE_FILE=$DOWNLOAD_DIR/$file SOURCE_FROM=$where
            return 0
        fi
        rm -f "$DOWNLOAD_DIR/$file.part"
        say "  not used: ${out:-failed}"
        tried+=("$where: ${out:-failed}")
    done
    die "no file of $lib matches its pin in scripts/sources.txt:$(printf '\n  %s' "${pins[@]}")
tried:$(printf '\n  %s' "${tried[@]}")"
}

unpack_source() {
    local lib=$1 dir=$2 patch
    fetch_source "$lib"
    rm -rf "$dir" "$dir.new" && mkdir -p "$dir.new"
    run_logged sources tar -xzf "$SOURCE_FILE" -C "$dir.new" --strip-components=1 --no-same-owner
    for patch in "$REPO/patches/$lib"/*.patch; do
        [[ ! -e $patch ]] || run_logged sources patch -d "$dir.new" -p1 --forward --batch -i "$patch"
    done
    mv "$dir.new" "$dir"
}
