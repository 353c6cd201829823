#!/usr/bin/python3
"""The live page in a real headless Chromium, against `atlasmind serve` and
the real AtlasmindComp with a private naming service: it loads with no
console error and no request to anything but the server, draws tiles and
area labels, and shows a pushed sample's population.

    page_test.py --comp AtlasmindComp --tool atlasmind --site SITE.dat [--screenshot OUT.png]
"""
import argparse
import json
import os
import random
import re
import shutil
import signal
import socket
import struct
import subprocess
import sys
import tempfile
import time
import unittest
import urllib.error
import urllib.request
import zlib

from selenium import webdriver
from selenium.webdriver.chrome.service import Service

ARGS = None


def free_port():
    """A free loopback port below the kernel's ephemeral range, so that no
    other process's bind(0) can take it before the server meant for it binds."""
    try:
        with open("/proc/sys/net/ipv4/ip_local_port_range") as f:
            low = int(f.read().split()[0])
    except (OSError, ValueError, IndexError):
        low = 32768
    rng = random.Random()
    for _ in range(200):
        port = rng.randrange(10000, max(low, 10001))
        with socket.socket() as s:
            try:
                s.bind(("127.0.0.1", port))
            except OSError:
                continue
            return port
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def wait_for(what, predicate, timeout=30.0):
    deadline = time.monotonic() + timeout
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() > deadline:
            raise AssertionError("timed out waiting for " + what)
        time.sleep(0.05)


