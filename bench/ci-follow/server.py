"""A local platform for bench/ci-follow: HTTP/1.1 with keep-alive on
127.0.0.1 and a port the system picks (printed as "port N"). Every path
/v1/ci/jobs/RUN/logs keeps its own poll count: its k-th answer (from 0)
holds a 20 MB log grown by k KB, and answer 49 says the run is done."""
import json
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
import loopback_server  # noqa: E402

POLLS = 50
BASE_SIZE = 20 * 1024 * 1024
GROWTH = 1024


def log_lines(size, first):
    lines, total, n = [], 0, first
    while total < size:
        line = f"2026-01-02T03:{n // 60 % 60:02d}:{n % 60:02d}.{n % 1000:03d}Z step {n}: compiling module_{n % 97}.c\n"
        lines.append(line)
        total += len(line)
        n += 1
    return "".join(lines)[:size]


BASE = log_lines(BASE_SIZE, 0)
EXTRA = log_lines(POLLS * GROWTH, 10**6)
# The JSON string of the log so far, without its quotes: the base once, then
# each answer adds the escaped form of its next kilobyte.
BASE_JSON = json.dumps(BASE)[1:-1].encode()
EXTRA_JSON = [json.dumps(EXTRA[:k * GROWTH])[1:-1].encode() for k in range(POLLS)]
counts = {}


class Handler(loopback_server.Handler):
    def do_GET(self):
        path = self.path.split("?", 1)[0]
        k = counts.get(path, 0)
        counts[path] = k + 1
        k = min(k, POLLS - 1)
        done = b"true" if k == POLLS - 1 else b"false"
        body = b"".join([b'{"done": ', done, b', "stdout": "', BASE_JSON, EXTRA_JSON[k], b'"}'])
        self.send_json(200, body)


loopback_server.serve(Handler)
