#!/usr/bin/env python3
"""Writes languages.json (code -> display name) from Debian's iso-codes ISO 639-2 table.

Keys are the codes players report on tracks: the three-letter terminology code first, then the
bibliographic one where it differs (Matroska files carry those), then the two-letter code.
"""
import json
import sys


def main(source, target):
    with open(source, encoding="utf-8") as f:
        entries = json.load(f)["639-2"]
    out = {}
    for entry in entries:
        code = entry["alpha_3"]
        if "qaa" <= code <= "qtz":  # reserved for local use
            continue
        name = entry["name"].split(";")[0].strip()
        for key in (code, entry.get("bibliographic"), entry.get("alpha_2")):
            if key and key not in out:
                out[key] = name
    if "eng" not in out:
        sys.exit("languages: no entry for eng in " + source)
    with open(target, "w", encoding="utf-8") as f:
        json.dump(out, f, ensure_ascii=False, indent=0)
        f.write("\n")


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2])
