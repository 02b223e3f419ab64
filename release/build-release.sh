#!/usr/bin/env bash
# Builds the release artefacts of the commit checked out into dist/: for Linux on x86-64, arm64
# and 32-bit ARM a Debian package and a .tar.gz of the static program, its manual page, README.md,
# LICENSE and the examples of a cmake --install (the systemd templates, which the package
# installs as units, the sample score sheet and its bulletin); for Windows a .zip of vortalix.exe
# with the Windows README (packaging/windows/README.txt), the licence, the Windows manual as text
# and the sample score sheet and its bulletin; and SHA256SUMS over them all. Every Debian
# package must pass lintian without an error or a warning.
#
#   release/build-release.sh [--once] [--bug-reports 'Name <address>']
#
#   (no option)      builds everything twice, in two folders, and fails unless both give the same
#                    bytes; dist/ then holds one set
#   --once           builds once, without that check
#   --bug-reports 'Name <address>'
#                    where users report a fault of this release (VORTALIX_BUG_REPORTS, given to
#                    every build): the manuals' REPORTING BUGS, and the Debian packages'
#                    maintainer, changelog and copyright contact. The environment variable
#                    VORTALIX_BUG_REPORTS gives it too; the option wins. Without either, they
#                    name whoever supplied the build.
#
# The artefacts are made from the commit (git archive), not from the working tree, so that
# uncommitted changes never slip into a release. Their bytes depend on the commit alone: every
# date is the commit's (SOURCE_DATE_EPOCH), archives list their files in name order, owned by
# root, and the compiler is told to write build paths relative to the build folder.
set -euo pipefail
cd "$(dirname "$0")/.."
top=$(pwd)

