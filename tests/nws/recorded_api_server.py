#!/usr/bin/env python3
"""A stand-in for api.weather.gov that replays recorded answers.

Listens on an ephemeral port of the loopback address, prints "PORT <n>" on
its first line of output, and answers each GET from the samples directory
with the headers the live API sends (Last-Modified, Cache-Control, Expires,
X-Correlation-Id). A request whose If-Modified-Since is not older than the
answer's Last-Modified gets 304. Every request received is appended to the
record file as one JSON line: the path as sent (query included) and the
headers.

Faults, each --fault PATH=KIND (PATH as requested, without the query; *
for every path):
  500, 503, 404    the problem+json answer of that status
  403-html         the CDN's "Access Denied" page, status 403
  429-html         an HTML page with status 429
  403-agent        a problem+json 403 about the User-Agent
  cut              the answer cut in the middle
  big              a body of 3 MiB
  stall            no answer for --stall-seconds, then the connection closed
  drop             the connection closed with no answer
  503-once         503 to the first request, the sample afterwards

With --recent-times the data's own times (issuanceTime, updated,
updateTime) are set an hour before now. Only Python's standard library is
used.
"""

import argparse
import email.utils
import json
import os
import re
import socketserver
import threading
import time
from http.server import BaseHTTPRequestHandler, HTTPServer

LAST_MODIFIED = "Wed, 30 Dec 2026 19:58:33 GMT"
PRODUCT_IDS = {
    "ce5d839d-ab02-4687-9d26-9034b4566815": "product-ZFP-BIS.json",
    "5cc02abf-8534-47cb-9bb9-7c5eeeb41f2d": "product-ZFP-SJU.json",
    "d8f4c191-76ad-487a-bd9a-b54fb6e7a44d": "product-ZFP-AFG.json",
    "66b4cd59-5c17-4e6c-b5e0-c4095e8de5e3": "product-SFT-LKN.json",
}


def sample_for(path, accept):
    """The sample file and content type that answer a path, or None."""
    ld = "ld+json" in accept
    if path.startswith("/products/types/ZFP/locations/"):
        office = path.rsplit("/", 1)[1]
        name = "products-types-ZFP-locations-%s.json" % office
        return name, "application/ld+json"
    if path == "/products/types/ZFP/locations":
        return "products-types-ZFP-locations.json", "application/ld+json"
    if path.startswith("/products/locations/") and path.endswith("/types"):
        return "products-locations-%s-types.json" % path.split("/")[3], "application/ld+json"
    if path.startswith("/products/"):
        name = PRODUCT_IDS.get(path.rsplit("/", 1)[1])
        return (name, "application/ld+json") if name else None
    parts = [p for p in path.split("/") if p]
    shaped = "ld.json" if ld else "geo.json"
    kind = "application/ld+json" if ld else "application/geo+json"
    if len(parts) == 4 and parts[:2] == ["zones", "forecast"] and parts[3] == "forecast":
        return "zones-forecast-%s-forecast.%s" % (parts[2], shaped), kind
    if len(parts) == 2 and parts[0] == "points":
        return "points-%s.%s" % (parts[1], shaped), kind
    if len(parts) == 2 and parts[0] == "stations":
        return "stations-%s.%s" % (parts[1], shaped), kind
    if len(parts) == 4 and parts[0] == "gridpoints" and parts[3] == "forecast":
        return "gridpoints-%s-%s-forecast.geo.json" % (parts[1], parts[2]), "application/geo+json"
    return None


def zones_sample_for(query):
    """/zones?type=forecast&area=OH, the one zone list the samples hold."""
    fields = dict(part.split("=", 1) for part in query.split("&") if "=" in part)
    if fields.get("type") == "forecast" and fields.get("area") and len(fields) == 2:
        return "zones-type-forecast-area-%s.geo.json" % fields["area"], "application/geo+json"
    return None


TIME_FIELDS = re.compile(rb'"(issuanceTime|updated|updateTime)": "[^"]*"')


