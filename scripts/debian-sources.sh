# Shell functions shared by the scripts that build libraries from Debian's source packages
# (scripts/build-curl for the Linux build, scripts/build-windows for the Windows release).
# Source this file; it defines functions only.
#   install_missing PACKAGE...        apt-get install the packages that are not installed yet
#   enable_source_packages            add deb-src entries mirroring the system's, when none exist
#   source_listing PACKAGE...         the exact files `apt-get source` would fetch (names and
#                                     checksums, not mirror addresses): part of a cache key
#   newest_fetchable PACKAGE VERSION  PACKAGE when the mirror serves the files of its newest
#                                     source package, else PACKAGE=VERSION, with a warning
#   fetch_sources FOLDER PACKAGE...   unpack the source packages (Debian's patches applied)
#   build_source FOLDER NAME[/SUB] ARG...
#                                     configure, build and install one unpacked CMake source tree
#                                     (its folder SUB when the CMake project lies deeper) with the
#                                     given arguments; its output goes to a log that is printed
#                                     when the build fails
#   keep_notice FOLDER PACKAGE KEY PREFIX
#                                     keep an unpacked source package's copyright file and
#                                     version in PREFIX/share/ferrowind-notices as KEY.copyright
#                                     and KEY.version, for the third-party notices the build
#                                     writes (scripts/third-party-notices)

DEBIAN_SOURCES_SUDO=()
if [ "$(id -u)" != 0 ]; then DEBIAN_SOURCES_SUDO=(sudo); fi
debian_sources_apt_updated=no

apt_update_once() {
  if [ "$debian_sources_apt_updated" = no ]; then
    "${DEBIAN_SOURCES_SUDO[@]}" apt-get update -qq
    debian_sources_apt_updated=yes
  fi
}

install_missing() {
  local missing=() package
  for package in "$@"; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
      missing+=("$package")
    fi
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "Installing ${missing[*]}" >&2
  apt_update_once
  "${DEBIAN_SOURCES_SUDO[@]}" env DEBIAN_FRONTEND=noninteractive \
    apt-get install -y -qq --no-install-recommends --no-upgrade "${missing[@]}" >/dev/null
}

enable_source_packages() {
  if grep -rqsE '^[[:space:]]*(Types:.*deb-src|deb-src[[:space:]])' \
      /etc/apt/sources.list /etc/apt/sources.list.d/; then
    return 0
  fi
  echo "Adding deb-src entries" >&2
  local deb_src=/etc/apt/sources.list.d/ferrowind-deb-src.sources
  if [ -f /etc/apt/sources.list.d/debian.sources ]; then
    sed -E 's/^Types:.*/Types: deb-src/' /etc/apt/sources.list.d/debian.sources |
      "${DEBIAN_SOURCES_SUDO[@]}" tee "$deb_src" >/dev/null
  else
    local codename
    codename="$(. /etc/os-release && echo "$VERSION_CODENAME")"
    printf '%s\n' "Types: deb-src" "URIs: http://deb.debian.org/debian" \
      "Suites: $codename $codename-updates" "Components: main" \
      "Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg" "" \
      "Types: deb-src" "URIs: http://deb.debian.org/debian-security" \
      "Suites: $codename-security" "Components: main" \
      "Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg" |
      "${DEBIAN_SOURCES_SUDO[@]}" tee "$deb_src" >/dev/null
  fi
  debian_sources_apt_updated=no
  apt_update_once
}

source_listing() {
  local listing
  listing="$(apt-get source --print-uris -qq "$@" 2>/dev/null | grep "^'" | cut -d' ' -f2- || true)"
  if [ -z "$listing" ]; then
    apt_update_once
    listing="$(apt-get source --print-uris -qq "$@" 2>/dev/null | grep "^'" | cut -d' ' -f2-)"
  fi
  printf '%s\n' "$listing"
}

# A mirror can list a security update before it serves its files: the build then takes the
# release named here, and the update as soon as the mirror has it.
newest_fetchable() {
  local package="$1" version="$2" dsc
  dsc="$(apt-get source --print-uris -qq "$package" 2>/dev/null | grep -o "^'[^']*\.dsc'" | tr -d "'")"
  if [ -n "$dsc" ] && curl -sfIL -o /dev/null "$dsc"; then
    echo "$package"
  else
    echo "warning: the mirror does not serve the newest source of $package; building $version" >&2
    echo "$package=$version"
  fi
}

fetch_sources() {
  local folder="$1"
  shift
  (cd "$folder" && apt-get source -qq "$@" >"$folder/source.log" 2>&1) || {
    cat "$folder/source.log" >&2
    return 1
  }
}

build_source() {
  local folder="$1" name="${2%%/*}" sub="${2#"${2%%/*}"}"
  shift 2
  local source
  source="$(find "$folder" -mindepth 1 -maxdepth 1 -type d -name "$name-*" | head -n1)"
  { cmake -S "$source$sub" -B "$folder/build-$name" -G Ninja -Wno-dev "$@" &&
      cmake --build "$folder/build-$name" &&
      cmake --install "$folder/build-$name"; } >"$folder/$name.log" 2>&1 || {
    echo "Building $name failed; its log:" >&2
    tail -n 60 "$folder/$name.log" >&2
    return 1
  }
}

keep_notice() {
  local folder="$1" package="$2" key="$3" prefix="$4" source
  source="$(find "$folder" -mindepth 1 -maxdepth 1 -type d -name "$package-*" | head -n1)"
  mkdir -p "$prefix/share/ferrowind-notices"
  cp "$source/debian/copyright" "$prefix/share/ferrowind-notices/$key.copyright"
  dpkg-parsechangelog -l "$source/debian/changelog" -S Version \
    >"$prefix/share/ferrowind-notices/$key.version"
}
