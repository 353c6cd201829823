#!/usr/bin/python3
"""The area editor in a real headless Chromium, against `atlasmind serve
--allow-write DIR` and the real AtlasmindComp with a private naming service:
two adjacent rectangles drawn by clicks, one corner dragged, undo and redo,
the border link the server finds when asked, the file saved into DIR and the
component reloaded on it, which then counts a pushed person in the right
area; then another site opened from the file picker, shown over its own grid.
The sample site's own door links kept through judging and saving, and
recomputed against its walls when asked.

    editor_test.py --comp AtlasmindComp --tool atlasmind --site SAMPLE.dat --other-site SITE.dat
"""
import argparse
import json
import os
import sys
import unittest
import urllib.request

from selenium.common.exceptions import StaleElementReferenceException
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


def links_of(text):
    """Each area's (id, links) of an area-info file's text, a link as (neighbour, x1, y1, x2, y2)."""
    words = iter(text.split())
    cells = [next(words) for _ in range(7)][6]
    for _ in range(int(cells)):
        next(words)
    areas = []
    for _ in range(int(next(words))):
        area_id, _, corners = int(next(words)), next(words), int(next(words))
        for _ in range(2 * corners):
            next(words)
        links = [(int(next(words)), *(float(next(words)) for _ in range(4))) for _ in range(int(next(words)))]
        areas.append((area_id, links))
    return areas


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

        # No link is made up while drawing; recomputing finds one on each side
        # of the shared edge, and accepting puts them on the map.
        self.assertEqual(d.find_element(By.ID, "editor-links").get_attribute("data-count"), "0")
        d.find_element(By.ID, "editor-recompute-links").click()
        self.assertEqual(self.link_changes(), {"added": "2", "removed": "0", "unchanged": "0"})
        d.find_element(By.ID, "editor-accept-links").click()
        wait_for("the link", lambda: d.find_element(By.ID, "editor-links").get_attribute("data-count") == "2")
        self.assertEqual([a["links"] for a in self.areas()],
                         [[{"id": 2, "border": [[1.5, 0.5], [1.5, 1.5]]}],
                          [{"id": 1, "border": [[1.5, 1.5], [1.5, 0.5]]}]])
        self.assertEqual(len(d.find_elements(By.CSS_SELECTOR, "path.editor-link")), 2)
        verdicts = [e.text for e in d.find_elements(By.CSS_SELECTOR, "#editor-areas li .counts")]
        self.assertEqual(verdicts, ["counts persons"] * 2)

        # Drag the second area's far corner outwards; it lands on the grid.
        self.drag_corner(1, 2, (3.0, 1.8), nudge=(2, -1))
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

    def link_changes(self):
        """The recomputed links' counts, once they are shown."""
        summary = wait_for("the recomputed links", lambda: self.js(
            "const e = document.getElementById('editor-link-changes');"
            "return !e.hidden && document.getElementById('editor-link-changes-summary').dataset.added !== undefined"
            " && Object.assign({}, document.getElementById('editor-link-changes-summary').dataset)"))
        return summary

    def drag_corner(self, area, corner, to, nudge=(0, 0)):
        """A corner dragged to map point `to`, the hand landing `nudge` pixels off it."""
        d = self.driver
        d.find_element(By.ID, "editor-mode-move").click()
        x0, y0 = self.pixel(*self.areas()[area]["vertices"][corner])
        on_top = self.js("const r = document.getElementById('map').getBoundingClientRect();"
                         "const e = document.elementFromPoint(r.left + arguments[0], r.top + arguments[1]);"
                         "return [e.dataset.area, e.dataset.corner]", x0, y0)
        self.assertEqual(on_top, [str(area), str(corner)], "the hand would take another area's corner")
        x1, y1 = self.pixel(*to)
        selector = '.editor-corner[data-area="%d"][data-corner="%d"]' % (area, corner)
        # The markers are drawn anew when a verdict comes in; a marker found
        # just before that is gone before the hand takes it, and nothing was
        # pressed yet, so the drag starts again on the new one.
        for attempt in range(5):
            try:
                ActionChains(d).click_and_hold(d.find_element(By.CSS_SELECTOR, selector)).move_by_offset(
                    10, 0).move_by_offset(round(x1 - x0) - 10 + nudge[0], round(y1 - y0) + nudge[1]).release().perform()
                break
            except StaleElementReferenceException:
                if attempt == 4:
                    raise
        wait_for("the dragged corner", lambda: self.areas()[area]["vertices"][corner] == list(to))

    def save_as(self, name):
        """Saved into the directory without a reload; the saved file's text."""
        d = self.driver
        if d.find_element(By.ID, "editor-reload").is_selected():
            d.find_element(By.ID, "editor-reload").click()
        field = d.find_element(By.ID, "editor-save-name")
        field.clear()
        field.send_keys(name)
        d.find_element(By.ID, "editor-save").click()
        wait_for("the save of " + name, lambda: self.status().startswith("Saved ") and name in self.status())
        with open(os.path.join(self.save_dir, name)) as f:
            return f.read()

    def open_sample(self):
        with open(ARGS.site) as f:
            sample = f.read()
        self.open_editor()
        self.upload("sample-site.dat", sample)
        self.wait_judged()
        return sample

    def test_the_files_own_links_are_kept_through_judging_and_saving(self):
        d = self.driver
        sample = self.open_sample()
        self.assertEqual(sum(len(links) for _, links in links_of(sample)), 34)
        self.assertEqual(d.find_element(By.ID, "editor-links").get_attribute("data-count"), "34")
        self.assertEqual(len(d.find_elements(By.CSS_SELECTOR, "path.editor-link")), 34)
        self.assertEqual(links_of(self.save_as("kept.dat")), links_of(sample))

        # Unchanged, the site's walls give its own door links back.
        d.find_element(By.ID, "editor-recompute-links").click()
        self.assertEqual(self.link_changes(), {"added": "0", "removed": "0", "unchanged": "34"})
        self.assertIn("along the free stretches of the grid", self.status())
        self.assertEqual(d.find_elements(By.CSS_SELECTOR, "#editor-link-changes-list li"), [])
        self.assertEqual(len(d.find_elements(By.CSS_SELECTOR, "path.editor-link-unchanged")), 34)
        d.find_element(By.ID, "editor-discard-links").click()
        wait_for("the discarded links", lambda: not d.find_element(By.ID, "editor-link-changes").is_displayed())

        # An area deleted takes its link and its neighbour's link to it, and says so.
        d.find_element(By.ID, "editor-mode-delete-area").click()
        self.click_map(-0.5, 7)
        wait_for("the deletion", lambda: "deleted area 5" in self.status())
        self.assertIn("deleted area 5 with its 1 link; 1 link to it went from area 1", self.status())
        self.assertEqual(d.find_element(By.ID, "editor-links").get_attribute("data-count"), "32")

    def test_recomputed_links_are_shown_and_saved_once_accepted(self):
        d = self.driver
        sample = self.open_sample()
        # Area 5's corner (0, 6) up to (0, 6.8): its edge shared with area 1
        # now ends inside their door.
        self.assertEqual(self.areas()[9]["id"], 5)
        self.drag_corner(9, 1, (0, 6.8))
        self.wait_judged()
        self.assertEqual(d.find_element(By.ID, "editor-links").get_attribute("data-count"), "34")

        d.find_element(By.ID, "editor-recompute-links").click()
        self.assertEqual(self.link_changes(), {"added": "2", "removed": "2", "unchanged": "32"})
        self.assertEqual(len(d.find_elements(By.CSS_SELECTOR, "path.editor-link-added")), 2)
        self.assertEqual(len(d.find_elements(By.CSS_SELECTOR, "path.editor-link-removed")), 2)
        changed = {e.get_attribute("data-area"): e.text for e in
                   d.find_elements(By.CSS_SELECTOR, "#editor-link-changes-list li")}
        self.assertEqual(sorted(changed), ["5", "9"])
        self.assertIn("\u2212 link to 1 along (0, 7.5)-(0, 6.5)", changed["9"])
        self.assertIn("+ link to 1 along (0, 6.8)-(0, 7.55)", changed["9"])

        d.find_element(By.ID, "editor-accept-links").click()
        wait_for("the accepted links", lambda: "accepted the recomputed links: 2 added, 2 removed, 32 unchanged"
                 in self.status())
        self.wait_judged()
        # What the editor saves is what the tool computes for the same areas.
        moved = os.path.join(self.p.dir, "moved.dat")
        with open(moved, "w") as f:
            f.write(sample.replace("5 0 4   -0.9 6   0 6   0 8   -0.9 8", "5 0 4   -0.9 6   0 6.8   0 8   -0.9 8"))
        want = links_of(self.tool("links", moved, "--out", "-"))
        self.assertNotEqual(want, links_of(sample))
        self.assertEqual(links_of(self.save_as("relinked.dat")), want)

        # Undo takes the accepted links back, an edit drops links not yet accepted.
        d.find_element(By.ID, "editor-undo").click()
        wait_for("the links undone", lambda: "accepted" not in self.status())
        self.assertEqual([a["links"] for a in self.areas()][9], [{"id": 1, "border": [[0, 7.5], [0, 6.5]]}])
        d.find_element(By.ID, "editor-recompute-links").click()
        self.link_changes()
        d.find_element(By.ID, "editor-undo").click()
        wait_for("the dropped links", lambda: "the recomputed links were discarded" in self.status())
        self.assertFalse(d.find_element(By.ID, "editor-link-changes").is_displayed())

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
    parser.add_argument("--site", required=True, help="the bundled sample site, with its door links")
    parser.add_argument("--other-site", required=True, help="an area-info file to open from the file picker")
    ARGS, rest = parser.parse_known_args()
    ARGS.comp, ARGS.tool, ARGS.site, ARGS.other_site = map(os.path.abspath,
                                                           (ARGS.comp, ARGS.tool, ARGS.site, ARGS.other_site))
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)
