#!/usr/bin/env python3
"""Local HTTP/HTTPS fixture server for the download tests (never used by the program itself).

Serves, on 127.0.0.1 only:
  * the real cty.dat and MASTER.SCP of Debian's hamradio-files,
  * generated reference files of realistic size: the LoTW activity list (CSV), the plain LoTW list,
    the Club Log user list (ZIP), the call-pattern file, BIG CTY archives with listing pages,
    call-history files,
  * broken and hostile ZIP archives under /zips/,
and, on request, slow, truncated, gzip-encoded, redirected or failing answers (rules, see README).

Four listeners: plain HTTP, HTTPS with a certificate for localhost/127.0.0.1 signed by a test root,
HTTPS with a certificate for another host name (signed by the same root), and HTTPS with a
self-signed certificate. The test root is made at start-up with the openssl command; trust it
through SSL_CERT_FILE.

The first line on standard output is one JSON object:
  {"http": P, "https": P, "https_wrong_host": P, "https_self_signed": P, "ca": "<ca.pem>", "dir": "<dir>"}
Control: one JSON object per line on standard input, or POST /_fixture with the same object; each
answers one JSON line on standard output (or as the POST's body). See README.md.
"""

import argparse
import datetime
import fcntl
import gzip
import io
import json
import os
import pickle
import random
import shutil
import socket
import ssl
import struct
import subprocess
import sys
import tempfile
import threading
import time
import zipfile
import zlib
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

HAMRADIO_FILES = "/usr/share/hamradio-files"

# ----------------------------------------------------------------------------------------------
# Certificates


