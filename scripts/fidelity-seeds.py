"""Compares the fidelity of two model sets built with different seeds (torvik-fidelity's cells:
rate, gain, ESR dB per line, one file per set and tube family) and writes the comparison into the
README between the lines "<!-- seed table -->" and "<!-- end seed table -->". Exits 1 when the
worst cell of a family, at 44.1 / 48 kHz or at the other rates, differs by more than 2 dB between
the two sets: figures that hang on one draw of the fits are not the set's own.

    python3 scripts/fidelity-seeds.py SEED_A FRESH_A AGED_A SEED_B FRESH_B AGED_B README.md
"""
import statistics
import sys

from readme_markers import replace_between

HOST_RATES = (44100, 48000)
LARGEST_DIFFERENCE = 2.0


def cells(path):
    rows = {}
    with open(path) as f:
        for line in f:
            rate, gain, esr = line.split()
            rows.setdefault((int(rate), int(gain)), []).append(float(esr))
    return rows


def host(rows):
    return [e for (r, g), es in rows.items() if r in HOST_RATES for e in es]


def others(rows):
    return [e for (r, g), es in rows.items() if r not in HOST_RATES for e in es]


def db(value):
    return f"{value:.1f} dB".replace("-", "−")


def main():
    seed_a, fresh_a, aged_a, seed_b, fresh_b, aged_b, readme = sys.argv[1:8]
    sets = {("fresh", seed_a): cells(fresh_a), ("aged", seed_a): cells(aged_a),
            ("fresh", seed_b): cells(fresh_b), ("aged", seed_b): cells(aged_b)}
    columns = [("fresh", seed_a), ("fresh", seed_b), ("aged", seed_a), ("aged", seed_b)]
    lines = ["| | " + " | ".join(f"{family}, seed {seed}" for family, seed in columns) + " |",
             "|---|---|---|---|---|"]

    def row(label, value):
        lines.append(f"| {label} | " + " | ".join(value(sets[c]) for c in columns) + " |")

    row("44.1 / 48 kHz, worst cell", lambda rows: db(max(host(rows))))
    row("44.1 / 48 kHz, cells at or below −40 dB", lambda rows: f"{sum(e <= -40.0 for e in host(rows))} of {len(host(rows))}")
    row("44.1 / 48 kHz, median", lambda rows: db(statistics.median(host(rows))))
    row("other running rates, worst cell", lambda rows: db(max(others(rows))))

    failures = []
    for family in ("fresh", "aged"):
        a, b = sets[(family, seed_a)], sets[(family, seed_b)]
        for name, part in (("44.1 / 48 kHz", host), ("other rates", others)):
            difference = abs(max(part(a)) - max(part(b)))
            if difference > LARGEST_DIFFERENCE:
                failures.append(f"{family}, {name}: the worst cells differ by {difference:.1f} dB")
    replace_between(readme, "seed table", "\n".join(lines))
    for failure in failures:
        print(failure, f"(at most {LARGEST_DIFFERENCE:.0f} dB)", file=sys.stderr)
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
