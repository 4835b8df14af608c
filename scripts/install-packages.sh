#!/usr/bin/env bash
# Installs the Debian packages of scripts/debian-packages.txt that are missing: all of
# them, or with --demo only those marked "demo". As root it installs them with apt-get;
# otherwise it says what to install and fails. Ends with one line that says what it did.
#   scripts/install-packages.sh [--demo]
set -euo pipefail
cd "$(dirname "$0")/.."

list=scripts/debian-packages.txt
case ${1:-} in
  --demo) wanted=$(awk '!/^#/ && $2 == "demo" { print $1 }' "$list") ;;
  "") wanted=$(awk '!/^#/ && NF > 0 { print $1 }' "$list") ;;
  *) echo "usage: $0 [--demo]" >&2; exit 2 ;;
esac
mapfile -t wanted <<<"$wanted"

missing=()
for package in "${wanted[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' ||
    missing+=("$package")
done
if ((${#missing[@]} == 0)); then
  echo "All ${#wanted[@]} Debian packages needed are installed."
  exit 0
fi
if [[ $(id -u) -ne 0 ]]; then
  echo "Missing Debian packages. Install them with:" >&2
  echo "  sudo apt-get install ${missing[*]}" >&2
  exit 1
fi
echo "Installing: ${missing[*]}"
apt-get update -qq
DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
echo "Installed ${#missing[@]} Debian packages: ${missing[*]}."