def decode_png(data):
    """(width, height, rows of (r, g, b)) of an 8-bit RGB or RGBA PNG."""
    assert data[:8] == b"\x89PNG\r\n\x1a\n"
    pos, idat, width = 8, b"", 0
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        if kind == b"IHDR":
            width, height, depth, colour, _, _, interlace = struct.unpack(">IIBBBBB", body)
            assert depth == 8 and colour in (2, 6) and interlace == 0, (depth, colour, interlace)
            channels = 3 if colour == 2 else 4
        elif kind == b"IDAT":
            idat += body
        pos += 12 + length
    raw = zlib.decompress(idat)
    stride = width * channels
    rows, prev = [], bytearray(stride)
    for y in range(height):
        f = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            a = line[i - channels] if i >= channels else 0
            b = prev[i]
            c = prev[i - channels] if i >= channels else 0
            if f == 1:
                line[i] = (line[i] + a) & 255
            elif f == 2:
                line[i] = (line[i] + b) & 255
            elif f == 3:
                line[i] = (line[i] + (a + b) // 2) & 255
            elif f == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        rows.append([tuple(line[x * channels:x * channels + 3]) for x in range(width)])
        prev = line
    return width, height, rows


class Processes:
    """Everything the test starts, stopped newest first."""

    def __init__(self):
        self.procs = []
        self.dir = tempfile.mkdtemp(prefix="atlasmind-browser-")

    def start(self, argv, name, **kw):
        with open(os.path.join(self.dir, name + ".out"), "w") as out:
            p = subprocess.Popen(argv, stdout=out, stderr=subprocess.STDOUT, cwd=self.dir, **kw)
        self.procs.append((p, name))
        return p

    def log(self, name):
        with open(os.path.join(self.dir, name + ".out")) as f:
            return f.read()

    def stop(self):
        for p, _ in reversed(self.procs):
            if p.poll() is None:
                p.send_signal(signal.SIGTERM)
                try:
                    p.wait(20)
                except subprocess.TimeoutExpired:
                    p.kill()
                    p.wait()
        shutil.rmtree(self.dir, ignore_errors=True)


def start_live_site(cls, comp, tool, site, serve_args=()):
    """Starts on cls.p a naming service, AtlasmindComp on `site` (activated) and
    `atlasmind serve`; sets cls.naming, cls.env, cls.url and cls.tool_path."""
    p = cls.p
    port = free_port()
    ns = p.start(["omniNames", "-start", str(port), "-always", "-datadir", p.dir,
                  "-ORBendPoint", "giop:tcp:127.0.0.1:%d" % port], "omniNames")

    def listening():
        if ns.poll() is not None:
            raise AssertionError("omniNames ended: " + p.log("omniNames"))
        with socket.socket() as s:
            return s.connect_ex(("127.0.0.1", port)) == 0
    wait_for("the naming service", listening)
    cls.naming = "127.0.0.1:%d" % port
    cls.env = dict(os.environ, ATLASMIND_NAMING=cls.naming)
    cls.tool_path = tool
    p.start([comp, "-o", "corba.nameservers:" + cls.naming, "-o", "corba.endpoint:127.0.0.1:",
             "-o", "exec_cxt.periodic.rate:100",
             "-o", "Atlasmin.Atlasmind.conf.default.filename:" + site], "component")
    wait_for("the component's name", lambda: "Atlasmind0" in run_tool(cls, "ls", check=False))
    run_tool(cls, "activate")
    server = p.start([tool, "-ORBendPoint", "giop:tcp:127.0.0.1:", "serve", "--listen", "127.0.0.1:0",
                      *serve_args], "serve", env=cls.env)

    def announced():
        if server.poll() is not None:
            raise AssertionError("atlasmind serve ended: " + p.log("serve"))
        m = re.search(r"at (http://127\.0\.0\.1:\d+/)", p.log("serve"))
        return m and m.group(1)
    cls.url = wait_for("the server's address", announced)

    def healthy():
        try:
            return urllib.request.urlopen(cls.url + "healthz", timeout=5).status == 200
        except OSError:
            return False
    wait_for("the server's first poll", healthy)


def run_tool(cls, *args, check=True):
    r = subprocess.run([cls.tool_path, *args], env=cls.env, capture_output=True, text=True, timeout=60)
    if check and r.returncode != 0:
        raise AssertionError("atlasmind %s: %s%s" % (" ".join(args), r.stdout, r.stderr))
    return r.stdout


def start_chromium(cls, extra_args=(), logs=("browser",), viewport=None):
    """Headless Debian chromium on cls.url, its profile in cls.p's directory; sets cls.driver.
    With viewport=(width, height, touch) the page is laid out at exactly that size,
    as a phone (touch, narrow) or a desktop screen shows it."""
    options = webdriver.ChromeOptions()
    options.binary_location = shutil.which("chromium") or "/usr/bin/chromium"
    for a in ["--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
              "--disable-background-networking", "--disable-component-update", "--disable-sync",
              "--user-data-dir=" + os.path.join(cls.p.dir, "chromium"), "--window-size=1400,900",
              "--force-device-scale-factor=1", *extra_args]:
        options.add_argument(a)
    if os.geteuid() == 0:
        options.add_argument("--no-sandbox")
    options.set_capability("goog:loggingPrefs", {name: "ALL" for name in logs})
    service = Service(shutil.which("chromedriver") or "/usr/bin/chromedriver",
                      log_output=os.path.join(cls.p.dir, "chromedriver.log"))
    cls.driver = webdriver.Chrome(service=service, options=options)
    cls.driver.set_page_load_timeout(60)
    if viewport:
        width, height, touch = viewport
        cls.driver.execute_cdp_cmd("Emulation.setDeviceMetricsOverride", {
            "width": width, "height": height, "deviceScaleFactor": 1, "mobile": touch})
        cls.driver.execute_cdp_cmd("Emulation.setTouchEmulationEnabled", {"enabled": touch, "maxTouchPoints": 5})
    open_page(cls.driver, cls.url)


def open_page(driver, url):
    """The page loaded afresh, once its modules are installed and its first data drawn."""
    driver.get(url)
    wait_for("the page to start", lambda: driver.execute_script("return document.body.dataset.ready") == "yes")


class SiteInBrowser(unittest.TestCase):
    """A site and a browser for a whole test class; subclasses say how each
    starts (start_site, start_browser). Both are stopped after the class,
    and a start that fails stops what had started."""

    @classmethod
    def setUpClass(cls):
        cls.p = Processes()
        try:
            cls.start_site()
            cls.start_browser()
        except BaseException:
            cls.p.stop()
            raise

    @classmethod
    def tearDownClass(cls):
        try:
            cls.driver.quit()
        finally:
            cls.p.stop()


TILES_SETTLED = (
    "const t = [...document.querySelectorAll('#map img.leaflet-tile')];"
    "return t.length > 0 && t.every(i => i.complete && i.naturalWidth == 256 &&"
    " i.classList.contains('leaflet-tile-loaded') && getComputedStyle(i).opacity === '1')")


def centre(vertices):
    return sum(v[0] for v in vertices) / len(vertices), sum(v[1] for v in vertices) / len(vertices)


def overlap(a, b):
    """Whether two [left, top, right, bottom] rectangles share any pixel."""
    return a[0] < b[2] and b[0] < a[2] and a[1] < b[3] and b[1] < a[3]


class LivePage(SiteInBrowser):
    """The live page on a desktop screen; every test starts from a fresh load
    of the page, so none depends on another or on their order."""
    viewport = (1280, 800, False)

    @classmethod
    def start_site(cls):
        start_live_site(cls, ARGS.comp, ARGS.tool, ARGS.site)
        cls.areas = json.load(urllib.request.urlopen(cls.url + "api/areas"))["areas"]
        cls.shapes = {s["id"]: s for s in json.load(urllib.request.urlopen(cls.url + "api/shapes"))}

    @classmethod
    def tool(cls, *args, check=True):
        return run_tool(cls, *args, check=check)

    @classmethod
    def start_browser(cls):
        start_chromium(cls, ["--hide-scrollbars"], logs=("browser", "performance"), viewport=cls.viewport)

    def setUp(self):
        for log in ("browser", "performance"):
            self.driver.get_log(log)
        open_page(self.driver, self.url)

    def js(self, script, *args):
        return self.driver.execute_script(script, *args)

    def rect(self, selector):
        return self.js("const r = document.querySelector(arguments[0]).getBoundingClientRect();"
                       "return [r.left, r.top, r.right, r.bottom]", selector)

    def population_in_table(self, area):
        return self.js("const r = document.querySelector('#area-table tr[data-area=\"' + arguments[0] + '\"]');"
                       "return r && r.dataset.population", area)

    def push_into(self, area, persons):
        cx, cy = centre(area["vertices"])
        self.tool("push", *["%g,%g" % (cx + 0.05 * i, cy) for i in range(persons)])
        wait_for("the table to show %d in area %d" % (persons, area["id"]),
                 lambda: self.population_in_table(area["id"]) == str(persons))

    def test_tiles_and_labels_are_drawn(self):
        # In the DOM: loaded tiles, and one label per area with its id and population.
        wait_for("tiles", lambda: self.js(TILES_SETTLED), timeout=60)
        labels = wait_for("labels", lambda: self.js(
            "return [...document.querySelectorAll('.area-label')].map(e => e.innerText)") or None)
        self.assertEqual(len(labels), len(self.areas))
        for area in self.areas:
            self.assertTrue(any(l.startswith("#%d" % area["id"]) for l in labels), (area["id"], labels))
        rows = self.js("return [...document.querySelectorAll('#area-table tr[data-area]')].map(r => r.dataset.area)")
        self.assertEqual(rows, [str(a["id"]) for a in self.areas])
        # On a screenshot: the map shows the grid's colours (free white, occupied
        # black) and each label's plate sits on the map where the DOM puts it.
        png = self.driver.get_screenshot_as_png()
        if ARGS.screenshot and self.viewport == LivePage.viewport:
            with open(ARGS.screenshot, "wb") as f:
                f.write(png)
        width, height, rows = decode_png(png)
        box = [round(v) for v in self.rect("#map")]
        seen = set()
        for y in range(max(box[1], 0) + 1, min(box[3], height) - 1, 3):
            for x in range(box[0] + 1, min(box[2], width) - 1, 3):
                seen.add(rows[y][x])
        self.assertIn((255, 255, 255), seen)
        self.assertTrue(any(max(c) < 60 for c in seen), "no occupied (dark) cells on the map")
        self.assertIn((232, 200, 120), seen, "no unknown (tan) cells on the map")
        plates = self.js("return [...document.querySelectorAll('.area-label')].map(e => {"
                         " const r = e.getBoundingClientRect(); return [Math.round(r.left + 2), Math.round(r.top + 2)]; })")
        for x, y in plates:
            if 0 <= x < width and 0 <= y < height:
                r, g, b = rows[y][x]
                self.assertTrue(min(r, g, b) > 200, "label plate at %d,%d is %s" % (x, y, (r, g, b)))

    def test_a_pushed_sample_changes_the_population_shown(self):
        first = self.areas[0]
        wanted = 4 if self.population_in_table(first["id"]) != "4" else 2
        self.push_into(first, wanted)
        wait_for("the label to show it", lambda: any(
            l.split("\n") == ["#%d" % first["id"], str(wanted)]
            for l in self.js("return [...document.querySelectorAll('.area-label')].map(e => e.innerText)")))
        total = self.js("return document.getElementById('totals').innerText")
        self.assertTrue(total.startswith("%d person" % wanted), total)

    def test_no_console_error_and_no_request_leaves_the_server(self):
        wait_for("tiles", lambda: self.js(TILES_SETTLED), timeout=60)
        errors = [e for e in self.driver.get_log("browser") if e["level"] in ("SEVERE", "WARNING")]
        self.assertEqual(errors, [])
        ours, network = [], []
        for entry in self.driver.get_log("performance"):
            message = json.loads(entry["message"])["message"]
            if message["method"] == "Network.requestWillBeSent":
                url = message["params"]["request"]["url"]
                if message["params"].get("documentURL", "").startswith(self.url):
                    ours.append(url)
                if re.match(r"(https?|wss?|ftp)://", url):
                    network.append(url)
        self.assertTrue(any(u.endswith("/vendor/leaflet/leaflet.js") for u in ours), ours)
        self.assertTrue(any("/tiles/" in u for u in ours), ours)
        # Everything the page asked for came from the server; the browser
        # itself reached no other host either.
        self.assertEqual([u for u in ours if not u.startswith(self.url) and not u.startswith("data:")], [])
        self.assertEqual([u for u in network if not u.startswith(self.url)], [])

    def test_the_map_takes_its_place_on_the_screen(self):
        width, height, _ = self.viewport
        self.assertEqual(self.js("return [innerWidth, innerHeight]"), [width, height])
        map_box, side = self.rect("#map"), self.rect("#side")
        header = self.rect("#header")
        if width < 700:
            # A phone: the map first, at full width and most of the screen's
            # height, the side bar below it.
            self.assertEqual([map_box[0], map_box[2]], [0, width])
            self.assertGreaterEqual(map_box[3] - map_box[1], 0.5 * height)
            self.assertGreaterEqual(side[1], map_box[3] - 1)
            self.assertEqual([side[0], side[2]], [0, width])
        else:
            # A desktop: the map beside the side bar, from the header to the bottom.
            self.assertGreaterEqual(map_box[2] - map_box[0], 0.6 * width)
            self.assertAlmostEqual(map_box[1], header[3], delta=1)
            self.assertAlmostEqual(map_box[3], height, delta=1)
            self.assertGreaterEqual(side[0], map_box[2] - 1)

    def test_the_legend_leaves_the_site_clear(self):
        site = self.js(
            "const m = window.atlasmind.config.map, map = window.atlasmind.map;"
            "const a = map.latLngToContainerPoint([m.origin.y, m.origin.x]);"
            "const b = map.latLngToContainerPoint([m.origin.y + m.height * m.yScale, m.origin.x + m.width * m.xScale]);"
            "const r = document.getElementById('map').getBoundingClientRect();"
            "return [r.left + a.x, r.top + b.y, r.left + b.x, r.top + a.y]")
        legend = self.rect("#legend")
        map_box = self.rect("#map")
        self.assertFalse(overlap(site, legend), "legend %s over the site %s" % (legend, site))
        # And the whole site is in view, not just pushed out of the legend's way.
        self.assertTrue(site[0] >= map_box[0] - 1 and site[1] >= map_box[1] - 1 and site[2] <= map_box[2] + 1
                        and site[3] <= map_box[3] + 1, (site, map_box))
        self.assertGreater((site[2] - site[0]) * 2, map_box[2] - map_box[0] - (legend[2] - legend[0]),
                           "the site is drawn much smaller than its room")

    def chart(self):
        """The areas the chart shows, in order, with their colours."""
        return self.js("const c = Chart.getChart(document.querySelector('#chart-box canvas'));"
                       "return c.data.datasets.map(d => [Number(d.label), d.borderColor])")

    def test_the_chart_shows_the_five_busiest_and_others_on_request(self):
        counting = [a for a in self.areas if self.shapes[a["id"]]["counts"]]
        busy = counting[-1]
        self.push_into(busy, 9)
        wait_for("the busiest area in the chart", lambda: busy["id"] in [i for i, _ in self.chart()])
        shown = self.chart()
        self.assertEqual(len(shown), 5)
        self.assertEqual(shown[0][0], busy["id"])
        self.assertEqual(len({c for _, c in shown}), 5, "colours repeat: %s" % shown)
        # Another area, picked by hand, joins them in a colour of its own.
        other = next(a["id"] for a in self.areas if a["id"] not in [i for i, _ in shown])
        self.js("document.getElementById('chart-picker').open = true")
        self.driver.find_element("css selector", '#chart-picker input[value="%d"]' % other).click()
        picked = wait_for("the picked area", lambda: other in [i for i, _ in self.chart()] and self.chart())
        self.assertEqual(sorted(i for i, _ in picked), sorted([i for i, _ in shown] + [other]))
        self.assertEqual(len({c for _, c in picked}), 6, "colours repeat: %s" % picked)
        self.assertEqual({i: c for i, c in picked if i != other}, dict(shown), "colours changed on a pick")
        self.driver.find_element("id", "chart-busiest").click()
        wait_for("the busiest five again", lambda: len(self.chart()) == 5 and other not in [i for i, _ in self.chart()])


class NarrowPage(LivePage):
    """The same page on a phone's screen, touched instead of clicked."""
    viewport = (390, 844, True)


class GoneComponent(SiteInBrowser):
    """A component that stops answering: the page says that what it shows is stale."""

    @classmethod
    def start_site(cls):
        start_live_site(cls, ARGS.comp, ARGS.tool, ARGS.site)

    @classmethod
    def start_browser(cls):
        start_chromium(cls)

    def js(self, script):
        return self.driver.execute_script(script)

    def test_a_gone_component_greys_the_page_and_says_since_when(self):
        d = self.driver
        wait_for("labels", lambda: self.js("return document.querySelectorAll('.area-label').length") > 0)
        self.assertEqual(self.js("return document.body.dataset.stale"), "no")
        updated = self.js("return document.getElementById('updated').innerText")
        self.assertTrue(updated.startswith("updated "), updated)
        before = time.time()
        component = next(p for p, name in self.p.procs if name == "component")
        component.send_signal(signal.SIGTERM)
        component.wait(30)
        wait_for("the page to go stale", lambda: self.js("return document.body.dataset.stale") == "yes")
        stale = self.js("return document.getElementById('stale').innerText")
        self.assertTrue(stale.startswith("stale since "), stale)
        since = float(self.js("return document.getElementById('stale').dataset.since"))
        self.assertTrue(before - 60 < since <= time.time(), (before, since))
        self.assertEqual(self.js("return document.getElementById('updated').innerText"), updated)
        self.assertIn("grayscale", self.js(
            "return getComputedStyle(document.querySelector('#map .leaflet-map-pane')).filter"))
        self.assertIn("grayscale", self.js("return getComputedStyle(document.getElementById('area-table')).filter"))

        # The server answers for the areas with the last ones, marked stale.
        with self.assertRaises(urllib.error.HTTPError) as refused:
            urllib.request.urlopen(self.url + "api/areas", timeout=10)
        self.assertEqual(refused.exception.code, 503)
        body = json.load(refused.exception)
        self.assertEqual((body["stale"], body["staleSince"]), (True, since))
        self.assertTrue(body["areas"])

        # A page opened now starts from that, and says so from the start.
        open_page(d, self.url)
        self.assertEqual(self.js("return document.body.dataset.stale"), "yes")
        self.assertEqual(self.js("return document.querySelectorAll('.area-label').length"), len(body["areas"]))
        self.assertEqual(float(self.js("return document.getElementById('stale').dataset.since")), since)
        errors = [e for e in d.get_log("browser") if e["level"] == "SEVERE" and "/api/areas" not in e["message"]]
        self.assertEqual(errors, [])


def browser_test_arguments():
    """The options of a test of one site's page or of the overview: --comp, --tool and --site (made absolute) and
    --screenshot; with the arguments left for unittest."""
    parser = argparse.ArgumentParser()
    parser.add_argument("--comp", required=True)
    parser.add_argument("--tool", required=True)
    parser.add_argument("--site", required=True)
    parser.add_argument("--screenshot")
    args, rest = parser.parse_known_args()
    args.comp, args.tool, args.site = map(os.path.abspath, (args.comp, args.tool, args.site))
    return args, [sys.argv[0]] + rest


if __name__ == "__main__":
    ARGS, argv = browser_test_arguments()
    unittest.main(argv=argv, verbosity=2)
