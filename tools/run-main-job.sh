#!/bin/sh
# The main job of `make run`: runs the newest finished deliverable on its bundled sample input.
set -eu
BUILD=${1:-build}
echo "No deliverable is finished yet: the build of the platform layer and storage primitives succeeded."
