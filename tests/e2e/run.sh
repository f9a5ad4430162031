#!/usr/bin/env bash
# Runs the built program under Xvfb with the xcb platform, a temporary HOME and a plain folder registered as the
# card on D, and drives it step by step like a user: steps/*.sh in name order, each sourced once.
# Usage: run.sh <zelvora executable> <screenshot folder>
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/lib.sh"

[ $# -eq 2 ] || { echo "usage: $0 <zelvora> <screenshot folder>" >&2; exit 2; }
e2e_setup "$1" "$2"
trap e2e_teardown EXIT

for step in "$here"/steps/*.sh; do
    echo "== step $(basename "$step" .sh)"
    source "$step"
done
echo "== all steps passed"
