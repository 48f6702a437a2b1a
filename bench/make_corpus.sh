#!/usr/bin/env bash
# Builds the benchmark corpus from files that Debian packages ship.
#
#   bench/make_corpus.sh [--quick] [out-dir]
#
# The corpus has one directory per data class:
#   text        man pages (decompressed), C++ headers, Python HTML docs
#   exe         x86-64 ELF executables and shared libraries, x86-64 PE DLLs
#   audio       16-bit PCM WAV decoded from the sound themes' Ogg files
#   image       24-bit BMP/PPM converted from shipped photographs
#   structured  an SQLite database built from shipped reference data,
#               static libraries (.a), TrueType fonts
#   compressed  .jpg, .png, .gz and .xz files exactly as shipped
#
# The packages are fetched with `apt-get download` and unpacked with
# `dpkg-deb -x` into a cache next to the corpus, so nothing of them is
# installed and the selection does not depend on what the machine already
# has. Files are taken in C-locale sorted order until a fixed byte cap per
# source is reached, so the same package versions give the same corpus.
# The converters (sox, netpbm, sqlite3, file) are installed when missing.
# What was used is written to <out-dir>/packages.txt and manifest.tsv.
#
# --quick builds a corpus of about an eighth of the size (for smoke tests);
# its default directory is bench/corpus-quick.
set -euo pipefail
export LC_ALL=C

here=$(cd "$(dirname "$0")" && pwd)
div=1
out=
while [ $# -gt 0 ]; do
  case "$1" in
    --quick) div=8 ;;
    -h|--help) awk 'NR > 1 && /^#/ { sub(/^# ?/, ""); print; next } NR > 1 { exit }' "$0"; exit 0 ;;
    -*) echo "make_corpus.sh: unknown option $1" >&2; exit 2 ;;
    *) out=$1 ;;
  esac
  shift
done
if [ -z "$out" ]; then
  if [ "$div" = 1 ]; then out=$here/corpus; else out=$here/corpus-quick; fi
fi
mkdir -p "$out"
out=$(cd "$out" && pwd)
cache=${NZA_CORPUS_CACHE:-$(dirname "$out")/.corpus-cache}
mkdir -p "$cache/debs" "$cache/root"
cache=$(cd "$cache" && pwd)

MB=$((1024 * 1024))
KB=1024

# ---------------------------------------------------------------- tools
apt_updated=0
apt_update_once() {
  if [ "$apt_updated" = 0 ]; then
    DEBIAN_FRONTEND=noninteractive apt-get update -qq >/dev/null
    apt_updated=1
  fi
}
need_tool() { # need_tool COMMAND PACKAGE...
  local cmd=$1; shift
  command -v "$cmd" >/dev/null 2>&1 && return 0
  echo "make_corpus: installing $* for $cmd" >&2
  apt_update_once
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "$@" >/dev/null
}
need_tool file file
need_tool sox sox libsox-fmt-base
need_tool jpegtopnm netpbm
need_tool sqlite3 sqlite3
need_tool dpkg-deb dpkg
need_tool ar binutils
need_tool sha256sum coreutils

# ---------------------------------------------------------------- packages
: > "$out/.packages.tmp"
# fetch PKG: downloads and unpacks one package once; prints its root.
fetch() {
  local pkg=$1 deb
  deb=$(ls "$cache/debs/${pkg}_"*.deb 2>/dev/null | head -n1 || true)
  if [ -z "$deb" ]; then
    if ! apt-cache show --no-all-versions "$pkg" >/dev/null 2>&1; then apt_update_once; fi
    (cd "$cache/debs" && apt-get download -qq "$pkg" 2>&1 | grep -v 'unsandboxed' >&2 || true)
    deb=$(ls "$cache/debs/${pkg}_"*.deb 2>/dev/null | head -n1 || true)
    [ -n "$deb" ] || { echo "make_corpus: cannot download $pkg" >&2; exit 1; }
  fi
  if [ ! -e "$cache/root/$pkg/.done" ]; then
    rm -rf "$cache/root/$pkg"
    mkdir -p "$cache/root/$pkg"
    dpkg-deb -x "$deb" "$cache/root/$pkg"
    touch "$cache/root/$pkg/.done"
  fi
  printf '%s\t%s\t%s\n' "$pkg" "$(dpkg-deb -f "$deb" Version)" "$(basename "$deb")" >> "$out/.packages.tmp"
  echo "$cache/root/$pkg"
}