usage() { echo "usage: $0 [--once] [--bug-reports 'Name <address>']" >&2; }
builds=(a b)
bug_reports=${VORTALIX_BUG_REPORTS:-}
while (($#)); do
  case $1 in
    --once) builds=(a) ;;
    --bug-reports | --bug-reports=*)
      if [[ $1 == *=* ]]; then
        bug_reports=${1#*=}
      else
        (($# >= 2)) || { usage; exit 2; }
        bug_reports=$2
        shift
      fi
      # An empty value is a slip, not a wish for the default: the build refuses it too.
      [[ -n $bug_reports ]] || { echo "--bug-reports needs Name <address>" >&2; exit 2; }
      ;;
    *) usage; exit 2 ;;
  esac
  shift
done

# Each tool with the Debian package that brings it.
missing=()
for tool in git:git cmake:cmake cpack:cmake g++:g++ aarch64-linux-gnu-g++:g++-aarch64-linux-gnu \
  arm-linux-gnueabi-g++:g++-arm-linux-gnueabi x86_64-w64-mingw32-g++-posix:g++-mingw-w64-x86-64 \
  lintian:lintian zip:zip groff:groff-base; do
  command -v "${tool%%:*}" >/dev/null || missing+=("${tool#*:}")
done
if ((${#missing[@]})); then
  echo "missing Debian packages: ${missing[*]}" >&2
  exit 2
fi

commit=$(git rev-parse HEAD)
SOURCE_DATE_EPOCH=$(git log -1 --format=%ct "$commit")
export SOURCE_DATE_EPOCH LC_ALL=C TZ=UTC
umask 022
if ! git diff --quiet HEAD --; then
  echo "note: the working tree has uncommitted changes; the release is built from $commit"
fi

# quietly LOG COMMAND...: runs the command with its output in LOG, shown only if it fails.
quietly() {
  local log=$1
  shift
  if ! "$@" >"$log" 2>&1; then
    echo "failed: $*" >&2
    tail -n 40 "$log" >&2
    return 1
  fi
}

# Each platform: its name in the artefacts and its toolchain file (none: this machine's compiler).
platforms=(linux-x86_64: linux-arm64:aarch64-linux-gnu linux-arm32:arm-linux-gnueabi
  windows-x86_64:mingw-w64)

# build_platform ROOT NAME TOOLCHAIN: configures and builds the program alone.
build_platform() {
  local root=$1 name=$2 toolchain=$3 options=()
  [[ -z $toolchain ]] || options+=(-DCMAKE_TOOLCHAIN_FILE="$root/src/cmake/$toolchain.cmake")
  [[ -z $bug_reports ]] || options+=(-DVORTALIX_BUG_REPORTS="$bug_reports")
  # The toolchain files set their own CMAKE_CXX_FLAGS_INIT, which CXXFLAGS adds to.
  CXXFLAGS="-ffile-prefix-map=$root/=" quietly \
    "$root/logs/$name.configure" cmake -S "$root/src" -B "$root/build-$name" \
    -DCMAKE_BUILD_TYPE=Release -DVORTALIX_TESTS=OFF "${options[@]}"
  quietly "$root/logs/$name.build" cmake --build "$root/build-$name" -j2
  # Stripping leaves no build path behind; on Windows it also stamps the PE header with
  # SOURCE_DATE_EPOCH rather than the time of day.
  quietly "$root/logs/$name.install" cmake --install "$root/build-$name" --strip \
    --prefix "$root/stage/$name"
}

# tar_gz FOLDER NAME: packs FOLDER/NAME into FOLDER/NAME.tar.gz.
tar_gz() {
  tar -C "$1" --sort=name --owner=0 --group=0 --numeric-owner --mtime="@$SOURCE_DATE_EPOCH" \
    --format=gnu -cf - "$2" | gzip -9n >"$1/$2.tar.gz"
}

# zip_folder FOLDER NAME: packs FOLDER/NAME into FOLDER/NAME.zip, files in name order,
# without the extra fields that carry owners and exact times.
zip_folder() {
  local files
  find "$1/$2" -exec touch -h -d "@$SOURCE_DATE_EPOCH" {} +
  mapfile -t files < <(cd "$1" && find "$2" -type f | sort)
  (cd "$1" && zip -X -q "$2.zip" "${files[@]}")
}

# crlf < TEXT: the text with Windows line ends.
crlf() { sed 's/$/\r/'; }

# release ROOT: builds every artefact into ROOT/dist.
release() {
  local root=$1 entry name toolchain version folder dist=$1/dist
  rm -rf "$root"
  mkdir -p "$root/src" "$root/logs" "$root/stage" "$root/pack" "$dist"
  git archive --format=tar "$commit" | tar -x -C "$root/src"
  for entry in "${platforms[@]}"; do
    name=${entry%%:*}
    toolchain=${entry#*:}
    echo "-- $name"
    build_platform "$root" "$name" "$toolchain"
    version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$root/build-$name/CMakeCache.txt")
    folder=$root/pack/vortalix-$version-$name
    mkdir -p "$folder"
    if [[ $name == linux-* ]]; then
      (cd "$root/build-$name" &&
        quietly "$root/logs/$name.cpack" cpack -G DEB -B "$root/deb-$name")
      mv "$root/deb-$name"/vortalix_*.deb "$dist/"
      install -m 755 "$root/stage/$name/bin/vortalix" "$folder/"
      install -m 644 "$root/stage/$name/share/man/man1/vortalix.1" "$root/src/README.md" \
        "$root/src/LICENSE" "$folder/"
      cp -r "$root/stage/$name/share/doc/vortalix/examples" "$folder/"
      tar_gz "$root/pack" "vortalix-$version-$name"
    else
      install -m 755 "$root/stage/$name/bin/vortalix.exe" "$folder/"
      # The Windows README: installing, the first run and Task Scheduler, for Windows alone.
      crlf <"$root/src/packaging/windows/README.txt" >"$folder/README.txt"
      crlf <"$root/src/LICENSE" >"$folder/LICENSE.txt"
      # The Windows manual, made from the manual page's source with the Windows text kept.
      groff -t -man -Tascii -P-c -P-b -P-u "$root/build-$name/vortalix-windows.1" | crlf \
        >"$folder/vortalix.txt"
      chmod 644 "$folder"/*.txt
      # The sample is a DOS text already, and its bulletin's lines end in CR LF.
      install -m 644 -D -t "$folder/examples" "$root/src/examples/score.txt" \
        "$root/src/examples/score.ans"
      zip_folder "$root/pack" "vortalix-$version-$name"
    fi
    mv "$root/pack/vortalix-$version-$name".* "$dist/"
  done
  (cd "$dist" && sha256sum -- * >SHA256SUMS)
}

# smoke_test DIST: each Linux program of the tarballs turns the sample into the golden bulletin,
# the ARM ones under qemu when it is installed.
smoke_test() {
  local tarball name run folder
  for tarball in "$1"/vortalix-*-linux-*.tar.gz; do
    name=$(basename "$tarball" .tar.gz)
    case $name in
      *-x86_64) run=() ;;
      *-arm64) run=(qemu-aarch64-static) ;;
      *-arm32) run=(qemu-arm-static -cpu arm1176) ;;
    esac
    if ((${#run[@]})) && ! command -v "${run[0]}" >/dev/null; then
      echo "-- $name: not run, no ${run[0]}"
      continue
    fi
    folder=$(mktemp -d)
    tar -xzf "$tarball" -C "$folder"
    cp examples/score.txt "$folder/"
    (cd "$folder" && "${run[@]}" "$folder/$name/vortalix" && cmp -s score.ans "$top/examples/score.ans") ||
      { echo "$name: the program does not make the sample bulletin" >&2; rm -rf "$folder"; return 1; }
    rm -rf "$folder"
    echo "-- $name: makes the sample bulletin"
  done
}

started=$SECONDS
echo "== reports of faults go to: ${bug_reports:-whoever supplied this build (the default)}"
for build in "${builds[@]}"; do
  echo "== release build $build of $commit, in build-release/$build"
  release "$top/build-release/$build"
done

echo "== lintian"
for deb in "$top/build-release/a/dist"/*.deb; do
  echo "-- $(basename "$deb")"
  lintian_options=(--fail-on "error,warning" --display-info)
  # lintian only warns as root; running as root is what this machine does.
  ((EUID != 0)) || lintian_options+=(--allow-root)
  lintian "${lintian_options[@]}" "$deb"
done

echo "== the programs"
smoke_test "$top/build-release/a/dist"

if ((${#builds[@]} == 2)); then
  echo "== the two builds"
  if ! diff -r "$top/build-release/a/dist" "$top/build-release/b/dist"; then
    echo "the two builds differ: the release is not reproducible" >&2
    exit 1
  fi
  echo "identical: $(find "$top/build-release/a/dist" -type f | wc -l) files"
fi

rm -rf dist
cp -r "$top/build-release/a/dist" dist
echo "== dist/, in $((SECONDS - started)) s"
cat dist/SHA256SUMS
