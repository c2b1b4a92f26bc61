"""A local platform for bench/status: HTTP/1.1 with keep-alive on 127.0.0.1
and a port the system picks (printed as "port N"), answering each of the nine
requests of `omb status --json` 100 ms late, all at once (one event loop, so
the server adds no thread start-up of its own)."""
import asyncio
import json

DELAY = 0.100


def pull(i):
    return {"number": i, "title": f"Change {i}", "isDraft": i % 4 == 0, "state": "open",
            "repository": {"fullName": "acme/widgets"}, "updatedAt": f"2026-01-{i % 28 + 1:02d}T03:04:05Z",
            "webUrl": f"https://ombrel.dev/acme/widgets/pull/{i}"}


ANSWERS = {
    "/v1/viewer": {"login": "ana", "name": "Ana Lima", "isAdmin": False},
    "/v1/pulls/mine": {"authored": {"items": [pull(i) for i in range(20)],
                                    "pagination": {"totalPages": 1, "total": 20}},
                       "reviewRequested": {"items": [pull(i) for i in range(20, 25)]},
                       "assigned": [], "mentioned": []},
    "/v1/issues/mine": {"assigned": [{"number": i, "title": f"Issue {i}", "state": "open",
                                      "repository": {"fullName": "acme/widgets"}} for i in range(10)]},
    "/v1/ai/runs": {"runs": [{"id": f"r{i}", "automationId": f"a{i % 3}", "status": "completed",
                              "createdAt": "2026-01-02T03:04:05Z", "triggerTargetKind": "pull",
                              "triggerTargetNumber": i} for i in range(10)]},
    "/v1/automations": {"items": [{"id": f"a{i}", "name": f"Bot {i}", "enabled": True} for i in range(5)]},
    "/v1/inbox/unread": {"items": [{"title": f"Ping {i}", "reason": "mention", "owner": "acme",
                                    "repo": "widgets", "number": i} for i in range(10)], "total": 10},
    "/v1/me/repo-invitations": [],
    "/v1/me/org-invitations": [],
    "/v1/ci/workflow-runs": {"workflowRuns": [
        {"id": i, "status": "success", "createdAt": "2026-01-02T03:04:05Z",
         "request": {"workflowPath": ".github/workflows/build.yml", "ref": "refs/heads/main", "event": "push"}}
        for i in range(10)]},
}
BODIES = {path: json.dumps(value).encode() for path, value in ANSWERS.items()}


async def serve(reader, writer):
    # One connection: GET requests in turn (keep-alive), each answered 100 ms
    # late without holding up the other connections.
    try:
        while True:
            head = await reader.readuntil(b"\r\n\r\n")
            target = head.split(b" ", 2)[1].decode()
            await asyncio.sleep(DELAY)
            body = BODIES.get(target.split("?", 1)[0])
            status = b"200 OK" if body is not None else b"404 Not Found"
            body = body if body is not None else b"{}"
            writer.write(b"HTTP/1.1 " + status + b"\r\nContent-Type: application/json\r\nContent-Length: "
                         + str(len(body)).encode() + b"\r\n\r\n" + body)
            await writer.drain()
    except (asyncio.IncompleteReadError, ConnectionError):
        pass
    finally:
        writer.close()


async def main():
    server = await asyncio.start_server(serve, "127.0.0.1", 0, backlog=64)
    print(f"port {server.sockets[0].getsockname()[1]}", flush=True)
    async with server:
        await server.serve_forever()


asyncio.run(main())
