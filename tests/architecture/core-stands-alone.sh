#!/usr/bin/env bash
# The DSP core (model/, modeldata/) depends on nothing of the product above it and on no framework:
# no include from processor/, editor/, plugin/ or tools/, and no JUCE header.
#   core-stands-alone.sh SOURCE-ROOT
set -u
cd "$1" || exit 2
found=$(grep -rnE '#include *[<"](processor|editor|plugin|tools)/|#include *<juce_' model modeldata)
if [ -n "$found" ]; then
  echo "the core includes from above itself:"
  echo "$found"
  exit 1
fi
exit 0