# ---------------------------------------------------------------- selection
# Converters: CONVERT SRC DST (DST has the final extension already).
conv_copy()   { cp "$1" "$2"; }
conv_gunzip() { gzip -dc "$1" > "$2"; }
conv_wav()    { sox -D -R -V1 "$1" -b 16 -e signed-integer -t wav "$2"; }
conv_ppm() {
  case "$1" in
    *.jpg|*.jpeg|*.JPG) jpegtopnm -quiet "$1" ;;
    *.png) pngtopnm -quiet "$1" ;;
  esac | ppmtoppm > "$2"
}
conv_bmp() { conv_ppm "$1" "$2.ppm"; ppmtobmp -quiet -bpp=24 "$2.ppm" > "$2"; rm -f "$2.ppm"; }

# take ROOT DEST CAP MAXFILE MODE: reads relative paths (sorted) on stdin and
# converts/copies them below DEST while the source's cap allows.
# MODE: copy | gunzip | wav | image (alternating .bmp and .ppm).
take() {
  local root=$1 dest=$2 cap=$3 maxfile=$4 mode=$5
  local used=0 n=0 rel dst size tmp
  tmp=$(mktemp "$cache/conv.XXXXXX")
  while IFS= read -r rel; do
    [ $((cap - used)) -ge 4096 ] || break
    dst=$dest/$rel
    case "$mode" in
      copy)   conv_copy "$root/$rel" "$tmp" ;;
      gunzip) dst=${dst%.gz}; conv_gunzip "$root/$rel" "$tmp" ;;
      wav)    dst=${dst%.*}.wav; conv_wav "$root/$rel" "$tmp" ;;
      image)  if [ $((n % 2)) = 0 ]; then dst=${dst%.*}.bmp; conv_bmp "$root/$rel" "$tmp"
              else dst=${dst%.*}.ppm; conv_ppm "$root/$rel" "$tmp"; fi ;;
    esac
    size=$(stat -c %s "$tmp")
    if [ "$size" -gt "$maxfile" ] || [ $((used + size)) -gt "$cap" ]; then continue; fi
    mkdir -p "$(dirname "$dst")"
    mv "$tmp" "$dst"
    used=$((used + size)); n=$((n + 1))
  done
  rm -f "$tmp" "$tmp.ppm"
  printf '  %-28s %3d files %10d bytes\n' "${dest#$out/}" "$n" "$used" >&2
}

# list ROOT [find-args...]: regular files below ROOT, relative, sorted.
list() {
  local root=$1; shift
  (cd "$root" && find . -type f "$@" ! -name .done | sed 's|^\./||' | sort)
}
# keep_file PATTERN ROOT: filters relative paths by `file -b` output.
keep_file() {
  local pat=$1 root=$2 rel
  while IFS= read -r rel; do
    if file -b "$root/$rel" | grep -Eq "$pat"; then printf '%s\n' "$rel"; fi
  done
}

rm -rf "$out/text" "$out/exe" "$out/audio" "$out/image" "$out/structured" "$out/compressed" "$out/.complete"
echo "make_corpus: building into $out (caps divided by $div)" >&2

# ---------------------------------------------------------------- text
r=$(fetch manpages); r2=$(fetch manpages-dev)
{ (cd "$r/usr/share/man" && find . -type f -name '*.gz' | sed 's|^\./||' | sort | sed 's|^|a/|')
  (cd "$r2/usr/share/man" && find . -type f -name '*.gz' | sed 's|^\./||' | sort | sed 's|^|b/|'); } > "$cache/man.lst"
mkdir -p "$cache/mantree"; rm -f "$cache/mantree/a" "$cache/mantree/b"
ln -s "$r/usr/share/man" "$cache/mantree/a"; ln -s "$r2/usr/share/man" "$cache/mantree/b"
take "$cache/mantree" "$out/text/man" $((8 * MB / div)) $((1 * MB)) gunzip < "$cache/man.lst"
r=$(fetch libstdc++-12-dev)
list "$r/usr/include/c++/12" | take "$r/usr/include/c++/12" "$out/text/cxx" $((8 * MB / div)) $((1 * MB)) copy
r=$(fetch python3.11-doc)
list "$r/usr/share/doc/python3.11/html" -name '*.html' | take "$r/usr/share/doc/python3.11/html" "$out/text/pydoc" $((8 * MB / div)) $((1 * MB)) copy

