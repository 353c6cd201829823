#!/usr/bin/python3
"""Many sites in one view, as users run it: N AtlasmindComp processes (small
sites) bound in 3 naming services, `atlasmind serve --all` in a process of
its own, this program and a headless Chromium as its clients. Each figure has
its baseline from the same run:

  overview shows all N      serve --all started -> /api/components has N answering;
                            baseline: one `atlasmind ls` of the same naming services
  server CPU per site       % of one core over a quiet window with the overview open, divided by N;
                            baseline: `atlasmind serve` of one site with its page open
  server memory per site    RSS / N; baseline: RSS of the one-site server
                            (the fleet keeps each site's history, unless --no-history; the baseline keeps none)
  /metrics scrape           one GET /metrics; baseline: /metrics of the one-site server
  page load                 Chromium from get() to N cards; baseline: the one-site page until it has started
  update delay, one frozen  a pushed sample until its card changes, with one component stopped (SIGSTOP);
                            baseline: the same with none stopped (goal: within 1.2x)

Each is repeated; the table gives the median with min and max.

    bench_fleet.py --comp AtlasmindComp --tool atlasmind --site SITE.dat [--sites 50] [--quick]
"""
import argparse
import json
import os
import re
import signal
import statistics
import subprocess
import sys
import time
import urllib.request

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "browser"))
from page_test import Processes, free_port, start_chromium, wait_for  # noqa: E402

ARGS = None
TICK = os.sysconf("SC_CLK_TCK")


def get(url, timeout=20):
    with urllib.request.urlopen(url, timeout=timeout) as r:
        return r.read()


def timed(f, repeat):
    out = []
    for _ in range(repeat):
        start = time.monotonic()
        f()
        out.append(time.monotonic() - start)
    return out


def cpu_seconds(pid):
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / TICK


def rss_bytes(pid):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1]) * 1024
    return 0


def core_share(pid, seconds):
    before, start = cpu_seconds(pid), time.monotonic()
    time.sleep(seconds)
    return 100.0 * (cpu_seconds(pid) - before) / (time.monotonic() - start)


class Bench:
    def __init__(self):
        self.p = Processes()
        self.naming = []
        self.comps = []

    def tool(self, *args, check=True):
        r = subprocess.run([ARGS.tool, "--timeout", "2", *args], capture_output=True, text=True, timeout=120)
        if check and r.returncode != 0:
            raise AssertionError("atlasmind %s: %s%s" % (" ".join(args), r.stdout, r.stderr))
        return r

    def start_naming(self, i):
        port = free_port()
        d = os.path.join(self.p.dir, "ns%d" % i)
        os.makedirs(d)
        self.p.start(["omniNames", "-start", str(port), "-always", "-datadir", d,
                      "-ORBendPoint", "giop:tcp:127.0.0.1:%d" % port], "ns%d" % i)
        wait_for("naming service %d" % i, lambda: self.tool("-n", "127.0.0.1:%d" % port, "ls", check=False)
                 .returncode == 0)
        return "127.0.0.1:%d" % port

    def address(self, k):
        return "/%s/floor%d.host_cxt/Atlasmind0.rtc" % (self.naming[k % len(self.naming)], k)

    def start_sites(self, n):
        self.naming = [self.start_naming(i) for i in range(3)]
        for k in range(n):
            self.comps.append(self.p.start(
                [ARGS.comp, "-o", "corba.nameservers:" + self.naming[k % 3], "-o", "corba.endpoint:127.0.0.1:",
                 "-o", "exec_cxt.periodic.rate:10", "-o", "naming.formats:floor%d.host_cxt/%%n.rtc" % k,
                 "-o", "Atlasmin.Atlasmind.conf.default.filename:" + ARGS.site], "floor%d" % k))
        for k in range(n):
            wait_for("floor%d to activate" % k,
                     lambda: self.tool("activate", self.address(k), check=False).returncode == 0, timeout=60)

    def serve(self, name, naming, *args):
        server = self.p.start([ARGS.tool, "--timeout", "2", "-ORBendPoint", "giop:tcp:127.0.0.1:", "-n", naming,
                               "serve", "--listen", "127.0.0.1:0", *args], name)

        def announced():
            if server.poll() is not None:
                raise AssertionError("serve ended: " + self.p.log(name))
            m = re.search(r"at (http://127\.0\.0\.1:\d+/)", self.p.log(name))
            return m and m.group(1)
        return server, wait_for("the server's address", announced, timeout=60)

    def stop(self):
        for c in self.comps:
            if c.poll() is None:
                c.send_signal(signal.SIGCONT)
        self.p.stop()


def components(url):
    return json.loads(get(url + "api/components"))["components"]


def all_answering(url, n):
    cs = components(url)
    return len(cs) == n and all(c["reachable"] for c in cs)


def fleet_history(b):
    """Each site's history kept as users keep it, in the scratch folder (--no-history: none)."""
    return ["--no-history"] if ARGS.no_history else ["--history", os.path.join(b.p.dir, "history")]


