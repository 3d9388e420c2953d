#!/usr/bin/env bash
# Installs every Debian package the project needs, and the rule that lets the program see barcode scanners' key
# presses. Quick when all are present.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"

scanner_rule=/etc/udev/rules.d/70-brambly-barcode-scanners.rules
if ! cmp -s "$here/udev/70-brambly-barcode-scanners.rules" "$scanner_rule"; then
    $sudo install -D -m 644 "$here/udev/70-brambly-barcode-scanners.rules" "$scanner_rule"
    # Without a running udev (a container) the rule simply waits for the next boot.
    $sudo udevadm control --reload-rules 2>/dev/null && $sudo udevadm trigger --subsystem-match=input 2>/dev/null || true
fi
mapfile -t wanted < <(grep -v -e '^#' -e '^[[:space:]]*$' "$here/packages.txt")

missing=()
for package in "${wanted[@]}"; do
    status=$(dpkg-query -W -f='${db:Status-Status}' "$package" 2>/dev/null || true)
    [ "$status" = installed ] || missing+=("$package")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -q
$sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
