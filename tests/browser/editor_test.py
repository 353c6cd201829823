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
from selenium.webdriver.common.actions import interaction
from selenium.webdriver.common.actions.action_builder import ActionBuilder
from selenium.webdriver.common.actions.pointer_input import PointerInput
from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from page_test import SiteInBrowser, open_page, run_tool, start_chromium, start_live_site, wait_for  # noqa: E402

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

    def setUp(self):
        open_page(self.driver, self.url)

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

    def open_editor(self):
        d = self.driver
        d.find_element(By.ID, "editor-toggle").click()
        wait_for("the component's site to open", lambda: "editing the component" in
                 d.find_element(By.ID, "editor-status").text)

    def upload(self, name, text):
        path = os.path.join(self.p.dir, name)
        with open(path, "w") as f:
            f.write(text)
        self.driver.find_element(By.ID, "editor-file").send_keys(path)
        wait_for("the upload", lambda: "editing " + name in self.driver.find_element(By.ID, "editor-status").text)

    def retype(self, field, text):
        """A field's text replaced as a user does it: all selected, then typed over."""
        field.send_keys(Keys.CONTROL, "a")
        field.send_keys(text)

    def status(self):
        return self.driver.find_element(By.ID, "editor-status").text

    def test_edits_the_tool_would_refuse_are_refused_here_too(self):
        d = self.driver
        self.open_editor()
        # A negative tolerance, as `atlasmind links --tolerance` refuses it.
        tolerance = d.find_element(By.ID, "editor-tolerance")
        self.retype(tolerance, "-0.5\n")
        wait_for("the refusal", lambda: "must be a distance of 0 or more" in self.status())
        self.assertIn("error", d.find_element(By.ID, "editor-status").get_attribute("class"))
        self.assertEqual(tolerance.get_attribute("value"), "0.001")
        self.assertEqual(self.js("return window.atlasmind.editor.tolerance"), 0.001)

        # Two areas given one id: an error on both, as check says, and no save.
        self.upload("two.dat", SITE.replace("\n0\n", "\n2\n1 0 4 0.5 0.5 1.5 0.5 1.5 1.5 0.5 1.5 0\n"
                                                  "2 0 4 1.5 0.5 2.5 0.5 2.5 1.5 1.5 1.5 0\n"))
        self.assertIn("2 areas, 8 corners; no changes", self.status())
        self.wait_judged()
        self.retype(d.find_element(By.CSS_SELECTOR, 'input.editor-id[data-area="1"]'), "1\t")
        wait_for("the repeated id", lambda: len(d.find_elements(By.CSS_SELECTOR, '[data-kind="repeated-id"]')) == 2)
        self.assertEqual({e.text for e in d.find_elements(By.CSS_SELECTOR, '[data-kind="repeated-id"]')},
                         {"error: area id 1 is used by 2 records: record 1 and record 2"})
        self.assertIn("1 change not saved", self.status())
        self.wait_judged()
        self.assertTrue(any("area id 1 is used by 2 records" in line for line in
                            [e.text for e in d.find_elements(By.CSS_SELECTOR, "#editor-check .check")]))
        d.find_element(By.ID, "editor-save").click()
        wait_for("the refused save", lambda: "give each area an id of its own" in self.status())
        self.assertFalse(os.path.exists(os.path.join(self.save_dir, "areainfo.dat")))

        # Ids apart again: saved, without a reload, and the file list shows it.
        self.wait_judged()
        self.retype(d.find_element(By.CSS_SELECTOR, 'input.editor-id[data-area="1"]'), "7\t")
        wait_for("the ids apart", lambda: not d.find_elements(By.CSS_SELECTOR, '[data-kind="repeated-id"]'))
        self.wait_judged()
        d.find_element(By.ID, "editor-reload").click()
        name = d.find_element(By.ID, "editor-save-name")
        name.clear()
        name.send_keys("ids.dat")
        d.find_element(By.ID, "editor-save").click()
        wait_for("the save", lambda: self.status().startswith("Saved "))
        self.assertEqual(self.status(), "Saved %s (2 areas)." % os.path.join(os.path.realpath(self.save_dir), "ids.dat"))
        wait_for("the file list", lambda: d.find_element(By.ID, "editor-dir-files").get_attribute("value") == "ids.dat")
        self.assertTrue(d.find_element(By.ID, "editor-dir-label").text.startswith("Saved files in "))

    def test_a_malformed_file_shows_no_grid_but_its_own(self):
        d = self.driver
        self.open_editor()
        wait_for("the component's tiles", lambda: self.js("return document.querySelectorAll('img.leaflet-tile').length") > 0)
        self.upload("broken.dat", "40 twenty 0.1\n")
        self.assertIn("error", d.find_element(By.ID, "editor-status").get_attribute("class"))
        self.assertEqual(self.js("return document.querySelectorAll('img.leaflet-tile, img.editor-grid').length"), 0)
        # Back to the component's own site: its tiles again.
        d.find_element(By.ID, "editor-open-component").click()
        wait_for("the component's tiles", lambda: self.js("return document.querySelectorAll('img.leaflet-tile').length") > 0)


