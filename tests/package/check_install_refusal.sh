#!/usr/bin/env bash
# An install of a build whose firmware images are placeholders, made without
# VORTEL_ALLOW_PLACEHOLDER_IMAGES, fails, says why and how to go on, and
# installs nothing.
#   check_install_refusal.sh BUILD_DIR
set -uo pipefail
build=$1
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT

out=$(cmake --install "$build" --prefix "$prefix" 2>&1)
status=$?
failed=0
if [[ $status -eq 0 ]]; then
  echo "FAIL: the install went through"
  failed=1
fi
for said in "Not installing" "placeholders, not firmware" "scripts/gen-images.sh" \
  "-DVORTEL_ALLOW_PLACEHOLDER_IMAGES=ON"; do
  grep -qF -- "$said" <<<"$out" || { echo "FAIL: the install does not say '$said'"; failed=1; }
done
if [[ -n $(find "$prefix" -mindepth 1 -print -quit) ]]; then
  echo "FAIL: the install left files:"
  find "$prefix" -mindepth 1
  failed=1
fi
[[ $failed -eq 0 ]] || { echo "$out"; exit 1; }
echo "ok: the install refused the placeholder images"
