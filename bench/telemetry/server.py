# Loopback servers for bench/telemetry/run. Prints its two ports on one line
# ("ANSWERING SILENT") and serves until killed:
#   ANSWERING  answers every POST with {} and GET /@ombrel%2Fombrel-cli/latest
#              with a version, at once
#   SILENT     accepts connections and never answers
import os
import socket
import sys
import threading

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
import loopback_server  # noqa: E402


class Answering(loopback_server.Handler):
    def reply(self, body):
        self.send_json(200, body.encode())

    def do_POST(self):
        self.rfile.read(int(self.headers.get("Content-Length", "0")))
        self.reply("{}")

    def do_GET(self):
        self.reply('{"version":"1.1.7"}')


answering = loopback_server.listen(Answering)
silent = socket.socket()
silent.bind(("127.0.0.1", 0))
silent.listen(128)
held = []


def hold():
    while True:
        conn, _ = silent.accept()
        held.append(conn)


threading.Thread(target=hold, daemon=True).start()
print(answering.server_address[1], silent.getsockname()[1], flush=True)
answering.serve_forever()
