#!/usr/bin/env python3
# Sends one "initialize" request to a language server and prints its reply's body as received.
# Usage: record_initialize.py SERVER ROOT > reply.json
# The recorded clangd replies under data/ were made with it; the capabilities test runs it again
# against the installed servers.
import json
import subprocess
import sys

server, root = sys.argv[1], sys.argv[2]
params = {
    "processId": None,
    "clientInfo": {"name": "orvex"},
    "rootPath": root,
    "rootUri": "file://" + root,
    "capabilities": {
        "general": {"positionEncodings": ["utf-8", "utf-16"]},
        "workspace": {"applyEdit": True, "configuration": True, "workspaceFolders": True},
        "textDocument": {
            "synchronization": {"didSave": True},
            "completion": {"completionItem": {"snippetSupport": True, "insertReplaceSupport": True}},
            "hover": {"contentFormat": ["markdown", "plaintext"]},
            "inlayHint": {},
        },
    },
    "trace": "off",
}
body = json.dumps({"jsonrpc": "2.0", "id": 1, "method": "initialize", "params": params}).encode()
server = subprocess.Popen([server], stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
server.stdin.write(b"Content-Length: %d\r\n\r\n" % len(body) + body)
server.stdin.flush()
length = None
while True:
    line = server.stdout.readline()
    if line in (b"\r\n", b""):
        break
    name, _, value = line.partition(b":")
    if name.strip().lower() == b"content-length":
        length = int(value)
if length is None:
    sys.exit("no reply from the server")
sys.stdout.buffer.write(server.stdout.read(length))
server.kill()
server.wait()