def make_certificates(folder):
    """A test root, a server certificate for localhost and 127.0.0.1, one for another host, and a
    self-signed one for localhost."""
    def run(*args):
        subprocess.run(args, cwd=folder, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    if os.path.exists(os.path.join(folder, "selfsigned.pem")):
        return
    run("openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", "ca.key", "-out", "ca.pem",
        "-days", "30", "-subj", "/CN=zuv-fixture-root")
    for name, san in (("good", "DNS:localhost,IP:127.0.0.1"), ("wronghost", "DNS:wrong.example")):
        run("openssl", "req", "-newkey", "rsa:2048", "-nodes", "-keyout", name + ".key", "-out", name + ".csr",
            "-subj", "/CN=" + name)
        with open(os.path.join(folder, name + ".ext"), "w") as f:
            f.write("subjectAltName=%s\n" % san)
        run("openssl", "x509", "-req", "-in", name + ".csr", "-CA", "ca.pem", "-CAkey", "ca.key",
            "-CAcreateserial", "-out", name + ".pem", "-days", "30", "-extfile", name + ".ext")
    with open(os.path.join(folder, "self.ext"), "w") as f:
        f.write("subjectAltName=DNS:localhost,IP:127.0.0.1\n")
    run("openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", "selfsigned.key",
        "-out", "selfsigned.pem", "-days", "30", "-subj", "/CN=localhost", "-addext",
        "subjectAltName=DNS:localhost,IP:127.0.0.1")


# ----------------------------------------------------------------------------------------------
# Generated reference data (deterministic for a given seed and day)

PREFIXES = ["K", "W", "N", "AA", "AB", "AC", "AD", "AE", "AF", "AG", "AI", "AJ", "AK", "KA", "KB", "KC",
            "KD", "KE", "KF", "KG", "KI", "KJ", "KK", "KN", "KO", "VE", "VA", "DL", "DK", "DJ", "DF",
            "DG", "DH", "DO", "G", "M", "2E", "F", "I", "IK", "IZ", "IU", "EA", "EB", "EC", "ON",
            "PA", "PD", "OH", "OK", "OM", "SP", "SQ", "S5", "9A", "YO", "LZ", "UA", "RA", "RW", "UR",
            "JA", "JH", "JR", "JE", "VK", "ZL", "PY", "LU", "CE", "ZS", "HA", "HB9", "OE", "OZ", "SM",
            "LA", "ES", "YL", "LY", "4X", "SV", "TA", "CT", "EI", "GM", "GW", "YB", "HL", "BV", "VU"]
LETTERS = "ABCDEFGHIJKLMNOPQRSTUVWXYZ"


def random_call(rng):
    prefix = rng.choice(PREFIXES)
    digit = "" if prefix[-1].isdigit() else str(rng.randrange(10))
    suffix = "".join(rng.choice(LETTERS) for _ in range(rng.choice((1, 2, 2, 3, 3, 3))))
    return prefix + digit + suffix


def distinct_calls(rng, n):
    seen = set()
    out = []
    while len(out) < n:
        c = random_call(rng)
        if c not in seen:
            seen.add(c)
            out.append(c)
    return out


def day_text(d):
    return d.strftime("%Y-%m-%d")


def make_lotw_csv(calls, today, rng):
    lines = []
    for c in calls:
        # About two thirds uploaded within the last three years.
        age = rng.randrange(0, 1000) if rng.random() < 0.66 else rng.randrange(1200, 6000)
        d = today - datetime.timedelta(days=age)
        lines.append("%s,%s,%02d:%02d:%02d\n" % (c, day_text(d), rng.randrange(24), rng.randrange(60),
                                                 rng.randrange(60)))
    return "".join(lines).encode()


def make_lotw_txt(calls):
    return ("LOTW users list (fixture)\n" + "\n".join(calls) + "\n").encode()


def make_clublog_json(calls, today, rng):
    users = {}
    for c in calls:
        u = {}
        age = rng.randrange(0, 1000) if rng.random() < 0.6 else rng.randrange(1200, 6000)
        last = today - datetime.timedelta(days=age)
        u["firstqso"] = day_text(last - datetime.timedelta(days=rng.randrange(0, 4000))) + " 00:00:00"
        u["lastqso"] = day_text(last) + " %02d:%02d:00" % (rng.randrange(24), rng.randrange(60))
        if rng.random() < 0.7:
            u["lastupload"] = day_text(last + datetime.timedelta(days=rng.randrange(0, 30))) + " 12:00:00"
        if rng.random() < 0.3:
            u["last-lotw"] = day_text(last) + " 08:00:00"
        if rng.random() < 0.5:
            u["locator"] = "%s%s%d%d" % (rng.choice("ABCDEFGHIJKLMNOPQR"), rng.choice("ABCDEFGHIJKLMNOPQR"),
                                        rng.randrange(10), rng.randrange(10))
        u["oqrs"] = rng.random() < 0.2
        users[c] = u
    # Keys the loader skips: portable forms, underscores.
    users["DL/K1ZZZ"] = {"lastqso": day_text(today) + " 00:00:00"}
    users["K1ZZZ_X"] = {"lastqso": day_text(today) + " 00:00:00"}
    return json.dumps(users, separators=(",", ":")).encode()


def make_patterns(rng):
    lines = ["# call patterns (fixture)"]
    for prefix in PREFIXES:
        base = prefix if prefix[-1].isdigit() else prefix + "1"
        for first in rng.sample(LETTERS, 6):
            stem = (base + first)[:3]
            for tail in ("@", "@@", "@@@", "#@@"):
                mark = "+" if rng.random() < 0.3 else ""
                lines.append(mark + stem + tail)
    return ("\n".join(lines) + "\n").encode()


def zip_bytes(entries, method=zipfile.ZIP_DEFLATED):
    buf = io.BytesIO()
    with zipfile.ZipFile(buf, "w", compression=method) as z:
        for name, data in entries:
            z.writestr(name, data)
    return buf.getvalue()


def zip_bomb(entry_name, size):
    """A deflated entry of `size` zero bytes (rounded to MiB) whose directory claims 1000 bytes.
    One fully flushed block of a MiB of zeros is self-contained, so it is simply repeated."""
    comp = zlib.compressobj(9, zlib.DEFLATED, -15)
    block = comp.compress(b"\0" * (1 << 20)) + comp.flush(zlib.Z_FULL_FLUSH)
    data = block * max(1, size >> 20) + b"\x03\x00"  # an empty final block ends the stream
    return raw_zip(entry_name, data, method=8, crc=0, usize=1000)


def raw_zip(name, data, method, crc, usize):
    """One-entry archive written by hand, so sizes and CRC may lie."""
    n = name.encode()
    local = struct.pack("<IHHHHHIIIHH", 0x04034B50, 20, 0, method, 0, 0, crc, len(data), usize, len(n), 0) + n
    central = struct.pack("<IHHHHHHIIIHHHHHII", 0x02014B50, 20, 20, 0, method, 0, 0, crc, len(data), usize,
                          len(n), 0, 0, 0, 0, 0, 0) + n
    end = struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, 1, 1, len(central), len(local) + len(data), 0)
    return local + data + central + end


