#!/usr/bin/env python3
"""Writes what qpdf reads in a PDF, for the reader's differential tests.

usage: qpdf_expect.py SOURCE.pdf OUTDIR

For SOURCE and for its qpdf rewrites (object streams generated, linearized,
QDF) it makes OUTDIR/<variant>/ holding:
  file.pdf       the PDF itself
  expect.txt     one fact per line:
                   object N G BODY      uncompressed object N; body-N.bin holds
                                        its text from after "obj" to its endobj
                   member N             object N lives in an object stream;
                                        member-N.bin holds its bytes
                   page N               the pages in order (qpdf --show-pages)
                   flate N              stream N's only filter is FlateDecode;
                                        flate-N.bin holds its decoded data
Everything here comes from qpdf; nothing is computed by the code under test.
"""
import json
import os
import re
import shutil
import subprocess
import sys


def qpdf(*args):
    # qpdf exits 3 for warnings; its output is still what it read.
    run = subprocess.run(["qpdf", *args], capture_output=True)
    if run.returncode not in (0, 3):
        raise RuntimeError(f"qpdf {' '.join(args)}: {run.stderr.decode(errors='replace')}")
    return run.stdout


def xref(path):
    entries = []
    for line in qpdf("--show-xref", path).decode().splitlines():
        m = re.match(r"(\d+)/(\d+): uncompressed; offset = (\d+)", line)
        if m:
            entries.append(("object", int(m[1]), int(m[2]), int(m[3])))
            continue
        m = re.match(r"(\d+)/(\d+): compressed; stream = (\d+), index = (\d+)", line)
        if m:
            entries.append(("member", int(m[1]), int(m[3]), int(m[4])))
    return entries


def objects_json(path):
    data = json.loads(qpdf("--json=2", "--json-stream-data=none", path))
    found = {}
    for key, value in data["qpdf"][1].items():
        m = re.match(r"obj:(\d+) (\d+) R", key)
        if m:
            found[int(m[1])] = value
    return found


def only_flate(stream_dict):
    f = stream_dict.get("/Filter")
    return f == "/FlateDecode" or f == ["/FlateDecode"]


def write_variant(path, outdir):
    os.makedirs(outdir, exist_ok=True)
    shutil.copyfile(path, os.path.join(outdir, "file.pdf"))
    raw = open(path, "rb").read()
    objs = objects_json(path)
    lines = []
    decoded_objstm = {}
    for entry in xref(path):
        if entry[0] == "object":
            _, n, g, offset = entry
            header = re.compile(rb"\d+\s+\d+\s+obj").match(raw, offset)
            if header is None:
                raise RuntimeError(f"{path}: no header at {offset} for object {n}")
            start = header.end()
            search_from = start
            value = objs.get(n, {})
            if "stream" in value:
                data = qpdf(f"--show-object={n}", "--raw-stream-data", path)
                keyword = raw.index(b"stream", start)
                at = keyword + len(b"stream")
                if raw[at:at + 2] == b"\r\n":
                    at += 2
                elif raw[at:at + 1] in (b"\n", b"\r"):
                    at += 1
                if raw[at:at + len(data)] != data:
                    raise RuntimeError(f"{path}: raw data of {n} not where expected")
                search_from = at + len(data)
                if only_flate(value["stream"]["dict"]):
                    decoded = qpdf(f"--show-object={n}", "--filtered-stream-data", path)
                    open(os.path.join(outdir, f"flate-{n}.bin"), "wb").write(decoded)
                    lines.append(f"flate {n}")
            end = raw.index(b"endobj", search_from)
            open(os.path.join(outdir, f"body-{n}.bin"), "wb").write(raw[start:end])
            lines.append(f"object {n} {g}")
        else:
            _, n, stream, index = entry
            if stream not in decoded_objstm:
                data = qpdf(f"--show-object={stream}", "--filtered-stream-data", path)
                d = objs[stream]["stream"]["dict"]
                first = int(d["/First"])
                count = int(d["/N"])
                # QDF output comments its object-stream headers.
                header = re.sub(rb"%[^\r\n]*", b" ", data[:first])
                ints = [int(x) for x in header.split()]
                pairs = [(ints[2 * i], ints[2 * i + 1]) for i in range(count)]
                decoded_objstm[stream] = (data, first, pairs)
            data, first, pairs = decoded_objstm[stream]
            number, off = pairs[index]
            if number != n:
                raise RuntimeError(f"{path}: object stream {stream} index {index} is not {n}")
            end = first + pairs[index + 1][1] if index + 1 < len(pairs) else len(data)
            open(os.path.join(outdir, f"member-{n}.bin"), "wb").write(data[first + off:end])
            lines.append(f"member {n}")
    for line in qpdf("--show-pages", path).decode().splitlines():
        m = re.match(r"page \d+: (\d+) \d+ R", line)
        if m:
            lines.append(f"page {m[1]}")
    open(os.path.join(outdir, "expect.txt"), "w").write("\n".join(lines) + "\n")


def main():
    source, out = sys.argv[1], sys.argv[2]
    os.makedirs(out, exist_ok=True)
    variants = {
        "original": None,
        "objstm": ["--object-streams=generate"],
        "linearized": ["--linearize"],
        "qdf": ["--qdf"],
    }
    for name, args in variants.items():
        path = source
        if args is not None:
            path = os.path.join(out, f"{name}.pdf")
            qpdf(*args, source, path)
        write_variant(path, os.path.join(out, name))


if __name__ == "__main__":
    main()
