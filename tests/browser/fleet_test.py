#!/usr/bin/python3
"""The overview of `atlasmind serve --all` in a real headless Chromium: three
real components on two private naming services show as cards; a click opens
a site's own page; a component stopped with SIGSTOP holds up no other card;
one killed goes grey and comes back when started again.

    fleet_test.py --comp AtlasmindComp --tool atlasmind --site SITE.dat [--screenshot OUT.png]
"""
import json
import os
import re
import signal
import socket
import subprocess
import sys
import time
import unittest
import urllib.request

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from page_test import SiteInBrowser, browser_test_arguments, free_port, start_chromium, wait_for  # noqa: E402

ARGS = None
FLOORS = [("floor1", 0), ("floor2", 0), ("floor3", 1)]  # host context, naming service


class Overview(SiteInBrowser):

    @classmethod
    def tearDownClass(cls):
        # A stopped process would keep a pending SIGTERM for ever.
        for p in getattr(cls, "comps", {}).values():
            if p.poll() is None:
                p.send_signal(signal.SIGCONT)
        super().tearDownClass()

    @classmethod
    def start_site(cls):
        cls.naming = [cls.start_naming(i) for i in range(2)]
        cls.env = dict(os.environ)
        cls.comps = {}
        for floor, ns in FLOORS:
            cls.start_floor(floor, ns)
        server = cls.p.start([ARGS.tool, "-n", ",".join(cls.naming), "--timeout", "2",
                              "-ORBendPoint", "giop:tcp:127.0.0.1:", "serve", "--all",
                              "--listen", "127.0.0.1:0"], "serve")

        def announced():
            if server.poll() is not None:
                raise AssertionError("atlasmind serve ended: " + cls.p.log("serve"))
            m = re.search(r"at (http://127\.0\.0\.1:\d+/)", cls.p.log("serve"))
            return m and m.group(1)
        cls.url = wait_for("the server's address", announced)

    @classmethod
    def start_naming(cls, i):
        port = free_port()
        name = "omniNames%d" % i
        os.makedirs(os.path.join(cls.p.dir, name))
        cls.p.start(["omniNames", "-start", str(port), "-always", "-datadir", os.path.join(cls.p.dir, name),
                     "-ORBendPoint", "giop:tcp:127.0.0.1:%d" % port], name)

        def listening():
            with socket.socket() as s:
                return s.connect_ex(("127.0.0.1", port)) == 0
        wait_for("naming service %d" % i, listening)
        return "127.0.0.1:%d" % port

    @classmethod
    def start_floor(cls, floor, ns):
        cls.comps[floor] = cls.p.start(
            [ARGS.comp, "-o", "corba.nameservers:" + cls.naming[ns], "-o", "corba.endpoint:127.0.0.1:",
             "-o", "exec_cxt.periodic.rate:100", "-o", "naming.formats:%s.host_cxt/%%n.rtc" % floor,
             "-o", "Atlasmin.Atlasmind.conf.default.filename:" + ARGS.site], floor)
        wait_for(floor + " to activate", lambda: cls.tool("activate", cls.address(floor), check=False) is not None)

    @classmethod
    def address(cls, floor):
        ns = dict(FLOORS)[floor]
        return "/%s/%s.host_cxt/Atlasmind0.rtc" % (cls.naming[ns], floor)

    @classmethod
    def tool(cls, *args, check=True):
        r = subprocess.run([ARGS.tool, "--timeout", "2", *args], env=cls.env, capture_output=True, text=True,
                           timeout=60)
        if r.returncode != 0:
            if check:
                raise AssertionError("atlasmind %s: %s%s" % (" ".join(args), r.stdout, r.stderr))
            return None
        return r.stdout

    @classmethod
    def start_browser(cls):
        start_chromium(cls)

    def js(self, script):
        return self.driver.execute_script(script)

    def cards(self):
        """name -> the card's data, as the page shows it now."""
        return {c["name"]: c for c in self.js(
            "return [...document.querySelectorAll('#cards .card')].map(c => ({name: c.dataset.name,"
            " reachable: c.dataset.reachable === 'true', persons: Number(c.dataset.persons),"
            " polledAt: Number(c.dataset.polledAt), text: c.innerText, href: c.getAttribute('href'),"
            " gone: c.classList.contains('gone')}))")}

    def card(self, floor):
        return self.cards().get(floor + "-Atlasmind0")

    def answering(self, floor):
        c = self.card(floor)
        return c is not None and c["reachable"] and not c["gone"]

    def test_1_every_site_has_its_card_and_a_click_opens_its_page(self):
        wait_for("three answering cards", lambda: all(self.answering(f) for f, _ in FLOORS))
        self.assertEqual(sorted(self.cards()), ["floor1-Atlasmind0", "floor2-Atlasmind0", "floor3-Atlasmind0"])
        for floor, ns in FLOORS:
            text = self.card(floor)["text"]
            self.assertIn(floor + " · " + self.naming[ns], text)
            self.assertIn("ACTIVE", text)
            self.assertIn("loaded", text)
        if ARGS.screenshot:
            time.sleep(1.5)  # a few samples on the sparklines
            self.driver.save_screenshot(ARGS.screenshot)
        self.driver.find_element("css selector", '.card[data-name="floor3-Atlasmind0"]').click()
        wait_for("the site's page", lambda: self.js("return document.body.dataset.ready") == "yes"
                 and self.driver.current_url.endswith("/site/floor3-Atlasmind0/"))
        wait_for("its header", lambda: self.js("return document.getElementById('component').innerText")
                 == "floor3.host_cxt/Atlasmind0.rtc @ " + self.naming[1])
        wait_for("its tiles", lambda: self.js("return document.querySelectorAll('img.leaflet-tile-loaded').length") > 0)
        self.driver.get(self.url)
        wait_for("the overview again", lambda: self.js("return document.body.dataset.ready") == "yes")

    def test_2_cards_are_filtered_and_sorted(self):
        areas = json.load(urllib.request.urlopen(self.url + "site/floor2-Atlasmind0/api/areas"))["areas"]
        xs = [v[0] for v in areas[0]["vertices"]]
        ys = [v[1] for v in areas[0]["vertices"]]
        cx, cy = sum(xs) / len(xs), sum(ys) / len(ys)
        self.tool("push", self.address("floor2"), *["%g,%g" % (cx + 0.05 * i, cy) for i in range(7)])
        wait_for("floor2's persons", lambda: self.card("floor2")["persons"] == 7)
        self.js("const s = document.getElementById('sort'); s.value = 'persons';"
                "s.dispatchEvent(new Event('change'))")
        # floor2 now counts other persons than its twins, which keep their file's populations.
        cards = self.cards()
        self.assertNotEqual(cards["floor2-Atlasmind0"]["persons"], cards["floor1-Atlasmind0"]["persons"])
        self.assertEqual(list(cards), sorted(cards, key=lambda n: (-cards[n]["persons"], n)))
        self.js("const f = document.getElementById('filter'); f.value = 'floor3';"
                "f.dispatchEvent(new Event('input'))")
        self.assertEqual(list(self.cards()), ["floor3-Atlasmind0"])
        self.js("const f = document.getElementById('filter'); f.value = '';"
                "f.dispatchEvent(new Event('input'))")
        self.assertEqual(len(self.cards()), 3)

    def test_3_a_stopped_component_holds_up_no_other_card(self):
        wait_for("three answering cards", lambda: all(self.answering(f) for f, _ in FLOORS))
        frozen = self.comps["floor1"]
        frozen.send_signal(signal.SIGSTOP)
        try:
            wait_for("floor1 to go grey", lambda: not self.answering("floor1"))
            # The others' cards keep being polled: each shows a poll younger
            # than the server's own limit for calling a site silent.
            for _ in range(5):
                now = self.js("return Date.now() / 1000")
                for floor in ("floor2", "floor3"):
                    c = self.card(floor)
                    self.assertTrue(c["reachable"], c)
                    self.assertLess(now - c["polledAt"], 4.0, c)
                time.sleep(1)
            self.tool("push", self.address("floor3"), "%g,%g" % (self.first_centre("floor3")))
            wait_for("floor3's pushed person", lambda: self.card("floor3")["persons"] == 1)
        finally:
            frozen.send_signal(signal.SIGCONT)
        wait_for("floor1 back", lambda: self.answering("floor1"))

    def first_centre(self, floor):
        areas = json.load(urllib.request.urlopen(self.url + "site/%s-Atlasmind0/api/areas" % floor))["areas"]
        xs = [v[0] for v in areas[0]["vertices"]]
        ys = [v[1] for v in areas[0]["vertices"]]
        return sum(xs) / len(xs), sum(ys) / len(ys)

    def test_4_a_killed_component_goes_grey_and_comes_back(self):
        wait_for("three answering cards", lambda: all(self.answering(f) for f, _ in FLOORS))
        self.comps["floor2"].kill()
        self.comps["floor2"].wait()
        killed = time.monotonic()
        wait_for("floor2 to go grey", lambda: self.card("floor2")["gone"], timeout=30)
        self.assertLess(time.monotonic() - killed, 5.0)
        self.assertIn("last seen", self.card("floor2")["text"])
        self.assertTrue(self.answering("floor1") and self.answering("floor3"))
        self.start_floor("floor2", 0)
        wait_for("floor2 back", lambda: self.answering("floor2"), timeout=60)

    def test_5_no_console_error(self):
        errors = [e for e in self.driver.get_log("browser") if e["level"] in ("SEVERE", "WARNING")]
        self.assertEqual(errors, [])


if __name__ == "__main__":
    ARGS, argv = browser_test_arguments()
    unittest.main(argv=argv, verbosity=2)
