#!/usr/bin/python3
"""The area editor in a real headless Chromium, against `atlasmind serve
--allow-write DIR` and the real AtlasmindComp with a private naming service:
two adjacent rectangles drawn by clicks, one corner dragged, undo and redo,
the border link the server finds, the file saved into DIR and the component
reloaded on it, which then counts a pushed person in the right area; then
another site opened from the file picker, shown over its own grid.

    editor_test.py --comp AtlasmindComp --tool atlasmind --other-site SITE.dat
"""
import argparse
import json
import os
import sys
import unittest
import urllib.request

from selenium.webdriver.common.action_chains import ActionChains
from selenium.webdriver.common.by import By

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from page_test import SiteInBrowser, run_tool, start_chromium, start_live_site, wait_for  # noqa: E402

ARGS = None

# 40 x 20 free cells of 0.1: a 4 m x 2 m floor, and no areas yet.
SITE = "40 20 0.1 0.1 0 0\n800\n" + " ".join(["0"] * 800) + "\n0\n"


class Editor(SiteInBrowser):
    @classmethod
    def start_site(cls):
        p = cls.p
        site = os.path.join(p.dir, "empty.dat")
        with open(site, "w") as f:
            f.write(SITE)
        cls.save_dir = os.path.join(p.dir, "saved")
        os.mkdir(cls.save_dir)
        start_live_site(cls, ARGS.comp, ARGS.tool, site, ["--allow-write", cls.save_dir])

    @classmethod
    def tool(cls, *args, check=True):
        return run_tool(cls, *args, check=check)

    @classmethod
    def start_browser(cls):
        start_chromium(cls)

    def js(self, script, *args):
        return self.driver.execute_script(script, *args)

    def pixel(self, x, y):
        """Where the map point (x, y) is, in pixels from the map's top left corner."""
        return self.js("const p = window.atlasmind.map.latLngToContainerPoint([arguments[1], arguments[0]]);"
                       "return [p.x, p.y]", x, y)

    def click_map(self, x, y, nudge=(0, 0)):
        """A click at map point (x, y), a few pixels off by `nudge`, as a user's hand would land."""
        px, py = self.pixel(x, y)
        box = self.js("const r = document.getElementById('map').getBoundingClientRect(); return [r.width, r.height]")
        ActionChains(self.driver).move_to_element_with_offset(
            self.driver.find_element(By.ID, "map"), px + nudge[0] - box[0] / 2, py + nudge[1] - box[1] / 2
        ).click().perform()

    def areas(self):
        return self.js("return window.atlasmind.editor.state.areas")

    def wait_judged(self):
        """Until the server's verdicts and links for the latest change are in."""
        wait_for("the server's verdicts", lambda: self.js(
            "const s = window.atlasmind.editor.verdicts;"
            "return document.getElementById('editor-panel').dataset.judged === String(s.seq)"))

    def test_draw_link_save_and_count(self):
        d = self.driver
        d.find_element(By.ID, "editor-toggle").click()
        wait_for("the component's site to open", lambda: "editing the component" in
                 d.find_element(By.ID, "editor-status").text)
        self.assertEqual(d.find_element(By.ID, "editor-tolerance").get_attribute("value"), "0.001")

        # Two rectangles side by side, each corner clicked a few pixels off:
        # the first snaps to the grid, the second to the first's corners.
        d.find_element(By.ID, "editor-mode-add-area").click()
        for (x, y), nudge in zip([(0.5, 0.5), (1.5, 0.5), (1.5, 1.5), (0.5, 1.5), (0.5, 0.5)],
                                 [(2, -3), (-3, 2), (3, 3), (-2, -2), (1, 1)]):
            self.click_map(x, y, nudge)
        wait_for("the first area", lambda: len(self.areas()) == 1)
        for (x, y), nudge in zip([(1.5, 0.5), (2.5, 0.5), (2.5, 1.5), (1.5, 1.5)],
                                 [(3, 2), (2, -2), (-3, 3), (2, 3)]):
            self.click_map(x, y, nudge)
        d.find_element(By.ID, "editor-finish").click()
        wait_for("the second area", lambda: len(self.areas()) == 2)
        self.wait_judged()
        self.assertEqual([a["vertices"] for a in self.areas()],
                         [[[0.5, 0.5], [1.5, 0.5], [1.5, 1.5], [0.5, 1.5]],
                          [[1.5, 0.5], [2.5, 0.5], [2.5, 1.5], [1.5, 1.5]]])
        self.assertEqual([a["id"] for a in self.areas()], [1, 2])

        # The link appears on both sides along the shared edge, on the map too.
        wait_for("the link", lambda: d.find_element(By.ID, "editor-links").get_attribute("data-count") == "2")
        self.assertEqual([a["links"] for a in self.areas()],
                         [[{"id": 2, "border": [[1.5, 0.5], [1.5, 1.5]]}],
                          [{"id": 1, "border": [[1.5, 1.5], [1.5, 0.5]]}]])
        self.assertEqual(len(d.find_elements(By.CSS_SELECTOR, "path.editor-link")), 2)
        verdicts = [e.text for e in d.find_elements(By.CSS_SELECTOR, "#editor-areas li .counts")]
        self.assertEqual(verdicts, ["counts persons"] * 2)

        # Drag the second area's far corner outwards; it lands on the grid.
        d.find_element(By.ID, "editor-mode-move").click()
        corner = d.find_element(By.CSS_SELECTOR, '.editor-corner[data-area="1"][data-corner="2"]')
        x0, y0 = self.pixel(2.5, 1.5)
        x1, y1 = self.pixel(3.0, 1.8)
        ActionChains(d).click_and_hold(corner).move_by_offset(10, 0).move_by_offset(
            round(x1 - x0) - 10 + 2, round(y1 - y0) - 1).release().perform()
        wait_for("the dragged corner", lambda: self.areas()[1]["vertices"][2] == [3.0, 1.8])
        self.wait_judged()
        self.assertEqual(d.find_element(By.ID, "editor-links").get_attribute("data-count"), "2")

        # Undo takes the drag back, redo makes it again.
        d.find_element(By.ID, "editor-undo").click()
        self.assertEqual(self.areas()[1]["vertices"][2], [2.5, 1.5])
        d.find_element(By.ID, "editor-redo").click()
        self.assertEqual(self.areas()[1]["vertices"][2], [3.0, 1.8])
        self.wait_judged()

        # Save into the directory; the component is set on the file and reloaded.
        name = d.find_element(By.ID, "editor-save-name")
        name.clear()
        name.send_keys("drawn.dat")
        d.find_element(By.ID, "editor-save").click()
        saved = os.path.join(os.path.realpath(self.save_dir), "drawn.dat")
        status = wait_for("the save", lambda: "The component is ACTIVE" in d.find_element(By.ID, "editor-status").text
                          and d.find_element(By.ID, "editor-status").text)
        self.assertIn("Saved " + saved, status)
        self.assertIn("The component is ACTIVE and loaded drawn.dat: 40 x 20 cells, 2 areas.", status)
        self.assertEqual(self.tool("check", saved).split(": ")[1], "clean")
        status_text = self.tool("status")
        self.assertIn(saved, status_text)

        # A person in the second area only is counted there.
        self.tool("push", "2.6,1.2")
        def counted():
            areas = json.loads(self.tool("areas", "--json"))["areas"]
            return [(a["id"], a["population"]) for a in areas] == [(1, 0), (2, 1)] and areas
        areas = wait_for("the pushed person to be counted", counted)
        self.assertEqual(areas[1]["vertices"], [[1.5, 0.5], [2.5, 0.5], [3.0, 1.8], [1.5, 1.5]])
        self.assertEqual(areas[0]["links"], [{"id": 2, "border": [[1.5, 0.5], [1.5, 1.5]]}])

        # Another site, sent from the browser's file picker, is edited over its own grid.
        d.find_element(By.ID, "editor-file").send_keys(ARGS.other_site)
        wait_for("the other site", lambda: "4 areas" in d.find_element(By.ID, "editor-status").text)
        self.assertEqual(wait_for("its grid picture", lambda: self.js(
            "const i = document.querySelector('img.editor-grid'); return i && i.complete && i.naturalWidth")), 60)
        self.wait_judged()
        notes = [e.text for e in d.find_elements(By.CSS_SELECTOR, "#editor-areas li .nocount")]
        self.assertEqual(notes, ["counts nobody (not convex)"])

        errors = [e for e in d.get_log("browser") if e["level"] == "SEVERE"]
        self.assertEqual(errors, [])


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--comp", required=True)
    parser.add_argument("--tool", required=True)
    parser.add_argument("--other-site", required=True, help="an area-info file to open from the file picker")
    ARGS, rest = parser.parse_known_args()
    ARGS.comp, ARGS.tool, ARGS.other_site = map(os.path.abspath, (ARGS.comp, ARGS.tool, ARGS.other_site))
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)
