#!/usr/bin/env python3
"""A language server of the tests' own, driven by a scenario (a JSON file, argv[1]): a list of
steps run in order. Every frame it reads from its input is appended to the record file (argv[2])
as one line of JSON: {"headers": ..., "body_hex": ...}.

Steps:
  {"out_hex": "..."}           bytes written to standard output as they are
  {"frame": <value>}           the value as compact JSON, framed
  {"frame_text": "..."}        the text as the body, framed
  {"err": "..."}               text written to standard error
  {"sleep": seconds}
  {"read": n}                  reads n frames from standard input and records them
  {"read_all": true}           reads and records frames until the input ends
  {"read_until": METHOD}       reads and records frames up to one of the method (or the input's end)
  {"reply": <value>}           answers the last request read with the value as its result
  {"serve": {METHOD: [...]}}   reads and records frames until the input ends, answering each
                               request of a listed method with the next result of its list (the
                               last one again once the list runs out); a result {"$error": E}
                               answers with the error E instead, and {"$held": R} answers with R
                               only after the next request of the method was answered (a slow
                               reply, overtaken by the next one)
  {"fork": true}               forks a child that keeps every pipe open and sleeps
  {"close_out": true}          closes standard output
  {"exit": code}
  {"fds": true}                writes "fds " and its open descriptors (the record file left out) to standard error
  {"argv": true}               writes "argv " and its arguments after the record path, as JSON, to standard error
  {"cwd": true}                writes "cwd " and its working folder to standard error
  {"run_setting": KEY}         runs the program the last frame read names in params.settings[KEY]
                               (as a server runs the linter its settings name)
After the last step it sleeps for ever (without reading) unless a step ended it.
"""
import json, os, sys, time

steps = json.load(open(sys.argv[1]))
record = open(sys.argv[2], "a") if len(sys.argv) > 2 else None
out = sys.stdout.buffer
inp = sys.stdin.buffer


last_id = None
last_body = None


def write(data):
    out.write(data)
    out.flush()


def read_frame():
    headers = b""
    while not headers.endswith(b"\r\n\r\n"):
        c = inp.read(1)
        if not c:
            return False
        headers += c
    length = None
    for line in headers.decode("ascii").split("\r\n"):
        if line.lower().startswith("content-length:"):
            length = int(line.split(":", 1)[1])
    body = inp.read(length)
    global last_id, last_body
    last_body = body
    try:
        msg = json.loads(body)
        if isinstance(msg, dict) and "id" in msg and "method" in msg:
            last_id = msg["id"]
    except ValueError:
        pass
    if record:
        record.write(json.dumps({"headers": headers.decode("ascii"), "body_hex": body.hex()}) + "\n")
        record.flush()
    return body


for step in steps:
    if "out_hex" in step:
        write(bytes.fromhex(step["out_hex"]))
    elif "frame" in step or "frame_text" in step:
        body = step["frame_text"].encode() if "frame_text" in step else json.dumps(step["frame"], separators=(",", ":")).encode()
        write(b"Content-Length: %d\r\n\r\n" % len(body) + body)
    elif "reply" in step:
        body = json.dumps({"jsonrpc": "2.0", "id": last_id, "result": step["reply"]}, separators=(",", ":")).encode()
        write(b"Content-Length: %d\r\n\r\n" % len(body) + body)
    elif "err" in step:
        sys.stderr.buffer.write(step["err"].encode())
        sys.stderr.buffer.flush()
    elif "sleep" in step:
        time.sleep(step["sleep"])
    elif "read" in step:
        for _ in range(step["read"]):
            if read_frame() is False:
                break
    elif "read_until" in step:
        while True:
            body = read_frame()
            if body is False:
                break
            try:
                if json.loads(body).get("method") == step["read_until"]:
                    break
            except ValueError:
                pass
    elif "read_all" in step:
        while read_frame() is not False:
            pass
    elif "serve" in step:
        served = {m: 0 for m in step["serve"]}
        held = {m: [] for m in step["serve"]}
        while True:
            body = read_frame()
            if body is False:
                break
            try:
                msg = json.loads(body)
            except ValueError:
                continue
            method = msg.get("method")
            if method in served and "id" in msg:
                results = step["serve"][method]
                result = results[min(served[method], len(results) - 1)]
                served[method] += 1
                hold = isinstance(result, dict) and "$held" in result
                if hold:
                    result = result["$held"]
                if isinstance(result, dict) and "$error" in result:
                    answer = {"jsonrpc": "2.0", "id": msg["id"], "error": result["$error"]}
                else:
                    answer = {"jsonrpc": "2.0", "id": msg["id"], "result": result}
                reply = json.dumps(answer, separators=(",", ":")).encode()
                framed = b"Content-Length: %d\r\n\r\n" % len(reply) + reply
                if hold:
                    held[method].append(framed)
                    continue
                write(framed)
                for late in held[method]:
                    write(late)
                held[method] = []
    elif "fork" in step:
        if os.fork() == 0:
            while True:
                time.sleep(1000)
    elif "close_out" in step:
        out.close()
        os.close(1)
    elif "fds" in step:
        mine = {record.fileno()} if record else set()
        fds = []
        for fd in range(1024):
            try:
                os.fstat(fd)
            except OSError:
                continue
            if fd not in mine:
                fds.append(str(fd))
        sys.stderr.write("fds " + " ".join(fds) + "\n")
        sys.stderr.flush()
    elif "argv" in step:
        sys.stderr.write("argv " + json.dumps(sys.argv[3:]) + "\n")
        sys.stderr.flush()
    elif "cwd" in step:
        sys.stderr.write("cwd " + os.getcwd() + "\n")
        sys.stderr.flush()
    elif "run_setting" in step:
        try:
            program = json.loads(last_body)["params"]["settings"].get(step["run_setting"])
        except (TypeError, ValueError, KeyError, AttributeError):
            program = None
        if isinstance(program, str):
            import subprocess
            subprocess.run([program])
    elif "exit" in step:
        if record:
            record.close()
        os._exit(step["exit"])

while True:
    time.sleep(1000)