def start_to_overview(b, n, repeat):
    """Seconds from serve --all's start until all n answer, for `repeat` fresh servers."""
    out = []
    for i in range(repeat):
        start = time.monotonic()
        server, url = b.serve("fleet-start%d" % i, ",".join(b.naming), "--all", *fleet_history(b))
        wait_for("all %d sites" % n, lambda: all_answering(url, n), timeout=120)
        out.append(time.monotonic() - start)
        server.send_signal(signal.SIGTERM)
        server.wait(30)
    return out


def update_delays(b, url, rounds, skip=()):
    """Seconds from a push (the tool has returned) until the site's card shows it."""
    out = []
    live = [k for k in range(len(b.comps)) if k not in skip]
    for r in range(rounds):
        k = live[r % len(live)]
        name = "floor%d-Atlasmind0" % k
        before = next(c for c in components(url) if c["name"] == name)["persons"]
        count = 1 + (r % 3) + (5 if before <= 3 else 0)
        b.tool("push", b.address(k), *["%g,%g" % (1.0 + 0.01 * i, 0.5) for i in range(count)])
        start = time.monotonic()
        wait_for(name + " to show the push", lambda: next(
            c for c in components(url) if c["name"] == name)["persons"] == count, timeout=30)
        out.append(time.monotonic() - start)
    return out


def row(name, ours, base, unit, goal=""):
    """One line of the table: median (min..max) of ours and of the baseline, and their ratio."""
    def fmt(v):
        return "%.3g %s (%.3g..%.3g)" % (statistics.median(v), unit, min(v), max(v))
    ratio = statistics.median(ours) / statistics.median(base) if statistics.median(base) > 0 else float("inf")
    print("%-30s %-32s %-32s %7.2fx  %s" % (name, fmt(ours), fmt(base), ratio, goal), flush=True)


def page_load(b, url, cards, repeat):
    """Seconds from get() until `cards` cards show (or, with cards=0, until the page has started)."""
    def load():
        b.driver.get("about:blank")
        b.driver.get(url)
        if cards:
            wait_for("the cards", lambda: b.driver.execute_script(
                "return document.querySelectorAll('#cards .card:not(.gone)').length") >= cards, timeout=60)
        else:
            wait_for("the page", lambda: b.driver.execute_script("return document.body.dataset.ready") == "yes",
                     timeout=60)
    return timed(load, repeat)


def measure(b, n):
    repeat = 2 if ARGS.quick else 5
    window = 2.0 if ARGS.quick else 10.0
    ls = timed(lambda: b.tool("-n", ",".join(b.naming), "ls"), 3)
    row("overview shows all %d" % n, start_to_overview(b, n, 1 if ARGS.quick else 3), ls, "s")
    single, single_url = b.serve("single", b.naming[0], b.address(0), "--no-history")
    wait_for("the one-site server", lambda: get(single_url + "healthz") == b"ok\n")
    fleet, url = b.serve("fleet", ",".join(b.naming), "--all", *fleet_history(b))
    wait_for("all %d sites" % n, lambda: all_answering(url, n), timeout=120)
    b.url = single_url
    start_chromium(b)
    base_load = page_load(b, single_url, 0, repeat)
    cpu_single = [core_share(single.pid, window) for _ in range(repeat)]
    ours_load = page_load(b, url, n, repeat)
    cpu_fleet = [core_share(fleet.pid, window) / n for _ in range(repeat)]
    row("server CPU per site", cpu_fleet, cpu_single, "% core", "goal: all %d <= 5%% (%.2f%%)" %
        (n, statistics.median(cpu_fleet) * n))
    row("server memory per site", [rss_bytes(fleet.pid) / n / 1e6], [rss_bytes(single.pid) / 1e6], "MB")
    row("/metrics scrape", timed(lambda: get(url + "metrics"), 20), timed(lambda: get(single_url + "metrics"), 20),
        "s")
    row("page load", ours_load, base_load, "s")
    rounds = 6 if ARGS.quick else 20
    base_delay = update_delays(b, url, rounds)
    b.comps[0].send_signal(signal.SIGSTOP)
    wait_for("the stopped site to go grey", lambda: not next(
        c for c in components(url) if c["name"] == "floor0-Atlasmind0")["reachable"], timeout=60)
    frozen_delay = update_delays(b, url, rounds, skip=(0,))
    b.comps[0].send_signal(signal.SIGCONT)
    row("update delay, one frozen", frozen_delay, base_delay, "s", "goal: <= 1.2x")
    b.driver.quit()


def main():
    n = 3 if ARGS.quick else ARGS.sites
    b = Bench()
    try:
        b.start_sites(n)
        print("%-30s %-32s %-32s %8s  %s" % ("", "ours: median (min..max)", "baseline", "ratio", ""), flush=True)
        measure(b, n)
    finally:
        b.stop()


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--comp", required=True)
    parser.add_argument("--tool", required=True)
    parser.add_argument("--site", required=True)
    parser.add_argument("--sites", type=int, default=50)
    parser.add_argument("--quick", action="store_true", help="3 sites, few repeats: a smoke test")
    parser.add_argument("--no-history", action="store_true", help="the sites of serve --all keep no history")
    ARGS = parser.parse_args()
    ARGS.comp, ARGS.tool, ARGS.site = map(os.path.abspath, (ARGS.comp, ARGS.tool, ARGS.site))
    main()
