#!/usr/bin/python3
"""The site's history across a restart of the server, and the page looking
back at it, with real processes: a naming service, AtlasmindComp, the
scripted tracker (`simulate-walk --as Tracker0`) walking persons through the
site for about 30 s, and `atlasmind serve --history FILE --persons-from` on
them, replaced half-way by a second server on the same store (started before
the first is stopped, as a careful restart does).

    history_test.py --comp AtlasmindComp --tool atlasmind --site SITE.dat [--screenshot OUT.png] [Class]

UnbrokenHistory needs no browser; PageLooksBack drives headless Chromium.
"""
import json
import os
import re
import socket
import sys
import time
import unittest
import urllib.error
import urllib.request

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from page_test import Processes, browser_test_arguments, free_port, open_page, start_chromium, wait_for  # noqa: E402

ARGS = None
WALK_SECONDS = 30


def get_json(url):
    with urllib.request.urlopen(url, timeout=30) as r:
        return json.load(r)


class WalkedSite:
    """The processes of one walk and a restart, shared by a test class."""

    def __init__(self):
        self.p = Processes()
        self.store = os.path.join(self.p.dir, "history.sqlite")

    def tool(self, *args, check=True):
        import subprocess
        r = subprocess.run([ARGS.tool, *args], env=self.env, capture_output=True, text=True, timeout=60)
        if check and r.returncode != 0:
            raise AssertionError("atlasmind %s: %s%s" % (" ".join(args), r.stdout, r.stderr))
        return r.stdout

    def start_naming(self):
        port = free_port()
        ns = self.p.start(["omniNames", "-start", str(port), "-always", "-datadir", self.p.dir,
                           "-ORBendPoint", "giop:tcp:127.0.0.1:%d" % port], "omniNames")

        def listening():
            if ns.poll() is not None:
                raise AssertionError("omniNames ended: " + self.p.log("omniNames"))
            with socket.socket() as s:
                return s.connect_ex(("127.0.0.1", port)) == 0
        wait_for("the naming service", listening)
        self.env = dict(os.environ, ATLASMIND_NAMING="127.0.0.1:%d" % port)

    def start_component_and_tracker(self):
        # The component runs where it sees the site's folder as examples/, so
        # that a picture names the site as the tree does.
        os.symlink(os.path.dirname(ARGS.site), os.path.join(self.p.dir, "examples"))
        site = os.path.join("examples", os.path.basename(ARGS.site))
        self.p.start([ARGS.comp, "-o", "corba.nameservers:" + self.env["ATLASMIND_NAMING"],
                      "-o", "corba.endpoint:127.0.0.1:", "-o", "exec_cxt.periodic.rate:100",
                      "-o", "Atlasmin.Atlasmind.conf.default.filename:" + site], "component")
        wait_for("the component's name", lambda: "Atlasmind0" in self.tool("ls", check=False))
        self.tool("activate")
        self.p.start([ARGS.tool, "-ORBendPoint", "giop:tcp:127.0.0.1:", "simulate-walk", ARGS.site, "--as", "Tracker0",
                      "--persons", "8", "--rate", "5", "--step", "0.25"], "tracker", env=self.env)
        wait_for("the tracker's name", lambda: "Tracker0" in self.tool("ls", check=False), timeout=60)
        self.tool("connect", "Tracker0:out", "Atlasmind0:persons")

    def start_server(self, name):
        server = self.p.start([ARGS.tool, "-ORBendPoint", "giop:tcp:127.0.0.1:", "serve", "--listen", "127.0.0.1:0",
                               "--history", self.store, "--persons-from", "Tracker0.rtc:out"], name, env=self.env)

        def announced():
            if server.poll() is not None:
                raise AssertionError("atlasmind serve ended: " + self.p.log(name))
            m = re.search(r"at (http://127\.0\.0\.1:\d+/)", self.p.log(name))
            return m and m.group(1)
        url = wait_for("the server's address", announced)
        return server, url

    def last_second(self, url):
        series = get_json(url + "api/history?from=%d" % (time.time() - 60))["series"]
        return max((p[0] for s in series for p in s["points"]), default=None)

    def start(self):
        self.start_naming()
        self.start_component_and_tracker()
        first, url = self.start_server("serve-1")
        self.began = wait_for("the first server's first second", lambda: self.last_second(url), timeout=60)
        time.sleep(WALK_SECONDS / 2)
        second, self.url = self.start_server("serve-2")
        # The new server writes its own seconds before the old one stops.
        handover = time.time()
        wait_for("the second server's seconds", lambda: (self.last_second(self.url) or 0) > handover + 1, timeout=60)
        first.terminate()
        first.wait(30)
        self.restarted = int(handover)
        time.sleep(WALK_SECONDS / 2)
        self.ended = self.last_second(self.url)

    def stop(self):
        self.p.stop()