# ---------------------------------------------------------------- exe
mkdir -p "$cache/elftree"
: > "$cache/elf.lst"
for p in coreutils libc6 libstdc++6 libbinutils binutils-x86-64-linux-gnu python3.11-minimal sqlite3 libsqlite3-0; do
  r=$(fetch "$p")
  rm -f "$cache/elftree/$p"; ln -s "$r" "$cache/elftree/$p"
  list "$r" | keep_file '^ELF 64-bit LSB .*x86-64' "$r" | sed "s|^|$p/|" >> "$cache/elf.lst"
done
take "$cache/elftree" "$out/exe/elf" $((14 * MB / div)) $((4 * MB)) copy < "$cache/elf.lst"
mkdir -p "$cache/petree"
: > "$cache/pe.lst"
for p in libz-mingw-w64 gcc-mingw-w64-x86-64-win32-runtime; do
  r=$(fetch "$p")
  rm -f "$cache/petree/$p"; ln -s "$r" "$cache/petree/$p"
  list "$r" -name '*.dll' | keep_file '^PE32\+? .*x86-64' "$r" | sed "s|^|$p/|" >> "$cache/pe.lst"
done
take "$cache/petree" "$out/exe/pe" $((6 * MB / div)) $((2 * MB)) copy < "$cache/pe.lst"

# ---------------------------------------------------------------- audio
mkdir -p "$cache/sndtree"
: > "$cache/snd.lst"
for p in sound-theme-freedesktop oxygen-sounds; do
  r=$(fetch "$p")
  rm -f "$cache/sndtree/$p"; ln -s "$r/usr/share/sounds" "$cache/sndtree/$p"
  list "$r/usr/share/sounds" \( -name '*.ogg' -o -name '*.oga' \) | sed "s|^|$p/|" >> "$cache/snd.lst"
done
take "$cache/sndtree" "$out/audio" $((14 * MB / div)) $((4 * MB)) wav < "$cache/snd.lst"

# ---------------------------------------------------------------- image
# Photographs only: scikit-image's sample photos, then MATE's nature set.
mkdir -p "$cache/imgtree"
r=$(fetch python3-skimage); rm -f "$cache/imgtree/skimage"; ln -s "$r/usr/lib/python3/dist-packages/skimage/data" "$cache/imgtree/skimage"
r2=$(fetch mate-backgrounds); rm -f "$cache/imgtree/mate"; ln -s "$r2/usr/share/backgrounds/mate/nature" "$cache/imgtree/mate"
{ printf 'skimage/%s\n' astronaut.png chelsea.png coffee.png hubble_deep_field.jpg motorcycle_left.png rocket.jpg
  list "$r2/usr/share/backgrounds/mate/nature" -name '*.jpg' | sed 's|^|mate/|'; } |
  take "$cache/imgtree" "$out/image" $((14 * MB / div)) $((7 * MB)) image

# ---------------------------------------------------------------- structured
mkdir -p "$out/structured"
iso=$(fetch iso-codes)/usr/share/iso-codes/json
pci=$(fetch pci.ids)/usr/share/misc/pci.ids
words=$(fetch wamerican)/usr/share/dict/american-english
db=$out/structured/reference.sqlite
awk -v OFS='\037' -v ORS='\036' -v div="$div" '
  NR % div != 0 { next }
  /^#/ || /^$/ { next }
  /^C / { exit }
  /^[0-9a-f][0-9a-f][0-9a-f][0-9a-f]  / { v = substr($0, 1, 4); print "V", v, "", "", "", substr($0, 7); next }
  /^\t[0-9a-f][0-9a-f][0-9a-f][0-9a-f]  / { d = substr($0, 2, 4); print "D", v, d, "", "", substr($0, 8); next }
  /^\t\t[0-9a-f][0-9a-f][0-9a-f][0-9a-f] [0-9a-f][0-9a-f][0-9a-f][0-9a-f]  / {
    print "S", v, d, substr($0, 3, 4), substr($0, 8, 4), substr($0, 14) }' "$pci" > "$cache/pci.rec"
