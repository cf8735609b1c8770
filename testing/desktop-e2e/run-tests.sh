#!/bin/sh
# Runs the desktop end-to-end tests (those of tests/, or the files and folders given); exits 77
# (skipped) when the harness's packages are missing.
cd "$(dirname "$0")" || exit 1
if [ ! -d node_modules/selenium-webdriver ]; then
  echo "desktop-e2e: node_modules missing (npm ci in testing/desktop-e2e); skipping" >&2
  exit 77
fi
command -v WebKitWebDriver >/dev/null 2>&1 || { echo "desktop-e2e: WebKitWebDriver missing; skipping" >&2; exit 77; }
[ $# -gt 0 ] || set -- tests/
exec node --test --test-concurrency=1 "$@"