def history(url, start, end, step=1):
    return get_json(url + "api/history?from=%d&to=%d&step=%d" % (start, end, step))


class UnbrokenHistory(unittest.TestCase):
    """A history read at 1 s has every second of the walk, across the restart."""

    @classmethod
    def setUpClass(cls):
        cls.site = WalkedSite()
        try:
            cls.site.start()
        except BaseException:
            cls.site.stop()
            raise

    @classmethod
    def tearDownClass(cls):
        cls.site.stop()

    def test_every_second_of_the_walk_has_a_row_for_every_area(self):
        s = self.site
        areas = [a["id"] for a in get_json(s.url + "api/areas")["areas"]]
        body = history(s.url, s.began, s.ended + 1)
        seconds = {}
        for series in body["series"]:
            seconds.setdefault(series["area"], set()).update(p[0] for p in series["points"])
        self.assertEqual(sorted(seconds), sorted(areas))
        wanted = set(range(s.began, s.ended + 1))
        self.assertGreaterEqual(len(wanted), WALK_SECONDS - 2)
        self.assertLess(s.began, s.restarted)
        self.assertLess(s.restarted, s.ended)
        for area, got in seconds.items():
            self.assertEqual(sorted(wanted - got), [], "area %d misses seconds (the restart was at %d)"
                             % (area, s.restarted))
        # The same seconds come back as CSV.
        with urllib.request.urlopen(s.url + "api/history.csv?from=%d&to=%d&step=1" % (s.began, s.ended + 1)) as r:
            rows = r.read().decode().splitlines()[1:]
        self.assertEqual(len(rows), len(areas) * len(wanted))

    def test_the_walk_crossed_links_and_stayed_in_areas(self):
        s = self.site
        flows = get_json(s.url + "api/flows?from=%d&to=%d" % (s.began - 60, s.ended + 60))["links"]
        self.assertTrue(flows and all(f["count"] > 0 for f in flows), flows)
        links = {(a["id"], l["id"]) for a in get_json(s.url + "api/areas")["areas"] for l in a["links"]}
        for f in flows:
            self.assertIn((f["from"], f["to"]), links, "a crossing of no border link")
        dwell = get_json(s.url + "api/dwell?from=%d&to=%d" % (s.began - 60, s.ended + 60))["areas"]
        self.assertTrue(any(d["count"] > 0 for d in dwell), dwell)
        for d in dwell:
            self.assertEqual(sum(d["counts"]), d["count"])
            self.assertEqual(len(d["counts"]), len(d["bounds"]) + 1)

    def test_bad_parameters_get_one_line_naming_them(self):
        cases = [("api/dwell?from=soon", 400, "from: 'soon'"),
                 ("api/dwell?from=100&to=50", 400, "to: must come after from"),
                 ("api/dwell?from=0&to=100000000", 400, "from: the range may span at most 366 days"),
                 ("api/positions", 400, "at: give the moment"),
                 ("api/positions?at=yesterday", 400, "at: 'yesterday'"),
                 ("heat/0/0/0.png?from=0&to=99999999", 400, "at most 31 days"),
                 ("heat/99/0/0.png", 404, "zoom 99 is outside")]
        for path, status, words in cases:
            with self.subTest(path=path):
                with self.assertRaises(urllib.error.HTTPError) as e:
                    urllib.request.urlopen(self.site.url + path, timeout=30)
                self.assertEqual(e.exception.code, status)
                body = e.exception.read().decode()
                self.assertIn(words, body)
                self.assertEqual(len(json.loads(body)["error"].splitlines()), 1)


