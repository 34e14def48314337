"""Writes the README's fidelity summary from torvik-fidelity's cells (rate, gain, ESR dB per line,
one file per tube family), between the lines "<!-- fidelity table -->" and
"<!-- end fidelity table -->".

    python3 scripts/fidelity-table.py FRESH_CELLS AGED_CELLS README.md
"""
import statistics
import sys

from readme_markers import replace_between

HOST_RATES = (44100, 48000)


def cells(path):
    rows = []
    with open(path) as f:
        for line in f:
            rate, gain, esr = line.split()
            rows.append((int(rate), int(gain), float(esr)))
    return rows


def span(values):
    return f"{max(values):.1f} to {min(values):.1f} dB".replace("-", "−")  # worst to best


def table(fresh, aged):
    families = {"fresh": fresh, "aged": aged}
    lines = ["| | fresh | aged |", "|---|---|---|"]
    for gain in (0, 8, 16):
        row = [span([e for r, g, e in rows if r in HOST_RATES and g == gain]) for rows in families.values()]
        lines.append(f"| 44.1 / 48 kHz, gain {gain} | {row[0]} | {row[1]} |")
    counts = []
    for rows in families.values():
        host = [e for r, g, e in rows if r in HOST_RATES]
        counts.append(f"{sum(e <= -40.0 for e in host)} of {len(host)}")
    lines.append(f"| 44.1 / 48 kHz, cells at or below −40 dB | {counts[0]} | {counts[1]} |")
    medians = [f"{statistics.median([e for r, g, e in rows if r in HOST_RATES]):.1f} dB".replace("-", "−")
               for rows in families.values()]
    lines.append(f"| 44.1 / 48 kHz, median | {medians[0]} | {medians[1]} |")
    others = [[e for r, g, e in rows if r not in HOST_RATES] for rows in families.values()]
    rates = len({r for r, g, e in fresh if r not in HOST_RATES})
    if all(others):
        lines.append(f"| the {rates} other running rates (gain 8, 0.5 V) | {span(others[0])} | {span(others[1])} |")
    return "\n".join(lines)


def main():
    fresh, aged, readme = cells(sys.argv[1]), cells(sys.argv[2]), sys.argv[3]
    replace_between(readme, "fidelity table", table(fresh, aged))


if __name__ == "__main__":
    main()
