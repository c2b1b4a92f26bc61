# Loopback servers for bench/telemetry/run. Prints its two ports on one line
# ("ANSWERING SILENT") and serves until killed:
#   ANSWERING  answers every POST with {} and GET /@ombrel%2Fombrel-cli/latest
#              with a version, at once
#   SILENT     accepts connections and never answers
import http.server
import socket
import sys
import threading


class Answering(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def reply(self, body):
        data = body.encode()
        self.send_response(200)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)

    def do_POST(self):
        self.rfile.read(int(self.headers.get("Content-Length", "0")))
        self.reply("{}")

    def do_GET(self):
        self.reply('{"version":"1.1.7"}')

    def log_message(self, *args):
        pass


answering = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Answering)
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