class PageLooksBack(unittest.TestCase):
    """The page on the walked site: its cursor, flows, dwell and heatmap."""

    @classmethod
    def setUpClass(cls):
        cls.site = WalkedSite()
        try:
            cls.site.start()
            cls.p, cls.url = cls.site.p, cls.site.url
            start_chromium(cls, ["--hide-scrollbars"], viewport=(1400, 900, False))
        except BaseException:
            cls.site.stop()
            raise

    @classmethod
    def tearDownClass(cls):
        try:
            cls.driver.quit()
        finally:
            cls.site.stop()

    def setUp(self):
        self.driver.get_log("browser")
        open_page(self.driver, self.url)

    def js(self, script, *args):
        return self.driver.execute_script(script, *args)

    def table(self):
        return self.js("return Object.fromEntries([...document.querySelectorAll('#area-table tr[data-area]')]"
                       ".map(r => [r.dataset.area, r.dataset.population]))")

    def put_cursor_at(self, t):
        """A drag on the chart that ends at second t, as a user's pointer does it."""
        from selenium.webdriver.common.action_chains import ActionChains
        canvas = self.driver.find_element("css selector", "#chart-box canvas")
        x, y, w, h = self.js("const c = Chart.getChart(arguments[0]), r = arguments[0].getBoundingClientRect();"
                             "return [c.scales.x.getPixelForValue(arguments[1]), (c.chartArea.top + c.chartArea.bottom) / 2,"
                             " r.width, r.height]", canvas, t + 0.5)
        ActionChains(self.driver).move_to_element_with_offset(canvas, int(x - w / 2) - 30, int(y - h / 2)) \
            .click_and_hold().move_by_offset(15, 0).move_by_offset(15, 0).release().perform()

    def show_custom_range(self, start, end):
        """The chart on [start, end), picked in the custom range's fields."""
        self.driver.find_element("css selector", '#range-picker button[data-range="custom"]').click()
        self.js("const put = (id, t) => { const d = new Date(t * 1000);"
                " document.getElementById(id).value = new Date(d.getTime() - d.getTimezoneOffset() * 60000)"
                ".toISOString().slice(0, 19); }; put('range-from', arguments[0]); put('range-to', arguments[1]);",
                start, end)
        self.driver.find_element("css selector", "#range-custom button").click()
        box = lambda: self.js("return Object.assign({}, document.getElementById('chart-box').dataset)")
        wait_for("the custom range", lambda: box()["from"] == str(start) and box()["to"] == str(end))

    def past_second(self):
        """A second before the restart whose populations differ from those now."""
        s = self.site
        body = history(self.url, s.began, s.ended + 1)
        by_second = {}
        for series in body["series"]:
            for t, v in series["points"]:
                by_second.setdefault(t, {})[str(series["area"])] = str(v)
        now = self.table()
        for t in range(s.began + 3, s.restarted - 2):
            if by_second.get(t) and by_second[t] != now:
                return t, by_second[t]
        self.fail("no second of the walk differs from now")

    def test_the_cursor_shows_a_past_second_until_live_is_pressed(self):
        wait_for("the chart's history", lambda: self.js(
            "return Chart.getChart(document.querySelector('#chart-box canvas')).data.datasets.some(d => d.data.length > 20)"),
            timeout=60)
        t, populations = self.past_second()
        # A range of the walk alone, where a pixel of the chart is a fraction of a second.
        self.show_custom_range(self.site.began - 2, self.site.ended + 2)
        self.put_cursor_at(t)
        wait_for("the cursor", lambda: self.js("return document.getElementById('chart-box').dataset.cursor") == str(t))
        wait_for("the table of second %d" % t, lambda: self.table() == populations)
        self.assertEqual(self.js("return document.body.dataset.moment"), "past")
        notice = self.driver.find_element("id", "moment")
        self.assertTrue(notice.is_displayed())
        self.assertIn("not live", notice.text)
        # The map's labels say the same as the table.
        labels = self.js("return [...document.querySelectorAll('.area-label')].map(e => e.innerText.split('\\n'))")
        counting = {str(sh["id"]) for sh in get_json(self.url + "api/shapes") if sh["counts"]}
        for area, population in populations.items():
            if area in counting:
                self.assertIn(["#" + area, population], labels)
        # The persons drawn are those stored for that second.
        stored = get_json(self.url + "api/positions?at=%d" % t)["persons"]
        self.assertGreater(len(stored), 0)
        self.assertEqual(self.js("return document.querySelectorAll('#map path.person').length"), len(stored))
        self.driver.find_element("id", "live-button").click()
        wait_for("live again", lambda: self.js("return document.body.dataset.moment") == "live")
        # And the chart back on a range that ends now.
        wait_for("a live range", lambda: self.js("return document.getElementById('chart-box').dataset.live") == "yes")
        self.assertFalse(notice.is_displayed())
        self.assertEqual(self.js("return document.getElementById('chart-box').dataset.cursor"), "")

    def test_ranges_read_the_store_at_their_step(self):
        for key, span, step in [("1h", 3600, 1), ("24h", 86400, 60), ("7d", 7 * 86400, 300), ("5m", 300, 1)]:
            with self.subTest(range=key):
                self.driver.find_element("css selector", '#range-picker button[data-range="%s"]' % key).click()
                box = lambda: self.js("return Object.assign({}, document.getElementById('chart-box').dataset)")
                wait_for("the range " + key, lambda: box()["step"] == str(step))
                self.assertEqual(int(box()["to"]) - int(box()["from"]), span)
                wait_for("points of the walk", lambda: self.js(
                    "return Chart.getChart(document.querySelector('#chart-box canvas')).data.datasets"
                    ".some(d => d.data.length > 1)"), timeout=60)
        self.driver.find_element("css selector", '#range-picker button[data-range="custom"]').click()
        self.assertTrue(self.driver.find_element("id", "range-custom").is_displayed())

    def test_flows_and_dwell_of_the_walk_are_shown(self):
        now = int(time.time())
        flows = get_json(self.url + "api/flows?from=%d&to=%d" % (now - 300, now + 1))["links"]
        wanted = sorted("%d→%d: %d" % (f["from"], f["to"], f["count"]) for f in flows)
        self.assertTrue(wanted)
        # The page asks again every 15 s while live: what it drew before the
        # answer above may lack a link crossed since, what it draws later
        # may have counted more.
        pairs = lambda labels: sorted(l.split(":")[0] for l in labels)
        labels = lambda: self.js("return [...document.querySelectorAll('.flow-label')].map(e => e.innerText)")
        shown = wait_for("flow arrows of every link crossed", lambda: (
            lambda now_shown: set(pairs(wanted)) <= set(pairs(now_shown)) and now_shown)(labels()), timeout=60)
        self.assertEqual(len(self.js("return document.querySelectorAll('path.flow-arrow')")), len(shown))
        rows = wait_for("dwell rows", lambda: self.js(
            "return [...document.querySelectorAll('#dwell-table tr[data-area]')].map(r => r.innerText.split('\\t'))")
            or None)
        dwell = {str(d["area"]): d for d in get_json(self.url + "api/dwell?from=%d&to=%d" % (now - 300, now + 1))["areas"]}
        for area, stays, median, p90 in rows:
            self.assertIn(area, dwell)
            self.assertGreaterEqual(int(stays), 1)
            self.assertRegex(median, r"^(> )?[\d.]+ (s|min|h)$")

    def heat_pixels_under(self, points):
        """For each map point [x, y], the heat layer's alpha there (or None where no tile is)."""
        return self.js("""
            const map = window.atlasmind.map, out = [];
            const tiles = [...document.querySelectorAll('.heat-tiles img.leaflet-tile-loaded')];
            for (const [x, y] of arguments[0]) {
              const p = map.latLngToContainerPoint([y, x]), box = map.getContainer().getBoundingClientRect();
              const img = tiles.find(i => { const r = i.getBoundingClientRect();
                return box.left + p.x >= r.left && box.left + p.x < r.right && box.top + p.y >= r.top && box.top + p.y < r.bottom; });
              if (!img) { out.push(null); continue; }
              const r = img.getBoundingClientRect(), c = document.createElement('canvas');
              c.width = img.naturalWidth; c.height = img.naturalHeight;
              const g = c.getContext('2d'); g.drawImage(img, 0, 0);
              const px = Math.floor((box.left + p.x - r.left) * img.naturalWidth / r.width);
              const py = Math.floor((box.top + p.y - r.top) * img.naturalHeight / r.height);
              out.push(g.getImageData(px, py, 1, 1).data[3]);
            }
            return out;""", points)

    def test_the_heatmap_toggles_and_colours_where_the_walk_went(self):
        toggle = lambda: self.driver.find_element(
            "xpath", "//label[contains(., 'Heatmap')]//input[@type='checkbox']")
        self.assertFalse(toggle().is_selected())
        self.assertEqual(self.js("return document.querySelectorAll('.heat-tiles').length"), 0)
        toggle().click()
        wait_for("heat tiles", lambda: self.js(
            "const t = [...document.querySelectorAll('.heat-tiles img.leaflet-tile')];"
            "return t.length > 0 && t.every(i => i.complete && i.naturalWidth == 256)"), timeout=60)
        s = self.site
        stored = []
        for t in range(s.began + 2, s.ended, 4):
            stored += get_json(self.url + "api/positions?at=%d" % t)["persons"]
        self.assertGreater(len(stored), 10)
        alphas = self.heat_pixels_under(stored)
        seen = [a for a in alphas if a is not None]
        self.assertGreater(len(seen), len(stored) // 2, "most stored positions lie on a heat tile")
        # Pixels at the edge of a heat cell may fall in the next one.
        self.assertGreater(sum(a > 0 for a in seen), 0.8 * len(seen), alphas)
        # Far outside the site nobody stood.
        m = self.js("return window.atlasmind.config.map")
        corner = [[m["origin"]["x"] + 0.01, m["origin"]["y"] + 0.01]]
        self.assertIn(self.heat_pixels_under(corner)[0], (None, 0))
        if ARGS.screenshot:
            self.show_custom_range(s.began - 2, s.ended + 2)
            self.put_cursor_at(s.restarted - 5)
            wait_for("the past", lambda: self.js("return document.body.dataset.moment") == "past")
            time.sleep(1)
            with open(ARGS.screenshot, "wb") as f:
                f.write(self.driver.get_screenshot_as_png())
        toggle().click()
        wait_for("no heat tiles", lambda: self.js("return document.querySelectorAll('.heat-tiles').length") == 0)

    def test_no_console_error(self):
        time.sleep(2)
        errors = [e for e in self.driver.get_log("browser") if e["level"] in ("SEVERE", "WARNING")]
        self.assertEqual(errors, [])


if __name__ == "__main__":
    ARGS, argv = browser_test_arguments()
    unittest.main(argv=argv, verbosity=2)
