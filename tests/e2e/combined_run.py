#!/usr/bin/env python3
"""The combined long run: AtlasmindComp and `atlasmind serve` under everything
at once for a while, then a quiet minute; the component's and the server's
descriptors, threads and resident memory must come back to where they were.

  python3 tests/e2e/combined_run.py BUILD_DIR [--seconds 600] [--quiet 60]

Loads, each on threads of its own: reloads of two sites in turn, short-lived
`atlasmind areas --json` clients (CORBA client churn), `atlasmind push` peers
killed with SIGKILL in the middle of their stream, live-stream readers and
streams that never read, tile floods over kept-alive connections, and editor
requests at their limits. Every answer is checked; a wrong one is a problem.
Everything listens on 127.0.0.1, on ports picked here.
"""
import argparse
import http.client
import json
import os
import random
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def measure(pid):
    fds = len(os.listdir(f"/proc/{pid}/fd"))
    rss = threads = 0
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmRSS:"):
                rss = int(line.split()[1])
            elif line.startswith("Threads:"):
                threads = int(line.split()[1])
    return {"fds": fds, "threads": threads, "rss_kib": rss}


class Run:
    def __init__(self, build, workdir):
        self.build, self.dir = build, workdir
        self.tool = os.path.join(build, "tools", "atlasmind")
        self.comp = os.path.join(build, "src", "component", "AtlasmindComp")
        self.naming_port, self.web_port = free_port(), free_port()
        self.naming = f"127.0.0.1:{self.naming_port}"
        self.problems, self.counts = [], {}
        self.lock = threading.Lock()
        self.quit = threading.Event()
        self.procs = []

    def problem(self, what):
        with self.lock:
            if len(self.problems) < 50:
                self.problems.append(what)
            self.counts["problems"] = self.counts.get("problems", 0) + 1

    def count(self, what):
        with self.lock:
            self.counts[what] = self.counts.get(what, 0) + 1

    def tool_run(self, *args, timeout=60):
        return subprocess.run([self.tool, "-n", self.naming, "-ORBendPoint", "giop:tcp:127.0.0.1:", *args],
                              capture_output=True, text=True, timeout=timeout)

    def start(self):
        for name in ("sample-site.dat", "sample-site-b.dat"):
            shutil.copy(os.path.join(ROOT, "examples", name), self.dir)
        ns_dir = os.path.join(self.dir, "ns")
        os.mkdir(ns_dir)
        self.procs.append(subprocess.Popen(
            ["omniNames", "-start", str(self.naming_port), "-always", "-datadir", ns_dir,
             "-ORBendPoint", f"giop:tcp:127.0.0.1:{self.naming_port}"],
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
        time.sleep(1)
        self.component = subprocess.Popen(
            [self.comp, "-o", f"corba.nameservers:{self.naming}", "-o", "corba.endpoints:127.0.0.1:",
             "-o", "Atlasmin.Atlasmind.conf.default.filename:sample-site.dat"],
            cwd=self.dir, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.procs.append(self.component)
        deadline = time.time() + 60
        while self.tool_run("activate").returncode != 0:
            if time.time() > deadline:
                raise SystemExit("combined run: the component did not become active")
            time.sleep(0.5)
        self.server = subprocess.Popen(
            [self.tool, "-n", self.naming, "-ORBendPoint", "giop:tcp:127.0.0.1:", "serve", "--no-history",
             "--listen", f"127.0.0.1:{self.web_port}", "--allow-write", self.dir],
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.procs.append(self.server)
        deadline = time.time() + 60
        while True:
            try:
                c = http.client.HTTPConnection("127.0.0.1", self.web_port, timeout=5)
                c.request("GET", "/")
                r = c.getresponse()
                self.cookie = (r.getheader("Set-Cookie") or "").split(";")[0]
                r.read()
                if r.status == 200:
                    break
            except OSError:
                pass
            if time.time() > deadline:
                raise SystemExit("combined run: atlasmind serve did not answer")
            time.sleep(0.5)

    def stop(self):
        for p in reversed(self.procs):
            p.send_signal(signal.SIGTERM)
        for p in reversed(self.procs):
            try:
                p.wait(timeout=30)
            except subprocess.TimeoutExpired:
                p.kill()

    # --- the loads -------------------------------------------------------
    def loop(self, name, step):
        def body():
            while not self.quit.is_set():
                try:
                    step()
                except Exception as e:  # a load that fails is a problem, and goes on
                    self.problem(f"{name}: {e!r}")
                    time.sleep(0.2)
        t = threading.Thread(target=body, name=name, daemon=True)
        t.start()
        return t

    def reload(self):
        for site in ("sample-site-b.dat", "sample-site.dat"):
            r = self.tool_run("set", "filename", site)
            if r.returncode != 0:
                self.problem("set filename: " + r.stderr.strip())
            r = self.tool_run("reload", timeout=120)
            if r.returncode != 0:
                self.problem("reload: " + r.stderr.strip())
            self.count("reloads")
            self.quit.wait(3)

    def areas_client(self):
        r = self.tool_run("areas", "--json")
        if r.returncode != 0 or not json.loads(r.stdout).get("areas"):
            self.problem("areas --json: " + r.stderr.strip())
        self.count("area clients")

    def killed_pusher(self):
        p = subprocess.Popen([self.tool, "-n", self.naming, "-ORBendPoint", "giop:tcp:127.0.0.1:",
                              "push", "--from", "-", "--rate", "50"],
                             stdin=subprocess.PIPE, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, text=True)
        try:
            for _ in range(40):
                p.stdin.write(f"{random.uniform(0, 20):.3f},{random.uniform(0, 15):.3f}\n")
                p.stdin.flush()
                time.sleep(0.02)
        except BrokenPipeError:
            pass
        p.kill()
        p.wait()
        self.count("killed pushers")
        self.quit.wait(0.5)

    def reader(self):
        s = socket.create_connection(("127.0.0.1", self.web_port), timeout=30)
        s.sendall(f"GET /events HTTP/1.1\r\nHost: 127.0.0.1:{self.web_port}\r\n\r\n".encode())
        got = 0
        end = time.time() + 20
        while time.time() < end and not self.quit.is_set():
            data = s.recv(65536)
            if not data:
                break
            got += data.count(b"event: snapshot")
        s.close()
        if got == 0:
            self.problem("a live-stream reader got no snapshot in 20 s")
        self.count("reader sessions")

    def non_reader(self):
        s = socket.create_connection(("127.0.0.1", self.web_port), timeout=30)
        s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
        s.sendall(f"GET /events HTTP/1.1\r\nHost: 127.0.0.1:{self.web_port}\r\n\r\n".encode())
        self.quit.wait(30)
        s.close()
        self.count("non-reader sessions")

    def tiles(self):
        c = http.client.HTTPConnection("127.0.0.1", self.web_port, timeout=30)
        for _ in range(200):
            z = random.randint(0, 4)
            x, y = random.randint(-2, 2 ** z + 2), random.randint(-2, 2 ** z + 2)
            c.request("GET", f"/tiles/{z}/{x}/{y}.png")
            r = c.getresponse()
            body = r.read()
            # Tiles beyond the map are not found; every other one is a picture.
            if not (r.status == 404 or (r.status == 200 and body.startswith(b"\x89PNG"))):
                self.problem(f"tile {z}/{x}/{y}: {r.status}")
            self.count("tiles")
        c.close()

    def editor(self):
        # Many equal squares: the answer is bounded and says how many it left out.
        square = [[0, 0], [1, 0], [1, 1], [0, 1]]
        areas = [{"id": i, "vertexes": square, "links": []} for i in range(1, 1500)]
        body = json.dumps({"areas": areas, "tolerance": 0.001})
        c = http.client.HTTPConnection("127.0.0.1", self.web_port, timeout=60)
        c.request("POST", "/api/editor/verdicts", body,
                  {"Content-Type": "application/json", "Cookie": self.cookie,
                   "Origin": f"http://127.0.0.1:{self.web_port}"})
        r = c.getresponse()
        answer = r.read()
        if r.status != 200 or len(answer) > 8 << 20:
            self.problem(f"verdicts of 1500 equal squares: {r.status}, {len(answer)} bytes")
        c.request("POST", "/api/editor/verdicts", "[" * 100000, {"Content-Type": "application/json",
                                                               "Cookie": self.cookie})
        r = c.getresponse()
        r.read()
        if r.status != 400:
            self.problem(f"a request nested 100000 deep: {r.status}, not 400")
        c.close()
        self.count("editor requests")
        self.quit.wait(1)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("build")
    parser.add_argument("--seconds", type=float, default=600)
    parser.add_argument("--quiet", type=float, default=60)
    parser.add_argument("--warm-up", type=float, default=60,
                        help="seconds of the same load, then of quiet, before the figures to return to are taken")
    parser.add_argument("--only", default="reloads,areas,pushers,readers,non-readers,tiles,editor",
                        help="the loads to run, by name")
    args = parser.parse_args()
    workdir = tempfile.mkdtemp(prefix="atlasmind-combined-")
    run = Run(os.path.abspath(args.build), workdir)
    try:
        run.start()
        loads = {"reloads": (run.reload, 1), "areas": (run.areas_client, 8), "pushers": (run.killed_pusher, 2),
                 "readers": (run.reader, 50), "non-readers": (run.non_reader, 20), "tiles": (run.tiles, 4),
                 "editor": (run.editor, 1)}
        chosen = [n for n in args.only.split(",") if n]

        def load_for(seconds):
            run.quit.clear()
            threads = [run.loop(n, loads[n][0]) for n in chosen for _ in range(loads[n][1])]
            time.sleep(seconds)
            run.quit.set()
            for t in threads:
                t.join(timeout=60)

        # First use (caches, pools, the allocator's arenas) is not growth:
        # the figures to come back to are taken after a warm-up and its quiet.
        if args.warm_up > 0:
            load_for(args.warm_up)
            time.sleep(args.quiet)
        start = {"component": measure(run.component.pid), "server": measure(run.server.pid)}
        run.quit.clear()
        threads = [run.loop(n, loads[n][0]) for n in chosen for _ in range(loads[n][1])]
        end = time.time() + args.seconds
        peak = {"component": dict(start["component"]), "server": dict(start["server"])}
        while time.time() < end:
            time.sleep(10)
            for who, proc in (("component", run.component), ("server", run.server)):
                now = measure(proc.pid)
                for k, v in now.items():
                    peak[who][k] = max(peak[who][k], v)
        run.quit.set()
        for t in threads:
            t.join(timeout=60)
        time.sleep(args.quiet)
        after = {"component": measure(run.component.pid), "server": measure(run.server.pid)}
        print(f"combined run of {args.seconds:.0f} s after a warm-up of {args.warm_up:.0f} s, then {args.quiet:.0f} s quiet")
        print("counts:", json.dumps(run.counts, sort_keys=True))
        failed = bool(run.problems)
        for who in ("component", "server"):
            for k in ("fds", "threads", "rss_kib"):
                a, p, b = start[who][k], peak[who][k], after[who][k]
                flat = b <= a * 1.1 + (8 if k != "rss_kib" else 8192)
                failed |= not flat
                print(f"{who:9} {k:8} start {a:8} peak {p:8} after quiet {b:8} {'ok' if flat else 'NOT BACK'}")
        for p in run.problems:
            print("problem:", p)
        print("1 passed, 0 failed" if not failed else "0 passed, 1 failed")
        return 1 if failed else 0
    finally:
        run.stop()
        shutil.rmtree(workdir, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