awk -v OFS='\037' -v ORS='\036' -v div="$div" 'NR % div == 0 { print NR, $0, length($0), tolower(substr($0, 1, 1)) }' "$words" > "$cache/words.rec"
rm -f "$db"
sqlite3 "$db" <<SQL
PRAGMA page_size = 4096;
CREATE TABLE country(alpha2 TEXT PRIMARY KEY, alpha3 TEXT, numeric INTEGER, name TEXT, official_name TEXT, common_name TEXT);
INSERT INTO country SELECT json_extract(value, '\$.alpha_2'), json_extract(value, '\$.alpha_3'), CAST(json_extract(value, '\$.numeric') AS INTEGER),
  json_extract(value, '\$.name'), json_extract(value, '\$.official_name'), json_extract(value, '\$.common_name')
  FROM json_each(readfile('$iso/iso_3166-1.json'), '\$."3166-1"');
CREATE TABLE subdivision(code TEXT PRIMARY KEY, country TEXT, type TEXT, name TEXT, parent TEXT);
INSERT INTO subdivision SELECT json_extract(value, '\$.code'), substr(json_extract(value, '\$.code'), 1, 2), json_extract(value, '\$.type'),
  json_extract(value, '\$.name'), json_extract(value, '\$.parent')
  FROM json_each(readfile('$iso/iso_3166-2.json'), '\$."3166-2"');
CREATE INDEX subdivision_country ON subdivision(country, type);
CREATE TABLE language(alpha3 TEXT PRIMARY KEY, alpha2 TEXT, scope TEXT, type TEXT, name TEXT, inverted_name TEXT);
INSERT INTO language SELECT json_extract(value, '\$.alpha_3'), json_extract(value, '\$.alpha_2'), json_extract(value, '\$.scope'),
  json_extract(value, '\$.type'), json_extract(value, '\$.name'), json_extract(value, '\$.inverted_name')
  FROM json_each(readfile('$iso/iso_639-3.json'), '\$."639-3"');
CREATE INDEX language_name ON language(name);
CREATE TABLE currency(alpha3 TEXT PRIMARY KEY, numeric INTEGER, name TEXT);
INSERT INTO currency SELECT json_extract(value, '\$.alpha_3'), CAST(json_extract(value, '\$.numeric') AS INTEGER), json_extract(value, '\$.name')
  FROM json_each(readfile('$iso/iso_4217.json'), '\$."4217"');
CREATE TABLE script(alpha4 TEXT PRIMARY KEY, numeric INTEGER, name TEXT);
INSERT INTO script SELECT json_extract(value, '\$.alpha_4'), CAST(json_extract(value, '\$.numeric') AS INTEGER), json_extract(value, '\$.name')
  FROM json_each(readfile('$iso/iso_15924.json'), '\$."15924"');
CREATE TABLE pci_raw(kind TEXT, vendor TEXT, device TEXT, subvendor TEXT, subdevice TEXT, name TEXT);
.mode ascii
.import $cache/pci.rec pci_raw
CREATE TABLE pci_vendor(id TEXT PRIMARY KEY, name TEXT);
INSERT OR IGNORE INTO pci_vendor SELECT vendor, name FROM pci_raw WHERE kind = 'V';
CREATE TABLE pci_device(vendor TEXT, id TEXT, name TEXT, PRIMARY KEY(vendor, id));
INSERT OR IGNORE INTO pci_device SELECT vendor, device, name FROM pci_raw WHERE kind = 'D';
CREATE TABLE pci_subsystem(vendor TEXT, device TEXT, subvendor TEXT, subdevice TEXT, name TEXT);
INSERT INTO pci_subsystem SELECT vendor, device, subvendor, subdevice, name FROM pci_raw WHERE kind = 'S';
CREATE INDEX pci_subsystem_dev ON pci_subsystem(vendor, device);
DROP TABLE pci_raw;
CREATE TABLE word(id INTEGER PRIMARY KEY, word TEXT, length INTEGER, initial TEXT);
.import $cache/words.rec word
CREATE INDEX word_word ON word(word);
CREATE INDEX word_initial ON word(initial, length);
VACUUM;
SQL
printf '  %-28s %3d files %10d bytes\n' "structured/reference.sqlite" 1 "$(stat -c %s "$db")" >&2
mkdir -p "$cache/artree"
r=$(fetch libc6-dev); rm -f "$cache/artree/libc6-dev"; ln -s "$r/usr/lib/x86_64-linux-gnu" "$cache/artree/libc6-dev"
r2=$(fetch libstdc++-12-dev); rm -f "$cache/artree/libstdc++-12-dev"; ln -s "$r2/usr/lib/gcc/x86_64-linux-gnu/12" "$cache/artree/libstdc++-12-dev"
{ list "$r/usr/lib/x86_64-linux-gnu" -name '*.a' | sed 's|^|libc6-dev/|'
  list "$r2/usr/lib/gcc/x86_64-linux-gnu/12" -name '*.a' | sed 's|^|libstdc++-12-dev/|'; } |
  take "$cache/artree" "$out/structured/lib" $((4 * MB / div)) $((3 * MB)) copy