def build_site(rng, seed_today, bomb_bytes):
    """path -> (bytes, content type)."""
    today = seed_today
    site = {}
    with open(os.path.join(HAMRADIO_FILES, "MASTER.SCP"), "rb") as f:
        master = f.read()
    with open(os.path.join(HAMRADIO_FILES, "cty.dat"), "rb") as f:
        cty = f.read()
    cty_csv = b""
    if os.path.exists(os.path.join(HAMRADIO_FILES, "cty.csv")):
        with open(os.path.join(HAMRADIO_FILES, "cty.csv"), "rb") as f:
            cty_csv = f.read()

    lotw_calls = distinct_calls(rng, 60000)
    clublog_calls = lotw_calls[:20000] + distinct_calls(random.Random(rng.random()), 60000)
    csv = make_lotw_csv(lotw_calls, today, rng)
    site["/MASTER.SCP"] = (master, "text/plain")
    site["/lotw-user-activity.csv"] = (csv, "text/csv")
    site["/lotw/lotw.txt"] = (make_lotw_txt(lotw_calls), "text/plain")
    clublog_json = make_clublog_json(clublog_calls, today, rng)
    site["/clublog-users.json.zip"] = (zip_bytes([("clublog_users.json", clublog_json)]), "application/zip")
    # Large enough to pass a size test, damaged inside.
    bad = bytearray(zip_bytes([("clublog_users.json", clublog_json)], zipfile.ZIP_STORED))
    bad[len(bad) // 2] ^= 0x01
    site["/zips/clublog-bad-crc.zip"] = (bytes(bad), "application/zip")
    site["/zips/clublog-bad-json.zip"] = (zip_bytes([("clublog_users.json", clublog_json + b" trailing")]),
                                         "application/zip")
    site["/downloads/patt3ch/patt3ch.lst"] = (make_patterns(rng), "text/plain")
    site["/cty/cty.dat"] = (cty, "text/plain")

    big = zip_bytes([("cty.csv", cty_csv), ("cty.dat", cty), ("wl_cty.dat", cty)])
    site["/bigcty/download/2026/bigcty-20260105.zip"] = (big, "application/zip")
    site["/bigcty/download/2025/bigcty-20251220.zip"] = (big, "application/zip")
    page = ('<html><body><h1>BIG CTY</h1><ul>%s</ul></body></html>')
    site["/bigcty/download/2026/"] = (
        (page % '<li><a href="bigcty-20260105.zip">bigcty-20260105.zip</a></li>').encode(), "text/html")
    site["/bigcty/download/2025/"] = (
        (page % '<li><a href="bigcty-20251220.zip">bigcty-20251220.zip</a></li>').encode(), "text/html")
    site["/bigcty/"] = ((page % '<li>bigcty-20260105.zip</li><li>bigcty-20251220.zip</li>').encode(), "text/html")

    history = ("# Call History File - fixture\r\n!!Order!!,Call,Name,State,UserText,\r\n"
               "K1ABC,JOHN,MA,,\r\nDL1XYZ,KARL,,,\r\n").encode()
    site["/dozuvoz/CQWWRTTY.txt"] = (history, "text/plain")

    # Broken and hostile archives.
    good_json = b'{"K1ABC":{"lastqso":"2099-01-01 00:00:00"}}'
    z = zip_bytes([("users.json", good_json)])
    site["/zips/good.zip"] = (z, "application/zip")
    site["/zips/truncated.zip"] = (z[: len(z) // 2], "application/zip")
    site["/zips/not-a-zip.zip"] = (b"<html>not found</html>" * 10, "application/zip")
    site["/zips/readme-only.zip"] = (zip_bytes([("readme.txt", b"nothing here")]), "application/zip")
    bad_crc = bytearray(zip_bytes([("users.json", good_json)], zipfile.ZIP_STORED))
    i = bad_crc.find(good_json)
    bad_crc[i + 5] ^= 0x01
    site["/zips/bad-crc.zip"] = (bytes(bad_crc), "application/zip")
    site["/zips/bomb.zip"] = (zip_bomb("users.json", bomb_bytes), "application/zip")
    site["/zips/bzip2.zip"] = (raw_zip("mydata.dat", b"BZh91AY&SY", 12, 0, 10), "application/zip")
    return site


# ----------------------------------------------------------------------------------------------
# Rules and the request log


class State:
    def __init__(self, site):
        self.site = site
        self.rules = {}  # path (or prefix ending in "*") -> rule
        self.lock = threading.Lock()
        self.log = []
        self.in_flight = 0  # requests begun since the last reset or clear_log and not yet ended
        self.max_in_flight = 0
        self.generation = 0

    def rule_for(self, path):
        with self.lock:
            if path in self.rules:
                return self.rules[path]
            best = None
            for key, rule in self.rules.items():
                if key.endswith("*") and path.startswith(key[:-1]):
                    if best is None or len(key) > len(best[0]):
                        best = (key, rule)
            return best[1] if best else None

    def forget_log(self):
        # Requests still running from before do not count any more.
        self.log.clear()
        self.generation += 1
        self.in_flight = 0
        self.max_in_flight = 0

    def control(self, msg):
        op = msg.get("op")
        with self.lock:
            if op == "rule":
                self.rules[msg["path"]] = msg
                return {"ok": True}
            if op == "unrule":
                self.rules.pop(msg["path"], None)
                return {"ok": True}
            if op == "reset":
                self.rules.clear()
                self.forget_log()
                return {"ok": True}
            if op == "log":
                return {"ok": True, "log": list(self.log), "max_in_flight": self.max_in_flight}
            if op == "clear_log":
                self.forget_log()
                return {"ok": True}
            if op == "put":
                data = msg.get("body", "").encode("latin-1") if "body" in msg else bytes.fromhex(msg.get("hex", ""))
                self.site[msg["path"]] = (data, msg.get("content_type", "application/octet-stream"))
                return {"ok": True}
            if op == "put_file":
                with open(msg["file"], "rb") as f:
                    self.site[msg["path"]] = (f.read(), msg.get("content_type", "application/octet-stream"))
                return {"ok": True}
            if op == "ping":
                return {"ok": True}
        return {"ok": False, "error": "unknown op"}


def make_handler(state, listener):
    class Handler(BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"
        server_version = "zuv-fixture/1"

        def log_message(self, fmt, *args):
            pass

        def do_POST(self):
            if self.path != "/_fixture":
                self.send_error(404)
                return
            n = int(self.headers.get("Content-Length", "0"))
            answer = json.dumps(state.control(json.loads(self.rfile.read(n) or b"{}"))).encode()
            self.send_response(200)
            self.send_header("Content-Type", "application/json")
            self.send_header("Content-Length", str(len(answer)))
            self.end_headers()
            self.wfile.write(answer)

        def do_GET(self):
            path = self.path.split("?", 1)[0]
            with state.lock:
                generation = state.generation
                state.in_flight += 1
                state.max_in_flight = max(state.max_in_flight, state.in_flight)
                state.log.append({"path": path, "listener": listener, "ua": self.headers.get("User-Agent", ""),
                                  "accept_encoding": self.headers.get("Accept-Encoding", ""),
                                  "in_flight": state.in_flight})
            try:
                self.answer(path)
            except (BrokenPipeError, ConnectionResetError, ssl.SSLError, OSError):
                self.close_connection = True
            finally:
                with state.lock:
                    if generation == state.generation:
                        state.in_flight -= 1

        def answer(self, path):
            rule = state.rule_for(path) or {}
            if rule.get("delay"):
                time.sleep(float(rule["delay"]))
            if rule.get("drop"):
                self.close_connection = True
                return
            if "redirect" in rule:
                self.send_response(int(rule.get("status", 302)))
                self.send_header("Location", rule["redirect"])
                self.send_header("Content-Length", "0")
                self.end_headers()
                return
            body, ctype = state.site.get(path, (None, "text/plain"))
            if "from" in rule:
                body, ctype = state.site.get(rule["from"], (b"", ctype))
            if "body" in rule:
                body = rule["body"].encode("utf-8")
            if "body_hex" in rule:
                body = bytes.fromhex(rule["body_hex"])
            if "body_size" in rule:
                filler = rule.get("filler", "x")
                body = (filler * (int(rule["body_size"]) // len(filler) + 1)).encode()[: int(rule["body_size"])]
            if "html_size" in rule:
                size = int(rule["html_size"])
                head = b"<!DOCTYPE html><html><head><title>Not here</title></head><body>"
                body = (head + b"x" * size)[: size - 14] + b"</body></html>"
            status = int(rule.get("status", 200 if body is not None else 404))
            if body is None:
                body = b"<html><body>404 Not Found</body></html>"
            headers = dict(rule.get("headers", {}))
            if rule.get("gzip"):
                body = gzip.compress(body)
                headers["Content-Encoding"] = "gzip"
            self.send_response(status)
            self.send_header("Content-Type", rule.get("content_type", ctype))
            for k, v in headers.items():
                self.send_header(k, v)
            if rule.get("chunked"):
                self.send_header("Transfer-Encoding", "chunked")
                self.end_headers()
                step = int(rule.get("chunk", 8192))
                for i in range(0, len(body), step):
                    part = body[i:i + step]
                    self.wfile.write(b"%x\r\n%s\r\n" % (len(part), part))
                self.wfile.write(b"0\r\n\r\n")
                return
            announced = int(rule.get("content_length", len(body)))
            self.send_header("Content-Length", str(announced))
            self.end_headers()
            if "truncate" in rule:
                self.wfile.write(body[: int(rule["truncate"])])
                self.wfile.flush()
                self.close_connection = True
                return
            drip = rule.get("drip")
            if drip:
                step = int(rule.get("chunk", 1024))
                for i in range(0, len(body), step):
                    if i:
                        time.sleep(float(drip))  # between pieces: the request ends with its last byte
                    self.wfile.write(body[i:i + step])
                    self.wfile.flush()
                return
            self.wfile.write(body)

    return Handler


class Server(ThreadingHTTPServer):
    daemon_threads = True
    allow_reuse_address = True
    request_queue_size = 64


def serve(state, listener, context):
    server = Server(("127.0.0.1", 0), make_handler(state, listener))
    if context is not None:
        server.socket = context.wrap_socket(server.socket, server_side=True)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server.server_address[1]


def cached_site(folder, seed, today, bomb_mib):
    path = os.path.join(folder, "site-v2-%d-%s-%d.pickle" % (seed, today.isoformat(), bomb_mib))
    try:
        with open(path, "rb") as f:
            return pickle.load(f)
    except (OSError, pickle.PickleError, EOFError):
        pass
    site = build_site(random.Random(seed), today, bomb_mib << 20)
    with open(path + ".tmp", "wb") as f:
        pickle.dump(site, f)
    os.replace(path + ".tmp", path)
    return site


def tls_context(folder, name):
    ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    ctx.load_cert_chain(os.path.join(folder, name + ".pem"), os.path.join(folder, name + ".key"))
    return ctx


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--dir", help="folder for the certificates (made when missing); default: a new temporary one")
    ap.add_argument("--seed", type=int, default=7, help="seed of the generated lists")
    ap.add_argument("--bomb-mib", type=int, default=300, help="inflated size of /zips/bomb.zip in MiB")
    args = ap.parse_args()

    folder = args.dir or tempfile.mkdtemp(prefix="zuv-fixture-")
    os.makedirs(folder, exist_ok=True)
    # Several test programs may share one folder: the first makes the certificates and the data,
    # the others wait and reuse them.
    with open(os.path.join(folder, ".lock"), "w") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)
        make_certificates(folder)
        site = cached_site(folder, args.seed, datetime.datetime.now(datetime.timezone.utc).date(), args.bomb_mib)
    state = State(site)
    ports = {
        "http": serve(state, "http", None),
        "https": serve(state, "https", tls_context(folder, "good")),
        "https_wrong_host": serve(state, "https_wrong_host", tls_context(folder, "wronghost")),
        "https_self_signed": serve(state, "https_self_signed", tls_context(folder, "selfsigned")),
        "ca": os.path.join(folder, "ca.pem"),
        "dir": folder,
    }
    print(json.dumps(ports), flush=True)
    for line in sys.stdin:
        line = line.strip()
        if not line:
            continue
        if line == "quit":
            break
        try:
            answer = state.control(json.loads(line))
        except (ValueError, KeyError) as e:
            answer = {"ok": False, "error": str(e)}
        print(json.dumps(answer), flush=True)


if __name__ == "__main__":
    main()