class EditorByTouch(SiteInBrowser):
    """The editor on a phone's screen, used with a finger: taps add corners,
    a corner is dragged, and the map keeps its place above the panel."""

    @classmethod
    def start_site(cls):
        site = os.path.join(cls.p.dir, "empty.dat")
        with open(site, "w") as f:
            f.write(SITE)
        start_live_site(cls, ARGS.comp, ARGS.tool, site)

    @classmethod
    def start_browser(cls):
        start_chromium(cls, viewport=(390, 844, True))

    def js(self, script, *args):
        return self.driver.execute_script(script, *args)

    def on_screen(self, x, y):
        """Where the map point (x, y) is in the viewport, as a finger would touch it."""
        return self.js("const p = window.atlasmind.map.latLngToContainerPoint([arguments[1], arguments[0]]);"
                       "const r = document.getElementById('map').getBoundingClientRect();"
                       "return [Math.round(r.left + p.x), Math.round(r.top + p.y)]", x, y)

    def touch(self, *points):
        """One finger down on the first point, along the others, and up."""
        finger = PointerInput(interaction.POINTER_TOUCH, "finger")
        actions = ActionBuilder(self.driver, mouse=finger)
        actions.pointer_action.move_to_location(*points[0]).pointer_down()
        for p in points[1:]:
            actions.pointer_action.move_to_location(*p)
        actions.pointer_action.pointer_up()
        actions.perform()

    def areas(self):
        return self.js("return window.atlasmind.editor.state.areas")

    def test_taps_add_an_area_and_a_finger_moves_its_corner(self):
        d = self.driver
        self.assertEqual(self.js("return document.getElementById('map').getBoundingClientRect().width"), 390)
        d.find_element(By.ID, "editor-toggle").click()
        wait_for("the component's site to open", lambda: "editing the component" in
                 d.find_element(By.ID, "editor-status").text)
        d.find_element(By.ID, "editor-mode-add-area").click()
        self.js("window.scrollTo(0, 0)")
        for x, y in [(0.5, 0.5), (1.5, 0.5), (1.5, 1.5), (0.5, 1.5), (0.5, 0.5)]:
            self.touch(self.on_screen(x, y))
        wait_for("the area", lambda: len(self.areas()) == 1)
        self.assertEqual(self.areas()[0]["vertices"], [[0.5, 0.5], [1.5, 0.5], [1.5, 1.5], [0.5, 1.5]])

        d.find_element(By.ID, "editor-mode-move").click()
        self.js("window.scrollTo(0, 0)")
        start, end = self.on_screen(1.5, 1.5), self.on_screen(2.0, 1.8)
        middle = [(start[0] + end[0]) // 2, (start[1] + end[1]) // 2]
        self.touch(start, [start[0] + 5, start[1]], middle, end)
        # It lands near where the finger lifted, on a grid point (cells of 0.1).
        moved = wait_for("the moved corner", lambda: self.areas()[0]["vertices"][2] != [1.5, 1.5]
                         and self.areas()[0]["vertices"][2])
        self.assertLess(abs(moved[0] - 2.0) + abs(moved[1] - 1.8), 0.25, moved)
        self.assertEqual([round(v * 10) / 10 for v in moved], moved)
        self.assertEqual(self.js("return window.scrollY"), 0, "the drag scrolled the page instead")


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--comp", required=True)
    parser.add_argument("--tool", required=True)
    parser.add_argument("--other-site", required=True, help="an area-info file to open from the file picker")
    ARGS, rest = parser.parse_known_args()
    ARGS.comp, ARGS.tool, ARGS.other_site = map(os.path.abspath, (ARGS.comp, ARGS.tool, ARGS.other_site))
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)
