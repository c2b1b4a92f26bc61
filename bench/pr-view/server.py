"""A local platform for bench/pr-view: HTTP/1.1 with keep-alive on
127.0.0.1 and a port the system picks (printed as "port N"), answering the
four requests of `omb pr view 12 -R acme/widgets` 20 ms late each."""
import json
import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
import loopback_server  # noqa: E402

DELAY = 0.020
PULL = "/v1/repositories/acme/widgets/pulls/12"
ANSWERS = {
    PULL: {"detail": {
        "number": 12, "title": "Fix the login form", "state": "open", "draft": False,
        "author": {"login": "ana"}, "headRefName": "feat", "baseRefName": "main",
        "createdAt": "2026-01-02T03:04:05Z", "webUrl": "https://ombrel.dev/acme/widgets/pull/12",
        "repository": {"id": 7, "fullName": "acme/widgets"},
        "body": "Fixes the **login** form.\n\n- keeps the session\n- shows the error\n"}},
    PULL + "/status": {"mergeable": True, "checkRuns": [
        {"name": f"check {i}", "conclusion": "success", "required": i < 3,
         "startedAt": "2026-01-02T03:04:05Z", "completedAt": "2026-01-02T03:06:05Z"} for i in range(8)]},
    "/v1/ai/runs": {"runs": [
        {"id": f"r{i}", "repositoryId": 7, "triggerTargetNumber": 12 if i % 2 == 0 else 13,
         "triggerTargetKind": "pull", "automationId": f"a{i % 3}", "status": "completed",
         "startedAt": "2026-01-02T03:04:05Z", "finishedAt": "2026-01-02T03:05:05Z"} for i in range(40)]},
    "/v1/automations": {"items": [{"id": f"a{i}", "name": "Reviewer" if i == 0 else f"Bot {i}"} for i in range(5)]},
}
BODIES = {path: json.dumps(value).encode() for path, value in ANSWERS.items()}


class Handler(loopback_server.Handler):
    def do_GET(self):
        time.sleep(DELAY)
        body = BODIES.get(self.path.split("?", 1)[0])
        status = 200 if body is not None else 404
        body = body if body is not None else b"{}"
        self.send_json(status, body)


loopback_server.serve(Handler)
