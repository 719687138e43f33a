#!/bin/sh
# Set-up of the preview benchmark (bench/preview_figures.py) alone: the peer
# it is measured beside, Hugo, from Debian. Never needed to build or test.
set -e
command -v hugo >/dev/null 2>&1 || apt-get install -y --no-install-recommends hugo
