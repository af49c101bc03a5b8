#!/usr/bin/env bash
# Sets up, builds and starts the application on a local sample site under
# ./sample/site: its own configuration, storage roots and database, with the
# current account as a legal user, so the window opens with no editing.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
bash scripts/build.sh
SITE="$PWD/sample/site"
mkdir -p "$SITE"
ME="$(id -un | tr '[:upper:]' '[:lower:]')"
if [ ! -f "$SITE/talvern_config.yaml" ]; then
  sed -e "s#^storage_root_general:.*#storage_root_general: \"$SITE/cases\"#" \
      -e "s#^storage_root_legal_only:.*#storage_root_legal_only: \"$SITE/legal_only\"#" \
      -e "s#^  - houmu01#  - $ME#" \
      -e "s#^company_name:.*#company_name: \"サンプル株式会社\"#" \
      data/talvern_config.yaml > "$SITE/talvern_config.yaml"
fi
cd "$SITE"
# Without a display (a server or CI), run on a virtual one.
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
  exec xvfb-run -a "$OLDPWD/build/bin/talvern" "$@"
fi
exec "$OLDPWD/build/bin/talvern" "$@"
