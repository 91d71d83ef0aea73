# shellcheck shell=bash disable=SC2154 # cache, jobs, logs, low, triplet: set by toolchain.sh
# Sourced by scripts/windows/toolchain.sh: builds libpq (PostgreSQL's client library) and
# the OpenSSL it uses for TLS, for 64-bit Windows, from Debian's source packages:
#   $cache/openssl  include/openssl/*.h, lib/libcrypto.dll.a, lib/libssl.dll.a,
#                   bin/libcrypto-3-x64.dll, bin/libssl-3-x64.dll
#   $cache/libpq    include/{libpq-fe.h,libpq-events.h,postgres_ext.h,pg_config_ext.h,
#                   pg_config.h}, lib/libpq.dll.a, bin/libpq.dll
# A program ships bin/libpq.dll, libssl-3-x64.dll and libcrypto-3-x64.dll beside its exe;
# they need no other DLLs than Windows' own (msvcrt, ws2_32, secur32, shell32, advapi32, ...).
#
# Pieces, to be called from toolchain.sh in this order (toolchain_pieces.sh):
#   piece openssl-source build_openssl_source
#   keyed_piece openssl "$(pq_key openssl)" openssl build_openssl check_openssl
#   piece libpq-source build_libpq_source
#   keyed_piece libpq "$(pq_key libpq)" libpq build_libpq check_libpq
# A key hashes the fetched source version and the configure options (libpq's also OpenSSL's
# key), so a change rebuilds the piece; the source is fetched first because the version apt
# serves decides the key. Remove the -source stamp to fetch a newer source version.
#
# Uses what toolchain.sh has in scope: cache, jobs, logs, triplet, low, say (and stamps).

# Debian source package -> binary package whose installed version is preferred.
declare -gA pq_binary=([openssl]=libssl3 [postgresql-15]=libpq5)

# OpenSSL: shared DLLs for the mingw64 target, built with the posix-flavour compilers
# (the cross prefix is put in front of CC and CXX, and of ar, ranlib and windres).
# Libraries go to lib, not lib64 (mingw64's multilib default).
pq_openssl_options=(
  mingw64
  --cross-compile-prefix="$triplet-"
  CC=gcc-posix
  CXX=g++-posix
  shared
  no-tests
  --libdir=lib
)
# Folders compiled into libcrypto: OPENSSLDIR is where openssl.cnf is looked for, the other two
# where engines and providers are loaded from by name. By default they lie under the prefix,
# a Unix path that Windows reads as \root\... on the current drive, a folder any user may
# create (CVE-2019-1552). Configure takes "C:/..." for a relative path and puts the prefix in
# front, so they are set on make's command line instead, to the folder the upstream Windows
# builds use, which only administrators can write.
pq_openssl_dir="C:/Program Files/Common Files/SSL"
pq_openssl_make_vars=(
  "OPENSSLDIR=$pq_openssl_dir"
  "ENGINESDIR=$pq_openssl_dir/engines-3"
  "MODULESDIR=$pq_openssl_dir/ossl-modules"
)

# libpq: TLS through OpenSSL and nothing else optional. Giving --build as well as --host
# makes configure cross-compile even where Wine would run its test programs.
pq_libpq_options=(
  --host="$triplet"
  CC="$triplet-gcc-posix"
  --with-ssl=openssl
  --without-readline
  --without-zlib
  --without-icu
  --without-gssapi
  --without-ldap
  --disable-nls
)

