"""Replaces what stands between the lines "<!-- NAME -->" and "<!-- end NAME -->" of a README."""
import sys


def replace_between(readme, name, content):
    text = open(readme).read()
    begin, end = f"<!-- {name} -->\n", f"<!-- end {name} -->"
    if begin not in text or end not in text:
        sys.exit(f"{readme} has no {name} markers")
    head, rest = text.split(begin, 1)
    _, tail = rest.split(end, 1)
    open(readme, "w").write(head + begin + content + "\n" + end + tail)