def times_made_recent(body, now):
    """The data's own times of an answer set an hour before now, so that
    recorded products read as current (the gateway refuses data older than
    48 hours)."""
    recent = time.strftime("%Y-%m-%dT%H:%M:%S+00:00", time.gmtime(now - 3600)).encode()
    return TIME_FIELDS.sub(lambda m: b'"' + m.group(1) + b'": "' + recent + b'"', body)


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_version = "recorded-api"

    def log_message(self, *args):
        pass

    def record(self):
        entry = {"path": self.path, "headers": {k: v for k, v in self.headers.items()}}
        with self.server.record_lock:
            with open(self.server.record_file, "a", encoding="utf-8") as out:
                out.write(json.dumps(entry) + "\n")

    def send(self, status, body, content_type, api_headers=True, extra=None):
        self.send_response(status)
        if content_type:
            self.send_header("Content-Type", content_type)
        if api_headers:
            now = time.time()
            self.send_header("Last-Modified", LAST_MODIFIED)
            self.send_header("Cache-Control", "public, max-age=%d, s-maxage=3600" % self.server.max_age)
            self.send_header("Expires", email.utils.formatdate(now + self.server.max_age, usegmt=True))
            self.send_header("Date", email.utils.formatdate(now, usegmt=True))
            self.send_header("Vary", "Accept,Feature-Flags,Accept-Language")
            self.send_header("X-Correlation-Id", "5a1f3c9e")
            self.send_header("X-Request-Id", "5a1f3c9e-0b7d-4e21-9c44-7d2f1e8a6b30")
        for name, value in (extra or {}).items():
            self.send_header(name, value)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def problem(self, status, name):
        body = self.server.read(name)
        correlation = json.loads(body).get("correlationId", "")
        self.send(status, body, "application/problem+json", api_headers=False,
                  extra={"X-Correlation-Id": correlation})

    def do_GET(self):
        self.record()
        path = self.path.split("?", 1)[0]
        fault = self.server.faults.get(path, self.server.faults.get("*"))
        if fault == "503-once":
            with self.server.record_lock:
                seen = self.server.seen.get(path, 0)
                self.server.seen[path] = seen + 1
            fault = "503" if seen == 0 else None
        if fault in ("500", "503", "404"):
            return self.problem(int(fault), "problem-%s.json" % fault)
        if fault == "403-html":
            return self.send(403, self.server.read("cdn-403.html"), "text/html", api_headers=False)
        if fault == "429-html":
            return self.send(429, b"<HTML><BODY>Too Many Requests</BODY></HTML>", "text/html", api_headers=False)
        if fault == "403-agent":
            body = json.dumps({"type": "https://api.weather.gov/problems/Forbidden", "title": "Forbidden",
                               "status": 403, "detail": "Missing or invalid User-Agent header",
                               "correlationId": "1a2b3c4d"}).encode()
            return self.send(403, body, "application/problem+json", api_headers=False,
                             extra={"X-Correlation-Id": "1a2b3c4d"})
        if fault == "stall":
            time.sleep(self.server.stall_seconds)
            self.close_connection = True
            return None
        if fault == "drop":
            self.close_connection = True
            return None
        if fault == "big":
            return self.send(200, b" " * (3 * 1024 * 1024), "application/geo+json")
        query = self.path.split("?", 1)[1] if "?" in self.path else ""
        if path == "/zones":
            found = zones_sample_for(query)
        elif query:
            # The API refuses parameters it does not document.
            return self.send(400, json.dumps({"title": "Bad Request", "status": 400,
                                              "detail": "Unknown query parameter",
                                              "correlationId": "0badc0de"}).encode(),
                             "application/problem+json", api_headers=False,
                             extra={"X-Correlation-Id": "0badc0de"})
        else:
            found = sample_for(path, self.headers.get("Accept", ""))
        if found is None or not os.path.exists(os.path.join(self.server.samples, found[0])):
            return self.problem(404, "problem-404.json")
        body = self.server.read(found[0])
        # The URLs in answers lead back here, as the API's lead to the API.
        body = body.replace(b"https://api.weather.gov", self.server.base.encode())
        if self.server.recent_times:
            body = times_made_recent(body, time.time())
        if fault == "cut":
            body = body[: len(body) // 2]
        since = self.headers.get("If-Modified-Since")
        if since:
            try:
                if email.utils.parsedate_to_datetime(since) >= email.utils.parsedate_to_datetime(LAST_MODIFIED):
                    return self.send(304, b"", None)
            except (TypeError, ValueError):
                pass
        return self.send(200, body, found[1])


class Server(socketserver.ThreadingMixIn, HTTPServer):
    daemon_threads = True

    def read(self, name):
        with open(os.path.join(self.samples, name), "rb") as sample:
            return sample.read()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--samples", required=True)
    parser.add_argument("--record", required=True)
    parser.add_argument("--fault", action="append", default=[])
    parser.add_argument("--stall-seconds", type=float, default=30)
    parser.add_argument("--max-age", type=int, default=481)
    parser.add_argument("--recent-times", action="store_true",
                        help="set the data's own times of every answer an hour before now")
    args = parser.parse_args()

    server = Server(("127.0.0.1", 0), Handler)
    server.samples = args.samples
    server.record_file = args.record
    server.record_lock = threading.Lock()
    server.faults = dict(f.split("=", 1) for f in args.fault)
    server.seen = {}
    server.stall_seconds = args.stall_seconds
    server.max_age = args.max_age
    server.recent_times = args.recent_times
    server.base = "http://127.0.0.1:%d" % server.server_address[1]
    open(args.record, "w").close()
    print("PORT %d" % server.server_address[1], flush=True)
    # Ends with the test that started it (SIGTERM), or when that is gone.
    parent = os.getppid()

    def watch_parent():
        while os.getppid() == parent:
            time.sleep(1)
        os._exit(0)

    threading.Thread(target=watch_parent, daemon=True).start()
    server.serve_forever()


if __name__ == "__main__":
    main()
