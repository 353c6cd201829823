#!/usr/bin/env bash
# Installs the build into a fresh prefix, runs the installed programs from
# there, and builds the Debian package and looks inside it.
#   install_test.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build=$1
source=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix
fail() { echo "install_test: $*" >&2; exit 1; }

cmake --install "$build" --prefix "$prefix" >"$work/install.log" || { cat "$work/install.log" >&2; fail "install failed"; }
for f in bin/AtlasmindComp bin/atlasmind share/atlasmind/examples/sample-site.dat \
         share/atlasmind/examples/rtc.conf share/atlasmind/examples/Atlasmind.conf share/doc/atlasmind/README.md; do
  [ -e "$prefix/$f" ] || fail "$f is not installed"
done
if [ -d "$source/web/static" ]; then
  [ -f "$prefix/share/atlasmind/web/index.html" ] || fail "the web page is not installed"
fi

# Run from elsewhere, with the build tree out of reach of the programs' eyes.
cd "$work"
"$prefix/bin/AtlasmindComp" --help >"$work/help.txt" || fail "AtlasmindComp --help failed"
grep -q '^Usage: AtlasmindComp' "$work/help.txt" || fail "AtlasmindComp --help printed no usage"
"$prefix/bin/atlasmind" --help >"$work/tool-help.txt" || fail "atlasmind --help failed"
"$prefix/bin/atlasmind" check "$prefix/share/atlasmind/examples/worked-example.dat" >"$work/check.txt" 2>&1 \
  || { cat "$work/check.txt" >&2; fail "installed atlasmind check of the installed example failed"; }

# The installed tool serves the installed page, found beside its own bin/
# (no component needed for the page itself). A mark in the installed copy
# tells it from the page of the source tree.
echo "<!-- installed copy -->" >>"$prefix/share/atlasmind/web/index.html"
"$prefix/bin/atlasmind" -n 127.0.0.1:1 serve --listen 127.0.0.1:0 >"$work/serve.out" 2>"$work/serve.err" &
serve=$!
url=""
for _ in $(seq 100); do
  url=$(grep -o 'http://127.0.0.1:[0-9]*/' "$work/serve.out" 2>/dev/null | head -n 1) && [ -n "$url" ] && break
  kill -0 "$serve" 2>/dev/null || break
  sleep 0.05
done
if [ -z "$url" ]; then kill "$serve" 2>/dev/null; cat "$work/serve.err" >&2; fail "installed atlasmind serve did not start"; fi
python3 -c 'import sys, urllib.request; sys.stdout.buffer.write(urllib.request.urlopen(sys.argv[1], timeout=10).read())' \
  "$url" >"$work/page.html" || { kill "$serve"; fail "installed atlasmind serve did not answer $url"; }
kill "$serve"; wait "$serve" 2>/dev/null || true
cmp -s "$work/page.html" "$prefix/share/atlasmind/web/index.html" \
  || fail "installed atlasmind serve did not serve the installed page"

# The Debian package: the same files under /usr, and the libraries it needs.
cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/pkg" >"$work/cpack.log" 2>&1 \
  || { cat "$work/cpack.log" >&2; fail "cpack failed"; }
deb=$(ls "$work"/pkg/*.deb 2>/dev/null | head -n 1)
[ -n "$deb" ] || fail "cpack made no .deb"
dpkg-deb -c "$deb" >"$work/contents.txt"
for f in ./usr/bin/AtlasmindComp ./usr/bin/atlasmind ./usr/share/atlasmind/examples/sample-site.dat; do
  grep -q " $f\$" "$work/contents.txt" || fail "$f is not in $(basename "$deb")"
done
depends=$(dpkg-deb -f "$deb" Depends)
grep -q omniorb <<<"$depends" || fail "the package does not depend on the ORB's library: $depends"
[ "$(dpkg-deb -f "$deb" Package)" = atlasmind ] || fail "package name is not atlasmind"

# Like its peers: clean for lintian at error and warning level, stripped, with
# the debug symbols beside it, manual pages, completion, IDL files and units.
lintian --display-level ">=warning" "$deb" >"$work/lintian.txt" 2>&1 || true
grep -v '^running with root privileges' "$work/lintian.txt" >"$work/lintian-tags.txt" || true
[ ! -s "$work/lintian-tags.txt" ] || { cat "$work/lintian-tags.txt" >&2; fail "lintian finds errors or warnings"; }
ls "$work"/pkg/atlasmind-dbgsym_*.ddeb >/dev/null 2>&1 || fail "no atlasmind-dbgsym package beside $(basename "$deb")"
root=$work/root
dpkg-deb -x "$deb" "$root"
for f in usr/share/man/man1/atlasmind.1.gz usr/share/man/man1/AtlasmindComp.1.gz usr/share/man/man1/TrackerComp.1.gz \
         usr/share/bash-completion/completions/atlasmind usr/share/idl/atlasmind/KoruGlobalPlanning.idl \
         usr/share/idl/atlasmind/ZADU.idl usr/lib/systemd/system/atlasmind-comp@.service \
         usr/lib/systemd/system/atlasmind-serve@.service usr/share/doc/atlasmind/copyright \
         usr/share/doc/atlasmind/changelog.gz; do
  [ -e "$root/$f" ] || fail "/$f is not in $(basename "$deb")"
done
for p in atlasmind AtlasmindComp; do
  file "$root/usr/bin/$p" | grep -q ', stripped' || fail "/usr/bin/$p is not stripped"
  "$root/usr/bin/$p" --version | grep -q "^$p [0-9.]* (commit .*), omniORB 4" || fail "$p --version"
done
# The manual page of the tool holds every command its --help lists.
man -l -Tutf8 "$root/usr/share/man/man1/atlasmind.1.gz" 2>"$work/man.err" | col -b >"$work/man.txt"
[ ! -s "$work/man.err" ] || { cat "$work/man.err" >&2; fail "man warns about atlasmind(1)"; }
for c in $("$root/usr/bin/atlasmind" --help | sed -n '/^Subcommands:/,/^$/s/^  \([a-z][a-z-]*\) .*/\1/p'); do
  grep -q "^   $c\$" "$work/man.txt" || fail "atlasmind(1) has no section for the command $c"
done
# Completion of commands and of a command's options, from the installed tool.
completed=$(bash -c 'source "$1"; COMP_WORDS=("$2" li); COMP_CWORD=1; _atlasmind; echo "${COMPREPLY[*]}";
  COMP_WORDS=("$2" links --in); COMP_CWORD=2; _atlasmind; echo "${COMPREPLY[*]}"' _ \
  "$root/usr/share/bash-completion/completions/atlasmind" "$root/usr/bin/atlasmind")
[ "$completed" = "$(printf 'links\n--in-place')" ] || fail "bash completion gave: $completed"
# systemd-analyze verify with the package as the root's /usr and this
# machine's own units beside it (the targets the units name).
mkdir -p "$root/lib/systemd/system"
cp -r /lib/systemd/system/. "$root/lib/systemd/system/"
MANPATH="$root/usr/share/man" systemd-analyze --root="$root" verify atlasmind-comp@site1.service \
  atlasmind-serve@Atlasmind0.service >"$work/verify.txt" 2>&1 || true
[ ! -s "$work/verify.txt" ] || { cat "$work/verify.txt" >&2; fail "systemd-analyze verify finds problems"; }
echo "install_test: ok ($(basename "$deb"))"
