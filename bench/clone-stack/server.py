"""A local platform for bench/clone-stack on 127.0.0.1 and a port the system
picks (printed as "port N"): the repository record and the open pull
requests of acme/widgets, and git's smart HTTP protocol under /git/ through
`git http-backend` (CGI) for the bare repositories below the directory given
as the first argument."""
import json
import os
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
import loopback_server  # noqa: E402

ROOT = sys.argv[1]
PULLS = [
    {"number": 1, "headBranch": "feat-a", "baseBranch": "main"},
    {"number": 2, "headBranch": "feat-b", "baseBranch": "feat-a", "stack": {"parentNumber": 1}},
]


class Handler(loopback_server.Handler):
    def body(self):
        if self.headers.get("Transfer-Encoding", "").lower() == "chunked":
            data = b""
            while True:
                size = int(self.rfile.readline().strip(), 16)
                if size == 0:
                    self.rfile.readline()
                    return data
                data += self.rfile.read(size)
                self.rfile.readline()
        return self.rfile.read(int(self.headers.get("Content-Length") or 0))

    def git(self):
        path, _, query = self.path.partition("?")
        env = {"PATH": os.environ["PATH"], "GIT_PROJECT_ROOT": ROOT, "GIT_HTTP_EXPORT_ALL": "1",
               "REQUEST_METHOD": self.command, "PATH_INFO": path[len("/git"):], "QUERY_STRING": query,
               "CONTENT_TYPE": self.headers.get("Content-Type", ""), "REMOTE_ADDR": "127.0.0.1"}
        if self.headers.get("Content-Encoding"):
            env["HTTP_CONTENT_ENCODING"] = self.headers["Content-Encoding"]
        if self.headers.get("Git-Protocol"):
            env["GIT_PROTOCOL"] = self.headers["Git-Protocol"]
        data = self.body() if self.command == "POST" else b""
        env["CONTENT_LENGTH"] = str(len(data))
        out = subprocess.run(["git", "http-backend"], input=data, env=env, capture_output=True).stdout
        head, _, body = out.partition(b"\r\n\r\n")
        status, headers = 200, []
        for line in head.decode().split("\r\n"):
            name, _, value = line.partition(":")
            if name == "Status":
                status = int(value.split()[0])
            elif name:
                headers.append((name, value.strip()))
        self.send(status, headers, body)

    def api(self):
        path = self.path.split("?", 1)[0]
        host = self.headers["Host"]
        answers = {
            "/v1/repositories/acme/widgets": {"cloneUrl": f"http://{host}/git/acme/widgets.git"},
            "/v1/pull-requests": PULLS,
        }
        value = answers.get(path)
        body = json.dumps(value if value is not None else {}).encode()
        self.send_json(200 if value is not None else 404, body)

    def do_GET(self):
        self.git() if self.path.startswith("/git/") else self.api()

    def do_POST(self):
        self.git()


loopback_server.serve(Handler)
