#!/usr/bin/env python3
"""Writes runtime/CaseFoldTable.inc: Unicode's full case folding of every
character beyond ASCII that folds to something else, as this interpreter's
str.casefold() gives it. Names compare case aside by this table, the same on
every machine and under every locale; run it again only to move to a newer
Unicode version (the file names the one it was made from).

    python3 tools/case_folding.py > runtime/CaseFoldTable.inc
"""
import sys
import unicodedata

LONGEST = 3  # no character folds to more than three


def main():
    rows = []
    for code in range(0x80, 0x110000):
        folded = chr(code).casefold()
        if folded == chr(code):
            continue
        if len(folded) > LONGEST:
            sys.exit("U+%04X folds to %d characters" % (code, len(folded)))
        targets = [ord(c) for c in folded] + [0] * (LONGEST - len(folded))
        rows.append("{0x%04X, {%s}}," % (code, ", ".join("0x%04X" % t for t in targets)))
    out = sys.stdout
    out.write("// Made by tools/case_folding.py from Unicode %s (Python %d.%d's str.casefold()):\n"
              % (unicodedata.unidata_version, sys.version_info[0], sys.version_info[1]))
    out.write("// each character beyond ASCII that folds to something else, in code order,\n")
    out.write("// and the one to three characters it folds to (0 where fewer). Do not edit.\n")
    for row in rows:
        out.write(row + "\n")


if __name__ == "__main__":
    main()
