#!/bin/sh
# Runs the desktop end-to-end tests; exits 77 (skipped) when the harness's packages are missing.
cd "$(dirname "$0")" || exit 1
if [ ! -d node_modules/selenium-webdriver ]; then
  echo "desktop-e2e: node_modules missing (npm ci in testing/desktop-e2e); skipping" >&2
  exit 77
fi
command -v WebKitWebDriver >/dev/null 2>&1 || { echo "desktop-e2e: WebKitWebDriver missing; skipping" >&2; exit 77; }
exec node --test --test-concurrency=1 tests/