mkdir -p "$cache/fonttree"
for p in fonts-dejavu-core fonts-liberation2; do
  r=$(fetch "$p"); rm -f "$cache/fonttree/$p"; ln -s "$r/usr/share/fonts/truetype" "$cache/fonttree/$p"
done
{ list "$cache/fonttree/fonts-dejavu-core/" -name '*.ttf' | sed 's|^|fonts-dejavu-core/|'
  list "$cache/fonttree/fonts-liberation2/" -name '*.ttf' | sed 's|^|fonts-liberation2/|'; } |
  take "$cache/fonttree" "$out/structured/fonts" $((3 * MB / div)) $((1 * MB)) copy

# ---------------------------------------------------------------- compressed
r=$(fetch mate-backgrounds)
list "$r/usr/share/backgrounds/mate" -name '*.jpg' | take "$r/usr/share/backgrounds/mate" "$out/compressed/jpg" $((4 * MB / div)) $((2 * MB)) copy
list "$r/usr/share/backgrounds/mate" -name '*.png' | take "$r/usr/share/backgrounds/mate" "$out/compressed/png" $((3 * MB / div)) $((2 * MB)) copy
r=$(fetch manpages-dev)
list "$r/usr/share/man" -name '*.gz' | take "$r/usr/share/man" "$out/compressed/gz" $((3 * MB / div / 2)) $((1 * MB)) copy
# .xz: the data members of some of the packages above, as the archive ships them.
mkdir -p "$cache/xz"
for p in sound-theme-freedesktop libz-mingw-w64 wamerican pci.ids sqlite3 fonts-dejavu-core; do
  fetch "$p" > /dev/null
  deb=$(ls "$cache/debs/${p}_"*.deb | head -n1)
  (cd "$cache/xz" && rm -f data.tar.xz && ar x "$deb" data.tar.xz && mv data.tar.xz "$p.tar.xz")
done
(cd "$cache/xz" && ls *.tar.xz | sort) | take "$cache/xz" "$out/compressed/xz" $((3 * MB / div / 2)) $((1 * MB)) copy

# ---------------------------------------------------------------- record
sort -u "$out/.packages.tmp" > "$out/packages.txt"; rm -f "$out/.packages.tmp"
(cd "$out" && find text exe audio image structured compressed -type f | sort | while IFS= read -r f; do
  printf '%s\t%s\t%s\n' "$(stat -c %s "$f")" "$(sha256sum < "$f" | cut -c1-16)" "$f"; done) > "$out/manifest.tsv"
{ echo "class bytes files"
  for c in text exe audio image structured compressed; do
    printf '%s %s %s\n' "$c" "$(awk -F'\t' -v c="$c/" 'index($3, c) == 1 { s += $1 } END { print s + 0 }' "$out/manifest.tsv")" \
      "$(awk -F'\t' -v c="$c/" 'index($3, c) == 1 { n++ } END { print n + 0 }' "$out/manifest.tsv")"
  done
  printf 'total %s %s\n' "$(awk -F'\t' '{ s += $1 } END { print s }' "$out/manifest.tsv")" "$(wc -l < "$out/manifest.tsv")"
} | awk '{ printf "%-12s %10s %6s\n", $1, $2, $3 }' > "$out/summary.txt"
cat "$out/summary.txt" >&2
# The unpacked trees are cheap to make again; the downloaded packages stay.
rm -rf "$cache/root" "$cache"/*tree "$cache"/*.lst "$cache"/*.rec "$cache/xz"
echo "quick=$([ "$div" = 1 ] && echo 0 || echo 1)" > "$out/.complete"
