#!/usr/bin/env bash
# Installs what is needed, builds and starts the application.
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
"$top/scripts/setup.sh"
"$top/scripts/build.sh" --target brambly-library brambly-extract brambly-thumbnailer
app="$top/build/bin/brambly-library"

# The item stub type and its thumbnailer, for this user's file manager.
data="${XDG_DATA_HOME:-$HOME/.local/share}"
mkdir -p "$data/mime/packages" "$data/thumbnailers"
cp "$top/Resources/freedesktop/com.bramblykestrane.brambly3medium.xml" "$data/mime/packages/"
update-mime-database "$data/mime" >/dev/null 2>&1 || true
thumbnailer="$top/build/bin/brambly-thumbnailer"
sed -e "s|^TryExec=.*|TryExec=$thumbnailer|" -e "s|^Exec=brambly-thumbnailer|Exec=$thumbnailer|" \
    "$top/Resources/freedesktop/brambly-library.thumbnailer" >"$data/thumbnailers/brambly-library.thumbnailer"
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    echo "No display found: starting Brambly Library under a virtual X display (Xvfb)."
    exec xvfb-run -a -s "-screen 0 1600x1000x24" "$app" "$@"
fi
exec "$app" "$@"
