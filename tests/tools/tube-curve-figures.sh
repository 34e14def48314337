#!/usr/bin/env bash
# The README's figures for fresh against aged tubes, read back from torvik-tubecurve: the aged set
# has about 1.5 dB less small-signal gain, reaches 1 dB of compression at a lower input, and
# saturates a few tenths of a dB lower.
#   tube-curve-figures.sh TUBECURVE
set -euo pipefail
"$1" | awk '!/^#/ { n++; x[n] = $1; f[n] = $2; a[n] = $3 }
END {
  db = 20 / log(10)
  small = db * log(f[1] / a[1])
  for (i = 1; i <= n; i++) { if (f[i] > mf) mf = f[i]; if (a[i] > ma) ma = a[i] }
  ceiling = db * log(mf / ma)
  for (i = 1; i <= n; i++) {
    if (!cf && f[i] / x[i] < f[1] / x[1] * 10 ^ (-1 / 20)) cf = x[i]
    if (!ca && a[i] / x[i] < a[1] / x[1] * 10 ^ (-1 / 20)) ca = x[i]
  }
  printf "small-signal gain %.2f dB less, ceiling %.2f dB lower, 1 dB compression at %.4f V (fresh %.4f V)\n", small, ceiling, ca, cf
  ok = small > 1.3 && small < 1.7 && ceiling > 0.1 && ceiling < 0.6 && ca > 0 && cf > 0 && ca < cf
  exit ok ? 0 : 1
}'
