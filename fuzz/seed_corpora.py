#!/usr/bin/env python3
"""Writes the seed inputs of every fuzz target into OUT/<target>/: the inputs of the JSON reader
cases (as files, as definitions, as bridge arguments and call lines) and the hand-made seeds in
SEEDS/<target>/.

usage: seed_corpora.py CASES_JSON SEEDS_DIR OUT_DIR
"""
import hashlib
import json
import pathlib
import shutil
import sys


def main(cases_path, seeds_dir, out_dir):
    cases = json.loads(pathlib.Path(cases_path).read_text(encoding="utf-8"))["cases"]
    out = pathlib.Path(out_dir)
    shutil.rmtree(out, ignore_errors=True)

    def seed(target, text):
        data = text.encode("utf-8") if isinstance(text, str) else text
        folder = out / target
        folder.mkdir(parents=True, exist_ok=True)
        (folder / hashlib.sha1(data).hexdigest()).write_bytes(data)

    arg_key = {"command-def": "def", "string-arg": "id", "string-list-arg": "ids"}
    for case in cases:
        text, reader = case["input"], case["reader"]
        seed("json_reader", text)
        if reader == "catalogue-file":
            seed("catalogue_file", text)
            continue
        seed("command_def", text)
        args = '{"%s":%s}' % (arg_key[reader], text)
        seed("bridge_args", args)
        seed("call_line", '{"id":1,"cmd":"save_command","args":%s}' % args)
    for folder in pathlib.Path(seeds_dir).iterdir():
        for file in folder.iterdir():
            seed(folder.name, file.read_bytes())


if __name__ == "__main__":
    if len(sys.argv) != 4:
        sys.exit(__doc__)
    main(*sys.argv[1:])