# Versions of PACKAGE's source that apt lists, newest first.
pq_listed_versions() {
  local v out=()
  while read -r v; do
    local i=${#out[@]}
    out+=("$v")
    # insertion sort with Debian's version order (few entries)
    while [ "$i" -gt 0 ] && dpkg --compare-versions "${out[$((i - 1))]}" lt "$v"; do
      out[i]=${out[$((i - 1))]}
      i=$((i - 1))
    done
    out[i]=$v
  done < <(apt-cache showsrc "$1" 2>/dev/null |
    awk -v p="$1" '/^Package:/ { q = ($2 == p) } q && /^Version:/ { print $2 }' | sort -u)
  [ ${#out[@]} -eq 0 ] || printf '%s\n' "${out[@]}"
}

# The source version recorded by the -source piece; before that, the installed one.
pq_source_version() {
  local f=$cache/src/$1.version
  if [ -f "$f" ]; then cat "$f"; else dpkg-query -W -f='${source:Version}' "${pq_binary[$1]}"; fi
}

# Source folder that apt-get source makes: NAME-UPSTREAMVERSION.
pq_source_dir() {
  local v
  v=$(pq_source_version "$1")
  v=${v#*:}
  echo "$cache/src/$1-${v%-*}"
}

# pq_fetch_source PACKAGE: apt-get source of the installed version if apt serves it, else of
# the newest version that downloads (an index may list versions the mirror no longer has).
pq_fetch_source() {
  local pkg=$1 installed v tmp log=$logs/$1-source.log tried=()
  installed=$(dpkg-query -W -f='${source:Version}' "${pq_binary[$pkg]}" 2>/dev/null || true)
  mkdir -p "$cache/src" "$logs"
  : >"$log"
  for v in $(pq_listed_versions "$pkg" | grep -Fx "$installed") $(pq_listed_versions "$pkg"); do
    case " ${tried[*]-} " in *" $v "*) continue ;; esac
    tried+=("$v")
    tmp=$cache/src/.fetch-$pkg
    rm -rf "$tmp"
    mkdir -p "$tmp"
    if (cd "$tmp" && apt-get source -q "$pkg=$v") >>"$log" 2>&1; then
      local dir=${v#*:}
      dir=$pkg-${dir%-*}
      rm -rf "${cache:?}/src/$dir"
      mv "$tmp/$dir" "$cache/src/$dir"
      rm -rf "$tmp" "$cache/src/$pkg"_*
      echo "$v" >"$cache/src/$pkg.version"
      if [ "$v" = "$installed" ]; then
        say "$pkg source $v (the installed version)"
      else
        say "$pkg source $v (installed ${installed:-none} is not served; log: $log)"
      fi
      return 0
    fi
    rm -rf "$tmp"
  done
  echo "no source of $pkg could be fetched (tried: ${tried[*]-none}; log: $log)" >&2
  return 1
}

# apt-get source needs a deb-src entry; toolchain.sh's ensure_deb_src adds one if none is there.
build_openssl_source() {
  if declare -F ensure_deb_src >/dev/null; then ensure_deb_src; fi
  pq_fetch_source openssl
  test -f "$(pq_source_dir openssl)/Configure"
}

build_libpq_source() {
  if declare -F ensure_deb_src >/dev/null; then ensure_deb_src; fi
  pq_fetch_source postgresql-15
  test -f "$(pq_source_dir postgresql-15)/src/interfaces/libpq/fe-connect.c"
}

pq_key() {
  case $1 in
    openssl) printf '%s\n' "$(pq_source_version openssl)" "${pq_openssl_options[@]}" \
      "${pq_openssl_make_vars[@]}" ;;
    libpq) printf '%s\n' "$(pq_source_version postgresql-15)" "${pq_libpq_options[@]}" \
      "openssl-$(pq_key openssl)" ;;
    *) return 1 ;;
  esac | sha256sum | cut -c1-12
}

# What the program's build and package take from each installed folder.
check_openssl() {
  check_installed "$1" bin/libcrypto-3-x64.dll bin/libssl-3-x64.dll lib/libcrypto.dll.a \
    lib/libssl.dll.a include/openssl/ssl.h
}
check_libpq() { check_installed "$1" bin/libpq.dll lib/libpq.dll.a include/libpq-fe.h; }

build_openssl() {
  local src key build log=$logs/openssl-build.log
  src=$(pq_source_dir openssl)
  # The stamp may outlive the folder; fetch again rather than fail.
  [ -f "$src/Configure" ] || build_openssl_source
  key=$(pq_key openssl)
  build=$(fresh_build openssl "$key" "$log")
  say "building OpenSSL $(pq_source_version openssl) with $jobs jobs (log: $log)"
  # Out of the source tree; only the libraries (build_libs), not the openssl program,
  # engines or modules; install_dev puts headers and import libraries in, DLLs in bin.
  (cd "$build" && logged "$log" perl "$src/Configure" --prefix="$cache/openssl" "${pq_openssl_options[@]}") &&
    logged "$log" make -C "$build" -j"$jobs" "${pq_openssl_make_vars[@]}" build_libs &&
    logged "$log" make -C "$build" "${pq_openssl_make_vars[@]}" install_dev || return 1
  # Static archives are left out so that nothing links a second copy of OpenSSL beside the DLLs.
  rm -f "$cache/openssl/lib/libcrypto.a" "$cache/openssl/lib/libssl.a"
  rm -rf "$build"
}

build_libpq() {
  local src key build log=$logs/libpq-build.log
  src=$(pq_source_dir postgresql-15)
  [ -f "$src/configure" ] || build_libpq_source
  test -f "$cache/openssl/lib/libssl.dll.a" || {
    echo "OpenSSL is not in $cache/openssl; build it first" >&2
    return 1
  }
  key=$(pq_key libpq)
  build=$(fresh_build libpq "$key" "$log")
  say "building libpq $(pq_source_version postgresql-15) with $jobs jobs (log: $log)"
  # A VPATH build keeps the source tree unconfigured. libpq needs the backend's generated
  # headers and src/port and src/common, whose makefiles build a third variant for the
  # server too when libpq's asks (submake-libpgport, which -o skips). On Windows libpq.dll
  # links the plain static variants as well as the shared-library ones.
  (cd "$build" && logged "$log" "$src/configure" --build="$(dpkg-architecture -qDEB_BUILD_GNU_TYPE)" \
    --prefix="$cache/libpq" "${pq_libpq_options[@]}" \
    CPPFLAGS="-I$cache/openssl/include" LDFLAGS="-L$cache/openssl/lib") &&
    logged "$log" make -C "$build/src/backend" generated-headers &&
    logged "$log" make -C "$build/src/port" -j"$jobs" libpgport_shlib.a libpgport.a &&
    logged "$log" make -C "$build/src/common" -j"$jobs" libpgcommon_shlib.a libpgcommon.a &&
    logged "$log" make -C "$build/src/interfaces/libpq" -j"$jobs" -o submake-libpgport all &&
    logged "$log" make -C "$build/src/interfaces/libpq" -o submake-libpgport install-lib-shared ||
    return 1
  # install-lib-shared puts libpq.dll in bin and lib and leaves the import library behind:
  # keep the DLL in bin only, and the import library under MinGW's name for one.
  local p=$cache/libpq
  rm -f "$p/lib/libpq.dll"
  rmdir "$p/lib/pkgconfig" 2>/dev/null || true
  install -m 644 "$build/src/interfaces/libpq/libpq.a" "$p/lib/libpq.dll.a"
  # The public headers only; libpq-fe.h needs postgres_ext.h, which needs pg_config_ext.h.
  # pg_config.h is where CMake's FindPostgreSQL reads the version (PG_VERSION_NUM) from.
  mkdir -p "$p/include"
  install -m 644 "$src/src/interfaces/libpq/libpq-fe.h" "$src/src/interfaces/libpq/libpq-events.h" \
    "$src/src/include/postgres_ext.h" "$build/src/include/pg_config_ext.h" \
    "$build/src/include/pg_config.h" "$p/include/"
  grep -q 'PG_INT64_TYPE long long int' "$p/include/pg_config_ext.h" || {
    echo "pg_config_ext.h: 64-bit integer type is not long long int" >&2
    return 1
  }
  rm -rf "$build"
}
