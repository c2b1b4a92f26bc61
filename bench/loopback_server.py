"""What the benchmarks' local platforms share: a quiet HTTP/1.1 handler with
keep-alive that writes each answer at once (one buffered write, no Nagle
delay, so an answer costs only what its benchmark means it to), and a server
on 127.0.0.1 at a port the system picks, printed as "port N" for the run
script to read."""
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    wbufsize = 1 << 16
    disable_nagle_algorithm = True

    def send(self, status, headers, body):
        self.send_response(status)
        for name, value in headers:
            self.send_header(name, value)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def send_json(self, status, body):
        self.send(status, [("Content-Type", "application/json")], body)

    def log_message(self, *args):
        pass


def listen(handler):
    return ThreadingHTTPServer(("127.0.0.1", 0), handler)


def serve(handler):
    server = listen(handler)
    print(f"port {server.server_address[1]}", flush=True)
    server.serve_forever()
