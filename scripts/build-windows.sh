#!/usr/bin/env bash
# Cross-builds the three programs for 64-bit Windows and lays out the Windows
# release folder in build/windows/release/. The libraries they link are built
# once from Debian's own source packages into build/windows/deps/.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"

sudo_cmd=()
[ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)

packages=(
  mingw-w64 g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix
  wine64 lld-14 clang-14 cmake ninja-build pkg-config dpkg-dev
  autoconf automake libtool make xz-utils bzip2
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done

# Source packages of the same suites as the binary ones.
src_list=/etc/apt/sources.list.d/qvx-deb-src.sources
need_update=0
if [ ! -f "$src_list" ]; then
  "${sudo_cmd[@]}" tee "$src_list" > /dev/null <<'SRC'
Types: deb-src
URIs: http://deb.debian.org/debian
Suites: bookworm bookworm-updates
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg

Types: deb-src
URIs: http://deb.debian.org/debian-security
Suites: bookworm-security
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
SRC
  need_update=1
fi
if [ ${#missing[@]} -gt 0 ] || [ $need_update = 1 ]; then
  "${sudo_cmd[@]}" apt-get update -qq
fi
if [ ${#missing[@]} -gt 0 ]; then
  echo "build-windows: installing ${missing[*]}"
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

host=x86_64-w64-mingw32
win=$top/${QVX_WIN_BUILD_DIR:-build/windows}
deps=$win/deps
prefix=$deps/prefix
export QVX_WIN_PREFIX=$prefix
toolchain=$top/cmake/mingw-w64.cmake
jobs=$(nproc)
mkdir -p "$deps/src" "$prefix"

# Unpacks the source package of the installed version of a binary package.
unpack() {
  local binary=$1 source version dir
  source=$(dpkg-query -W -f='${source:Package}' "$binary")
  version=$(dpkg-query -W -f='${source:Version}' "$binary")
  dir=$deps/src/$source-${version#*:}
  if [ ! -d "$dir" ]; then
    rm -rf "$dir.tmp" && mkdir -p "$dir.tmp"
    # apt checks every file it fetches against the signed source index; an
    # upstream signature (.asc) the mirror lacks makes it stop short of
    # unpacking, so unpack with dpkg-source from what it fetched.
    (cd "$dir.tmp" && apt-get source -qq --download-only --only-source "$source=$version" > /dev/null 2>&1 || true)
    (cd "$dir.tmp" && dpkg-source -x --no-check ./*.dsc tree > /dev/null 2>&1) || {
      echo "build-windows: apt-get source $source=$version failed" >&2; exit 1; }
    mv "$dir.tmp/tree" "$dir"
    rm -rf "$dir.tmp"
  fi
  echo "$dir"
}

stamp_of() {
  local version; version=$(dpkg-query -W -f='${source:Version}' "$2")
  echo "$prefix/.built-$1-${version#*:}"
}

cmake_dep() {
  local name=$1 binary=$2; shift 2
  local stamp; stamp=$(stamp_of "$name" "$binary")
  [ -f "$stamp" ] && return 0
  local src; src=$(unpack "$binary")
  echo "build-windows: building $name"
  rm -rf "$deps/work/$name"
  cmake -S "$src" -B "$deps/work/$name" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" -DCMAKE_PREFIX_PATH="$prefix" \
    "$@" > "$deps/$name.log" 2>&1 || { tail -30 "$deps/$name.log"; exit 1; }
  cmake --build "$deps/work/$name" -j "$jobs" >> "$deps/$name.log" 2>&1 || { tail -30 "$deps/$name.log"; exit 1; }
  cmake --install "$deps/work/$name" >> "$deps/$name.log" 2>&1 || { tail -30 "$deps/$name.log"; exit 1; }
  touch "$stamp"
}

autotools_dep() {
  local name=$1 binary=$2; shift 2
  local stamp; stamp=$(stamp_of "$name" "$binary")
  [ -f "$stamp" ] && return 0
  local src; src=$(unpack "$binary")
  echo "build-windows: building $name"
  rm -rf "$deps/work/$name" && mkdir -p "$deps/work/$name"
  (
    cd "$src"
    [ -x configure ] || autoreconf -fi > "$deps/$name.log" 2>&1
    cd "$deps/work/$name"
    PKG_CONFIG_LIBDIR=$prefix/lib/pkgconfig CC=$host-gcc-posix CXX=$host-g++-posix \
      "$src/configure" --host=$host --prefix="$prefix" --enable-static --disable-shared "$@"
    make -j "$jobs"
    make install
  ) >> "$deps/$name.log" 2>&1 || { tail -30 "$deps/$name.log"; exit 1; }
  touch "$stamp"
}

# zlib: the Debian source lacks the Windows resource its CMake wants for the
# DLL, and only the static library is needed, so compile it directly.
zlib_stamp=$(stamp_of zlib zlib1g-dev)
if [ ! -f "$zlib_stamp" ]; then
  src=$(unpack zlib1g-dev)
  echo "build-windows: building zlib"
  rm -rf "$deps/work/zlib" && mkdir -p "$deps/work/zlib" "$prefix/lib/pkgconfig" "$prefix/include"
  for f in adler32 compress crc32 deflate gzclose gzlib gzread gzwrite infback inffast inflate inftrees trees uncompr zutil; do
    $host-gcc-posix -O2 -c "$src/$f.c" -o "$deps/work/zlib/$f.o"
  done
  rm -f "$prefix/lib/libz.a"
  $host-ar rcs "$prefix/lib/libz.a" "$deps/work/zlib"/*.o
  cp "$src/zlib.h" "$src/zconf.h" "$prefix/include/"
  zver=$(sed -n 's/^#define ZLIB_VERSION "\(.*\)"/\1/p' "$src/zlib.h")
  printf 'prefix=%s\nlibdir=${prefix}/lib\nincludedir=${prefix}/include\n\nName: zlib\nDescription: zlib\nVersion: %s\nLibs: -L${libdir} -lz\nCflags: -I${includedir}\n' \
    "$prefix" "$zver" > "$prefix/lib/pkgconfig/zlib.pc"
  touch "$zlib_stamp"
fi
cmake_dep fmt libfmt-dev -DFMT_TEST=OFF -DFMT_DOC=OFF
cmake_dep libzip libzip-dev -DBUILD_SHARED_LIBS=OFF -DBUILD_TOOLS=OFF -DBUILD_REGRESS=OFF \
  -DBUILD_EXAMPLES=OFF -DBUILD_DOC=OFF -DENABLE_BZIP2=OFF -DENABLE_LZMA=OFF -DENABLE_ZSTD=OFF \
  -DENABLE_OPENSSL=OFF -DENABLE_GNUTLS=OFF -DENABLE_MBEDTLS=OFF -DENABLE_COMMONCRYPTO=OFF \
  -DENABLE_WINDOWS_CRYPTO=OFF -DZLIB_LIBRARY="$prefix/lib/libz.a" -DZLIB_INCLUDE_DIR="$prefix/include"
cmake_dep libjpeg-turbo libturbojpeg0-dev -DENABLE_SHARED=OFF -DWITH_SIMD=OFF -DWITH_TURBOJPEG=ON
cmake_dep sdl2 libsdl2-dev -DSDL_SHARED=ON -DSDL_STATIC=OFF -DSDL_TEST=OFF
autotools_dep libplist libplist-dev --without-cython
autotools_dep mpg123 libmpg123-dev --disable-components --enable-libmpg123 --with-cpu=generic

# nlohmann's JSON library is headers only: the host's serve as they are.
if [ ! -d "$prefix/include/nlohmann" ]; then
  cp -r /usr/include/nlohmann "$prefix/include/"
  mkdir -p "$prefix/share/cmake"
  cp -r /usr/share/cmake/nlohmann_json "$prefix/share/cmake/"
fi

# The programs.
qvx=$win/qvx
if [ ! -f "$qvx/build.ninja" ]; then
  cmake -S "$top" -B "$qvx" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release \
    -DBUILD_TESTING=OFF
fi
cmake --build "$qvx" -j "$jobs"

# The release folder: the programs, the DLLs they need beside them, the
# runtime source.
release=$win/release
mkdir -p "$release"
cp -f "$qvx/tools/qvx-analyze/qvx-analyze.exe" "$qvx/tools/qvx-prepare/qvx-prepare.exe" \
  "$qvx/tools/qvx-run/qvx-run.exe" "$prefix/bin/SDL2.dll" "$release/"
rm -rf "$release/runtime"
cp -r "$top/runtime" "$release/runtime"
echo "build-windows: release folder $release"
# Checks of the platform services on Windows, run under Wine by the tests.
mkdir -p "$win/checks"
cp -f "$qvx/tests/windows/cross/runner-check.exe" "$qvx/tests/windows/cross/path-check.exe" "$win/checks/"

# A Wine prefix of the build's own for the tests, made once.
if [ ! -f "$win/wineprefix/system.reg" ]; then
  echo "build-windows: making the Wine prefix"
  WINEPREFIX=$win/wineprefix WINEDEBUG=-all /usr/lib/wine/wine64 wineboot --init > /dev/null 2>&1 || true
  WINEPREFIX=$win/wineprefix /usr/lib/wine/wineserver -w || true
fi
