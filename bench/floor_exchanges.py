#!/usr/bin/env python3
"""One evaluation's exchanges, as bench_floor_client replays them.

    floor_exchanges.py RECORD_JSON MONITOR_LOG OUT

RECORD_JSON is the stand-in's GET /_control/requests after exactly one
evaluation; MONITOR_LOG is what `redis-cli MONITOR` printed meanwhile. OUT
gets the Redis round trips (a MULTI ... EXEC group is one, as marrowgate
sends it), then the HTTP requests as they were received, in the format
bench/floor_client.cpp reads. Prints "<http> http, <redis> redis".
"""
import json
import re
import sys

ESCAPES = {"\\": b"\\", '"': b'"', "n": b"\n", "r": b"\r", "t": b"\t", "a": b"\a", "b": b"\b"}


def monitor_args(line):
    """The quoted arguments of one MONITOR line, unescaped, as bytes."""
    start = line.find('] "')
    if start < 0:
        return None
    args, i, text = [], start + 2, line
    while i < len(text):
        if text[i] != '"':
            i += 1
            continue
        i += 1
        out = bytearray()
        while text[i] != '"':
            if text[i] == "\\":
                if text[i + 1] == "x":
                    out.append(int(text[i + 2 : i + 4], 16))
                    i += 4
                    continue
                out += ESCAPES.get(text[i + 1], text[i + 1].encode())
                i += 2
                continue
            out += text[i].encode()
            i += 1
        args.append(bytes(out))
        i += 1
    return args


def resp(args):
    out = b"*%d\r\n" % len(args)
    for a in args:
        out += b"$%d\r\n%s\r\n" % (len(a), a)
    return out


def main(record_file, monitor_file, out_file):
    with open(record_file, encoding="utf-8") as f:
        record = json.load(f)
    commands = []
    with open(monitor_file, encoding="utf-8", errors="replace") as f:
        for line in f:
            if re.match(r"^\d+\.\d+ \[", line):
                args = monitor_args(line.rstrip("\n"))
                if args:
                    commands.append(args)
    trips, group = [], None
    for args in commands:
        name = args[0].upper()
        if name == b"MULTI":
            group = [args]
        elif group is not None:
            group.append(args)
            if name == b"EXEC":
                trips.append(group)
                group = None
        else:
            trips.append([args])
    with open(out_file, "wb") as out:
        for trip in trips:
            data = b"".join(resp(a) for a in trip)
            out.write(b"redis %d %d\n%s\n" % (len(trip), len(data), data))
        for r in sorted(record, key=lambda r: r["seq"]):
            head = "%s %s HTTP/1.1\r\n" % (r["method"], r["target"])
            head += "".join("%s: %s\r\n" % (h["name"], h["value"]) for h in r["headers"])
            data = (head + "\r\n").encode() + r["body"].encode()
            out.write(b"http %d\n%s\n" % (len(data), data))
    print("%d http, %d redis" % (len(record), len(trips)))


if __name__ == "__main__":
    main(*sys.argv[1:4])
