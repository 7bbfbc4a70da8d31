#!/usr/bin/env python3
"""The hosted front end as the restart test needs it: an HTTPS server whose
start page reads what an earlier run left in the web view's profile (a
persistent cookie, localStorage, IndexedDB), writes this run's token into
all three, calls the command bridge, and posts what it found to /report.

    profile_server.py CERT KEY TOKEN_FILE REPORT_FILE [PAGE_FILE]
The token is read from TOKEN_FILE for each request of the page; each report
is appended to REPORT_FILE as one JSON line. PAGE_FILE, when given, is
served instead of the start page below (and takes no token).
"""
import http.server
import json
import ssl
import sys

CERT, KEY, TOKEN_FILE, REPORT_FILE = sys.argv[1:5]
PAGE_FILE = sys.argv[5] if len(sys.argv) > 5 else None

PAGE = """<!doctype html>
<meta charset="utf-8">
<title>profile probe</title>
<script>
"use strict";
const TOKEN = %s;

function openDb() {
  return new Promise((resolve, reject) => {
    const request = indexedDB.open("probe", 1);
    request.onupgradeneeded = () => request.result.createObjectStore("values");
    request.onsuccess = () => resolve(request.result);
    request.onerror = () => reject(request.error);
  });
}

function inStore(db, mode, use) {
  return new Promise((resolve, reject) => {
    const tx = db.transaction("values", mode);
    const request = use(tx.objectStore("values"));
    tx.oncomplete = () => resolve(request.result);
    tx.onerror = () => reject(tx.error);
  });
}

(async () => {
  const report = {};
  try {
    const db = await openDb();
    const cookie = document.cookie.split("; ").find((c) => c.startsWith("probe="));
    report.read = {
      cookie: cookie ? cookie.slice("probe=".length) : null,
      localStorage: localStorage.getItem("probe"),
      indexedDB: (await inStore(db, "readonly", (s) => s.get("probe"))) ?? null,
    };
    document.cookie = "probe=" + TOKEN + "; max-age=31536000; path=/; secure; samesite=strict";
    localStorage.setItem("probe", TOKEN);
    await inStore(db, "readwrite", (s) => s.put(TOKEN, "probe"));
    db.close();
    report.wrote = TOKEN;
  } catch (error) {
    report.error = String(error);
  }
  // The bridge from this remote page: greet answers, a local-only command
  // is refused by the binary's permission table.
  try {
    const invoke = window.__KESTREL__.core.invoke;
    const greeting = await invoke("greet", { name: "restart" });
    const refused = await invoke("plugin:app|version").then(() => false, () => true);
    report.bridge = { greeting, refused };
  } catch (error) {
    report.bridge = { error: String(error) };
  }
  await fetch("/report", { method: "POST", body: JSON.stringify(report) });
})();
</script>
<p>profile probe</p>
"""


class Handler(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        if PAGE_FILE:
            with open(PAGE_FILE, "rb") as f:
                body = f.read()
        else:
            with open(TOKEN_FILE, encoding="utf-8") as f:
                token = f.read().strip()
            body = (PAGE % json.dumps(token)).encode()
        self.send_response(200)
        self.send_header("Content-Type", "text/html; charset=utf-8")
        self.send_header("Cache-Control", "no-store")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def do_POST(self):
        length = int(self.headers.get("Content-Length", "0"))
        data = self.rfile.read(length).decode()
        with open(REPORT_FILE, "a", encoding="utf-8") as f:
            f.write(data.replace("\n", " ") + "\n")
        self.send_response(204)
        self.end_headers()

    def log_message(self, *args):
        pass


# The server runs in a network namespace of its own, so no outside peer
# can reach it whatever it binds to.
server = http.server.ThreadingHTTPServer(("0.0.0.0", 443), Handler)
context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
context.load_cert_chain(CERT, KEY)
server.socket = context.wrap_socket(server.socket, server_side=True)
print("ready", flush=True)
server.serve_forever()
